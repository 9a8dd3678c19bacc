#include "shell/gtk/program/tray_icon.hpp"

#include <cstring>
#include <string_view>

#include "shell/gtk/said.hpp"


namespace stillwend::shell::gtk {
namespace {

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// The bus answers at once whether a watcher runs; this only guards against
// a bus that hangs.
constexpr gint kAskBusMs = 250;
// How long the start waits for the watcher to list the item and say whether
// a host shows it, before it shows the XEmbed icon instead.
constexpr guint kDecisionMs = 1000;

// Where the pointer stands on the screen, if it can be told.
std::optional<Point> PointerPosition() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return Point{x, y};
}

// The unique name of the watcher on the bus; empty when none runs.
std::string WatcherOwner(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kWatcher),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kAskBusMs, nullptr,
                                                nullptr);
  if (!reply) return {};
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string found = owner;
  g_variant_unref(reply);
  return found;
}

std::optional<SymbolicIcon> SymbolicIconForHosts() {
  auto icon = PrepareSymbolicIcon(ProgramRuntimeFolder());
  if (icon) return *icon;
  // The hosts still get the picture itself.
  Say("tray: cannot prepare the symbolic icon: " + icon.error().message);
  return std::nullopt;
}

}  // namespace

Result<std::shared_ptr<TrayIcon>> TrayIcon::Create(const TrayOptions& options) {
  const Picture& icon = options.icon;
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return Error{"the icon picture is not valid"};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  if (!pixbuf) return Error{"the icon picture is too large"};
  Object<GdkPixbuf> picture(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < icon.height; ++y) {
    std::memcpy(gdk_pixbuf_get_pixels(pixbuf) + y * stride, icon.rgba.data() + std::size_t(y) * icon.width * 4,
                std::size_t(icon.width) * 4);
  }
  // A template picture is the one that follows the bar's colours.
  auto symbolic = options.isTemplate ? SymbolicIconForHosts() : std::nullopt;
  return std::shared_ptr<TrayIcon>(new TrayIcon(options, std::move(picture), std::move(symbolic)));
}

TrayIcon::TrayIcon(const TrayOptions& options, Object<GdkPixbuf> picture, std::optional<SymbolicIcon> symbolic)
    : picture_(std::move(picture)),
      isTemplate_(options.isTemplate),
      symbolic_(std::move(symbolic)),
      tooltip_(options.tooltip),
      cancel_(g_cancellable_new()) {
  // The session bus is already connected by the start's instance check.
  bus_ = Object<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus_) {
    UseStatusIcon();
    return;
  }
  const std::string watcher = WatcherOwner(bus_.get());
  watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, &TrayIcon::Appeared,
                                          &TrayIcon::Vanished, this, nullptr);
  watcherSignals_ = g_dbus_connection_signal_subscribe(bus_.get(), kWatcher, kWatcher, nullptr, kWatcherPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, &TrayIcon::WatcherSignalled, this,
                                                       nullptr);
  listSignals_ = g_dbus_connection_signal_subscribe(bus_.get(), kWatcher, "org.freedesktop.DBus.Properties",
                                                    "PropertiesChanged", kWatcherPath, kWatcher,
                                                    G_DBUS_SIGNAL_FLAGS_NONE, &TrayIcon::WatcherSignalled, this,
                                                    nullptr);
  if (watcher.empty()) {
    UseStatusIcon();
    return;
  }
  // Neither icon shows until the watcher has answered, so the tray never
  // shows the XEmbed icon for the moment before the item takes its place.
  decision_ = g_timeout_add(kDecisionMs, &TrayIcon::DecisionTimedOut, this);
  WatcherAppeared(watcher);
}

TrayIcon::~TrayIcon() { Destroy(); }

void TrayIcon::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  g_cancellable_cancel(cancel_.get());
  if (decision_ != 0) g_source_remove(decision_);
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (watcherSignals_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), watcherSignals_);
  if (listSignals_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), listSignals_);
  decision_ = watch_ = watcherSignals_ = listSignals_ = 0;
  item_.reset();
  status_.reset();
  itemShown_ = false;
  clickPoint_.reset();
}

void TrayIcon::OnClick(std::function<void()> listener) { click_.push_back(std::move(listener)); }
void TrayIcon::OnShown(std::function<void()> listener) { shown_.push_back(std::move(listener)); }
void TrayIcon::OnItemDropped(std::function<void()> listener) { dropped_.push_back(std::move(listener)); }
void TrayIcon::OnPointerEntered(std::function<void()> listener) { entered_.push_back(std::move(listener)); }

bool TrayIcon::IsShown() const { return itemShown_ || (status_ && status_->IsEmbedded()); }

Rect TrayIcon::Bounds() const { return status_ ? status_->Bounds() : Rect{}; }

std::optional<Point> TrayIcon::ClickPoint() const { return IsShown() ? clickPoint_ : std::nullopt; }

void TrayIcon::FireShown() {
  for (auto listeners = shown_; auto& listener : listeners) listener();
}

