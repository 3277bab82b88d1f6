#!/bin/sh
# Runs one fuzz target for a given time with its committed seeds and its
# dictionary, under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh all SECONDS        each target in turn
#
# New inputs go to build-fuzz/corpus/TARGET (never into the repository).
# A finding stops the run with a non-zero status and leaves the input as
# build-fuzz/findings/TARGET/crash-* (or leak-, timeout-, oom-): keep it in
# fuzz/regressions/TARGET/ once fixed.
set -eu
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTRELVO_FUZZ=ON -DTRELVO_TESTS=OFF \
    -DTRELVO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi

targets=$target
if [ "$target" = all ]; then
  targets=$(for d in fuzz/*/; do d=${d%/}; n=${d#fuzz/}; [ -f "$d/fuzz_$n.cpp" ] && echo "$n"; done)
fi

status=0
for t in $targets; do
  cmake --build "$build" --target "fuzz_$t"
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  dict=""
  [ -f "fuzz/$t/$t.dict" ] && dict="-dict=fuzz/$t/$t.dict"
  echo "== fuzz_$t for $seconds s"
  # shellcheck disable=SC2086
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/fuzz/$t/fuzz_$t" $dict -max_total_time="$seconds" -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 -timeout=25 -print_final_stats=1 -close_fd_mask=3 \
      -artifact_prefix="$findings/" "$@" "$corpus" "fuzz/$t/seeds"; then
    echo "fuzz_$t: finding, see $findings" >&2
    status=1
  fi
done
exit $status
