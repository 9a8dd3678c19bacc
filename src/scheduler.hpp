#pragma once
// The reminder loop and its card window. While started, one task of its own
// counts down a randomised interval, then shows a random enabled item in a
// small always-on-top card and waits for the card to close before counting
// down again.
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
            std::shared_ptr<SignalQueue> wake, shell::Shell& shell, Clock& clock = RealClock());
  // Ends the loop's tasks and waits for them, then closes a card left open.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void Start();
  void Stop();
  bool Running() const;
  std::optional<stillwend::Next> Next() const;
  void Wake();
  // Answers the open card: the item it showed, or none when no card is open.
  std::optional<NotifyItem> Dismiss(std::string_view action);

 private:
  enum class Woken { cancelled, timer, wake, resume, suspended };
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  bool setNext(const CancelContext& context, std::optional<stillwend::Next> value);
  void run(const std::shared_ptr<CancelContext>& context);
  Woken awaitCountdown(CancelContext& context, std::chrono::nanoseconds interval, const std::shared_ptr<Wakeup>& wakeup);
  Woken awaitCard(CancelContext& context, const std::shared_ptr<Wakeup>& wakeup);
  Woken await(CancelContext& context, Wakeup& wakeup, Timer* timer);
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
  Clock& clock;

  mutable std::mutex mu;
  std::function<void()> stop;
  std::optional<stillwend::Next> next;
  std::shared_ptr<shell::Window> popup;
  NotifyItem current;
  std::vector<Task> tasks;  // started ones not yet joined
  // Cards cannot be shown and the log has said so; cleared by the next card
  // on screen.
  std::atomic<bool> unshownTold{false};
};

}  // namespace stillwend
