// SPDX-License-Identifier: MIT
// When the change thread compares: the timing of settling and retrying,
// apart from any I/O. Events settle after a quiet time without one, or at
// the latest a cap after the first; a failure to read the model is retried
// a while later. The thread hands in the time of each step, so a test can
// drive it with a clock of its own.
#pragma once

#include <chrono>

namespace tarnwick::netlink {

class SettleSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  SettleSchedule(std::chrono::milliseconds quietTime, std::chrono::milliseconds settleCap,
                 std::chrono::milliseconds retryAfter)
      : quietTime_(quietTime), settleCap_(settleCap), retryAfter_(retryAfter) {}

  // Something to compare came at `now`: an event, or a request registered.
  // The first starts a burst; each one restarts the quiet time.
  void Event(TimePoint now);

  // The model could not be read or compared: compare again once
  // `retryAfter` has passed (and the burst that starts then has settled).
  void Failed(TimePoint now);

  // True when the requests are to be compared now: the burst has settled.
  // A retry that is due starts a burst here.
  bool Due(TimePoint now);

  // The comparison was made at `now`: the burst is over; a comparison
  // that failed (`ok` false) is retried like a failure.
  void Compared(TimePoint now, bool ok);

  // When the thread must look again, TimePoint::max(): only at the next
  // event.
  TimePoint WakeAt() const;

  bool Settling() const { return settling_; }

 private:
  TimePoint SettledAt() const;

  const std::chrono::milliseconds quietTime_;
  const std::chrono::milliseconds settleCap_;
  const std::chrono::milliseconds retryAfter_;
  bool settling_ = false;
  TimePoint first_{};
  TimePoint last_{};
  TimePoint retryAt_ = TimePoint::max();
};

}  // namespace tarnwick::netlink
