#!/usr/bin/env bash
# Stillwend.exe under wine, run by wine_session.sh --tray.
# A settings file it cannot read ends it with the fatal line (and its message
# box) and exit 1. With no WebView2 runtime, its icon docks in the X11 tray and
# it says at once (on standard error, with Microsoft's address, and in a
# balloon) that the runtime is needed; a click on the icon reaches the panel's
# toggle; a second start exits 0; a
# resume broadcast restarts the countdown, and the card then due is logged as
# not shown. Over the WebView2 test double (a WebView2Loader.dll of its own
# beside a copy of the program), the card shows on top of the window that has
# the foreground and leaves it the foreground; taskkill without /f then ends
# the program with exit 0.
#   program_test.sh <Stillwend.exe> <win_probe.exe> <double's WebView2Loader.dll> [screenshot folder]
set -u
exe=$(realpath "$1")
probe=$(realpath "$2")
double=$(realpath "$3")
shots=${4:-}
work=$(mktemp -d /tmp/stillwend-program.XXXXXX)
PIDS=()
stop() {
  kill -TERM "$1" 2>/dev/null
  for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
stop_all() {
  local pid
  for pid in "${PIDS[@]}"; do stop "$pid"; done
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
now_ms() { echo $(($(date +%s%N) / 1000000)); }

appdata=$("$WINE" winepath -u "$("$WINE" cmd /c echo %APPDATA% | tr -d '\r')" 2>/dev/null)
[[ -d $appdata ]] || fail "no AppData folder in the prefix ($appdata)"
user_data=$appdata/Stillwend
log=$user_data/logs/popup.log
tray=$(xwininfo -root -tree | grep '"panel" "trayer"' | awk '{print $1}')
[[ -n $tray ]] || fail "no X11 tray"

docked() { xwininfo -tree -id "$tray" | grep -q '"explorer.exe"'; }
# The tray's first wine icon with something drawn in it, as "X Y WIDTH HEIGHT".
drawn_icon() {
  local icon x y width height state
  for icon in $(xwininfo -tree -id "$tray" | grep '"explorer.exe"' | awk '{print $1}'); do
    read -r x y width height state < <(xwininfo -id "$icon" | awk '/Absolute upper-left X/{x=$4}
      /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} /Map State:/{m=$3} END{print x, y, w, h, m}')
    [[ $state == IsViewable ]] || continue
    [[ $(import -window root -crop "${width}x${height}+${x}+${y}" +repage png:- 2>/dev/null |
      identify -format %k - 2>/dev/null) -gt 1 ]] && { echo "$x $y $width $height"; return 0; }
  done
  return 1
}
# Drawn and not moved for half a second (the tray grows and shifts its icons
# as it takes one in): ready for a click.
icon_ready() {
  local before after
  before=$(drawn_icon) && sleep 0.5 && after=$(drawn_icon) && [[ $before == "$after" ]]
}
pages_lines() { grep -c '^pages: the WebView2 Runtime is not installed: get it from https://developer.microsoft.com/microsoft-edge/webview2/.\?$' "$work/first.err"; }
# Wine draws a balloon as a visible window of its own beside the tray.
balloon() { xdotool search --onlyvisible --class explorer.exe 2>/dev/null | while read -r id; do
  [[ $(xwininfo -id "$id" | awk '/Width:/{print $2}') -gt 200 ]] && echo "$id"; done | grep -q .; }
message_box() { xdotool search --onlyvisible --name '^Stillwend$' 2>/dev/null | head -n1; }
has_message_box() { [[ -n $(message_box) ]]; }
told() { [[ $(pages_lines) -ge 1 ]]; }
# The panel's toggle logs each showing and hiding, with or without a page.
toggles() { local n; n=$(grep -c '] popup \(shown\|hidden\)$' "$log" 2>/dev/null); echo "${n:-0}"; }
toggled_since() { [[ $(toggles) -gt $1 ]]; }
undocked() { ! docked; }
# Ends a start of the program (which frees its single-instance claim) and
# waits for wine to take its icon away, so that the icon found next is the
# next start's.
end_start() {
  stop "$1"
  wait_for 10 undocked || echo "icon: still docked 10 s after its program ended"
}
# Starts PROGRAM (standard error to FILE) until its icon docks and is drawn,
# and sets started_pid. In about one start in three, wine docks an icon that
# it never draws and that takes no input, whatever comes later; that start is
# ended and made again, six times at most.
start_with_icon() {  # start_with_icon PROGRAM FILE
  local starts
  for starts in 1 2 3 4 5 6; do
    "$WINE" "$1" >/dev/null 2>"$2" &
    started_pid=$!
    PIDS+=($started_pid)
    wait_for 30 docked || fail "icon: not docked in the X11 tray"
    kill -0 "$started_pid" 2>/dev/null || fail "start: ended at once ($(cat "$2"))"
    wait_for 10 icon_ready && return 0
    echo "icon: docked, but never drawn by wine (start $starts)"
    shot "icon-not-drawn-$(basename "$2" .err)-$starts"
    end_start "$started_pid"
  done
  fail "icon: docked, but never drawn in $starts starts"
}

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
# A click the program did not hear (its toggle logs every one) is made
# again; one it heard must be answered. A start whose icon stays deaf is made
# again too.
for tries in 1 2 3; do
  start_with_icon "$exe" "$work/first.err"
  first=$started_pid
  docked_at=$(now_ms)
  shot icon
  wait_for 20 told || { cat "$work/first.err" >&2; fail "runtime: not told at start, before any page was needed"; }
  [[ -n ${ballooned:-} ]] || { wait_for 10 balloon && ballooned=1 && shot balloon; }
  for clicks in 1 2 3 4; do
    heard=$(toggles)
    read -r x y width height < <(drawn_icon)
    # The pointer comes in from outside the icon and moves on it before the
    # press, as a hand would: wine routes the press by the motion it last saw.
    xdotool mousemove 0 500 sleep 0.2 mousemove $((x + width / 2 - 1)) $((y + height / 2)) sleep 0.2 \
      mousemove $((x + width / 2)) $((y + height / 2)) sleep 0.2 mousedown 1 sleep 0.1 mouseup 1
    wait_for 5 toggled_since "$heard" && break
  done
  toggled_since 0 && break
  echo "click: not heard by the panel's toggle in $clicks clicks (try $tries)"
  shot "click-not-heard-$tries"
  [[ $tries == 3 ]] && { xwininfo -tree -id "$tray" >&2; cat "$work/first.err" >&2;
    fail "click: not heard by the panel's toggle in $tries tries"; }
  end_start "$first"
done
echo "icon: docked in the X11 tray and drawn"
[[ -n ${ballooned:-} ]] || fail "runtime: no balloon"
echo "runtime: told at start on standard error and in a balloon; click: heard by the panel's toggle (try $tries, click $clicks)"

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

# Countdowns last 51 to 69 s here. The first began before the icon was drawn;
# a resume 25 s after that restarts it, so the card comes at least 51 s after
# the resume, later than the first countdown could have ended.
wait_s=$(((docked_at + 25000 - $(now_ms)) / 1000))
[[ $wait_s -gt 0 ]] && sleep "$wait_s"
resumed_at=$(now_ms)
"$WINE" "$probe" resume >"$work/resume.out" 2>&1 || fail "resume: $(cat "$work/resume.out")"
not_shown() { grep -q '] notification not shown: .*the WebView2 Runtime is not installed' "$log"; }
wait_for 100 not_shown || fail "countdown: no card due after the resume was logged ($(cat "$log" 2>/dev/null))"
after=$((($(now_ms) - resumed_at) / 1000))
[[ $after -ge 51 ]] || fail "resume: the card came $after s after the resume (sent \
$(((resumed_at - docked_at + 500) / 1000)) s after the icon was drawn): the countdown was not restarted"
kill -0 "$first" 2>/dev/null || fail "countdown: the program ended"
[[ $(pages_lines) == 1 ]] || fail "runtime: told $(pages_lines) times on standard error"
echo "resume: the countdown restarted; the card due $after s after the resume logged as not shown; the program runs on"
end_start "$first"

# Over the test double: the card's window, with nothing drawn in it. Once
# the program's icon has docked (wine activates a tray icon as it docks it),
# a window of the probe's takes the foreground, and the pointer, as the
# window the user works in.
mkdir -p "$work/double"
cp "$exe" "$work/double/Stillwend.exe"
cp "$double" "$work/double/WebView2Loader.dll"
start_with_icon "$work/double/Stillwend.exe" "$work/double.err"
"$WINE" "$probe" card 120 >"$work/card.out" 2>&1
status=$?
shot card
[[ $status == 0 ]] || fail "$(grep -v 'has the foreground$' "$work/card.out") $(cat "$work/double.err")"
grep -q '] notification sent: ' "$log" || fail "card: shown, but not logged ($(cat "$log"))"
grep '^card: shown' "$work/card.out"

# A polite close (taskkill without /f, as Task Manager's End task, Restart
# Manager and installers ask): the program quits as its Quit does, its icon
# leaves the tray and it exits 0.
double_pid=$started_pid
"$WINE" taskkill /im Stillwend.exe >"$work/taskkill.out" 2>&1
ended() { ! kill -0 "$double_pid" 2>/dev/null; }
wait_for 10 ended || fail "close: still running 10 s after taskkill ($(cat "$work/taskkill.out"))"
wait "$double_pid"
status=$?
[[ $status == 0 ]] || fail "close: exit $status, not 0"
wait_for 10 undocked || fail "close: the icon is still docked"
echo "close: taskkill without /f ended the program (exit 0) and took its icon away"
