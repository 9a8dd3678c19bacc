#include "src/menubar.hpp"

#include <algorithm>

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
    caretSide.reset();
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
  if (!found) {
    // No icon to stand beside: the corner where trays usually are.
    const shell::Rect area = shell_.PrimaryDisplay().workArea;
    pointCaret(CaretSide::top);
    panel->SetPosition(area.x + area.width - bounds.width - kEdgeMargin, area.y + kEdgeMargin);
    return;
  }
  const shell::Rect icon = *found;
  const shell::Rect area = shell_.DisplayMatching(icon).workArea;

  int x = icon.x + (icon.width - bounds.width) / 2;
  x = std::min(x, area.x + area.width - bounds.width - kEdgeMargin);
  x = std::max(x, area.x + kEdgeMargin);

  int y = icon.y + icon.height;
  y = std::min(y, area.y + area.height - bounds.height - kEdgeMargin);
  y = std::max(y, area.y);

  pointCaret(y + bounds.height <= icon.y ? CaretSide::bottom : CaretSide::top);
  panel->SetPosition(x, y);
}

// Sent before the window moves or shows, so the page has turned its caret
// by the time it is drawn there.
void MenuBar::pointCaret(CaretSide side) {
  if (caretSide == side) return;
  caretSide = side;
  panel->Send(kPanelPlaced, side == CaretSide::bottom ? R"({"caret":"bottom"})" : R"({"caret":"top"})");
}

}  // namespace stillwend
