#!/usr/bin/env python3
"""The program in the bars of real desktops: GNOME Shell with its AppIndicator
extension, on X11 and as a Wayland compositor (the program on its XWayland),
the Xfce panel on a dark and on a light bar, KDE Plasma's panel on X11 with
Breeze and Breeze Dark, and waybar in sway (the program on sway's XWayland).

Usage: session.sh --desktop gnome|gnome-wayland|xfce|plasma|sway [--bar dark|light] -- tray_hosts_test.py PROGRAM SCREENSHOT_DIR

Runs inside tests/e2e/session.sh, which starts the desktop (STILLWEND_DESKTOP
names it). The program is started as a user would start it; its icon is found
where the bar changed, and clicked. Screenshots go to SCREENSHOT_DIR, and the
figures measured (time to the icon, contrast) to standard error.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
from types import SimpleNamespace

import program_test as p

# How far the caret's tip may stand from the icon's centre: it is drawn on
# whole pixels and its tip is cut off by the panel's edge.
CARET_SLACK = 3
# The caret stays on the box's straight edge, clear of its rounded corners
# (14 pixels) by at least half its own width where it leaves the box.
CORNER = 14 + 9


def bar_height():
    """The height of the bar along the top edge: where the work area starts.
    sway tells X programs no work area: it tells where its workspace starts."""
    if os.environ.get("STILLWEND_DESKTOP") == "sway":
        return json.loads(p.run("swaymsg", "-t", "get_workspaces", "-r"))[0]["rect"]["y"]
    return p.work_area()[1]


# Tray icons take the right end of the bar: its left side and middle hold
# the desktop's own buttons and clock, which change by themselves.
TRAY_FROM = 1300


def shot_of_bar(path):
    """The right end of the bar, from TRAY_FROM on."""
    p.run("import", "-window", "root", "-crop", f"{1920 - TRAY_FROM}x{bar_height()}+{TRAY_FROM}+0", "+repage", path)
    return path


def screen(path):
    """A picture of the whole screen."""
    p.run("import", "-window", "root", path)
    return path


def changed_area(before, after):
    """Where two pictures of the bar differ, as (x, y, width, height), or None."""
    # ImageMagick trims from each side what has the colour of the corners: a
    # border of the unchanged colour keeps an area that reaches the edges
    # (waybar's tray box takes the bar's height at the screen's end).
    out = p.run("convert", before, after, "-compose", "difference", "-composite", "-colorspace", "gray",
                "-threshold", "8%", "-bordercolor", "black", "-border", "1", "-trim", "-format", "%w %h %X %Y", "info:",
                check=False)
    found = re.match(r"(\d+) (\d+) \+?(-?\d+) \+?(-?\d+)", out)
    if not found:
        return None
    w, h, x, y = (int(v) for v in found.groups())
    # ImageMagick trims a picture with no difference to a single pixel.
    return None if (w, h) == (1, 1) else (x - 1, y - 1, w, h)


def caret_tip(panel, png):
    """The middle of the caret where it leaves the top of the panel's box: the
    run of the box's own colour in the strip above the box."""
    box = p.pixels(png, panel.x + panel.width // 2, panel.y + 16, 1, 1)[0]
    row = p.pixels(png, panel.x, panel.y + 3, panel.width, 1)
    inside = [i for i, c in enumerate(row) if max(abs(a - b) for a, b in zip(c, box)) <= 6]
    return panel.x + (inside[0] + inside[-1]) / 2 if inside else None


def tray_background(shot, area):
    """The colour behind the icon. waybar's tray is a box of a colour of its
    own that shows only while it holds an item: the bar changed by that box,
    whose corner shows its colour. Elsewhere the bar changed by the icon
    alone, and shows beside it."""
    x, y, w, h = area
    if os.environ.get("STILLWEND_DESKTOP") == "sway":
        return p.pixels(shot, x + 1, y + 1, 1, 1)[0]
    return p.pixels(shot, x - 40, y + h // 2, 1, 1)[0]


# Plasma draws the icon in its panel's text colour, as it draws its own, and
# the program chooses the picture's colour for waybar's tray, which draws it
# as given: it is to read as text does.
LEAST_CONTRAST = {"plasma": 4.5, "sway": 4.5}
SAID = {"sway": "presence: this desktop tells no idle time that counts all input; time away counts only while "
                "the screen is locked\n"}
# The strip above the panel's box where the caret is drawn, and the box's
# rounded corners, which its edges are read clear of.
CARET_STRIP = 7
BOX_CORNER = 20


def close_enough(a, b, slack):
    return max(abs(x - y) for x, y in zip(a, b)) <= slack


def caretless_panel_faults(panel, shot, bare):
    """What keeps the panel from showing its whole box without a caret: pixels
    in the strip above the box that are not what the screen showed there
    before (`bare`), and places on the box's edges that are not the box's
    colour. Empty when it shows just that."""
    x, y, w, h = panel.x, panel.y, panel.width, panel.height
    faults = []
    seen, behind = p.pixels(shot, x, y, w, CARET_STRIP), p.pixels(bare, x, y, w, CARET_STRIP)
    painted = [(i % w, i // w) for i, (now, before) in enumerate(zip(seen, behind)) if not close_enough(now, before, 8)]
    if painted:
        faults.append(f"{len(painted)} pixels painted in the caret's strip, from {painted[:3]}")
    box = p.pixels(shot, x + w // 2, y + 16, 1, 1)[0]
    top, inner = y + CARET_STRIP, h - CARET_STRIP - 2 * BOX_CORNER
    edges = {"top": (x + BOX_CORNER, top + 3, w - 2 * BOX_CORNER, 1),
             "bottom": (x + BOX_CORNER, y + h - 3, w - 2 * BOX_CORNER, 1),
             "left": (x + 3, top + BOX_CORNER, 1, inner), "right": (x + w - 4, top + BOX_CORNER, 1, inner)}
    for edge, area in edges.items():
        off = sum(not close_enough(c, box, 6) for c in p.pixels(shot, *area))
        if off:
            faults.append(f"{off} pixels along the box's {edge} edge not in its colour {box}")
    return faults


def viewable_windows():
    """The viewable windows at the top of the screen's tree: window manager
    frames, and windows that no manager frames, as menus and tooltips."""
    ids = re.findall(r"^\s+(0x[0-9a-f]+)", p.run("xwininfo", "-root", "-children"), re.M)
    return {w for w in ids if "IsViewable" in p.run("xwininfo", "-id", w, check=False)}


def window_types(wid):
    """What a window is, as _NET_WM_WINDOW_TYPE names it, on itself or on the
    client inside a window manager's frame."""
    tree = p.run("xwininfo", "-id", wid, "-tree", check=False)
    return {t for w in [wid] + re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M)
            for t in re.findall(r"_NET_WM_WINDOW_TYPE_(\w+)", p.run("xprop", "-id", w, "_NET_WM_WINDOW_TYPE",
                                                                      check=False))}


class BusCalls:
    """The calls of a D-Bus interface on the session bus, from now on."""

    def __init__(self, interface):
        self.monitor = subprocess.Popen(["dbus-monitor", "--session", f"type='method_call',interface='{interface}'"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.members = []
        self.listening = False
        os.set_blocking(self.monitor.stdout.fileno(), False)
        # The monitor hears the bus once it has given up its own name.
        p.wait_until("dbus-monitor to listen", lambda: self.seen() is not None and self.listening)

    def seen(self):
        for line in iter(self.monitor.stdout.readline, ""):
            self.listening = self.listening or re.match(r"signal .* member=NameLost", line) is not None
            found = re.match(r"method call .* member=(\w+)", line)
            if found:
                self.members.append(found.group(1))
        return self.members

    def close(self):
        self.monitor.terminate()
        self.monitor.wait()
        self.monitor.stdout.close()


def say(text):
    print(f"[{os.environ.get('STILLWEND_DESKTOP')}] {text}", file=sys.stderr, flush=True)


class TrayHostTest(unittest.TestCase):
    def setUp(self):
        self.desktop = os.environ.get("STILLWEND_DESKTOP", "")
        if self.desktop not in ("gnome", "gnome-wayland", "xfce", "plasma", "sway"):
            self.skipTest("not a session with a real tray host")
        self.folder = tempfile.mkdtemp(prefix="stillwend-bar.")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.folder]))
        self.name = f"{self.desktop}-{os.environ.get('STILLWEND_BAR', 'dark')}"

    def icon_appears(self, program, began, before):
        """The icon, once it is on the bar and stays put, and when it first showed."""
        first, last = [], []

        def settled():
            area = changed_area(before, shot_of_bar(os.path.join(self.folder, "bar.png")))
            if area and not first:
                first.append(time.monotonic() - began)
            same = area is not None and last == [area]
            last[:] = [area]
            return area if same else None

        area = p.wait_until(f"the icon on the bar (output: {program.error_output()!r})", settled, limit=20, step=0.1)
        return area, first[0]

    def assert_caret_points_at(self, tip, icon, panel):
        """At the icon; or, for an icon beyond the box's straight edge, at the
        end of that edge on the icon's side."""
        first, last = panel.x + CORNER, panel.x + panel.width - CORNER
        if first <= icon <= last:
            self.assertLessEqual(abs(tip - icon), CARET_SLACK, "the caret points beside the icon")
        else:
            end = first if icon < first else last
            self.assertLessEqual(abs(tip - end), CARET_SLACK + 6, "the caret stays away from the icon's side")

    def panel_drawn(self, program, bare):
        """The panel once it shows its page, where it settled: the middle of
        its top differs from what the screen showed there before (`bare`)."""
        def drawn():
            panel = p.top_level("Stillwend", p.PANEL_WIDTH)
            if panel is None:
                return None
            spot = (panel.x + panel.width // 2, panel.y + 16)
            colour = p.pixel(*spot)
            return panel if colour and colour != "#%02X%02X%02X" % p.pixels(bare, *spot, 1, 1)[0] else None

        p.wait_until(f"the panel's page (log: {program.log_lines()}, output: {program.error_output()!r})", drawn,
                     limit=30, step=0.2)
        return p.settled_panel()

    def assert_shows_no_caret(self, panel):
        """sway puts the panel where it sees fit, away from the icon: its
        caret would point at nothing, and stands down. Waits for the whole box
        to show, with nothing but what is behind the panel above it."""
        self.assertGreater(panel.y, bar_height(), "sway put the panel where it was asked, by the icon")
        bare, shot, faults = os.path.join(self.folder, "bare.png"), os.path.join(self.folder, "panel.png"), []

        def clean():
            panel_now = p.top_level("Stillwend", p.PANEL_WIDTH) or panel
            faults[:] = caretless_panel_faults(panel_now, screen(shot), bare)
            return not faults

        try:
            p.wait_until("the panel without a caret", clean, limit=10, step=0.2)
            return
        except AssertionError:
            pass
        p.screenshot(f"{self.name}-caret-fault")
        self.fail(f"the panel at {panel}: {'; '.join(faults)}")

    def right_click_in_waybar(self, centre, shown):
        """waybar pops up the menu that an item offers, which it reads first,
        and asks one that offers none to show its own (ContextMenu). Its menus
        and tooltips are Wayland surfaces, which no X window tells of: once it
        has asked, and the pointer has left the icon (taking its tooltip
        away), the screen is to be as it was before the click (`shown`)."""
        calls = BusCalls("org.kde.StatusNotifierItem")
        self.addCleanup(calls.close)
        menus = BusCalls("com.canonical.dbusmenu")
        self.addCleanup(menus.close)
        p.click(*centre, button=3)
        p.wait_until("waybar to ask the item for its menu, or to read the menu it offers",
                     lambda: "ContextMenu" in calls.seen() or menus.seen())
        p.run("xdotool", "mousemove", "960", "600")
        now = os.path.join(self.folder, "right-click.png")
        try:
            p.wait_until("the screen as it was", lambda: changed_area(shown, screen(now)) is None, limit=10, step=0.2)
        finally:
            p.screenshot(f"{self.name}-right-click")
            say(f"after a right click: calls {calls.seen()}, menu calls {menus.seen()}, "
                f"the screen changed at {changed_area(shown, now)}")
        self.assertEqual(menus.seen(), [], "waybar read a menu of the item's")

    def right_click_in_plasma(self, centre):
        """Plasma shows a menu that an item offers, and asks one that offers
        none to show its own (ContextMenu): once it has asked, and its panel
        has answered a call made after that, any menu of its would be up. No
        window of any kind is to be: only the tooltip that a pointer resting
        on the icon brings up."""
        calls = BusCalls("org.kde.StatusNotifierItem")
        self.addCleanup(calls.close)
        menus = BusCalls("com.canonical.dbusmenu")
        self.addCleanup(menus.close)
        p.run("xdotool", "mousemove", *map(str, centre))
        before = viewable_windows()
        p.click(*centre, button=3)
        p.wait_until("Plasma to ask the item for its menu, or to read the menu it offers",
                     lambda: "ContextMenu" in calls.seen() or menus.seen())
        p.run("dbus-send", "--session", "--print-reply", "--dest=org.kde.plasmashell", "/PlasmaShell",
              "org.freedesktop.DBus.Properties.Get", "string:org.kde.PlasmaShell", "string:editMode")
        p.screenshot(f"{self.name}-right-click")
        new = {w: window_types(w) for w in viewable_windows() - before}
        say(f"after a right click: calls {calls.seen()}, menu calls {menus.seen()}, new windows {new}")
        self.assertEqual(menus.seen(), [], "Plasma read a menu of the item's")
        self.assertEqual([w for w, types in new.items() if types != {"TOOLTIP"}], [], "a window after a right click")

    def test_the_icon_shows_legibly_a_right_click_opens_nothing_and_a_left_click_or_another_start_opens_the_panel(self):
        p.run("xdotool", "mousemove", "960", "600")
        before = shot_of_bar(os.path.join(self.folder, "before.png"))
        program = p.Program()
        self.addCleanup(program.close)
        began = time.monotonic()
        program.start()
        (x, y, w, h), took = self.icon_appears(program, began, before)
        say(f"the icon showed {took:.2f} s after the start, at {w}x{h}+{x + TRAY_FROM}+{y}")
        # The item is what shows: no XEmbed icon of the program beside it.
        self.assertEqual(p.program_windows(), [])
        shot = shot_of_bar(os.path.join(self.folder, "icon.png"))
        shown = screen(os.path.join(self.folder, "icon-screen.png"))
        p.screenshot(f"{self.name}-icon")
        bar = tray_background(shot, (x, y, w, h))
        ratio = p.drawing_contrast(shot, (x, y, w, h), bar)
        say(f"the icon's contrast against the bar #{bar[0]:02X}{bar[1]:02X}{bar[2]:02X}: {ratio:.1f}:1")
        self.assertGreaterEqual(ratio, LEAST_CONTRAST.get(self.desktop, p.LEAST_CONTRAST))
        x += TRAY_FROM

        # A right click does nothing: no window of the program's, and no menu
        # of the host's, which would take the left click that follows. The
        # Xfce panel opens its own menu of the tray plugin, whatever the item
        # offers (an empty menu of its own or none): Escape closes it.
        centre = (x + w // 2, y + h // 2)
        if self.desktop == "plasma":
            self.right_click_in_plasma(centre)
        elif self.desktop == "sway":
            self.right_click_in_waybar(centre, shown)
        else:
            p.click(*centre, button=3)
        self.assertEqual(p.program_windows(), [])
        if self.desktop == "xfce":
            p.key("Escape")

        # Each left click opens the panel, under the icon, its caret on it
        # (in sway, where sway puts it, without a caret); a click on the icon,
        # or Escape, closes it.
        at = SimpleNamespace(x=centre[0], y=centre[1], width=0, height=0)
        bare = os.path.join(self.folder, "bare.png")
        for closing, close in [("a click on the icon", lambda: p.click(*centre)), ("Escape", lambda: p.key("Escape"))]:
            time.sleep(0.6)
            screen(bare)
            p.click(*centre)
            panel = self.panel_drawn(program, bare)
            p.screenshot(f"{self.name}-panel")
            if self.desktop == "sway":
                self.assert_shows_no_caret(panel)
            else:
                full = screen(os.path.join(self.folder, "panel.png"))
                self.assertEqual((panel.x, panel.y),
                                 p.expected_panel_position(at, p.work_area(), panel.width, panel.height))
                tip = caret_tip(panel, full)
                say(f"the caret's tip at x={tip}, the icon's centre at x={centre[0]}")
                self.assertIsNotNone(tip, "no caret above the panel")
                self.assert_caret_points_at(tip, centre[0], panel)
            time.sleep(0.6)
            close()
            p.wait_until(f"{closing} to hide the panel", lambda: p.top_level("Stillwend", p.PANEL_WIDTH) is None)
        self.assertEqual(program.log_lines(), ["popup shown", "popup hidden"] * 2)

        screen(bare)
        status, output, _ = program.start_again()
        self.assertEqual((status, output), (0, ""))
        panel = self.panel_drawn(program, bare)
        p.screenshot(f"{self.name}-second-start")
        if self.desktop == "sway":
            self.assert_shows_no_caret(panel)
        # Nothing said but what the desktop leaves it to say: sway tells X
        # programs no idle time of the user's.
        said = re.sub(r"^[\d/]+ [\d:]+ ", "", program.error_output(), flags=re.M)
        self.assertEqual(said, SAID.get(self.desktop, ""))
        self.assertIsNone(program.process.poll())


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    p.PROGRAM, p.SHOTS = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
