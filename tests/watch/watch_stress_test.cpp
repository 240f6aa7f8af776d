// SPDX-License-Identifier: MIT
// Start, change and stop at random moments, many times over. Run it under
// the thread sanitizer too: no race, no deadlock, every stop ends its thread.
#include <random>

#include "tests/watch/watch_fixture.h"

namespace watch_test {
namespace {

void CountingCallback(HWND) { ++g_log->calls; }

TEST_F(WatchTest, StressRandomStartChangeStopSequences) {
  g_pfnChangeCallback = CountingCallback;
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> pause(0, 150);
  std::uniform_int_distribution<int> choice(0, 3);
  auto sleepRandomly = [&] { std::this_thread::sleep_for(std::chrono::microseconds(pause(random))); };

  const std::size_t before = tarnwick::kernel::OpenHandleCount();
  constexpr int kRounds = 2000;
  for (int round = 0; round < kRounds; ++round) {
    HANDLE thread = CreateThread(nullptr, 0, NlaWatchThread, &context_, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    int changes = choice(random);
    for (int i = 0; i < changes; ++i) {
      sleepRandomly();
      provider_->FireChange(static_cast<DWORD>(i));
    }
    sleepRandomly();
    StopNlaWatch(&context_);
    ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0) << "round " << round;
    CloseHandle(thread);
    ASSERT_EQ(provider_->OpenLookups(), 0);
  }
  // What is left open is what the context still holds: its start-up event
  // and the last cycle's notification event.
  const std::size_t held = (context_.hStartupEvent.load() != WSA_INVALID_EVENT) +
                           (context_.hNotifyEvent.load() != WSA_INVALID_EVENT);
  EXPECT_EQ(tarnwick::kernel::OpenHandleCount(), before + held);
  EXPECT_EQ(provider_->PendingChangeRequests(), 0);
}

}  // namespace
}  // namespace watch_test
