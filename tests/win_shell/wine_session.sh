#!/usr/bin/env bash
# wine_session.sh [--tray] --prefix DIR -- PROGRAM.exe [ARGS...]
#
# Runs a Windows program under wine64 on a private X display (Xvfb, display
# picked with -displayfd) with, given --tray, an X11 tray (trayer) that wine
# docks its notification icons into. The wine prefix DIR is made on first
# use and kept, so later runs start quickly; its wineserver stays up for the
# run alone. Everything started here is stopped by its process id. The exit
# status is the program's.
#
# The program sees DISPLAY, WINEPREFIX, and WINE (the wine64 to start more
# programs with, for a script given as PROGRAM instead of an .exe).
set -u
TRAY=0 PREFIX=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --tray) TRAY=1; shift ;;
    --prefix) PREFIX=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -ge 1 && -n $PREFIX ]] || { sed -n '2,13p' "$0" >&2; exit 2; }

WINE=/usr/lib/wine/wine64
[[ -x $WINE ]] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver64
[[ -x $WINESERVER ]] || WINESERVER=$(command -v wineserver)
mkdir -p "$PREFIX"
export WINE WINEPREFIX=$(realpath "$PREFIX") WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="

RUN_DIR=$(mktemp -d /tmp/stillwend-wine.XXXXXX)
PIDS=()
stop_all() {
  local i pid
  "$WINESERVER" -k 2>/dev/null
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[i]}
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$RUN_DIR"
}
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$RUN_DIR/display" >"$RUN_DIR/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 200); do [[ -s $RUN_DIR/display ]] && break; sleep 0.05; done
[[ -s $RUN_DIR/display ]] || { echo "wine_session.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$RUN_DIR/display")

if [[ $TRAY == 1 ]]; then
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true --transparent false \
    >"$RUN_DIR/trayer.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 200); do xwininfo -root -tree 2>/dev/null | grep -q '"panel" "trayer"' && break; sleep 0.05; done
fi

# It forks into the background; its output must not hold the caller's pipe open.
"$WINESERVER" -p </dev/null >/dev/null 2>&1
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  "$WINE" wineboot -i >"$RUN_DIR/wineboot.log" 2>&1 || { cat "$RUN_DIR/wineboot.log" >&2; exit 1; }
fi

if [[ $1 == *.exe ]]; then
  "$WINE" "$@"
else
  "$@"
fi
