#!/usr/bin/env python3
"""End-to-end tests of the whole program on a private desktop.

Usage: session.sh -- program_test.py PROGRAM SCREENSHOT_DIR [unittest options]

Runs inside tests/e2e/session.sh (X server, window manager, compositor, tray
host). Each test starts the program with a fresh HOME and configuration
folder, drives it with xdotool like a user would, and reads what it shows
(windows, the event log, the settings file, its exit status). Screenshots of
the moments that matter go to SCREENSHOT_DIR. Every process started here is
stopped by its PID.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from datetime import date

PROGRAM = ""
SHOTS = ""

PANEL_WIDTH = 340
CARD_WIDTH = 300
# Places on the panel page, from its top-left corner: the settings button of
# the home view and the quit button of the settings view.
SETTINGS_BUTTON = (315, 31)
QUIT_BUTTON = (170, 225)


def run(*args, check=True):
    return subprocess.run(args, capture_output=True, text=True, check=check).stdout


def wait_until(what, condition, limit=30.0, step=0.05):
    """Polls `condition` until it returns something true; returns that."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {limit:.0f} s waiting for {what}")
        time.sleep(step)


class Window:
    def __init__(self, wid):
        self.id = wid
        info = run("xwininfo", "-id", str(wid), check=False)
        field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
        self.x, self.y = field("Absolute upper-left X"), field("Absolute upper-left Y")
        self.width, self.height = field("Width"), field("Height")
        self.viewable = "IsViewable" in info
        name = re.search(r'xwininfo: Window id: \S+ "(.*)"', info)
        self.name = name.group(1) if name else ""

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def __repr__(self):
        return f"<{self.name!r} {self.width}x{self.height}+{self.x}+{self.y}>"


def program_windows():
    """The program's viewable windows."""
    ids = run("xdotool", "search", "--onlyvisible", "--classname", "^stillwend$", check=False).split()
    return [w for w in (Window(int(i)) for i in ids) if w.viewable]


def tray_panel():
    ids = run("xdotool", "search", "--onlyvisible", "--classname", "^panel$", check=False).split()
    return Window(int(ids[0])) if ids else None


def tray_icon():
    """The program's window embedded in the tray host, once it is there."""
    host = tray_panel()
    if not host:
        return None
    inside = {int(w, 16) for w in re.findall(r"0x[0-9a-f]+", run("xwininfo", "-id", str(host.id), "-tree"))}
    icons = [w for w in program_windows() if w.id in inside]
    return icons[0] if icons else None


def top_level(name, width=None):
    found = [w for w in program_windows() if w.name == name and (width is None or w.width == width)]
    return found[0] if found else None


def work_area():
    values = [int(v) for v in re.findall(r"\d+", run("xprop", "-root", "_NET_WORKAREA").split("=", 1)[1])]
    return tuple(values[:4])


def active_window():
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
    return int(out) if out else None


def click(x, y, button=1):
    run("xdotool", "mousemove", str(x), str(y), "click", str(button))


def key(name):
    run("xdotool", "key", name)


def screenshot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        run("import", "-window", "root", os.path.join(SHOTS, name + ".png"), check=False)


def pixel(x, y):
    out = run("import", "-window", "root", "-crop", f"1x1+{x}+{y}", "txt:-", check=False)
    found = re.search(r"#[0-9A-Fa-f]{6}", out)
    return found.group(0) if found else None


def wait_until_drawn(window):
    """Waits for the page to draw the middle of the window: the first opening
    loads the web engine and the page first."""
    x, y = window.centre()
    background = "#808080"  # the X server's empty screen under the compositor
    wait_until("the page to be drawn", lambda: pixel(x, y) not in (None, background), limit=30, step=0.2)


