#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the installed layout,
# builds the README's C and C++ examples against it once with pkg-config and
# once with find_package(ZARN CONFIG), and runs all four against the
# installed stand-in server, logged in through the installed zarn command.
# Usage: check_install.sh BUILD_DIR EXAMPLES_DIR CC CXX [EXTRA_FLAGS]
# EXTRA_FLAGS (e.g. the sanitizer flags of the build) go to every compile and link.
set -euo pipefail
build=$1
examples=$2
cc=$3
cxx=$4
extra=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/zarn-install.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

prefix=$work/prefix
# The library folder below the prefix, as the build was configured (Debian's
# multiarch folder, e.g. lib/x86_64-linux-gnu).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || fail "the build names no CMAKE_INSTALL_LIBDIR"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }

# The layout of a Linux library.
version=$(sed -n 's/^Version: //p' "$prefix/$libdir/pkgconfig/zarn.pc")
[ -n "$version" ] || fail "zarn.pc has no version"
for path in $libdir/libzarn.so.$version include/zarn/zarn.h include/zarn/zarnlib.h bin/zarn \
            bin/zarn-devserver $libdir/cmake/ZARN/ZARNConfig.cmake $libdir/cmake/ZARN/ZARNConfigVersion.cmake; do
  [ -e "$prefix/$path" ] || fail "missing $path"
done
[ "$(readlink "$prefix/$libdir/libzarn.so.0")" = "libzarn.so.$version" ] || fail "libzarn.so.0 does not point to libzarn.so.$version"
[ "$(readlink "$prefix/$libdir/libzarn.so")" = "libzarn.so.0" ] || fail "libzarn.so does not point to libzarn.so.0"
# Under pipefail, grep -q at the end of a pipe fails at random (grep quits at its first
# match and cmd dies of SIGPIPE): each output is captured first, then matched.
dynamic=$(readelf -d "$prefix/$libdir/libzarn.so.$version")
grep -q 'SONAME.*\[libzarn.so.0\]' <<<"$dynamic" || fail "SONAME is not libzarn.so.0"
dynamic=$(readelf -d "$prefix/bin/zarn")
grep -qF "Library runpath: [\$ORIGIN/../$libdir]" <<<"$dynamic" || fail "bin/zarn has no RUNPATH to ../$libdir"
# The installed command takes the installed library, not the build tree's.
linked=$(ldd "$prefix/bin/zarn")
grep -qF "libzarn.so.0 => $prefix/bin/../$libdir/libzarn.so.0" <<<"$linked" ||
  { echo "$linked"; fail "bin/zarn does not load the installed library"; }

# The PKCS#11 module in the modules folder below the library's, named by
# p11-kit's module file, and loading the installed library (by name, through
# its RUNPATH) once a token is configured, never before.
module=$prefix/$libdir/pkcs11/libzarn-pkcs11.so
[ -e "$module" ] || fail "missing $libdir/pkcs11/libzarn-pkcs11.so"
grep -qx "module: $module" "$prefix/share/p11-kit/modules/zarn.module" ||
  fail "share/p11-kit/modules/zarn.module does not name the installed module"
dynamic=$(readelf -d "$module")
grep -qF 'Library runpath: [$ORIGIN/..]' <<<"$dynamic" ||
  fail "libzarn-pkcs11.so has no RUNPATH to the library's folder"
! grep -q 'NEEDED.*libzarn' <<<"$dynamic" || fail "libzarn-pkcs11.so links libzarn: every p11-kit host would load it"
printf 'SERVER_URL=https://127.0.0.1:9\n' >"$work/module-client.ini"
printf 'CLIENT_CONFIG = %s\n' "$work/module-client.ini" >"$work/module.ini"
# C_Initialize through ctypes, then the libraries the process has mapped.
# An instrumented module needs the sanitizer runtimes first in python3.
preload=
if [[ "$extra" == *sanitize* ]]; then
  preload="$("$cc" -print-file-name=libasan.so) $("$cc" -print-file-name=libubsan.so)"
fi
mapped=$(LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 python3 - "$module" "$work/module.ini" <<'PY'
import ctypes, os, sys
module = ctypes.CDLL(sys.argv[1])
def loaded():
    with open("/proc/self/maps") as maps:
        return sorted({line.split()[-1] for line in maps if "libzarn.so" in line})
before = loaded()
os.environ["ZARN_PKCS11_CONFIG"] = sys.argv[2]
rv = module.C_Initialize(None)
print("before:", before, "rv:", rv, "after:", loaded())
PY
) || fail "the module could not be loaded from python3"
grep -q "^before: \[\] rv: 0 after: \['$prefix/$libdir/libzarn.so.$version'\]$" <<<"$mapped" ||
  { echo "$mapped"; fail "libzarn-pkcs11.so does not load the installed library at C_Initialize"; }

# Two host builds of each example: pkg-config, and the CMake package.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
pc_flags=$(pkg-config --cflags --libs zarn)
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $extra "$examples/readme_example.c" $pc_flags -o "$work/c_pkgconfig"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror $extra "$examples/readme_example.cpp" $pc_flags -o "$work/cpp_pkgconfig"
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DZARN_EXAMPLES_DIR="$examples" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$extra" -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" \
  >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "find_package(ZARN CONFIG) failed"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "consumer build failed"; }

# The installed stand-in server.
# shellcheck source=devserver.sh
. "$here/devserver.sh"
start_devserver "$prefix/bin/zarn-devserver"

export HOME=$work/home ZARN_CREDENTIAL_STORE=file ZARN_CONFIG=$config
mkdir -p "$HOME"
cd "$work"  # the library's log files stay in here
"$prefix/bin/zarn" account add builder >/dev/null
"$prefix/bin/zarn" account default builder >/dev/null
echo builder-pass | "$prefix/bin/zarn" account login builder >/dev/null

for program in "$work/c_pkgconfig" "$work/cpp_pkgconfig" "$work/consumer/c_example" "$work/consumer/cpp_example"; do
  name=${program#"$work"/}
  # pkg-config builds carry no RUNPATH: the loader is told where the prefix is.
  LD_LIBRARY_PATH=$prefix/$libdir "$program" "$config" "$guid" >"$work/out.json" 2>"$work/err.txt" ||
    { cat "$work/err.txt"; fail "$name did not sign"; }
  [ "$(jq -r .sign_request.status "$work/out.json")" = resolved ] || fail "$name: request not resolved"
  [ "$(jq -r .public_key.format "$work/out.json")" = DER ] || fail "$name: no DER public key"
  # A failure explains itself through zarn_last_error(), with the server's words.
  status=0
  LD_LIBRARY_PATH=$prefix/$libdir "$program" "$config" 9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3dffff \
    >/dev/null 2>"$work/err.txt" || status=$?
  [ "$status" -eq 1 ] || fail "$name: unknown sign operation gave status $status"
  grep -q "server message: Unknown sign operation" "$work/err.txt" ||
    { cat "$work/err.txt"; fail "$name: the failure does not tell its cause"; }
  echo "$name: signed, and told why an unknown sign operation failed"
done
echo "installed tree: library, headers, command, stand-in server, pkg-config and CMake package work"
