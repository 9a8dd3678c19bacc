/*
 * Publishes the tray icon as a D-Bus object and turns a host's Activate call into a call of
 * activated_. The constructor exports the object and then takes a bus name for it; Register comes
 * after that and asks the watcher to list it. Hosts pull what they draw through PropertyRead, and
 * a theme change only sends NewIcon, on which they can read the pixmaps again. The owner of GNOME
 * Shell's bus name is tracked alongside, since it decides how an activation is answered.
 */
#include "shell/gtk/program/notifier_item.hpp"

#include <unistd.h>

#include "platform/folders.hpp"
#include "shell/gtk/program/status_tray.hpp"

namespace stillwend::shell::gtk {
namespace {

constexpr char kObjectPath[] = "/StatusNotifierItem";
constexpr char kInterface[] = "org.kde.StatusNotifierItem";
// The interface, less the Menu property that only some hosts are offered.
constexpr char kInterfaceBegins[] =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconThemePath' type='s' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>";
constexpr char kMenuProperty[] = "<property name='Menu' type='o' access='read'/>";
constexpr char kInterfaceEnds[] =
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

// Each description is parsed once and kept for the life of the program, so the returned pointer
// stays valid. GDBus serves only declared properties, so leaving Menu out of the XML hides it from
// reads and introspection alike, which an error on reading it would not do.
GDBusInterfaceInfo* Interface(bool withMenu) {
  static GDBusNodeInfo* const plain =
      g_dbus_node_info_new_for_xml((std::string(kInterfaceBegins) + kInterfaceEnds).c_str(), nullptr);
  static GDBusNodeInfo* const menu =
      g_dbus_node_info_new_for_xml((std::string(kInterfaceBegins) + kMenuProperty + kInterfaceEnds).c_str(), nullptr);
  return (withMenu ? menu : plain)->interfaces[0];
}

GVariant* NoPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Item names are unique per process and per item.
std::string ItemName() {
  // Counted up before use: in process 4242 the first item is org.kde.StatusNotifierItem-4242-1 and
  // the next ends in -2, even if the first has gone by then.
  static int made = 0;
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++made);
}

}  // namespace

bool ListsItem(std::string_view entry, std::string_view busName, std::string_view uniqueName) {
  for (const std::string_view owner : {busName, uniqueName}) {
    // An empty owner, such as a name that was never obtained, would be a prefix of every entry and
    // so has to be skipped.
    if (owner.empty() || !entry.starts_with(owner)) continue;
    const std::string_view rest = entry.substr(owner.size());
    // A prefix alone is not enough: for the owner ":1.7", the entry ":1.7/StatusNotifierItem"
    // matches, while ":1.72/StatusNotifierItem" leaves "2/StatusNotifierItem" and does not.
    if (rest.empty() || rest.front() == '/' || rest.front() == '@') return true;
  }
  return false;
}

GVariant* NotifierPixmaps(GdkPixbuf* picture) {
  const int width = gdk_pixbuf_get_width(picture);
  const int height = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guint8* pixels = gdk_pixbuf_get_pixels(picture);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  for (int scale = 1; scale <= 3; ++scale) {
    const int w = width * scale, h = height * scale;
    // Four bytes a pixel with no padding between rows: a 22 by 22 picture at scale 3 is 66 by 66
    // and takes 17424 bytes.
    std::string argb(std::size_t(w) * h * 4, '\0');
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The integer division repeats pixels: at scale 3, columns 6 to 8 all read source column
        // 2. Source rows are stepped by stride, as a pixbuf may pad them. The factor 4 requires a
        // picture with an alpha channel; one with three bytes a pixel would be misread.
        const guint8* in = pixels + (y / scale) * stride + (x / scale) * 4;
        char* out = argb.data() + (std::size_t(y) * w + x) * 4;
        // The pixbuf holds R, G, B, A and the protocol wants A, R, G, B, so 10 20 30 FF becomes FF
        // 10 20 30. Writing single bytes keeps the order the same on any machine.
        out[0] = char(in[3]);
        out[1] = char(in[0]);
        out[2] = char(in[1]);
        out[3] = char(in[2]);
      }
    }
    // The array copies the bytes, so argb may go at the end of each round; the builder takes over
    // the floating variant.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", w, h, bytes);
  }
  return g_variant_builder_end(&list);
}

