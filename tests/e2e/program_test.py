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
import base64
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from datetime import date
from types import SimpleNamespace

PROGRAM = ""
SHOTS = ""
HERE = os.path.dirname(os.path.abspath(__file__))
# Debian's python3 carries the GObject bindings that the stand-in watcher uses.
SYSTEM_PYTHON = "/usr/bin/python3"

PANEL_WIDTH = 340
CARD_WIDTH = 300
# Places on the panel page, from its top-left corner: the settings button of
# the home view, the quit button of the settings view, the tile that opens the
# new-reminder form and the form's title field.
SETTINGS_BUTTON = (315, 31)
QUIT_BUTTON = (170, 378)
ADD_TILE = (129, 571)
TITLE_FIELD = (170, 193)


# In a nested Wayland desktop the program's X server (XWayland) neither
# shows the screen nor takes input: the X server the desktop runs in does.
SCREEN_DISPLAY = os.environ.get("STILLWEND_SCREEN_DISPLAY")
INPUT_COMMANDS = {"mousemove", "click", "mousedown", "mouseup", "key", "type"}


def run(*args, check=True):
    env = None
    if SCREEN_DISPLAY and ((args[0] == "import" and args[1:3] == ("-window", "root"))
                           or (args[0] == "xdotool" and args[1] in INPUT_COMMANDS)):
        env = {**os.environ, "DISPLAY": SCREEN_DISPLAY}
    return subprocess.run(args, capture_output=True, text=True, check=check, env=env).stdout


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
        # A window can be gone between its listing and this look at it: it
        # then reads as an empty window that is not viewable.
        def field(name):
            found = re.search(rf"{name}:\s+(-?\d+)", info)
            return int(found.group(1)) if found else 0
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


def tray_icons():
    """The program's windows embedded in the tray host."""
    host = tray_panel()
    if not host:
        return []
    inside = {int(w, 16) for w in re.findall(r"0x[0-9a-f]+", run("xwininfo", "-id", str(host.id), "-tree"))}
    return [w for w in program_windows() if w.id in inside]


def tray_icon():
    """The program's window embedded in the tray host, once it is there."""
    icons = tray_icons()
    return icons[0] if icons else None


def top_level(name, width=None):
    found = [w for w in program_windows() if w.name == name and (width is None or w.width == width)]
    return found[0] if found else None


def settled_panel():
    """The panel once it has followed its page's height: the same twice in a row."""
    def settled():
        first = top_level("Stillwend", PANEL_WIDTH)
        time.sleep(0.3)
        second = top_level("Stillwend", PANEL_WIDTH)
        same = first and second and (first.y, first.height) == (second.y, second.height)
        return second if same else None

    return wait_until("the panel to settle", settled, limit=10)


def work_area():
    values = [int(v) for v in re.findall(r"\d+", run("xprop", "-root", "_NET_WORKAREA").split("=", 1)[1])]
    return tuple(values[:4])


def active_window():
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
    return int(out) if out else None


def click(x, y, button=1):
    run("xdotool", "mousemove", str(x), str(y), "click", str(button))


def key(*names):
    run("xdotool", "key", *names)


def screenshot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        run("import", "-window", "root", os.path.join(SHOTS, name + ".png"), check=False)


def pixel(x, y):
    out = run("import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-", check=False)
    found = re.search(r"#[0-9A-Fa-f]{6}", out)
    return found.group(0) if found else None


def pixels(png, x, y, w, h):
    """The colours of a rectangle of a picture, row by row, as (r, g, b)."""
    out = run("convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "txt:-")
    return [tuple(int(v) for v in m.groups()) for m in re.finditer(r"^\d+,\d+: \((\d+),(\d+),(\d+)", out, re.M)]


def contrast(a, b):
    """The contrast ratio of two colours, as the web's accessibility rules count it."""
    def luminance(colour):
        linear = [v / 255 / 12.92 if v / 255 <= 0.03928 else ((v / 255 + 0.055) / 1.055) ** 2.4 for v in colour]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]

    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def drawing_contrast(png, area, background):
    """The contrast of a drawing against its background: that of its tenth
    strongest pixel, so that a stray pixel does not count as a drawing."""
    ranked = sorted(contrast(c, background) for c in pixels(png, *area))
    return ranked[-10] if len(ranked) >= 10 else 0.0


# Legible, as large text must be: a contrast of 3:1 at the least.
LEAST_CONTRAST = 3.0
# The stand-in host's bars (sni_watcher.py [--as HOST] --draw [--light]).
STAND_IN_BARS = {"dark": (0x35, 0x35, 0x35), "light": (0xED, 0xEC, 0xEB), "kded5-dark": (0x2A, 0x2E, 0x32),
                 "kded5-light": (0xCF, 0xD2, 0xD4), "waybar-dark": (0x29, 0x80, 0xB9)}
SYMBOLIC_SVG = os.path.join(os.path.dirname(os.path.dirname(HERE)), "resources", "icons", "hicolor", "symbolic",
                            "apps", "com.fenmarsh.stillwend-symbolic.svg")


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


def process_gone(pid, started=None):
    """Whether a process has ended (a zombie has); with `started`, the start
    time that process_started gave for it, a later process of the same id
    does not count as that one."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().split(")")[-1].split()
    except OSError:
        return True
    return fields[0] == "Z" or (started is not None and fields[19] != started)


def process_started(pid):
    """The start time of a process, from /proc, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[19]
    except OSError:
        return None


