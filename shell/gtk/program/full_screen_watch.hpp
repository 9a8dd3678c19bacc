#pragma once
// Whether the window with the focus fills its whole screen, as the window
// manager tells it on X11 (EWMH): the root window's _NET_ACTIVE_WINDOW, and
// on that window _NET_WM_STATE holding _NET_WM_STATE_FULLSCREEN, or a frame
// that covers a whole monitor without being merely maximised. Followed
// through property and configure events; nothing is polled.
#include <gdk/gdk.h>

#include <functional>
#include <memory>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

class FullScreenWatch {
 public:
  // None without an X display. `changed` runs on the main thread each time
  // FullScreen() changes.
  static std::unique_ptr<FullScreenWatch> Start(std::function<void()> changed);
  ~FullScreenWatch();
  FullScreenWatch(const FullScreenWatch&) = delete;
  FullScreenWatch& operator=(const FullScreenWatch&) = delete;

  bool FullScreen() const { return fullScreen_; }

 private:
  FullScreenWatch(GdkDisplay* display, std::function<void()> changed);
  // Reads which window has the focus and whether it fills its screen.
  void Follow();
  void Recount();
  bool Fills(unsigned long window) const;
  static GdkFilterReturn Filter(GdkXEvent* event, GdkEvent*, gpointer self);

  Object<GdkDisplay> display_;
  std::function<void()> changed_;
  unsigned long root_ = 0;
  unsigned long active_ = 0;   // the window with the focus, none when 0
  bool activeIsOurs_ = false;  // a window of this process, whose events the toolkit chooses
  bool fullScreen_ = false;
  bool telling_ = false;  // the first answer, in the constructor, is only kept
};

}  // namespace stillwend::shell::gtk
