#!/bin/bash
# session.sh [--desktop openbox|gnome|gnome-wayland|xfce|plasma|sway] [--bar dark|light] [--no-tray] [--tray-edge top|bottom]
#            [--no-compositor] [--keep DIR] -- CMD [ARGS...]
#
# Runs CMD inside a private desktop session and ends the session after it:
# an X server (Xvfb, 1920x1080, display picked with -displayfd), a session
# D-Bus, a stand-in system bus (permissive, no services: a test may own
# logind's name on it) and a desktop. HOME and the XDG folders point into a
# fresh temporary folder. Every process started here is stopped by its PID.
# The exit status is CMD's.
#
# The desktops:
#   openbox  (the default) a window manager (openbox), a compositor (xcompmgr)
#            and a tray host (trayer, at the right end of the top edge, or of
#            the bottom edge with --tray-edge bottom; none with --no-tray)
#   gnome    GNOME Shell on X11 with its AppIndicator extension, whose top bar
#            shows status notifier items and XEmbed icons; in a mount
#            namespace of its own where /run/systemd is empty, so that it
#            does not take the machine's login manager for its session's
#   gnome-wayland  the same GNOME Shell as a Wayland compositor with XWayland,
#            nested in a window that fills the X server's screen: DISPLAY is
#            then its XWayland (where X programs run), and
#            STILLWEND_SCREEN_DISPLAY the X server that shows the screen and
#            takes the pointer and the keys
#   xfce     openbox, xcompmgr and an Xfce panel along the top edge holding a
#            status tray (status notifier items and XEmbed icons), dark or
#            with --bar light light
#   plasma   KDE Plasma on X11: KWin, and Plasma's shell with a panel along
#            the top edge holding its system tray, with Breeze Dark, or with
#            --bar light Breeze; kded5, whose module is the status notifier
#            watcher
#   sway     sway with waybar along the top edge, whose tray shows status
#            notifier items; nested in a window that fills the X server's
#            screen: DISPLAY is then its XWayland and STILLWEND_SCREEN_DISPLAY
#            the X server that shows the screen and takes the pointer and the
#            keys, as for gnome-wayland; SWAYSOCK is sway's socket, for
#            swaymsg. Run by root, sway and waybar are nobody's
#
# CMD sees SESSION_DIR (the temporary folder; removed afterwards unless --keep
# names a folder to copy the logs to), STILLWEND_DESKTOP and STILLWEND_BAR (the
# desktop's name, the bar's shade) and the usual DISPLAY, HOME, XDG_*, DBUS_SESSION_BUS_ADDRESS and
# DBUS_SYSTEM_BUS_ADDRESS.
set -u

DESKTOP=openbox BAR=dark TRAY=1 TRAY_EDGE=top COMPOSITOR=1 KEEP=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --desktop) DESKTOP=$2; shift 2 ;;
    --bar) BAR=$2; shift 2 ;;
    --no-tray) TRAY=0; shift ;;
    --tray-edge) TRAY_EDGE=$2; shift 2 ;;
    --no-compositor) COMPOSITOR=0; shift ;;
    --keep) KEEP=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -ge 1 ]] || { sed -n '2,42p' "$0" >&2; exit 2; }
[[ $TRAY_EDGE == top || $TRAY_EDGE == bottom ]] || { echo "session.sh: --tray-edge takes top or bottom" >&2; exit 2; }
[[ $BAR == dark || $BAR == light ]] || { echo "session.sh: --bar takes dark or light" >&2; exit 2; }
case $DESKTOP in
  openbox) TOOLS="openbox xcompmgr trayer" ;;
  gnome|gnome-wayland) TOOLS="gnome-shell unshare dbus-send" ;;
  xfce) TOOLS="openbox xcompmgr xfce4-panel dbus-send" ;;
  plasma) TOOLS="kwin_x11 plasmashell kded5 dbus-send" ;;
  sway) TOOLS="sway waybar setpriv xhost dbus-send" ;;
  *) echo "session.sh: --desktop takes openbox, gnome, gnome-wayland, xfce, plasma or sway" >&2; exit 2 ;;
esac
for tool in Xvfb dbus-daemon xdotool xprop $TOOLS; do
  command -v "$tool" >/dev/null || { echo "session.sh: missing tool: $tool" >&2; exit 2; }
