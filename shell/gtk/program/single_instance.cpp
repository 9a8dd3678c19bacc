#include "shell/gtk/program/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
// hung, and the new start ends all the same.
constexpr int kAskTimeoutMs = 800;

constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

GDBusNodeInfo* Introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::Claim(const std::filesystem::path& userData,
                                                      std::function<void()> asked) {
  std::unique_ptr<SingleInstance> claim(new SingleInstance(std::move(asked)));
  if (!claim->TakeName()) return nullptr;

  // The lock file is made once by the first start ever; later starts only
  // open it, so a start that ends here has written nothing.
  const std::string path = (userData / "instance.lock").string();
  claim->lock_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A folder that takes no lock must not keep the reminders from running.
  if (claim->lock_ >= 0 && flock(claim->lock_, LOCK_EX | LOCK_NB) != 0) return nullptr;
  return claim;
}

bool SingleInstance::TakeName() {
  GError* error = nullptr;
  bus_ = Object<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus_) {
    g_clear_error(&error);  // no session bus: the lock alone decides
    return true;
  }
  // Exported before the name is taken, so that a start that finds the name
  // finds the object behind it too.
  static const GDBusInterfaceVTable vtable{&SingleInstance::MethodCalled, nullptr, nullptr, {}};
  registration_ = g_dbus_connection_register_object(bus_.get(), kObjectPath, Introspection()->interfaces[0], &vtable,
                                                    this, nullptr, nullptr);
  const std::string name(kAppId);
  GVariant* reply = g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);  // a bus that refuses names: the lock alone decides
    return true;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    ownsName_ = true;
    return true;
  }
  GVariant* asked = g_dbus_connection_call_sync(bus_.get(), name.c_str(), kObjectPath, kInterface, "Activate",
                                                g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                                nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr,
                                                &error);
  if (asked) g_variant_unref(asked);
  g_clear_error(&error);
  return false;
}

void SingleInstance::MethodCalled(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                  GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Activate") == 0) static_cast<SingleInstance*>(data)->asked_();
}

SingleInstance::~SingleInstance() {
  if (lock_ >= 0) close(lock_);
  if (!bus_) return;
  if (ownsName_) {
    const std::string name(kAppId);
    GVariant* reply = g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", name.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

}  // namespace stillwend::shell::gtk
