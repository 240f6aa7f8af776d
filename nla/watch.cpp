// SPDX-License-Identifier: MIT
// The change watch: notification cycles on a thread of their own.
#include "nla/watch.h"

#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "nla/end_lookup.h"
#include "nla/init_nla.h"

std::atomic<PFN_NLA_CHANGE_CALLBACK> g_pfnChangeCallback{nullptr};
std::atomic<HWND> g_hCallbackWnd{nullptr};

namespace {

std::uint64_t ToUInt64(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t SystemTimeNow() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return ToUInt64(now);
}

std::uint64_t CurrentThreadCreationTime() {
  FILETIME creation, exit, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) return 0;
  return ToUInt64(creation);
}

// Held by the one watch thread that runs cycles. A thread started while an
// earlier one is still winding down (stopped, its message box still open)
// waits here instead of running beside it. Trivially destructible, so a
// thread that holds it at process exit finds it intact.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex g_watchSlot;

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
  // The time goes first: a watch thread that clears bStop after this point
  // reads it and sees a stop made after its creation.
  context->nLastStopTime.store(SystemTimeNow());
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
  {
    const std::lock_guard<std::mutex> slot(g_watchSlot);
    context->bStop = false;
    // A stop asked for after this thread was created, but before the line
    // above, is not undone by it. (A thread that CreateThread did not make
    // has no creation time.)
    const std::uint64_t created = CurrentThreadCreationTime();
    if (created != 0 && context->nLastStopTime.load() > created) context->bStop = true;

    while (WaitForNlaChange(context, context->nNotifyMode.load())) {
    }
  }
  --context->nWatchThreads;
  return 0;
}
