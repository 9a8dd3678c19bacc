#!/usr/bin/env bash
# Stillwend.exe under wine with no WebView2 runtime, run by wine_session.sh
# --tray: a settings file it cannot read ends it with the fatal line (and its
# message box) and exit 1; otherwise its icon docks in the X11 tray, a click
# on it reaches the panel's toggle, which says once (on standard error and in
# a balloon) that the runtime is needed; a second start exits 0; the countdown
# goes on, and the card due after a minute is logged as not shown.
#   program_test.sh <Stillwend.exe> [screenshot folder]
set -u
exe=$(realpath "$1")
shots=${2:-}
work=$(mktemp -d /tmp/stillwend-program.XXXXXX)
PIDS=()
stop_all() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop_all EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() {  # wait_for SECONDS COMMAND...: until COMMAND succeeds
  local limit=$(($1 * 10)); shift
  for _ in $(seq "$limit"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
shot() { [[ -z $shots ]] || { mkdir -p "$shots" && import -window root "$shots/$1.png"; }; }

appdata=$("$WINE" winepath -u "$("$WINE" cmd /c echo %APPDATA% | tr -d '\r')" 2>/dev/null)
[[ -d $appdata ]] || fail "no AppData folder in the prefix ($appdata)"
user_data=$appdata/Stillwend
tray=$(xwininfo -root -tree | grep '"panel" "trayer"' | awk '{print $1}')
[[ -n $tray ]] || fail "no X11 tray"

docked() { xwininfo -tree -id "$tray" | grep -q '"explorer.exe"'; }
pages_lines() { grep -c '^pages: could not find Edge installation.\?$' "$work/first.err"; }
# Wine draws a balloon as a visible window of its own beside the tray.
balloon() { xdotool search --onlyvisible --class explorer.exe 2>/dev/null | while read -r id; do
  [[ $(xwininfo -id "$id" | awk '/Width:/{print $2}') -gt 200 ]] && echo "$id"; done | grep -q .; }
message_box() { xdotool search --onlyvisible --name '^Stillwend$' 2>/dev/null | head -n1; }
has_message_box() { [[ -n $(message_box) ]]; }
told() { [[ $(pages_lines) -ge 1 ]]; }

# A settings file it cannot read: the fatal line, a message box, exit 1.
rm -rf "$user_data"
mkdir -p "$user_data"
printf '{"interval_minutes": ' >"$user_data/settings.json"
started=$(date +%s)
"$WINE" "$exe" >"$work/fatal.out" 2>"$work/fatal.err" &
fatal=$!
PIDS+=($fatal)
wait_for 20 has_message_box || fail "fatal: no message box"
shot fatal-message-box
xdotool key --window "$(message_box)" Return
wait "$fatal"
status=$?
[[ $status == 1 ]] || fail "fatal: exit $status, not 1"
grep -Eq '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} settings: ' "$work/fatal.err" ||
  fail "fatal: no fatal line on standard error: $(cat "$work/fatal.err")"
echo "fatal: $(head -n1 "$work/fatal.err"), a message box, exit 1 ($(($(date +%s) - started)) s)"

# A reminder a minute away, and no runtime.
rm -rf "$user_data"
mkdir -p "$user_data"
echo '{"interval_minutes": 1, "language": "en"}' >"$user_data/settings.json"
started=$(date +%s)
"$WINE" "$exe" >"$work/first.out" 2>"$work/first.err" &
first=$!
PIDS+=($first)
wait_for 30 docked || fail "icon: not docked in the X11 tray"
shot icon
echo "icon: docked in the X11 tray"
[[ $(pages_lines) == 0 ]] || fail "runtime: told before any page was needed"

# The icon takes clicks a moment after it docks.
for _ in 1 2 3 4 5; do
  # Where the icon is now: the tray grows as the icon docks.
  icon=$(xwininfo -tree -id "$tray" | grep '"explorer.exe"' | awk '{print $1}' | head -n1)
  read -r x y width height < <(xwininfo -id "$icon" |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  # The pointer comes in from outside the icon each time, as a hand would.
  xdotool mousemove 0 500 sleep 0.3 mousemove $((x + width / 2)) $((y + height / 2)) sleep 0.3 \
    mousedown 1 sleep 0.1 mouseup 1
  wait_for 3 told && break
done
told || { shot click-not-reached; xwininfo -tree -id "$tray" >&2; cat "$work/first.err" >&2; fail "click: the panel's toggle was not reached (no runtime line)"; }
wait_for 10 balloon || fail "runtime: no balloon"
shot balloon
echo "click: reached the panel's toggle; runtime: told on standard error and in a balloon"

"$WINE" "$exe" >/dev/null 2>&1 &
second=$!
PIDS+=($second)
for _ in $(seq 200); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second" 2>/dev/null && fail "second start: still running"
wait "$second"
status=$?
[[ $status == 0 ]] || fail "second start: exit $status, not 0"
kill -0 "$first" 2>/dev/null || fail "second start: the first start ended"
echo "second start: exit 0, the first runs on"

log=$user_data/logs/popup.log
not_shown() { grep -q '] notification not shown: .*could not find Edge installation' "$log"; }
wait_for 100 not_shown || fail "countdown: no card due after a minute was logged ($(cat "$log" 2>/dev/null))"
kill -0 "$first" 2>/dev/null || fail "countdown: the program ended"
[[ $(pages_lines) == 1 ]] || fail "runtime: told $(pages_lines) times on standard error"
echo "countdown: the card due after $(($(date +%s) - started)) s logged as not shown; the program runs on"
