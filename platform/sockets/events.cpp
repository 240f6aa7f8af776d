// SPDX-License-Identifier: MIT
// The socket library's event functions over kernel events.
#include "platform/kernel/test_hooks.h"
#include "platform/sockets/winsock.h"

// Wraps kernel event objects as socket-library events and turns kernel failures into WSA codes in
// the thread's last error. Creation first honours an injected failure, then makes a manual-reset
// event that starts nonsignalled, so a signal lasts until it is reset. A failed creation returns a
// null handle.
WSAEVENT WSACreateEvent() {
  DWORD error;
  if (tarnwick::kernel::TakeInjectedFailure("WSACreateEvent", &error)) {
    WSASetLastError(static_cast<int>(error));
    return WSA_INVALID_EVENT;
  }
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) {
    WSASetLastError(GetLastError() == ERROR_TOO_MANY_OPEN_FILES ? WSAEMFILE
                                                                : WSA_NOT_ENOUGH_MEMORY);
  }
  return event;
}

BOOL WSASetEvent(WSAEVENT event) {
  if (SetEvent(event)) return TRUE;
  WSASetLastError(WSA_INVALID_HANDLE);
  return FALSE;
}

BOOL WSAResetEvent(WSAEVENT event) {
  if (ResetEvent(event)) return TRUE;
  WSASetLastError(WSA_INVALID_HANDLE);
  return FALSE;
}

BOOL WSACloseEvent(WSAEVENT event) {
  if (CloseHandle(event)) return TRUE;
  WSASetLastError(WSA_INVALID_HANDLE);
  return FALSE;
}
