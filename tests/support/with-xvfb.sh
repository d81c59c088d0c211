#!/usr/bin/env bash
# Runs a command on a private Xvfb display.
#   with-xvfb.sh [--stock-keymap] COMMAND...
# By default the keysyms F13..F21 are mapped to the key codes 191..199 (Xvfb's stock keymap gives those keys
# multimedia keysyms, XF86Tools ...); --stock-keymap leaves the server's own keymap as every desktop has it.
# The server picks a free display number itself (-displayfd), so tests running side by side never share one;
# -noreset keeps the key mapping when the last client of a test disconnects.
set -u
remap=1
if [ "${1:-}" = "--stock-keymap" ]; then
  remap=0
  shift
fi
workdir=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" 2>/dev/null; wait "${xvfb_pid:-}" 2>/dev/null; rm -rf "$workdir"' EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$workdir/display" >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$workdir/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if ! [ -s "$workdir/display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$workdir/display")"

if [ "$remap" = 1 ]; then
  # One xmodmap run for all nine keys: each run is a round of connecting and rewriting the whole map.
  mappings=()
  code=191
  for k in F13 F14 F15 F16 F17 F18 F19 F20 F21; do
    mappings+=(-e "keycode $code = $k")
    code=$((code + 1))
  done
  xmodmap "${mappings[@]}" || { echo "with-xvfb: xmodmap failed" >&2; exit 1; }
fi
"$@"
