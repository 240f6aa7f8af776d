// SPDX-License-Identifier: MIT
#include "tests/watch/watch_fixture.h"

namespace watch_test {
namespace {

using Strings = std::vector<std::u16string>;

// One change carried through a whole cycle: the watch registers, the change completes its request,
// the callback runs, and a second cycle begins its own lookup and registers again.
TEST_F(WatchTest, ApcChangeCallsTheCallbackOnceBeforeSignallingThenRegistersAfresh) {
  StartWatch();
  ASSERT_TRUE(RequestPending());
  // Read before the change is fired, since the next cycle puts another handle in this field and
  // the old value is needed for the checks below.
  WSAEVENT first = context_.hNotifyEvent.load();
  EXPECT_EQ(provider_->FireChange(), 1);
  ASSERT_TRUE(RequestPending());
  EXPECT_TRUE(Eventually([&] { return provider_->CallCount(Call::Begin) == 2; }));

  EXPECT_EQ(log_.calls, 1);
  EXPECT_EQ(log_.windows, std::vector<HWND>{reinterpret_cast<HWND>(0x1234)});
  // The log holds the event's state as the callback saw it. False means the callback ran first, so
  // a thread waiting on the event cannot go on before the callback has been called.
  EXPECT_EQ(log_.eventWasSignalled, std::vector<bool>{false});
  EXPECT_EQ(Debug(), Strings{u"IO Complete"});
  // The next cycle has its own event; the one it replaced is closed.
  EXPECT_NE(context_.hNotifyEvent.load(), first);
  // Setting a closed event fails, which is how the test sees that the first cycle released its
  // handle.
  EXPECT_FALSE(WSASetEvent(first));
  // Two lookups have begun by now, so one still open means that the first was ended.
  EXPECT_EQ(provider_->OpenLookups(), 1);
  // The first cycle found the library not started and started it itself.
  EXPECT_TRUE(context_.bStarted);
}

// An error carried by the completion changes nothing in APC mode: the callback and the debug
// string come as for a plain change. In event mode neither comes, even with the callback slot
// filled.
TEST_F(WatchTest, ChangeOutcomesByModeAndSlot) {
  struct Case {
    const char* what;
    NotifyMode mode;
    bool callback;
    DWORD error;
    int calls;
    Strings debug;
  } cases[] = {
      {"apc", NotifyByApc, true, 0, 1, {u"IO Complete"}},
      {"apc, completion carrying an error", NotifyByApc, true, 10054, 1, {u"IO Complete"}},
      {"apc, empty callback slot", NotifyByApc, false, 0, 0, {u"IO Complete"}},
      {"event", NotifyByEvent, true, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs call counts, a log and a context of its own, so the fixture is rebuilt by
    // hand. Mode and slot are set after that and before the thread starts.
    TearDown();
    SetUp();
    context_.nNotifyMode = c.mode;
    if (!c.callback) g_pfnChangeCallback = nullptr;
    StartWatch();
    ASSERT_TRUE(RequestPending());
    EXPECT_EQ(provider_->FireChange(c.error), 1);
    // The watch goes on: the next cycle registers again.
    EXPECT_TRUE(Eventually([&] { return provider_->CallCount(Call::RequestChange) == 2; }));
    EXPECT_EQ(log_.calls, c.calls);
    EXPECT_EQ(Debug(), c.debug);
  }
}

// The completion routine on its own, as a provider's APC runs it: the
// callback once, then the event signalled; with an empty slot just the event.
TEST_F(WatchTest, CompletionRoutineCallsTheCallbackOnceThenSignalsTheEvent) {
  for (const bool callback : {true, false}) {
    SCOPED_TRACE(callback ? "callback" : "empty callback slot");
    TearDown();
    SetUp();
    if (!callback) g_pfnChangeCallback = nullptr;
    WSAEVENT event = WSACreateEvent();
    ASSERT_NE(event, WSA_INVALID_EVENT);
    context_.hNotifyEvent = event;
    WSAOVERLAPPED overlapped{};
    overlapped.hEvent = event;

    NlaChangeCompletion(0, 0, &overlapped, 0);

    EXPECT_EQ(log_.calls, callback ? 1 : 0);
    EXPECT_EQ(log_.eventWasSignalled, callback ? std::vector<bool>{false} : std::vector<bool>{});
    // A wait of zero milliseconds only tests the state: the event must already be signalled when
    // the routine returns.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    context_.hNotifyEvent = WSA_INVALID_EVENT;
    EXPECT_TRUE(WSACloseEvent(event));
  }
}

TEST_F(WatchTest, ModeChangeTakesEffectAtTheNextCycle) {
  StartWatch();
  ASSERT_TRUE(RequestPending());
  context_.nNotifyMode = NotifyByEvent;
  provider_->FireChange();  // this cycle registered for an APC
  EXPECT_TRUE(Eventually([&] { return provider_->CallCount(Call::RequestChange) == 2; }));
  provider_->FireChange();
  EXPECT_TRUE(Eventually([&] { return provider_->CallCount(Call::RequestChange) == 3; }));
  // Two changes but one callback: the first completed a request made in APC mode, the second one
  // made after the switch to event mode.
  EXPECT_EQ(log_.calls, 1);
  EXPECT_EQ(Debug(), Strings{u"IO Complete"});
}

TEST_F(WatchTest, FailedStepsEndTheWatchWithTheirDebugOutput) {
  struct Case {
    const char* what;
    std::function<void(WatchTest&)> arrange;
    Strings debug;
    int begins;
  } cases[] = {
      {"InitNla fails with bStarted clear",
       [](WatchTest&) { tarnwick::kernel::FailNextCalls("WSAStartup", WSASYSNOTREADY); },
       {u"Cannot Initialize socket library", u"Couldn't initialize NLA"}, 0},
      {"the lookup cannot begin",
       [](WatchTest& t) { t.provider_->FailCall(Call::Begin, 1, WSANO_RECOVERY); },
       {u"Failed to get handle from WSALookupServiceBegin"}, 1},
      {"no notification event",
       [](WatchTest& t) {
         // With the library started here and bStarted set, the watch skips InitNla, so the failure
         // armed below is left for the notification event. The one Begin expected shows that the
         // lookup comes before that event.
         WSADATA data;
         WSAStartup(MAKEWORD(2, 2), &data);
         t.context_.bStarted = true;
         tarnwick::kernel::FailNextCalls("WSACreateEvent", WSA_NOT_ENOUGH_MEMORY);
       },
       {}, 1},
      {"WSANSPIoctl fails",
       [](WatchTest& t) { t.provider_->FailCall(Call::RequestChange, 1, WSANO_RECOVERY); }, {}, 1},
      {"ending the lookup fails: reported, the cycle still fails as it was",
       [](WatchTest& t) {
         t.provider_->FailCall(Call::RequestChange, 1, WSANO_RECOVERY);
         t.provider_->FailCall(Call::End, 1, WSA_INVALID_HANDLE);
       },
       {u"Error while trying to free service handle"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.arrange(*this);
    StartWatch();
    ASSERT_TRUE(WatchEnded());
    CloseHandle(thread_);
    thread_ = nullptr;
    EXPECT_EQ(Debug(), c.debug);
    EXPECT_EQ(provider_->CallCount(Call::Begin), c.begins);
    EXPECT_EQ(provider_->OpenLookups(), 0);
    EXPECT_EQ(log_.calls, 0);
  }
}

TEST_F(WatchTest, StartedContextSkipsInitNla) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  context_.bStarted = true;
  // Taken after the test's own WSAStartup, so a further start by the watch would show as a
  // difference.
  int startups = tarnwick::sockets::StartupCount();
  StartWatch();
  ASSERT_TRUE(RequestPending());
  EXPECT_EQ(tarnwick::sockets::StartupCount(), startups);
  EXPECT_EQ(context_.hStartupEvent.load(), WSA_INVALID_EVENT);
}

TEST_F(WatchTest, NullContextEndsAtOnce) {
  // Called directly on the test's thread, so a watch that went on would hang the test here.
  EXPECT_EQ(NlaWatchThread(nullptr), 0u);
  EXPECT_TRUE(Debug().empty());
}

TEST_F(WatchTest, HandlesStayFlatOverManyCycles) {
  StartWatch();
  ASSERT_TRUE(RequestPending());
  provider_->FireChange();
  ASSERT_TRUE(Eventually([&] { return provider_->CallCount(Call::RequestChange) == 2; }));
  // The baseline is taken in the second cycle, when what the first start opened is already
  // counted.
  std::size_t open = tarnwick::kernel::OpenHandleCount();
  for (int i = 3; i <= 300; ++i) {
    provider_->FireChange();
    ASSERT_TRUE(Eventually([&] { return provider_->CallCount(Call::RequestChange) == i; }));
    // The request must be pending before the next change is fired, or there would be nothing to
    // complete and the count would not reach the next i.
    ASSERT_TRUE(RequestPending());
  }
  EXPECT_EQ(tarnwick::kernel::OpenHandleCount(), open);
}

}  // namespace
}  // namespace watch_test
