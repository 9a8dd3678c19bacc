#!/usr/bin/env python3
"""The program's own figures, measured on its whole process tree in a private
desktop session (run by footprint.sh inside tests/e2e/session.sh).

Usage: footprint.py PROGRAM OPENINGS CARDS GRACE_S [REST]

1. At rest before any page: PSS and RSS of the tree once the icon is up.
2. The panel: click -> panel painted (the first pixel of the page on screen,
   read from the X server), from rest (with the click at once, and after
   the pointer rested on the icon for 300 ms; REST openings of each, 15
   unless given, each after the page host has ended) and while the page
   host is warm, and
   whether that first frame showed the program's state rather than the
   page's defaults; then PSS and RSS at rest once the grace period has
   passed.
3. Cards (a second run, one-minute interval): each card's lateness, from the
   end of its countdown to its first pixel on screen; each is answered
   "Done" and the panel is opened once between cards; then, with the
   reminders paused and the grace passed, PSS and RSS at rest again.

The click and the pixel go straight to the X server (a minimal client over
its socket, clicking through XTEST): starting a tool per click or capturing
the screen would take longer than the times measured. The end of a
countdown is read from the program's own timer: the scheduler's thread
sleeps in the kernel until that moment (an absolute CLOCK_MONOTONIC deadline
of a futex wait, read from /proc as root may).
"""
import json, os, re, shutil, socket, statistics, struct, subprocess, sys, tempfile, time

program, openings, cards, grace = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
rest_openings = int(sys.argv[5]) if len(sys.argv) > 5 else 15

class X:
    def __init__(self):
        number = re.match(r":(\d+)", os.environ["DISPLAY"]).group(1)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(f"/tmp/.X11-unix/X{number}")
        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = self.read(8)
        if head[0] != 1:
            raise RuntimeError("X connection refused")
        extra = self.read(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_len, = struct.unpack_from("<H", extra, 16)
        formats = extra[21]
        screens_at = 32 + (vendor_len + 3) // 4 * 4 + 8 * formats
        self.root, = struct.unpack_from("<I", extra, screens_at)
        name = b"XTEST"
        self.sock.sendall(struct.pack("<BxHHxx", 98, 2 + (len(name) + 3) // 4, len(name)) + name.ljust(8, b"\0"))
        reply = self.read(32)
        if reply[0] != 1 or not reply[8]:
            raise RuntimeError("the X server has no XTEST")
        self.xtest = reply[9]

    def read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("X connection closed")
            data += chunk
        return data

    def pixel(self, x, y):
        self.sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, self.root, x, y, 1, 1, 0xFFFFFFFF))
        reply = self.read(32)
        if reply[0] != 1:
            raise RuntimeError(f"X error {reply[1]}")
        data = self.read(struct.unpack_from("<I", reply, 4)[0] * 4)
        return data[:3]

    def image(self, x, y, width, height):
        """The region's pixels, 4 bytes each (blue, green, red, unused)."""
        self.sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, self.root, x, y, width, height, 0xFFFFFFFF))
        reply = self.read(32)
        if reply[0] != 1:
            raise RuntimeError(f"X error {reply[1]}")
        return self.read(struct.unpack_from("<I", reply, 4)[0] * 4)

    def fake(self, kind, detail, x=0, y=0):
        self.sock.sendall(struct.pack("<BBHBBxxIIxxxxxxxxhhxxxxxxxx", self.xtest, 2, 9, kind, detail, 0, self.root, x, y))

    def click(self, x, y):
        self.fake(6, 0, x, y)  # motion, absolute
        self.fake(4, 1)  # press
        self.fake(5, 1)  # release
        self.pixel(x, y)  # a round trip: the server has taken the click

def tree(root):
    """The PIDs of the process tree below and including `root`."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, queue = [], [root]
    while queue:
        pid = queue.pop()
        found.append(pid)
        queue.extend(children.get(pid, []))
    return found

def memory(root):
    """PSS and RSS in kB summed over the tree, and its processes' names."""
    pss = rss = 0
    names = []
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                text = f.read()
            pss += int(re.search(r"^Pss:\s+(\d+)", text, re.M).group(1))
            rss += int(re.search(r"^Rss:\s+(\d+)", text, re.M).group(1))
            with open(f"/proc/{pid}/comm") as f:
                names.append(f.read().strip())
        except (OSError, AttributeError):
            pass
    return pss, rss, sorted(names)

def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout

