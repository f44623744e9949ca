#!/usr/bin/env bash
# Fails unless the module exports exactly the 68 functions of the interface
# (C_Initialize ... C_WaitForSlotEvent) and nothing else.
# Usage: check_module_exports.sh MODULE
set -euo pipefail
module=$1
exported=$(nm -D --defined-only "$module" | awk 'NF >= 3 { print $3 }' | sort)
others=$(grep -v '^C_[A-Za-z]*$' <<<"$exported" || true)
if [ -n "$others" ]; then
  echo "check_module_exports: exported besides the C_ functions:" >&2
  echo "$others" >&2
  exit 1
fi
count=$(grep -c '^C_' <<<"$exported")
[ "$count" -eq 68 ] || { echo "check_module_exports: $count C_ functions, not 68" >&2; exit 1; }
grep -qx C_GetFunctionList <<<"$exported" || { echo "check_module_exports: no C_GetFunctionList" >&2; exit 1; }
echo "68 C_ functions exported, nothing else"
