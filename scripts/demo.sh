#!/usr/bin/env bash
# One command from a fresh checkout to a verified signature: installs the
# dependencies, builds the command and the stand-in signing server, starts the
# server, logs in as its signing user, signs a sample file by sign-operation
# GUID and checks the signature with openssl against the public key the
# service returned. Prints its steps and a summary; the build's output goes to
# a log file, shown only when the build fails.
#
#   scripts/demo.sh                      install, build (build/, RelWithDebInfo), run
#   scripts/demo.sh --no-build [DIR]     run against an existing build tree
#                                        (DIR, else $ZARN_BUILD_DIR, else build/)
#
# ZARN_JOBS caps the parallel compile jobs (default: every core).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=""
no_build=0

usage() { sed -n '2,13s/^# \{0,1\}//p' "$0"; }

while [ $# -gt 0 ]; do
  case $1 in
    --no-build) no_build=1 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "demo: unknown option $1" >&2; usage >&2; exit 1 ;;
    *) build_dir=$1 ;;
  esac
  shift
done
build_dir=${build_dir:-${ZARN_BUILD_DIR:-$root/build}}

step() { printf '== %s\n' "$*"; }

if [ "$no_build" -eq 0 ]; then
  mkdir -p "$build_dir"
  build_log=$(cd "$build_dir" && pwd)/demo-build.log
  step "installing dependencies and building zarn and zarn-devserver (log: $build_log)"
  # Only what the demo runs: the command (with libzarn.so) and the server.
  if ! {
    bash "$root/scripts/install-deps.sh" &&
      cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
      cmake --build "$build_dir" -j"${ZARN_JOBS:-$(nproc)}" --target zarn-cli zarn-devserver
  } >"$build_log" 2>&1; then
    echo "demo: the build failed; its output follows (also in $build_log):" >&2
    cat "$build_log" >&2
    exit 1
  fi
fi
build_dir=$(cd "$build_dir" && pwd)

zarn=$build_dir/cli/zarn
devserver=$build_dir/devserver/zarn-devserver
for tool in "$zarn" "$devserver"; do
  if [ ! -x "$tool" ]; then
    echo "demo: $tool is missing; build first (scripts/demo.sh without --no-build)" >&2
    exit 1
  fi
done
for tool in openssl jq; do
  if ! command -v "$tool" >/dev/null; then
    echo "demo: the '$tool' command is needed (bash scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-demo.XXXXXX")
server_pid=""
cleanup() {
  local status=$?
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server, in a directory of its own; it writes ready.json once it listens.
server_dir=$work/server
step "starting zarn-devserver in $server_dir"
"$devserver" --dir "$server_dir" --exit-with-parent >"$work/devserver.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do
  jq -e .config "$server_dir/ready.json" >/dev/null 2>&1 && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "demo: zarn-devserver exited before it was ready:" >&2
    cat "$work/devserver.log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! jq -e .config "$server_dir/ready.json" >/dev/null 2>&1; then
  echo "demo: zarn-devserver did not become ready within 30 s" >&2
  exit 1
fi

# A home of our own: the account file of the person running the demo stays
# untouched.
export HOME=$work/home
mkdir -p "$HOME"
export ZARN_CONFIG=$(jq -r .config "$server_dir/ready.json")
data=$(jq -r .data "$server_dir/ready.json")
# The library writes its log below the current directory.
cd "$work"

user=$(jq -r '[.users[] | select(.generic == true)][0].name // .users[0].name' "$data")
step "adding account $user (the first account becomes the default)"
"$zarn" --quiet account add "$user"

step "logging in as $user (password piped from the server's data file)"
jq -r --arg u "$user" '.users[] | select(.name == $u) | .password' "$data" |
  "$zarn" --quiet account login "$user"

# A sign operation the user may sign with that answers at once.
read -r guid op_name hash < <(jq -r --arg u "$user" '
  [.sign_operations[]
   | select((.pending_polls // 0) == 0 and .payload_required == false
            and ((.permissions[$u] // []) | index("signers")))][0]
  | "\(.guid) \(.name) \(.hashing_algorithm)"' "$data")
if [ -z "$guid" ] || [ "$guid" = null ]; then
  echo "demo: $data names no immediate sign operation that $user may sign with" >&2
  exit 1
fi

sample=$work/sample-release.bin
head -c 65536 /dev/urandom >"$sample"
step "signing $(basename "$sample") with sign operation $op_name ($guid, $hash)"
"$zarn" --quiet sign "$sample" --guid "$guid" --hash "$hash" --output "$work/result.json" \
  --signature-out "$work/signature.bin" --public-key-out "$work/public-key.der"

step "verifying the signature with openssl"
openssl rsa -RSAPublicKey_in -inform DER -in "$work/public-key.der" -pubout \
  -out "$work/public-key.pem" 2>/dev/null
digest=$(printf '%s' "$hash" | tr '[:upper:]' '[:lower:]')
if ! verdict=$(openssl dgst "-$digest" -verify "$work/public-key.pem" \
  -signature "$work/signature.bin" "$sample" 2>&1); then
  echo "demo: openssl does not verify the signature: $verdict" >&2
  exit 1
fi

key_bits=$(openssl rsa -pubin -in "$work/public-key.pem" -noout -text 2>/dev/null |
  sed -n 's/.*Public-Key: (\([0-9]*\) bit).*/\1/p')
status=$(jq -r '.sign_request.status // .status' "$work/result.json")
mechanism=$(jq -r '.sign_request.mechanism_type // .mechanism_type // "RSA_PKCS"' "$work/result.json")
request_id=$(jq -r '.sign_request.id // .id' "$work/result.json")
echo
echo "Demo summary"
echo "  server        zarn-devserver (stopped on exit)"
echo "  account       $user (default, logged in)"
echo "  signed        $(basename "$sample"), $(stat -c %s "$sample") bytes"
echo "  operation     $op_name ($guid)"
echo "  request       $request_id, $status"
echo "  signature     $(stat -c %s "$work/signature.bin") bytes, RSA-$key_bits, $mechanism, $hash"
echo "  verification  openssl: $verdict"