def page_hosts(program):
    """The program's page host processes."""
    found = []
    for pid, _ in descendants(program.process.pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if f.read().split(b"\0")[1:2] == [b"--page-host"]:
                    found.append(pid)
        except OSError:
            pass
    return found


def maps_web_engine(pid):
    with open(f"/proc/{pid}/maps") as f:
        return "libwebkit2gtk" in f.read()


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


def caret_tip(panel, icon):
    """Where the caret's tip belongs along the panel: on the icon's centre,
    kept 23 px from either end of the box."""
    return min(max(icon.x + icon.width // 2 - panel.x, 23), panel.width - 23)


# The names of the reminder tiles on the home view, from the top of the
# panel's box: bands that stand still while the tiles' pictures move, and
# that the page's defaults (no reminders yet) leave empty.
TILE_NAME_BANDS = [(266 + 78 * row, 14) for row in range(5)]


def picture_bytes(picture):
    """The RGB bytes of a picture file."""
    return subprocess.run(["convert", picture, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout


def tile_names_differ(first, settled, width, top):
    """The share of the tile names' pixels that differ between two pictures
    of the panel, whose box begins `top` pixels down."""
    differing = total = 0
    for band, height in TILE_NAME_BANDS:
        for y in range(top + band, top + band + height):
            for x in range(10, width - 10):
                at = (y * width + x) * 3
                total += 1
                differing += max(abs(first[at + i] - settled[at + i]) for i in range(3)) > 48
    return differing / total


class FirstFrame:
    """The first picture of a region of the screen that differs from what it
    showed when watching began (first_frame.py)."""

    def __init__(self, x, y, width, height):
        self.box = (x, y, width, height)
        self.file = tempfile.NamedTemporaryFile(prefix="stillwend-frame.", suffix=".png")
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(HERE, "first_frame.py"), str(x), str(y), str(width), str(height),
             self.file.name], stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def wait(self):
        """The picture's pixels, once it has come."""
        said = self.process.stdout.readline().strip()
        self.process.wait(timeout=10)
        assert said.startswith("changed"), said
        return picture_bytes(self.file.name)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.file.close()


def tray_picture_alpha():
    """The tray picture's opaque pixels as (column, row) pairs."""
    runs = [(6, 21, 22), (7, 16, 17), (7, 20, 23), (8, 16, 19)] + [(row, 19, 19) for row in range(9, 13)]
    runs += [(row, first, last) for row in range(13, 27) for first, last in ((9, 12), (18, 21))]
    return {(column, row) for row, first, last in runs for column in range(first, last + 1)}


class Watcher:
    """The stand-in StatusNotifierWatcher (sni_watcher.py), with its host."""

    def __init__(self, *args):
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(HERE, "sni_watcher.py"), *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
        )
        self.events = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.expect("ready")

    def _read(self):
        for line in self.process.stdout:
            self.events.put(json.loads(line))

    def expect(self, kind, limit=20.0):
        """The next event of a kind, skipping others."""
        deadline = time.monotonic() + limit
        while True:
            try:
                event = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"the stand-in watcher did not report {kind!r} within {limit:.0f} s")
            if kind in event:
                return event

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(timeout=5)
        self.process.stdin.close()
        self.process.stdout.close()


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

    def start(self, env=None, wrapper=()):
        """Starts the program, as the last argument of `wrapper` if one is given."""
        self.process = subprocess.Popen(
            [*wrapper, PROGRAM], env=env or self.env, stdout=self.stdout, stderr=self.stderr, stdin=subprocess.DEVNULL
        )
        return self

    def start_again(self, env=None):
        """Another start for the same user: its exit status, output and time taken."""
        began = time.monotonic()
        again = subprocess.run([PROGRAM], env=env or self.env, capture_output=True, text=True, timeout=30,
                               stdin=subprocess.DEVNULL)
        return again.returncode, again.stdout + again.stderr, time.monotonic() - began

    def files(self):
        """Every file and folder in the home folder, with its size and time of change."""
        found = {}
        for root, folders, names in os.walk(self.home):
            for name in folders + names:
                path = os.path.join(root, name)
                info = os.lstat(path)
                found[os.path.relpath(path, self.home)] = (info.st_size, info.st_mtime_ns)
        return found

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
            # Its page host ends after it, on its own time: a window it still
            # shows would be on the screen of the next test.
            below = [(pid, process_started(pid)) for pid, _ in descendants(self.process.pid)]
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and not all(process_gone(*p) for p in below):
                time.sleep(0.05)
            for pid, started in below:
                if not process_gone(pid, started):
                    os.kill(pid, signal.SIGKILL)
        self.stdout.close()
        self.stderr.close()
        shutil.rmtree(self.home, ignore_errors=True)


def probe_accessibility():
    """What the accessibility bus tells a screen reader (atspi_probe.py)."""
    out = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_probe.py")], capture_output=True, text=True,
                         timeout=60)
    if out.returncode != 0:
        raise AssertionError(f"atspi_probe.py failed: {out.stderr}")
    return json.loads(out.stdout)


def web_engine_library():
    """The file of the web engine's main library, as the loader finds it."""
    found = re.search(r"libwebkit2gtk-4\.1\.so\.0 \(libc6,x86-64\) => (\S+)", run("/sbin/ldconfig", "-p"))
    return os.path.realpath(found.group(1)) if found else None


def engine_messages(program):
    return program.error_output().count("cannot load the web engine")


class ProgramTest(unittest.TestCase):
    def launch(self, settings=None, wrapper=()):
        # The pointer rests away from the tray: an icon that appeared under
        # it would have the page host started at once, and its tooltip would
        # show over where the panel opens.
        run("xdotool", "mousemove", "960", "700")
        program = Program(settings)
        self.addCleanup(program.close)
        return program.start(wrapper=wrapper)

    def wait_for_icon(self, program):
        icon = wait_until("the tray icon", tray_icon)
        # The host may still be settling the icon's final place.
        time.sleep(0.3)
        return tray_icon() or icon

    def work_in_another_window(self):
        """Opens a window of another program and waits for it to have the
        focus, as the window the user works in; returns its id."""
        other = subprocess.Popen(["xmessage", "-geometry", "400x100+100+700", "working"])
        self.addCleanup(lambda: (other.kill(), other.wait()))

        def focused():
            ids = run("xdotool", "search", "--onlyvisible", "--class", "^Xmessage$", check=False).split()
            return int(ids[0]) if ids and active_window() == int(ids[0]) else None

        return wait_until("the other window to take the focus", focused)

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
        # Pushed in from the screen's edge, the panel points its caret at the
        # icon all the same, up from the box through the strip above it.
        tip = panel.x + caret_tip(panel, icon)
        inside = pixel(tip, panel.y + 7 + 4)
        self.assertEqual(pixel(tip, panel.y + 3), inside, "no caret on the icon above the box")
        self.assertNotEqual(pixel(tip - 15, panel.y + 3), inside)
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
        # on the icon, and the strip is empty beside it; the box itself
        # begins at the window's top, with no strip there.
        tip = panel.x + caret_tip(panel, icon)
        strip = panel.y + panel.height - 3
        inside = pixel(tip, panel.y + panel.height - 7 - 4)
        self.assertEqual(pixel(tip, strip), inside, "no caret on the icon below the box")
        self.assertNotEqual(pixel(tip - 15, strip), inside)
        self.assertNotEqual(pixel(tip + 15, strip), inside)
        self.assertEqual(pixel(tip, panel.y + 2), inside, "a strip above the box")

    def test_every_opening_shows_one_caret_in_a_clear_strip_wherever_the_last_one_pointed(self):
        # The host's activations give the points the panel opens by: at the
        # top and the bottom of the screen, and along the same edge.
        watcher = Watcher()
        self.addCleanup(watcher.stop)
        program = self.launch()
        watcher.expect("registered")
        folder = tempfile.mkdtemp(prefix="stillwend-caret.")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        bare = os.path.join(folder, "bare.png")
        run("import", "-window", "root", bare)
        for x, y, side in [(1900, 5, "top"), (1900, 1075, "bottom"), (1900, 5, "top"), (700, 5, "top"),
                           (700, 1075, "bottom"), (1300, 1075, "bottom")]:
            watcher.send(f"activate {x} {y}")
            panel = wait_until(f"the panel (log: {program.log_lines()})", lambda: top_level("Stillwend", PANEL_WIDTH))
            wait_until_drawn(panel)
            panel = settled_panel()
            shot = os.path.join(folder, "open.png")
            run("import", "-window", "root", shot)
            screenshot(f"caret-{side}-{x}")
            tip = caret_tip(panel, SimpleNamespace(x=x, y=y, width=0, height=0))
            strip = panel.y if side == "top" else panel.y + panel.height - 7
            seen = pixels(shot, panel.x, strip, panel.width, 7)
            behind = pixels(bare, panel.x, strip, panel.width, 7)
            box = pixels(shot, panel.x + tip, panel.y + 14 if side == "top" else panel.y + panel.height - 14, 1, 1)[0]
            where = f"opening by ({x}, {y}), caret {side}"
            self.assertEqual(seen[3 * panel.width + tip], box, f"{where}: no caret at its place")
            # Beside the caret the strip shows what is behind the panel.
            left = [(i // panel.width, i % panel.width) for i, (now, before) in enumerate(zip(seen, behind))
                    if abs(i % panel.width - tip) > 10 and max(abs(a - b) for a, b in zip(now, before)) > 8]
            self.assertEqual(left[:5], [], f"{where}: pixels painted in the strip beside the caret (row, column)")
            watcher.send(f"activate {x} {y}")
            wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)
            time.sleep(0.6)  # a click this soon after the panel lost the focus would be taken for the same one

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
        worker = self.work_in_another_window()
        bounds = (0, 0, 1920, 1080)
        expected = (bounds[0] + (bounds[2] - CARD_WIDTH) // 2, bounds[1] + bounds[3] * 35 // 100 - 150)

        # Answered with a click on each button, then with the keyboard once a
        # click has given the card the focus.
        keyboard = ["key", "Tab", "Tab", "Return"]
        for answer, how in (("skipped", ["click", 70]), ("done", ["click", 200]), ("done", keyboard)):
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

            title = sent[-1][len("notification sent: ") :]
            answered = program.log_lines().count(f"notification {answer}: {title}")
            if how[0] == "click":
                click(card.x + how[1], card.y + card.height - 37)
            else:
                click(card.x + CARD_WIDTH // 2, card.y + 80)  # the picture, which answers nothing
                wait_until("the clicked card to take the focus", lambda: active_window() == card.id, limit=5)
                screenshot("card-focused")
                self.assertIsNotNone(top_level("Notification"), "a click on the picture is no answer")
                key(*how[1:])
            wait_until("the card to close", lambda: top_level("Notification") is None)
            wait_until(
                f"the log line of the answer ({answer})",
                lambda: program.log_lines().count(f"notification {answer}: {title}") == answered + 1,
            )
        # Only the answers "done" count, once each, for today. The save comes
        # after the log line.
        today = lambda: program.settings().get("stats_data", {}).get("daily", {}).get(date.today().isoformat(), {})
        wait_until("today's completions to be saved", lambda: sum(today().values()) >= 2, limit=5)
        time.sleep(0.3)  # a third count, were one wrongly made, would be saved by now
        self.assertEqual(sum(today().values()), 2, today())

    def test_a_card_is_announced_as_an_alert_named_by_its_exercise_leaving_the_focus_and_the_panel_answers_it_by_keys(self):
        program = self.launch(settings='{"interval_minutes": 1, "language": "en"}')
        icon = self.wait_for_icon(program)
        worker = self.work_in_another_window()
        card = wait_until("a card", lambda: top_level("Notification"), limit=80, step=0.2)
        wait_until_drawn(card)
        sent = [line for line in program.log_lines() if line.startswith("notification sent: ")]
        title = sent[-1][len("notification sent: "):]
        with open(os.path.join(HERE, "..", "..", "src", "store", "catalogue.json"), encoding="utf-8") as f:
            subtitle = next(item["subtitle"]["en"] for item in json.load(f) if item["title"]["en"] == title)

        def alerts(told):
            return [(a["role"], a["name"], a["description"], a["focused"]) for a in told["announced"] if a["role"] == "alert"]

        def announced():
            told = probe_accessibility()
            return told if alerts(told) else None

        told = wait_until("the card on the accessibility bus", announced, limit=30, step=0.5)
        screenshot("card-announced")
        self.assertEqual(alerts(told), [("alert", title, subtitle, False)], told)
        # Nothing of the program holds the focus or is the active window: the
        # focus is still in the window the user works in.
        self.assertEqual((told["focused"], told["active"]), ([], []), told)
        self.assertEqual(active_window(), worker)

        # The card's answer by keyboard: the panel, opened from the tray, offers
        # it right after its two header buttons, and then keeps the focus.
        panel = self.open_panel(program, icon)
        wait_until_drawn(panel)
        time.sleep(0.5)  # the page is ready for keys once drawn and settled
        key("Tab", "Tab", "Tab")
        focused = lambda: [(f["role"], f["name"]) for f in probe_accessibility()["focused"] if f["role"] == "push-button"]
        wait_until("the focus on the card's Skip in the panel", lambda: focused() == [("push-button", "Skip")], limit=10)
        screenshot("panel-card-answer-focused")
        key("Return")
        wait_until("the card to close", lambda: top_level("Notification") is None)
        wait_until("the answer's log line", lambda: f"notification skipped: {title}" in program.log_lines())
        wait_until("the focus on the pause button", lambda: focused() == [("push-button", "Pause")], limit=10)
        self.assertIsNotNone(top_level("Stillwend", PANEL_WIDTH), "the panel stays open")

    def test_the_context_menu_of_the_forms_title_field_keeps_the_panel_open_with_its_text_and_pastes(self):
        program = self.launch(settings='{"language": "en"}')
        icon = self.wait_for_icon(program)
        panel = self.open_panel(program, icon)
        wait_until_drawn(panel)
        panel = settled_panel()
        click(panel.x + ADD_TILE[0], panel.y + ADD_TILE[1])
        wait_until("the form", lambda: (top_level("Stillwend", PANEL_WIDTH) or panel).height < panel.height - 100)
        form = settled_panel()
        field = (form.x + TITLE_FIELD[0], form.y + TITLE_FIELD[1])
        # The field's own text goes to the clipboard, to come back by the menu.
        click(*field)
        run("xdotool", "type", "Tea")
        key("ctrl+a", "ctrl+c", "End")

        others = {w.id for w in program_windows()}
        click(*field, button=3)
        menu = wait_until("the context menu", lambda: [w for w in program_windows() if w.id not in others], limit=10)
        time.sleep(0.5)
        screenshot("panel-context-menu")
        self.assertIsNotNone(top_level("Stillwend", PANEL_WIDTH), f"the panel stays under its menu {menu}")

        key("p")  # the menu's Paste
        wait_until("the menu to close", lambda: not [w for w in program_windows() if w.id not in others], limit=10)
        wait_until("the panel to have the focus again", lambda: active_window() == form.id, limit=5)
        screenshot("panel-after-paste")
        key("Return")  # adds the reminder with the title as it stands
        wait_until("the new reminder", lambda: program.settings().get("custom_items"), limit=10)
        self.assertEqual(program.settings()["custom_items"][0]["title"], {"zh": "TeaTea", "en": "TeaTea"})
        self.assertEqual(program.log_lines(), ["popup shown"])

    def test_a_card_the_web_engine_cannot_show_is_told_once_and_the_next_reminder_tries_again(self):
        library = web_engine_library()
        if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("nsenter") or not library:
            self.skipTest("hiding the engine's library needs root, unshare, nsenter and the library")
        # The library is hidden under an empty file, in a mount namespace of
        # the program's own, and brought back by leaving that mount.
        empty = tempfile.NamedTemporaryFile(prefix="stillwend-empty.")
        self.addCleanup(empty.close)
        hide = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$1" "$2" && exec "$3"', "hide", empty.name, library]
        program = self.launch(settings='{"interval_minutes": 1, "language": "en"}', wrapper=hide)
        self.wait_for_icon(program)
        # Said once a page is first needed: as the first card draws near.
        wait_until("the message on standard error", lambda: engine_messages(program) == 1, limit=80, step=0.2)

        unshown = wait_until(
            "the card that could not be shown",
            lambda: [line for line in program.log_lines() if line.startswith("notification not shown: ")],
            limit=80,
            step=0.2,
        )
        self.assertIn("cannot load the web engine", unshown[0])
        self.assertIsNone(top_level("Notification"))

        run("nsenter", "--target", str(program.process.pid), "--mount", "umount", library)
        card = wait_until("the next card", lambda: top_level("Notification"), limit=80, step=0.2)
        wait_until_drawn(card)
        screenshot("card-after-the-engine-returned")
        self.assertEqual(len(program.log_lines()), 2, program.log_lines())
        self.assertTrue(program.log_lines()[1].startswith("notification sent: "), program.log_lines())
        self.assertEqual(engine_messages(program), 1, program.error_output())

    def test_where_code_may_not_run_from_memory_the_engine_loads_from_a_private_file(self):
        if os.geteuid() != 0 or not shutil.which("unshare") or not os.path.exists("/proc/sys/vm/memfd_noexec"):
            self.skipTest("the kernel's vm.memfd_noexec is set in a PID namespace of the program's own, as root")
        # With 2, in-memory files that ask for execution are refused.
        refuse = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c",
                  'sysctl -q -w vm.memfd_noexec=2 && "$0"']
        program = self.launch(wrapper=refuse)
        icon = self.wait_for_icon(program)
        wait_until_drawn(self.open_panel(program, icon))
        self.assertEqual(engine_messages(program), 0, program.error_output())

        pid = page_hosts(program)[0]
        runtime = os.path.realpath(os.environ["XDG_RUNTIME_DIR"])
        with open(f"/proc/{pid}/maps") as f:
            maps = [line.split() for line in f]
        engine = [fields for fields in maps if len(fields) > 5 and fields[5].startswith(runtime + "/")]
        self.assertTrue(engine, "the engine is mapped from the runtime folder")
        self.assertEqual(engine[0][-1], "(deleted)", "the file has no name")
        self.assertFalse([fields for fields in maps if "memfd:stillwend-web" in " ".join(fields)])
        mode = os.stat(f"/proc/{pid}/map_files/{engine[0][0]}").st_mode
        self.assertEqual(mode & 0o777, 0o500, "only its owner may read it")

    def test_the_panels_first_frame_shows_the_programs_state_from_rest_warm_and_after_a_page_host_restart(self):
        program = self.launch()
        icon = self.wait_for_icon(program)
        x, y = expected_panel_position(icon, work_area(), PANEL_WIDTH, 623)
        caret_below = y + 623 <= icon.y
        for opening in ("from rest", "warm", "after a page host restart"):
            if opening == "after a page host restart":
                os.kill(page_hosts(program)[0], signal.SIGKILL)
                wait_until("the panel to hide", lambda: program.log_lines()[-1:] == ["popup hidden"])
                time.sleep(0.5)
            # Away from the icon, whose tooltip would be a frame of its own.
            run("xdotool", "mousemove", "960", "700")
            watch = FirstFrame(x, y, PANEL_WIDTH, 623)
            self.addCleanup(watch.close)
            click(*icon.centre())
            first = watch.wait()
            if SHOTS:
                os.makedirs(SHOTS, exist_ok=True)
                shutil.copy(watch.file.name, os.path.join(SHOTS, f"panel-first-frame-{opening.replace(' ', '-')}.png"))
            time.sleep(1.5)
            settled_file = os.path.join(program.home, "settled.png")
            run("import", "-window", "root", "-crop", f"{PANEL_WIDTH}x623+{x}+{y}", "+repage", settled_file)
            share = tile_names_differ(first, picture_bytes(settled_file), PANEL_WIDTH, 0 if caret_below else 7)
            self.assertLess(share, 0.01, f"{opening}: the first frame's tile names are not those of the state")
            click(*icon.centre())
            wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)
            time.sleep(0.6)

    def test_the_pointer_coming_over_the_icon_starts_the_page_host_ahead_of_the_click(self):
        program = self.launch()
        icon = self.wait_for_icon(program)
        run("xdotool", "mousemove", "600", "600")
        time.sleep(0.5)
        self.assertEqual(page_hosts(program), [])
        run("xdotool", "mousemove", *map(str, icon.centre()))
        wait_until("a page host", lambda: page_hosts(program), limit=10)
        self.assertIsNone(top_level("Stillwend", PANEL_WIDTH), "the panel waits for the click")
        wait_until_drawn(self.open_panel(program, icon))
        self.assertEqual(len(page_hosts(program)), 1)

    def test_the_panel_lives_in_a_page_host_whose_death_hides_it_and_the_next_click_starts_another(self):
        program = self.launch()
        icon = self.wait_for_icon(program)
        self.assertEqual(page_hosts(program), [], "no page is needed before the first click")
        wait_until_drawn(self.open_panel(program, icon))
        hosts = page_hosts(program)
        self.assertEqual(len(hosts), 1)
        self.assertFalse(maps_web_engine(program.process.pid), "the program itself never loads the web engine")
        self.assertTrue(maps_web_engine(hosts[0]))

        os.kill(hosts[0], signal.SIGKILL)
        wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)
        wait_until("the hiding to be logged", lambda: program.log_lines() == ["popup shown", "popup hidden"])
        self.assertIsNone(program.process.poll(), "the program runs on")

        time.sleep(0.5)
        panel = self.open_panel(program, icon)
        wait_until_drawn(panel)
        screenshot("panel-from-a-new-page-host")
        self.assertNotIn(hosts[0], page_hosts(program))
        self.assertEqual(len(page_hosts(program)), 1)

    def test_a_card_whose_page_host_dies_before_it_shows_comes_from_a_new_one_and_is_logged_once_on_screen(self):
        program = self.launch(settings='{"interval_minutes": 1, "language": "en"}')
        self.wait_for_icon(program)
        # The page host starts shortly before the card is due; stopped, it
        # can never show the card, which is due within the lead it started by.
        host = wait_until("the page host ahead of the card", lambda: page_hosts(program), limit=80, step=0.1)[0]
        os.kill(host, signal.SIGSTOP)
        time.sleep(8)
        self.assertIsNone(top_level("Notification"))
        self.assertEqual(program.log_lines(), [], "no card is sent before it is on screen")

        os.kill(host, signal.SIGKILL)
        card = wait_until("the card from a new page host", lambda: top_level("Notification"), limit=60, step=0.2)
        wait_until_drawn(card)
        screenshot("card-from-a-new-page-host")
        self.assertNotIn(host, page_hosts(program))
        wait_until("the card's log line", lambda: program.log_lines(), limit=10)
        self.assertEqual(len(program.log_lines()), 1, program.log_lines())
        self.assertTrue(program.log_lines()[0].startswith("notification sent: "), program.log_lines())

    def test_a_program_that_is_killed_takes_its_page_host_along_even_a_stuck_one(self):
        program = self.launch()
        icon = self.wait_for_icon(program)
        wait_until_drawn(self.open_panel(program, icon))
        host = page_hosts(program)[0]
        os.kill(host, signal.SIGSTOP)
        program.process.kill()
        program.process.wait()

        wait_until("the page host to end", lambda: process_gone(host), limit=10)

    def test_a_second_start_shows_the_panel_of_the_first_and_ends_at_once_without_trace(self):
        program = self.launch()
        icon = self.wait_for_icon(program)
        time.sleep(1.0)  # the start's own writes are done
        before = program.files()
        status, output, took = program.start_again()
        self.assertEqual((status, output), (0, ""))
        self.assertLess(took, 1.0)
        panel = wait_until("the panel of the first start", lambda: top_level("Stillwend", PANEL_WIDTH))
        wait_until_drawn(panel)
        time.sleep(0.5)
        panel = top_level("Stillwend", PANEL_WIDTH)
        screenshot("second-start-panel")
        self.assertEqual((panel.x, panel.y), expected_panel_position(icon, work_area(), panel.width, panel.height))
        self.assertEqual(program.log_lines(), ["popup shown"])
        # The first start's showing writes its log line, and its web engine its caches.
        mine = lambda files: {path: stamp for path, stamp in files.items()
                              if not path.startswith((".cache", ".local")) and "logs" not in path}
        self.assertEqual(mine(program.files()), mine(before), "the second start wrote nothing")
        self.assertEqual(len(tray_icons()), 1)
        self.assertIsNone(program.process.poll())

    def test_without_a_session_bus_a_lock_in_the_user_data_folder_keeps_a_second_start_from_running(self):
        program = Program()
        self.addCleanup(program.close)
        env = dict(program.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(program.home, "no-bus"))
        program.start(env)
        self.wait_for_icon(program)
        # It says so, after waiting a moment for a copy that might be on its way out.
        status, output, took = program.start_again(env)
        self.assertEqual(status, 0)
        self.assertRegex(output, r"\A\d{4}/\d\d/\d\d \d\d:\d\d:\d\d instance: Stillwend already runs for this user; "
                                 r"without a session bus this start cannot ask it to show its panel, and ends\n\Z")
        self.assertLess(took, 3.0)
        # So does one that has a bus while the first has none.
        status, output, _ = program.start_again()
        self.assertEqual(status, 0)
        self.assertIn("session bus cannot reach it", output)
        time.sleep(0.5)
        self.assertIsNone(program.process.poll())
        self.assertEqual(len(tray_icons()), 1)

    def stand_in_bar_shows_the_icon(self, watcher, shade="dark"):
        """Waits for the stand-in host's bar, in its own colour, where the icon
        is clicked; mapped is not yet placed and painted on a busy machine.
        The bar is raised over any dock that was restacked above it meanwhile."""
        seen = []

        def bar_under_click():
            seen.append(pixel(1882, 14))
            # The bar's colour, give or take the last bit of a channel.
            found = [int(seen[-1][i:i + 2], 16) for i in (1, 3, 5)] if seen[-1] else None
            if found and all(abs(a - b) <= 2 for a, b in zip(found, STAND_IN_BARS[shade])):
                return True
            if len(seen) % 10 == 0:
                watcher.send("raise")
            return False

        try:
            wait_until("the host's bar under the click", bar_under_click, step=0.1)
        except AssertionError as error:
            stack = run("xwininfo", "-root", "-children", check=False)
            raise AssertionError(f"{error}; last seen {seen[-3:]}; windows:\n{stack}") from None

    def test_with_a_status_notifier_watcher_the_item_is_the_only_icon_from_the_first_moment_and_follows_the_watcher(
            self):
        watcher = Watcher("--draw")
        self.addCleanup(watcher.stop)
        program = self.launch()
        # The start asks the watcher before either icon shows: the XEmbed icon
        # never docks, not even for the moment before the item is listed.
        deadline = time.monotonic() + 3.0
        while time.monotonic() < deadline:
            self.assertEqual(tray_icons(), [], "an XEmbed icon docked at the start")
        item = watcher.expect("registered")
        props = item["properties"]
        self.assertEqual(
            {k: props[k] for k in ("Id", "Title", "Category", "Status", "ItemIsMenu")},
            {"Id": "Stillwend", "Title": "Stillwend", "Category": "ApplicationStatus", "Status": "Active",
             "ItemIsMenu": False},
        )
        self.assertEqual(props["ToolTip"][2], "Stillwend")
        # No menu: a host that is not GNOME Shell would open it, empty, on a right click.
        self.assertNotIn("Menu", props)
        self.assertIsNone(item["menu"])
        # The symbolic icon, written from the program into its runtime folder.
        self.assertEqual(props["IconName"], "com.fenmarsh.stillwend-symbolic")
        self.assertEqual(props["IconThemePath"], os.path.join(os.environ["XDG_RUNTIME_DIR"], "com.fenmarsh.stillwend",
                                                              "icons"))
        with open(SYMBOLIC_SVG, "rb") as f:
            carried = f.read()
        for inside in (["hicolor", "symbolic", "apps"], []):
            with open(os.path.join(props["IconThemePath"], *inside, "com.fenmarsh.stillwend-symbolic.svg"), "rb") as f:
                self.assertEqual(f.read(), carried)
        # The tray picture, black on this light desktop, at 32 pixels and whole multiples of it.
        self.assertEqual([(w, h) for w, h, _ in props["IconPixmap"]], [(32, 32), (64, 64), (96, 96)])
        opaque = tray_picture_alpha()
        for width, _, data in props["IconPixmap"]:
            argb = base64.b64decode(data)
            scale = width // 32
            seen = {(x // scale, y // scale) for y in range(width) for x in range(width)
                    if argb[(y * width + x) * 4] == 255}
            self.assertEqual(seen, opaque, f"the {width} pixel picture")
            self.assertEqual(set(argb[i] for i in range(1, len(argb), 4)), {0}, "black")
        self.assertIsNone(tray_icon(), "no XEmbed icon beside the item")

        # A click on the host's icon activates the item at the point of the
        # click, and the panel opens there.
        self.assertEqual(watcher.expect("drawn")["drawn"], "symbolic")
        self.stand_in_bar_shows_the_icon(watcher)
        screenshot("sni-icon")
        click(1900, 14)
        panel = wait_until(f"the panel (log: {program.log_lines()})", lambda: top_level("Stillwend", PANEL_WIDTH))
        wait_until_drawn(panel)
        time.sleep(0.5)
        panel = top_level("Stillwend", PANEL_WIDTH)
        screenshot("sni-panel")
        at = SimpleNamespace(x=1900, y=14, width=0, height=0)
        self.assertEqual((panel.x, panel.y), expected_panel_position(at, work_area(), panel.width, panel.height))
        watcher.send("activate 1800 12")
        wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)

        # A double click is one click; a host that cannot tell the place gives
        # (0, 0), and the panel stands by the pointer. A right click does nothing.
        time.sleep(0.6)
        run("xdotool", "mousemove", "1000", "500")
        watcher.send("double 0 0")
        panel = wait_until(f"the panel (log: {program.log_lines()})", lambda: top_level("Stillwend", PANEL_WIDTH))
        watcher.send("context 1800 12")
        time.sleep(1.0)
        panel = top_level("Stillwend", PANEL_WIDTH)
        self.assertIsNotNone(panel, "the second press of the double click closed the panel")
        self.assertEqual(panel.x, 1000 - PANEL_WIDTH // 2)
        self.assertEqual(program.log_lines(), ["popup shown", "popup hidden", "popup shown"])
        click(600, 900)
        wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)

        # A restarted watcher lists the item again; while none runs, the tray host has the icon.
        watcher.stop()
        wait_until("the XEmbed icon", tray_icon)
        watcher = Watcher("--draw")
        self.addCleanup(watcher.stop)
        watcher.expect("registered")
        wait_until("the XEmbed icon to leave", lambda: tray_icon() is None)
        watcher.stop()
        icon = self.wait_for_icon(program)
        screenshot("sni-watcher-gone")
        self.open_panel(program, icon)
        self.assertIsNone(program.process.poll())

    def test_a_watcher_without_a_host_leaves_the_icon_in_the_tray_until_a_host_registers(self):
        watcher = Watcher("--no-host")
        self.addCleanup(watcher.stop)
        program = self.launch()
        watcher.expect("registered")
        self.wait_for_icon(program)
        watcher.send("host")
        wait_until("the XEmbed icon to leave", lambda: tray_icon() is None)

    def test_the_icon_reads_on_the_bars_of_hosts_that_recolour_it_their_way_or_draw_it_as_given(self):
        program = self.launch()
        self.wait_for_icon(program)
        folder = tempfile.mkdtemp(prefix="stillwend-bar.")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        # The host, its bar's shade, what it draws and the least contrast it
        # must have: GTK-based bars and Plasma recolour the named symbolic
        # icon; waybar would draw it in GTK's grey, and is given the picture.
        for host, shade, drawn, least in [(None, "dark", "symbolic", LEAST_CONTRAST),
                                          (None, "light", "symbolic", LEAST_CONTRAST),
                                          ("kded5", "dark", "symbolic", 4.5), ("kded5", "light", "symbolic", 4.5),
                                          ("waybar", "dark", "pixmap", 4.5)]:
            with self.subTest(host=host, shade=shade):
                options = ["--as", host] if host else []
                watcher = Watcher(*options, "--draw", *(["--light"] if shade == "light" else []))
                try:
                    self.assertEqual(watcher.expect("drawn")["drawn"], drawn)
                    self.stand_in_bar_shows_the_icon(watcher, f"{host}-{shade}" if host else shade)
                    shot = os.path.join(folder, "bar.png")
                    run("import", "-window", "root", "-crop", "40x28+1880+0", "+repage", shot)
                    screenshot(f"sni-icon-{host or 'gtk'}-{shade}")
                    ratio = drawing_contrast(shot, (0, 0, 40, 28), pixels(shot, 2, 14, 1, 1)[0])
                    print(f"the stand-in {host or 'GTK'} host's {shade} bar: contrast {ratio:.1f}:1", file=sys.stderr)
                    self.assertGreaterEqual(ratio, least)
                finally:
                    watcher.stop()
                wait_until("the XEmbed icon", tray_icon)

    def test_only_gnome_shell_is_offered_a_menu_and_a_right_click_shows_nothing_in_any_host(self):
        program = self.launch()
        self.wait_for_icon(program)
        # The host, whether the item offers it a menu, and the symbolic icon's name.
        for host, menu, named in [("gnome-shell", True, True), ("kded5", False, True), ("xfce4-panel", False, True),
                                  ("lxqt-panel", False, True), ("waybar", False, False)]:
            with self.subTest(host=host):
                watcher = Watcher("--as", host)
                try:
                    item = watcher.expect("registered")
                    self.assertEqual("Menu" in item["properties"], menu)
                    self.assertEqual(item["menu"], [0, {"children-display": "submenu"}, []] if menu else None)
                    self.assertEqual(item["properties"]["IconName"] == "com.fenmarsh.stillwend-symbolic", named)
                    wait_until("the XEmbed icon to leave", lambda: tray_icon() is None)
                    watcher.send("context 1800 12")
                    self.assertIn(watcher.expect("right click")["right click"], ("nothing", "ContextMenu"))
                    self.assertEqual(program_windows(), [])
                finally:
                    watcher.stop()
                wait_until("the XEmbed icon", tray_icon)

    def test_a_watcher_that_drops_the_item_leaves_the_xembed_icon_and_says_so_once(self):
        watcher = Watcher("--refuse")
        self.addCleanup(watcher.stop)
        program = self.launch()
        watcher.expect("registered")
        watcher.expect("dropped")
        icon = self.wait_for_icon(program)
        told = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d tray: the tray host refused the status notifier item; the icon shows " \
               r"in the XEmbed tray instead\n"
        wait_until("the line about the refusal", lambda: re.fullmatch(told, program.error_output()), limit=10)
        self.open_panel(program, icon)
        # Another watcher that refuses it too: the icon stays, the line is not said again.
        watcher.stop()
        watcher = Watcher("--refuse")
        self.addCleanup(watcher.stop)
        watcher.expect("registered")
        watcher.expect("dropped")
        self.wait_for_icon(program)
        time.sleep(1.0)
        self.assertRegex(program.error_output(), r"\A" + told + r"\Z")
        self.assertEqual(len(tray_icons()), 1)


