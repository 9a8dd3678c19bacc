#!/bin/bash
# package_test.sh BUILD_DIR SCREENSHOT_DIR
#
# Makes the Debian package from a built tree with cpack, checks its files and
# metadata, checks that `cmake --install` puts the same files under a prefix,
# then unpacks the package into a scratch root and starts the unpacked
# program in a private desktop (session.sh), as a user would after
# installing it.
set -u
BUILD=$(cd "$1" && pwd) SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
SCRATCH=$(mktemp -d /tmp/stillwend-package.XXXXXX)
trap 'rm -rf "$SCRATCH"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH/out" >"$SCRATCH/cpack.log" 2>&1 ||
  { cat "$SCRATCH/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb=$(ls "$SCRATCH"/out/stillwend_*.deb)

expected="etc/xdg/autostart/com.fenmarsh.stillwend.desktop
usr/bin/stillwend
usr/share/applications/com.fenmarsh.stillwend.desktop
usr/share/icons/hicolor/128x128/apps/com.fenmarsh.stillwend.png
usr/share/icons/hicolor/16x16/apps/com.fenmarsh.stillwend.png
usr/share/icons/hicolor/24x24/apps/com.fenmarsh.stillwend.png
usr/share/icons/hicolor/256x256/apps/com.fenmarsh.stillwend.png
usr/share/icons/hicolor/32x32/apps/com.fenmarsh.stillwend.png
usr/share/icons/hicolor/48x48/apps/com.fenmarsh.stillwend.png
usr/share/icons/hicolor/64x64/apps/com.fenmarsh.stillwend.png
usr/share/icons/hicolor/scalable/apps/com.fenmarsh.stillwend.svg
usr/share/icons/hicolor/symbolic/apps/com.fenmarsh.stillwend-symbolic.svg
usr/share/metainfo/com.fenmarsh.stillwend.metainfo.xml"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)
[[ $files == "$expected" ]] || fail "the package's files differ:
$(diff <(echo "$expected") <(echo "$files"))"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == stillwend && $(field Version) == 0.1.0 ]] || fail "name and version: $(field Package) $(field Version)"
for library in libc6 libglib2.0-0 libgtk-3-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libx11-6; do
  [[ ,$(field Depends), =~ [,\ ]$library[\ ,] ]] || fail "Depends lacks $library: $(field Depends)"
done
# Removing the package must leave users' settings alone: it carries no
# scripts that could touch them, only its own files.
mkdir "$SCRATCH/control"
dpkg-deb -e "$deb" "$SCRATCH/control"
scripts=$(ls "$SCRATCH/control" | grep -vx -e control -e md5sums)
[[ -z $scripts ]] || fail "maintainer scripts: $scripts"

mkdir "$SCRATCH/root"
dpkg-deb -x "$deb" "$SCRATCH/root"
for entry in usr/share/applications/com.fenmarsh.stillwend.desktop etc/xdg/autostart/com.fenmarsh.stillwend.desktop; do
  desktop-file-validate "$SCRATCH/root/$entry" || fail "desktop-file-validate $entry"
done
appstreamcli validate --no-net --pedantic "$SCRATCH/root/usr/share/metainfo/com.fenmarsh.stillwend.metainfo.xml" ||
  fail "appstreamcli validate"
grep -qx 'Exec=stillwend' "$SCRATCH/root/etc/xdg/autostart/com.fenmarsh.stillwend.desktop" ||
  fail "the autostart entry does not start the program"

# The same files under any prefix; the autostart entry stays under it.
cmake --install "$BUILD" --prefix "$SCRATCH/prefix" >"$SCRATCH/install.log" 2>&1 || fail "cmake --install"
installed=$(cd "$SCRATCH/prefix" && find . -type f | sed 's|^\./||' | sort)
[[ $installed == "$(echo "$expected" | sed 's|^usr/||' | sort)" ]] || fail "cmake --install differs:
$(diff <(echo "$expected" | sed 's|^usr/||' | sort) <(echo "$installed"))"

# The unpacked program in a desktop with a tray host, then with a stand-in
# StatusNotifierWatcher that reads the installed symbolic icon's name.
"$HERE/session.sh" "${PYTHON:-python3}" "$HERE/program_test.py" "$SCRATCH/root/usr/bin/stillwend" "$SHOTS" \
  ProgramTest.test_the_icon_embeds_and_a_click_shows_the_panel_beside_it_which_a_click_anywhere_hides \
  InstalledProgramTest || fail "the unpacked program"
# And in a real tray host's bar, which finds its symbolic icon where it is installed.
"$HERE/session.sh" --desktop xfce --bar light "${PYTHON:-python3}" "$HERE/tray_hosts_test.py" \
  "$SCRATCH/root/usr/bin/stillwend" "$SHOTS/installed" || fail "the unpacked program in the Xfce panel"

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, all checks passed"
