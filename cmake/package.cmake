# What an installed Trelvo offers its users beside the library and the tool:
# a pkg-config file and a CMake package (find_package(Trelvo) with the
# target Trelvo::trelvo), both relocatable; the Python package; and a
# Debian package of it all made by CPack (`cpack -G DEB` in the build folder).
include(CMakePackageConfigHelpers)

set(TRELVO_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Trelvo)
set(TRELVO_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
    "Folder, under the install prefix, of the Python package")

# pkg-config: paths relative to the folder of the .pc file, whatever depth
# the library folder has (lib, lib/x86_64-linux-gnu).
file(RELATIVE_PATH TRELVO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/trelvo.pc.in ${PROJECT_BINARY_DIR}/trelvo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/trelvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake package.
set(TRELVO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(TRELVO_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
set(TRELVO_LIBRARY_FILE libtrelvo.so.${PROJECT_VERSION})
set(TRELVO_LIBRARY_SONAME libtrelvo.so.0)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TrelvoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TrelvoConfig.cmake
  INSTALL_DESTINATION ${TRELVO_CMAKE_INSTALL_DIR}
  PATH_VARS TRELVO_INSTALL_LIBDIR TRELVO_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TrelvoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TrelvoConfig.cmake ${PROJECT_BINARY_DIR}/TrelvoConfigVersion.cmake
  DESTINATION ${TRELVO_CMAKE_INSTALL_DIR})

# Python package: the sources, plus where the library lies relative to it.
file(RELATIVE_PATH TRELVO_PYTHON_TO_LIBDIR /prefix/${TRELVO_PYTHON_INSTALL_DIR}/trelvo
     /prefix/${CMAKE_INSTALL_LIBDIR})
file(WRITE ${PROJECT_BINARY_DIR}/python/_install_paths.py
  "# Written at install time: the library folder relative to this package.\n"
  "LIBRARY_DIR = \"${TRELVO_PYTHON_TO_LIBDIR}\"\n")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/trelvo DESTINATION ${TRELVO_PYTHON_INSTALL_DIR}
  PATTERN __pycache__ EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/python/_install_paths.py
  DESTINATION ${TRELVO_PYTHON_INSTALL_DIR}/trelvo)
# Debian's Python searches lib/python3/dist-packages under /usr only; under
# another prefix (/usr/local by default) it searches lib/python3.X/dist-packages.
# There a trelvo.pth names the package's folder, so `import trelvo` works
# after `cmake --install` without PYTHONPATH.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_FOUND)
  set(TRELVO_PYTHON_VERSION_DIR
      lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages)
  install(CODE "
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      file(WRITE \"${PROJECT_BINARY_DIR}/python/trelvo.pth\"
           \"\${CMAKE_INSTALL_PREFIX}/${TRELVO_PYTHON_INSTALL_DIR}\\n\")
      file(INSTALL \"${PROJECT_BINARY_DIR}/python/trelvo.pth\"
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${TRELVO_PYTHON_VERSION_DIR}\")
    endif()")
endif()

# Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Trelvo developers <trelvo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ANSI/NIST-ITL transaction files: library, header, tool, Python package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
find_program(TRELVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TRELVO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-numpy, python3-pil")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
