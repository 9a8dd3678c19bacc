#pragma once
// The tray icon as an XEmbed status icon, for X11 tray hosts. It embeds
// whenever a tray host appears, so a host that starts after the icon still
// receives it.
#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/owned.hpp"
#include "shell/shell.hpp"

namespace stillwend::shell::gtk {

class StatusTray {
 public:
  struct Listeners {
    std::function<void(Point)> pressed;  // a left-button press, at its place on the screen
    std::function<void()> embeddedChanged;
    std::function<void()> pointerEntered;  // the pointer came over the icon
  };

  // A template picture is drawn in the tray host's published text colour
  // when it publishes one, else black, or white on a dark desktop.
  StatusTray(GdkPixbuf* picture, bool isTemplate, const std::string& tooltip, Listeners listeners);
  ~StatusTray();
  StatusTray(const StatusTray&) = delete;
  StatusTray& operator=(const StatusTray&) = delete;

  bool IsEmbedded() const;
  Rect Bounds() const;  // all zeros while not embedded

 private:
  static gboolean Pressed(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void ThemeChanged(GObject*, GParamSpec*, gpointer self);
  static void EmbeddedChanged(GObject*, GParamSpec*, gpointer self);
  static gboolean PointerEntered(GtkWidget*, GdkEventCrossing*, gpointer self);
  static GdkFilterReturn Filter(GdkXEvent* event, GdkEvent*, gpointer self);
  void WatchHost();
  void WatchPointer();
  void ShowPicture();

  Object<GdkPixbuf> picture_;
  bool isTemplate_;
  Listeners listeners_;
  Object<GtkSettings> settings_;
  Object<GtkStatusIcon> icon_;
  unsigned long host_ = 0;  // the X window of the tray host embedding the icon
  GtkWidget* embedded_ = nullptr;  // the status icon's widget in the tray, while it lives
  std::optional<std::array<guint8, 3>> hostColour_;
};

// Whether the desktop asks for a dark look: the theme's dark variant is
// preferred or the theme's name says it is dark.
bool PrefersDark(GtkSettings* settings);

// The picture in one colour, alpha kept.
Object<GdkPixbuf> Recoloured(GdkPixbuf* picture, std::array<guint8, 3> colour);
// White on a dark desktop, else black.
Object<GdkPixbuf> Recoloured(GdkPixbuf* picture, bool white);

// The foreground colour a tray host publishes in _NET_SYSTEM_TRAY_COLORS on
// its window, if it does.
std::optional<std::array<guint8, 3>> TrayHostForeground(GdkDisplay* display, unsigned long hostWindow);

}  // namespace stillwend::shell::gtk
