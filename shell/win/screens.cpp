/*
 * Finds monitors and converts rectangles between physical and logical pixels. MonitorOf gathers a
 * monitor's bounds, work area and scale; the conversions without a given monitor choose one first,
 * then scale distances from its top-left corner. For physical pixels Windows names the nearest
 * monitor, while for logical ones MonitorMatching compares overlaps itself. Nothing is cached, so
 * each call sees the current layout.
 */
#include "shell/win/screens.hpp"

#include <shellapi.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <vector>

namespace stillwend::shell::win {

namespace {

UINT DpiOf(HMONITOR monitor) {
  UINT x = 96, y = 96;
  // Falling back to 96 also keeps a zero out of the divisor in ToLogical.
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
  return x;
}

struct Monitor {
  RECT bounds{};
  RECT work{};
  UINT dpi = 96;
  Rect Logical() const { return ToLogical(bounds, bounds, dpi); }
};

// The work area, less an auto-hiding taskbar that shows over it.
RECT WorkArea(const MONITORINFO& info) {
  APPBARDATA state{};
  state.cbSize = sizeof state;
  // A taskbar that does not hide is already left out of rcWork; only a hiding one reserves no
  // space there.
  if (!(SHAppBarMessage(ABM_GETSTATE, &state) & ABS_AUTOHIDE)) return info.rcWork;
  APPBARDATA bar{};
  bar.cbSize = sizeof bar;
  if (!SHAppBarMessage(ABM_GETTASKBARPOS, &bar)) return info.rcWork;
  return WorkBesideTaskbar(info.rcWork, info.rcMonitor, bar.rc, bar.uEdge);
}

Monitor MonitorOf(HMONITOR handle) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // A monitor that cannot be read becomes an empty one at 96 dpi, which has no area to win in
  // MonitorMatching.
  if (!GetMonitorInfoW(handle, &info)) return {};
  return {info.rcMonitor, WorkArea(info), DpiOf(handle)};
}

Display DisplayOf(const Monitor& monitor) {
  return {monitor.Logical(), ToLogical(monitor.work, monitor.bounds, monitor.dpi)};
}

std::vector<Monitor> Monitors() {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  std::vector<Monitor> monitors;
  for (HMONITOR handle : handles) monitors.push_back(MonitorOf(handle));
  return monitors;
}

Monitor PrimaryMonitor() {
  const POINT origin{0, 0};
  return MonitorOf(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
}

long long Overlap(const Rect& a, const Rect& b) {
  // Held at 0, or rectangles apart in both directions would multiply two negative lengths into a
  // positive area.
  const long long w = std::max(0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
  const long long h = std::max(0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
  return w * h;
}

// The monitor a logical rectangle lies on most; one on none (in a gap
// between monitors of different scales) counts as on the primary.
Monitor MonitorMatching(const Rect& logical) {
  const std::vector<Monitor> monitors = Monitors();
  Monitor best = PrimaryMonitor();
  long long bestArea = 0;
  // An empty rectangle would overlap nothing; as one pixel it still finds the monitor it lies on.
  const Rect probe{logical.x, logical.y, std::max(logical.width, 1), std::max(logical.height, 1)};
  for (const Monitor& monitor : monitors) {
    const long long area = Overlap(monitor.Logical(), probe);
    // On a tie the monitor listed first stays.
    if (area > bestArea) {
      bestArea = area;
      best = monitor;
    }
  }
  return best;
}

}  // namespace

int ToPhysical(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

Rect ToLogical(const RECT& r, const RECT& monitor, UINT dpi) {
  auto scale = [dpi](LONG v) { return MulDiv(v, 96, static_cast<int>(dpi)); };
  // On a monitor whose left edge is 1920, at 144 dpi, a left of 2220 is 300 from the edge, scales
  // to 200 and gives 2120.
  return {monitor.left + scale(r.left - monitor.left), monitor.top + scale(r.top - monitor.top), scale(r.right - r.left),
          scale(r.bottom - r.top)};
}

RECT ToPhysical(const Rect& r, const RECT& monitor, UINT dpi) {
  const int left = monitor.left + ToPhysical(r.x - monitor.left, dpi);
  const int top = monitor.top + ToPhysical(r.y - monitor.top, dpi);
  // Adds the scaled size to the corner instead of scaling the far edges, so a given logical size
  // has the same physical size at every position.
  return {left, top, left + ToPhysical(r.width, dpi), top + ToPhysical(r.height, dpi)};
}

UINT DpiNear(const RECT& physical) { return DpiOf(MonitorFromRect(&physical, MONITOR_DEFAULTTONEAREST)); }

Rect ToLogical(const RECT& physical) {
  const Monitor monitor = MonitorOf(MonitorFromRect(&physical, MONITOR_DEFAULTTONEAREST));
  return ToLogical(physical, monitor.bounds, monitor.dpi);
}

RECT ToPhysical(const Rect& logical) {
  const Monitor monitor = MonitorMatching(logical);
  return ToPhysical(logical, monitor.bounds, monitor.dpi);
}

RECT WorkBesideTaskbar(RECT work, const RECT& monitor, const RECT& bar, UINT edge) {
  RECT common{};
  // A taskbar on another monitor takes nothing from this work area.
  if (!IntersectRect(&common, &monitor, &bar)) return work;
  switch (edge) {
    case ABE_LEFT:
      // Each case can only shrink the area. A bar 48 wide at the left edge moves left from 0 to
      // 48, but a left already at 60 stays.
      work.left = std::max(work.left, bar.right);
      break;
    case ABE_TOP:
      work.top = std::max(work.top, bar.bottom);
      break;
    case ABE_RIGHT:
      work.right = std::min(work.right, bar.left);
      break;
    case ABE_BOTTOM:
      work.bottom = std::min(work.bottom, bar.top);
      break;
    default:
      break;
  }
  return work;
}

Display PrimaryScreen() { return DisplayOf(PrimaryMonitor()); }

Display ScreenMatching(const Rect& logical) { return DisplayOf(MonitorMatching(logical)); }

}  // namespace stillwend::shell::win
