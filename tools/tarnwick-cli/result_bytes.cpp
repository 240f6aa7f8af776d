// SPDX-License-Identifier: MIT
// The bytes of an entry's lookup result, made or compared piece by piece.
#include "tools/tarnwick-cli/result_bytes.h"

#include <cstring>
#include <utility>

namespace tarnwick::cli {
namespace {

constexpr WCHAR kEnd[1] = {0};

// Hands each piece of the bytes to `take` (const void*, size) -> bool,
// which stops the walk by returning false. False when it was stopped.
// `nameOnly` stops after the name.
template <typename Take>
bool ForEachPiece(const NetworkInfo& entry, bool nameOnly, Take&& take) {
  const auto text = [&](LPCWSTR chars) {
    std::size_t length = 0;
    if (chars != nullptr) while (chars[length] != 0) ++length;
    // Each text ends with a zero character.
    return (length == 0 || take(chars, length * sizeof(WCHAR))) && take(kEnd, sizeof kEnd);
  };
  const auto address = [&](const SOCKET_ADDRESS& socketAddress) {
    const auto length = static_cast<std::size_t>(
        socketAddress.lpSockaddr ? socketAddress.iSockaddrLength : 0);
    return take(&length, sizeof length) && (length == 0 || take(socketAddress.lpSockaddr, length));
  };
  // The name first: absent and empty differ there.
  const char named = entry.pwszName != nullptr ? 'n' : '-';
  if (!take(&named, 1) || !text(entry.pwszName)) return false;
  if (nameOnly) return true;
  if (!text(entry.pwszComment)) return false;
  if (entry.pResultBuffer == nullptr) return true;
  // The entry refers into its result buffer, which begins with the result.
  const auto* result = reinterpret_cast<const WSAQUERYSETW*>(entry.pResultBuffer.get());
  const BLOB* blob = result->lpBlob;
  const std::size_t size = blob != nullptr && blob->pBlobData != nullptr ? blob->cbSize : 0;
  if (!take(&size, sizeof size) || (size != 0 && !take(blob->pBlobData, size))) return false;
  for (DWORD i = 0; result->lpcsaBuffer != nullptr && i < result->dwNumberOfCsAddrs; ++i) {
    if (!address(result->lpcsaBuffer[i].LocalAddr) || !address(result->lpcsaBuffer[i].RemoteAddr)) {
      return false;
    }
  }
  return true;
}

// Compares the pieces with `bytes` from their start; true when every piece
// matched (the caller checks that the bytes ended there too).
bool MatchPieces(const NetworkInfo& entry, bool nameOnly, std::string_view bytes,
                 std::size_t* used) {
  std::size_t at = 0;
  const bool matched = ForEachPiece(entry, nameOnly, [&](const void* piece, std::size_t size) {
    if (bytes.size() - at < size || std::memcmp(bytes.data() + at, piece, size) != 0) return false;
    at += size;
    return true;
  });
  *used = at;
  return matched;
}

}  // namespace

void AppendResultBytes(const NetworkInfo& entry, std::string* out) {
  ForEachPiece(entry, false, [&](const void* piece, std::size_t length) {
    out->append(static_cast<const char*>(piece), length);
    return true;
  });
}

std::string ResultBytes(const NetworkInfo& entry) {
  std::string bytes;
  AppendResultBytes(entry, &bytes);
  return bytes;
}

bool HasResultBytes(const NetworkInfo& entry, std::string_view bytes) {
  std::size_t used = 0;
  return MatchPieces(entry, false, bytes, &used) && used == bytes.size();
}

bool HasNameOf(const NetworkInfo& entry, std::string_view bytes) {
  std::size_t used = 0;
  return MatchPieces(entry, true, bytes, &used);
}

ResultBytesList::Place ResultBytesList::Append(const NetworkInfo& entry) {
  Place place{buffer_.size(), 0};
  AppendResultBytes(entry, &buffer_);
  place.size = buffer_.size() - place.offset;
  return place;
}

void ResultBytesList::Add(const NetworkInfo& entry) { places_.push_back(Append(entry)); }

void ResultBytesList::Set(std::size_t i, const NetworkInfo& entry) {
  unused_ += places_[i].size;
  places_[i] = Append(entry);
  CompactWhenHalfUnused();
}

void ResultBytesList::Replace(std::size_t from, std::size_t count,
                              std::span<const NetworkInfo> entries) {
  const auto at = places_.begin() + static_cast<std::ptrdiff_t>(from);
  for (auto place = at; place != at + static_cast<std::ptrdiff_t>(count); ++place) {
    unused_ += place->size;
  }
  std::vector<Place> added;
  added.reserve(entries.size());
  for (const NetworkInfo& entry : entries) added.push_back(Append(entry));
  places_.erase(at, at + static_cast<std::ptrdiff_t>(count));
  places_.insert(places_.begin() + static_cast<std::ptrdiff_t>(from), added.begin(), added.end());
  CompactWhenHalfUnused();
}

void ResultBytesList::CompactWhenHalfUnused() {
  if (unused_ <= buffer_.size() / 2) return;
  std::string buffer;
  buffer.reserve(buffer_.size() - unused_);
  for (Place& place : places_) {
    const std::size_t offset = buffer.size();
    buffer.append(buffer_, place.offset, place.size);
    place.offset = offset;
  }
  buffer_ = std::move(buffer);
  unused_ = 0;
}

}  // namespace tarnwick::cli
