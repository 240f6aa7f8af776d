// SPDX-License-Identifier: MIT
#include "tests/watch/watch_fixture.h"

namespace watch_test {
namespace {

// Checks that a watch ends when it is stopped, with the stop placed at different moments: before a
// cycle, inside the lookup's start, during the wait, during the callback, right after the thread
// is created, and with a second thread queued. Most tests start NlaWatchThread through the
// fixture, wait until a request is pending so that the stop lands at a known point, call
// StopNlaWatch and join the thread. The provider's call counts are then read to show how far the
// cycle got.
TEST_F(WatchTest, StopBeforeTheCycleAcquiresNothing) {
  context_.bStop = true;
  EXPECT_FALSE(WaitForNlaChange(&context_, NotifyByApc));
  EXPECT_EQ(provider_->CallCount(Call::Begin), 0);
  EXPECT_TRUE(Debug().empty());
}

TEST_F(WatchTest, StopWhileTheLookupBeginsEndsItBeforeAnyEventIsMade) {
  // The hook ties the stop to the Begin call itself, so the test does not depend on timing.
  provider_->SetCallHook([this](Call call) {
    if (call == Call::Begin) StopNlaWatch(&context_);
  });
  StartWatch();
  ASSERT_TRUE(WatchEnded());
  EXPECT_EQ(provider_->CallCount(Call::Begin), 1);
  EXPECT_EQ(provider_->CallCount(Call::End), 1);
  EXPECT_EQ(provider_->CallCount(Call::RequestChange), 0);
  EXPECT_EQ(context_.hNotifyEvent.load(), WSA_INVALID_EVENT);
  EXPECT_TRUE(Debug().empty());
}

TEST_F(WatchTest, StopDuringTheWaitEndsTheWatchWithoutACallback) {
  StartWatch();
  ASSERT_TRUE(RequestPending());
  EXPECT_TRUE(IsNlaWatchRunning(&context_));
  StopNlaWatch(&context_);
  ASSERT_TRUE(WatchEnded());
  EXPECT_FALSE(IsNlaWatchRunning(&context_));
  // The woken cycle ended its lookup, which cancelled its request.
  EXPECT_EQ(provider_->PendingChangeRequests(), 0);
  EXPECT_EQ(provider_->OpenLookups(), 0);
  EXPECT_EQ(provider_->FireChange(), 0);
  EXPECT_EQ(log_.calls, 0);
  EXPECT_TRUE(Debug().empty());
}

TEST_F(WatchTest, StopWhileTheCallbackBlocksEndsTheWatchOnceItReturns) {
  // Set before the thread starts, so that the first callback is already held when it comes.
  log_.hold = true;
  StartWatch();
  ASSERT_TRUE(RequestPending());
  provider_->FireChange();
  ASSERT_TRUE(Eventually([&] { return log_.inside.load(); }));
  StopNlaWatch(&context_);
  EXPECT_EQ(WaitForSingleObject(thread_, 50), WAIT_TIMEOUT);  // still in the callback
  log_.hold = false;
  ASSERT_TRUE(WatchEnded());
  EXPECT_EQ(log_.calls, 1);
  EXPECT_EQ(provider_->CallCount(Call::RequestChange), 1);  // no further request
}

TEST_F(WatchTest, StopBeforeTheWatchStartsHasNoLastingEffect) {
  StopNlaWatch(&context_);
  StartWatch();
  ASSERT_TRUE(RequestPending());
  // The watch is still running here; TearDown stops and joins it.
  EXPECT_TRUE(IsNlaWatchRunning(&context_));
}

TEST_F(WatchTest, StopRightAfterCreationIsNeverLost) {
  // Repeated because the order of the stop and the new thread's first steps varies from run to
  // run.
  for (int i = 0; i < 200; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, NlaWatchThread, &context_, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    StopNlaWatch(&context_);
    ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0) << "iteration " << i;
    CloseHandle(thread);
  }
  EXPECT_EQ(provider_->OpenLookups(), 0);
}

TEST_F(WatchTest, ASecondWatchThreadWaitsForTheFirstAndOneStopEndsBoth) {
  StartWatch();
  ASSERT_TRUE(RequestPending());
  HANDLE second = CreateThread(nullptr, 0, NlaWatchThread, &context_, 0, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(WaitForSingleObject(second, 50), WAIT_TIMEOUT);
  EXPECT_EQ(provider_->CallCount(Call::Begin), 1);  // it runs no cycle beside the first
  StopNlaWatch(&context_);
  ASSERT_TRUE(WatchEnded());
  EXPECT_EQ(WaitForSingleObject(second, 20000), WAIT_OBJECT_0);
  CloseHandle(second);
  EXPECT_EQ(provider_->CallCount(Call::Begin), 1);
}

}  // namespace
}  // namespace watch_test
