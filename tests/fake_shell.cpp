/*
 * Stands in for a desktop shell in tests: windows, trays, displays and the user's presence are
 * plain fields that tests set and read, and nothing is drawn. Start runs the shell on a thread of
 * its own, where RunLoop takes jobs from a queue that Post fills, until EndLoop. Helpers that play
 * the user or the system, such as LoadPage or ClickTray, go through RunOnMainAndWait, so listeners
 * have run when they return. Each window and the shell has its own mutex, and neither is held
 * while calling into the other.
 */
#include "fake_shell.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <system_error>

#include "temp_folder.hpp"

namespace stillwend::testing {

TempFolder::TempFolder(const std::filesystem::path& parent)
    : path_(testing_support::CreateUniqueFolder(parent, "stillwend")) {}

// The error_code overload keeps a folder that cannot be removed from throwing out of a destructor.
TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// ---- FakeWindow ----

FakeWindow::FakeWindow(FakeShell& shell, const shell::WindowOptions& options, shell::Rect bounds)
    : WindowBase(shell, options), fake_(shell), bounds_(bounds) {}

void FakeWindow::Show() {
  std::lock_guard lock(mu_);
  visible_ = true;
  activated_ = true;
}

void FakeWindow::ShowInactive() {
  std::lock_guard lock(mu_);
  visible_ = true;
  shownInactive_ = true;
}

// Leaves activated_ and shownInactive_ as they are: they record that the window was ever shown
// that way, not its present state.
void FakeWindow::Hide() {
  std::lock_guard lock(mu_);
  visible_ = false;
}

bool FakeWindow::IsVisible() const {
  std::lock_guard lock(mu_);
  return visible_;
}

void FakeWindow::SetContentSize(int width, int height) {
  std::lock_guard lock(mu_);
  contentSize_ = shell::Point{width, height};
  // Frameless or not, the double draws no frame: outer size is content size.
  bounds_.width = width;
  bounds_.height = height;
}

shell::Rect FakeWindow::Bounds() const {
  std::lock_guard lock(mu_);
  return bounds_;
}

void FakeWindow::SetPosition(int x, int y) {
  std::lock_guard lock(mu_);
  bounds_.x = x;
  bounds_.y = y;
}

void FakeWindow::Center() {
  // Worked out before the lock is taken, as Bounds() locks the same mutex, which is not recursive.
  // With a work area at x 0, 1920 wide, a window 400 wide lands at x (1920 - 400) / 2 = 760.
  shell::Rect area = fake_.DisplayMatching(Bounds()).workArea;
  std::lock_guard lock(mu_);
  bounds_.x = area.x + (area.width - bounds_.width) / 2;
  bounds_.y = area.y + (area.height - bounds_.height) / 2;
}

bool FakeWindow::Activated() const {
  std::lock_guard lock(mu_);
  return activated_;
}

bool FakeWindow::ShownInactive() const {
  std::lock_guard lock(mu_);
  return shownInactive_;
}

bool FakeWindow::Loaded() const {
  std::lock_guard lock(mu_);
  return loaded_;
}

bool FakeWindow::Destroyed() const {
  std::lock_guard lock(mu_);
  return destroyed_;
}

std::optional<shell::Point> FakeWindow::ContentSize() const {
  std::lock_guard lock(mu_);
  return contentSize_;
}

std::vector<PageEvent> FakeWindow::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

// Takes effect once: a second load, or one after the window's end, changes nothing. Held events
// join events_ in the order in which they were held.
void FakeWindow::PageLoaded() {
  std::lock_guard lock(mu_);
  if (loaded_ || destroyed_) return;
  loaded_ = true;
  events_.insert(events_.end(), held_.begin(), held_.end());
  held_.clear();
}

void FakeWindow::Deliver(const PageEvent& event) {
  std::lock_guard lock(mu_);
  if (destroyed_) return;
  if (loaded_) {
    events_.push_back(event);
    return;
  }
  // As every backend: a page that has not loaded keeps the latest of each name.
  std::erase_if(held_, [&](const PageEvent& e) { return e.name == event.name; });
  // The newer event goes to the end instead of taking the old one's place: a=1, b=1, a=2 before
  // the load leaves b=1, a=2. After the load every event is kept, repeats included.
  held_.push_back(event);
}

void FakeWindow::DeliverToPage(std::string_view event, const std::string& payloadJson) {
  Deliver({std::string(event), payloadJson});
}

void FakeWindow::DestroyNative() {
  {
    std::lock_guard lock(mu_);
    destroyed_ = true;
    visible_ = false;
  }
  // Called with the window's lock released, because the shell drops its references here and the
  // last of them would destroy the mutex along with the window.
  fake_.windowDestroyed(this);
}

// ---- FakeTray ----

void FakeTray::OnClick(std::function<void()> listener) { click_.push_back(std::move(listener)); }

shell::Rect FakeTray::Bounds() const {
  std::lock_guard lock(mu_);
  return bounds_;
}

std::optional<shell::Point> FakeTray::ClickPoint() const {
  std::lock_guard lock(mu_);
  return clickPoint_;
}

void FakeTray::SetClickPoint(std::optional<shell::Point> point) {
  std::lock_guard lock(mu_);
  clickPoint_ = point;
}

void FakeTray::Destroy() {
  std::lock_guard lock(mu_);
  destroyed_ = true;
}

void FakeTray::SetBounds(shell::Rect bounds) {
  std::lock_guard lock(mu_);
  bounds_ = bounds;
}

bool FakeTray::Destroyed() const {
  std::lock_guard lock(mu_);
  return destroyed_;
}

void FakeTray::Click() {
  if (Destroyed()) return;
  // Goes through a copy, so a listener that adds another during the click does not upset the
  // iteration; the new one hears the next click.
  for (auto listeners = click_; auto& listener : listeners) listener();
}

// ---- FakeShell ----

FakeShell::FakeShell() : FakeShell(std::filesystem::path()) {}

// The folder resolver reads appData_ at each call, so it must not be asked before the
// constructor's body has set that field. An empty path gets a temporary folder that goes with the
// shell; a folder passed in is left in place.
FakeShell::FakeShell(std::filesystem::path appData)
    : ShellBase([this](std::string_view name) { return ResolveFolderIn(appData_, name); }) {
  if (appData.empty()) {
    ownFolder_ = std::make_unique<TempFolder>();
    appData = ownFolder_->path();
  }
  appData_ = std::move(appData);
}

// The thread is joined before any member is destroyed. The instance is released here as well,
// since a shell that claimed its folder but never ran its loop would leave a dangling pointer in
// the map.
FakeShell::~FakeShell() {
  Stop();
  releaseInstance();
}

void FakeShell::Start() {
  auto ready = std::make_shared<std::promise<void>>();
  std::future<void> started = ready->get_future();
  OnReady([ready] { ready->set_value(); });
  thread_ = std::thread([this] {
    Status status = Run();
    {
      std::lock_guard lock(loopMu_);
      runStatus_.emplace(std::move(status));
    }
    endCv_.notify_all();
  });
  // Returns only once the ready listener has run on the new thread, so tests can use the shell
  // straight away.
  started.wait();
}

void FakeShell::Stop() {
  EndLoop();
  if (thread_.joinable()) thread_.join();
}

// Gives nothing when the limit passes first. The status is stored only after Run has returned, so
// having one means that the loop is over.
std::optional<Status> FakeShell::WaitForEnd(std::chrono::milliseconds limit) {
  std::unique_lock lock(loopMu_);
  if (!endCv_.wait_for(lock, limit, [this] { return runStatus_.has_value(); })) return std::nullopt;
  return runStatus_;
}

Status FakeShell::RunLoop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(loopMu_);
      loopCv_.wait(lock, [this] { return ended_ || !queue_.empty(); });
      // The end is checked ahead of the queue, so jobs still waiting when EndLoop is called are
      // dropped, not run.
      if (ended_) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so that a job can itself post more work or end the loop.
    work();
  }
  // Destroyed outside the lock: dropping a job releases whoever waits on it.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(loopMu_);
    dropped.swap(queue_);
  }
  releaseInstance();
  return Ok();
}

