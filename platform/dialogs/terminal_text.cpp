// SPDX-License-Identifier: MIT
// Control characters and bad bytes escaped for the terminal.
#include "platform/dialogs/terminal_text.h"

#include <QUtf8StringView>
#include <cstdio>

namespace tarnwick::dialogs {
namespace {

// The length of the UTF-8 sequence that `lead` starts; 0 for a byte that
// starts none.
std::size_t SequenceLength(unsigned char lead) {
  // 0xC0 and 0xC1 could begin only overlong forms, and 0x80 to 0xBF are continuation bytes, so
  // they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    char escape[8] = {};
    std::size_t taken = 1;
    if (byte == '\\') {
      std::snprintf(escape, sizeof escape, "\\\\");
    } else if (byte == 0x1B) {
      std::snprintf(escape, sizeof escape, "\\e");
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    } else if (byte >= 0x80) {
      const std::size_t length = SequenceLength(byte);
      // substr stops at the end of the text, so a sequence cut off there comes out shorter than
      // its length.
      const std::string_view sequence = text.substr(at, length);
      if (length == 0 || sequence.size() < length ||
          !QUtf8StringView(sequence.data(), static_cast<qsizetype>(length)).isValidUtf8()) {
        // Only the lead byte is taken, and the next byte is judged afresh: a final E2 82 prints as
        // \xe2\x82.
        std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      } else if (byte == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(sequence[1]));
        taken = length;
      } else {
        taken = length;
      }
    }
    if (escape[0] != '\0') {
      shown += escape;
    } else {
      shown.append(text.substr(at, taken));
    }
    at += taken;
  }
  return shown;
}

}  // namespace tarnwick::dialogs
