#pragma once
// Displays and their work areas in logical pixels: the program is aware of
// each monitor's scale (per-monitor v2), so Windows hands it physical pixels
// that are scaled here by the monitor's own factor. Each monitor keeps its
// physical top-left corner, and distances from it are scaled, so that the
// logical rectangles of monitors of different scales neither overlap nor
// shift, and a position maps back to the monitor it came from.
#include "shell/shell.hpp"
#include "shell/win/win32.hpp"

namespace stillwend::shell::win {

// The scale of the monitor nearest to a physical rectangle, as dots per inch (96 is 100%).
UINT DpiNear(const RECT& physical);
int ToPhysical(int logical, UINT dpi);

// Between physical and logical pixels on the monitor nearest to the rectangle.
Rect ToLogical(const RECT& physical);
RECT ToPhysical(const Rect& logical);

// The same on a given monitor (its physical bounds and scale).
Rect ToLogical(const RECT& physical, const RECT& monitor, UINT dpi);
RECT ToPhysical(const Rect& logical, const RECT& monitor, UINT dpi);

// A work area without the strip that an auto-hiding taskbar takes when it
// shows along `edge` (ABE_LEFT, ABE_TOP, ABE_RIGHT, ABE_BOTTOM), where that
// taskbar lies on the monitor: a window placed in it is never under the bar.
RECT WorkBesideTaskbar(RECT work, const RECT& monitor, const RECT& bar, UINT edge);

Display PrimaryScreen();
Display ScreenMatching(const Rect& logical);

}  // namespace stillwend::shell::win