void FakeShell::EndLoop() {
  {
    std::lock_guard lock(loopMu_);
    ended_ = true;
  }
  loopCv_.notify_all();
}

bool FakeShell::Post(std::function<void()> work) {
  {
    std::lock_guard lock(loopMu_);
    // Refused under the same lock that sets ended_, so no job can slip into the queue after
    // RunLoop has emptied it for the last time.
    if (ended_) return false;
    queue_.push_back(std::move(work));
  }
  loopCv_.notify_one();
  return true;
}

std::shared_ptr<shell::WindowBase> FakeShell::MakeWindow(const shell::WindowOptions& options) {
  // A limit of zero or less counts as none. The maximum is applied last and wins over a larger
  // minimum: width 300 with minimum 400 and maximum 350 gives 350.
  shell::Rect bounds{0, 0, options.width, options.height};
  if (options.minWidth > 0) bounds.width = std::max(bounds.width, options.minWidth);
  if (options.maxWidth > 0) bounds.width = std::min(bounds.width, options.maxWidth);
  if (options.minHeight > 0) bounds.height = std::max(bounds.height, options.minHeight);
  if (options.maxHeight > 0) bounds.height = std::min(bounds.height, options.maxHeight);
  auto window = std::make_shared<FakeWindow>(*this, options, bounds);
  if (options.position) {
    window->SetPosition(options.position->x, options.position->y);
  } else {
    // Must come before the shell's lock is taken below, because centring asks DisplayMatching,
    // which takes that lock too.
    window->Center();
  }
  std::lock_guard lock(mu_);
  windows_.push_back(window);
  live_.push_back(window);
  return window;
}

