#!/usr/bin/env bash
# The one test command: installs what is missing, builds, and runs every test,
# first in a normal build (build/), then with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), then the threaded tests with
# ThreadSanitizer (build-tsan/), and then runs each libFuzzer target for a
# short time (scripts/fuzz.sh, build-fuzz/). The normal build
# also runs every test program once as a whole, in random order, from an
# empty folder. Exits non-zero when a build or a test fails, or the
# sanitizers or a fuzz target report anything.
#
#   scripts/test.sh          install, build and test all four builds
#   scripts/test.sh --help   show this text
#
# ZARN_JOBS caps the parallel compile and test jobs (default: every core),
# e.g. ZARN_JOBS=6 on a shared machine. ZARN_FUZZ_SECONDS is the time of each
# fuzz target (default 15). Each stage prints its duration, and the slowest
# tests of each build are listed after its run. When ccache is installed it
# compiles, into its own cache folder (which it makes when missing), so a
# second run rebuilds only what changed.
set -euo pipefail

usage() { sed -n '2,19s/^# \{0,1\}//p' "$0"; }

case ${1:-} in
  "") ;;
  -h | --help) usage; exit 0 ;;
  *) echo "test: unknown argument $1" >&2; usage >&2; exit 1 ;;
esac

cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${ZARN_JOBS:-$(nproc)}

# .ci/run has just installed them; a developer's run checks here.
if [ -z "${ZARN_DEPS_INSTALLED:-}" ]; then bash scripts/install-deps.sh; fi

