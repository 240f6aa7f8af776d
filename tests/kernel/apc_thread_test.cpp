// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/apc_queue.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/test_hooks.h"

namespace {

// Checks that routines queued to a thread run there during an alertable wait and at no other time,
// and that thread creation time, injected failure and refusal after exit behave. Record appends to
// whatever vector g_ran points at, so each test that expects routines to run aims it first. It is
// one plain global with no lock, so the order of events and joins keeps its uses apart.
std::vector<ULONG_PTR>* g_ran;
void Record(ULONG_PTR value) { g_ran->push_back(value); }

// Both events are manual-reset and start unsignalled, so a wait that sees one does not consume the
// signal. The vectors have no lock: the worker writes them and the test reads them only after
// joining it.
struct Worker {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<ULONG_PTR> ran;
  std::vector<DWORD> results;
  std::atomic<DWORD> runner{0};
};

// Waits alertably on `go` until it is signalled, recording each result.
DWORD WorkerMain(LPVOID parameter) {
  auto* worker = static_cast<Worker*>(parameter);
  g_ran = &worker->ran;
  // Signalled only after g_ran is set, because the test starts queueing Record once it sees this
  // event.
  SetEvent(worker->ready);
  for (;;) {
    // An alertable wait that ran routines returns WAIT_IO_COMPLETION without looking at the
    // event's outcome, so the loop must wait again until `go` itself ends it.
    DWORD result = WaitForSingleObjectEx(worker->go, INFINITE, TRUE);
    worker->results.push_back(result);
    if (result == WAIT_OBJECT_0) return 0;
  }
}

TEST(Apc, QueuedRoutinesRunInOrderInsideTheTargetsAlertableWait) {
  Worker worker;
  // Queued before the worker waits: they must wait for its alertable wait.
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, &worker, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(worker.ready, INFINITE), WAIT_OBJECT_0);
  for (ULONG_PTR i = 1; i <= 3; ++i) ASSERT_NE(QueueUserAPC(Record, thread, i), 0u);

  // An alertable wait here runs nothing of the worker's.
  EXPECT_EQ(WaitForSingleObjectEx(worker.go, 20, TRUE), WAIT_TIMEOUT);

  // Queued routines come before the signalled object.
  SetEvent(worker.go);
  // The join makes ran and results readable here, and the worker uses the stack object until it
  // ends.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(worker.ran, (std::vector<ULONG_PTR>{1, 2, 3}));
  ASSERT_FALSE(worker.results.empty());
  // Only the first and last results are checked, since the three routines may be spread over one
  // or more wakeups.
  EXPECT_EQ(worker.results.front(), WAIT_IO_COMPLETION);
  EXPECT_EQ(worker.results.back(), WAIT_OBJECT_0);
  CloseHandle(thread);
}

TEST(Apc, NonAlertableWaitRunsNothingAndCancelledRoutineNeverRuns) {
  std::vector<ULONG_PTR> ran;
  g_ran = &ran;
  auto queue = tarnwick::kernel::CurrentThreadApcQueue();
  ASSERT_NE(QueueUserAPC(Record, GetCurrentThread(), 7), 0u);
  auto token = queue->Queue([&] { ran.push_back(8); });
  // A sleep that is not alertable runs its full time and returns 0, leaving both 7 and 8 queued.
  EXPECT_EQ(SleepEx(5, FALSE), 0u);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(queue->Cancel(token));
  // This endless sleep returns only because 7 is still pending after the cancel.
  EXPECT_EQ(SleepEx(INFINITE, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(ran, (std::vector<ULONG_PTR>{7}));
  EXPECT_EQ(SleepEx(0, TRUE), 0u);
}

TEST(Threads, CreationTimeOrdersWithSystemTimeAndFailuresAreInjectable) {
  auto read = [] {
    FILETIME t;
    GetSystemTimePreciseAsFileTime(&t);
    // Joins the two 32-bit halves so times compare as one number: high 1 and low 5 give
    // 0x100000005.
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  std::uint64_t before = read();
  HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  std::uint64_t after = read();
  FILETIME created, exited, kernelTime, userTime;
  ASSERT_TRUE(GetThreadTimes(thread, &created, &exited, &kernelTime, &userTime));
  std::uint64_t c = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  EXPECT_LT(before, c);
  EXPECT_LT(c, after);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);

  tarnwick::kernel::FailNextCalls("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(Apc, RoutineQueuedToAnEndedThreadIsRefused) {
  HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  // The thread's queue closes as its last thread-local state goes away.
  for (int i = 0; i < 100 && QueueUserAPC(Record, thread, 1) != 0; ++i) Sleep(1);
  // Asked once more because the loop above also ends after 100 accepted tries.
  EXPECT_EQ(QueueUserAPC(Record, thread, 1), 0u);
  CloseHandle(thread);
}

}  // namespace
