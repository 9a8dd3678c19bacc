// One running start per user, as a later start meets the running one: on
// its way out, hung, where the session bus cannot reach it, or on a folder
// that takes no lock. This test plays the running start; another process
// makes the later one.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.hpp"

namespace stillwend::testing {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  int status = -1;    // 3: the start would run; 0: it ended
  std::string error;  // what it said on standard error
  std::chrono::milliseconds took{};
};

// A later start of the program, as far as the instance check goes, with
// these variables added to the environment.
Outcome AnotherStart(const std::vector<std::pair<std::string, std::string>>& variables) {
  gchar** environment = g_get_environ();
  for (const auto& [name, value] : variables) {
    environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
  }
  gchar* argv[] = {const_cast<gchar*>(STILLWEND_ANOTHER_START), nullptr};
  gchar* error = nullptr;
  gint wait = 0;
  Outcome outcome;
  const auto began = std::chrono::steady_clock::now();
  if (g_spawn_sync(nullptr, argv, environment, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &error, &wait,
                   nullptr)) {
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    outcome.error = error ? error : "";
  }
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  g_free(error);
  g_strfreev(environment);
  return outcome;
}

// The program's name on the session bus, owned by a connection with no
// object behind it: a start that asks its owner finds no running copy.
class HeldName {
 public:
  HeldName() {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", std::string(kAppId).c_str(), 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 answer = 0;
    if (reply) g_variant_get(reply, "(u)", &answer);
    if (reply) g_variant_unref(reply);
    EXPECT_EQ(answer, 1u) << "the name was free";
  }
  ~HeldName() { Release(); }
  void Release() {
    if (!bus_) return;
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    bus_ = nullptr;
  }

 private:
  GDBusConnection* bus_ = nullptr;
};

// The lock in the user-data folder, held by this process.
class HeldLock {
 public:
  HeldLock() {
    auto folder = ResolveFolder("userData");
    if (!folder) {
      ADD_FAILURE() << folder.error().message;
      return;
    }
    fd_ = open((*folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST(SingleInstance, ALaterStartWaitsAboutASecondForACopyOnItsWayOutAndSaysWhyItEnds) {
  const std::pair<std::string, std::string> noBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
  const std::pair<std::string, std::string> noLocks{"LD_PRELOAD", STILLWEND_REFUSED_FLOCK};
  const std::string line = R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d instance: )";
  struct Case {
    std::string name;
    bool holdName, holdLock;
    bool released;  // given up a moment after the later start began
    std::vector<std::pair<std::string, std::string>> environment;
    int status;
    std::string said;  // a pattern of the whole of standard error
  };
  for (const Case& c : std::vector<Case>{
           {"the name of a copy on its way out", true, false, true, {}, 3, ""},
           {"the name of a copy that never answers", true, false, false, {}, 0,
            line + "another copy of Stillwend holds its name on the session bus but does not answer; this start ends\n$"},
           {"the lock of a copy on its way out", false, true, true, {}, 3, ""},
           {"the lock of a copy beyond this session bus", false, true, false, {}, 0,
            line + "Stillwend already runs for this user where this start's session bus cannot reach it; "
                   "this start ends\n$"},
           {"the lock of a copy on its way out, without a bus", false, true, true, {noBus}, 3, ""},
           {"the lock of a copy without a bus", false, true, false, {noBus}, 0,
            line + "Stillwend already runs for this user; without a session bus this start cannot ask it to show "
                   "its panel, and ends\n$"},
           {"a folder that takes no lock", false, false, false, {noLocks}, 3,
            line + "cannot lock .*/instance\\.lock: No locks available; this start runs without its check for "
                   "another copy\n$"},
           {"a folder that takes no lock, without a bus", false, false, false, {noBus, noLocks}, 3,
            line + "cannot lock .*: No locks available; .*\n$"},
       }) {
    SCOPED_TRACE(c.name);
    std::optional<HeldName> name;
    std::optional<HeldLock> lock;
    if (c.holdName) name.emplace();
    if (c.holdLock) lock.emplace();
    auto later = std::async(std::launch::async, [&] { return AnotherStart(c.environment); });
    if (c.released) {
      std::this_thread::sleep_for(300ms);
      if (name) name->Release();
      if (lock) lock->Release();
    }
    const Outcome outcome = later.get();
    EXPECT_EQ(outcome.status, c.status);
    if (c.said.empty()) {
      EXPECT_EQ(outcome.error, "");
    } else {
      EXPECT_TRUE(std::regex_search(outcome.error, std::regex(c.said))) << outcome.error;
    }
    if (c.status == 0) {
      EXPECT_GE(outcome.took, 900ms) << "it ended without waiting for the other copy to go";
    }
    EXPECT_LT(outcome.took, 10s);
  }
}

}  // namespace
}  // namespace stillwend::testing
