#!/usr/bin/env bash
# Runs a command with a private Xvfb display (and a D-Bus session bus), unless one is already set. Xvfb picks a
# free display itself (-displayfd), so runs side by side never share one. -noreset: a server that resets when its
# last client leaves drops a client that connects meanwhile.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then exec "$@"; fi
named=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$named" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$named"' EXIT
for _ in $(seq 100); do
  [ -n "$(tr -d '[:space:]' <"$named")" ] && break
  kill -0 $xvfb_pid 2>/dev/null || break
  sleep 0.1
done
n=$(tr -d '[:space:]' <"$named")
if [ -z "$n" ] || ! DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
  echo "with-xvfb: Xvfb named no display within 10 s" >&2
  exit 1
fi
export DISPLAY=":$n"
if command -v dbus-run-session >/dev/null && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- "$@"
else
  "$@"
fi
