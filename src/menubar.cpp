#include "src/menubar.hpp"

#include <algorithm>

#include "src/log.hpp"
#include "src/tray_picture.hpp"

namespace stillwend {
namespace {

constexpr int kPanelWidth = 340;
constexpr int kPanelHeight = 616;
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
    panel->SetContentSize(kPanelWidth, kPanelHeight);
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

  panel->SetPosition(x, y);
}

}  // namespace stillwend
