#!/usr/bin/env bash
# Fails unless libzarn.so exports exactly the listed functions: the seventeen
# of the C++ interface and the zarn_ functions of the C interface.
# Usage: check_exported_symbols.sh LIBRARY ALLOWED_LIST
set -euo pipefail
lib=$1
allowed=$2
exported=$(nm -D --defined-only "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }' | c++filt | sort)
status=0
while IFS= read -r sym; do
  [ -z "$sym" ] && continue
  if ! grep -Fxq -- "$sym" "$allowed"; then
    echo "unexpected exported symbol: $sym"
    status=1
  fi
done <<< "$exported"
while IFS= read -r sym; do
  [ -z "$sym" ] && continue
  if ! grep -Fxq -- "$sym" <<< "$exported"; then
    echo "missing exported symbol: $sym"
    status=1
  fi
done < "$allowed"
echo "$(grep -Fxc -f "$allowed" <<< "$exported" || true) of $(grep -c . "$allowed") functions exported"
exit $status