def descendants(pid):
    """PIDs below `pid`, with their command names."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1 : stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2 :].split()[1])
        children.setdefault(parent, []).append((int(entry), comm))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child[0])
    return found


def expected_panel_position(icon, area, width, height):
    """Where the panel belongs beside the icon, kept inside the work area."""
    ax, ay, aw, ah = area
    x = icon.x + int((icon.width - width) / 2)
    x = min(x, ax + aw - width - 8)
    x = max(x, ax + 8)
    y = icon.y + icon.height
    y = min(y, ay + ah - height - 8)
    y = max(y, ay)
    return x, y


class Program:
    """One run of the program with a fresh home folder."""

    def __init__(self, settings=None):
        self.home = tempfile.mkdtemp(prefix="stillwend-home.")
        self.config = os.path.join(self.home, ".config")
        self.user_data = os.path.join(self.config, "Stillwend")
        if settings is not None:
            os.makedirs(self.user_data)
            with open(os.path.join(self.user_data, "settings.json"), "w", encoding="utf-8") as f:
                f.write(settings)
        env = dict(os.environ)
        env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=self.config,
            XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
            XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
        )
        self.env = env
        self.stdout = open(os.path.join(self.home, "stdout.log"), "w+")
        self.stderr = open(os.path.join(self.home, "stderr.log"), "w+")
        self.process = None

    def start(self, env=None):
        self.process = subprocess.Popen(
            [PROGRAM], env=env or self.env, stdout=self.stdout, stderr=self.stderr, stdin=subprocess.DEVNULL
        )
        return self

    def wait(self, limit):
        return self.process.wait(timeout=limit)

    def error_output(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def log_lines(self):
        try:
            with open(os.path.join(self.user_data, "logs", "popup.log"), encoding="utf-8") as f:
                return [re.sub(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ", "", line.rstrip("\n")) for line in f]
        except FileNotFoundError:
            return []

    def settings(self):
        with open(os.path.join(self.user_data, "settings.json"), encoding="utf-8") as f:
            return json.load(f)

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stdout.close()
        self.stderr.close()
        shutil.rmtree(self.home, ignore_errors=True)


class ProgramTest(unittest.TestCase):
    def launch(self, settings=None):
        program = Program(settings)
        self.addCleanup(program.close)
        return program.start()

    def wait_for_icon(self, program):
        icon = wait_until("the tray icon", tray_icon)
        # The host may still be settling the icon's final place.
        time.sleep(0.3)
        return tray_icon() or icon

    def open_panel(self, program, icon):
        shown = program.log_lines().count("popup shown")
        click(*icon.centre())
        panel = wait_until("the panel", lambda: top_level("Stillwend", PANEL_WIDTH))
        wait_until("the log line of the showing", lambda: program.log_lines().count("popup shown") == shown + 1)
        return panel

    def test_the_icon_embeds_and_a_click_shows_the_panel_beside_it_which_a_click_anywhere_hides(self):
        program = self.launch()
        icon = self.wait_for_icon(program)
        self.assertIsNone(top_level("Stillwend", PANEL_WIDTH), "the panel starts hidden")

        panel = self.open_panel(program, icon)
        wait_until_drawn(panel)
        time.sleep(0.5)  # the page reports its height and the panel follows it
        panel = top_level("Stillwend", PANEL_WIDTH)
        screenshot("panel-shown")
        self.assertEqual((panel.x, panel.y), expected_panel_position(icon, work_area(), panel.width, panel.height))
        self.assertEqual(active_window(), panel.id, "the shown panel has the focus")
        self.assertEqual(program.log_lines(), ["popup shown"])

        # A second click on the icon closes the panel and does not reopen it.
        click(*icon.centre())
        wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)
        time.sleep(0.6)
        self.assertIsNone(top_level("Stillwend", PANEL_WIDTH))
        self.assertEqual(program.log_lines(), ["popup shown", "popup hidden"])

        # A click elsewhere takes the focus from it, which hides it.
        self.open_panel(program, icon)
        click(600, 600)
        wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)
        screenshot("panel-hidden")

        # An Escape on the home view, which the page leaves alone, hides it too.
        time.sleep(0.5)
        self.open_panel(program, icon)
        key("Escape")
        wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)
        self.assertEqual(program.log_lines(), ["popup shown", "popup hidden"] * 3)
        self.assertIsNone(program.process.poll(), "hiding the panel never ends the program")

    def test_above_a_bottom_tray_the_panel_points_its_caret_down_and_stays_where_it_opened(self):
        program = self.launch()
        icon = self.wait_for_icon(program)
        if icon.y < 540:
            self.skipTest("the tray host is at the top (session.sh --tray-edge bottom puts it below)")
        panel = self.open_panel(program, icon)
        opened = (panel.x, panel.y, panel.height)
        wait_until_drawn(panel)
        time.sleep(0.5)  # the page reports its height: the panel was placed for it
        panel = top_level("Stillwend", PANEL_WIDTH)
        screenshot("panel-above-bottom-tray")
        self.assertEqual((panel.x, panel.y, panel.height), opened, "the panel moved after it showed")
        self.assertEqual((panel.x, panel.y), expected_panel_position(icon, work_area(), panel.width, panel.height))
        self.assertLess(panel.y + panel.height, icon.y)

        # The caret is drawn in the panel's colour in the strip below the box,
        # at its middle, and the strip is empty beside it; the box itself
        # begins at the window's top, with no strip there.
        middle = panel.x + PANEL_WIDTH // 2
        strip = panel.y + panel.height - 3
        inside = pixel(middle, panel.y + panel.height - 7 - 4)
        self.assertEqual(pixel(middle, strip), inside, "no caret below the box")
        self.assertNotEqual(pixel(middle + 40, strip), inside)
        self.assertEqual(pixel(middle, panel.y + 2), inside, "a strip above the box")

    def test_quitting_from_the_panel_removes_the_icon_and_exits_with_status_zero(self):
        program = self.launch()
        icon = self.wait_for_icon(program)
        panel = self.open_panel(program, icon)
        wait_until_drawn(panel)
        time.sleep(0.5)
        panel = top_level("Stillwend", PANEL_WIDTH)
        click(panel.x + SETTINGS_BUTTON[0], panel.y + SETTINGS_BUTTON[1])
        wait_until("the settings view", lambda: (top_level("Stillwend", PANEL_WIDTH) or panel).height < panel.height)
        time.sleep(0.3)
        screenshot("panel-settings")
        panel = top_level("Stillwend", PANEL_WIDTH)
        click(panel.x + QUIT_BUTTON[0], panel.y + QUIT_BUTTON[1])
        self.assertEqual(program.wait(10), 0, program.error_output())
        self.assertEqual(program.error_output(), "")
        self.assertIsNone(tray_icon())
        # The quit is no hiding: nothing more is logged.
        self.assertEqual(program.log_lines(), ["popup shown"])

    def test_a_settings_file_of_white_space_ends_the_start_with_a_fatal_line_before_any_icon(self):
        program = self.launch(settings=" \n\t \r\n")
        seen_icon = False
        deadline = time.monotonic() + 15
        while program.process.poll() is None and time.monotonic() < deadline:
            seen_icon = seen_icon or tray_icon() is not None
            time.sleep(0.02)
        self.assertEqual(program.process.poll(), 1)
        self.assertFalse(seen_icon)
        self.assertIsNone(tray_icon())
        self.assertRegex(program.error_output(), r"\A\d{4}/\d\d/\d\d \d\d:\d\d:\d\d settings: \S.*\n\Z")
        self.assertEqual(program.log_lines(), [])

    def test_without_a_display_the_start_ends_with_the_reason(self):
        program = Program()
        self.addCleanup(program.close)
        env = {k: v for k, v in program.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        program.start(env)
        self.assertEqual(program.wait(15), 1)
        self.assertRegex(program.error_output(), r"\A\d{4}/\d\d/\d\d \d\d:\d\d:\d\d cannot open display\n\Z")

    def test_a_card_opens_without_the_focus_at_its_place_and_its_buttons_answer_it(self):
        # The settings file takes any positive interval; one minute brings the
        # first card after 51 to 69 seconds.
        program = self.launch(settings='{"interval_minutes": 1, "language": "en"}')
        icon = self.wait_for_icon(program)
        # The panel's page loads on its first opening; the cards join its web process.
        wait_until_drawn(self.open_panel(program, icon))
        click(*icon.centre())
        wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)
        # The user works in another window, which must keep the focus.
        other = subprocess.Popen(["xmessage", "-geometry", "400x100+100+700", "working"])
        self.addCleanup(lambda: (other.kill(), other.wait()))
        def worker_window():
            ids = run("xdotool", "search", "--onlyvisible", "--class", "^Xmessage$", check=False).split()
            return int(ids[0]) if ids and active_window() == int(ids[0]) else None

        worker = wait_until("the other window to take the focus", worker_window)
        bounds = (0, 0, 1920, 1080)
        expected = (bounds[0] + (bounds[2] - CARD_WIDTH) // 2, bounds[1] + bounds[3] * 35 // 100 - 150)

        for answer, button_x in (("skipped", 70), ("done", 200)):
            card = wait_until("a card", lambda: top_level("Notification"), limit=80, step=0.2)
            time.sleep(1.0)  # the page reports its height and the card follows it
            card = top_level("Notification")
            screenshot(f"card-before-{answer}")
            self.assertEqual((card.x, card.y, card.width), (*expected, CARD_WIDTH))
            self.assertEqual(active_window(), worker, "the card leaves the focus where it was")
            sent = [line for line in program.log_lines() if line.startswith("notification sent: ")]
            self.assertTrue(sent, program.log_lines())
            web = [comm for _, comm in descendants(program.process.pid) if comm.startswith("WebKitWebProces")]
            self.assertEqual(len(web), 1, "the panel and the card share one web process")

            click(card.x + button_x, card.y + card.height - 37)
            wait_until("the card to close", lambda: top_level("Notification") is None)
            title = sent[-1][len("notification sent: ") :]
            wait_until(
                f"the log line of the answer ({answer})",
                lambda: f"notification {answer}: {title}" in program.log_lines(),
            )
        # Only the answer "done" counts, once, for today.
        daily = program.settings()["stats_data"]["daily"][date.today().isoformat()]
        self.assertEqual(sum(daily.values()), 1, daily)

def main():
    global PROGRAM, SHOTS
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROGRAM, SHOTS = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
