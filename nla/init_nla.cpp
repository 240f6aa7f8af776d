// SPDX-License-Identifier: MIT
// Starting the socket library and making the context's start-up event.
#include "nla/init_nla.h"

#include <mutex>

#include "platform/kernel/static_lock.h"

BOOL InitNla(NlaContext* context) {
  // The UI thread and the watch thread may both get here; one call at a
  // time. A static lock has no destructor to run, so a watch thread that is
  // still inside this function at process exit finds it intact.
  static constinit tarnwick::kernel::StaticLock lock;
  const std::lock_guard guard(lock);

  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    OutputDebugStringW(u"Cannot Initialize socket library");
    return FALSE;
  }

  // Stored also when the creation failed: the field then holds no event.
  const WSAEVENT event = WSACreateEvent();
  const WSAEVENT replaced = context->hStartupEvent.exchange(event);
  // A StopNlaWatch that read the old value just before the exchange only
  // gets a failed signal: handles are never reused.
  if (replaced != WSA_INVALID_EVENT) WSACloseEvent(replaced);
  if (event == WSA_INVALID_EVENT) return FALSE;

  WSAResetEvent(event);
  context->bStarted = true;
  return TRUE;
}
