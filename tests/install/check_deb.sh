#!/usr/bin/env bash
# Builds the Debian packages of the build (cpack -G DEB) into a temporary
# directory, checks each one's contents and declared dependencies, lets
# lintian judge them (any error fails; warnings are shown), then unpacks them
# into a throwaway root and runs the packaged command, the README's C example
# built against the packaged headers and pkg-config file, and pkcs11-tool on
# the packaged module, against the stand-in server of the build tree.
# Usage: check_deb.sh BUILD_DIR EXAMPLES_DIR CC [provider]
# ("provider" when the build has the OpenSSL provider, whose package is then expected)
set -euo pipefail
build=$1
examples=$2
cc=$3
with_provider=${4:-}
work=$(mktemp -d /tmp/zarn-deb.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
deb() {
  local found=("$work/debs/$1"_*.deb)
  [ -f "${found[0]}" ] || fail "no package $1"
  echo "${found[0]}"
}
# Each output is captured before it is matched: under pipefail a grep -q
# at the end of a pipe that quits early kills the writer with SIGPIPE and fails the pipeline.
expect_files() {
  local package=$1 contents
  shift
  contents=$(dpkg-deb -c "$(deb "$package")" | awk '{ print $6 }')
  for path in "$@"; do
    grep -Fxq "./usr/$path" <<<"$contents" || fail "$package lacks /usr/$path"
  done
}
expect_depends() {
  local package=$1 depends
  shift
  depends=$(dpkg-deb -f "$(deb "$package")" Depends)
  for dependency in "$@"; do
    grep -Fq "$dependency" <<<"$depends" || fail "$package does not depend on $dependency: $depends"
  done
}

# The library alone in its SONAME package, with what Debian's own have.
expect_files libzarn0 "$libdir/libzarn.so.$version" "$libdir/libzarn.so.0" \
  share/doc/libzarn0/copyright share/doc/libzarn0/changelog.gz
expect_depends libzarn0 libqt5core5a libssl3 libcurl4 libsecret-1-0 libstdc++6
control=$(dpkg-deb -I "$(deb libzarn0)")
grep -qE ' shlibs *$' <<<"$control" || fail "libzarn0 has no shlibs file"
shlibs=$(dpkg-deb --ctrl-tarfile "$(deb libzarn0)" | tar -xO ./shlibs)
grep -qx "libzarn 0 libzarn0 (>= $version)" <<<"$shlibs" || fail "libzarn0's shlibs reads: $shlibs"
triggers=$(dpkg-deb --ctrl-tarfile "$(deb libzarn0)" | tar -xO ./triggers)
grep -qx 'activate-noawait ldconfig' <<<"$triggers" || fail "libzarn0 has no ldconfig trigger"
# No HTTP server library: the stand-in server is not shipped.
depends=$(dpkg-deb -f "$(deb libzarn0)" Depends)
if grep -q httplib <<<"$depends"; then fail "libzarn0 depends on an HTTP server library"; fi
for package in "$work"/debs/*.deb; do
  contents=$(dpkg-deb -c "$package")
  if grep -q zarn-devserver <<<"$contents"; then fail "$(basename "$package") holds the stand-in server"; fi
done

expect_files libzarn-dev include/zarn/zarn.h include/zarn/zarnlib.h "$libdir/libzarn.so" \
  "$libdir/pkgconfig/zarn.pc" "$libdir/cmake/ZARN/ZARNConfig.cmake"
expect_depends libzarn-dev "libzarn0 (= $version)"
expect_files zarn bin/zarn share/man/man1/zarn.1.gz share/bash-completion/completions/zarn \
  share/zsh/vendor-completions/_zarn share/doc/zarn/copyright
expect_depends zarn "libzarn0 (= $version)"
expect_files zarn-pkcs11 "$libdir/pkcs11/libzarn-pkcs11.so" share/p11-kit/modules/zarn.module
expect_depends zarn-pkcs11 "libzarn0 (= $version)"
expect_files python3-zarn lib/python3/dist-packages/zarn/__init__.py
expect_depends python3-zarn python3 libzarn0
if [ "$with_provider" = provider ]; then
  expect_files zarn-openssl-provider "$libdir/ossl-modules/zarn.so"
fi

# lintian: no error in any package; the warnings are printed for the record.
if command -v lintian >/dev/null; then
  status=0
  lintian --fail-on error --allow-root "$work"/debs/*.deb >"$work/lintian.log" 2>&1 || status=$?
  cat "$work/lintian.log"
  [ "$status" -eq 0 ] || fail "lintian reports errors"
fi

# A throwaway root with every package unpacked, as dpkg would install them.
root=$work/root
for package in "$work"/debs/*.deb; do dpkg-deb -x "$package" "$root"; done
pc=$(cat "$root/usr/$libdir/pkgconfig/zarn.pc")
grep -qx 'prefix=/usr' <<<"$pc" || fail "zarn.pc of the package does not use the prefix /usr"
module=$(cat "$root/usr/share/p11-kit/modules/zarn.module")
grep -qx "module: /usr/$libdir/pkcs11/libzarn-pkcs11.so" <<<"$module" ||
  fail "zarn.module does not name /usr/$libdir/pkcs11/libzarn-pkcs11.so: $module"
zcat "$root/usr/share/man/man1/zarn.1.gz" >"$work/zarn.1" || fail "the manual page does not decompress"

# The stand-in server of the build tree.
# shellcheck source=devserver.sh
. "$(dirname "$0")/devserver.sh"
start_devserver "$build/devserver/zarn-devserver"
data=$(jq -r .data "$ready")
project=$(jq -r '.sign_operations[] | select(.name == "fw-release-sha256") | .project' "$data")
spid=$(jq -r --arg p "$project" '.projects[] | select(.guid == $p) | .spid' "$data")

export HOME=$work/home ZARN_CREDENTIAL_STORE=file ZARN_CONFIG=$config ZARN_LOG_DIR=$work/logs
mkdir -p "$HOME"
cd "$work"
# Everything below takes the root's library: the command and the module by
# their RUNPATH, the example by LD_LIBRARY_PATH (a pkg-config build carries none).
zarn=$root/usr/bin/zarn
linked=$(ldd "$zarn")
grep -qF "libzarn.so.0 => $root/usr/bin/../$libdir/libzarn.so.0" <<<"$linked" ||
  { echo "$linked"; fail "the packaged command does not load the packaged library"; }
"$zarn" --version >"$work/version.txt" 2>&1 || { cat "$work/version.txt"; fail "zarn --version failed"; }
grep -q "$version" "$work/version.txt" || fail "zarn --version does not tell $version"
"$zarn" account add builder >/dev/null
"$zarn" account default builder >/dev/null
echo builder-pass | "$zarn" account login builder >/dev/null || fail "the packaged command cannot log in"

export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/$libdir/pkgconfig
pc_flags=$(pkg-config --cflags --libs zarn)
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$examples/readme_example.c" $pc_flags -o "$work/c_example"
LD_LIBRARY_PATH=$root/usr/$libdir "$work/c_example" "$config" "$guid" >"$work/out.json" 2>"$work/err.txt" ||
  { cat "$work/err.txt"; fail "the README's C example did not sign with the packaged library"; }
[ "$(jq -r .sign_request.status "$work/out.json")" = resolved ] || fail "C example: request not resolved"
echo "packaged command logged in; the README's C example signed with the packaged library"

# pkcs11-tool on the packaged module: a signature that the key it shows verifies.
if command -v pkcs11-tool >/dev/null; then
  # The module loads libzarn.so.0 by name through its RUNPATH once a token is
  # configured; no libzarn is installed on the system, so a signature shows
  # that it took the root's.
  module_so=$root/usr/$libdir/pkcs11/libzarn-pkcs11.so
  dynamic=$(readelf -d "$module_so")
  grep -qF 'Library runpath: [$ORIGIN/..]' <<<"$dynamic" ||
    fail "the packaged module has no RUNPATH to the library's folder"
  printf 'CLIENT_CONFIG = %s\nACCOUNT_NAME = builder\n\n[release]\nGUID = %s\nSPID = %s\nKEY_ID = 1\n' \
    "$config" "$guid" "$spid" >"$work/module.ini"
  export ZARN_PKCS11_CONFIG=$work/module.ini
  head -c 5000 /dev/urandom >"$work/data.bin"
  id=${guid//-/}
  pkcs11-tool --module "$module_so" --read-object --type pubkey --id "$id" -o "$work/key.der" \
    >"$work/p11.log" 2>&1 || { cat "$work/p11.log"; fail "pkcs11-tool cannot read the public key"; }
  pkcs11-tool --module "$module_so" --login --pin builder-pass --sign -m SHA256-RSA-PKCS --id "$id" \
    -i "$work/data.bin" -o "$work/data.sig" >"$work/p11.log" 2>&1 ||
    { cat "$work/p11.log"; fail "pkcs11-tool cannot sign with the packaged module"; }
  openssl dgst -sha256 -verify "$work/key.der" -keyform DER -signature "$work/data.sig" \
    "$work/data.bin" >/dev/null || fail "the packaged module's signature does not verify"
  echo "pkcs11-tool signed with the packaged module; the signature verifies"
fi
echo "Debian packages: contents, dependencies, lintian and a throwaway root work"
