# Makes the Debian package with CPack, has apt simulate its installation
# (its dependencies must resolve on this system), unpacks it into a scratch
# root with dpkg-deb (no root rights needed, nothing touches the system),
# checks what it holds and runs the packaged tool and Python package from
# there.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSAMPLE=... -P deb_test.cmake
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message("SKIPPED: dpkg-deb is absent, the Debian package is not checked")
  return()
endif()
file(REMOVE_RECURSE ${WORK_DIR})

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run_checked(${CMAKE_COMMAND} -E chdir ${BUILD_DIR} cpack -G DEB -B ${WORK_DIR}/out)
file(GLOB debs ${WORK_DIR}/out/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, found: ${debs}")
endif()

run_checked(${DPKG_DEB} --field ${debs} Package Depends)
message(STATUS "control: ${last_output}")
if(NOT last_output MATCHES "Package: trelvo" OR NOT last_output MATCHES "python3")
  message(FATAL_ERROR "unexpected control fields:\n${last_output}")
endif()

# Installable here: apt resolves its Depends against this system's packages
# (a simulation, which changes nothing and needs no root rights).
find_program(APT_GET apt-get)
if(APT_GET)
  run_checked(${APT_GET} --simulate --no-install-recommends install ${debs})
  if(NOT last_output MATCHES "Inst trelvo")
    message(FATAL_ERROR "apt would not install the package:\n${last_output}")
  endif()
  message(STATUS "apt-get --simulate install: the package and its dependencies resolve")
endif()

set(root ${WORK_DIR}/root)
run_checked(${DPKG_DEB} -x ${debs} ${root})
foreach(file usr/bin/trelvo usr/include/Trelvo.h usr/lib/libtrelvo.so.0 usr/lib/pkgconfig/trelvo.pc
             usr/lib/cmake/Trelvo/TrelvoConfig.cmake usr/lib/python3/dist-packages/trelvo/__init__.py)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()

run_checked(${root}/usr/bin/trelvo info ${SAMPLE})
if(NOT last_output MATCHES "Type-14  1" OR NOT last_output MATCHES "status: OK. No error")
  message(FATAL_ERROR "unexpected output of the packaged trelvo info:\n${last_output}")
endif()
message(STATUS "trelvo info from the package:\n${last_output}")

if(PYTHON)
  set(ENV{PYTHONPATH} ${root}/usr/lib/python3/dist-packages)
  set(ENV{TRELVO_LIBRARY} "")
  file(WRITE ${WORK_DIR}/check.py "import sys\nimport trelvo\nt = trelvo.Transaction.open(sys.argv[1])\n"
       "print(trelvo.library_path())\nprint([r.type for r in t.records])\n")
  run_checked(${PYTHON} ${WORK_DIR}/check.py ${SAMPLE})
  if(NOT last_output MATCHES "${root}/usr/lib/libtrelvo.so" OR NOT last_output MATCHES "\\[1, 2, 4, 9, 14\\]")
    message(FATAL_ERROR "the packaged Python package did not use the packaged library:\n${last_output}")
  endif()
  message(STATUS "Python package from the package:\n${last_output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
