// SPDX-License-Identifier: MIT
#include "nla/end_lookup.h"

void EndNlaLookup(HANDLE lookup) {
  if (WSALookupServiceEnd(lookup) == SOCKET_ERROR) {
    OutputDebugStringW(u"Error while trying to free service handle");
  }
}
