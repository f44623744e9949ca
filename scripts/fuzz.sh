#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (build-fuzz/), and runs each one for SECONDS
# (default 60) from its seed corpus and the inputs that once broke a
# property. Exits non-zero when a target crashes, leaks, times out, runs out
# of memory or a sanitizer reports anything; the input that did it is kept
# in build-fuzz/artifacts/<target>/. New inputs go to a temporary folder, so
# the corpora in the tree stay as they are.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   e.g. scripts/fuzz.sh 300 token_mask
#   scripts/fuzz.sh --help                  show this text
#
# ZARN_JOBS caps the parallel compile jobs (default: every core).
set -euo pipefail

usage() { sed -n '2,14s/^# \{0,1\}//p' "$0"; }

seconds=60
case ${1:-} in
  -h | --help) usage; exit 0 ;;
  "") ;;
  *[!0-9]*) echo "fuzz: SECONDS must be a number, not $1" >&2; usage >&2; exit 1 ;;
  *) seconds=$1; shift ;;
esac

cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-fuzz
jobs=${ZARN_JOBS:-$(nproc)}

# scripts/test.sh passes its ccache launcher options, when it has ccache.
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZARN_FUZZ=ON ${ZARN_CMAKE_LAUNCHER:-} >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target of tests/fuzz/CMakeLists.txt, as the build lists them.
  mapfile -t targets <"$build/tests/fuzz/targets.txt"
fi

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

failed=()
for target in "${targets[@]}"; do
  binary=$build/tests/fuzz/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "fuzz: no target $target" >&2
    exit 1
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-fuzz-corpus.XXXXXX")
  artifacts=$build/artifacts/$target
  mkdir -p "$artifacts"
  inputs=("$work")
  for folder in "$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/regressions/$target"; do
    if [ -d "$folder" ]; then inputs+=("$folder"); fi
  done
  log=$build/artifacts/$target.log
  if "$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 "${inputs[@]}" >"$log" 2>&1; then
    echo "fuzz: $target ok ($(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs in ${seconds}s)"
  else
    echo "fuzz: $target FAILED; the input is in $artifacts, the output in $log" >&2
    tail -n 60 "$log" >&2
    failed+=("$target")
  fi
  rm -rf "$work"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
