#!/usr/bin/env bash
# Builds the Debian package of the build (cpack -G DEB) into a temporary
# directory and checks its contents and declared dependencies.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/zarn-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/zarnlib_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dependency in libqt5core5a libssl3 libsecret-1-0 libstdc++6; do
  grep -q "$dependency" <<<"$depends" || fail "$dependency is not declared"
done
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/lib/libzarn.so.0 ./usr/lib/libzarn.so ./usr/include/zarn/zarn.h \
            ./usr/include/zarn/zarnlib.h ./usr/bin/zarn ./usr/bin/zarn-devserver \
            ./usr/lib/pkgconfig/zarn.pc ./usr/lib/cmake/ZARN/ZARNConfig.cmake \
            ./usr/lib/libzarn-pkcs11.so ./usr/share/p11-kit/modules/zarn.module; do
  grep -Fxq "$path" <<<"$contents" || fail "$path is not in the package"
done
# Each output is captured before it is matched: under pipefail a grep -q
# at the end of a pipe that quits early kills the writer with SIGPIPE and fails the pipeline.
pc=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/pkgconfig/zarn.pc)
grep -qx 'prefix=/usr' <<<"$pc" || fail "zarn.pc of the package does not use the prefix /usr"
module=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/p11-kit/modules/zarn.module)
grep -qx 'module: /usr/lib/libzarn-pkcs11.so' <<<"$module" || fail "zarn.module does not name /usr/lib/libzarn-pkcs11.so"
echo "$(basename "$deb"): contents and dependencies in place"
