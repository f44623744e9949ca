#!/usr/bin/env bash
# Installs the Python package into a fresh virtual environment, as a user
# would (pip install of python/, offline: the build backend is Debian's
# setuptools), and runs its pytest suite against this build's libzarn.so.0
# and zarn-devserver.
# Usage: run_python_tests.sh PYTHON SOURCE_DIR LIBRARY DEVSERVER [sanitized]
set -euo pipefail
python=$1
source=$2
library=$3
devserver=$4
sanitized=${5:-}

"$python" -c 'import pytest, setuptools' 2>/dev/null ||
  { echo "run_python_tests: $python lacks pytest or setuptools (python3-pytest, python3-setuptools)" >&2; exit 1; }

work=$(mktemp -d /tmp/zarn-python.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A copy, so that the build leaves nothing in the source tree.
cp -r "$source" "$work/src"
# --copies: the interpreter lives in the environment, so the library's files
# that follow the executable's directory stay inside it.
"$python" -m venv --copies --system-site-packages --without-pip "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-build-isolation --no-index --no-deps "$work/src"

export ZARN_LIBRARY=$library ZARN_DEVSERVER=$devserver
if [ "$sanitized" = sanitized ]; then
  # The interpreter is not instrumented: the runtimes come first, and the
  # interpreter's own allocations at exit are not the library's leaks.
  LD_PRELOAD="$(cc -print-file-name=libasan.so) $(cc -print-file-name=libubsan.so)"
  export LD_PRELOAD
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
cd "$work"
# Not exec: the trap must still remove the environment afterwards.
"$work/venv/bin/python" -m pytest -p no:cacheprovider -q --basetemp "$work/pytest" "$work/src/tests"
