#pragma once
// The program's shell: the tray icon, the screens and the main loop in this
// process, and every window's page in a page host process (page_host.hpp)
// that runs only while a page is needed. The page host starts when a window
// is shown or waited for, or shortly before an expected page, and ends once
// no page has been on screen for a grace period, as EnginePolicy decides: at
// rest the program holds no web engine at all.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/engine_policy.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/host_channel.hpp"

namespace stillwend::shell::gtk {

class HostedWindow;

class MainShell final : public GtkShell, private EngineTimers {
 public:
  // How long a page host asked to end may take before it is killed: one
  // whose loop is stuck never reads that it should, and would keep its web
  // processes for ever.
  static constexpr std::chrono::milliseconds kEndWait{5'000};

  explicit MainShell(std::chrono::milliseconds grace = EnginePolicy::kGrace);
  ~MainShell() override;

  void ExpectPageIn(std::optional<std::chrono::nanoseconds> after) override;
  // The web engine's last failure to load in a page host, if the latest
  // try failed; each call tries again in a new page host meanwhile.
  Status PreparePages() override;

  // The running page host's process, if any (main thread).
  std::optional<pid_t> PageHostPid() const;

  // For the windows, on the main thread. NeedHost starts a page host unless
  // one runs, which hosts every open window; Tell sends it an order; a
  // change of what is on screen may start or stop the grace period.
  void NeedHost();
  void Tell(std::string frame);
  void BusyChanged();
  void Forget(std::uint32_t id);

 protected:
  std::shared_ptr<WindowBase> MakeWindow(const WindowOptions& options) override;
  void DeliverEvent(std::string_view event, const std::string& payloadJson) override;
  void LoopEnded() override;
  void TrayCreated(TrayIcon& tray) override;

 private:
  void Heard(std::string_view frame);
  bool Carry(std::string_view frame);
  // The page host ended by itself, spoke out of turn or stopped reading:
  // what it showed is gone. A card on screen counts as closed; the panel as
  // hidden. A window whose page was never ready waits for a new page host,
  // once.
  void HostGone();
  // Ends the page host on purpose, when no page needs it.
  void EndHost();
  void StopTimer(guint& source);
  // The engine policy's timers, on the main loop.
  std::chrono::steady_clock::time_point Now() const override;
  void Set(Which timer, std::chrono::milliseconds after) override;
  void Cancel(Which timer) override;
  static gboolean GraceOver(gpointer self);
  static gboolean PageDue(gpointer self);
  void Take(EngineStep step);
  static gboolean EndOverdue(gpointer ending);
  static void Ended(GPid pid, gint status, gpointer self);

  EnginePolicy policy_;
  std::unique_ptr<HostChannel> channel_;
  pid_t pid_ = 0;             // the page host's, until it has been waited for
  std::uint64_t hostRuns_ = 0;  // page hosts started so far
  std::map<std::uint32_t, std::weak_ptr<HostedWindow>> windows_;
  std::uint32_t lastId_ = 0;
  Status engineFailure_;
  bool engineFailureTold_ = false;
  guint graceSource_ = 0;
  guint dueSource_ = 0;
  std::map<pid_t, guint> childWatches_;  // of page hosts not yet waited for
  std::map<pid_t, guint> overdue_;       // of page hosts asked to end, not yet ended
};

}  // namespace stillwend::shell::gtk
