#!/bin/sh
# Prepares a Windows cross build: installs the MinGW-w64 compilers, Wine and
# nasm with apt-get, fetches Debian's source packages of the libraries the
# project links (libjpeg-turbo, libpng, OpenJPEG, zlib) and of googletest,
# and cross-builds them as static libraries into BUILD/deps/prefix, where the
# toolchain files of cmake/ look for them. Debian 12, run as root. A package
# already built is not built again.
#   scripts/windows-deps.sh ARCH [BUILD]   ARCH: x86_64 or i686
#   (BUILD defaults to build-win64 or build-win32 in the source tree)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-}
. "$root/scripts/windows-arch.sh"
triplet=$arch-w64-mingw32
build=$(mkdir -p "${2:-$default_build}" && cd "${2:-$default_build}" && pwd)
deps=$build/deps
prefix=$deps/prefix
toolchain=$root/cmake/windows-$arch.cmake
mkdir -p "$deps/src" "$deps/stamps" "$prefix"

# --- tools -----------------------------------------------------------------
packages="g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 nasm dpkg-dev cmake ninja-build pkg-config make
  libcli11-dev nlohmann-json3-dev"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
export DEBIAN_FRONTEND=noninteractive
if [ -n "$missing" ]; then
  echo "installing:$missing"
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi

# --- source packages ---------------------------------------------------------
# apt-get source needs deb-src entries; they are made from the deb entries
# the machine already uses (deb822 .sources files or one-line sources.list).
has_deb_src() {
  grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -Eqs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}
if ! has_deb_src; then
  made=/etc/apt/sources.list.d/trelvo-deb-src
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -n '/^Types:/{s/.*/Types: deb-src/;p;d};p' "$f"
    echo
  done > "$made.tmp"
  if [ -s "$made.tmp" ]; then mv "$made.tmp" "$made.sources"; else rm -f "$made.tmp"; fi
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done > "$made.tmp"
  if [ -s "$made.tmp" ]; then mv "$made.tmp" "$made.list"; else rm -f "$made.tmp"; fi
  apt-get update -qq
fi

# fetch PACKAGE: unpacks the source package of the release (the version of
# the distribution itself; security updates are not always served as
# sources) into deps/src/PACKAGE and prints that folder.
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
fetch() {
  if [ ! -d "$deps/src/$1" ]; then
    rm -rf "$deps/src/$1.tmp"
    mkdir -p "$deps/src/$1.tmp"
    (cd "$deps/src/$1.tmp" && apt-get source -qq "$1/$release" >/dev/null 2>&1 ||
      apt-get source -qq "$1" >/dev/null)
    folder=$(find "$deps/src/$1.tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    mv "$folder" "$deps/src/$1"
    rm -rf "$deps/src/$1.tmp"
  fi
  echo "$deps/src/$1"
}

jobs=$(nproc 2>/dev/null || echo 2)
# cmake_package NAME SOURCE [options...]: configure, build and install one
# CMake project of a source package into the prefix.
cmake_package() {
  name=$1 source=$2
  shift 2
  nice -n 10 cmake -S "$source" -B "$deps/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTRELVO_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$deps/build-$name.log" 2>&1
  nice -n 10 cmake --build "$deps/build/$name" -j "$jobs" >>"$deps/build-$name.log" 2>&1
  cmake --install "$deps/build/$name" >>"$deps/build-$name.log" 2>&1
}

# built NAME: true when NAME was built already; otherwise announces it.
built() {
  if [ -f "$deps/stamps/$1" ]; then return 0; fi
  echo "cross-building $1 for $triplet"
  return 1
}

if ! built zlib; then
  src=$(fetch zlib)
  # Debian's zlib source has no Windows makefile: the library is its C files.
  rm -rf "$deps/build/zlib"
  mkdir -p "$deps/build/zlib"
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
    inflate inftrees trees uncompr zutil; do
    nice -n 10 "$triplet-gcc-posix" -O2 $(sed -n 's/^set(CMAKE_C_FLAGS_INIT "\(.*\)")/\1/p' "$toolchain") \
      -c "$src/$c.c" -o "$deps/build/zlib/$c.o"
  done
  "$triplet-ar" rcs "$deps/build/zlib/libz.a" "$deps/build/zlib"/*.o
  install -D -m 644 "$deps/build/zlib/libz.a" "$prefix/lib/libz.a"
  install -D -m 644 "$src/zlib.h" "$prefix/include/zlib.h"
  install -D -m 644 "$src/zconf.h" "$prefix/include/zconf.h"
  touch "$deps/stamps/zlib"
fi

if ! built libpng; then
  src=$(fetch libpng1.6)
  cmake_package libpng "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
  touch "$deps/stamps/libpng"
fi

if ! built libjpeg-turbo; then
  src=$(fetch libjpeg-turbo)
  cmake_package libjpeg-turbo "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON
  touch "$deps/stamps/libjpeg-turbo"
fi

if ! built openjpeg; then
  src=$(fetch openjpeg2)
  cmake_package openjpeg "$src" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
    -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF
  touch "$deps/stamps/openjpeg"
fi

if ! built googletest; then
  src=$(fetch googletest)
  cmake_package googletest "$src" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF
  touch "$deps/stamps/googletest"
fi

# The tool's header-only libraries are the same for every system: Debian's
# headers and CMake package files are copied into the prefix as they are.
if ! built header-only; then
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/CLI /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  touch "$deps/stamps/header-only"
fi

echo "Windows libraries for $triplet in $prefix"
