#pragma once
// One running start of the program per user. The first start owns the
// program's name on the session bus, through which a later start asks it to
// show itself, and holds a lock in the user-data folder, which decides where
// there is no session bus (or where two sessions of one user each have one).
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

class SingleInstance {
 public:
  // This start's claim, or none when another start runs; that one has been
  // asked to show itself when the session bus could reach it. `asked` runs
  // in the main loop each time a later start asks this one.
  static std::unique_ptr<SingleInstance> Claim(const std::filesystem::path& userData, std::function<void()> asked);
  // Gives up the name and the lock.
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  explicit SingleInstance(std::function<void()> asked) : asked_(std::move(asked)) {}
  // Whether the program's name could be taken on the bus; false when
  // another start owns it, which has then been asked to show itself.
  bool TakeName();
  static void MethodCalled(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                           gpointer self);

  std::function<void()> asked_;
  Object<GDBusConnection> bus_;
  guint registration_ = 0;
  bool ownsName_ = false;
  int lock_ = -1;
};

}  // namespace stillwend::shell::gtk
