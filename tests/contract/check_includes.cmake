cmake_minimum_required(VERSION 3.25)
# Checks that no folder of src/ includes a header of a folder above it: the
# decoders, the platform, the layouts and the model never reach up to the
# reader, the queries, the image access or the exported-function layer.
#   cmake -DSOURCE_DIR=.../src -P check_includes.cmake
set(upper "validate reader query image writer api")
set(rules
  "platform:layout model codecs wsq ${upper}"
  "wsq:layout model ${upper}"
  "codecs:layout model ${upper}"
  "layout:model ${upper}"
  "model:${upper}"
  "validate:codecs reader query image writer api"
  "reader:validate query image writer api"
  "query:validate reader image writer api"
  "image:validate reader writer api"
  "writer:validate image api")
set(failures)
foreach(rule ${rules})
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  string(REPLACE " " ";" forbidden "${forbidden}")
  file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(path ${files})
    file(STRINGS ${path} includes REGEX "^#include [\"<][a-z0-9_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include [\"<]([a-z0-9_]+)/.*" "\\1" target "${line}")
      if(target IN_LIST forbidden)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${path})
        list(APPEND failures "${name} includes ${target}/, a folder above ${folder}/")
      endif()
    endforeach()
  endforeach()
endforeach()
# Only src/platform/ knows the operating system: no other folder includes a
# system header of POSIX or Windows or tests which system it is built for;
# within src/platform/ the system headers belong to posix/ and win32/.
set(system_header "^#include <(windows|win[a-z]+|unistd|fcntl|dlfcn|ini|strings|pthread|io|direct|sys/[a-z_]+)\\.h>")
set(system_macro "(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__)")
file(GLOB_RECURSE files ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(path ${files})
  file(RELATIVE_PATH name ${SOURCE_DIR} ${path})
  if(name MATCHES "^platform/(posix|win32)/")
    continue()
  endif()
  file(STRINGS ${path} headers REGEX "${system_header}")
  foreach(line ${headers})
    list(APPEND failures "${name}: ${line}: system headers belong to platform/posix/ and platform/win32/")
  endforeach()
  if(NOT name MATCHES "^platform/")
    file(STRINGS ${path} macros REGEX "${system_macro}")
    foreach(line ${macros})
      list(APPEND failures "${name}: ${line}: only platform/ knows the operating system")
    endforeach()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