def window(name, width):
    """The geometry (x, y, width, height) of the program's visible window of
    that name and width."""
    for wid in run("xdotool", "search", "--onlyvisible", "--classname", "^stillwend$").split():
        info = run("xwininfo", "-id", wid)
        num = lambda k: int(re.search(rf"{k}:\s+(-?\d+)", info).group(1))
        if "IsViewable" in info and f'"{name}"' in info and num("Width") == width:
            return num("Absolute upper-left X"), num("Absolute upper-left Y"), width, num("Height")
    return None

def icon_centre():
    host = run("xdotool", "search", "--onlyvisible", "--classname", "^panel$").split()
    if not host:
        return None
    inside = set(re.findall(r"0x[0-9a-f]+", run("xwininfo", "-id", host[0], "-tree")))
    for wid in run("xdotool", "search", "--onlyvisible", "--classname", "^stillwend$").split():
        if "0x%x" % int(wid) in inside:
            info = run("xwininfo", "-id", wid)
            num = lambda k: int(re.search(rf"{k}:\s+(-?\d+)", info).group(1))
            return num("Absolute upper-left X") + num("Width") // 2, num("Absolute upper-left Y") + num("Height") // 2
    return None

def countdown_end(pid):
    """The end of the running countdown on the monotonic clock, or None."""
    now = time.monotonic()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/syscall") as f:
                fields = f.read().split()
            # futex(uaddr, op, val, timeout): FUTEX_WAIT_BITSET (9) on the
            # monotonic clock takes an absolute deadline.
            if len(fields) < 5 or fields[0] != "202":
                continue
            op = int(fields[2], 16)
            if op & ~0x180 != 9 or op & 0x100 or int(fields[4], 16) == 0:
                continue
            with open(f"/proc/{pid}/mem", "rb") as mem:
                mem.seek(int(fields[4], 16))
                sec, nsec = struct.unpack("<qq", mem.read(16))
            end = sec + nsec / 1e9
            if now < end < now + 7200:
                return end
        except (OSError, ValueError, struct.error):
            continue
    return None

def launch(settings=None):
    home = tempfile.mkdtemp(prefix="footprint-home.")
    config = os.path.join(home, ".config")
    if settings:
        os.makedirs(os.path.join(config, "Stillwend"))
        with open(os.path.join(config, "Stillwend", "settings.json"), "w") as f:
            f.write(settings)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config)
    prog = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not (centre := icon_centre()):
        if time.monotonic() > deadline:
            sys.exit("footprint: no tray icon")
        time.sleep(0.05)
    return prog, home, centre

def say(figure, value):
    print(f"{'stillwend':<10} {figure:<26} {value}", flush=True)

def say_memory(figure, root, note):
    pss, rss, names = memory(root)
    say(figure, f"PSS {pss} kB, RSS {rss} kB ({len(names)} procs: {','.join(names)}; {note})")
    return pss, rss

ms = lambda v: f"{v * 1000:.0f}"
x = X()

PANEL = (340, 623)
# The names of the reminder tiles on the home view, from the top of the
# panel's window (below a top bar, the caret's 7 px strip comes first): they
# stand still while the tiles' pictures move, and the page's defaults (no
# reminders) leave them empty.
TILE_NAMES = [(273 + 78 * row, 14) for row in range(5)]

def tile_names_match(first, settled):
    width = PANEL[0]
    differing = total = 0
    for top, height in TILE_NAMES:
        for row in range(top, top + height):
            for col in range(10, width - 10):
                at = (row * width + col) * 4
                total += 1
                differing += max(abs(first[at + i] - settled[at + i]) for i in range(3)) > 48
    return differing / total < 0.01

first_frames = []  # whether each opening's first frame showed the program's state

