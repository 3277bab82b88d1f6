#!/bin/sh
# Builds Trelvo.dll and its tests for Windows and runs them under Wine:
# wine64 for x86_64; for i686 the 32-bit Wine of Debian's wine32 and libwine
# i386 packages, unpacked under the build folder without being installed.
# The reference transcripts come from the Linux build (TRELVO_LINUX_BUILD,
# default build/, configured here if absent).
#   scripts/windows-test.sh ARCH [BUILD]   ARCH: x86_64 or i686
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-}
. "$root/scripts/windows-arch.sh"
build=${2:-$default_build}
"$root/scripts/windows-deps.sh" "$arch" "$build"
build=$(cd "$build" && pwd)

# --- Wine ------------------------------------------------------------------
if [ "$arch" = x86_64 ]; then
  wine=/usr/lib/wine/wine64
  wineserver=/usr/lib/wine/wineserver64
  export WINEARCH=win64
else
  # wine64 runs a 32-bit program as if it passed (no output, exit 0): the
  # 32-bit loader is needed, from the i386 packages.
  unpacked=$build/deps/wine32
  if [ ! -x "$unpacked/usr/lib/wine/wine" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
      apt-get update -qq
    fi
    rm -rf "$unpacked" "$unpacked.debs"
    mkdir -p "$unpacked.debs"
    version=$(dpkg-query -W -f='${Version}' wine64)
    (cd "$unpacked.debs" && apt-get download -qq "wine32:i386=$version" "libwine:i386=$version")
    for deb in "$unpacked.debs"/*.deb; do dpkg-deb -x "$deb" "$unpacked"; done
    rm -rf "$unpacked.debs"
  fi
  wine=$unpacked/usr/lib/wine/wine
  wineserver=/usr/lib/wine/wineserver64
  export WINELOADER="$wine" WINEDLLPATH="$unpacked/usr/lib/i386-linux-gnu/wine:/usr/lib/x86_64-linux-gnu/wine"
  export LD_LIBRARY_PATH="$unpacked/usr/lib/i386-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  # A 32-bit prefix: the 32-bit loader alone runs it (Debian's zlib1.dll,
  # which Wine's user32 needs, is found in the x86_64 folder above).
  export WINEARCH=win32
fi
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
export WINESERVER="$wineserver"
# No display: a message box cannot be shown and must not wait for anyone.
unset DISPLAY WAYLAND_DISPLAY
export TRELVO_TEST_NO_DISPLAY=1
# One server for every test program, kept until the end of the script; the
# prefix is made first, with its services detached from this script's output.
mkdir -p "$WINEPREFIX"
"$wineserver" -p 2>/dev/null || true  # (or the one already running for this prefix)
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot -i </dev/null >/dev/null 2>&1 || true

# --- build -------------------------------------------------------------------
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTRELVO_BENCH=OFF -DTRELVO_WERROR=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" $launcher
nice -n 10 cmake --build "$build"

# --- the Linux build's transcripts of the reference transactions --------------
corpus=$root/../shared/corpus
if [ -d "$corpus" ]; then
  linux=${TRELVO_LINUX_BUILD:-$root/build}
  [ -f "$linux/CMakeCache.txt" ] || cmake -S "$root" -B "$linux" -G Ninja
  nice -n 10 cmake --build "$linux" --target trelvo_transcript
  "$linux/tests/platform/trelvo_transcript" "$corpus" "$build/linux-scratch" \
    >"$build/linux-transcripts.txt"
  export TRELVO_LINUX_TRANSCRIPTS="$build/linux-transcripts.txt"
fi

# --- every test program must run: a program Wine cannot start counts as a failure
for exe in "$build"/bin/*tests.exe; do
  listed=$("$wine" "$exe" --gtest_list_tests 2>&1) || {
    echo "windows-test: $exe does not run under $wine" >&2
    exit 1
  }
  if ! printf '%s\n' "$listed" | grep -q '^  '; then
    echo "windows-test: $exe lists no tests under $wine:" >&2
    printf '%s\n' "$listed" >&2
    exit 1
  fi
done

ctest --test-dir "$build" --output-on-failure --no-tests=error