done
if [[ $DESKTOP == gnome* && ! -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ]]; then
  echo "session.sh: missing GNOME Shell's AppIndicator extension" >&2; exit 2
fi
export STILLWEND_DESKTOP=$DESKTOP STILLWEND_BAR=$BAR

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

# sway's bar may run as another user (see start_sway), who is let in too.
bus=(--session)
if [[ $DESKTOP == sway ]]; then
  cat >"$SESSION_DIR/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="*"/></policy>
</busconfig>
EOF
  bus=(--config-file="$SESSION_DIR/session-bus.conf")
fi
dbus-daemon "${bus[@]}" --nofork --address="unix:path=$SESSION_DIR/bus" --print-address=6 \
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

bus_has() {  # bus_has NAME: whether NAME has an owner on the session bus
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" |
    grep -q 'boolean true'
}

start_openbox() {
  openbox --sm-disable >"$SESSION_DIR/openbox.log" 2>&1 &
  PIDS+=($!)
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
  wait_for 10 wm_ready || { echo "session.sh: openbox did not start" >&2; exit 1; }
  if [[ $COMPOSITOR == 1 ]]; then
    xcompmgr >"$SESSION_DIR/xcompmgr.log" 2>&1 &
    PIDS+=($!)
  fi
}

start_trayer() {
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
}

# GNOME Shell reads its settings from a key file here: the AppIndicator
# extension on, and no banners (a session of root gets one at every start).
start_gnome() {
  local mode=(--x11 --replace)
  if [[ $DESKTOP == gnome-wayland ]]; then
    # Its output is a window of the X server's size, which alone on the
    # screen stands at its top-left corner.
    mode=(--wayland --nested)
    export MUTTER_DEBUG_DUMMY_MODE_SPECS=1920x1080
  fi
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<EOF
[org/gnome/shell]
enabled-extensions=['ubuntu-appindicators@ubuntu.com']

[org/gnome/desktop/notifications]
show-banners=false
EOF
  GSETTINGS_BACKEND=keyfile unshare --mount --propagation private sh -c \
    'if [ -d /run/systemd ]; then mount -t tmpfs none /run/systemd || exit 1; fi; exec "$@"' sh \
    gnome-shell "${mode[@]}" --sm-disable >"$SESSION_DIR/gnome-shell.log" 2>&1 &
  PIDS+=($!)
  wait_for 60 bus_has org.kde.StatusNotifierWatcher || { echo "session.sh: GNOME Shell did not start" >&2; exit 1; }
  if [[ $DESKTOP == gnome-wayland ]]; then
    # The X server it started for X programs, its child XWayland: its
    # display and the key its clients show it.
    local shell=${PIDS[-1]}
    xwayland() {
      local pid
      for pid in $(pgrep -P "$shell" -x Xwayland); do
        tr '\0' '\n' <"/proc/$pid/cmdline" | awk '/^:[0-9]+$/ { print } after == "-auth" { print } { after = $0 }'
      done
    }
    has_xwayland() { [[ $(xwayland | wc -l) == 2 ]]; }
    wait_for 30 has_xwayland || {  echo "session.sh: GNOME Shell started no XWayland" >&2; exit 1; }
    local found
    mapfile -t found < <(xwayland)
    export STILLWEND_SCREEN_DISPLAY=$DISPLAY DISPLAY=${found[0]} XAUTHORITY=${found[1]} WAYLAND_DISPLAY=wayland-0 \
      XDG_SESSION_TYPE=wayland
    wait_for 30 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "session.sh: XWayland did not answer" >&2; exit 1; }
  fi
  # Its start ends in the overview; the desktop is what a user works on. It
  # is ready once the top bar holds its strut and the overview has stayed
  # away for a second.
  overview_shown() {
    dbus-send --session --print-reply --dest=org.gnome.Shell /org/gnome/Shell org.freedesktop.DBus.Properties.Get \
      string:org.gnome.Shell string:OverviewActive | grep -q 'boolean true'
  }
  bar_placed() { xprop -root _NET_WORKAREA | grep -Eq '= [0-9]+, [1-9]'; }
  local calm=0
  for _ in $(seq 150); do
    if overview_shown; then
      calm=0
      dbus-send --session --print-reply --dest=org.gnome.Shell /org/gnome/Shell org.freedesktop.DBus.Properties.Set \
        string:org.gnome.Shell string:OverviewActive variant:boolean:false >/dev/null 2>&1
    else
      calm=$((calm + 1))
    fi
    [[ $calm -ge 5 ]] && bar_placed && break
    sleep 0.2
  done
  [[ $calm -ge 5 ]] && bar_placed || { echo "session.sh: GNOME Shell did not leave its overview" >&2; exit 1; }
}

