// SPDX-License-Identifier: MIT
// The change watch: notification cycles on a thread of their own.
#include "nla/watch.h"

#include <memory>
#include <mutex>
#include <new>

#include "nla/end_lookup.h"
#include "nla/init_nla.h"
#include "platform/kernel/static_lock.h"

std::atomic<PFN_NLA_CHANGE_CALLBACK> g_pfnChangeCallback{nullptr};
std::atomic<HWND> g_hCallbackWnd{nullptr};

namespace {

// Stops and thread creations are ordered by readings of the system time,
// which on this platform grows with every reading: each reading is the next
// number of one process-wide sequence, so two of them always tell which
// came first, however close together.
std::uint64_t ToUInt64(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t NextSequenceNumber() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return ToUInt64(now);
}

// The sequence number taken when the calling thread was created; 0 for a
// thread that CreateThread did not make.
std::uint64_t CurrentThreadCreationSequence() {
  FILETIME creation, exit, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) return 0;
  return ToUInt64(creation);
}

// Held by the one watch thread that runs cycles. A thread started while an
// earlier one is still winding down (stopped, its message box still open)
// waits here instead of running beside it. A static lock, so a thread that
// holds it at process exit finds it intact.
constinit tarnwick::kernel::StaticLock g_watchSlot;

// Allocation failures give no record rather than an exception.
template <typename T>
std::unique_ptr<T> MakeZeroed() {
  try {
    return std::make_unique<T>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

bool IsNlaWatchRunning(const NlaContext* context) {
  return context != nullptr && context->nWatchThreads.load() > 0 && !context->bStop.load();
}

void StopNlaWatch(NlaContext* context) {
  // The sequence number goes first: a watch thread that clears bStop after
  // this point reads it and sees a stop made after its creation.
  context->nLastStopSequence.store(NextSequenceNumber());
  // bStop is set before the event field is read, and a cycle stores its
  // event before its last test of bStop ahead of the wait: either that test
  // sees the flag, or the event read here is the cycle's and the wait
  // returns at once.
  context->bStop.store(true);
  if (WSAEVENT startup = context->hStartupEvent.load(); startup != WSA_INVALID_EVENT) {
    WSASetEvent(startup);
  }
  if (WSAEVENT notify = context->hNotifyEvent.load(); notify != WSA_INVALID_EVENT) {
    WSASetEvent(notify);
  }
}

void NlaChangeCompletion(DWORD, DWORD, LPWSAOVERLAPPED lpOverlapped, DWORD) {
  // The error code, byte count and flags are not looked at: a completion
  // that carries an error is announced like a change.
  if (PFN_NLA_CHANGE_CALLBACK callback = g_pfnChangeCallback.load()) {
    callback(g_hCallbackWnd.load());
  }
  WSASetEvent(lpOverlapped->hEvent);
}

bool WaitForNlaChange(NlaContext* context, NotifyMode mode) {
  if (context->bStop) return false;

  if (!context->bStarted && !InitNla(context)) {
    OutputDebugStringW(u"Couldn't initialize NLA");
    return false;
  }

  auto querySet = MakeZeroed<WSAQUERYSETW>();
  if (!querySet) return false;
  querySet->dwSize = sizeof(WSAQUERYSETW);
  querySet->dwNameSpace = NS_ALL;
  HANDLE lookup = nullptr;
  if (WSALookupServiceBeginW(querySet.get(), LUP_RETURN_ALL, &lookup) != 0) {
    OutputDebugStringW(u"Failed to get handle from WSALookupServiceBegin");
    return false;
  }

  if (context->bStop) {
    EndNlaLookup(lookup);
    return false;
  }

  // The previous cycle's event is closed once this one replaces it: that
  // cycle ended its lookup, so no request can still signal it, and a stop
  // that read it just before gets a harmless failure (handles are never
  // reused).
  const WSAEVENT event = WSACreateEvent();
  const WSAEVENT replaced = context->hNotifyEvent.exchange(event);
  if (replaced != WSA_INVALID_EVENT) WSACloseEvent(replaced);
  if (event == WSA_INVALID_EVENT) {
    EndNlaLookup(lookup);
    return false;
  }

  auto overlapped = MakeZeroed<WSAOVERLAPPED>();
  auto completion = MakeZeroed<WSACOMPLETION>();
  if (!overlapped || !completion) {
    EndNlaLookup(lookup);
    return false;
  }
  overlapped->hEvent = event;
  if (mode == NotifyByApc) {
    completion->Type = NSP_NOTIFY_APC;
    completion->Parameters.Apc.lpOverlapped = overlapped.get();
    completion->Parameters.Apc.lpfnCompletionProc = NlaChangeCompletion;
  } else {
    completion->Type = NSP_NOTIFY_EVENT;
    completion->Parameters.Event.lpOverlapped = overlapped.get();
  }

  if (context->bStop) {
    EndNlaLookup(lookup);
    return false;
  }

  DWORD bytesReturned = 0;
  if (WSANSPIoctl(lookup, SIO_NSP_NOTIFY_CHANGE, nullptr, 0, nullptr, 0, &bytesReturned,
                  completion.get()) == SOCKET_ERROR &&
      WSAGetLastError() != WSA_IO_PENDING) {
    EndNlaLookup(lookup);
    return false;
  }

  if (WaitForSingleObjectEx(event, INFINITE, TRUE) == WAIT_IO_COMPLETION) {
    OutputDebugStringW(u"IO Complete");
  }
  WSAResetEvent(event);

  // Ending the lookup cancels a request that is still pending, so the
  // records may be freed after it (they go when this function returns).
  EndNlaLookup(lookup);
  return !context->bStop;
}

DWORD NlaWatchThread(LPVOID parameter) {
  auto* context = static_cast<NlaContext*>(parameter);
  if (context == nullptr) return 0;

  ++context->nWatchThreads;
  const std::lock_guard slot(g_watchSlot);
  context->bStop = false;
  // A stop asked for after this thread was created, but before the line
  // above, is not undone by it. (A thread that CreateThread did not make
  // has no creation sequence number.)
  const std::uint64_t created = CurrentThreadCreationSequence();
  if (created != 0 && context->nLastStopSequence.load() > created) context->bStop = true;

  while (WaitForNlaChange(context, context->nNotifyMode.load())) {
  }
  // Counted out while still holding the slot. A thread that a Check made
  // meanwhile (also while a failed cycle still ends its lookup) waits for
  // the slot and then watches on.
  --context->nWatchThreads;
  return 0;
}
