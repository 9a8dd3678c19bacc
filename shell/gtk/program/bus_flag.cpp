/*
 * Keeps a cached yes-or-no in step with a D-Bus service. The constructor subscribes, then reads
 * the first value with a blocking call; after that the main loop drives everything. A signal that
 * carries the value sets it, one that only hints at a change starts an asynchronous query, and the
 * service's arrival or departure asks anew or resets to no. The count in heard_ settles which came
 * later, a signal or a query's answer. The free functions decode the variants for the protocols'
 * callbacks.
 */
#include "shell/gtk/program/bus_flag.hpp"

#include <cstdint>

namespace stillwend::shell::gtk {

namespace {

// A service that is there answers at once; one that hangs must not hold up
// the main loop for long.
constexpr int kQueryTimeoutMs = 1000;

}  // namespace

// Unwraps box after box by recursion, so a boolean inside two variants still reads as that
// boolean. Null gives none, which lets a failed lookup be passed straight in.
std::optional<bool> BooleanIn(GVariant* value) {
  if (!value) return std::nullopt;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    Variant inner(g_variant_get_variant(value));
    return BooleanIn(inner.get());
  }
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value) != FALSE;
}

// Takes "(b)" and "(v)" alike, but "(bb)" gives none. The reply itself must not be null.
std::optional<bool> BooleanReply(GVariant* reply) {
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(reply) != 1) return std::nullopt;
  Variant value(g_variant_get_child_value(reply, 0));
  return BooleanIn(value.get());
}

FlagProtocol::Heard PropertyHeard(const char* interface, const char* member, GVariant* parameters,
                                  const char* propertyInterface, const char* property) {
  if (g_strcmp0(interface, "org.freedesktop.DBus.Properties") != 0 || g_strcmp0(member, "PropertiesChanged") != 0 ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
    return {};
  }
  const char* changedInterface = nullptr;
  GVariant* changed = nullptr;
  const char** invalidated = nullptr;
  // The strings are borrowed from `parameters`, so `invalidated` needs only its array freed, with
  // g_free. The dictionary comes as a new reference, which changedOwned drops.
  g_variant_get(parameters, "(&s@a{sv}^a&s)", &changedInterface, &changed, &invalidated);
  Variant changedOwned(changed);
  FlagProtocol::Heard heard;
  if (g_strcmp0(changedInterface, propertyInterface) == 0) {
    // Looked up without an expected type, so a value that is present but not boolean differs from
    // an absent one: the first leads to a new query, the second only when the property is listed
    // as invalidated.
    Variant value(g_variant_lookup_value(changed, property, nullptr));
    if (auto flag = BooleanIn(value.get())) {
      heard = {FlagProtocol::Heard::value, *flag};
    } else if (value || g_strv_contains(invalidated, property)) {
      heard = {FlagProtocol::Heard::askAgain};
    }
  }
  g_free(invalidated);
  return heard;
}

std::unique_ptr<BusFlag> BusFlag::Watch(GDBusConnection* bus, const FlagProtocol& protocol, std::string path,
                                        std::function<void()> changed) {
  return std::unique_ptr<BusFlag>(new BusFlag(bus, protocol, std::move(path), std::move(changed)));
}

BusFlag::BusFlag(GDBusConnection* bus, const FlagProtocol& protocol, std::string path, std::function<void()> changed)
    : bus_(Retain(bus)),
      protocol_(protocol),
      path_(std::move(path)),
      changed_(std::move(changed)),
      cancel_(g_cancellable_new()) {
  // Subscribed first, so that no change falls between the answer and the
  // subscription.
  subscription_ = g_dbus_connection_signal_subscribe(bus, protocol_.name, nullptr, nullptr, path_.c_str(), nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &BusFlag::Signalled, this, nullptr);
  nameWatch_ = g_bus_watch_name_on_connection(bus, protocol_.name, G_BUS_NAME_WATCHER_FLAGS_NONE, &BusFlag::Appeared,
                                              &BusFlag::Vanished, this, nullptr);
  // The service is never started for this: a desktop that does not run it
  // tells nothing.
  GError* error = nullptr;
  // Blocks the caller for at most kQueryTimeoutMs. On failure the flag stays at no, and Appeared
  // asks again once the service is seen on the bus.
  Variant reply(g_dbus_connection_call_sync(bus, protocol_.name, path_.c_str(), protocol_.interface, protocol_.method,
                                            protocol_.arguments ? protocol_.arguments() : nullptr, nullptr,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, nullptr, &error));
  if (!reply) {
    g_error_free(error);
    return;
  }
  // Written directly, not through Set, so that `changed` does not run before Watch has returned
  // the flag.
  value_ = protocol_.reply(reply.get()).value_or(false);
}

BusFlag::~BusFlag() {
  // Queries on their way hold a bare pointer to this flag. Cancelling makes Answered end with
  // G_IO_ERROR_CANCELLED and return before it uses that pointer.
  g_cancellable_cancel(cancel_.get());
  g_bus_unwatch_name(nameWatch_);
  g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void BusFlag::Set(bool value) {
  if (value == value_) return;
  value_ = value;
  changed_();
}

namespace {

// A query on its way, and how many values the flag had heard from signals
// when it was sent.
struct Asked {
  BusFlag* flag;
  std::uint64_t heard;
};

}  // namespace

void BusFlag::AskAgain() {
  g_dbus_connection_call(bus_.get(), protocol_.name, path_.c_str(), protocol_.interface, protocol_.method,
                         protocol_.arguments ? protocol_.arguments() : nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, cancel_.get(), &BusFlag::Answered,
                         new Asked{this, heard_});
}

void BusFlag::Answered(GObject* bus, GAsyncResult* result, gpointer data) {
  // Copied and freed first, so no early return below leaks it. The count decides whether the
  // answer still holds: sent at 3 and answered at 4, it is dropped, because a signal or departure
  // came in between.
  const Asked asked = *static_cast<Asked*>(data);
  delete static_cast<Asked*>(data);
  GError* error = nullptr;
  Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error));
  // Cancelled: the flag is gone.
  if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  if (error) g_error_free(error);
  // A signal since the query was sent is the later word: Lock, for one,
  // says what no query tells.
  if (asked.heard != asked.flag->heard_) return;
  // An error, a timeout or a reply that does not tell the flag counts as no, so a flag that was
  // yes turns to no and `changed` runs.
  asked.flag->Set(reply ? asked.flag->protocol_.reply(reply.get()).value_or(false) : false);
}

void BusFlag::Signalled(GDBusConnection*, const char*, const char*, const char* interface, const char* member,
                        GVariant* parameters, gpointer data) {
  auto* self = static_cast<BusFlag*>(data);
  const FlagProtocol::Heard heard = self->protocol_.signal(interface, member, parameters);
  if (heard.kind == FlagProtocol::Heard::value) {
    // Counted even when the value is the same as before, since it still outdates a query sent
    // earlier.
    ++self->heard_;
    self->Set(heard.flag);
  }
  if (heard.kind == FlagProtocol::Heard::askAgain) self->AskAgain();
}

void BusFlag::Appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  static_cast<BusFlag*>(data)->AskAgain();
}

void BusFlag::Vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<BusFlag*>(data);
  // Counted like a signal, so that a late answer from the departed service cannot turn the flag
  // back to yes.
  ++self->heard_;
  self->Set(false);
}

}  // namespace stillwend::shell::gtk
