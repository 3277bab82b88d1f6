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
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
