#include "shell/win/screens.hpp"

#include <shellscalingapi.h>

#include <vector>

namespace stillwend::shell::win {

namespace {

UINT DpiOf(HMONITOR monitor) {
  UINT x = 96, y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
  return x;
}

Display DisplayOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return {};
  const UINT dpi = DpiOf(monitor);
  return {ToLogical(info.rcMonitor, dpi), ToLogical(info.rcWork, dpi)};
}

}  // namespace

int ToPhysical(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

Rect ToLogical(const RECT& r, UINT dpi) {
  auto scale = [dpi](LONG v) { return MulDiv(v, 96, static_cast<int>(dpi)); };
  return {scale(r.left), scale(r.top), scale(r.right - r.left), scale(r.bottom - r.top)};
}

RECT ToPhysical(const Rect& r, UINT dpi) {
  const int left = ToPhysical(r.x, dpi);
  const int top = ToPhysical(r.y, dpi);
  return {left, top, left + ToPhysical(r.width, dpi), top + ToPhysical(r.height, dpi)};
}

UINT DpiNear(const RECT& physical) { return DpiOf(MonitorFromRect(&physical, MONITOR_DEFAULTTONEAREST)); }

Display PrimaryScreen() {
  const POINT origin{0, 0};
  return DisplayOf(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
}

Display ScreenMatching(const Rect& logical) {
  // The rectangle is in logical pixels; each monitor is compared in its own.
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  Display best = PrimaryScreen();
  long long bestArea = 0;
  for (HMONITOR monitor : monitors) {
    const Display display = DisplayOf(monitor);
    const Rect& b = display.bounds;
    const long long w = std::max(0, std::min(b.x + b.width, logical.x + logical.width) - std::max(b.x, logical.x));
    const long long h = std::max(0, std::min(b.y + b.height, logical.y + logical.height) - std::max(b.y, logical.y));
    if (w * h > bestArea) {
      bestArea = w * h;
      best = display;
    }
  }
  return best;
}

}  // namespace stillwend::shell::win
