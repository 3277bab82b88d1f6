# The functions the two public headers declare, for the scripts that write
# and check the export tables:
#   trelvo_exported_names(<header> <handle header or ""> <api out> <handle out>)
# sets <api out> to the functions Trelvo.h declares (lines that start with
# TRELVO_API; its #define does not) and <handle out> to those of the handle
# interface (TRELVO_HANDLE_API), in header order.
function(trelvo_exported_names header handle_header api_out handle_out)
  set(api)
  set(handle)
  file(READ ${header} text)
  string(REGEX MATCHALL "\nTRELVO_API[^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(" declarations
    "\n${text}")
  foreach(declaration ${declarations})
    string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" "\\1" name "${declaration}")
    list(APPEND api ${name})
  endforeach()
  if(handle_header)
    file(READ ${handle_header} text)
    string(REGEX MATCHALL "\nTRELVO_HANDLE_API[^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\("
      declarations "\n${text}")
    foreach(declaration ${declarations})
      string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" "\\1" name
        "${declaration}")
      list(APPEND handle ${name})
    endforeach()
  endif()
  set(${api_out} ${api} PARENT_SCOPE)
  set(${handle_out} ${handle} PARENT_SCOPE)
endfunction()
