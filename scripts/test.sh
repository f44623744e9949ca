#!/usr/bin/env bash
# The one test command: installs what is missing, builds, and runs every test,
# first in a normal build (build/), then with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and then runs each libFuzzer
# target for a short time (scripts/fuzz.sh, build-fuzz/). The normal build
# also runs every test program once as a whole, in random order, from an
# empty folder. Exits non-zero when a build or a test fails, or the
# sanitizers or a fuzz target report anything.
#
#   scripts/test.sh          install, build and test all three builds
#   scripts/test.sh --help   show this text
#
# ZARN_JOBS caps the parallel compile and test jobs (default: every core),
# e.g. ZARN_JOBS=6 on a shared machine. ZARN_FUZZ_SECONDS is the time of each
# fuzz target (default 15).
set -euo pipefail

usage() { sed -n '2,15s/^# \{0,1\}//p' "$0"; }

case ${1:-} in
  "") ;;
  -h | --help) usage; exit 0 ;;
  *) echo "test: unknown argument $1" >&2; usage >&2; exit 1 ;;
esac

cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${ZARN_JOBS:-$(nproc)}

bash scripts/install-deps.sh

# CTest pads each result line with dots to a fixed width; without them the
# name and verdict stand together. Only CTest's own lines are touched: the
# output of a failing test passes unchanged.
tidy_ctest() {
  sed -u -E \
    -e '/^ *Start +[0-9]+: /d' \
    -e '/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /s/ \.{2,}(\*{3})?/ \1/'
}

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 2>&1 | tidy_ctest)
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
  echo "== every test program whole and shuffled (seed $seed)"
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

echo "== normal build"
run_suite "$root/build"
run_shuffled "$root/build"

echo "== sanitizer build"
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
run_suite "$root/build-asan" -DZARN_SANITIZE=ON

echo "== fuzz targets"
bash "$root/scripts/fuzz.sh" "${ZARN_FUZZ_SECONDS:-15}"
