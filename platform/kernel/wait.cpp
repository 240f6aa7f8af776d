// SPDX-License-Identifier: MIT
// Waits on events and sleeps, alertable ones running the thread's APCs.
#include <poll.h>

#include <cerrno>
#include <chrono>

#include "platform/kernel/apc_queue.h"
#include "platform/kernel/event.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_object.h"

namespace tarnwick::kernel {
namespace {

using Clock = std::chrono::steady_clock;

// Polls the object's descriptor (or nothing, for a plain sleep) and, for an
// alertable wait, the calling thread's APC queue.
DWORD Wait(std::shared_ptr<Event> event, DWORD milliseconds, bool alertable) {
  std::shared_ptr<ApcQueue> queue = alertable ? CurrentThreadApcQueue() : nullptr;
  // Pending APCs come first: they end the wait even when the event is already set or the timeout
  // is 0.
  if (queue && queue->RunPending() > 0) return WAIT_IO_COMPLETION;
  if (event && event->IsSet()) return WAIT_OBJECT_0;

  // Fixed once, so interrupted polls and wake-ups that lead to nothing do not lengthen the wait.
  // Not used when the wait is INFINITE.
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  pollfd fds[2];
  nfds_t count = 0;
  if (event) fds[count++] = pollfd{event->Fd(), POLLIN, 0};
  // 1 when an event is waited for, 0 for a sleep, where the queue takes the first slot.
  const nfds_t queueIndex = count;
  if (queue) fds[count++] = pollfd{queue->Fd(), POLLIN, 0};

  for (;;) {
    int timeout = -1;
    if (milliseconds != INFINITE) {
      // Rounded up: with 0.4 ms left poll gets 1, not 0, so the wait does not time out early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    int ready = poll(fds, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (ready == 0) return WAIT_TIMEOUT;
    // When RunPending finds nothing to run, the wait goes on with the time that is left.
    if (queue && (fds[queueIndex].revents & POLLIN) && queue->RunPending() > 0) {
      return WAIT_IO_COMPLETION;
    }
    // Confirm under the event's lock: it may have been reset meanwhile.
    if (event && (fds[0].revents & POLLIN) && event->IsSet()) return WAIT_OBJECT_0;
  }
}

// A thread is waited for through its `ended` event. The returned reference keeps the event alive
// during the wait, even if the handle is closed meanwhile.
std::shared_ptr<Event> WaitableEvent(HANDLE object) {
  if (auto event = LookupHandleAs<Event>(object)) return event;
  if (auto thread = LookupHandleAs<ThreadObject>(object)) return thread->ended;
  return nullptr;
}

}  // namespace
}  // namespace tarnwick::kernel

DWORD WaitForSingleObjectEx(HANDLE object, DWORD milliseconds, BOOL alertable) {
  auto event = tarnwick::kernel::WaitableEvent(object);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return tarnwick::kernel::Wait(std::move(event), milliseconds, alertable != FALSE);
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForSingleObjectEx(object, milliseconds, FALSE);
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
  DWORD result = tarnwick::kernel::Wait(nullptr, milliseconds, alertable != FALSE);
  // A sleep that runs its full time ends in WAIT_TIMEOUT, which callers see as 0.
  return result == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : 0;
}

void Sleep(DWORD milliseconds) { SleepEx(milliseconds, FALSE); }
