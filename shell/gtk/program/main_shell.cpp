#include "shell/gtk/program/main_shell.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "shell/gtk/host_protocol.hpp"
#include "shell/gtk/program/hosted_window.hpp"
#include "shell/gtk/program/tray_icon.hpp"
#include "shell/gtk/page_host/page_host.hpp"

namespace stillwend::shell::gtk {

MainShell::MainShell(std::chrono::milliseconds grace) : policy_(*this, grace) {}

namespace {

struct Ending {
  MainShell* shell;
  pid_t pid;
};

}  // namespace

MainShell::~MainShell() {
  for (const auto& [pid, watch] : childWatches_) g_source_remove(watch);
  for (const auto& [pid, timer] : overdue_) g_source_remove(timer);
}

std::optional<pid_t> MainShell::PageHostPid() const {
  if (!channel_ || pid_ == 0) return std::nullopt;
  return pid_;
}

std::shared_ptr<WindowBase> MainShell::MakeWindow(const WindowOptions& options) {
  auto window = std::make_shared<HostedWindow>(*this, ++lastId_, options);
  windows_[window->Id()] = window;
  if (channel_) {
    window->Host();
  } else if (window->Busy()) {
    NeedHost();
  }
  return window;
}

void MainShell::Forget(std::uint32_t id) {
  windows_.erase(id);
  BusyChanged();
}

void MainShell::NeedHost() {
  if (!channel_) {
    auto started = StartPageHost();
    if (!started) {
      g_warning("cannot start the page host: %s", std::strerror(errno));
      // As if it had started and ended at once: nothing waits for it.
      Post([this] {
        if (!channel_) HostGone();
      });
      return;
    }
    pid_ = started->pid;
    ++hostRuns_;
    channel_ = std::make_unique<HostChannel>(
        started->socket, [this](std::string_view frame) { Heard(frame); }, [this] { HostGone(); });
    childWatches_[pid_] = g_child_watch_add(pid_, &MainShell::Ended, this);
    const PageSource& pages = Pages();
    FrameWriter frame(Kind::pages);
    frame.Number(static_cast<std::int64_t>(pages.size()));
    for (const PageFile& file : pages) frame.Text(file.path).Text(file.mimeType).Text(file.bytes);
    Tell(std::move(frame).Done());
  }
  for (auto known = windows_; const auto& [id, weak] : known) {
    if (auto window = weak.lock()) window->Host();
  }
  BusyChanged();
}

void MainShell::Tell(std::string frame) {
  if (channel_) channel_->Send(std::move(frame));
}

void MainShell::DeliverEvent(std::string_view event, const std::string& payloadJson) {
  if (channel_) return Tell(std::move(FrameWriter(Kind::broadcast).Text(event).Text(payloadJson)).Done());
  // Held by each window for its page, which a page host will make.
  for (const auto& [id, weak] : windows_) {
    if (auto window = weak.lock()) window->Hold(event, payloadJson);
  }
}

void MainShell::BusyChanged() {
  bool busy = false;
  for (const auto& [id, weak] : windows_) {
    if (auto window = weak.lock(); window && window->Busy()) busy = true;
  }
  policy_.Changed(channel_ != nullptr, busy);
}

std::chrono::steady_clock::time_point MainShell::Now() const { return std::chrono::steady_clock::now(); }

void MainShell::Set(Which timer, std::chrono::milliseconds after) {
  guint& source = timer == Which::grace ? graceSource_ : dueSource_;
  StopTimer(source);
  source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(after.count()),
                              timer == Which::grace ? &MainShell::GraceOver : &MainShell::PageDue, this, nullptr);
}

void MainShell::Cancel(Which timer) { StopTimer(timer == Which::grace ? graceSource_ : dueSource_); }

gboolean MainShell::GraceOver(gpointer data) {
  auto* self = static_cast<MainShell*>(data);
  self->graceSource_ = 0;
  self->Take(self->policy_.Fired(Which::grace));
  return G_SOURCE_REMOVE;
}

gboolean MainShell::PageDue(gpointer data) {
  auto* self = static_cast<MainShell*>(data);
  self->dueSource_ = 0;
  self->Take(self->policy_.Fired(Which::due));
  return G_SOURCE_REMOVE;
}

void MainShell::Take(EngineStep step) {
  if (step == EngineStep::start) NeedHost();
  if (step == EngineStep::end) EndHost();
}

void MainShell::EndHost() {
  if (!channel_) return;
  // The page host ends when its socket closes; one that does not is killed
  // a while later. It is ours and not waited for until it has ended, so its
  // process id is still its own then.
  channel_.reset();
  if (pid_ != 0) {
    overdue_[pid_] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(kEndWait.count()),
                                        &MainShell::EndOverdue, new Ending{this, pid_},
                                        [](gpointer ending) { delete static_cast<Ending*>(ending); });
  }
  pid_ = 0;
  for (const auto& [id, weak] : windows_) {
    if (auto window = weak.lock()) window->HostLost();
  }
}

