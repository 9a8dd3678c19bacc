#pragma once
// Displays and their work areas in logical pixels: the program is aware of
// each monitor's scale (per-monitor v2), so Windows hands it physical pixels
// that are scaled here by the monitor's own factor.
#include "shell/shell.hpp"
#include "shell/win/win32.hpp"

namespace stillwend::shell::win {

// The scale of the monitor nearest to a physical rectangle, as dots per inch (96 is 100%).
UINT DpiNear(const RECT& physical);
Rect ToLogical(const RECT& physical, UINT dpi);
RECT ToPhysical(const Rect& logical, UINT dpi);
int ToPhysical(int logical, UINT dpi);

Display PrimaryScreen();
Display ScreenMatching(const Rect& logical);

}  // namespace stillwend::shell::win
