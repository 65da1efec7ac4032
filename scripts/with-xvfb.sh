#!/usr/bin/env bash
# Runs a command with a private Xvfb display (and a D-Bus session bus), unless one is already set. -noreset: a
# server that resets when its last client leaves drops a client that connects meanwhile.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then exec "$@"; fi
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -noreset -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY=":$n"
    if command -v dbus-run-session >/dev/null && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
      dbus-run-session -- "$@"
    else
      "$@"
    fi
    exit $?
  fi
  kill $xvfb_pid 2>/dev/null || true
done
echo "with-xvfb: no free display" >&2
exit 1