void MainShell::HostGone() {
  // One that spoke out of turn may still run: it is ours, and not waited
  // for yet, so its process id is still its own.
  if (pid_ != 0) kill(pid_, SIGKILL);
  pid_ = 0;
  channel_.reset();
  std::vector<std::shared_ptr<HostedWindow>> onScreen;
  bool again = false;
  for (const auto& [id, weak] : windows_) {
    auto window = weak.lock();
    if (!window) continue;
    window->HostLost();
    if (!window->Busy()) continue;
    if (window->WaitForAnotherHost()) {
      again = true;
    } else {
      onScreen.push_back(window);
    }
  }
  // Each is asked to close, as its page is gone: a listener may keep it,
  // hidden. Hidden ones merely wait for their page to be made again.
  for (const auto& window : onScreen) {
    window->Close();
    if (!window->IsClosed()) window->Hide();
  }
  BusyChanged();
  // A card that never showed would otherwise be a reminder lost unseen.
  if (again) NeedHost();
}

gboolean MainShell::EndOverdue(gpointer data) {
  const auto& ending = *static_cast<Ending*>(data);
  ending.shell->overdue_.erase(ending.pid);
  if (ending.shell->childWatches_.contains(ending.pid)) kill(ending.pid, SIGKILL);
  return G_SOURCE_REMOVE;
}

void MainShell::Ended(GPid pid, gint, gpointer data) {
  auto* self = static_cast<MainShell*>(data);
  g_spawn_close_pid(pid);
  if (self->pid_ == pid) self->pid_ = 0;
  self->childWatches_.erase(pid);
  if (auto overdue = self->overdue_.find(pid); overdue != self->overdue_.end()) {
    g_source_remove(overdue->second);
    self->overdue_.erase(overdue);
  }
}

void MainShell::Heard(std::string_view frame) {
  if (!Carry(frame)) {
    g_warning("the page host sent what the program cannot read");
    HostGone();
  }
}

bool MainShell::Carry(std::string_view frame) {
  FrameReader in(frame);
  auto kind = in.ReadKind();
  if (!kind) return false;
  if (*kind == Kind::call) {
    auto call = in.Unsigned();
    auto name = in.Text();
    auto args = in.Text();
    if (!args) return false;
    const std::uint64_t run = hostRuns_;
    Dispatch(std::string(*name), std::string(*args), [this, run, call = *call](Result<std::string> result) {
      // Answered on the main thread, to the page host that asked.
      Post([this, run, call, result = std::move(result)] {
        if (run != hostRuns_) return;
        FrameWriter reply(Kind::reply);
        reply.Number(call).Number(result ? 1 : 0).Text(result ? *result : result.error().message);
        Tell(std::move(reply).Done());
      });
    });
    return true;
  }
  if (*kind == Kind::pagesReady) {
    engineFailure_.reset();
    return true;
  }
  if (*kind == Kind::pagesUnavailable) {
    auto reason = in.Text();
    if (!reason) return false;
    engineFailure_ = Error{std::string(*reason)};
    if (!engineFailureTold_) g_warning("%s", engineFailure_->message.c_str());
    engineFailureTold_ = true;
    return true;
  }
  auto id = in.Unsigned();
  if (!id) return false;
  auto it = windows_.find(*id);
  std::shared_ptr<HostedWindow> window = it == windows_.end() ? nullptr : it->second.lock();
  switch (*kind) {
    case Kind::readyToShow:
      if (window) window->ReadyReported();
      return true;
    case Kind::blur:
      if (window) window->FireBlur();
      return true;
    case Kind::closeAsked:
      if (window) window->Close();
      return true;
    case Kind::resized: {
      auto width = in.Number();
      auto height = in.Number();
      if (!height) return false;
      if (window) window->Resized(*width, *height);
      return true;
    }
    default:
      return false;
  }
}

Status MainShell::PreparePages() {
  if (!engineFailure_) return Ok();
  NeedHost();
  return engineFailure_;
}

void MainShell::ExpectPageIn(std::optional<std::chrono::nanoseconds> after) {
  Post([this, after] { policy_.Expect(after); });
}

void MainShell::StopTimer(guint& source) {
  if (source != 0) g_source_remove(source);
  source = 0;
}

// A pointer that comes over the icon is likely to click it: the page host
// starts at once, so that the panel's page is ready the sooner. Should no
// click follow, the grace period ends it as any other.
void MainShell::TrayCreated(TrayIcon& tray) {
  tray.OnPointerEntered([this] { NeedHost(); });
}

void MainShell::LoopEnded() {
  policy_.Stop();
  EndHost();
}

}  // namespace stillwend::shell::gtk