# Every stage's duration, printed as it ends and again as a table at the
# end (also when a stage fails), so that a slow machine shows where its
# time went.
stage_times=()
run_start=$SECONDS
# The processor time beside the wall time tells a slow stage from a busy
# machine.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  local TIMEFORMAT="-- $name: %0R s (processor time %0U s user, %0S s system)"
  time "$@"
  stage_times+=("$(printf '%6ds  %s' $((SECONDS - start)) "$name")")
}
print_stage_times() {
  local status=$?
  echo "== stage durations"
  if [ ${#stage_times[@]} -gt 0 ]; then printf '%s\n' "${stage_times[@]}"; fi
  printf '%6ds  %s\n' $((SECONDS - run_start)) "whole run"
  return "$status"
}
trap print_stage_times EXIT

# ccache keys on the compiler, flags and preprocessed source; with the base
# folder set, paths below the tree are hashed relative to it, so a clone in
# another folder reuses the same entries.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
export ZARN_CMAKE_LAUNCHER="${launcher[*]}"

# CTest pads each result line with dots to a fixed width; without them the
# name and verdict stand together. Only CTest's own lines are touched: the
# output of a failing test passes unchanged.
tidy_ctest() {
  sed -u -E \
    -e '/^ *Start +[0-9]+: /d' \
    -e '/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /s/ \.{2,}(\*{3})?/ \1/'
}

# build_tree DIR [CMAKE_OPTION...] [--target TARGET...]: one configure and
# one build of a build type; only the targets named, when any are.
build_tree() {
  local dir=$1 options=() targets=()
  shift
  while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then
      targets=(--target "${@:2}")
      break
    fi
    options+=("$1")
    shift
  done
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${options[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

# The ten slowest tests of a run, from CTest's result lines
# ("N/M Test #K: NAME  Passed  S sec").
slowest_tests() {
  local output=$1
  echo "slowest tests (seconds):"
  # awk reads to the end: under pipefail a reader that quits early (head)
  # would fail the pipe with SIGPIPE.
  sed -n -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: (.*[^ ]) +(\*{3})?(Passed|Failed|Skipped|Timeout|Not Run|Exception|SEGFAULT)[^0-9]* +([0-9.]+) sec$/\4  \1/p' "$output" |
    sort -g -r | awk 'NR <= 10 { printf "%8.1f  %s\n", $1, substr($0, index($0, "  ") + 2) }'
}

run_tests() {
  local dir=$1; shift
  local status=0
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 "$@" 2>&1 | tidy_ctest |
    tee "$dir/ctest-output.txt") || status=$?
  slowest_tests "$dir/ctest-output.txt"
  return "$status"
}

# CTest runs each test in a process of its own, so a test that leans on what
# an earlier test left behind, or on the current directory, passes there.
# Here each GoogleTest program runs whole, its tests shuffled (the seed is
# printed; ZARN_SHUFFLE_SEED repeats a run), in a fresh empty folder.
run_shuffled() {
  local dir=$1
  local seed=${ZARN_SHUFFLE_SEED:-$((RANDOM % 99999 + 1))}
  local work
  work=$(mktemp -d)
  echo "shuffle seed $seed"
  (cd "$dir" && ctest --show-only=json-v1) | python3 -c '
import json, sys
programs = set()
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if any(word.startswith("--gtest_filter=") for word in command):
        programs.add(command[0])
print("\n".join(sorted(programs)))' >"$work/programs"
  local failed=0
  xargs -P "$jobs" -I{} bash -c '
    program=$1 seed=$2 work=$3
    here=$(mktemp -d "$work/run.XXXXXX")
    if (cd "$here" && "$program" --gtest_shuffle --gtest_random_seed="$seed") \
        >"$here/output" 2>&1; then
      echo "passed  $(basename "$program")"
    else
      echo "FAILED  $(basename "$program")"
      cat "$here/output"
      exit 1
    fi' _ {} "$seed" "$work" <"$work/programs" || failed=1
  rm -rf "$work"
  return "$failed"
}

stage "normal build" build_tree "$root/build"
stage "normal build: tests" run_tests "$root/build"
stage "normal build: each test program whole and shuffled" run_shuffled "$root/build"

# intercept_tls_get_addr=0: GCC 12's runtime guesses the extent of a block of
# thread-local storage that glibc hands a dlopen()ed object (the PKCS#11
# module, the OpenSSL provider, libzarn under a real client) from a header it
# assumes sits before any block that starts 16 bytes past a 4 KiB boundary.
# glibc 2.36 has no such header: the block is a plain malloc() chunk, and when
# one happens to land there the leak check at exit reads a made-up range and
# its tracer dies with signal 11. Without the guess those blocks are still
# searched, as heap chunks that each thread's DTV points to.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
# The stand-in server is the normal build's: it is a test tool, and
# unsanitized it answers the sanitized library's tests in less time.
stage "sanitizer build" build_tree "$root/build-asan" -DZARN_SANITIZE=ON \
  -DZARN_DEVSERVER_BINARY="$root/build/devserver/zarn-devserver"
stage "sanitizer build: tests" run_tests "$root/build-asan"

# ThreadSanitizer over the programs that run calls on many threads at once
# and around fork() (tsan_programs.txt, listed in tests/CMakeLists.txt),
# each whole, from an empty folder; a report fails the program. A longer
# access history (history_size) keeps the earlier stack of a report, which
# its suppressions are matched against, from being lost on a busy run.
run_tsan_programs() {
  local dir=$1 failed=0 program here
  while IFS= read -r program; do
    [ -n "$program" ] || continue
    here=$(mktemp -d)
    if (cd "$here" && TSAN_OPTIONS="suppressions=$root/tests/sanitizer/tsan.supp:die_after_fork=0:halt_on_error=1:second_deadlock_stack=1:history_size=5" \
        "$program") >"$here/output" 2>&1; then
      echo "passed  $(basename "$program")"
    else
      echo "FAILED  $(basename "$program")"
      cat "$here/output"
      failed=1
    fi
    rm -rf "$here"
  done <"$dir/tsan_programs.txt"
  return "$failed"
}

stage "thread sanitizer build" build_tree "$root/build-tsan" -DZARN_TSAN=ON --target zarn_tsan_tests
stage "thread sanitizer build: tests" run_tsan_programs "$root/build-tsan"

stage "fuzz targets: build and run" bash "$root/scripts/fuzz.sh" "${ZARN_FUZZ_SECONDS:-15}"