NotifierItem::NotifierItem(GDBusConnection* bus, ItemOffer offer, GdkPixbuf* picture, bool isTemplate,
                           std::optional<SymbolicIcon> symbolic, std::string tooltip, Activated activated)
    : bus_(Retain(bus)),
      offer_(offer),
      picture_(Retain(picture)),
      isTemplate_(isTemplate),
      symbolic_(offer.symbolicName ? symbolic.value_or(SymbolicIcon{}) : SymbolicIcon{}),
      tooltip_(std::move(tooltip)),
      activated_(std::move(activated)),
      settings_(Retain(gtk_settings_get_default())),
      cancel_(g_cancellable_new()),
      menu_(offer.menu ? std::make_unique<EmptyMenu>(bus) : nullptr) {
  shellWatch_ = g_bus_watch_name_on_connection(bus, "org.gnome.Shell", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &NotifierItem::ShellAppeared, &NotifierItem::ShellVanished, this,
                                               nullptr);
  static const GDBusInterfaceVTable vtable{&NotifierItem::MethodCalled, &NotifierItem::PropertyRead, nullptr, {}};
  // Exported before the name is taken, so a host that reacts to the name finds an object to read.
  // If this fails, registration_ stays 0 and Register reports failure.
  registration_ = g_dbus_connection_register_object(bus, kObjectPath, Interface(offer.menu), &vtable, this, nullptr,
                                                    nullptr);
  if (registration_ == 0) return;
  // A name of the item's own, the way items are found on the bus by hosts
  // that look for them there; taking it takes one round trip, done before
  // the watcher is told.
  const std::string name = ItemName();
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  // On any other answer name_ stays empty: IsAmong then goes by the connection alone, and the
  // destructor has no name to release.
  if (answer == 1) name_ = name;
  // Only a template picture is recoloured to suit the theme, so any other has no reason to
  // announce a new icon.
  if (isTemplate_) {
    g_signal_connect(settings_.get(), "notify::gtk-theme-name", G_CALLBACK(&NotifierItem::ThemeChanged), this);
    g_signal_connect(settings_.get(), "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(&NotifierItem::ThemeChanged), this);
  }
}

NotifierItem::~NotifierItem() {
  // A registration still under way then ends as cancelled, and its callback is dropped uncalled.
  g_cancellable_cancel(cancel_.get());
  // The settings object is shared by the whole program and outlives the item, so handlers left on
  // it would run with a dangling pointer.
  g_signal_handlers_disconnect_by_data(settings_.get(), this);
  if (shellWatch_ != 0) g_bus_unwatch_name(shellWatch_);
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
  // Releasing the name tells hosts that found the item by it that it is
  // gone; a watcher that listed it by the connection sees it go with the
  // program (an item goes before that only when the watcher dropped it).
  if (!name_.empty()) {
    g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReleaseName", g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
    // The call above is only queued; without the flush, a program that exits right after could end
    // before the release is sent.
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  }
}

void NotifierItem::Register(std::function<void(bool)> done) {
  if (registration_ == 0) return done(false);
  // The callback has to outlive this function, so it moves to the heap. The lambda gets it alone
  // and not the item, which may be gone by then, and takes ownership first, so it is freed on
  // every outcome.
  auto* pending = new std::function<void(bool)>(std::move(done));
  // Registered by its object path, which a watcher pairs with the caller's
  // connection. Registered by name, GNOME Shell's AppIndicator extension
  // also watches the name, and when the name's first report reaches it
  // before the item's properties do, it clears what it has read and fails
  // on reading it again: it drops the item.
  g_dbus_connection_call(
      bus_.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
      "RegisterStatusNotifierItem", g_variant_new("(s)", kObjectPath), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      -1, cancel_.get(),
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (reply) g_variant_unref(reply);
        // Any reply counts as listed, whatever it holds. An error, such as no watcher on the bus,
        // gives false.
        if (!cancelled) (*done)(reply != nullptr);
      },
      pending);
}

