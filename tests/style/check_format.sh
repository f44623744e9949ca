#!/usr/bin/env bash
# Fails when a C or C++ source of the project differs from its clang-format form.
set -euo pipefail
clang_format=$1
root=$2
cd "$root"
files=$(find include src cli devserver pkcs11 bench tests -name '*.cpp' -o -name '*.h' -o -name '*.c' | sort)
# shellcheck disable=SC2086
"$clang_format" --dry-run -Werror $files
echo "$(echo "$files" | wc -l) files formatted"