gboolean TrayIcon::DecisionTimedOut(gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  self->decision_ = 0;
  self->UseStatusIcon();
  return G_SOURCE_REMOVE;
}

void TrayIcon::UseStatusIcon() {
  if (decision_ != 0) g_source_remove(decision_);
  decision_ = 0;
  itemShown_ = false;
  if (status_ || destroyed_) return;
  clickPoint_.reset();
  status_ = std::make_unique<StatusTray>(
      picture_.get(), isTemplate_, tooltip_,
      StatusTray::Listeners{.pressed = [this](Point at) { Clicked(at); },
                            .embeddedChanged =
                                [this] {
                                  clickPoint_.reset();
                                  if (status_ && status_->IsEmbedded()) FireShown();
                                },
                            .pointerEntered =
                                [this] {
                                  for (auto listeners = entered_; auto& listener : listeners) listener();
                                }});
}

void TrayIcon::UseNotifierItem() {
  if (decision_ != 0) g_source_remove(decision_);
  decision_ = 0;
  if (itemShown_ || destroyed_) return;
  itemShown_ = true;
  status_.reset();
  clickPoint_.reset();
  FireShown();
}

// A click within the double-click time of the last one counted belongs to
// it: hosts send each press of a double click as a click of its own.
void TrayIcon::Clicked(std::optional<Point> at) {
  gint doubleClickMs = 400;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickMs, nullptr);
  const gint64 now = g_get_monotonic_time();
  if (lastClickUs_ != 0 && now - lastClickUs_ < gint64(doubleClickMs) * 1000) return;
  lastClickUs_ = now;
  clickPoint_ = at ? at : PointerPosition();
  for (auto listeners = click_; auto& listener : listeners) listener();
}

void TrayIcon::Appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  // The watcher asked about at the start is reported again here.
  if (self->watcher_ != owner) self->WatcherAppeared(owner);
}

void TrayIcon::Vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  self->watcher_.clear();
  self->UseStatusIcon();
}

// A watcher that appears, or comes back after a restart, lists the item
// afresh; the icon moves there once a host draws what it lists. The item
// offers what that watcher's host wants, so it is made anew for a host of
// another kind before the host reads it.
void TrayIcon::WatcherAppeared(const std::string& owner) {
  watcher_ = owner;
  seenListed_ = false;
  IdentifyTrayHost(bus_.get(), owner, cancel_.get(), [this, owner](TrayHost host) {
    if (watcher_ != owner) return;
    const ItemOffer offer = OfferFor(host);
    if (item_ && !(item_->Offer() == offer)) item_.reset();
    if (!item_) {
      item_ = std::make_unique<NotifierItem>(bus_.get(), offer, picture_.get(), isTemplate_, symbolic_, tooltip_,
                                             [this](std::optional<Point> at) { Clicked(at); });
    }
    item_->Register([this, owner](bool listed) {
      if (watcher_ != owner) return;
      if (listed) {
        CheckHosts();
      } else {
        UseStatusIcon();
      }
    });
  });
}

void TrayIcon::WatcherSignalled(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                GVariant* parameters, gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  if (self->watcher_.empty() || !self->item_) return;
  const std::string_view name = signal;
  if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered") return self->CheckHosts();
  if (name == "StatusNotifierItemUnregistered" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
    const char* gone = nullptr;
    g_variant_get(parameters, "(&s)", &gone);
    if (self->item_->IsAmong({gone})) self->ItemDropped();
    return;
  }
  if (name == "PropertiesChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    GVariant* items = g_variant_lookup_value(changed, "RegisteredStatusNotifierItems", G_VARIANT_TYPE("as"));
    g_variant_unref(changed);
    if (!items) return;
    std::vector<std::string> listed;
    gsize count = 0;
    const gchar** names = g_variant_get_strv(items, &count);
    listed.assign(names, names + count);
    g_free(names);
    g_variant_unref(items);
    // Only an item that the list held before can have been dropped from it:
    // a watcher may publish its list before it adds a newcomer.
    if (self->item_->IsAmong(listed)) {
      self->seenListed_ = true;
    } else if (self->seenListed_) {
      self->ItemDropped();
    }
  }
}

// The host refused the item: it goes, and the XEmbed icon shows instead.
// Another watcher, when one starts, gets a new item.
void TrayIcon::ItemDropped() {
  item_.reset();
  seenListed_ = false;
  UseStatusIcon();
  for (auto listeners = dropped_; auto& listener : listeners) listener();
}

// A watcher without a host lists the item for nobody: the XEmbed icon stays
// until a host registers. A watcher that cannot say is taken at its word.
void TrayIcon::CheckHosts() {
  g_dbus_connection_call(
      bus_.get(), kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancel_.get(),
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;
        }
        g_clear_error(&error);
        auto* self = static_cast<TrayIcon*>(data);
        bool hosted = true;
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) hosted = g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        if (self->watcher_.empty() || !self->item_) return;
        if (hosted) {
          self->UseNotifierItem();
        } else {
          self->UseStatusIcon();
        }
      },
      this);
}

}  // namespace stillwend::shell::gtk
