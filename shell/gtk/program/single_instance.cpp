#include "shell/gtk/program/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/folders.hpp"

namespace stillwend::shell::gtk {
namespace {

// The freedesktop application interface on the program's own name: a later
// start (or a launcher that speaks it) calls Activate.
constexpr char kObjectPath[] = "/com/fenmarsh/stillwend";
constexpr char kInterface[] = "org.freedesktop.Application";
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
// A running start answers at once; one that does not within this time is
// hung, or its loop has ended on the way out.
constexpr int kAskTimeoutMs = 800;
// A start that quits gives up its name and then its lock as its loop ends:
// a start that meets either on its way out tries again for this long, so
// that it runs once the other has gone instead of ending with it.
constexpr gint64 kRetryForUs = 1'000'000;
constexpr gulong kRetryStepUs = 50'000;

constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

GDBusNodeInfo* Introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// One line on standard error, dated as the program's other lines there.
void Say(const std::string& text) {
  GDateTime* now = g_date_time_new_now_local();
  gchar* stamp = g_date_time_format(now, "%Y/%m/%d %H:%M:%S");
  g_printerr("%s instance: %s\n", stamp, text.c_str());
  g_free(stamp);
  g_date_time_unref(now);
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::Claim(const std::filesystem::path& userData,
                                                      std::function<void()> asked) {
  std::unique_ptr<SingleInstance> claim(new SingleInstance(std::move(asked)));
  claim->Connect();
  // The lock file is made once by the first start ever; later starts only
  // open it, so a start that ends here has written nothing.
  const std::string path = (userData / "instance.lock").string();
  std::optional<gint64> deadline;
  for (;;) {
    const Name name = claim->TakeName();
    if (name == Name::asked) return nullptr;
    Lock lock = Lock::held;
    if (name != Name::unanswered) {
      int error = 0;
      lock = claim->TakeLock(path, error);
      if (lock == Lock::taken) return claim;
      if (lock == Lock::unavailable) {
        // A folder that takes no lock (a network home without its lock
        // service) must not keep the reminders from running.
        Say("cannot lock " + path + ": " + std::strerror(error) +
            "; this start runs without its check for another copy");
        return claim;
      }
    }
    const gint64 now = g_get_monotonic_time();
    if (!deadline) deadline = now + kRetryForUs;
    if (now >= *deadline) {
      const std::string app(kAppName);
      if (name == Name::unanswered) {
        Say("another copy of " + app + " holds its name on the session bus but does not answer; this start ends");
      } else if (name == Name::none) {
        Say(app + " already runs for this user; without a session bus this start cannot ask it to show its panel, "
                  "and ends");
      } else {
        Say(app + " already runs for this user where this start's session bus cannot reach it; this start ends");
      }
      return nullptr;
    }
    g_usleep(kRetryStepUs);
  }
}

void SingleInstance::Connect() {
  GError* error = nullptr;
  bus_ = Object<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  g_clear_error(&error);
  if (!bus_) return;
  // Exported before the name is taken, so that a start that finds the name
  // finds the object behind it too.
  static const GDBusInterfaceVTable vtable{&SingleInstance::MethodCalled, nullptr, nullptr, {}};
  registration_ = g_dbus_connection_register_object(bus_.get(), kObjectPath, Introspection()->interfaces[0], &vtable,
                                                    this, nullptr, nullptr);
}

SingleInstance::Name SingleInstance::TakeName() {
  if (!bus_) return Name::none;  // no session bus: the lock alone decides
  GError* error = nullptr;
  const std::string name(kAppId);
  GVariant* reply = g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);  // a bus that refuses names: the lock alone decides
    return Name::none;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    ownsName_ = true;
    return Name::owned;
  }
  GVariant* asked = g_dbus_connection_call_sync(bus_.get(), name.c_str(), kObjectPath, kInterface, "Activate",
                                                g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                                nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr,
                                                &error);
  g_clear_error(&error);
  if (!asked) return Name::unanswered;
  g_variant_unref(asked);
  return Name::asked;
}

SingleInstance::Lock SingleInstance::TakeLock(const std::string& path, int& error) {
  if (lock_ < 0) lock_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ < 0) {
    error = errno;
    return Lock::unavailable;
  }
  if (flock(lock_, LOCK_EX | LOCK_NB) == 0) return Lock::taken;
  error = errno;
  // Only this answer means that another start holds it.
  if (error == EWOULDBLOCK || error == EINTR) return Lock::held;
  close(lock_);
  lock_ = -1;
  return Lock::unavailable;
}

void SingleInstance::MethodCalled(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                  GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Activate") == 0) static_cast<SingleInstance*>(data)->asked_();
}

void SingleInstance::ReleaseName() {
  if (!ownsName_) return;
  ownsName_ = false;
  const std::string name(kAppId);
  GVariant* reply = g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

SingleInstance::~SingleInstance() {
  if (bus_) {
    ReleaseName();
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }
  if (lock_ >= 0) close(lock_);
}

}  // namespace stillwend::shell::gtk
