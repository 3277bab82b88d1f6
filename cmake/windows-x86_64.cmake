# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads).
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86_64.cmake
# The libraries the project links are looked up in TRELVO_WINDOWS_DEPS, by
# default the prefix that scripts/windows-deps.sh fills under the build folder.
set(TRELVO_WINDOWS_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