// live_ loses the window in any case, which ends its share of broadcasts; windows_ keeps it for
// later inspection while history is on.
void FakeShell::windowDestroyed(const FakeWindow* window) {
  std::lock_guard lock(mu_);
  std::erase_if(live_, [&](const std::shared_ptr<FakeWindow>& w) { return w.get() == window; });
  if (!keepHistory_) std::erase_if(windows_, [&](const std::shared_ptr<FakeWindow>& w) { return w.get() == window; });
}

void FakeShell::KeepHistory(bool keep) {
  std::lock_guard lock(mu_);
  keepHistory_ = keep;
}

void FakeShell::DeliverEvent(std::string_view event, const std::string& payloadJson) {
  PageEvent delivered{std::string(event), payloadJson};
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::function<void(const PageEvent&)> watcher;
  {
    std::lock_guard lock(mu_);
    ++broadcastCount_;
    if (keepBroadcasts_) broadcasts_.push_back(delivered);
    watcher = broadcastWatcher_;
    // The watcher and the windows are copied under the lock and called after it, so a watcher may
    // call back into the shell. It hears the event before any window does.
    windows = live_;
  }
  if (watcher) watcher(delivered);
  for (auto& window : windows) window->Deliver(delivered);
}

void FakeShell::SetDisplays(std::vector<shell::Display> displays, std::size_t primary) {
  std::lock_guard lock(mu_);
  displays_ = std::move(displays);
  primary_ = primary;
}

// A primary index out of range falls back to the first display, and an empty list to a
// default-made one.
shell::Display FakeShell::PrimaryDisplay() {
  std::lock_guard lock(mu_);
  if (primary_ < displays_.size()) return displays_[primary_];
  if (!displays_.empty()) return displays_.front();
  return {};
}

