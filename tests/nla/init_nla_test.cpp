// SPDX-License-Identifier: MIT
// InitNla and the NLA context.
#include "nla/init_nla.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/kernel/test_hooks.h"
#include "platform/sockets/provider.h"
#include "tests/nla/debug_recorder.h"

namespace {

using Texts = std::vector<std::u16string>;

// Gives each test its own NlaContext, so InitNla starts from fresh state and the global
// g_pNlaContext stays as it was made, which NlaContextTest relies on. A new test here has to pass
// context_ as well.
class InitNlaTest : public testing::Test {
 protected:
  // Armed failures live outside the fixture, so one that a test arms but does not use up would hit
  // the next test's InitNla. gtest runs TearDown even after an ASSERT has ended the test early.
  void TearDown() override { tarnwick::kernel::ClearInjectedFailures(); }

  NlaContext context_;
  tarnwick::test::DebugRecorder debug_;
};

// Nothing in this test binary uses the global context, so it is as it was made.
TEST(NlaContextTest, GlobalContextIsMadeAtStartWithNoEventsAndClearFlags) {
  ASSERT_NE(g_pNlaContext, nullptr);
  EXPECT_EQ(g_pNlaContext->hStartupEvent.load(), WSA_INVALID_EVENT);
  EXPECT_EQ(g_pNlaContext->hNotifyEvent.load(), WSA_INVALID_EVENT);
  EXPECT_FALSE(g_pNlaContext->bStop.load());
  EXPECT_FALSE(g_pNlaContext->bStarted.load());
}

TEST_F(InitNlaTest, EveryCallStartsTheLibraryAndReplacesTheStartupEvent) {
  // The counter is not part of the fixture, so the test measures from its present value and
  // expects exactly 2 more, one for each InitNla.
  const int startups = tarnwick::sockets::StartupCount();

  ASSERT_TRUE(InitNla(&context_));
  const WSAEVENT first = context_.hStartupEvent;
  ASSERT_NE(first, WSA_INVALID_EVENT);
  EXPECT_TRUE(context_.bStarted);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);  // made reset

  ASSERT_TRUE(InitNla(&context_));
  const WSAEVENT second = context_.hStartupEvent;
  ASSERT_NE(second, WSA_INVALID_EVENT);
  // The old handle was copied out because the second call overwrites the field. The values must
  // differ, or the WSASetEvent(first) check below would be acting on the new event.
  EXPECT_NE(second, first);
  EXPECT_TRUE(context_.bStarted);
  EXPECT_EQ(tarnwick::sockets::StartupCount(), startups + 2);
  // The replaced event is closed; the new one works.
  EXPECT_FALSE(WSASetEvent(first));
  EXPECT_TRUE(WSASetEvent(second));
  EXPECT_EQ(debug_.Records(), Texts{});
}

// One failing step and what it leaves behind. A failed WSAStartup leaves the event field alone and
// gives one debug text; a failed WSACreateEvent empties the field and gives none.
struct InitFailureCase {
  const char* name;
  const char* function;
  DWORD error;
  bool startedBefore;
  // True in StartupFailsFresh although there is no event: it means the field is unchanged, there
  // still WSA_INVALID_EVENT.
  bool eventKept;  // else the field holds no event afterwards
  Texts debug;
};

void PrintTo(const InitFailureCase& c, std::ostream* os) { *os << c.name; }

class InitNlaFailure : public InitNlaTest, public testing::WithParamInterface<InitFailureCase> {};

TEST_P(InitNlaFailure, FailsAndLeavesBStartedAsItWas) {
  const InitFailureCase& c = GetParam();
  if (c.startedBefore) {
    ASSERT_TRUE(InitNla(&context_));
  }
  const WSAEVENT before = context_.hStartupEvent;

  // Armed only now: any earlier, the failure would be spent on the preparing InitNla above.
  tarnwick::kernel::FailNextCalls(c.function, c.error);
  EXPECT_FALSE(InitNla(&context_));

  EXPECT_EQ(context_.hStartupEvent.load(), c.eventKept ? before : WSA_INVALID_EVENT);
  // The flag says nothing about the event: after CreateEventFailsAfterSuccess it is still true
  // while hStartupEvent holds WSA_INVALID_EVENT.
  EXPECT_EQ(context_.bStarted.load(), c.startedBefore);
  EXPECT_EQ(debug_.Records(), c.debug);
  // The second condition leaves out StartupFailsFresh, whose unchanged value is no event. Setting
  // the event shows that the handle is still open, not just still stored.
  if (c.eventKept && before != WSA_INVALID_EVENT) {
    EXPECT_TRUE(WSASetEvent(before));
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, InitNlaFailure,
                         testing::Values(InitFailureCase{"StartupFailsFresh",
                                                         "WSAStartup",
                                                         WSASYSNOTREADY,
                                                         false,
                                                         true,
                                                         {u"Cannot Initialize socket library"}},
                                         InitFailureCase{"StartupFailsAfterSuccess",
                                                         "WSAStartup",
                                                         WSASYSNOTREADY,
                                                         true,
                                                         true,
                                                         {u"Cannot Initialize socket library"}},
                                         InitFailureCase{"CreateEventFailsFresh",
                                                         "WSACreateEvent",
                                                         WSA_NOT_ENOUGH_MEMORY,
                                                         false,
                                                         false,
                                                         {}},
                                         InitFailureCase{"CreateEventFailsAfterSuccess",
                                                         "WSACreateEvent",
                                                         WSA_NOT_ENOUGH_MEMORY,
                                                         true,
                                                         false,
                                                         {}}),
                         [](const testing::TestParamInfo<InitFailureCase>& info) {
                           return std::string(info.param.name);
                         });

// The UI thread and the watch thread may call it at once: every call still
// ends with one live start-up event in the context.
TEST_F(InitNlaTest, CallsFromTwoThreadsLeaveOneLiveEvent) {
  auto run = [this] {
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(InitNla(&context_));
  };
  std::thread other(run);
  run();
  // Joined before the checks, so no call can replace the event between the read of the field and
  // WSASetEvent. Had a race closed the handle that the field ended up with, WSASetEvent would
  // fail.
  other.join();
  EXPECT_TRUE(WSASetEvent(context_.hStartupEvent));
  EXPECT_TRUE(context_.bStarted);
}

}  // namespace
