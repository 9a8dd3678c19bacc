#pragma once
// The notification-area icon (Shell_NotifyIconW, version 4). A template
// picture is drawn black on a light taskbar and white on a dark one, and
// follows the theme as it changes; the icon comes back when Explorer restarts.
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "shell/shell.hpp"
#include "shell/win/win32.hpp"

#include <shellapi.h>

namespace stillwend::shell::win {

class TrayIcon final : public Tray {
 public:
  // The messages of the icon go to `owner` as `message`.
  TrayIcon(HWND owner, UINT message, TrayOptions options);
  ~TrayIcon() override;

  Status Add();  // also after Explorer restarted
  void OnClick(std::function<void()> listener) override { click_.push_back(std::move(listener)); }
  Rect Bounds() const override;
  std::optional<Point> ClickPoint() const override { return clickPoint_; }
  void Destroy() override;

  // From the owner's window procedure.
  void Heard(WPARAM wParam, LPARAM lParam);
  void ThemeChanged();
  // A click on the balloon runs `clicked`, when given.
  void Balloon(const std::string& text, std::function<void()> clicked = {});

 private:
  void Fill(NOTIFYICONDATAW& data) const;
  HICON MakeIcon() const;

  HWND owner_;
  UINT message_;
  TrayOptions options_;
  HICON icon_ = nullptr;
  bool added_ = false;
  bool destroyed_ = false;
  std::optional<Point> clickPoint_;
  std::chrono::steady_clock::time_point lastSelect_{};
  std::vector<std::function<void()>> click_;
  std::function<void()> balloonClick_;
};

// True when the taskbar is light (black template pictures stand out on it).
bool TaskbarIsLight();

}  // namespace stillwend::shell::win
