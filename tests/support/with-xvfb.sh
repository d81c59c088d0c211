#!/usr/bin/env bash
# Runs a command on a private Xvfb display with the keysyms F13..F21 mapped (Xvfb has none of its own).
set -u
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null' EXIT
export DISPLAY="$display"
for _ in $(seq 1 200); do
  xmodmap -pk >/dev/null 2>&1 && break
  sleep 0.05
done
code=191
for k in F13 F14 F15 F16 F17 F18 F19 F20 F21; do
  xmodmap -e "keycode $code = $k"
  code=$((code + 1))
done
"$@"