# The panel's settings, as Xfce keeps them: one panel along the top edge, a
# separator that takes the free room and the status tray at the right end.
# The dark bar is the panel's own dark mode (#353535); the light one is
# painted #EDECEB, a shade darker than the light theme's own bar.
start_xfce() {
  start_openbox
  local folder=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml dark=true style=0
  [[ $BAR == light ]] && dark=false style=1
  mkdir -p "$folder"
  cat >"$folder/xfce4-panel.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="$dark"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="background-style" type="uint" value="$style"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0.929412"/>
        <value type="double" value="0.925490"/>
        <value type="double" value="0.921569"/>
        <value type="double" value="1.000000"/>
      </property>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
EOF
  xfce4-panel >"$SESSION_DIR/xfce4-panel.log" 2>&1 &
  PIDS+=($!)
  wait_for 30 bus_has org.kde.StatusNotifierWatcher || { echo "session.sh: the Xfce panel did not start" >&2; exit 1; }
}

# Plasma's shell with its own window manager, KWin, compositing as on a
# user's desktop (through Mesa's software OpenGL, which Xvfb offers). The
# shell's panel holds only the system tray, which shows no widgets of its
# own: the bar changes only by the items on it. Its Qt Quick scenes are drawn
# in software, without the tray item that would say so. Animations are
# instant, so that a window is whole once it is up.
start_plasma() {
  local theme=default scheme=BreezeLight
  [[ $BAR == dark ]] && theme=breeze-dark scheme=BreezeDark
  { cat "/usr/share/color-schemes/$scheme.colors"; printf '\n[KDE]\nAnimationDurationFactor=0\n'; } \
    >"$XDG_CONFIG_HOME/kdeglobals"
  printf '[Theme]\nname=%s\n' "$theme" >"$XDG_CONFIG_HOME/plasmarc"
  printf '[PlasmaViews][Panel 1][Defaults]\nthickness=44\n\n[softwarerenderer]\nneverShow=true\n' \
    >"$XDG_CONFIG_HOME/plasmashellrc"
  cat >"$XDG_CONFIG_HOME/plasma-org.kde.plasma.desktop-appletsrc" <<EOF
[Containments][1]
formfactor=2
immutability=1
lastScreen=0
location=3
plugin=org.kde.panel

[Containments][1][Applets][2]
immutability=1
plugin=org.kde.plasma.panelspacer

[Containments][1][Applets][3]
immutability=1
plugin=org.kde.plasma.systemtray

[Containments][1][Applets][3][Configuration]
SystrayContainmentId=4

[Containments][1][General]
AppletOrder=2;3

[Containments][4]
formfactor=2
immutability=1
lastScreen=0
location=3
plugin=org.kde.plasma.private.systemtray

[Containments][4][General]
extraItems=
knownItems=$(grep -l X-Plasma-NotificationArea /usr/share/plasma/plasmoids/*/metadata.json | xargs -n1 dirname |
  xargs -n1 basename | paste -sd,)
EOF
  export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 DESKTOP_SESSION=plasma
  kwin_x11 >"$SESSION_DIR/kwin.log" 2>&1 &
  PIDS+=($!)
  compositing() {
    dbus-send --session --print-reply --dest=org.kde.KWin /Compositor org.freedesktop.DBus.Properties.Get \
      string:org.kde.kwin.Compositing string:active | grep -q 'boolean true'
  }
  wait_for 60 compositing || { echo "session.sh: KWin did not composite" >&2; exit 1; }
  export QT_QUICK_BACKEND=software QT_XCB_GL_INTEGRATION=none
  # The activity manager, which the shell asks for, as the bus would start it.
  "$(sed -n 's/^Exec=//p' /usr/share/dbus-1/services/org.kde.ActivityManager.service)" \
    >"$SESSION_DIR/kactivitymanagerd.log" 2>&1 &
  PIDS+=($!)
  kded5 >"$SESSION_DIR/kded5.log" 2>&1 &
  PIDS+=($!)
  wait_for 30 bus_has org.kde.StatusNotifierWatcher || { echo "session.sh: kded5 did not start" >&2; exit 1; }
  plasmashell --no-respawn >"$SESSION_DIR/plasmashell.log" 2>&1 &
  PIDS+=($!)
  # Ready once the panel holds its strut and its system tray has told the
  # watcher that it shows items.
  bar_placed() { xprop -root _NET_WORKAREA | grep -Eq '= [0-9]+, [1-9]'; }
  tray_shown() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
      org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered |
      grep -q 'boolean true'
  }
  wait_for 60 bar_placed && wait_for 30 tray_shown || { echo "session.sh: plasmashell showed no panel" >&2; exit 1; }
}

# sway in a window that fills the X server's screen (its X11 back end, drawn
# in software), with waybar as its bar: waybar's own look, its tray at the
# right end. sway will not run as root (it could not give root up for good),
# so a root session runs it, and so waybar, as nobody: in a folder of its
# own, let into the X server and onto the session bus.
start_sway() {
  local own=$SESSION_DIR/sway user=()
  mkdir -p "$own/config/sway" "$own/config/waybar" "$own/runtime"
  chmod 700 "$own/runtime"
  cat >"$own/config/sway/config" <<EOF
output X11-1 mode 1920x1080 position 0 0
xwayland force
bar {
  swaybar_command waybar
}
EOF
  printf '{ "position": "top", "height": 30, "modules-right": ["tray"], "tray": { "spacing": 8 } }\n' \
    >"$own/config/waybar/config"
  if [[ $(id -u) == 0 ]]; then
    chmod 711 "$SESSION_DIR"
    chown -R nobody: "$own"
    xhost +si:localuser:nobody >/dev/null
    user=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups)
  fi
  HOME=$own XDG_CONFIG_HOME=$own/config XDG_RUNTIME_DIR=$own/runtime WLR_BACKENDS=x11 WLR_RENDERER=pixman \
    WLR_X11_OUTPUTS=1 "${user[@]}" sway >"$SESSION_DIR/sway.log" 2>&1 &
  PIDS+=($!)
  wait_for 30 bus_has org.kde.StatusNotifierWatcher || { echo "session.sh: waybar did not start" >&2; exit 1; }
  # Its XWayland leaves it (wlroots starts it in a process of its own) and is
  # told apart from others by the runtime folder it was given.
  xwayland() {
    local pid
    for pid in $(pgrep -x Xwayland); do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$own/runtime" || continue
      tr '\0' '\n' <"/proc/$pid/cmdline" | grep -E '^:[0-9]+$'
    done
  }
  has_xwayland() { [[ -n $(xwayland) ]]; }
  wait_for 30 has_xwayland || { echo "session.sh: sway started no XWayland" >&2; exit 1; }
  local socket
  socket=$(find "$own/runtime" -maxdepth 1 -type s -name 'wayland-*' | head -n1)
  export STILLWEND_SCREEN_DISPLAY=$DISPLAY DISPLAY=$(xwayland) WAYLAND_DISPLAY=$socket XDG_SESSION_TYPE=wayland
  # sway tells X programs no work area; swaymsg asks sway itself.
  SWAYSOCK=$(find "$own/runtime" -maxdepth 1 -type s -name 'sway-ipc.*.sock' | head -n1)
  export SWAYSOCK
  # It lets in its own user only.
  [[ ${#user[@]} == 0 ]] || "${user[@]}" xhost "+si:localuser:$(id -un)" >/dev/null
  wait_for 30 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "session.sh: XWayland did not answer" >&2; exit 1; }
}

case $DESKTOP in
  openbox)
    start_openbox
    [[ $TRAY == 1 ]] && start_trayer
    ;;
  gnome|gnome-wayland) start_gnome ;;
  xfce) start_xfce ;;
  plasma) start_plasma ;;
  sway) start_sway ;;
esac
# Let the compositor and the tray host take their selections.
sleep 0.3

"$@"
status=$?
exit $status
