#!/usr/bin/env bash
# Installs the Python package into a fresh virtual environment with the very
# command the README gives (read from it, so the two cannot drift apart),
# offline, and runs its pytest suite against this build's libzarn.so.0 and
# zarn-devserver.
# Usage: run_python_tests.sh PYTHON SOURCE_DIR LIBRARY DEVSERVER [sanitized]
set -euo pipefail
python=$1
source=$2
library=$3
devserver=$4
sanitized=${5:-}

"$python" -c 'import pytest' 2>/dev/null ||
  { echo "run_python_tests: $python lacks pytest (python3-pytest)" >&2; exit 1; }
readme=$source/../README.md
install=$(grep -E '^venv/bin/pip install ' "$readme" | head -n 1)
[ -n "$install" ] ||
  { echo "run_python_tests: no 'venv/bin/pip install' line in $readme" >&2; exit 1; }

work=$(mktemp -d /tmp/zarn-python.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A copy, so that the build leaves nothing in the source tree; ./python as
# the README names it.
cp -r "$source" "$work/python"
# A fresh environment as the README makes it (pip and setuptools, no wheel,
# nothing of the system's). --copies: the interpreter lives in the
# environment, so the library's files that follow the executable's
# directory stay inside it.
"$python" -m venv --copies "$work/venv"
echo "run_python_tests: $install" >&2
(cd "$work" && eval "$install --quiet")
# Only now, for pytest: the system's packages behind the environment's own.
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
"$python" -c 'import os, pytest; print(os.path.dirname(os.path.dirname(pytest.__file__)))' >"$site/zarn-test-system.pth"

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
"$work/venv/bin/python" -m pytest -p no:cacheprovider -q --basetemp "$work/pytest" "$work/python/tests"
