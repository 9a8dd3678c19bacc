#!/usr/bin/python3
"""first_frame.py X Y WIDTH HEIGHT OUT.png [LIMIT_S]

Watches a region of the screen: prints "ready" once it has seen the region
stand still, then saves the first picture of the region that differs from it
to OUT.png and prints "changed MS" (milliseconds after "ready"), or prints
"unchanged" after LIMIT_S seconds (default 30). Runs with Debian's python3,
whose GObject bindings read the screen.
"""
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    x, y, width, height = (int(v) for v in sys.argv[1:5])
    out = sys.argv[5]
    limit = float(sys.argv[6]) if len(sys.argv) > 6 else 30.0
    Gdk.init([])
    root = Gdk.get_default_root_window()
    grab = lambda: Gdk.pixbuf_get_from_window(root, x, y, width, height)
    # What the region shows once it has stood still for a moment: a window
    # of an earlier test may still be on its way off the screen.
    before = grab().get_pixels()
    while True:
        time.sleep(0.2)
        now = grab().get_pixels()
        if now == before:
            break
        before = now
    print("ready", flush=True)
    began = time.monotonic()
    while time.monotonic() - began < limit:
        shot = grab()
        if shot.get_pixels() != before:
            shot.savev(out, "png", [], [])
            print(f"changed {(time.monotonic() - began) * 1000:.0f}", flush=True)
            return
        # Often enough to see every frame, seldom enough to leave the
        # program being watched its processor.
        time.sleep(0.003)
    print("unchanged", flush=True)


if __name__ == "__main__":
    main()
