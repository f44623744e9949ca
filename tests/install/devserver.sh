# Sourced by the install checks: start_devserver BINARY starts the stand-in
# server in "$work/server", waits until it names its ready.json on a pipe,
# and sets server_pid (for the caller's cleanup), ready (that file's path),
# config (the client configuration) and guid (the fw-release-sha256 sign
# operation). Needs $work and fail().
start_devserver() {
  mkfifo "$work/ready"
  "$1" --dir "$work/server" --ready-fd 3 --exit-with-parent 3>"$work/ready" >"$work/devserver.log" 2>&1 &
  server_pid=$!
  read -r -t 120 ready <"$work/ready" || { cat "$work/devserver.log"; fail "zarn-devserver did not become ready"; }
  config=$(jq -r .config "$ready")
  guid=$(jq -r '.sign_operations[] | select(.name == "fw-release-sha256") | .guid' "$(jq -r .data "$ready")")
}
