#pragma once
// One running start of the program per user. The first start owns the
// program's name on the session bus, through which a later start asks it to
// show itself, and holds a lock in the user-data folder, which decides where
// there is no session bus (or where two sessions of one user each have one).
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

class SingleInstance {
 public:
  // This start's claim, or none when another start runs; that one has been
  // asked to show itself when the session bus could reach it, and standard
  // error says why otherwise. `asked` runs in the main loop each time a
  // later start asks this one.
  static std::unique_ptr<SingleInstance> Claim(const std::filesystem::path& userData, std::function<void()> asked);
  // Gives up the name, then the lock: a start that finds the name free may
  // still find the lock held for a moment, and waits for it.
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  enum class Name { owned, none, asked, unanswered };
  enum class Lock { taken, held, unavailable };

  explicit SingleInstance(std::function<void()> asked) : asked_(std::move(asked)) {}
  void Connect();
  // Takes the program's name on the bus, or asks its owner to show itself.
  // `none`: no bus, or one that refuses names, so the lock alone decides.
  Name TakeName();
  void ReleaseName();
  // `error` tells why when the lock is unavailable.
  Lock TakeLock(const std::string& path, int& error);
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
