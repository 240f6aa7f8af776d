// SPDX-License-Identifier: MIT
// One lookup over all name spaces, result by result.
#include "nla/enumerate_networks.h"

#include <cstdint>
#include <cstring>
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

// Two texts alike, null and empty apart.
bool SameText(LPCWSTR a, LPCWSTR b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// Equal bytes. Most that a result holds are a few words long (socket
// addresses, a blob of two records): those are compared a word at a time
// here rather than by a call for each.
bool SameMemory(const void* a, const void* b, std::size_t size) {
  if (size > 64) return std::memcmp(a, b, size) == 0;
  const auto* x = static_cast<const BYTE*>(a);
  const auto* y = static_cast<const BYTE*>(b);
  std::uint64_t differ = 0;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x + at, 8);
    std::memcpy(&v, y + at, 8);
    differ |= u ^ v;
  }
  for (; at < size; ++at) differ |= static_cast<std::uint64_t>(x[at] ^ y[at]);
  return differ == 0;
}

template <typename T>
bool SameBytes(const T* a, const T* b, std::size_t count = 1) {
  if (a == nullptr || b == nullptr) return a == b;
  return SameMemory(a, b, count * sizeof(T));
}

bool SameAddress(const SOCKET_ADDRESS& a, const SOCKET_ADDRESS& b) {
  if (a.iSockaddrLength != b.iSockaddrLength) return false;
  if (a.lpSockaddr == nullptr || b.lpSockaddr == nullptr) return a.lpSockaddr == b.lpSockaddr;
  return a.iSockaddrLength >= 0 &&
         SameMemory(a.lpSockaddr, b.lpSockaddr, static_cast<std::size_t>(a.iSockaddrLength));
}

// Whether two results say the same, wherever their buffers lie: every
// field, and what each pointer points at.
bool SameResult(const WSAQUERYSETW* a, const WSAQUERYSETW* b) {
  if (a->dwSize != b->dwSize || a->dwNameSpace != b->dwNameSpace ||
      a->dwNumberOfProtocols != b->dwNumberOfProtocols ||
      a->dwNumberOfCsAddrs != b->dwNumberOfCsAddrs || a->dwOutputFlags != b->dwOutputFlags) {
    return false;
  }
  if (!SameText(a->lpszServiceInstanceName, b->lpszServiceInstanceName) ||
      !SameText(a->lpszComment, b->lpszComment) || !SameText(a->lpszContext, b->lpszContext) ||
      !SameText(a->lpszQueryString, b->lpszQueryString)) {
    return false;
  }
  if (!SameBytes(a->lpServiceClassId, b->lpServiceClassId) ||
      !SameBytes(a->lpNSProviderId, b->lpNSProviderId) || !SameBytes(a->lpVersion, b->lpVersion) ||
      !SameBytes(a->lpafpProtocols, b->lpafpProtocols, a->dwNumberOfProtocols)) {
    return false;
  }
  if ((a->lpcsaBuffer == nullptr) != (b->lpcsaBuffer == nullptr)) return false;
  for (DWORD i = 0; a->lpcsaBuffer != nullptr && i < a->dwNumberOfCsAddrs; ++i) {
    const CSADDR_INFO& x = a->lpcsaBuffer[i];
    const CSADDR_INFO& y = b->lpcsaBuffer[i];
    if (x.iSocketType != y.iSocketType || x.iProtocol != y.iProtocol ||
        !SameAddress(x.LocalAddr, y.LocalAddr) || !SameAddress(x.RemoteAddr, y.RemoteAddr)) {
      return false;
    }
  }
  if (a->lpBlob == nullptr || b->lpBlob == nullptr) return a->lpBlob == b->lpBlob;
  return a->lpBlob->cbSize == b->lpBlob->cbSize &&
         SameBytes(a->lpBlob->pBlobData, b->lpBlob->pBlobData, a->lpBlob->cbSize);
}

// The entry in place `at` of `kept` when its result says the same as
// `result`, else null.
NetworkInfo* KeptEntry(NetworkList* kept, std::size_t at, const WSAQUERYSETW* result) {
  if (kept == nullptr || at >= kept->size()) return nullptr;
  NetworkInfo& entry = (*kept)[at];
  if (entry.pResultBuffer == nullptr) return nullptr;
  return SameResult(reinterpret_cast<const WSAQUERYSETW*>(entry.pResultBuffer.get()), result)
             ? &entry
             : nullptr;
}

BOOL Enumerate(NetworkList* kept, NetworkList* networks, std::vector<bool>* keptInPlace,
               int* pnNextError);

// The kept entries are compared in order, each with a buffer of its own
// elsewhere, found through the entry: the entry this many places on and the
// buffer of the one half as far are asked for while this one is compared,
// so that their cache misses overlap. The buffer is about as long as the
// result just fetched. (In the loop itself: a function that only asks for
// memory looks to the compiler as if it did nothing.)
constexpr std::size_t kCompareAhead = 8;
constexpr DWORD kCacheLine = 64;

}  // namespace

BOOL EnumerateNetworks(NetworkList* networks) {
  int nNextError = 0;
  return EnumerateNetworksToEnd(networks, &nNextError);
}

BOOL EnumerateNetworksToEnd(NetworkList* networks, int* pnNextError) {
  return Enumerate(nullptr, networks, nullptr, pnNextError);
}

BOOL EnumerateNetworksKeeping(NetworkList* kept, NetworkList* networks,
                              std::vector<bool>* pKeptInPlace, int* pnNextError) {
  pKeptInPlace->clear();
  return Enumerate(kept, networks, pKeptInPlace, pnNextError);
}

namespace {

BOOL Enumerate(NetworkList* kept, NetworkList* networks, std::vector<bool>* keptInPlace,
               int* pnNextError) {
  *pnNextError = 0;
  const std::size_t first = networks->size();
  if (kept != nullptr) {
    networks->reserve(first + kept->size());
    keptInPlace->reserve(kept->size());
  }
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
      const std::size_t at = networks->size() - first;
      if (kept != nullptr && at + kCompareAhead / 2 < kept->size()) {
        if (at + kCompareAhead < kept->size()) {
          PreFetchCacheLine(PF_TEMPORAL_LEVEL_1, &(*kept)[at + kCompareAhead]);
        }
        if (const BYTE* ahead = (*kept)[at + kCompareAhead / 2].pResultBuffer.get()) {
          for (DWORD offset = 0; offset < length; offset += kCacheLine) {
            PreFetchCacheLine(PF_TEMPORAL_LEVEL_1, ahead + offset);
          }
        }
      }
      if (NetworkInfo* same = KeptEntry(kept, at, result)) {
        networks->push_back(std::move(*same));  // leaves `same` without its buffer
        keptInPlace->push_back(true);
        continue;
      }
      NetworkInfo entry;
      BuildNetworkInfo(result, &entry);
      entry.pResultBuffer = std::move(buffer);
      networks->push_back(std::move(entry));
      if (keptInPlace != nullptr) keptInPlace->push_back(false);
    } catch (const std::bad_alloc&) {
      *pnNextError = WSA_NOT_ENOUGH_MEMORY;
      OutputDebugStringW(u"Failed to get network");
      break;
    }
  }

  EndNlaLookup(lookup);
  return TRUE;
}

}  // namespace
