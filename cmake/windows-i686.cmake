# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 (posix threads).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/windows-i686.cmake
# Floating point in SSE2 registers, as on x86-64: with x87 arithmetic the
# wavelet reconstruction rounds differently and pixels differ from the
# 64-bit builds.
set(TRELVO_WINDOWS_TRIPLET i686-w64-mingw32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
