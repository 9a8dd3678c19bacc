#pragma once
// The shell on GTK 3 and WebKitGTK under X11.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/gtk/page_engine.hpp"
#include "shell/gtk/resume_watch.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/shell_base.hpp"

namespace stillwend::shell::gtk {

class TrayIcon;
class WebWindow;

class GtkShell final : public ShellBase {
 public:
  // Sets the environment that GTK and the web engine read as they start, so
  // it must be made before any thread runs: the libraries' own threads, once
  // there, may read the environment at any moment.
  GtkShell();
  ~GtkShell() override;

  bool RequestSingleInstance() override;
  Result<std::shared_ptr<Tray>> CreateTray(const TrayOptions& options) override;
  Display PrimaryDisplay() override;
  Display DisplayMatching(const Rect& rect) override;

  // Any thread: queues work for the main loop; false once the loop has ended.
  bool Post(std::function<void()> work) override;

  Status PreparePages() override;
  // The web engine, loaded when a page is first needed. When it cannot be
  // loaded each later need tries again; the reason is told once.
  Result<PageEngine*> Engine();
  // An open window's page, whose web process a new page joins.
  const Page* AnyOpenPage() const;
  // The script that hands an event to the page runtime's listeners.
  static std::string EventScript(std::string_view event, const std::string& payloadJson);

 protected:
  Status RunLoop() override;
  void EndLoop() override;
  std::shared_ptr<WindowBase> MakeWindow(const WindowOptions& options) override;
  void DeliverEvent(std::string_view event, const std::string& payloadJson) override;

 private:
  static gboolean RunQueued(gpointer self);
  // Pages of hidden windows load once the start has settled: the tray icon
  // is on screen, or a tray host has had its time to appear.
  void Settle(guint delayMs);
  static gboolean LoadWaitingPages(gpointer self);
  void CloseQueue();
  // Says once, on standard error, that no tray host shows the icon.
  static gboolean TellNoTrayHost(gpointer self);

  std::mutex mu_;  // guards queue_, source_ and ended_
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;  // the pending wake-up of the main loop
  bool ended_ = false;

  // Main-thread state.
  std::unique_ptr<PageEngine> engine_;
  bool engineFailureTold_ = false;
  std::unique_ptr<ResumeWatch> resume_;
  std::vector<std::weak_ptr<WebWindow>> waitingPages_;
  guint settleSource_ = 0;
  bool settled_ = false;
  std::unique_ptr<SingleInstance> instance_;
  std::weak_ptr<TrayIcon> tray_;
  guint noHostSource_ = 0;
};

}  // namespace stillwend::shell::gtk
