#!/usr/bin/env bash
# Fails when a host example in README.md differs from its compiled copy.
# Usage: check_readme_examples.sh README.md LANGUAGE=FILE...
# e.g. c=tests/api/readme_example.c: the first ```c block of the README.
set -euo pipefail
readme=$1
shift
status=0
for pair in "$@"; do
  language=${pair%%=*}
  file=${pair#*=}
  block=$(awk -v fence="\`\`\`$language" '
    !inside && $0 == fence { inside = 1; next }
    inside && $0 == "```" { exit }
    inside { print }' "$readme")
  if [ -z "$block" ]; then
    echo "no \`\`\`$language block in $readme"
    status=1
  elif ! diff -u <(printf '%s\n' "$block") "$file"; then
    echo "the \`\`\`$language example of $readme differs from $file"
    status=1
  fi
done
exit $status
