#!/usr/bin/env bash
# Fails when libzarn.so exports any symbol but the allowed functions.
# Usage: check_exported_symbols.sh LIBRARY ALLOWED_LIST
# While the library is being built up, an allowed function may still be
# missing; a symbol outside the list never passes.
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
count=$(grep -Fxc -f "$allowed" <<< "$exported" || true)
echo "$count allowed functions exported"
exit $status
