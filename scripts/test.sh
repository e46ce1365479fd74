#!/usr/bin/env bash
# Sets everything up, builds, and runs every test:
#  1. the release tree: unit, command-line, oracle, widget and end-to-end (Xvfb) tests;
#  2. the non-Qt layers again under AddressSanitizer and UndefinedBehaviorSanitizer;
#  3. the threads of the strip encoder and of the batch under ThreadSanitizer;
#  4. the fuzz targets, briefly, on their seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's wall time, printed when the next one starts, and the total at the end.
stage_name=""
stage_start=$SECONDS
stage() {
  [ -z "$stage_name" ] || echo "== $stage_name: $((SECONDS - stage_start)) s"
  stage_name=$1
  stage_start=$SECONDS
  [ -z "$1" ] || echo "== $1"
}

stage "setup"
scripts/setup.sh

jobs=$(nproc)

stage "release: build"
scripts/build.sh
stage "release: all tests"
ctest --test-dir build --output-on-failure -j "$jobs"

stage "ASan + UBSan: build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKASTELMO_SANITIZE=ON >/dev/null
# Only what this stage runs: the layers' unit test programs (not the command
# line, its manual page or the tools the other labels use).
cmake --build build-asan --target kastelmo_base_tests kastelmo_picture_tests kastelmo_jpeg_tests kastelmo_core_tests
stage "ASan + UBSan: unit tests"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

stage "TSan: build"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKASTELMO_GUI=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan --target kastelmo_base_tests kastelmo_jpeg_tests kastelmo_core_tests
stage "TSan: the strip encoder's, the helper threads' and the batch runner's tests"
# (The memory test is left out: it measures the sanitizer's own memory.)
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build-tsan/tests/kastelmo_base_tests --gtest_filter='HelperThreads*:BesideThread*'
build-tsan/tests/kastelmo_jpeg_tests --gtest_filter='StripEncoder*:EntropyCoding*:-StripEncoderMemory*'
build-tsan/tests/kastelmo_core_tests --gtest_filter='BatchRun.*:BatchProgressFigures*:BatchOfFiles*:FedBatch*:RunJobsLarge*:RunJob.*:BatchWindowControllerTest*'
unset TSAN_OPTIONS

stage "fuzz: build"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKASTELMO_FUZZ=ON -DKASTELMO_TESTS=OFF >/dev/null
# Only the targets (no fuzz target links the core or the command line).
targets=()
for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
cmake --build build-fuzz --target "${targets[@]}"
stage "fuzz: the targets on the seed corpus, two at a time"
fuzz_one() {
  local target=build-fuzz/fuzz/$1
  # Every target reads bitmaps: one without seeds of its own starts from the reader's.
  local seeds=fuzz/corpus/${1#fuzz_}
  [ -d "$seeds" ] || seeds=fuzz/corpus/read_bitmap
  local work
  work=$(mktemp -d)
  # The conversion streams: no input may take more than a few rows, whatever its header says
  # (a small quarantine keeps the sanitizer's own share of the resident memory small).
  # Each target's output goes to a log of its own, shown whole when it fails.
  if ASAN_OPTIONS=allocator_may_return_null=1:quarantine_size_mb=32 \
    "$target" -max_total_time=30 -rss_limit_mb=256 -malloc_limit_mb=64 "$work" "$seeds" >"$work.log" 2>&1; then
    tail -n 1 "$work.log" | sed "s/^/$1: /"
    rm -rf "$work" "$work.log"
  else
    cat "$work.log"
    echo "$1 FAILED" >&2
    rm -rf "$work" "$work.log"
    return 1
  fi
}
export -f fuzz_one
printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'fuzz_one "$1"' _ {}
stage ""
echo "all test stages passed in $SECONDS s"
