cmake_minimum_required(VERSION 3.25)
# Writes the export table of Trelvo.dll: every function that Trelvo.h
# declares, under its own name and under "_" and its name, and every function
# of the handle interface (HANDLE_HEADER) under its name.
#   cmake -DHEADER=.../Trelvo.h -DHANDLE_HEADER=.../trelvo/trelvo.h -DDEF=.../Trelvo.def
#     -P make_def.cmake
include(${CMAKE_CURRENT_LIST_DIR}/exported_names.cmake)
trelvo_exported_names(${HEADER} "${HANDLE_HEADER}" api handle)
set(text "LIBRARY Trelvo.dll\nEXPORTS\n")
list(LENGTH api count)
foreach(name ${api})
  string(APPEND text "  ${name}\n  _${name} = ${name}\n")
endforeach()
foreach(name ${handle})
  string(APPEND text "  ${name}\n")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no TRELVO_API declarations found in ${HEADER}")
endif()
file(WRITE ${DEF}.new "${text}")
file(COPY_FILE ${DEF}.new ${DEF} ONLY_IF_DIFFERENT)
file(REMOVE ${DEF}.new)
