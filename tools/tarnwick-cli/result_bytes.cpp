// SPDX-License-Identifier: MIT
// The bytes of an entry's lookup result, made or compared piece by piece.
#include "tools/tarnwick-cli/result_bytes.h"

#include <cstring>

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

std::string ResultBytes(const NetworkInfo& entry) {
  std::size_t size = 0;
  ForEachPiece(entry, false, [&](const void*, std::size_t piece) {
    size += piece;
    return true;
  });
  std::string bytes;
  bytes.reserve(size);
  ForEachPiece(entry, false, [&](const void* piece, std::size_t length) {
    bytes.append(static_cast<const char*>(piece), length);
    return true;
  });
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

}  // namespace tarnwick::cli