bool NotifierItem::IsAmong(const std::vector<std::string>& listed) const {
  const char* unique = g_dbus_connection_get_unique_name(bus_.get());
  for (const auto& entry : listed) {
    // Both forms are needed: Register gives only a path, which a watcher pairs with the
    // connection, as in ":1.42/StatusNotifierItem", while a host that found the item by its name
    // lists that name.
    if (ListsItem(entry, name_, unique ? unique : "")) return true;
  }
  return false;
}

void NotifierItem::ShellAppeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  // Kept as the unique name because that is how the bus marks a call's sender, so MethodCalled can
  // compare the two directly.
  static_cast<NotifierItem*>(data)->shellOwner_ = owner;
}

void NotifierItem::ShellVanished(GDBusConnection*, const char*, gpointer data) {
  static_cast<NotifierItem*>(data)->shellOwner_.clear();
}

GVariant* NotifierItem::Pixmaps() const {
  // Recoloured anew on each read, so the pixmaps follow the theme of the moment and nothing cached
  // has to be renewed. The temporary picture lives until NotifierPixmaps has copied its pixels.
  return NotifierPixmaps(isTemplate_ ? Recoloured(picture_.get(), PrefersDark(settings_.get())).get()
                                     : picture_.get());
}

void NotifierItem::ThemeChanged(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<NotifierItem*>(data);
  g_dbus_connection_emit_signal(self->bus_.get(), nullptr, kObjectPath, kInterface, "NewIcon", nullptr, nullptr);
}

void NotifierItem::MethodCalled(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<NotifierItem*>(data);
  // No other gestures: only the activation does something.
  if (g_strcmp0(method, "Activate") != 0) return g_dbus_method_invocation_return_value(invocation, nullptr);
  gint32 x = 0, y = 0;
  g_variant_get(parameters, "(ii)", &x, &y);
  // GNOME Shell's AppIndicator extension counts a press and its release as
  // a double click, and so activates on a single click, only until an
  // activation has succeeded; from then on it wants two clicks. Answered
  // with an error, it keeps activating on each click (and notes the error
  // in its log). Every other host gets a plain answer.
  if (!self->shellOwner_.empty() && self->shellOwner_ == sender) {
    g_dbus_method_invocation_return_dbus_error(invocation, "com.fenmarsh.Stillwend.Error.ClickAgain",
                                               "activated; a single click activates again");
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // Runs after the answer is sent, so the host does not wait for whatever the activation does.
  // Only (0, 0) counts as no point: (0, 30), at the left edge of the screen, is passed on.
  self->activated_(x == 0 && y == 0 ? std::nullopt : std::optional<Point>(Point{x, y}));
}

GVariant* NotifierItem::PropertyRead(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                     GError** error, gpointer data) {
  auto* self = static_cast<NotifierItem*>(data);
  const std::string_view name = property;
  const std::string title(kAppName);
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id" || name == "Title") return g_variant_new_string(title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconThemePath") return g_variant_new_string(self->symbolic_.themePath.c_str());
  // Empty when the offer allows no symbolic name or none was given, which leaves IconPixmap as the
  // picture to draw.
  if (name == "IconName") return g_variant_new_string(self->symbolic_.name.c_str());
  if (name == "IconPixmap") return self->Pixmaps();
  if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return NoPixmaps();
  // The tooltip goes in the title field; the icon name, the pixmaps and the longer text stay
  // empty.
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", NoPixmaps(), self->tooltip_.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu" && self->menu_) {
    // D-Bus allows no empty object path, so a menu that could not be exported is answered with
    // another valid one.
    return g_variant_new_object_path(self->menu_->IsExported() ? EmptyMenu::kObjectPath : "/NO_DBUSMENU");
  }
  // GDBus requires an error to be set whenever a property read returns null.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace stillwend::shell::gtk
