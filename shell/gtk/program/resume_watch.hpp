#pragma once
// Tells when the system has resumed from sleep, from logind's PrepareForSleep
// signal on the system bus. Without a system bus it stays silent.
#include <gio/gio.h>

#include <functional>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

class ResumeWatch {
 public:
  // `onResume` runs on the thread of the default main context.
  explicit ResumeWatch(std::function<void()> onResume);
  ~ResumeWatch();
  ResumeWatch(const ResumeWatch&) = delete;
  ResumeWatch& operator=(const ResumeWatch&) = delete;

 private:
  static void Connected(GObject* source, GAsyncResult* result, gpointer self);
  static void Signalled(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer self);

  std::function<void()> onResume_;
  Object<GCancellable> cancel_;
  Object<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace stillwend::shell::gtk
