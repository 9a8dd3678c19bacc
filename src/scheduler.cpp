#include "src/scheduler.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/random.hpp"

namespace stillwend {

std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string CardQuery(const NotifyItem& item, std::string_view language) {
  // Already in ascending byte order of their names.
  const std::array<std::pair<std::string_view, std::string_view>, 5> parameters{{
      {"color", item.backgroundColor},
      {"key", item.key},
      {"lang", language},
      {"subtitle", item.subtitle.In(language)},
      {"title", item.title.In(language)},
  }};
  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += '&';
    query += FormEncode(name);
    query += '=';
    query += FormEncode(value);
  }
  return query;
}

shell::Point CardPosition(const shell::Rect& display) {
  // Wide enough that no display size can overflow the product.
  std::int64_t x = std::int64_t{display.x} + (std::int64_t{display.width} - 300) / 2;
  std::int64_t y = std::int64_t{display.y} + std::int64_t{display.height} * 35 / 100 - 150;
  return {static_cast<int>(x), static_cast<int>(y)};
}

shell::WindowOptions CardWindowOptions(std::string url, shell::Point position) {
  shell::WindowOptions options;
  options.title = "Notification";
  options.url = std::move(url);
  options.width = 300;
  options.height = 300;
  options.minWidth = 300;
  options.maxWidth = 300;
  options.fitContent = true;
  options.hidden = true;
  options.frameless = true;
  options.disableMinimise = true;
  options.disableMaximise = true;
  options.disableFullscreen = true;
  options.alwaysOnTop = true;
  options.skipTaskbar = true;
  options.transparent = true;
  options.panel = true;
  options.position = position;
  return options;
}

Scheduler::Scheduler(Store& store, EventLog& log, std::function<void()> onChange, std::shared_ptr<SignalQueue> resume,
                     std::shared_ptr<SignalQueue> wake, shell::Shell& shell, Attention& attention, Clock& clock)
    : store(store),
      log(log),
      onChange(std::move(onChange)),
      resume(std::move(resume)),
      wake(std::move(wake)),
      shell(shell),
      attention(attention),
      clock(clock) {}

Scheduler::~Scheduler() {
  std::vector<Task> ending;
  {
    std::lock_guard lock(mu);
    if (stop) stop();
    stop = nullptr;
    next.reset();
    ending.swap(tasks);
  }
  for (Task& task : ending) task.thread.join();
  std::shared_ptr<shell::Window> card;
  {
    std::lock_guard lock(mu);
    card = std::move(popup);
  }
  if (card) shell.RunOnMainAndWait([&] { card->Close(); });
}

void Scheduler::Start() {
  std::vector<Task> ended;
  {
    std::lock_guard lock(mu);
    if (stop) return;
    auto context = std::make_shared<CancelContext>();
    stop = [context] { context->Cancel(); };
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks.push_back({std::thread([this, context, done] {
                       run(context);
                       done->store(true);
                     }),
                     done});
    // Tasks of earlier starts that have ended are joined here, outside the lock.
    auto finished = std::partition(tasks.begin(), tasks.end(), [](const Task& t) { return !t.done->load(); });
    std::move(finished, tasks.end(), std::back_inserter(ended));
    tasks.erase(finished, tasks.end());
  }
  for (Task& task : ended) task.thread.join();
}

void Scheduler::Stop() {
  {
    std::lock_guard lock(mu);
    if (!stop) return;
    stop();
    stop = nullptr;
    next.reset();
    waiting = stillwend::Waiting::none;
  }
  shell.ExpectPageIn(std::nullopt);
}

bool Scheduler::Running() const {
  std::lock_guard lock(mu);
  return static_cast<bool>(stop);
}

std::optional<Next> Scheduler::Next() const {
  std::lock_guard lock(mu);
  return next;
}

stillwend::Waiting Scheduler::Waiting() const {
  std::lock_guard lock(mu);
  return waiting;
}

void Scheduler::Wake() { wake->Put(); }

bool Scheduler::setNext(const CancelContext& context, std::optional<stillwend::Next> value, stillwend::Waiting why) {
  {
    std::lock_guard lock(mu);
    if (context.Cancelled()) return false;
    next = value;
    waiting = why;
  }
  onChange();
  return true;
}

