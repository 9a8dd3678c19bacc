#pragma once
// One yes-or-no that a service on D-Bus tells: read at once with a short
// query, then followed through the service's signals, and no while the
// service is not on the bus. Nothing is polled: a change arrives as a signal.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

// How one service tells the flag.
struct FlagProtocol {
  // What a signal of the service means for the flag.
  struct Heard {
    enum Kind { nothing, value, askAgain } kind = nothing;
    bool flag = false;
  };

  const char* name;       // the service's name on the bus
  const char* interface;  // of the query
  const char* method;
  // The query's arguments (a floating reference, or null for none).
  GVariant* (*arguments)();
  // The flag in the query's reply; none when the reply does not tell it.
  std::optional<bool> (*reply)(GVariant* reply);
  // Every signal from the service on the object is offered here.
  Heard (*signal)(const char* interface, const char* member, GVariant* parameters);
};

class BusFlag {
 public:
  // The flag of the object at `path`, told as `protocol` (a constant that
  // outlives the flag) says. `changed` runs on the main thread
  // each time the flag changes, never from within this call.
  static std::unique_ptr<BusFlag> Watch(GDBusConnection* bus, const FlagProtocol& protocol, std::string path,
                                        std::function<void()> changed);
  ~BusFlag();
  BusFlag(const BusFlag&) = delete;
  BusFlag& operator=(const BusFlag&) = delete;

  bool Value() const { return value_; }

 private:
  BusFlag(GDBusConnection* bus, const FlagProtocol& protocol, std::string path, std::function<void()> changed);
  void Set(bool value);
  void AskAgain();
  static void Answered(GObject* bus, GAsyncResult* result, gpointer asked);
  static void Signalled(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* member, GVariant* parameters, gpointer self);
  static void Appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void Vanished(GDBusConnection*, const char* name, gpointer self);

  Object<GDBusConnection> bus_;
  const FlagProtocol& protocol_;
  std::string path_;
  std::function<void()> changed_;
  Object<GCancellable> cancel_;
  guint subscription_ = 0;
  guint nameWatch_ = 0;
  bool value_ = false;
  std::uint64_t heard_ = 0;  // values heard from signals and departures, so far
};

// Reads a boolean out of a variant, itself boxed or not; none for any other type.
std::optional<bool> BooleanIn(GVariant* value);
// The boolean that a reply of one value carries, itself boxed or not.
std::optional<bool> BooleanReply(GVariant* reply);

// What a PropertiesChanged signal tells of one boolean property: its new
// value, that it must be asked again, or nothing.
FlagProtocol::Heard PropertyHeard(const char* interface, const char* member, GVariant* parameters,
                                  const char* propertyInterface, const char* property);

}  // namespace stillwend::shell::gtk
