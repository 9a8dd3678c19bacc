#include "shell/gtk/program/status_tray.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cctype>
#include <string>

// GtkStatusIcon is deprecated in favour of a D-Bus protocol that GTK 3 does
// not speak (notifier_item.hpp speaks it); it is the XEmbed tray icon that
// X11 tray hosts embed.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace stillwend::shell::gtk {

bool PrefersDark(GtkSettings* settings) {
  gboolean preferDark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  return preferDark || name.find("dark") != std::string::npos;
}

Object<GdkPixbuf> Recoloured(GdkPixbuf* picture, std::array<guint8, 3> colour) {
  Object<GdkPixbuf> copy(gdk_pixbuf_copy(picture));
  const int width = gdk_pixbuf_get_width(copy.get());
  const int height = gdk_pixbuf_get_height(copy.get());
  const int stride = gdk_pixbuf_get_rowstride(copy.get());
  guint8* pixels = gdk_pixbuf_get_pixels(copy.get());
  for (int y = 0; y < height; ++y) {
    for (guint8* px = pixels + y * stride; px < pixels + y * stride + width * 4; px += 4) {
      std::copy(colour.begin(), colour.end(), px);
    }
  }
  return copy;
}

Object<GdkPixbuf> Recoloured(GdkPixbuf* picture, bool white) {
  const guint8 shade = white ? 255 : 0;
  return Recoloured(picture, {shade, shade, shade});
}

std::optional<std::array<guint8, 3>> TrayHostForeground(GdkDisplay* display, unsigned long hostWindow) {
  if (!GDK_IS_X11_DISPLAY(display) || hostWindow == 0) return std::nullopt;
  ::Display* x = GDK_DISPLAY_XDISPLAY(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(x, hostWindow, gdk_x11_get_xatom_by_name_for_display(display, "_NET_SYSTEM_TRAY_COLORS"),
                                        0, 12, False, XA_CARDINAL, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  std::optional<std::array<guint8, 3>> colour;
  // Foreground, error, warning and success colours, 16 bits a channel.
  if (status == Success && type == XA_CARDINAL && format == 32 && count >= 3 && data) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    colour = std::array<guint8, 3>{guint8((values[0] & 0xffff) >> 8), guint8((values[1] & 0xffff) >> 8),
                                   guint8((values[2] & 0xffff) >> 8)};
  }
  if (data) XFree(data);
  return colour;
}

StatusTray::StatusTray(GdkPixbuf* picture, bool isTemplate, const std::string& tooltip, Listeners listeners)
    : picture_(Retain(picture)),
      isTemplate_(isTemplate),
      listeners_(std::move(listeners)),
      settings_(Retain(gtk_settings_get_default())) {
  // Made visible from the start: hiding and showing it again, as renaming
  // it would, upsets the size bookkeeping of the embedded window. Its window
  // class is the program's, which is what a tray host knows it by.
  icon_ = Object<GtkStatusIcon>(gtk_status_icon_new_from_pixbuf(picture));
  ShowPicture();
  if (!tooltip.empty()) gtk_status_icon_set_tooltip_text(icon_.get(), tooltip.c_str());
  if (isTemplate_) {
    g_signal_connect(settings_.get(), "notify::gtk-theme-name", G_CALLBACK(&StatusTray::ThemeChanged), this);
    g_signal_connect(settings_.get(), "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(&StatusTray::ThemeChanged), this);
    gdk_window_add_filter(nullptr, &StatusTray::Filter, this);
  }
  g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(&StatusTray::Pressed), this);
  g_signal_connect(icon_.get(), "notify::embedded", G_CALLBACK(&StatusTray::EmbeddedChanged), this);
  // The dock request goes out now, not when the loop next goes idle.
  gdk_display_flush(gdk_display_get_default());
}

StatusTray::~StatusTray() {
  if (isTemplate_) gdk_window_remove_filter(nullptr, &StatusTray::Filter, this);
  if (embedded_) g_signal_handlers_disconnect_by_data(embedded_, this);
  g_signal_handlers_disconnect_by_data(settings_.get(), this);
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  gtk_status_icon_set_visible(icon_.get(), FALSE);
}

bool StatusTray::IsEmbedded() const { return gtk_status_icon_is_embedded(icon_.get()); }

Rect StatusTray::Bounds() const {
  // The place changes when a tray host embeds the icon, so it is read afresh.
  GdkRectangle area{};
  if (!IsEmbedded() || !gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr)) return {};
  return {area.x, area.y, area.width, area.height};
}

