// SPDX-License-Identifier: MIT
// The change thread's timing on a clock of the test's own: bursts settle
// after the quiet time, every event restarts it, the cap holds, failures
// are retried.
#include <gtest/gtest.h>

#include <vector>

#include "platform/netlink/watch/settle_schedule.h"

namespace {

using namespace std::chrono_literals;
using tarnwick::netlink::SettleSchedule;
using Ms = std::chrono::milliseconds;

// Times in ms from an arbitrary start.
SettleSchedule::TimePoint At(int ms) { return SettleSchedule::TimePoint{} + Ms(ms); }

struct Timeline {
  const char* what;
  std::vector<int> events;  // each an event at that time
  std::vector<int> failures;
  int notDueAt;  // the last time checked before it settles: not due
  int dueAt;     // settled
};

class Timelines : public ::testing::TestWithParam<Timeline> {};

// Quiet time 5 ms, cap 20 ms, retry after 100 ms.
TEST_P(Timelines, SettleWhenTheQuietTimeOrTheCapHasPassed) {
  SCOPED_TRACE(GetParam().what);
  SettleSchedule schedule(5ms, 20ms, 100ms);
  for (int t : GetParam().events) {
    EXPECT_FALSE(schedule.Due(At(t)));
    schedule.Event(At(t));
  }
  for (int t : GetParam().failures) schedule.Failed(At(t));
  EXPECT_EQ(schedule.WakeAt() <= At(GetParam().dueAt), true);
  EXPECT_FALSE(schedule.Due(At(GetParam().notDueAt)));
  EXPECT_TRUE(schedule.Due(At(GetParam().dueAt)));
  schedule.Compared(At(GetParam().dueAt), true);
  EXPECT_FALSE(schedule.Due(At(GetParam().dueAt + 1000)));
  EXPECT_EQ(schedule.WakeAt(), SettleSchedule::TimePoint::max());
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, Timelines,
    ::testing::Values(Timeline{"one event: the quiet time", {0}, {}, 4, 5},
                      Timeline{"an event while settling restarts the quiet time", {0, 4}, {}, 8, 9},
                      Timeline{"a steady stream settles at the cap", {0, 4, 8, 12, 16, 19}, {}, 19,
                               20},
                      Timeline{"a failure is retried when due, then settles like an event", {}, {0},
                               100, 105},
                      Timeline{"a failure while settling: a comparison that then works needs no retry",
                               {0}, {1}, 4, 5}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(SettleSchedule, WakesWhenTheBurstSettlesAndNotWhileIdle) {
  SettleSchedule schedule(5ms, 20ms, 100ms);
  EXPECT_EQ(schedule.WakeAt(), SettleSchedule::TimePoint::max());
  EXPECT_FALSE(schedule.Due(At(1000)));
  schedule.Event(At(0));
  EXPECT_EQ(schedule.WakeAt(), At(5));
  schedule.Event(At(3));
  EXPECT_EQ(schedule.WakeAt(), At(8));
  for (int t = 6; t <= 18; t += 3) schedule.Event(At(t));
  EXPECT_EQ(schedule.WakeAt(), At(20));
  schedule.Compared(At(20), false);
  EXPECT_EQ(schedule.WakeAt(), At(120));
  EXPECT_FALSE(schedule.Due(At(119)));
  EXPECT_FALSE(schedule.Due(At(120)));
  EXPECT_TRUE(schedule.Due(At(125)));
}

}  // namespace
