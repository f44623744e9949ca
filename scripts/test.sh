#!/usr/bin/env bash
# The one test command: installs what is missing, builds, and runs every test,
# first in a normal build (build/), then with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and then runs each libFuzzer
# target for a short time (scripts/fuzz.sh, build-fuzz/). Exits non-zero when
# a build or a test fails, or the sanitizers or a fuzz target report anything.
#
#   scripts/test.sh          install, build and test all three builds
#   scripts/test.sh --help   show this text
#
# ZARN_JOBS caps the parallel compile and test jobs (default: every core),
# e.g. ZARN_JOBS=6 on a shared machine. ZARN_FUZZ_SECONDS is the time of each
# fuzz target (default 15).
set -euo pipefail

usage() { sed -n '2,13s/^# \{0,1\}//p' "$0"; }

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

echo "== normal build"
run_suite "$root/build"

echo "== sanitizer build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
run_suite "$root/build-asan" -DZARN_SANITIZE=ON

echo "== fuzz targets"
bash "$root/scripts/fuzz.sh" "${ZARN_FUZZ_SECONDS:-15}"
