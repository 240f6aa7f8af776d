// SPDX-License-Identifier: MIT
// One lookup over all name spaces, result by result.
#include "nla/enumerate_networks.h"

#include <new>

#include "nla/end_lookup.h"

namespace {

// A result buffer of its own for every result: the entry built from it
// refers into it and takes it over.
std::unique_ptr<BYTE[]> MakeResultBuffer(DWORD size) {
  try {
    return std::make_unique_for_overwrite<BYTE[]>(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

BOOL EnumerateNetworks(NetworkList* networks) {
  int nNextError = 0;
  return EnumerateNetworksToEnd(networks, &nNextError);
}

BOOL EnumerateNetworksToEnd(NetworkList* networks, int* pnNextError) {
  *pnNextError = 0;
  WSAQUERYSETW querySet{};
  querySet.dwSize = sizeof(WSAQUERYSETW);
  querySet.dwNameSpace = NS_ALL;

  HANDLE lookup = nullptr;
  if (WSALookupServiceBeginW(&querySet, LUP_RETURN_ALL, &lookup) != 0) {
    OutputDebugStringW(u"Failed to get handle from WSALookupServiceBegin");
    return FALSE;
  }

  for (;;) {
    // Probe with a zero length: nothing is written, the length comes back
    // as the size the next result needs.
    DWORD length = 0;
    WSAQUERYSETW probe{};
    const int probed = WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, &probe);
    if (probed == 0) break;
    if (const int error = WSAGetLastError(); error != WSAEFAULT) {
      if (error != WSA_E_NO_MORE) *pnNextError = error;  // else the end
      break;
    }

    std::unique_ptr<BYTE[]> buffer = MakeResultBuffer(length);
    auto* result = reinterpret_cast<WSAQUERYSETW*>(buffer.get());
    if (buffer == nullptr || WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, result) != 0) {
      *pnNextError = buffer == nullptr ? WSA_NOT_ENOUGH_MEMORY : WSAGetLastError();
      OutputDebugStringW(u"Failed to get network");
      break;
    }

    try {
      NetworkInfo entry;
      BuildNetworkInfo(result, &entry);
      entry.pResultBuffer = std::move(buffer);
      networks->push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
      *pnNextError = WSA_NOT_ENOUGH_MEMORY;
      OutputDebugStringW(u"Failed to get network");
      break;
    }
  }

  EndNlaLookup(lookup);
  return TRUE;
}
