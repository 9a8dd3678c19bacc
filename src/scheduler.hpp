#pragma once
// The reminder loop and its card window. While started, one task of its own
// counts down a randomised interval, then shows a random enabled item in a
// small always-on-top card and waits for the card to close before counting
// down again. Time away from the desktop is a break: no countdown runs then,
// and the return starts a fresh one. A card that comes due while the user is
// busy (full screen, do-not-disturb) waits for the end of it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/shell.hpp"
#include "platform/clock.hpp"
#include "src/attention.hpp"
#include "src/log.hpp"
#include "platform/signals.hpp"
#include "src/store/store.hpp"

namespace stillwend {

// Form encoding of one name or value: ASCII letters, digits and "-_.~" as
// they are, a space as "+", every other byte as "%" and two upper-case hex digits.
std::string FormEncode(std::string_view text);

// The card page's query for an item in a language: "color", "key", "lang",
// "subtitle" and "title", in that order.
std::string CardQuery(const NotifyItem& item, std::string_view language);

// The card's top-left corner on a display with these full bounds: centred
// across, its top 150 above the line at 35% of the height.
shell::Point CardPosition(const shell::Rect& display);

// Every card window's options; only the address and the position vary.
shell::WindowOptions CardWindowOptions(std::string url, shell::Point position);

class Scheduler {
 public:
  Scheduler(Store& store, EventLog& log, std::function<void()> onChange, std::shared_ptr<SignalQueue> resume,
            std::shared_ptr<SignalQueue> wake, shell::Shell& shell, Attention& attention,
            Clock& clock = RealClock());
  // Ends the loop's tasks and waits for them, then closes a card left open.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void Start();
  void Stop();
  bool Running() const;
  std::optional<stillwend::Next> Next() const;
  // Why neither a countdown nor a card is on screen while running.
  stillwend::Waiting Waiting() const;
  void Wake();
  // Answers the open card: the item it showed, or none when no card is open.
  std::optional<NotifyItem> Dismiss(std::string_view action);

 private:
  enum class Woken { cancelled, timer, wake, resume, suspended, away, returned, released };
  // What a wait listens for besides cancellation and its timer.
  struct Listen {
    bool wake = false;
    bool resume = false;
    bool away = false;      // the user leaves
    bool returned = false;  // the user is back
    bool released = false;  // a due card need wait no longer
  };
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  bool setNext(const CancelContext& context, std::optional<stillwend::Next> value,
               stillwend::Waiting why = stillwend::Waiting::none);
  void run(const std::shared_ptr<CancelContext>& context);
  Woken awaitCountdown(CancelContext& context, std::chrono::nanoseconds interval, const std::shared_ptr<Wakeup>& wakeup);
  Woken awaitCard(CancelContext& context, const std::shared_ptr<Wakeup>& wakeup);
  Woken awaitReturn(CancelContext& context, const std::shared_ptr<Wakeup>& wakeup);
  Woken awaitQuiet(CancelContext& context, const std::shared_ptr<Wakeup>& wakeup);
  Woken await(CancelContext& context, const std::shared_ptr<Wakeup>& wakeup, Timer* timer,
              std::optional<std::chrono::system_clock::time_point> timerEnds, Listen listen);
  bool discardStale(const CancelContext& context);
  bool take(const CancelContext& context, SignalQueue& queue);
  bool show(const NotifyItem& item);
  bool openCard(const NotifyItem& item, const std::string& title, const std::string& query, Status& unshowable);
  void tellUnshown(const std::string& title, const std::string& reason);

  Store& store;
  EventLog& log;
  std::function<void()> onChange;
  std::shared_ptr<SignalQueue> resume;
  std::shared_ptr<SignalQueue> wake;
  shell::Shell& shell;
  Attention& attention;
  Clock& clock;

  mutable std::mutex mu;
  std::function<void()> stop;
  std::optional<stillwend::Next> next;
  stillwend::Waiting waiting = stillwend::Waiting::none;
  std::shared_ptr<shell::Window> popup;
  NotifyItem current;
  std::vector<Task> tasks;  // started ones not yet joined
  // Cards cannot be shown and the log has said so; cleared by the next card
  // on screen.
  std::atomic<bool> unshownTold{false};
};

}  // namespace stillwend
