#!/usr/bin/env bash
# Runs a test binary against a real gnome-keyring Secret Service inside a
# private D-Bus session, with a throw-away home and runtime directory. Works
# without a desktop session, as root too.
#
# The base directory is short on purpose: gnome-keyring's control socket lives
# under XDG_RUNTIME_DIR and a path beyond 108 bytes keeps the daemon from ever
# answering.
set -euo pipefail

if [[ -z "${ZARN_KEYRING_SESSION:-}" ]]; then
  base=$(mktemp -d /tmp/kr.XXXX)
  trap 'rm -rf "$base"' EXIT
  mkdir -m 0700 "$base/home" "$base/run"
  rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    ZARN_KEYRING_SESSION=1 HOME="$base/home" XDG_RUNTIME_DIR="$base/run" \
    dbus-run-session -- "$0" "$@" || rc=$?
  exit "$rc"
fi

# Inside the private session. --daemonize returns once the daemon is set up;
# the password unlocks (and on first use creates) the login keyring.
printf '%s' 'zarn-test-keyring' |
  gnome-keyring-daemon --unlock --components=secrets --daemonize >"$XDG_RUNTIME_DIR/keyring.env"

# The Secret Service name appears on the bus shortly after; wait for it, but
# not forever.
owned=false
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'; then
    owned=true
    break
  fi
  sleep 0.1
done
if [[ "$owned" != true ]]; then
  echo "gnome-keyring-daemon did not take org.freedesktop.secrets" >&2
  exit 1
fi

# The daemon leaves with the session bus when dbus-run-session ends.
"$@"
