#!/bin/bash
# session.sh [--no-tray] [--tray-edge top|bottom] [--no-compositor] [--keep DIR] -- CMD [ARGS...]
#
# Runs CMD inside a private desktop session and ends the session after it:
# an X server (Xvfb, 1920x1080, display picked with -displayfd), a session
# D-Bus, a stand-in system bus (permissive, no services: a test may own
# logind's name on it), a window manager (openbox), a compositor (xcompmgr)
# and a tray host (trayer, at the right end of the top edge, or of the
# bottom edge with --tray-edge bottom). HOME and the XDG folders point
# into a fresh temporary folder. Every process started here is stopped by its
# PID. The exit status is CMD's.
#
# CMD sees SESSION_DIR (the temporary folder; removed afterwards unless --keep
# names a folder to copy the logs to) and the usual DISPLAY, HOME, XDG_*,
# DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS.
set -u

TRAY=1 TRAY_EDGE=top COMPOSITOR=1 KEEP=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --no-tray) TRAY=0; shift ;;
    --tray-edge) TRAY_EDGE=$2; shift 2 ;;
    --no-compositor) COMPOSITOR=0; shift ;;
    --keep) KEEP=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -ge 1 ]] || { sed -n '2,15p' "$0" >&2; exit 2; }
[[ $TRAY_EDGE == top || $TRAY_EDGE == bottom ]] || { echo "session.sh: --tray-edge takes top or bottom" >&2; exit 2; }
for tool in Xvfb dbus-daemon openbox xcompmgr trayer xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "session.sh: missing tool: $tool" >&2; exit 2; }
done

SESSION_DIR=$(mktemp -d /tmp/stillwend-session.XXXXXX)
export SESSION_DIR
PIDS=()

stop_all() {
  local pid i alive
  # In reverse order of starting: the X server goes last.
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
  if [[ -n $KEEP ]]; then
    mkdir -p "$KEEP" && cp "$SESSION_DIR"/*.log "$KEEP"/ 2>/dev/null
  fi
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
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$SESSION_DIR/display" \
  >"$SESSION_DIR/xvfb.log" 2>&1 &
PIDS+=($!)
wait_for 10 test -s "$SESSION_DIR/display" || { echo "session.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$SESSION_DIR/display")"

dbus-daemon --session --nofork --address="unix:path=$SESSION_DIR/bus" --print-address=6 \
  6>"$SESSION_DIR/busaddr" >"$SESSION_DIR/dbus.log" 2>&1 &
PIDS+=($!)
wait_for 10 test -s "$SESSION_DIR/busaddr" || { echo "session.sh: dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$SESSION_DIR/busaddr")

cat >"$SESSION_DIR/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$SESSION_DIR/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/>
    <allow send_type="method_call"/> <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/> <allow receive_type="method_return"/>
    <allow receive_type="error"/> <allow receive_type="signal"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$SESSION_DIR/system-bus.conf" --nofork --print-address=7 \
  7>"$SESSION_DIR/sysbusaddr" >"$SESSION_DIR/sysbus.log" 2>&1 &
PIDS+=($!)
wait_for 10 test -s "$SESSION_DIR/sysbusaddr" || { echo "session.sh: system bus did not start" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$SESSION_DIR/sysbusaddr")

openbox --sm-disable >"$SESSION_DIR/openbox.log" 2>&1 &
PIDS+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 10 wm_ready || { echo "session.sh: openbox did not start" >&2; exit 1; }

if [[ $COMPOSITOR == 1 ]]; then
  xcompmgr >"$SESSION_DIR/xcompmgr.log" 2>&1 &
  PIDS+=($!)
fi

if [[ $TRAY == 1 ]]; then
  tray_ready() { xdotool search --onlyvisible --pid "${PIDS[-1]}" --name '^panel$'; }
  # Now and then, on a busy machine, trayer leaves its empty panel unmapped
  # for good; another one started in its place maps.
  for attempt in 1 2 3; do
    trayer --edge "$TRAY_EDGE" --align right --widthtype request --height 24 --transparent false \
      --SetDockType true --SetPartialStrut true >>"$SESSION_DIR/trayer.log" 2>&1 &
    PIDS+=($!)
    wait_for 10 tray_ready && break
    kill -TERM "${PIDS[-1]}" 2>/dev/null
    wait "${PIDS[-1]}" 2>/dev/null
    unset 'PIDS[-1]'
    [[ $attempt == 3 ]] && { echo "session.sh: trayer did not map its panel" >&2; exit 1; }
  done
fi
# Let the compositor and the tray host take their selections.
sleep 0.3

"$@"
status=$?
exit $status
