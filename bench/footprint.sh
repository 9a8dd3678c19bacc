#!/bin/bash
# footprint.sh [--runs N] [--idle S] [--openings N] [--rest N] [--cards N] [--peers] [--measure SCRIPT] [PROGRAM]
#
# The resource footprint of the whole process tree of the program (default
# build/default/stillwend):
#
# 1. The shared measuring script (default: measure-footprint.sh in
#    ../shared/bench/ from the project root, the shared folder beside it) runs
#    the program in a private X server with a tray host and reports the time
#    from exec to the tray icon, the CPU time and wake-ups of an idle minute,
#    and the memory of the tree (PSS and RSS summed over every process): the
#    program at rest, before any page. --runs 0 skips it.
# 2. With --peers, the same script measures Debian's workrave and safeeyes
#    in the same way, one after the other, when they are installed (they are
#    no dependency of this project: install them by hand to compare).
# 3. bench/footprint.py, in a private desktop session (tests/e2e/session.sh):
#    memory at rest before any page, after the panel has been opened and
#    closed and the page host's grace has passed, and after N cards and N
#    openings; click -> panel painted from rest (--rest N openings, 15 by
#    default, with the click at once and N more after the pointer rested on
#    the icon; each waits for the page host to end, about a minute) and
#    warm, and whether each first frame showed the program's state; card
#    lateness.
#    --cards 0 skips the cards, which come one a minute.
#
# Goals: at rest PSS <= 16 MB before any page and <= 16.5 MB once the page
# host has ended, one process; panel painted <= 35 ms warm and <= 500 ms from
# rest on a quiet machine (<= 300 ms after the pointer rested on the icon),
# every first frame showing the state; a card on time (+-0.5 s); idle minute
# <= 0.05 s CPU and no wake-ups; no growth beyond 2 MB at rest.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
RUNS=5 IDLE=60 OPENINGS=50 REST=15 CARDS=50 PEERS=0 MEASURE=$(dirname "$ROOT")/shared/bench/measure-footprint.sh
# The page host's grace period (shell/gtk/program/main_shell.hpp).
GRACE=60
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --idle) IDLE=$2; shift 2 ;;
    --openings) OPENINGS=$2; shift 2 ;;
    --rest) REST=$2; shift 2 ;;
    --cards) CARDS=$2; shift 2 ;;
    --peers) PEERS=1; shift ;;
    --measure) MEASURE=$2; shift 2 ;;
    -h|--help) sed -n '2,31p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
PROGRAM=$(realpath "${1:-$ROOT/build/default/stillwend}")
[[ -x $PROGRAM ]] || { echo "footprint.sh: no program at $PROGRAM" >&2; exit 2; }
if [[ $RUNS -gt 0 && ! -x $MEASURE ]]; then
  {
    echo "footprint.sh: the shared measuring script is missing: no executable file at $MEASURE"
    echo "  It is looked for in shared/bench/ beside the project root. Name another with"
    echo "  --measure SCRIPT, or pass --runs 0 to measure only the panel and the cards."
  } >&2
  exit 2
fi

echo "host: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
status=0
if [[ $RUNS -gt 0 ]]; then
  "$MEASURE" stillwend --runs "$RUNS" --idle "$IDLE" -p libwebkit2gtk-4.1-0 -p libgtk-3-0 -- "$PROGRAM" || status=1
  if [[ $PEERS == 1 ]]; then
    if command -v workrave >/dev/null; then
      "$MEASURE" workrave --runs "$RUNS" --idle "$IDLE" -p workrave -- workrave || status=1
    else
      echo "footprint.sh: workrave is not installed; no figures for it" >&2
    fi
    if command -v safeeyes >/dev/null; then
      "$MEASURE" safeeyes --runs "$RUNS" --idle "$IDLE" -p safeeyes -p gir1.2-ayatanaappindicator3-0.1 -- safeeyes ||
        status=1
    else
      echo "footprint.sh: safeeyes is not installed; no figures for it" >&2
    fi
  fi
fi

"$ROOT/tests/e2e/session.sh" /usr/bin/python3 "$HERE/footprint.py" "$PROGRAM" "$OPENINGS" "$CARDS" "$GRACE" "$REST" || status=1
echo "host: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
exit $status
