#pragma once
// The GTK shell whose windows show their pages in this very process, through
// the web engine module.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/page_host/page_engine.hpp"

namespace stillwend::shell::gtk {

class WebWindow;

class WebShell final : public GtkShell {
 public:
  // When hidden windows load their pages: once the start has settled (the
  // tray icon is on screen, or a tray host had its time to appear), or at
  // once, as a shell made only to show pages does.
  enum class Preload { afterSettling, atOnce };
  explicit WebShell(Preload preload = Preload::afterSettling, bool watchResume = true);
  ~WebShell() override;

  Status PreparePages() override;
  // The web engine, loaded when a page is first needed. When it cannot be
  // loaded each later need tries again; the reason is told once, on
  // standard error unless someone else tells it (TellEngineFailures).
  Result<PageEngine*> Engine();
  void TellEngineFailures(std::function<void(const Error&)> tell);
  // Once the engine is loaded, starts its web process ahead of the pages.
  void WarmPages();
  // An open window's page, whose web process a new page joins.
  const Page* AnyOpenPage() const;

  // Where the pages' calls go: the bound objects of this shell unless a
  // route is set, on the main thread, before any page calls.
  void RouteCalls(std::function<void(std::string name, std::string argsJson, Reply reply)> route);
  void PageCall(std::string name, std::string argsJson, Reply reply);

 protected:
  std::shared_ptr<WindowBase> MakeWindow(const WindowOptions& options) override;
  void DeliverEvent(std::string_view event, const std::string& payloadJson) override;
  void LoopStarting() override;
  void LoopEnded() override;
  void TrayCreated(TrayIcon& tray) override;

 private:
  void Settle(guint delayMs);
  static gboolean LoadWaitingPages(gpointer self);

  std::unique_ptr<PageEngine> engine_;
  bool engineFailureTold_ = false;
  std::function<void(const Error&)> tellEngineFailure_;
  std::function<void(std::string, std::string, Reply)> route_;
  std::vector<std::weak_ptr<WebWindow>> waitingPages_;
  guint settleSource_ = 0;
  bool settled_;
};

}  // namespace stillwend::shell::gtk