void Scheduler::run(const std::shared_ptr<CancelContext>& context) {
  auto wakeup = std::make_shared<Wakeup>();
  for (;;) {
    if (!discardStale(*context)) return;
    if (attention.Away()) {
      if (!setNext(*context, std::nullopt, stillwend::Waiting::away)) return;
      shell.ExpectPageIn(std::nullopt);
      if (awaitReturn(*context, wakeup) == Woken::cancelled) return;
      continue;  // the return starts a fresh countdown
    }
    auto interval = std::clamp(store.NextInterval(), std::chrono::nanoseconds::zero(), kMaxInterval);
    auto now = clock.Now();
    if (!setNext(*context, stillwend::Next{now, now + interval})) return;
    // The card's window can then be made ready in time for the card.
    shell.ExpectPageIn(interval);

    Woken woken = awaitCountdown(*context, interval, wakeup);
    if (woken == Woken::cancelled) return;
    if (woken != Woken::timer) continue;

    if (!setNext(*context, std::nullopt)) return;
    const Woken quiet = awaitQuiet(*context, wakeup);
    bool opened = false;
    if (quiet == Woken::released) {
      std::string shownLast;
      {
        std::lock_guard lock(mu);
        shownLast = current.key;
      }
      std::optional<NotifyItem> item = store.Pick(shownLast);
      opened = item && show(*item);
    }
    // The card is on its way to the screen, or no longer due.
    attention.HoldCard(false);
    if (quiet == Woken::cancelled) return;
    if (!opened) continue;
    if (awaitCard(*context, wakeup) == Woken::cancelled) return;
  }
}

Scheduler::Woken Scheduler::awaitCountdown(CancelContext& context, std::chrono::nanoseconds interval,
                                           const std::shared_ptr<Wakeup>& wakeup) {
  Watch watch(wakeup, {&context, resume.get(), wake.get(), &attention});
  const auto ends = clock.Now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(interval);
  std::unique_ptr<Timer> timer = clock.StartTimer(interval, wakeup);
  return await(context, wakeup, timer.get(), ends, {.wake = true, .resume = true, .away = true});
}

Scheduler::Woken Scheduler::awaitCard(CancelContext& context, const std::shared_ptr<Wakeup>& wakeup) {
  // A wake token that comes meanwhile stays queued until the next cycle drops it.
  Watch watch(wakeup, {&context, resume.get()});
  return await(context, wakeup, nullptr, std::nullopt, {.resume = true});
}

// Tokens that come meanwhile stay queued until the next cycle drops them: the
// return starts a fresh countdown whatever happened while the user was away.
Scheduler::Woken Scheduler::awaitReturn(CancelContext& context, const std::shared_ptr<Wakeup>& wakeup) {
  Watch watch(wakeup, {&context, &attention});
  return await(context, wakeup, nullptr, std::nullopt, {.returned = true});
}

// A due card waits while the user is busy; it is dropped when they leave, as
// the time away is the break it stood for. Released at once when nothing holds it.
Scheduler::Woken Scheduler::awaitQuiet(CancelContext& context, const std::shared_ptr<Wakeup>& wakeup) {
  if (attention.Away()) return Woken::away;
  if (!attention.HoldCard(true)) return Woken::released;
  if (!setNext(context, std::nullopt, stillwend::Waiting::busy)) return Woken::cancelled;
  Watch watch(wakeup, {&context, &attention});
  const Woken woken = await(context, wakeup, nullptr, std::nullopt, {.away = true, .released = true});
  if (woken == Woken::released && !setNext(context, std::nullopt)) return Woken::cancelled;
  return woken;
}

// Tokens are taken only by a task that has not been stopped, tested under
// `mu` as Stop cancels under it: once Stop has returned, the stopped task can
// no longer take a token that the task of a newer start is waiting for.
bool Scheduler::discardStale(const CancelContext& context) {
  std::lock_guard lock(mu);
  if (context.Cancelled()) return false;
  resume->TryTake();
  wake->TryTake();
  return true;
}

bool Scheduler::take(const CancelContext& context, SignalQueue& queue) {
  std::lock_guard lock(mu);
  return !context.Cancelled() && queue.TryTake();
}

