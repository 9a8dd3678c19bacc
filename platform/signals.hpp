#pragma once
// Signals between tasks that one waiter can sleep on together: queues of
// capacity one, cancellation, and (through the clock) timers. A waiter
// subscribes one Wakeup to every source it watches; a source that becomes
// ready pokes its subscribers, and the waiter then looks at which are ready.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace stillwend {

// Where one waiter sleeps. A poke that comes before the sleep is kept, so a
// waiter that checks its sources and then sleeps misses nothing.
class Wakeup {
 public:
  void Poke();
  // Sleeps until poked.
  void Wait();
  // Sleeps until poked or until the steady clock reaches `deadline`; true
  // when it was poked.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool poked_ = false;
};

// Something that can become ready and tells its subscribers when it does.
class SignalSource {
 public:
  void Subscribe(std::shared_ptr<Wakeup> wakeup);
  void Unsubscribe(const Wakeup* wakeup);

 protected:
  ~SignalSource() = default;
  void PokeSubscribers();

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Wakeup>> subscribers_;
};

// Subscribes a wakeup to some sources for as long as it lives.
class Watch {
 public:
  Watch(std::shared_ptr<Wakeup> wakeup, std::initializer_list<SignalSource*> sources);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  std::shared_ptr<Wakeup> wakeup_;
  std::vector<SignalSource*> sources_;
};

// A queue of empty tokens with room for one. Neither end ever waits: a put
// that finds a token there is dropped, a take that finds none gets nothing.
class SignalQueue : public SignalSource {
 public:
  void Put();
  bool TryTake();
  bool Ready() const { return full_.load(); }

 private:
  std::atomic<bool> full_{false};
};

// Tells a task to end. Once cancelled it stays cancelled.
class CancelContext : public SignalSource {
 public:
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace stillwend
