// SPDX-License-Identifier: MIT
// Ending a lookup, with a debug message when the socket library refuses.
#include "nla/end_lookup.h"

void EndNlaLookup(HANDLE lookup) {
  if (WSALookupServiceEnd(lookup) == SOCKET_ERROR) {
    OutputDebugStringW(u"Error while trying to free service handle");
  }
}