void StatusTray::ShowPicture() {
  Object<GdkPixbuf> shown = !isTemplate_ ? Retain(picture_.get())
                            : hostColour_ ? Recoloured(picture_.get(), *hostColour_)
                                          : Recoloured(picture_.get(), PrefersDark(settings_.get()));
  gtk_status_icon_set_from_pixbuf(icon_.get(), shown.get());
}

void StatusTray::ThemeChanged(GObject*, GParamSpec*, gpointer self) { static_cast<StatusTray*>(self)->ShowPicture(); }

// The tray host is the owner of the screen's tray selection; its colours are
// read when the icon embeds and whenever the host changes them.
void StatusTray::WatchHost() {
  GdkDisplay* display = gdk_display_get_default();
  host_ = 0;
  if (GDK_IS_X11_DISPLAY(display) && IsEmbedded()) {
    ::Display* x = GDK_DISPLAY_XDISPLAY(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    host_ = XGetSelectionOwner(x, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str()));
    if (host_ != 0) {
      gdk_x11_display_error_trap_push(display);
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(x, host_, &attributes)) {
        XSelectInput(x, host_, attributes.your_event_mask | PropertyChangeMask | StructureNotifyMask);
      }
      gdk_x11_display_error_trap_pop_ignored(display);
    }
  }
  const auto colour = TrayHostForeground(display, host_);
  if (colour == hostColour_) return;
  hostColour_ = colour;
  ShowPicture();
}

GdkFilterReturn StatusTray::Filter(GdkXEvent* event, GdkEvent*, gpointer data) {
  auto* self = static_cast<StatusTray*>(data);
  const auto* x = static_cast<const XEvent*>(event);
  if (x->type == PropertyNotify && self->host_ != 0 && x->xproperty.window == self->host_ &&
      x->xproperty.atom == gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), "_NET_SYSTEM_TRAY_COLORS")) {
    self->WatchHost();
  }
  return GDK_FILTER_CONTINUE;
}

gboolean StatusTray::Pressed(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // The second press of a double click arrives as a plain press too; the
  // tray above tells them apart by time.
  if (event->type == GDK_BUTTON_PRESS) {
    static_cast<StatusTray*>(data)->listeners_.pressed({int(event->x_root), int(event->y_root)});
  }
  return TRUE;
}

// The widget that the tray host embeds is the status icon's own; it is
// found through its window, and told when the pointer comes.
void StatusTray::WatchPointer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return;
  GdkWindow* window = gdk_x11_window_lookup_for_display(display, gtk_status_icon_get_x11_window_id(icon_.get()));
  gpointer widget = nullptr;
  if (window) gdk_window_get_user_data(window, &widget);
  if (!widget || widget == embedded_) return;
  embedded_ = static_cast<GtkWidget*>(widget);
  gdk_window_set_events(window, GdkEventMask(gdk_window_get_events(window) | GDK_ENTER_NOTIFY_MASK));
  g_signal_connect(embedded_, "enter-notify-event", G_CALLBACK(&StatusTray::PointerEntered), this);
  g_signal_connect(embedded_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<StatusTray*>(self)->embedded_ = nullptr;
                   }), this);
}

gboolean StatusTray::PointerEntered(GtkWidget*, GdkEventCrossing*, gpointer data) {
  auto* self = static_cast<StatusTray*>(data);
  if (self->listeners_.pointerEntered) self->listeners_.pointerEntered();
  return FALSE;
}

void StatusTray::EmbeddedChanged(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<StatusTray*>(data);
  self->WatchPointer();
  if (self->isTemplate_) self->WatchHost();
  if (self->listeners_.embeddedChanged) self->listeners_.embeddedChanged();
}

}  // namespace stillwend::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
