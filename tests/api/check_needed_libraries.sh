#!/usr/bin/env bash
# Fails when a binary names, for the dynamic linker, a shared object it must
# not load at start (one loaded on demand, or one compiled in): every process
# start would map and relocate it again.
# Usage: check_needed_libraries.sh PATTERN BINARY...
#   PATTERN  extended regular expression of the shared objects that must not
#            be among the NEEDED entries, e.g. '^lib(secret-1|gio-2\.0)\.'
set -euo pipefail
pattern=$1
shift
status=0
for binary in "$@"; do
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || { echo "$binary: no NEEDED entries read"; status=1; continue; }
  if offending=$(grep -E -- "$pattern" <<<"$needed"); then
    echo "$binary loads at start: $(tr '\n' ' ' <<<"$offending")"
    status=1
  else
    echo "$binary: $(wc -l <<<"$needed") shared objects at start, none of them excluded"
  fi
done
exit $status
