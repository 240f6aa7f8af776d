// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/sockets/winsock.h"
#include "tests/support/scripted_provider.h"

namespace {

using tarnwick::testing::ScriptedProvider;

// Exercises change notification requests on a lookup, with completions delivered by APC or by
// event. The usual path is to register through the fixture, have the scripted provider fire a
// change, then wait on the fixture's event to see what arrived. SetUp opens the lookup, but the
// tests end it themselves, because what ending it does to a pending or queued completion is part
// of what they check. The APC callback has no parameter for user data, so it reports through a
// thread-local pointer to the fixture's record.
struct Completion {
  int calls = 0;
  DWORD error = 0;
  LPWSAOVERLAPPED overlapped = nullptr;
};
// SetUp sets this for the thread that runs the test. On another thread it is null, so a callback
// delivered there would crash instead of passing unnoticed.
thread_local Completion* t_completion;

void OnChange(DWORD error, DWORD, LPWSAOVERLAPPED overlapped, DWORD) {
  ++t_completion->calls;
  t_completion->error = error;
  t_completion->overlapped = overlapped;
}

class ChangeRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_ = std::make_shared<ScriptedProvider>();
    tarnwick::sockets::InstallProvider(provider_);
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    WSAQUERYSETW query{};
    query.dwSize = sizeof query;
    ASSERT_EQ(WSALookupServiceBeginW(&query, LUP_RETURN_ALL, &lookup_), 0);
    overlapped_.hEvent = WSACreateEvent();
    t_completion = &completion_;
  }
  void TearDown() override {
    WSACloseEvent(overlapped_.hEvent);
    tarnwick::sockets::InstallProvider(nullptr);
  }

  // Returns 0 or the last error, so an accepted request yields WSA_IO_PENDING, which arrives as a
  // SOCKET_ERROR. The WSACOMPLETION ends with this call; the overlapped structure must outlast the
  // request and is therefore a fixture member.
  int Register(WSACOMPLETIONTYPE type) {
    WSACOMPLETION completion{};
    completion.Type = type;
    if (type == NSP_NOTIFY_APC) {
      completion.Parameters.Apc.lpOverlapped = &overlapped_;
      completion.Parameters.Apc.lpfnCompletionProc = OnChange;
    } else {
      completion.Parameters.Event.lpOverlapped = &overlapped_;
    }
    DWORD bytes = 0;
    int result = WSANSPIoctl(lookup_, SIO_NSP_NOTIFY_CHANGE, nullptr, 0, nullptr, 0, &bytes, &completion);
    return result == SOCKET_ERROR ? WSAGetLastError() : 0;
  }

  std::shared_ptr<ScriptedProvider> provider_;
  HANDLE lookup_ = nullptr;
  WSAOVERLAPPED overlapped_{};
  Completion completion_;
};

TEST_F(ChangeRequests, ApcRunsOnceOnTheRegisteringThreadInsideItsAlertableWait) {
  ASSERT_EQ(Register(NSP_NOTIFY_APC), WSA_IO_PENDING);
  // Even with a zero timeout an alertable wait runs queued APCs, so WAIT_TIMEOUT means none was
  // queued and the event is unsignalled.
  EXPECT_EQ(WaitForSingleObjectEx(overlapped_.hEvent, 0, TRUE), WAIT_TIMEOUT);
  EXPECT_EQ(provider_->FireChange(10054), 1);
  EXPECT_EQ(completion_.calls, 0);  // not before the wait
  EXPECT_EQ(WaitForSingleObjectEx(overlapped_.hEvent, INFINITE, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(completion_.calls, 1);
  EXPECT_EQ(completion_.error, 10054u);
  EXPECT_EQ(completion_.overlapped, &overlapped_);
  EXPECT_EQ(provider_->FireChange(), 0);  // completes once
  EXPECT_EQ(WaitForSingleObjectEx(overlapped_.hEvent, 0, TRUE), WAIT_TIMEOUT);
  EXPECT_EQ(WSALookupServiceEnd(lookup_), 0);
}

TEST_F(ChangeRequests, EndingTheLookupDropsACompletionThatIsQueuedButHasNotRun) {
  ASSERT_EQ(Register(NSP_NOTIFY_APC), WSA_IO_PENDING);
  EXPECT_EQ(provider_->FireChange(), 1);
  EXPECT_EQ(WSALookupServiceEnd(lookup_), 0);
  // An alertable sleep returns WAIT_IO_COMPLETION if it ran an APC; 0 shows that nothing was left
  // in this thread's queue.
  EXPECT_EQ(SleepEx(0, TRUE), 0u);
  EXPECT_EQ(completion_.calls, 0);
}

TEST_F(ChangeRequests, EventModeSignalsTheEventAndEndCancelsAPendingRequest) {
  ASSERT_EQ(Register(NSP_NOTIFY_EVENT), WSA_IO_PENDING);
  EXPECT_EQ(provider_->FireChange(), 1);
  EXPECT_EQ(WaitForSingleObjectEx(overlapped_.hEvent, INFINITE, TRUE), WAIT_OBJECT_0);
  // WSACreateEvent makes a manual-reset event, so without this the final wait would still see the
  // first signal.
  WSAResetEvent(overlapped_.hEvent);

  ASSERT_EQ(Register(NSP_NOTIFY_EVENT), WSA_IO_PENDING);
  EXPECT_EQ(provider_->PendingChangeRequests(), 1);
  EXPECT_EQ(WSALookupServiceEnd(lookup_), 0);
  EXPECT_EQ(provider_->PendingChangeRequests(), 0);
  EXPECT_EQ(provider_->FireChange(), 0);
  EXPECT_EQ(WaitForSingleObject(overlapped_.hEvent, 0), WAIT_TIMEOUT);
}

TEST_F(ChangeRequests, OtherModesAndCodesAreInvalidAndProviderFailuresPassThrough) {
  EXPECT_EQ(Register(NSP_NOTIFY_HWND), WSAEINVAL);
  EXPECT_EQ(Register(NSP_NOTIFY_PORT), WSAEINVAL);
  DWORD bytes;
  WSACOMPLETION completion{};
  completion.Type = NSP_NOTIFY_EVENT;
  completion.Parameters.Event.lpOverlapped = &overlapped_;
  // The completion is valid for event mode, which leaves the control code as the reason for the
  // refusal.
  EXPECT_EQ(WSANSPIoctl(lookup_, 0x12345678, nullptr, 0, nullptr, 0, &bytes, &completion), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  provider_->FailCall(ScriptedProvider::Call::RequestChange, 1, WSANO_RECOVERY);
  EXPECT_EQ(Register(NSP_NOTIFY_APC), WSANO_RECOVERY);
  EXPECT_EQ(provider_->PendingChangeRequests(), 0);
  EXPECT_EQ(WSALookupServiceEnd(lookup_), 0);
  EXPECT_EQ(Register(NSP_NOTIFY_APC), WSA_INVALID_HANDLE);
}

}  // namespace
