// SPDX-License-Identifier: MIT
// How one result is laid out in a WSALookupServiceNextW buffer: the query
// set first, then its texts, then the BLOB record and the blob bytes, every
// pointer aiming into the same buffer.
#include <cstring>

#include "platform/sockets/provider.h"

namespace tarnwick::sockets {
namespace {

constexpr std::size_t Align(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

std::size_t TextBytes(const std::optional<std::u16string>& text) {
  return text ? (text->size() + 1) * sizeof(char16_t) : 0;
}

struct Layout {
  std::size_t texts[4];
  std::size_t blobRecord = 0;
  std::size_t blobBytes = 0;
  std::size_t total = 0;
};

Layout Plan(const NetworkResult& result) {
  Layout layout{};
  std::size_t offset = sizeof(WSAQUERYSETW);
  const std::optional<std::u16string>* texts[4] = {&result.name, &result.comment, &result.context,
                                                   &result.queryString};
  for (int i = 0; i < 4; ++i) {
    layout.texts[i] = offset;
    offset += TextBytes(*texts[i]);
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
  out[text->size()] = u'\0';
  return out;
}

std::optional<std::u16string> ReadText(LPCWSTR text) {
  if (!text) return std::nullopt;
  return std::u16string(text);
}

}  // namespace

DWORD ResultBufferSize(const NetworkResult& result) {
  return static_cast<DWORD>(Plan(result).total);
}

void LayOutResult(const NetworkResult& result, WSAQUERYSETW* buffer) {
  Layout layout = Plan(result);
  auto* base = reinterpret_cast<BYTE*>(buffer);
  std::memset(base, 0, layout.total);
  buffer->dwSize = sizeof(WSAQUERYSETW);
  buffer->dwNameSpace = NS_NLA;
  buffer->lpszServiceInstanceName = PlaceText(base, layout.texts[0], result.name);
  buffer->lpszComment = PlaceText(base, layout.texts[1], result.comment);
  buffer->lpszContext = PlaceText(base, layout.texts[2], result.context);
  buffer->lpszQueryString = PlaceText(base, layout.texts[3], result.queryString);
  if (result.blob) {
    auto* blob = reinterpret_cast<BLOB*>(base + layout.blobRecord);
    blob->cbSize = static_cast<ULONG>(result.blob->size());
    blob->pBlobData = result.blob->empty() ? nullptr : base + layout.blobBytes;
    if (!result.blob->empty()) std::memcpy(blob->pBlobData, result.blob->data(), result.blob->size());
    buffer->lpBlob = blob;
  }
}

NetworkResult ResultFromQuerySet(const WSAQUERYSETW& querySet) {
  NetworkResult result;
  result.name = ReadText(querySet.lpszServiceInstanceName);
  result.comment = ReadText(querySet.lpszComment);
  result.context = ReadText(querySet.lpszContext);
  result.queryString = ReadText(querySet.lpszQueryString);
  if (querySet.lpBlob) {
    const BLOB& blob = *querySet.lpBlob;
    if (blob.pBlobData && blob.cbSize > 0) {
      result.blob.emplace(blob.pBlobData, blob.pBlobData + blob.cbSize);
    } else {
      result.blob.emplace();
    }
  }
  return result;
}

}  // namespace tarnwick::sockets
