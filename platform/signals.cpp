/*
 * Wakes a sleeping waiter when a queue or cancel flag it watches turns from unset to set. The flag
 * is set before the poke, so the woken waiter can find it. Subscribing pokes nobody, so a waiter
 * must check its sources after subscribing and before sleeping.
 */
#include "platform/signals.hpp"

#include <algorithm>

namespace stillwend {

void Wakeup::Poke() {
  {
    std::lock_guard lock(mu_);
    poked_ = true;
  }
  cv_.notify_one();
}

void Wakeup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return poked_; });
  poked_ = false;
}

bool Wakeup::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // A poke already kept returns true at once, even past the deadline.
  const bool poked = cv_.wait_until(lock, deadline, [this] { return poked_; });
  poked_ = false;
  return poked;
}

void SignalSource::Subscribe(std::shared_ptr<Wakeup> wakeup) {
  std::lock_guard lock(mu_);
  subscribers_.push_back(std::move(wakeup));
}

void SignalSource::Unsubscribe(const Wakeup* wakeup) {
  std::lock_guard lock(mu_);
  std::erase_if(subscribers_, [&](const std::shared_ptr<Wakeup>& w) { return w.get() == wakeup; });
}

void SignalSource::PokeSubscribers() {
  // Poked outside the lock; the copies keep each wakeup alive meanwhile.
  std::vector<std::shared_ptr<Wakeup>> subscribers;
  {
    std::lock_guard lock(mu_);
    subscribers = subscribers_;
  }
  for (auto& wakeup : subscribers) wakeup->Poke();
}

Watch::Watch(std::shared_ptr<Wakeup> wakeup, std::initializer_list<SignalSource*> sources)
    : wakeup_(std::move(wakeup)), sources_(sources) {
  for (SignalSource* source : sources_) source->Subscribe(wakeup_);
}

Watch::~Watch() {
  // The sources are held by raw pointer, so each must outlive the watch.
  for (SignalSource* source : sources_) source->Unsubscribe(wakeup_.get());
}

void SignalQueue::Put() {
  // A second put before a take finds true and pokes nobody.
  if (!full_.exchange(true)) PokeSubscribers();
}

bool SignalQueue::TryTake() { return full_.exchange(false); }

void CancelContext::Cancel() {
  if (!cancelled_.exchange(true)) PokeSubscribers();
}

}  // namespace stillwend
