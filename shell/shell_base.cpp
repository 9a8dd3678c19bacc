/*
 * Carries out what shell backends share: windows that may refuse to close, a quit that can be
 * stopped, events for pages, and page calls to bound objects. Listeners are called from a copy of
 * their list, in the order they registered. The ready steps, the quit sequence and broadcasts go
 * through Post, so they run from the backend's loop. A page call runs on a thread of its own, and
 * RunOnMainAndWait takes work from such a thread to the main one. The mutex guards only the
 * bindings and event names.
 */
#include "shell/shell_base.hpp"

#include <algorithm>
#include <exception>
#include <future>

namespace stillwend::shell {

WindowBase::WindowBase(ShellBase& shell, WindowOptions options) : shell_(shell), options_(std::move(options)) {}

void WindowBase::Close() {
  if (closed_) return;
  // The shell's window list may hold the last other reference, and WindowClosed erases it. This
  // one keeps the object alive until Close returns. The window must already be owned by a
  // shared_ptr.
  auto self = shared_from_this();
  // A copy: a listener may register further listeners while it runs.
  for (auto listeners = close_; auto& prevent : listeners) {
    // The first listener to return true keeps the window open, and the ones after it are not
    // asked.
    if (prevent()) return;
  }
  // Set before the native window goes, so that a Close or Fire call arriving during its
  // destruction returns at once.
  closed_ = true;
  DestroyNative();
  for (auto listeners = closed_listeners_; auto& listener : listeners) listener();
  // Comes last because it may start a quit or call the all-closed listeners, which should find
  // this window's own listeners done.
  shell_.WindowClosed(this);
}

Status WindowBase::Send(std::string_view event, std::string payloadJson) {
  // An undeclared name is refused even on a closed window. A declared one sent to a closed window
  // is dropped and still gives Ok.
  if (Status refused = shell_.CheckDeclared(event)) return refused;
  if (!closed_) DeliverToPage(event, payloadJson);
  return Ok();
}

void WindowBase::OnBlur(std::function<void()> listener) { blur_.push_back(std::move(listener)); }
void WindowBase::OnClose(std::function<bool()> listener) { close_.push_back(std::move(listener)); }
void WindowBase::OnClosed(std::function<void()> listener) { closed_listeners_.push_back(std::move(listener)); }
void WindowBase::OnReadyToShow(std::function<void()> listener) { ready_.push_back(std::move(listener)); }
void WindowBase::OnResize(std::function<void()> listener) { resize_.push_back(std::move(listener)); }

void WindowBase::FireBlur() {
  if (closed_) return;
  for (auto listeners = blur_; auto& listener : listeners) listener();
}

void WindowBase::FireReadyToShow() {
  if (closed_ || readyFired_) return;
  readyFired_ = true;
  for (auto listeners = ready_; auto& listener : listeners) listener();
}

void WindowBase::FireResize() {
  if (closed_) return;
  for (auto listeners = resize_; auto& listener : listeners) listener();
}

void WindowBase::EscapeUnhandled() {
  if (options_.panel) Close();
}

WindowBase::Size WindowBase::FittedContentSize(int width, int height, const Rect& workArea) const {
  auto clamp = [](int value, int low, int high) {
    // A maximum of 0 or less sets no limit. The minimum is applied last and wins a conflict: value
    // 250 with low 300 and high 200 becomes 200, then 300.
    if (high > 0) value = std::min(value, high);
    return std::max(value, low);
  };
  width = clamp(width, options_.minWidth, options_.maxWidth);
  height = clamp(height, options_.minHeight, options_.maxHeight);
  // The work area overrides even the minimum: minHeight 600 on a work area 500 high gives 500.
  if (workArea.height > 0) height = std::min(height, workArea.height);
  return {std::max(width, 1), std::max(height, 1)};
}

ShellBase::ShellBase(FolderLookup folders) : folders_(std::move(folders)) {}

ShellBase::~ShellBase() = default;

void ShellBase::OnReady(std::function<void()> step) { ready_.push_back(std::move(step)); }

Status ShellBase::Run() {
  // Recorded before anything is queued, so that IsMainThread already holds for the ready steps.
  mainThread_ = std::this_thread::get_id();
  Post([this] {
    for (auto steps = ready_; auto& step : steps) step();
  });
  Status status = RunLoop();
  loopEnded_ = true;
  return status;
}

void ShellBase::Quit() {
  // Queued rather than run in place, so a listener can ask to quit without windows closing
  // underneath it.
  Post([this] { CarryOutQuit(); });
}

void ShellBase::CarryOutQuit() {
  // Lets one sequence run at a time. The flag stays set once the quit goes through and is cleared
  // only when someone refuses.
  if (quitting_.exchange(true)) return;
  auto abandon = [this] { quitting_ = false; };
  for (auto listeners = beforeQuit_; auto& prevent : listeners) {
    if (prevent()) return abandon();
  }
  for (auto windows = windows_; auto& window : windows) {
    window->Close();
    // Still open means a close listener refused. If the second of three windows refuses, the first
    // stays closed, the third is not asked and the quit is off.
    if (!window->IsClosed()) return abandon();
  }
  for (auto listeners = willQuit_; auto& prevent : listeners) {
    if (prevent()) return abandon();
  }
  EndLoop();
}

Result<std::filesystem::path> ShellBase::Folder(std::string_view name) { return folders_(name); }

void ShellBase::OnAllWindowsClosed(std::function<void()> listener) { allClosed_.push_back(std::move(listener)); }
void ShellBase::OnBeforeQuit(std::function<bool()> listener) { beforeQuit_.push_back(std::move(listener)); }
void ShellBase::OnWillQuit(std::function<bool()> listener) { willQuit_.push_back(std::move(listener)); }
void ShellBase::OnResume(std::function<void()> listener) { resume_.push_back(std::move(listener)); }
void ShellBase::OnSecondInstance(std::function<void()> listener) { secondInstance_.push_back(std::move(listener)); }

void ShellBase::FireResume() {
  for (auto listeners = resume_; auto& listener : listeners) listener();
}

void ShellBase::OnPresence(std::function<void(const Presence&)> listener) { presence_.push_back(std::move(listener)); }

void ShellBase::FirePresence(const Presence& presence) {
  for (auto listeners = presence_; auto& listener : listeners) listener(presence);
}

void ShellBase::FireSecondInstance() {
  for (auto listeners = secondInstance_; auto& listener : listeners) listener();
}

void ShellBase::RegisterPages(PageSource pages) { pages_ = std::move(pages); }

const PageFile* ShellBase::FindPage(std::string_view url) const {
  // "/app.js?v=2#top" becomes "/app.js". With neither mark the search gives npos and substr keeps
  // the whole text.
  url = url.substr(0, url.find_first_of("?#"));
  if (url.empty() || url == "/") url = "/index.html";
  auto it = std::find_if(pages_.begin(), pages_.end(), [&](const PageFile& f) { return f.path == url; });
  // Points into pages_, so it holds only until RegisterPages replaces them.
  return it == pages_.end() ? nullptr : &*it;
}

void ShellBase::Bind(std::string name, std::shared_ptr<Bindable> object) {
  std::lock_guard lock(mu_);
  bindings_[std::move(name)] = std::move(object);
}

void ShellBase::DeclareEvent(std::string name) {
  std::lock_guard lock(mu_);
  events_.insert(std::move(name));
}

Status ShellBase::CheckDeclared(std::string_view event) const {
  std::lock_guard lock(mu_);
  if (!events_.contains(event)) return Fail("unknown event: " + std::string(event));
  return Ok();
}

Status ShellBase::Broadcast(std::string_view event, std::string payloadJson) {
  // Checked here rather than in the queued work, so the caller hears of a refusal. Ok means the
  // name is declared, not that a page got the event.
  if (Status refused = CheckDeclared(event)) return refused;
  // After the loop has ended there is no page left to tell.
  Post([this, event = std::string(event), payload = std::move(payloadJson)] { DeliverEvent(event, payload); });
  return Ok();
}

std::shared_ptr<Window> ShellBase::CreateWindow(const WindowOptions& options) {
  std::shared_ptr<Window> window = MakeWindow(options);
  windows_.push_back(window);
  return window;
}

void ShellBase::WindowClosed(Window* window) {
  std::erase_if(windows_, [&](const std::shared_ptr<Window>& w) { return w.get() == window; });
  // During a quit CarryOutQuit is closing the windows and goes on by itself, so the listeners are
  // left out.
  if (!windows_.empty() || quitting_) return;
  // With no listener the last window ends the program; a single listener takes over that decision.
  if (allClosed_.empty()) return Quit();
  for (auto listeners = allClosed_; auto& listener : listeners) listener();
}

namespace {

// Settles its promise exactly once: with true when the work ran, with false
// when the loop dropped the work unrun (the job is destroyed with it).
struct MainJob {
  std::promise<bool> done;
  bool settled = false;
  ~MainJob() {
    if (!settled) done.set_value(false);
  }
};

}  // namespace

bool ShellBase::RunOnMainAndWait(const std::function<void()>& work) {
  // Waiting here on the main thread would block the very loop that has to run the work.
  if (IsMainThread()) {
    work();
    return true;
  }
  if (loopEnded_) return false;
  auto job = std::make_unique<MainJob>();
  std::future<bool> ran = job->done.get_future();
  // Only the queued work owns the job, so dropping the work releases the waiter.
  bool queued = Post([job = std::shared_ptr<MainJob>(std::move(job)), &work] {
    work();
    job->settled = true;
    job->done.set_value(true);
  });
  if (!queued) return false;
  return ran.get();
}

void ShellBase::Dispatch(std::string name, std::string argsJson, Reply reply) {
  std::thread([this, name = std::move(name), argsJson = std::move(argsJson), reply = std::move(reply)] {
    reply(Call(name, argsJson));
  }).detach();
}

Result<std::string> ShellBase::Call(std::string_view name, std::string_view argsJson) {
  // Splits at the last dot, so an object's name may hold dots: "app.files.Read" calls Read on
  // "app.files".
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return Error{"unknown method: " + std::string(name)};
  std::shared_ptr<Bindable> object;
  {
    std::lock_guard lock(mu_);
    auto it = bindings_.find(name.substr(0, dot));
    if (it == bindings_.end()) return Error{"unknown method: " + std::string(name)};
    // Copied out so that Invoke runs without the lock: a bound method that calls Broadcast takes
    // the same mutex, which is not recursive.
    object = it->second;
  }
  // With exceptions off, bad text gives a discarded value. "{}" parses but is refused too, as it
  // is no array.
  auto args = nlohmann::json::parse(argsJson, nullptr, false);
  if (args.is_discarded() || !args.is_array()) return Error{"arguments must be a JSON array"};
  try {
    auto result = object->Invoke(name.substr(dot + 1), args);
    if (!result) return result.error();
    // Replaces invalid UTF-8 in the result, where the default handler would throw.
    return result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return Error{std::string("internal error: ") + e.what()};
  }
}

}  // namespace stillwend::shell
