// SPDX-License-Identifier: MIT
// Showing outside bytes in messages.
#include "platform/connectivity/shown_bytes.h"

#include <algorithm>

namespace tarnwick::connectivity {

namespace {

// Rewrites outside bytes as printable ASCII up to a cap, for three wrappers that differ in
// doubling backslashes and adding quotes.
std::string Shown(std::string_view bytes, std::size_t cap, bool escapeBackslash) {
  std::string shown;
  shown.reserve(std::min(bytes.size(), cap) + 3);
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    // Unsigned, so that a byte such as 0xE9 gives the digits e and 9 and not a negative index.
    const auto byte = static_cast<unsigned char>(c);
    char piece[4] = {c, 0, 0, 0};
    std::size_t length = 1;
    if (c == '\\' && escapeBackslash) {
      piece[1] = '\\';
      length = 2;
    } else if (byte < 0x20 || byte >= 0x7F) {
      piece[0] = '\\';
      piece[1] = 'x';
      piece[2] = kHex[byte >> 4];
      piece[3] = kHex[byte & 0xF];
      length = 4;
    }
    // An escape is kept whole or left out: with a cap of 5, two newlines give \x0a and then the
    // dots, which come on top of the cap.
    if (shown.size() + length > cap) {
      shown += "...";
      break;
    }
    shown.append(piece, length);
  }
  return shown;
}

}  // namespace

std::string ShownBytes(std::string_view bytes, std::size_t cap) { return Shown(bytes, cap, true); }

std::string ShownMessage(std::string_view message, std::size_t cap) {
  return Shown(message, cap, false);
}

std::string QuotedBytes(std::string_view bytes, std::size_t cap) {
  return std::string(1, '"').append(ShownBytes(bytes, cap)).append(1, '"');
}

}  // namespace tarnwick::connectivity
