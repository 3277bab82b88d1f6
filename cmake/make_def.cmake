cmake_minimum_required(VERSION 3.25)
# Writes the export table of Trelvo.dll: every function that Trelvo.h
# declares, under its own name and under "_" and its name, and every function
# of the handle interface (HANDLE_HEADER) under its name.
#   cmake -DHEADER=.../Trelvo.h -DHANDLE_HEADER=.../trelvo/trelvo.h -DDEF=.../Trelvo.def
#     -P make_def.cmake
file(READ ${HEADER} header)
# Declarations start their line with TRELVO_API (its #define does not).
string(REGEX MATCHALL "\nTRELVO_API[^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(" declarations
  "\n${header}")
set(text "LIBRARY Trelvo.dll\nEXPORTS\n")
set(count 0)
foreach(declaration ${declarations})
  string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" "\\1" name "${declaration}")
  string(APPEND text "  ${name}\n  _${name} = ${name}\n")
  math(EXPR count "${count} + 1")
endforeach()
if(HANDLE_HEADER)
  file(READ ${HANDLE_HEADER} handle_header)
  string(REGEX MATCHALL "\nTRELVO_HANDLE_API[^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(" declarations
    "\n${handle_header}")
  foreach(declaration ${declarations})
    string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" "\\1" name "${declaration}")
    string(APPEND text "  ${name}\n")
  endforeach()
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "no TRELVO_API declarations found in ${HEADER}")
endif()
file(WRITE ${DEF}.new "${text}")
file(COPY_FILE ${DEF}.new ${DEF} ONLY_IF_DIFFERENT)
file(REMOVE ${DEF}.new)