def open_panel(centre, hover=0.0):
    """Clicks the icon and waits for the panel's page on screen: the time.
    Notes in first_frames whether that first frame showed the state. With
    `hover`, the pointer rests on the icon that long before the click, as a
    hand does."""
    # The panel opens below the icon; a point well inside it.
    corner = (max(8, min(centre[0] - PANEL[0] // 2, 1920 - 8 - PANEL[0])), 24)
    probe = (corner[0] + PANEL[0] // 2, corner[1] + 150)
    background = x.pixel(*probe)
    if hover:
        x.fake(6, 0, *centre)
        x.pixel(*probe)
        time.sleep(hover)
    clicked = time.monotonic()
    x.click(*centre)
    while x.pixel(*probe) == background and time.monotonic() - clicked < 10:
        time.sleep(0.001)
    took = time.monotonic() - clicked
    first = x.image(*corner, *PANEL)
    time.sleep(0.4)
    first_frames.append(tile_names_match(first, x.image(*corner, *PANEL)))
    return took

# How long a hand rests the pointer on the icon before it clicks, at least.
HOVER = 0.3

def close_panel(centre):
    """Clicks the icon and waits for the panel to be gone, and for the time
    in which a click counts as part of the one that hid it."""
    x.click(*centre)
    deadline = time.monotonic() + 5
    while window("Stillwend", PANEL[0]) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.7)

# Run A: the panel, from rest and warm.
prog, home, centre = launch()
try:
    time.sleep(10)  # the start settles
    say_memory("rest_before_any_page", prog.pid, "10 s after the icon")
    cold, warm, hovered = [], [], []
    for sample in range(rest_openings):
        cold.append(open_panel(centre))
        time.sleep(0.1)
        close_panel(centre)
        for _ in range(max(0, openings // rest_openings - 1) if sample == 0 else max(1, openings // rest_openings)):
            warm.append(open_panel(centre))
            time.sleep(0.1)
            close_panel(centre)
        if sample == 0:
            say_memory("page_host_running", prog.pid, "panel hidden, within the grace period")
        # The pointer leaves the icon that it clicked, or it would not come
        # over it again for the hovered opening below.
        x.fake(6, 0, 960, 600)
        time.sleep(grace + 5)  # the page host ends
        if sample == 0:
            say_memory("rest_after_panel", prog.pid, f"panel opened {1 + len(warm)} times, hidden, grace passed")
        hovered.append(open_panel(centre, hover=HOVER))
        time.sleep(0.1)
        close_panel(centre)
        x.fake(6, 0, 960, 600)  # the pointer leaves the icon
        time.sleep(grace + 5)
    spread = lambda v: f"median={ms(statistics.median(v))} min={ms(min(v))} max={ms(max(v))} n={len(v)}"
    say("panel_open_from_rest_ms", f"{spread(cold)} all={','.join(ms(v) for v in cold)} "
        "(click to the first pixel of the page; the page host starts)")
    say("panel_open_hovered_ms", f"{spread(hovered)} all={','.join(ms(v) for v in hovered)} "
        f"(from rest, the pointer on the icon {HOVER * 1000:.0f} ms before the click)")
    say("panel_open_warm_ms", spread(warm))
    say("panel_first_frame_state", f"{sum(first_frames)} of {len(first_frames)} openings showed the program's "
        "state in their first frame (the tile names as they stand 0.4 s later)")
finally:
    prog.terminate()
    prog.wait()
    shutil.rmtree(home, ignore_errors=True)

if cards == 0:
    sys.exit(0)

# Run B: cards every minute, each answered, the panel opened between them.
PAUSE = (196, 159)  # the start/pause button of the home view, from the panel's corner
prog, home, centre = launch(json.dumps({"interval_minutes": 1, "language": "en"}))
try:
    time.sleep(10)
    start_pss, start_rss = say_memory("cards_run_rest_at_start", prog.pid, "one-minute reminders, before any page")
    late, opened = [], []
    for n in range(cards):
        end = None
        while end is None:
            end = countdown_end(prog.pid)
            time.sleep(0.2)
        while time.monotonic() < end - 1:
            time.sleep(0.2)
        probe = (960, 300)  # inside the card, which stands at 35% of the screen's height
        background = x.pixel(*probe)
        while x.pixel(*probe) == background and time.monotonic() < end + 20:
            time.sleep(0.002)
        late.append(time.monotonic() - end)
        time.sleep(0.5)
        card = window("Notification", 300)
        if card:
            x.click(card[0] + 200, card[1] + card[3] - 37)  # "Done"
        time.sleep(1.5)
        opened.append(open_panel(centre))
        time.sleep(0.5)
        close_panel(centre)
    say("card_lateness_ms", f"median={ms(statistics.median(late))} min={ms(min(late))} max={ms(max(late))} "
        f"n={len(late)} all={','.join(ms(t) for t in late)} (countdown end to the card's first pixel)")
    say("panel_open_between_cards_ms", f"median={ms(statistics.median(opened))} max={ms(max(opened))} n={len(opened)}")
    # Paused, no card is due: the page host ends after its grace.
    open_panel(centre)
    time.sleep(0.5)
    panel = window("Stillwend", 340)
    if panel:
        x.click(panel[0] + PAUSE[0], panel[1] + PAUSE[1])
    time.sleep(0.5)
    close_panel(centre)
    time.sleep(grace + 5)
    pss, rss = say_memory("rest_after_cards", prog.pid, f"{cards} cards and {cards + 1} openings, paused, grace passed")
    say("growth_after_cards_kb", f"PSS {pss - start_pss}, RSS {rss - start_rss}")
finally:
    prog.terminate()
    prog.wait()
    shutil.rmtree(home, ignore_errors=True)
