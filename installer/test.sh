#!/usr/bin/env bash
# The installer under wine, in a fresh prefix, on the display of
# wine_session.sh: over an older copy that is running, a silent install asks
# it to close, replaces its files and puts the program, its loader, the
# uninstaller, the Start-menu entry, the Run value and the installed-apps
# entry (with its publisher and size) in place, then starts the program; a
# silent uninstall while that runs ends it, removes all of it and the web
# engine's cache, and leaves the user's settings.
#   installer/test.sh <Stillwend-x.y.z-setup.exe> <work folder> <the built Stillwend.exe>
set -euo pipefail
setup=$(realpath "$1")
work=$2
built=$(realpath "$3")
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)
[[ -n ${DISPLAY:-} ]] || { echo "FAIL: no display (run under wine_session.sh)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$(realpath "$work")/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

# The copies of the program that run in this prefix (started by this test,
# itself or through the installer), by their process ids.
program_pids() {
  local pid
  for pid in $(pgrep -f 'Stillwend\.exe' || true); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
  return 0
}
cleanup() {
  local pid
  for pid in $(program_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  # -k ends this prefix's server alone.
  "$wineserver" -k 2>/dev/null || true
}
# One persistent server for the prefix, so each wine start is quick.
"$wineserver" -p
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() {  # wait_for SECONDS COMMAND...: until COMMAND succeeds
  local limit=$(($1 * 10)); shift
  for _ in $(seq "$limit"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
wpath() { "$wine" winepath -u "$1" 2>/dev/null; }
# The data of a registry value, empty when there is none.
regq() { "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
running() { [[ -n $(program_pids) ]]; }
not_running() { [[ -z $(program_pids) ]]; }
gone() { ! kill -0 "$1" 2>/dev/null; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.fenmarsh.stillwend'

"$wine" wineboot -i >/dev/null 2>&1
user_local=$(wpath "$("$wine" cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
user_roaming=$(wpath "$("$wine" cmd /c echo %APPDATA% | tr -d '\r')")
start_menu=$(wpath "$("$wine" cmd /c echo %APPDATA% | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs")
program_dir="$user_local/Programs/Stillwend"

# An older copy, installed and running: the program and its loader with some
# bytes after their ends, which Windows does not read.
mkdir -p "$program_dir" "$work/old"
cp "$built" "$work/old/Stillwend.exe"
cp "$(dirname "$built")/WebView2Loader.dll" "$work/old/WebView2Loader.dll"
for file in Stillwend.exe WebView2Loader.dll; do
  printf 'an older version' >>"$work/old/$file"
  cp "$work/old/$file" "$program_dir/$file"
done
"$wine" "$program_dir/Stillwend.exe" >"$work/old.err" 2>&1 &
wait_for 30 running || fail "the older copy: not running ($(cat "$work/old.err"))"
old=$(program_pids)

"$wine" "$setup" /S || fail "install: the setup program failed ($?)"
wait_for 5 gone "$old" || fail "install: the running copy was not ended"
for file in Stillwend.exe WebView2Loader.dll Uninstall.exe; do
  [[ -f $program_dir/$file ]] || fail "installed: no $file in $program_dir"
done
for file in Stillwend.exe WebView2Loader.dll; do
  ! cmp -s "$program_dir/$file" "$work/old/$file" || fail "installed: $file of the running copy was not replaced"
done
cmp -s "$program_dir/Stillwend.exe" "$built" || fail "installed: Stillwend.exe is not the one built"
echo "upgrade: the running copy was closed and its program and loader replaced"
[[ -f $start_menu/Stillwend.lnk ]] || fail "installed: no Start-menu entry"
run=$(regq 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Stillwend)
[[ $run == *'Programs\Stillwend\Stillwend.exe'* ]] || fail "installed: no Run value ($run)"
[[ $(regq "$uninstall_key" DisplayName) == Stillwend ]] || fail "installed: no installed-apps entry"
[[ $(regq "$uninstall_key" Publisher) == Fenmarsh ]] || fail "installed: no publisher"
size=$(regq "$uninstall_key" EstimatedSize)
[[ $((size)) -ge $(($(du -sk "$program_dir" | cut -f1) / 2)) ]] || fail "installed: estimated size $size"
echo "installed: program, loader, uninstaller, Start-menu entry, Run value, installed-apps entry ($((size)) KB, Fenmarsh)"

# The installer started the program; one instance: a second start from the
# Run value's command line ends at once with 0.
wait_for 30 running || fail "started: the installer did not start the program"
installed=$(program_pids)
"$wine" "$(wpath "${run//\"/}")" || fail "started: a second start did not end with 0"
[[ $(program_pids) == "$installed" ]] || fail "started: the installed program ended after a second start"
echo "started: by the installer, one instance"

# The user's settings, as the program would have saved them, and the web
# engine's cache.
mkdir -p "$user_roaming/Stillwend" "$user_local/Stillwend/WebView2/EBWebView"
echo '{"interval_minutes":30}' >"$user_roaming/Stillwend/settings.json"
echo cache >"$user_local/Stillwend/WebView2/EBWebView/Local State"

"$wine" "$program_dir/Uninstall.exe" /S
# The uninstaller copies itself away and runs from there: wait for its end.
wait_for 15 not_running || fail "uninstalled: the program still runs"
for _ in $(seq 1 50); do [[ -e $program_dir ]] || break; sleep 0.2; done
[[ ! -e $program_dir ]] || fail "uninstalled: $program_dir is still there ($(ls "$program_dir"))"
[[ ! -e $start_menu/Stillwend.lnk ]] || fail "uninstalled: the Start-menu entry is still there"
[[ -z $(regq 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Stillwend) ]] || fail "uninstalled: the Run value is still there"
[[ -z $(regq "$uninstall_key" DisplayName) ]] || fail "uninstalled: the installed-apps entry is still there"
[[ ! -e $user_local/Stillwend ]] || fail "uninstalled: the web engine's cache is still there"
[[ -f $user_roaming/Stillwend/settings.json ]] || fail "uninstalled: the settings are gone"
echo "uninstalled while running: program ended; program, Start-menu entry, Run value, installed-apps entry and cache gone; settings kept"