// Picks the display whose bounds share the largest area with the rectangle; on a tie the earlier
// one wins. A window from x 1800 to 2000 across displays that meet at 1920 overlaps them by 120
// and 80, so the left one is chosen. Merely touching counts as zero, and with no overlap at all
// the primary display is the answer.
shell::Display FakeShell::DisplayMatching(const shell::Rect& rect) {
  auto overlap = [&](const shell::Rect& r) -> long long {
    long long w = std::min(rect.x + rect.width, r.x + r.width) - std::max(rect.x, r.x);
    long long h = std::min(rect.y + rect.height, r.y + r.height) - std::max(rect.y, r.y);
    return w > 0 && h > 0 ? w * h : 0;
  };
  {
    std::lock_guard lock(mu_);
    auto best = std::max_element(displays_.begin(), displays_.end(), [&](const auto& a, const auto& b) {
      return overlap(a.bounds) < overlap(b.bounds);
    });
    if (best != displays_.end() && overlap(best->bounds) > 0) return *best;
  }
  return PrimaryDisplay();
}

void FakeShell::FailTrays(std::string message) {
  std::lock_guard lock(mu_);
  trayFailure_ = std::move(message);
}

void FakeShell::FailPages(std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  pageFailure_ = std::move(message);
}

Status FakeShell::PreparePages() {
  std::lock_guard lock(mu_);
  // Counted before the failure is looked at, so failed attempts count too.
  ++pagePreparations_;
  if (pageFailure_) return Error{*pageFailure_};
  return Ok();
}

std::size_t FakeShell::PagePreparations() const {
  std::lock_guard lock(mu_);
  return pagePreparations_;
}

Result<std::shared_ptr<shell::Tray>> FakeShell::CreateTray(const shell::TrayOptions& options) {
  std::lock_guard lock(mu_);
  if (trayFailure_) return Error{*trayFailure_};
  auto tray = std::make_shared<FakeTray>(options);
  trays_.push_back(tray);
  return std::shared_ptr<shell::Tray>(tray);
}

std::vector<std::shared_ptr<FakeTray>> FakeShell::Trays() const {
  std::lock_guard lock(mu_);
  return trays_;
}

std::vector<std::shared_ptr<FakeWindow>> FakeShell::Windows() const {
  std::lock_guard lock(mu_);
  return windows_;
}

std::vector<std::shared_ptr<FakeWindow>> FakeShell::LiveWindows() const {
  std::lock_guard lock(mu_);
  return live_;
}

std::vector<PageEvent> FakeShell::Broadcasts() const {
  std::lock_guard lock(mu_);
  return broadcasts_;
}

std::size_t FakeShell::BroadcastCount() const {
  std::lock_guard lock(mu_);
  return broadcastCount_;
}

// Replaces the earlier watcher; an empty function stops the watching. With keep false,
// Broadcasts() no longer grows, while BroadcastCount() still does.
void FakeShell::WatchBroadcasts(std::function<void(const PageEvent&)> watcher, bool keep) {
  std::lock_guard lock(mu_);
  broadcastWatcher_ = std::move(watcher);
  keepBroadcasts_ = keep;
}

std::string FakeShell::LastActivationPolicy() const {
  std::lock_guard lock(mu_);
  return activationPolicy_;
}

void FakeShell::SetActivationPolicy(std::string_view policy) {
  std::lock_guard lock(mu_);
  activationPolicy_ = policy;
}

void FakeShell::ExpectPageIn(std::optional<std::chrono::nanoseconds> after) {
  std::lock_guard lock(mu_);
  // Without history only the latest hint stays; an empty hint is recorded like any other.
  if (!keepHistory_) pageHints_.clear();
  pageHints_.push_back(after);
}

std::vector<std::optional<std::chrono::nanoseconds>> FakeShell::PageHints() const {
  std::lock_guard lock(mu_);
  return pageHints_;
}

bool FakeShell::LoadPage(FakeWindow& window) {
  return RunOnMainAndWait([&] {
    // The load comes first, so events held for the page are already in Events() when the ready
    // listeners run.
    window.PageLoaded();
    window.FireReadyToShow();
  });
}