def composited():
    """Whether a compositor draws the screen."""
    check = "import gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; " \
            "Gdk.init([]); print(Gdk.Screen.get_default().is_composited())"
    return run(SYSTEM_PYTHON, "-c", check).strip() == "True"


class WithoutACompositorTest(unittest.TestCase):
    """Runs in a session without a compositor (session.sh --no-compositor)."""

    def setUp(self):
        if composited():
            self.skipTest("this session has a compositor")
        # Something behind the windows other than the black of the bare screen.
        self.behind = subprocess.Popen(["xmessage", "-bg", "#3F7FBF", "-geometry", "1918x1040+0+0", "behind"],
                                       stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (self.behind.kill(), self.behind.wait()))
        wait_until("the window behind", lambda: pixel(960, 540) == "#3F7FBF")

    def assert_shows_what_is_behind(self, points, before, what):
        """Where the screen showed no black before, it shows none now (the
        window behind may have changed its title bar as it lost the focus)."""
        self.assertNotIn("#000000", before.values(), "something to see behind")
        after = {point: pixel(*point) for point in points}
        self.assertNotIn("#000000", after.values(), f"{what}: {after}")

    def test_the_panel_and_the_card_show_what_is_behind_their_corners_and_beside_the_caret(self):
        program = Program('{"interval_minutes": 1, "language": "en"}')
        self.addCleanup(program.close)
        program.start()
        icon = wait_until("the tray icon", tray_icon)
        time.sleep(0.3)
        icon = tray_icon() or icon
        x, y = expected_panel_position(icon, work_area(), PANEL_WIDTH, 623)
        panel = SimpleNamespace(x=x, y=y, width=PANEL_WIDTH)
        tip = x + caret_tip(panel, icon)
        # The box's rounded corners, and the strip of the caret beside it.
        corners = [(x + 1, y + 7 + 1), (x + PANEL_WIDTH - 2, y + 7 + 1), (x + 2, y + 623 - 2)]
        strip = [(x + 40, y + 3), (tip - 15, y + 3)]
        before = {point: pixel(*point) for point in corners + strip}

        click(*icon.centre())
        shown = wait_until("the panel", lambda: top_level("Stillwend", PANEL_WIDTH))
        wait_until_drawn(shown)
        time.sleep(0.5)
        screenshot("panel-without-compositor")
        self.assertEqual((shown.x, shown.y, shown.height), (x, y, 623))
        self.assert_shows_what_is_behind(corners + strip, before, "black around the panel")
        self.assertNotEqual(pixel(x + 1, y + 7 + 1), pixel(x + 20, y + 7 + 20), "a square corner")
        self.assertEqual(pixel(tip, y + 3), pixel(tip, y + 7 + 4), "no caret on the icon")
        click(*icon.centre())
        wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)

        # The card stands at the upper middle of the screen.
        card_x, card_y = (1920 - CARD_WIDTH) // 2, 1080 * 35 // 100 - 150
        corners = [(card_x + 1, card_y + 1), (card_x + CARD_WIDTH - 2, card_y + 1)]
        before = {point: pixel(*point) for point in corners}
        card = wait_until("a card", lambda: top_level("Notification"), limit=80, step=0.2)
        wait_until_drawn(card)
        time.sleep(1.0)
        screenshot("card-without-compositor")
        self.assert_shows_what_is_behind(corners, before, "black around the card")
        self.assertNotEqual(pixel(card_x + CARD_WIDTH // 2, card_y + 2), before[corners[0]], "the card is drawn")


class WithoutATrayHostTest(unittest.TestCase):
    """Runs in a session without a tray host (session.sh --no-tray)."""

    def setUp(self):
        if tray_panel():
            self.skipTest("this session has a tray host")

    def test_the_program_runs_on_says_so_once_and_a_second_start_shows_the_panel_at_the_corner(self):
        program = Program()
        self.addCleanup(program.close)
        program.start()
        wait_until("the line about the tray host", lambda: "no tray host" in program.error_output(), limit=20)
        self.assertRegex(program.error_output(), r"\A\d{4}/\d\d/\d\d \d\d:\d\d:\d\d tray: no tray host found; .*\n\Z")
        self.assertIsNone(program.process.poll())

        status, output, took = program.start_again()
        self.assertEqual((status, output), (0, ""))
        self.assertLess(took, 1.0)
        panel = wait_until("the panel", lambda: top_level("Stillwend", PANEL_WIDTH))
        wait_until_drawn(panel)
        time.sleep(0.5)
        panel = top_level("Stillwend", PANEL_WIDTH)
        screenshot("no-tray-panel")
        ax, ay, aw, _ = work_area()
        self.assertEqual((panel.x, panel.y), (ax + aw - panel.width - 8, ay + 8))
        key("Escape")
        wait_until("the panel to hide", lambda: top_level("Stillwend", PANEL_WIDTH) is None)

        # A tray host that starts later gets the icon.
        host = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                 "--height", "24", "--transparent", "false", "--SetDockType", "true"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (host.terminate(), host.wait()))
        wait_until("the icon in the late tray host", tray_icon)
        screenshot("no-tray-host-later")
        self.assertEqual(program.error_output().count("no tray host"), 1)


    def test_a_second_start_puts_the_panel_in_the_corner_by_a_bar_at_the_bottom_its_caret_pointing_down(self):
        # A bar that is no tray host: the edge it keeps for itself tells
        # where the tray usually is.
        bar = subprocess.Popen(["xmessage", "-geometry", "1918x36+0+1040", "bar"], stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (bar.kill(), bar.wait()))
        wid = wait_until("the bar", lambda: run("xdotool", "search", "--onlyvisible", "--class", "^Xmessage$",
                                                check=False).split())[0]
        run("xprop", "-id", wid, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
            "0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919")
        wait_until("the work area to leave out the bar", lambda: work_area()[3] == 1040)
        program = Program()
        self.addCleanup(program.close)
        program.start()
        wait_until("the line about the tray host", lambda: "no tray host" in program.error_output(), limit=20)

        status, _, _ = program.start_again()
        self.assertEqual(status, 0)
        panel = wait_until("the panel", lambda: top_level("Stillwend", PANEL_WIDTH))
        wait_until_drawn(panel)
        time.sleep(0.5)
        panel = top_level("Stillwend", PANEL_WIDTH)
        screenshot("no-tray-panel-by-a-bottom-bar")
        ax, ay, aw, ah = work_area()
        self.assertEqual((panel.x, panel.y + panel.height), (ax + aw - panel.width - 8, ay + ah - 8))
        # The caret points down from the box's right end, towards the bar's.
        tip = panel.x + panel.width - 23
        strip = panel.y + panel.height - 3
        inside = pixel(tip, panel.y + panel.height - 7 - 4)
        self.assertEqual(pixel(tip, strip), inside, "no caret at the bottom right")
        self.assertNotEqual(pixel(panel.x + panel.width // 2, strip), inside)


class InstalledProgramTest(unittest.TestCase):
    """The program as a package installs it, beside its icons in ../share/icons."""

    def test_tray_hosts_are_offered_the_installed_symbolic_icon_beside_the_tray_picture(self):
        themes = os.path.join(os.path.dirname(os.path.dirname(PROGRAM)), "share", "icons")
        if not os.path.exists(os.path.join(themes, "hicolor", "symbolic", "apps", "com.fenmarsh.stillwend-symbolic.svg")):
            self.skipTest("not an installed program")
        watcher = Watcher()
        self.addCleanup(watcher.stop)
        program = Program()
        self.addCleanup(program.close)
        program.start()
        props = watcher.expect("registered")["properties"]
        self.assertEqual((props["IconName"], props["IconThemePath"]), ("com.fenmarsh.stillwend-symbolic", themes))
        self.assertEqual(len(props["IconPixmap"]), 3)
        self.assertFalse(os.path.exists(os.path.join(os.environ["XDG_RUNTIME_DIR"], "com.fenmarsh.stillwend", "icons")),
                         "a copy of the installed icon")


class WaylandTest(unittest.TestCase):
    """Runs in a Wayland session: weston with XWayland (wayland_session.sh)."""

    def setUp(self):
        if not os.environ.get("WAYLAND_DISPLAY"):
            self.skipTest("not a Wayland session")

    def weston_screenshot(self, name):
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        folder = tempfile.mkdtemp(prefix="stillwend-shot.")
        try:
            subprocess.run(["weston-screenshooter"], cwd=folder, timeout=20, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for taken in os.listdir(folder):
                shutil.move(os.path.join(folder, taken), os.path.join(SHOTS, name + ".png"))
                return os.path.join(SHOTS, name + ".png")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_the_program_runs_on_xwayland_registers_its_item_and_the_hosts_activation_shows_the_panel(self):
        watcher = Watcher("--draw")
        self.addCleanup(watcher.stop)
        program = Program()
        self.addCleanup(program.close)
        program.start()
        item = watcher.expect("registered", limit=30)
        self.assertEqual(item["properties"]["Id"], "Stillwend")
        watcher.send("activate 1800 12")
        panel = wait_until("the panel", lambda: top_level("Stillwend", PANEL_WIDTH), limit=30)

        # XWayland has no picture of its root window: the panel's own is read.
        def drawn():
            out = run("import", "-window", str(panel.id), "-crop", f"1x1+{panel.width // 2}+{panel.height // 2}",
                      "txt:-", check=False)
            found = re.search(r"#[0-9A-Fa-f]{6}", out)
            return found and found.group(0) not in ("#000000", "#808080")

        wait_until("the page to be drawn", drawn, limit=30, step=0.2)
        out = run("import", "-window", str(panel.id), "-crop", f"1x1+{panel.width // 2}+40", "txt:-")
        background = re.search(r"#[0-9A-Fa-f]{6}", out).group(0)

        # What the compositor shows is the page, not the desktop through an
        # empty frame: the page's background covers much of the screen.
        def shown():
            shot = self.weston_screenshot("wayland-panel")
            histogram = run("convert", shot, "-fuzz", "2%", "-fill", "#00FF00", "-opaque", background,
                            "-fill", "#000000", "+opaque", "#00FF00", "-format", "%c", "histogram:info:-")
            found = re.search(r"(\d+):[^\n]*#00FF00", histogram)
            return int(found.group(1)) > 50000 if found else False

        if SHOTS:
            wait_until(f"the compositor to show the page's {background}", shown, limit=15, step=0.2)
        self.assertEqual(program.log_lines(), ["popup shown"])
        self.assertIsNone(program.process.poll())
        # Starting it again, as from the applications menu, leaves one running.
        status, _, took = program.start_again()
        self.assertEqual(status, 0)
        self.assertLess(took, 1.0)
        self.assertIsNone(program.process.poll())


def main():
    global PROGRAM, SHOTS
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROGRAM, SHOTS = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
