#include "shell/engine_policy.hpp"

#include <algorithm>

namespace stillwend::shell {

using std::chrono::milliseconds;
using Which = EngineTimers::Which;

EnginePolicy::EnginePolicy(EngineTimers& timers, milliseconds grace) : timers_(timers), grace_(grace) {}

void EnginePolicy::Changed(bool running, bool busy) {
  if (!running || busy) {
    if (graceSet_) timers_.Cancel(Which::grace);
    graceSet_ = false;
    return;
  }
  if (graceSet_) return;
  graceSet_ = true;
  timers_.Set(Which::grace, grace_);
}

void EnginePolicy::Expect(std::optional<std::chrono::nanoseconds> after) {
  timers_.Cancel(Which::due);
  due_.reset();
  if (!after) return;
  due_ = timers_.Now() + *after;
  timers_.Set(Which::due, std::max(std::chrono::duration_cast<milliseconds>(*after) - kLead, milliseconds::zero()));
}

EngineStep EnginePolicy::Fired(Which timer) {
  if (timer == Which::due) return EngineStep::start;
  graceSet_ = false;
  // A page due within the lead keeps the engine: ended now, it would be
  // started again a moment later, and the card would wait for it. So does a
  // card whose countdown has just ended: it is being opened.
  if (due_) {
    const auto left = *due_ - timers_.Now();
    if (left >= -kRecentlyDue && left <= kLead) {
      graceSet_ = true;
      timers_.Set(Which::grace, std::max(std::chrono::duration_cast<milliseconds>(left), milliseconds::zero()) + grace_);
      return EngineStep::keep;
    }
  }
  return EngineStep::end;
}

void EnginePolicy::Stop() {
  timers_.Cancel(Which::grace);
  timers_.Cancel(Which::due);
  graceSet_ = false;
  due_.reset();
}

}  // namespace stillwend::shell
