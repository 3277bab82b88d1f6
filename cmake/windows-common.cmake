# Shared part of the Windows toolchain files; TRELVO_WINDOWS_TRIPLET is set
# by the file that includes this one.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${TRELVO_WINDOWS_TRIPLET})
set(CMAKE_C_COMPILER ${TRELVO_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELVO_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELVO_WINDOWS_TRIPLET}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

if(NOT TRELVO_WINDOWS_DEPS)
  set(TRELVO_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps/prefix)
endif()
set(TRELVO_WINDOWS_DEPS ${TRELVO_WINDOWS_DEPS} CACHE PATH
  "Prefix holding the cross-built libraries (scripts/windows-deps.sh)")
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRELVO_WINDOWS_DEPS TRELVO_WINDOWS_TRIPLET)

set(CMAKE_FIND_ROOT_PATH /usr/${TRELVO_WINDOWS_TRIPLET} ${TRELVO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the DLL and the programs carry everything they use
# (the C++ runtime and winpthreads included), so Wine needs no MinGW DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# pkg-config reads the .pc files of the prefix only.
set(ENV{PKG_CONFIG_LIBDIR} ${TRELVO_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