bool FakeShell::CloseBySystem(FakeWindow& window) {
  return RunOnMainAndWait([&] { window.Close(); });
}

bool FakeShell::Blur(FakeWindow& window) {
  return RunOnMainAndWait([&] { window.FireBlur(); });
}

bool FakeShell::PressEscape(FakeWindow& window) {
  return RunOnMainAndWait([&] { window.EscapeUnhandled(); });
}

bool FakeShell::ClickTray(FakeTray& tray) {
  return RunOnMainAndWait([&] { tray.Click(); });
}

bool FakeShell::ResumeFromSleep() {
  return RunOnMainAndWait([&] { FireResume(); });
}

bool FakeShell::AskToShow() {
  return RunOnMainAndWait([&] { FireSecondInstance(); });
}

namespace {

// Lets through just what is watched: idle and locked need an idle time above zero, full screen and
// do-not-disturb need busy. With all four true on the desktop, no idle time and busy set, the
// result is false, false, true, true. The values are positional and must follow the order of
// Presence's fields.
shell::Presence Watched(const shell::Presence& desktop, const shell::PresenceWatch& watch) {
  const bool idleTime = watch.idleAfter > std::chrono::seconds::zero();
  return {desktop.idle && idleTime, desktop.locked && idleTime, desktop.fullScreen && watch.busy,
          desktop.doNotDisturb && watch.busy};
}

}  // namespace

shell::Presence FakeShell::WatchPresence(const shell::PresenceWatch& watch) {
  std::lock_guard lock(mu_);
  if (keepHistory_) presenceWatches_.push_back(watch);
  watch_ = watch;
  // Remembered as told although no listener is called: the caller has it as the return value, and
  // SetPresence compares against it.
  told_ = Watched(desktop_, watch);
  return told_;
}

bool FakeShell::SetPresence(const shell::Presence& presence) {
  return RunOnMainAndWait([&] {
    shell::Presence seen;
    {
      std::lock_guard lock(mu_);
      desktop_ = presence;
      seen = Watched(presence, watch_);
      // A change in unwatched fields alone stays silent, but desktop_ already holds it, so a later
      // WatchPresence shows it.
      if (seen == told_) return;
      told_ = seen;
    }
    // Outside the lock, because a listener may call WatchPresence, which takes it.
    FirePresence(seen);
  });
}

std::vector<shell::PresenceWatch> FakeShell::PresenceWatches() const {
  std::lock_guard lock(mu_);
  return presenceWatches_;
}

namespace {

// The running starts of the fake shells, by "appData" folder.
std::mutex instancesMu;
std::map<std::filesystem::path, FakeShell*>& Instances() {
  static std::map<std::filesystem::path, FakeShell*> instances;
  return instances;
}

}  // namespace

bool FakeShell::RequestSingleInstance() {
  std::lock_guard lock(instancesMu);
  auto [at, first] = Instances().try_emplace(appData_, this);
  if (first || at->second == this) return true;
  FakeShell* running = at->second;
  // Posted while instancesMu is held: the running shell must take that mutex in releaseInstance
  // before it can be destroyed, so the pointer is still good here.
  running->Post([running] { running->FireSecondInstance(); });
  return false;
}

void FakeShell::releaseInstance() {
  std::lock_guard lock(instancesMu);
  // Erases only this shell's own entry: one that was refused the folder must not free it for
  // others. A second call finds nothing and does no harm.
  if (auto at = Instances().find(appData_); at != Instances().end() && at->second == this) Instances().erase(at);
}

// Blocks without a limit until the answer comes. The promise is shared with the callback, so it
// lives as long as either side needs it.
Result<std::string> FakeShell::Call(std::string name, std::string argsJson) {
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto result = answer->get_future();
  Dispatch(std::move(name), std::move(argsJson), [answer](Result<std::string> r) { answer->set_value(std::move(r)); });
  return result.get();
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition runs on the caller's thread and is tried before the clock is looked at, so even
  // a zero limit gives it one chance.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace stillwend::testing
