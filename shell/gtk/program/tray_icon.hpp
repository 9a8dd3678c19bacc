#pragma once
// The program's tray icon: a StatusNotifierItem while a watcher on the
// session bus lists it for a tray host, else the XEmbed icon. It moves
// between the two as watchers and hosts come and go, so that exactly one
// of them shows.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/gtk/program/notifier_item.hpp"
#include "shell/gtk/owned.hpp"
#include "shell/gtk/program/status_tray.hpp"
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

 private:
  TrayIcon(const TrayOptions& options, Object<GdkPixbuf> picture);
  void UseStatusIcon();
  void UseNotifierItem();
  void Clicked(std::optional<Point> at);
  void FireShown();
  void WatcherAppeared();
  void CheckHosts();
  static void Appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void Vanished(GDBusConnection*, const char*, gpointer self);
  static void HostsChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                           gpointer self);

  Object<GdkPixbuf> picture_;
  bool isTemplate_;
  std::string tooltip_;
  Object<GDBusConnection> bus_;
  Object<GCancellable> cancel_;
  guint watch_ = 0;
  guint hostSignals_ = 0;
  bool watcherPresent_ = false;
  std::unique_ptr<NotifierItem> item_;
  bool itemShown_ = false;
  std::unique_ptr<StatusTray> status_;
  std::optional<Point> clickPoint_;
  gint64 lastClickUs_ = 0;
  std::vector<std::function<void()>> click_, shown_;
  bool destroyed_ = false;
};

}  // namespace stillwend::shell::gtk
