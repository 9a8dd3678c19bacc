#pragma once
// The program's tray icon: a StatusNotifierItem while a watcher on the
// session bus lists it for a tray host, else the XEmbed icon. Which one is
// decided before either shows, and it moves between the two as watchers and
// hosts come and go, so that exactly one of them shows.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/owned.hpp"
#include "shell/gtk/program/notifier_item.hpp"
#include "shell/gtk/program/status_tray.hpp"
#include "shell/gtk/program/symbolic_icon.hpp"
#include "shell/shell.hpp"

namespace stillwend::shell::gtk {

class TrayIcon final : public Tray {
 public:
  static Result<std::shared_ptr<TrayIcon>> Create(const TrayOptions& options);
  ~TrayIcon() override;

  void OnClick(std::function<void()> listener) override;
  Rect Bounds() const override;
  std::optional<Point> ClickPoint() const override;
  void Destroy() override;

  // Whether a tray host shows the icon now, and each time one starts to.
  bool IsShown() const;
  void OnShown(std::function<void()> listener);
  // A watcher dropped the item that it had listed (its host refused it):
  // the XEmbed icon stands in for it until a watcher starts anew.
  void OnItemDropped(std::function<void()> listener);
  // The pointer came over the icon, where a tray host tells it (XEmbed).
  void OnPointerEntered(std::function<void()> listener);

 private:
  TrayIcon(const TrayOptions& options, Object<GdkPixbuf> picture, std::optional<SymbolicIcon> symbolic);
  void UseStatusIcon();
  void UseNotifierItem();
  void Clicked(std::optional<Point> at);
  void FireShown();
  void WatcherAppeared(const std::string& owner);
  void CheckHosts();
  void ItemDropped();
  static gboolean DecisionTimedOut(gpointer self);
  static void Appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void Vanished(GDBusConnection*, const char*, gpointer self);
  static void WatcherSignalled(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                               gpointer self);

  Object<GdkPixbuf> picture_;
  bool isTemplate_;
  std::optional<SymbolicIcon> symbolic_;
  std::string tooltip_;
  Object<GDBusConnection> bus_;
  Object<GCancellable> cancel_;
  guint watch_ = 0;
  guint watcherSignals_ = 0, listSignals_ = 0;
  guint decision_ = 0;  // pending while neither icon has been chosen
  std::string watcher_;  // the unique name of the watcher the item registered with
  std::unique_ptr<NotifierItem> item_;
  bool itemShown_ = false;
  bool seenListed_ = false;  // a list of the watcher's has held the item
  std::unique_ptr<StatusTray> status_;
  std::optional<Point> clickPoint_;
  gint64 lastClickUs_ = 0;
  std::vector<std::function<void()>> click_, shown_, dropped_, entered_;
  bool destroyed_ = false;
};

}  // namespace stillwend::shell::gtk
