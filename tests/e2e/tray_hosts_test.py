#!/usr/bin/env python3
"""The program in the bars of real desktops: GNOME Shell with its AppIndicator
extension, on X11 and as a Wayland compositor (the program on its XWayland),
the Xfce panel on a dark and on a light bar, and KDE Plasma's panel on X11
with Breeze and Breeze Dark.

Usage: session.sh --desktop gnome|gnome-wayland|xfce|plasma [--bar dark|light] -- tray_hosts_test.py PROGRAM SCREENSHOT_DIR

Runs inside tests/e2e/session.sh, which starts the desktop (STILLWEND_DESKTOP
names it). The program is started as a user would start it; its icon is found
where the bar changed, and clicked. Screenshots go to SCREENSHOT_DIR, and the
figures measured (time to the icon, contrast) to standard error.
"""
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
    """The height of the bar along the top edge: where the work area starts."""
    return p.work_area()[1]


# Tray icons take the right end of the bar: its left side and middle hold
# the desktop's own buttons and clock, which change by themselves.
TRAY_FROM = 1300


def shot_of_bar(path):
    """The right end of the bar, from TRAY_FROM on."""
    p.run("import", "-window", "root", "-crop", f"{1920 - TRAY_FROM}x{bar_height()}+{TRAY_FROM}+0", "+repage", path)
    return path


def changed_area(before, after):
    """Where two pictures of the bar differ, as (x, y, width, height), or None."""
    out = p.run("convert", before, after, "-compose", "difference", "-composite", "-colorspace", "gray",
                "-threshold", "8%", "-trim", "-format", "%w %h %X %Y", "info:", check=False)
    found = re.match(r"(\d+) (\d+) \+?(-?\d+) \+?(-?\d+)", out)
    if not found:
        return None
    w, h, x, y = (int(v) for v in found.groups())
    # ImageMagick trims a picture with no difference to a single pixel.
    return None if (w, h) == (1, 1) else (x, y, w, h)


def caret_tip(panel, png):
    """The middle of the caret where it leaves the top of the panel's box: the
    run of the box's own colour in the strip above the box."""
    box = p.pixels(png, panel.x + panel.width // 2, panel.y + 16, 1, 1)[0]
    row = p.pixels(png, panel.x, panel.y + 3, panel.width, 1)
    inside = [i for i, c in enumerate(row) if max(abs(a - b) for a, b in zip(c, box)) <= 6]
    return panel.x + (inside[0] + inside[-1]) / 2 if inside else None


# Plasma draws the icon in its panel's text colour, as it draws its own: it
# is to read as that text does.
PLASMA_LEAST_CONTRAST = 4.5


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
        if self.desktop not in ("gnome", "gnome-wayland", "xfce", "plasma"):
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
        x += TRAY_FROM
        say(f"the icon showed {took:.2f} s after the start, at {w}x{h}+{x}+{y}")
        # The item is what shows: no XEmbed icon of the program beside it.
        self.assertEqual(p.program_windows(), [])
        shot = shot_of_bar(os.path.join(self.folder, "icon.png"))
        p.screenshot(f"{self.name}-icon")
        bar = p.pixels(shot, x - TRAY_FROM - 40, y + h // 2, 1, 1)[0]
        ratio = p.drawing_contrast(shot, (x - TRAY_FROM, y, w, h), bar)
        say(f"the icon's contrast against the bar #{bar[0]:02X}{bar[1]:02X}{bar[2]:02X}: {ratio:.1f}:1")
        self.assertGreaterEqual(ratio, PLASMA_LEAST_CONTRAST if self.desktop == "plasma" else p.LEAST_CONTRAST)

        # A right click does nothing: no window of the program's, and no menu
        # of the host's, which would take the left click that follows. The
        # Xfce panel opens its own menu of the tray plugin, whatever the item
        # offers (an empty menu of its own or none): Escape closes it.
        centre = (x + w // 2, y + h // 2)
        if self.desktop == "plasma":
            self.right_click_in_plasma(centre)
        else:
            p.click(*centre, button=3)
        self.assertEqual(p.program_windows(), [])
        if self.desktop == "xfce":
            p.key("Escape")

        # Each left click opens the panel, under the icon, its caret on it.
        at = SimpleNamespace(x=centre[0], y=centre[1], width=0, height=0)
        for opening in range(2):
            time.sleep(0.6)
            px, py = p.expected_panel_position(at, p.work_area(), p.PANEL_WIDTH, 300)
            spot = (px + p.PANEL_WIDTH // 2, py + 16)
            behind = p.pixel(*spot)
            p.click(*centre)
            p.wait_until(f"the panel (log: {program.log_lines()}, output: {program.error_output()!r})",
                         lambda: p.top_level("Stillwend", p.PANEL_WIDTH), limit=30)
            p.wait_until("the panel's page to be drawn", lambda: p.pixel(*spot) not in (None, behind), limit=30,
                         step=0.2)
            panel = p.settled_panel()
            full = os.path.join(self.folder, "panel.png")
            p.run("import", "-window", "root", full)
            p.screenshot(f"{self.name}-panel")
            self.assertEqual((panel.x, panel.y),
                             p.expected_panel_position(at, p.work_area(), panel.width, panel.height))
            tip = caret_tip(panel, full)
            say(f"opening {opening + 1}: the caret's tip at x={tip}, the icon's centre at x={centre[0]}")
            self.assertIsNotNone(tip, "no caret above the panel")
            self.assert_caret_points_at(tip, centre[0], panel)
            # A click on the icon with the panel open closes it.
            time.sleep(0.6)
            p.click(*centre)
            p.wait_until("the panel to hide", lambda: p.top_level("Stillwend", p.PANEL_WIDTH) is None)
        self.assertEqual(program.log_lines(), ["popup shown", "popup hidden"] * 2)

        status, output, _ = program.start_again()
        self.assertEqual((status, output), (0, ""))
        panel = p.wait_until("the panel of the first start", lambda: p.top_level("Stillwend", p.PANEL_WIDTH))
        p.wait_until_drawn(panel)
        p.screenshot(f"{self.name}-second-start")
        self.assertEqual(program.error_output(), "")
        self.assertIsNone(program.process.poll())


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    p.PROGRAM, p.SHOTS = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
