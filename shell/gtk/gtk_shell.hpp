#pragma once
// What every GTK shell of the program shares: the main loop and the hand-over
// of work to it, the tray icon, one running start per user, the screens,
// the resume from sleep and what the desktop tells of its user. Its windows come from the backend below it: web
// views in this process (WebShell), or stand-ins for windows that a page
// host process shows (MainShell).
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/gtk/program/desktop_presence.hpp"
#include "shell/gtk/program/resume_watch.hpp"
#include "shell/gtk/program/single_instance.hpp"
#include "shell/shell_base.hpp"

namespace stillwend::shell::gtk {

class TrayIcon;

class GtkShell : public ShellBase {
 public:
  // Sets the environment that GTK and the web engine read as they start, so
  // it must be made before any thread runs: the libraries' own threads, once
  // there, may read the environment at any moment. A shell that nobody asks
  // about the system's sleep leaves it unwatched.
  explicit GtkShell(bool watchResume = true);
  ~GtkShell() override;

  bool RequestSingleInstance() override;
  Result<std::shared_ptr<Tray>> CreateTray(const TrayOptions& options) override;
  Display PrimaryDisplay() override;
  Display DisplayMatching(const Rect& rect) override;
  Presence WatchPresence(const PresenceWatch& watch) override;

  // Any thread: queues work for the main loop; false once the loop has ended.
  bool Post(std::function<void()> work) override;

 protected:
  Status RunLoop() override;
  void EndLoop() override;
  // On the main thread, once GTK is up and before the loop runs; and once
  // the loop has ended, before the queue is dropped.
  virtual void LoopStarting() {}
  virtual void LoopEnded() {}
  // A tray icon has been made.
  virtual void TrayCreated(TrayIcon&) {}

 private:
  static gboolean RunQueued(gpointer self);
  void CloseQueue();
  // Says once, on standard error, that no tray host shows the icon.
  static gboolean TellNoTrayHost(gpointer self);
  // Says once, on standard error, that a tray host refused the status
  // notifier item, and whether the XEmbed icon shows instead.
  static gboolean TellItemDropped(gpointer self);

  bool watchResume_;
  std::mutex mu_;  // guards queue_, source_ and ended_
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;  // the pending wake-up of the main loop
  bool ended_ = false;

  // Main-thread state.
  std::unique_ptr<ResumeWatch> resume_;
  std::unique_ptr<DesktopPresence> presence_;
  std::unique_ptr<SingleInstance> instance_;
  std::weak_ptr<TrayIcon> tray_;
  guint noHostSource_ = 0;
  guint dropSource_ = 0;
  bool dropTold_ = false;
};

}  // namespace stillwend::shell::gtk
