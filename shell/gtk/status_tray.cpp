#include "shell/gtk/status_tray.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

// GtkStatusIcon is deprecated in favour of a D-Bus protocol that GTK 3 does
// not speak; it is the XEmbed tray icon that X11 tray hosts embed.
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

Object<GdkPixbuf> Recoloured(GdkPixbuf* picture, bool white) {
  Object<GdkPixbuf> copy(gdk_pixbuf_copy(picture));
  const int width = gdk_pixbuf_get_width(copy.get());
  const int height = gdk_pixbuf_get_height(copy.get());
  const int stride = gdk_pixbuf_get_rowstride(copy.get());
  const guint8 shade = white ? 255 : 0;
  guint8* pixels = gdk_pixbuf_get_pixels(copy.get());
  for (int y = 0; y < height; ++y) {
    for (guint8* px = pixels + y * stride; px < pixels + y * stride + width * 4; px += 4) {
      px[0] = px[1] = px[2] = shade;
    }
  }
  return copy;
}

Result<std::shared_ptr<StatusTray>> StatusTray::Create(const TrayOptions& options) {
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
  return std::shared_ptr<StatusTray>(new StatusTray(options, std::move(picture)));
}

StatusTray::StatusTray(const TrayOptions& options, Object<GdkPixbuf> picture)
    : isTemplate_(options.isTemplate), picture_(std::move(picture)), settings_(Retain(gtk_settings_get_default())) {
  // Made visible from the start: hiding and showing it again, as renaming
  // it would, upsets the size bookkeeping of the embedded window. Its window
  // class is the program's, which is what a tray host knows it by; the id
  // names nothing on X11.
  icon_ = Object<GtkStatusIcon>(gtk_status_icon_new_from_pixbuf(PictureNow().get()));
  if (!options.title.empty()) gtk_status_icon_set_title(icon_.get(), options.title.c_str());
  if (!options.tooltip.empty()) gtk_status_icon_set_tooltip_text(icon_.get(), options.tooltip.c_str());
  if (isTemplate_) {
    g_signal_connect(settings_.get(), "notify::gtk-theme-name", G_CALLBACK(&StatusTray::ThemeChanged), this);
    g_signal_connect(settings_.get(), "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(&StatusTray::ThemeChanged), this);
  }
  g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(&StatusTray::Pressed), this);
  g_signal_connect(icon_.get(), "notify::embedded", G_CALLBACK(&StatusTray::EmbeddedChanged), this);
  // The dock request goes out now, not when the loop next goes idle.
  gdk_display_flush(gdk_display_get_default());
}

StatusTray::~StatusTray() { Destroy(); }

Object<GdkPixbuf> StatusTray::PictureNow() const {
  if (isTemplate_) return Recoloured(picture_.get(), PrefersDark(settings_.get()));
  return Retain(picture_.get());
}

void StatusTray::ShowPicture() {
  if (icon_) gtk_status_icon_set_from_pixbuf(icon_.get(), PictureNow().get());
}

void StatusTray::ThemeChanged(GObject*, GParamSpec*, gpointer self) { static_cast<StatusTray*>(self)->ShowPicture(); }

gboolean StatusTray::Pressed(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // A double click sends a second press as well; only the plain presses count.
  if (event->type != GDK_BUTTON_PRESS) return TRUE;
  auto* self = static_cast<StatusTray*>(data);
  for (auto listeners = self->click_; auto& listener : listeners) listener();
  return TRUE;
}

void StatusTray::OnFirstEmbedded(std::function<void()> listener) { firstEmbedded_ = std::move(listener); }

void StatusTray::EmbeddedChanged(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<StatusTray*>(data);
  if (!self->icon_ || !gtk_status_icon_is_embedded(self->icon_.get()) || !self->firstEmbedded_) return;
  auto listener = std::move(self->firstEmbedded_);
  self->firstEmbedded_ = nullptr;
  listener();
}

void StatusTray::OnClick(std::function<void()> listener) { click_.push_back(std::move(listener)); }

Rect StatusTray::Bounds() const {
  // The place changes when a tray host embeds the icon, so it is read afresh.
  GdkRectangle area{};
  if (!icon_ || !gtk_status_icon_is_embedded(icon_.get()) ||
      !gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr)) {
    return {};
  }
  return {area.x, area.y, area.width, area.height};
}

void StatusTray::Destroy() {
  if (settings_) g_signal_handlers_disconnect_by_data(settings_.get(), this);
  settings_.reset();
  if (!icon_) return;
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  gtk_status_icon_set_visible(icon_.get(), FALSE);
  icon_.reset();
}

}  // namespace stillwend::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
