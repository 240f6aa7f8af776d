// SPDX-License-Identifier: MIT
// The change thread's timing: bursts of events settled, failures retried.
#include "platform/netlink/watch/settle_schedule.h"

#include <algorithm>

namespace tarnwick::netlink {

// Keeps a burst as its first and last event times; Due compares them with the given time, turning
// a due retry into a burst, until Compared ends it.
void SettleSchedule::Event(TimePoint now) {
  if (!settling_) first_ = now;
  last_ = now;
  settling_ = true;
}

void SettleSchedule::Failed(TimePoint now) { retryAt_ = now + retryAfter_; }

void SettleSchedule::Compared(TimePoint now, bool ok) {
  settling_ = false;
  retryAt_ = ok ? TimePoint::max() : now + retryAfter_;
}

bool SettleSchedule::Due(TimePoint now) {
  if (now >= retryAt_) {
    retryAt_ = TimePoint::max();
    Event(now);
  }
  return settling_ && now >= SettledAt();
}

SettleSchedule::TimePoint SettleSchedule::SettledAt() const {
  // With a quiet time of 100 ms, a cap of 500 ms and events at 0 and 450, the cap wins: min(550,
  // 500) is 500.
  return std::min(last_ + quietTime_, first_ + settleCap_);
}

SettleSchedule::TimePoint SettleSchedule::WakeAt() const {
  return settling_ ? std::min(SettledAt(), retryAt_) : retryAt_;
}

}  // namespace tarnwick::netlink
