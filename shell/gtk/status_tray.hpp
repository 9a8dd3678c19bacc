#pragma once
// The tray icon as an XEmbed status icon. It embeds whenever a tray host
// appears, so a host that starts after the program still receives it.
#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "shell/gtk/owned.hpp"
#include "shell/shell.hpp"

namespace stillwend::shell::gtk {

class StatusTray final : public Tray {
 public:
  static Result<std::shared_ptr<StatusTray>> Create(const TrayOptions& options);
  // Once, when a tray host first shows the icon.
  void OnFirstEmbedded(std::function<void()> listener);
  ~StatusTray() override;

  void OnClick(std::function<void()> listener) override;
  Rect Bounds() const override;
  void Destroy() override;

 private:
  StatusTray(const TrayOptions& options, Object<GdkPixbuf> picture);
  static gboolean Pressed(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void ThemeChanged(GObject*, GParamSpec*, gpointer self);
  static void EmbeddedChanged(GObject*, GParamSpec*, gpointer self);
  Object<GdkPixbuf> PictureNow() const;
  void ShowPicture();

  bool isTemplate_;
  Object<GdkPixbuf> picture_;
  Object<GtkSettings> settings_;
  Object<GtkStatusIcon> icon_;
  std::vector<std::function<void()>> click_;
  std::function<void()> firstEmbedded_;
};

// Whether the desktop asks for a dark look: the theme's dark variant is
// preferred or the theme's name says it is dark.
bool PrefersDark(GtkSettings* settings);

// The picture in one colour, alpha kept: white on a dark desktop, else black.
Object<GdkPixbuf> Recoloured(GdkPixbuf* picture, bool white);

}  // namespace stillwend::shell::gtk
