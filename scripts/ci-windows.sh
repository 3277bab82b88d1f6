#!/bin/sh
# The Windows step of continuous integration: Trelvo.dll for 64-bit Windows,
# trelvo.exe and the DLL's tests under wine64, compared with the Linux
# build in build/ (the one the README's test command makes; configured here
# when absent). The cross-built libraries are kept in build-win64/deps
# between runs. The 32-bit DLL is tested by `scripts/windows-test.sh i686`
# (see the README).
#   scripts/ci-windows.sh
set -eu
cd "$(dirname "$0")/.."

echo "== Windows, 64-bit: Trelvo.dll, trelvo.exe and the DLL's tests under wine64"
TRELVO_LINUX_BUILD=${TRELVO_LINUX_BUILD:-build} scripts/windows-test.sh x86_64