// Takes one ready event, sleeping until there is one; among several the
// choice is random. A cancelled context always wins, for the same reason as
// above. A countdown that the computer slept through is over as well: its
// timer would end past the announced time, so it starts afresh, as a wake
// from the system's resume signal makes it do. The user's leaving and return
// are states rather than tokens; a leaving that lies ahead at a known instant
// (the away time counting from the end of a full screen) has a timer of its
// own, and the sleep ends at whichever of the two timers ends first.
Scheduler::Woken Scheduler::await(CancelContext& context, const std::shared_ptr<Wakeup>& wakeup, Timer* timer,
                                  std::optional<std::chrono::system_clock::time_point> timerEnds, Listen listen) {
  std::unique_ptr<Timer> leaving;
  for (;;) {
    if (context.Cancelled()) return Woken::cancelled;
    if (timer && timer->SleptThroughSuspend()) return Woken::suspended;
    std::array<Woken, 4> ready;
    std::size_t count = 0;
    if (timer && timer->Fired()) ready[count++] = Woken::timer;
    if (listen.wake && wake->Ready()) ready[count++] = Woken::wake;
    if (listen.resume && resume->Ready()) ready[count++] = Woken::resume;
    if (listen.away || listen.returned || listen.released) {
      const bool away = attention.Away();
      if (listen.away && away) ready[count++] = Woken::away;
      if (listen.returned && !away) ready[count++] = Woken::returned;
      // Leaving wins over a release: a card is never shown to an empty desk.
      if (listen.released && !away && !attention.Busy()) ready[count++] = Woken::released;
    }
    if (count > 0) {
      Woken chosen = ready[RandomUpTo(count - 1)];
      if (chosen != Woken::wake && chosen != Woken::resume) return chosen;
      if (take(context, *(chosen == Woken::wake ? wake : resume))) return chosen;
      continue;  // cancelled meanwhile, or another task took the token first
    }
    Timer* sleepOn = timer;
    leaving.reset();
    if (listen.away) {
      if (auto at = attention.AwayAt()) {
        const auto in = std::max(std::chrono::system_clock::duration::zero(), *at - clock.Now());
        leaving = clock.StartTimer(in, wakeup);
        if (!timer || !timerEnds || *at < *timerEnds) sleepOn = leaving.get();
      }
    }
    if (sleepOn) {
      sleepOn->Sleep(*wakeup);
    } else {
      wakeup->Wait();
    }
  }
}

bool Scheduler::show(const NotifyItem& item) {
  Locale language = store.Language();
  const std::string& title = item.title.In(language);
  std::string query = CardQuery(item, language);
  bool opened = false;
  Status unshowable;
  // A main loop that no longer takes work leaves the card unshown.
  if (!shell.RunOnMainAndWait([&] { opened = openCard(item, title, query, unshowable); })) return false;
  if (!opened && unshowable) tellUnshown(title, unshowable->message);
  return opened;
}

// Said once: every later reminder tries again, and the next card on screen
// ends the silence.
void Scheduler::tellUnshown(const std::string& title, const std::string& reason) {
  if (!unshownTold.exchange(true)) log.Printf("notification not shown: %s: %s", title, reason);
}

// The window step, on the main thread: the only place where `popup` becomes
// a window, so its test and its assignment cannot be overtaken by another card.
bool Scheduler::openCard(const NotifyItem& item, const std::string& title, const std::string& query,
                         Status& unshowable) {
  {
    std::lock_guard lock(mu);
    if (popup) return false;
  }
  // A card whose page cannot be shown would never close, and the loop would
  // wait for it for ever: it counts as not opened.
  unshowable = shell.PreparePages();
  if (unshowable) return false;
  shell::Point position = CardPosition(shell.PrimaryDisplay().bounds);
  std::shared_ptr<shell::Window> window = shell.CreateWindow(CardWindowOptions("/notification.html?" + query, position));
  shell::Window* card = window.get();  // the window owns its listeners
  // The reminder is sent once the card is on screen: a card whose page never
  // came (its page host died twice, the engine failed) was never seen.
  auto shown = std::make_shared<bool>(false);
  card->OnReadyToShow([this, card, shown, title] {
    card->ShowInactive();
    *shown = true;
    unshownTold = false;
    log.Printf("notification sent: %s", title);
  });
  card->OnClosed([this, card, shown, title] {
    {
      std::lock_guard lock(mu);
      if (popup.get() == card) popup.reset();
    }
    if (!*shown) tellUnshown(title, "the card closed before its page was ready");
    resume->Put();
  });
  std::lock_guard lock(mu);
  popup = std::move(window);
  current = item;
  return true;
}

std::optional<NotifyItem> Scheduler::Dismiss(std::string_view action) {
  std::shared_ptr<shell::Window> card;
  NotifyItem item;
  {
    std::lock_guard lock(mu);
    card = std::move(popup);
    popup.reset();
    item = current;
  }
  if (!card) return std::nullopt;
  const std::string& title = item.title.In(store.Language());
  if (action == "done") {
    log.Printf("notification done: %s", title);
  } else {
    log.Printf("notification skipped: %s", title);
  }
  shell.RunOnMainAndWait([&] { card->Close(); });
  return item;
}

}  // namespace stillwend
