#pragma once
// The notification-area icon (Shell_NotifyIconW, version 4). A template
// picture is drawn black on a light taskbar and white on a dark one, and
// follows the theme as it changes; the picture is made at the small-icon size
// of the taskbar's scale; the icon comes back when Explorer restarts.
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
  using NotifyIcon = std::function<BOOL(DWORD, NOTIFYICONDATAW*)>;
  // The messages of the icon go to `owner` as `message`; `size` tells the
  // picture's size in pixels as the taskbar shows it now.
  TrayIcon(HWND owner, UINT message, TrayOptions options, NotifyIcon notify, std::function<int()> size);
  ~TrayIcon() override;

  // Adds the icon (also after Explorer restarted). The notification area
  // may refuse it while the taskbar starts: the icon is then pending.
  Status Add();
  bool Pending() const { return !added_ && !destroyed_; }
  bool HasPicture() const { return icon_ != nullptr; }
  void OnClick(std::function<void()> listener) override { click_.push_back(std::move(listener)); }
  // The pointer moved over the icon or pressed a button on it: a click may
  // well follow.
  void OnPointerCame(std::function<void()> listener) { came_.push_back(std::move(listener)); }
  Rect Bounds() const override;
  std::optional<Point> ClickPoint() const override { return clickPoint_; }
  void Destroy() override;

  // From the owner's window procedure.
  void Heard(WPARAM wParam, LPARAM lParam);
  // The theme or the taskbar's scale changed: the picture is made again.
  void Remake();
  // A click on the balloon runs `clicked`, when given.
  void Balloon(const std::string& text, std::function<void()> clicked = {});

 private:
  void Fill(NOTIFYICONDATAW& data) const;
  HICON MakeIcon() const;

  HWND owner_;
  UINT message_;
  TrayOptions options_;
  NotifyIcon notify_;
  std::function<int()> size_;
  HICON icon_ = nullptr;
  bool added_ = false;
  bool destroyed_ = false;
  std::optional<Point> clickPoint_;
  std::chrono::steady_clock::time_point lastSelect_{};
  std::vector<std::function<void()>> click_, came_;
  std::function<void()> balloonClick_;
};

// True when the taskbar is light (black template pictures stand out on it).
bool TaskbarIsLight();

// The small-icon size at the taskbar's scale: 16, 20, 24 or 32 pixels.
int TaskbarIconSize();

// A picture resampled to a square of `size` pixels, each one the
// coverage-weighted average of the source pixels under it.
Picture Resampled(const Picture& picture, int size);

}  // namespace stillwend::shell::win
