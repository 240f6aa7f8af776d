// SPDX-License-Identifier: MIT
// Ending a lookup of the NLA client, on every path that began one.
#pragma once

#include "platform/sockets/winsock.h"

// WSALookupServiceEnd, with its failure written to the debug output.
void EndNlaLookup(HANDLE lookup);
