#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private session bus and an unlocked gnome-keyring in a
# fresh HOME, so that the real credential store can be tested headless.  The keyring daemon, the bus and the
# HOME end with the command, whose exit status is returned.
set -u
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# With a display and no session bus a keychain job waits forever on D-Bus autolaunch.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# Inside the bus: the daemon runs in the foreground so that its pid is known and it can be ended by it (a
# daemonised one outlives a short command); an empty unlock password does not unlock the keyring.
inside='
head -c 18 /dev/urandom | base64 | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
for _ in $(seq 1 200); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  sleep 0.05
done
"$@"
status=$?
kill "$daemon" 2>/dev/null
wait "$daemon" 2>/dev/null
exit $status
'
# dbus-daemon cannot raise its descriptor limit without privileges and says so on every start; that is noise.
dbus-run-session -- bash -c "$inside" bash "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
