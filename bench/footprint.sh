#!/bin/bash
# footprint.sh [--runs N] [--idle S] [--toggles N] [--measure SCRIPT] [PROGRAM]
#
# --runs 0 skips the shared script and times only the panel.
# The resource footprint of the whole process tree of the program (default
# build/default/stillwend), measured the same way for every program:
#
# 1. The shared measuring script (default: measure-footprint.sh in
#    ../shared/bench/ from the project root, the shared folder beside it) runs
#    the program in a private X server with a tray host and reports the time
#    from exec to the tray icon being embedded, the CPU time and wake-ups of
#    an idle minute, and the memory of the tree with the panel hidden (PSS
#    summed over every process).
# 2. The panel: in a private desktop session (tests/e2e/session.sh: window
#    manager, compositor, tray host) the icon is clicked N times; each click
#    that opens the panel is timed to the panel's first pixel on screen (read
#    from the X server, which includes the compositor's drawing). The first
#    opening, which lays out and paints the page for the first time, is
#    reported apart from the later ones. Then, with the panel hidden again,
#    the idle window and the memory are measured once more.
#
# Goals: icon <= 250 ms; panel visible <= 50 ms after the click; idle minute
# <= 0.05 s CPU and <= 0.5 wake-ups/s; PSS <= 150 MB with the panel hidden.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
RUNS=5 IDLE=60 TOGGLES=10 MEASURE=$(dirname "$ROOT")/shared/bench/measure-footprint.sh
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --idle) IDLE=$2; shift 2 ;;
    --toggles) TOGGLES=$2; shift 2 ;;
    --measure) MEASURE=$2; shift 2 ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
PROGRAM=$(realpath "${1:-$ROOT/build/default/stillwend}")
[[ -x $PROGRAM ]] || { echo "footprint.sh: no program at $PROGRAM" >&2; exit 2; }
if [[ $RUNS -gt 0 && ! -x $MEASURE ]]; then
  {
    echo "footprint.sh: the shared measuring script is missing: no executable file at $MEASURE"
    echo "  It is looked for in shared/bench/ beside the project root. Name another with"
    echo "  --measure SCRIPT, or pass --runs 0 to time only the panel."
  } >&2
  exit 2
fi

status=0
if [[ $RUNS -gt 0 ]]; then
  "$MEASURE" stillwend --runs "$RUNS" --idle "$IDLE" -p libwebkit2gtk-4.1-0 -p libgtk-3-0 -- "$PROGRAM" || status=1
fi

"$ROOT/tests/e2e/session.sh" /usr/bin/python3 - "$PROGRAM" "$TOGGLES" "$IDLE" <<'EOF' || status=1
# Times tray click -> panel on screen. The click and the pixel go straight to
# the X server (a minimal client over its socket, clicking through XTEST):
# starting a tool per click or capturing the screen would take longer than
# the times measured here.
import os, re, shutil, socket, statistics, struct, subprocess, sys, tempfile, time

program, toggles, idle = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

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

def sample(pids):
    """CPU ticks and PSS (kB) summed over `pids`, and each thread's voluntary
    context switches."""
    ticks = pss = 0
    switches = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += sum(int(v) for v in fields[11:13])
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    switches[task] = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M).group(1))
            with open(f"/proc/{pid}/smaps_rollup") as f:
                pss += int(re.search(r"^Pss:\s+(\d+)", f.read(), re.M).group(1))
        except (OSError, AttributeError):
            pass
    return ticks, switches, pss

def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout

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

home = tempfile.mkdtemp(prefix="footprint-home.")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
prog = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
x = X()
try:
    deadline = time.monotonic() + 30
    while not (centre := icon_centre()):
        if time.monotonic() > deadline:
            sys.exit("footprint: no tray icon")
        time.sleep(0.05)
    time.sleep(5)  # the program settles: its pages load in the background
    # A point well inside where the panel opens below the icon.
    probe = (min(centre[0], 1920 - 8 - 170), 24 + 150)
    shown = []
    for i in range(toggles):
        background = x.pixel(*probe)
        clicked = time.monotonic()
        x.click(*centre)
        while x.pixel(*probe) == background and time.monotonic() - clicked < 10:
            time.sleep(0.001)
        shown.append(time.monotonic() - clicked)
        time.sleep(0.5)
        x.click(*centre)  # closes it
        time.sleep(0.7)
    ms = lambda v: f"{v * 1000:.0f}"
    print(f"{'stillwend':<10} {'panel_first_open_ms':<26} {ms(shown[0])} (click to the first pixel on screen)")
    if len(shown) > 1:
        later = shown[1:]
        print(f"{'stillwend':<10} {'panel_open_ms':<26} median={ms(statistics.median(later))} "
              f"max={ms(max(later))} n={len(later)} (later openings)")
    time.sleep(10)
    pids = tree(prog.pid)
    ticks0, switches0, _ = sample(pids)
    time.sleep(idle)
    pids = tree(prog.pid)
    ticks1, switches1, pss = sample(pids)
    hz = os.sysconf("SC_CLK_TCK")
    names = sorted(open(f"/proc/{p}/comm").read().strip() for p in pids if os.path.exists(f"/proc/{p}/comm"))
    print(f"{'stillwend':<10} {'opened_idle_cpu_s':<26} {(ticks1 - ticks0) / hz:.2f} over {idle} s (panel opened once, hidden)")
    # Threads that ended within the window are lost, as the shared script does.
    woken = sum(max(0, n - switches0.get(t, 0)) for t, n in switches1.items())
    print(f"{'stillwend':<10} {'opened_idle_ctxsw_vol':<26} {woken} ({woken / idle:.1f}/s)")
    print(f"{'stillwend':<10} {'opened_mem_pss_kb':<26} {pss} ({len(pids)} procs: {','.join(names)})")
finally:
    prog.terminate()
    prog.wait()
    shutil.rmtree(home, ignore_errors=True)
EOF
exit $status
