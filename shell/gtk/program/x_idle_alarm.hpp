#pragma once
// Idle time on an X server, from the SYNC extension's IDLETIME counter: one
// alarm rings as the counter passes the idle time and another as input sets
// it back, so the server tells both moments and nothing here is polled.
#include <gdk/gdk.h>

#include <chrono>
#include <functional>
#include <memory>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

class XIdleAlarm {
 public:
  // None without an X display whose server keeps the counter. `changed`
  // runs on the main thread each time Idle() changes.
  static std::unique_ptr<XIdleAlarm> Set(std::chrono::milliseconds after, std::function<void()> changed);
  ~XIdleAlarm();
  XIdleAlarm(const XIdleAlarm&) = delete;
  XIdleAlarm& operator=(const XIdleAlarm&) = delete;

  // No keyboard or pointer input has reached the server for the idle time.
  bool Idle() const { return idle_; }

 private:
  XIdleAlarm(GdkDisplay* display, std::chrono::milliseconds after, std::function<void()> changed);
  bool Arm();
  static GdkFilterReturn Filter(GdkXEvent* event, GdkEvent*, gpointer self);

  Object<GdkDisplay> display_;
  std::chrono::milliseconds after_;
  std::function<void()> changed_;
  int eventBase_ = 0;
  unsigned long counter_ = 0;
  unsigned long idleAlarm_ = 0;
  unsigned long backAlarm_ = 0;
  bool idle_ = false;
};

// Whether the X server is XWayland, whose idle time counts only the input
// that reaches X programs, not the input to the desktop's own windows.
bool OnXWayland();

}  // namespace stillwend::shell::gtk
