#!/usr/bin/env bash
# The revision header is written from the checkout as it is when building:
# a later commit reaches it, an unchanged checkout leaves the file alone (so
# nothing recompiles), and a folder that is no repository gives zeros.
set -euo pipefail
script=$1
cmake=${2:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
header=$work/generated/zarn_revision.h

fail() {
  echo "FAIL: $*"
  [ -f "$header" ] && cat "$header"
  exit 1
}
commit() {
  git -C "$repo" -c user.name=test -c user.email=test@example.invalid \
    commit -q --allow-empty -m "$1"
}
write_header() { "$cmake" -DSOURCE_DIR="$1" -DOUTPUT="$header" -P "$script"; }
expect_revision() {
  grep -qx "#define ZARN_REVISION \"$1\"" "$header" || fail "expected revision $1"
}

git init -q "$repo"
commit first
write_header "$repo"
expect_revision "$(git -C "$repo" rev-parse HEAD)"

touch -d '2001-02-03 04:05:06' "$header"
before=$(stat -c %Y "$header")
write_header "$repo"
[ "$(stat -c %Y "$header")" = "$before" ] || fail "rewritten although the revision is unchanged"

commit second
write_header "$repo"
expect_revision "$(git -C "$repo" rev-parse HEAD)"

mkdir "$work/plain"
write_header "$work/plain"
expect_revision "0000000000000000000000000000000000000000"
echo "revision header follows the checkout"
