#include "shell/gtk/program/tray_icon.hpp"

#include <cstring>

namespace stillwend::shell::gtk {
namespace {

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";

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
  return std::shared_ptr<TrayIcon>(new TrayIcon(options, std::move(picture)));
}

TrayIcon::TrayIcon(const TrayOptions& options, Object<GdkPixbuf> picture)
    : picture_(std::move(picture)),
      isTemplate_(options.isTemplate),
      tooltip_(options.tooltip),
      cancel_(g_cancellable_new()) {
  // The XEmbed icon goes out at once: a watcher, if there is one, answers
  // after a few round trips, and the icon then moves.
  UseStatusIcon();
  // The session bus is already connected by the start's instance check.
  bus_ = Object<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus_) return;
  watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, &TrayIcon::Appeared,
                                          &TrayIcon::Vanished, this, nullptr);
  hostSignals_ = g_dbus_connection_signal_subscribe(bus_.get(), nullptr, kWatcher, nullptr, "/StatusNotifierWatcher",
                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &TrayIcon::HostsChanged, this,
                                                    nullptr);
}

TrayIcon::~TrayIcon() { Destroy(); }

void TrayIcon::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  g_cancellable_cancel(cancel_.get());
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (hostSignals_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), hostSignals_);
  watch_ = hostSignals_ = 0;
  item_.reset();
  status_.reset();
  itemShown_ = false;
  clickPoint_.reset();
}

void TrayIcon::OnClick(std::function<void()> listener) { click_.push_back(std::move(listener)); }
void TrayIcon::OnShown(std::function<void()> listener) { shown_.push_back(std::move(listener)); }

bool TrayIcon::IsShown() const { return itemShown_ || (status_ && status_->IsEmbedded()); }

Rect TrayIcon::Bounds() const { return status_ ? status_->Bounds() : Rect{}; }

std::optional<Point> TrayIcon::ClickPoint() const { return IsShown() ? clickPoint_ : std::nullopt; }

void TrayIcon::FireShown() {
  for (auto listeners = shown_; auto& listener : listeners) listener();
}

void TrayIcon::UseStatusIcon() {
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
                                }});
}

void TrayIcon::UseNotifierItem() {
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

void TrayIcon::Appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  static_cast<TrayIcon*>(data)->WatcherAppeared();
}

void TrayIcon::Vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  self->watcherPresent_ = false;
  self->UseStatusIcon();
}

// A watcher that appears, or comes back after a restart, lists the item
// afresh; the icon moves there once a host draws what it lists.
void TrayIcon::WatcherAppeared() {
  watcherPresent_ = true;
  if (!item_) {
    item_ = std::make_unique<NotifierItem>(bus_.get(), picture_.get(), isTemplate_, tooltip_,
                                           [this](std::optional<Point> at) { Clicked(at); });
  }
  item_->Register([this](bool listed) {
    if (listed && watcherPresent_) CheckHosts();
  });
}

void TrayIcon::HostsChanged(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*,
                            gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  if (!self->watcherPresent_) return;
  if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0 ||
      g_strcmp0(signal, "StatusNotifierHostUnregistered") == 0) {
    self->CheckHosts();
  }
}

// A watcher without a host lists the item for nobody: the XEmbed icon stays
// until a host registers. A watcher that cannot say is taken at its word.
void TrayIcon::CheckHosts() {
  g_dbus_connection_call(
      bus_.get(), kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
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
        if (!self->watcherPresent_) return;
        if (hosted) {
          self->UseNotifierItem();
        } else {
          self->UseStatusIcon();
        }
      },
      this);
}

}  // namespace stillwend::shell::gtk
