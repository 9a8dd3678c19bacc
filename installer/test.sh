#!/usr/bin/env bash
# The installer under wine, in a fresh prefix: a silent install puts the
# program, its loader, the uninstaller, the Start-menu entry, the Run value and
# the installed-apps entry in place; a silent uninstall removes them and
# leaves the user's settings.
#   installer/test.sh <Stillwend-0.1.0-setup.exe> <work folder>
set -euo pipefail
setup=$(realpath "$1")
work=$2
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)

rm -rf "$work"
mkdir -p "$work"
# The program needs a display (wine_session.sh gives one); the installer does not.
export WINEPREFIX=$(realpath "$work")/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=${DISPLAY:-}
mkdir -p "$WINEPREFIX"
# One persistent server for the prefix, so each wine start is quick; -k ends
# this prefix's server alone.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
wpath() { "$wine" winepath -u "$1" 2>/dev/null; }
# The data of a registry value, empty when there is none.
regq() { "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }

"$wine" wineboot -i >/dev/null 2>&1
user_local=$(wpath "$("$wine" cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
user_roaming=$(wpath "$("$wine" cmd /c echo %APPDATA% | tr -d '\r')")
start_menu=$(wpath "$("$wine" cmd /c echo %APPDATA% | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs")
program_dir="$user_local/Programs/Stillwend"

"$wine" "$setup" /S
for file in Stillwend.exe WebView2Loader.dll Uninstall.exe; do
  [[ -f $program_dir/$file ]] || fail "installed: no $file in $program_dir"
done
[[ -f $start_menu/Stillwend.lnk ]] || fail "installed: no Start-menu entry"
run=$(regq 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Stillwend)
[[ $run == *'Programs\Stillwend\Stillwend.exe'* ]] || fail "installed: no Run value ($run)"
listed=$(regq 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.fenmarsh.stillwend' DisplayName)
[[ $listed == *Stillwend* ]] || fail "installed: no installed-apps entry"
echo "installed: program, loader, uninstaller, Start-menu entry, Run value, installed-apps entry"

# The user's settings, as the program would have saved them.
mkdir -p "$user_roaming/Stillwend"
echo '{"interval_minutes":30}' >"$user_roaming/Stillwend/settings.json"

if [[ -n $DISPLAY ]]; then
  # Started as at sign-in, from the Run value's command line, it runs and
  # holds the one instance: a second start ends at once with 0.
  "$wine" "$(wpath "${run//\"/}")" >"$work/program.err" 2>&1 &
  program=$!
  sleep 5
  kill -0 "$program" 2>/dev/null || fail "started: the installed program ended ($(cat "$work/program.err"))"
  "$wine" "$program_dir/Stillwend.exe" || fail "started: a second start did not end with 0"
  kill -0 "$program" 2>/dev/null || fail "started: the installed program ended after a second start"
  kill "$program"
  wait "$program" 2>/dev/null || true
  echo "started: from the Run value, one instance"
fi

"$wine" "$program_dir/Uninstall.exe" /S
# The uninstaller copies itself away and runs from there: wait for its end.
for _ in $(seq 1 50); do [[ -e $program_dir ]] || break; sleep 0.2; done
[[ ! -e $program_dir ]] || fail "uninstalled: $program_dir is still there"
[[ ! -e $start_menu/Stillwend.lnk ]] || fail "uninstalled: the Start-menu entry is still there"
[[ -z $(regq 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Stillwend) ]] || fail "uninstalled: the Run value is still there"
[[ -z $(regq 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.fenmarsh.stillwend' DisplayName) ]] ||
  fail "uninstalled: the installed-apps entry is still there"
[[ -f $user_roaming/Stillwend/settings.json ]] || fail "uninstalled: the settings are gone"
echo "uninstalled: program, Start-menu entry, Run value and installed-apps entry gone; settings kept"
