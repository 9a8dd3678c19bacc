#include "src/menubar.hpp"

#include <algorithm>
#include <utility>

#include "src/log.hpp"
#include "src/tray_picture.hpp"

namespace stillwend {
namespace {

constexpr int kPanelWidth = 340;
constexpr int kPanelHeight = 616;
// The page draws its caret in a strip this high above or below the panel's
// box, so the page is that much taller than the box.
constexpr int kCaretStrip = 7;
constexpr int kEdgeMargin = 8;
// The caret's base reaches 9 px either side of its tip, and the box's
// corners are rounded by 14 px: a tip this far from either end of the box
// keeps the whole base on the straight part of the edge.
constexpr int kCaretInset = 23;
// A press on the icon blurs an open panel just before the click arrives; a click
// this soon after the blur belongs to the same press and must not reopen it.
constexpr auto kBlurGrace = std::chrono::milliseconds(400);

}  // namespace

MenuBar::MenuBar(shell::Shell& shell, EventLog& log, SteadyNow now)
    : shell_(shell), now_(std::move(now)), log(log) {}

shell::WindowOptions MenuBar::PanelOptions() {
  shell::WindowOptions options;
  options.title = "Stillwend";
  options.url = "/";
  options.width = kPanelWidth;
  options.height = kPanelHeight;
  options.minWidth = kPanelWidth;
  options.maxWidth = kPanelWidth;
  options.fitContent = true;
  options.hidden = true;
  options.frameless = true;
  options.disableMinimise = true;
  options.disableMaximise = true;
  options.disableFullscreen = true;
  options.alwaysOnTop = true;
  options.skipTaskbar = true;
  options.transparent = true;
  options.panel = true;
  return options;
}

Status MenuBar::ready() {
  auto created = shell_.CreateTray({.id = "main",
                                    .icon = TrayPicture(),
                                    .isTemplate = true,
                                    .title = "",
                                    .tooltip = "Stillwend"});
  if (!created) return created.error();
  tray = *created;

  shell_.DeclareEvent(std::string(kPanelPlaced));
  panel = shell_.CreateWindow(PanelOptions());
  panel->OnBlur([this] {
    blurredAt = now_();
    hide();
  });
  panel->OnResize([this] {
    if (panel->IsVisible()) place();
  });
  panel->OnClose([this] {
    if (quitting) return false;
    hide();
    return true;
  });

  tray->OnClick([this] { toggle(); });

  shell_.OnBeforeQuit([this] {
    quitting = true;
    return false;
  });
  shell_.OnWillQuit([this] {
    shell_.RunOnMainAndWait([this] { tray->Destroy(); });
    return false;
  });
  return Ok();
}

void MenuBar::toggle() {
  if (blurredAt && now_() - *blurredAt < kBlurGrace) return;
  if (panel->IsVisible()) {
    hide();
  } else {
    show();
  }
}

void MenuBar::show() {
  shell_.RunOnMainAndWait([this] {
    // The height the page has on its home view, where it returned while
    // hidden: placed for it, the panel does not move once the page reports it.
    panel->SetContentSize(kPanelWidth, kPanelHeight + kCaretStrip);
    // Told again at each showing, in case the page was loaded anew meanwhile.
    caret.reset();
    place();
    panel->Show();
  });
  log.Printf("popup shown");
}

void MenuBar::present() {
  bool hidden = false;
  shell_.RunOnMainAndWait([&] { hidden = !panel->IsVisible(); });
  if (hidden) show();
}

void MenuBar::hide() {
  bool hidden = false;
  shell_.RunOnMainAndWait([&] {
    if (!panel->IsVisible()) return;
    panel->Hide();
    hidden = true;
  });
  if (hidden) log.Printf("popup hidden");
}

std::optional<shell::Rect> MenuBar::anchor() const {
  const shell::Rect icon = tray->Bounds();
  if (icon.width > 0 && icon.height > 0) return icon;
  if (const auto point = tray->ClickPoint()) return shell::Rect{point->x, point->y, 0, 0};
  return std::nullopt;
}

void MenuBar::place() {
  const shell::Rect bounds = panel->Bounds();
  const std::optional<shell::Rect> found = anchor();
  if (!found) return placeInCorner(bounds);
  const shell::Rect icon = *found;
  const shell::Rect area = shell_.DisplayMatching(icon).workArea;

  int x = icon.x + (icon.width - bounds.width) / 2;
  x = std::min(x, area.x + area.width - bounds.width - kEdgeMargin);
  x = std::max(x, area.x + kEdgeMargin);

  int y = icon.y + icon.height;
  y = std::min(y, area.y + area.height - bounds.height - kEdgeMargin);
  y = std::max(y, area.y);

  // Pushed in from the screen's edge, the panel is no longer centred on the
  // icon: the caret moves along the box to stay on the icon's centre.
  const int farthest = std::max(kCaretInset, bounds.width - kCaretInset);
  const int tip = std::clamp(icon.x + icon.width / 2 - x, kCaretInset, farthest);
  pointCaret({y + bounds.height <= icon.y ? CaretSide::bottom : CaretSide::top, tip});
  panel->SetPosition(x, y);
}

// The bar that holds the tray is the edge where the work area falls short of
// the screen; the panel stands in the work area's corner at that bar's end
// (trays sit at the right end of a bar), its caret towards the bar. Without
// a bar, the top-right corner.
void MenuBar::placeInCorner(const shell::Rect& bounds) {
  const shell::Display display = shell_.PrimaryDisplay();
  const shell::Rect screen = display.bounds;
  const shell::Rect area = display.workArea;
  enum class Edge { top, bottom, right, left };
  // In this order where two bars are equally deep.
  const std::pair<Edge, int> depths[] = {
      {Edge::top, area.y - screen.y},
      {Edge::bottom, screen.y + screen.height - area.y - area.height},
      {Edge::right, screen.x + screen.width - area.x - area.width},
      {Edge::left, area.x - screen.x},
  };
  const Edge bar = std::ranges::max(depths, {}, [](const auto& depth) { return depth.second; }).first;

  const int left = area.x + kEdgeMargin;
  const int right = area.x + area.width - bounds.width - kEdgeMargin;
  const int top = area.y + kEdgeMargin;
  const int bottom = area.y + area.height - bounds.height - kEdgeMargin;
  const int rightEnd = std::max(kCaretInset, bounds.width - kCaretInset);
  switch (bar) {
    case Edge::bottom:
      pointCaret({CaretSide::bottom, rightEnd});
      return panel->SetPosition(right, bottom);
    case Edge::left:
      pointCaret({CaretSide::top, kCaretInset});
      return panel->SetPosition(left, top);
    case Edge::top:
    case Edge::right:
      pointCaret({CaretSide::top, rightEnd});
      return panel->SetPosition(right, top);
  }
}

// Sent before the window moves or shows, so the page has turned its caret
// by the time it is drawn there.
void MenuBar::pointCaret(Caret next) {
  if (caret == next) return;
  caret = next;
  const char* side = next.side == CaretSide::bottom ? "bottom" : "top";
  panel->Send(kPanelPlaced, nlohmann::json{{"caret", side}, {"x", next.x}}.dump());
}

}  // namespace stillwend
