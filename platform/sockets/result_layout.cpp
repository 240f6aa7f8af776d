// SPDX-License-Identifier: MIT
// How one result is laid out in a WSALookupServiceNextW buffer: the query
// set first, then its texts, the address list (CSADDR_INFO records, then
// their socket addresses), then the BLOB record and the blob bytes, every
// pointer aiming into the same buffer.
#include <algorithm>
#include <cstring>

#include "platform/sockets/prefix_text.h"
#include "platform/sockets/provider.h"
#include "platform/sockets/result_image.h"

namespace tarnwick::sockets {
namespace {

// Rounds up to a multiple of the alignment: 45 aligned to 8 gives 52 / 8 * 8 = 48, and 48 stays
// 48.
constexpr std::size_t Align(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// An absent text takes no room, but an empty one still takes its terminator, which keeps the two
// apart in the buffer.
std::size_t TextBytes(const std::optional<std::u16string>& text) {
  return text ? (text->size() + 1) * sizeof(char16_t) : 0;
}

std::size_t SockaddrBytes(const AddressPrefix& prefix) {
  return prefix.ipv6 ? sizeof(SOCKADDR_IN6) : sizeof(SOCKADDR_IN);
}

// Byte offsets from the start of the buffer. Zero for the address or blob fields means that part
// is absent, since the query set itself lies at offset 0.
struct Layout {
  std::size_t texts[4];
  std::size_t addressRecords = 0;
  std::size_t sockaddrs = 0;
  std::size_t blobRecord = 0;
  std::size_t blobBytes = 0;
  std::size_t total = 0;
};

// Both the size reported to callers and the writing in LayOutResult come from this plan, so a part
// added here must be written there in the same order and size.
Layout Plan(const NetworkResult& result) {
  Layout layout{};
  std::size_t offset = sizeof(WSAQUERYSETW);
  const std::optional<std::u16string>* texts[4] = {&result.name, &result.comment, &result.context,
                                                   &result.queryString};
  for (int i = 0; i < 4; ++i) {
    // An absent text gets the same offset as the text after it; that does no harm, because
    // PlaceText returns null for it and writes nothing.
    layout.texts[i] = offset;
    offset += TextBytes(*texts[i]);
  }
  if (!result.prefixes.empty()) {
    offset = Align(offset, alignof(CSADDR_INFO));
    layout.addressRecords = offset;
    offset += result.prefixes.size() * sizeof(CSADDR_INFO);
    layout.sockaddrs = offset;
    // Twice the size, because each prefix needs one socket address for the address and one for its
    // mask.
    for (const AddressPrefix& prefix : result.prefixes) offset += 2 * SockaddrBytes(prefix);
  }
  if (result.blob) {
    offset = Align(offset, alignof(BLOB));
    layout.blobRecord = offset;
    offset += sizeof(BLOB);
    layout.blobBytes = offset;
    offset += result.blob->size();
  }
  layout.total = Align(offset, alignof(WSAQUERYSETW));
  return layout;
}

LPWSTR PlaceText(BYTE* base, std::size_t offset, const std::optional<std::u16string>& text) {
  if (!text) return nullptr;
  auto* out = reinterpret_cast<WCHAR*>(base + offset);
  std::memcpy(out, text->data(), text->size() * sizeof(char16_t));
  // The size leaves out the terminator, so it is written separately into the extra unit that
  // TextBytes counted.
  out[text->size()] = u'\0';
  return out;
}

// The prefix's address or its mask as a socket address at `at`.
SOCKET_ADDRESS PlaceSockaddr(BYTE* at, const AddressPrefix& prefix, bool mask) {
  std::array<std::uint8_t, 16> bytes = prefix.address;
  if (mask) {
    for (int i = 0; i < 16; ++i) {
      // Counts the mask bits that fall in byte i. For length 20 the counts are 8, 8, 4, 0, and
      // shifting 0xff00 right by them leaves the low bytes ff, ff, f0, 00: the mask 255.255.240.0.
      const int ones = std::clamp(prefix.length - 8 * i, 0, 8);
      bytes[i] = static_cast<std::uint8_t>(0xff00u >> ones);
    }
  }
  if (prefix.ipv6) {
    SOCKADDR_IN6 address{};
    address.sin6_family = WS_AF_INET6;
    std::memcpy(address.sin6_addr, bytes.data(), 16);
    // Built in a local and copied as bytes, so `at` needs no particular alignment; the returned
    // pointer aims at the copy in the buffer.
    std::memcpy(at, &address, sizeof address);
    return {reinterpret_cast<LPSOCKADDR>(at), static_cast<INT>(sizeof address)};
  }
  SOCKADDR_IN address{};
  address.sin_family = WS_AF_INET;
  std::memcpy(address.sin_addr, bytes.data(), 4);
  std::memcpy(at, &address, sizeof address);
  return {reinterpret_cast<LPSOCKADDR>(at), static_cast<INT>(sizeof address)};
}

// A prefix from one address list entry; false when it holds no IPv4 or
// IPv6 address and mask.
bool ReadPrefix(const CSADDR_INFO& entry, AddressPrefix* prefix) {
  const std::optional<ListedPrefix> listed = ReadListedPrefix(entry);
  if (!listed) return false;
  prefix->ipv6 = listed->ipv6;
  // Comparison of prefixes covers all 16 bytes, so the 12 that IPv4 leaves unused must be zero for
  // equal prefixes to compare equal.
  prefix->address.fill(0);
  std::memcpy(prefix->address.data(), listed->address, listed->ipv6 ? 16 : 4);
  prefix->length = static_cast<std::uint8_t>(listed->length);
  return true;
}

std::optional<std::u16string> ReadText(LPCWSTR text) {
  if (!text) return std::nullopt;
  return std::u16string(text);
}

}  // namespace

DWORD ResultBufferSize(const NetworkResult& result) {
  // While SealedResult builds the image, the result has none yet, so this call and LayOutResult
  // take the long way round instead of asking the unfinished image.
  if (const ResultImage* image = result.layout.get()) return image->size();
  return static_cast<DWORD>(Plan(result).total);
}

void LayOutResult(const NetworkResult& result, WSAQUERYSETW* buffer) {
  if (const ResultImage* image = result.layout.get()) return image->CopyTo(buffer);
  Layout layout = Plan(result);
  auto* base = reinterpret_cast<BYTE*>(buffer);
  // Parts left out below rely on this for their null pointers and zero count, and ResultImage
  // hands in memory that is not initialised.
  std::memset(base, 0, layout.total);
  buffer->dwSize = sizeof(WSAQUERYSETW);
  buffer->dwNameSpace = NS_NLA;
  buffer->lpszServiceInstanceName = PlaceText(base, layout.texts[0], result.name);
  buffer->lpszComment = PlaceText(base, layout.texts[1], result.comment);
  buffer->lpszContext = PlaceText(base, layout.texts[2], result.context);
  buffer->lpszQueryString = PlaceText(base, layout.texts[3], result.queryString);
  if (!result.prefixes.empty()) {
    auto* entries = reinterpret_cast<CSADDR_INFO*>(base + layout.addressRecords);
    BYTE* at = base + layout.sockaddrs;
    for (std::size_t i = 0; i < result.prefixes.size(); ++i) {
      const AddressPrefix& prefix = result.prefixes[i];
      // Address and mask alternate, and `at` must advance by the same sizes that Plan added up.
      entries[i].LocalAddr = PlaceSockaddr(at, prefix, false);
      at += SockaddrBytes(prefix);
      entries[i].RemoteAddr = PlaceSockaddr(at, prefix, true);
      at += SockaddrBytes(prefix);
    }
    buffer->dwNumberOfCsAddrs = static_cast<DWORD>(result.prefixes.size());
    buffer->lpcsaBuffer = entries;
  }
  if (result.blob) {
    auto* blob = reinterpret_cast<BLOB*>(base + layout.blobRecord);
    blob->cbSize = static_cast<ULONG>(result.blob->size());
    // An empty blob keeps its record with size 0 and null data, while an absent one leaves lpBlob
    // null.
    blob->pBlobData = result.blob->empty() ? nullptr : base + layout.blobBytes;
    if (!result.blob->empty()) std::memcpy(blob->pBlobData, result.blob->data(), result.blob->size());
    buffer->lpBlob = blob;
  }
}

// Copies everything out, so the result does not depend on the buffer afterwards. checkState stays
// empty, because a query set does not carry it.
NetworkResult ResultFromQuerySet(const WSAQUERYSETW& querySet) {
  NetworkResult result;
  result.name = ReadText(querySet.lpszServiceInstanceName);
  result.comment = ReadText(querySet.lpszComment);
  result.context = ReadText(querySet.lpszContext);
  result.queryString = ReadText(querySet.lpszQueryString);
  for (DWORD i = 0; querySet.lpcsaBuffer && i < querySet.dwNumberOfCsAddrs; ++i) {
    AddressPrefix prefix;
    // Entries that are not an IPv4 or IPv6 address with a mask are skipped, so there may be fewer
    // prefixes than dwNumberOfCsAddrs.
    if (ReadPrefix(querySet.lpcsaBuffer[i], &prefix)) result.prefixes.push_back(prefix);
  }
  if (querySet.lpBlob) {
    const BLOB& blob = *querySet.lpBlob;
    if (blob.pBlobData && blob.cbSize > 0) {
      result.blob.emplace(blob.pBlobData, blob.pBlobData + blob.cbSize);
    } else {
      // A record without data reads back as a blob that is present but empty, matching how
      // LayOutResult writes one.
      result.blob.emplace();
    }
  }
  return result;
}

}  // namespace tarnwick::sockets
