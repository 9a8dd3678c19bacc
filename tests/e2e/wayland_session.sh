#!/bin/bash
# wayland_session.sh -- CMD [ARGS...]
#
# Runs CMD inside a private Wayland session and ends the session after it:
# weston with its headless backend (software drawing, 1920x1080), XWayland
# on the first free X display weston finds, and a session D-Bus. HOME and the
# XDG folders point into a fresh temporary folder. The screenshooter is
# enabled (weston's --debug), so `weston-screenshooter` works. Every process
# started here is stopped by its PID. The exit status is CMD's.
#
# CMD sees SESSION_DIR, WAYLAND_DISPLAY, DISPLAY (XWayland's), XDG_SESSION_TYPE
# (wayland), HOME, XDG_* and DBUS_SESSION_BUS_ADDRESS.
set -u
[[ ${1:-} == -- ]] && shift
[[ $# -ge 1 ]] || { sed -n '2,12p' "$0" >&2; exit 2; }
for tool in weston Xwayland dbus-daemon xdotool; do
  command -v "$tool" >/dev/null || { echo "wayland_session.sh: missing tool: $tool" >&2; exit 2; }
done

SESSION_DIR=$(mktemp -d /tmp/stillwend-wayland.XXXXXX)
export SESSION_DIR
PIDS=()

stop_all() {
  local pid i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[i]}
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 30); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  PIDS=()
  rm -rf "$SESSION_DIR"
}
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

wait_for() {  # wait_for SECONDS COMMAND...: until COMMAND succeeds
  local limit=$(( $1 * 20 )); shift
  for _ in $(seq "$limit"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

mkdir -p "$SESSION_DIR/home/.config" "$SESSION_DIR/home/.cache" "$SESSION_DIR/home/.local/share" \
  "$SESSION_DIR/runtime"
chmod 700 "$SESSION_DIR/runtime"
export HOME=$SESSION_DIR/home XDG_CONFIG_HOME=$SESSION_DIR/home/.config XDG_CACHE_HOME=$SESSION_DIR/home/.cache
export XDG_DATA_HOME=$SESSION_DIR/home/.local/share XDG_RUNTIME_DIR=$SESSION_DIR/runtime
unset DISPLAY

dbus-daemon --session --nofork --address="unix:path=$SESSION_DIR/bus" --print-address=6 \
  6>"$SESSION_DIR/busaddr" >"$SESSION_DIR/dbus.log" 2>&1 &
PIDS+=($!)
wait_for 10 test -s "$SESSION_DIR/busaddr" || { echo "wayland_session.sh: dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$SESSION_DIR/busaddr")

socket=stillwend-$$
weston --backend=headless-backend.so --use-pixman --width=1920 --height=1080 --xwayland --debug \
  --socket="$socket" --log="$SESSION_DIR/weston.log" >"$SESSION_DIR/weston.out" 2>&1 &
PIDS+=($!)
listening() { grep -q 'xserver listening on display' "$SESSION_DIR/weston.log"; }
wait_for 20 listening || { echo "wayland_session.sh: weston did not start XWayland" >&2; cat "$SESSION_DIR/weston.log" >&2; exit 1; }
export WAYLAND_DISPLAY=$socket XDG_SESSION_TYPE=wayland
export DISPLAY=$(grep -o 'xserver listening on display :[0-9]*' "$SESSION_DIR/weston.log" | head -n1 | grep -o ':[0-9]*$')
# XWayland starts with its first client; this one waits for it.
wait_for 20 xdotool getmouselocation || { echo "wayland_session.sh: XWayland did not answer" >&2; exit 1; }

"$@"
status=$?
exit $status
