// SPDX-License-Identifier: MIT
// UTF-16 texts of the NLA client as UTF-8, and control characters escaped.
#include "tools/tarnwick-cli/text.h"

#include <cstdio>

#include "platform/kernel/kernel.h"
#include "tools/tarnwick-cli/utf8.h"

namespace tarnwick::cli {

std::string ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), units, converted.data(), size, nullptr, nullptr);
  return converted;
}

std::u16string ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int bytes = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
  if (size <= 0) return {};
  std::u16string converted(static_cast<std::size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, converted.data(), size);
  return converted;
}

std::string TerminalText(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    // A run of printable ASCII goes as it is.
    std::size_t run = at;
    while (run < utf8.size() && utf8[run] >= 0x20 && utf8[run] < 0x7F && utf8[run] != '\\') ++run;
    if (run != at) {
      shown.append(utf8.substr(at, run - at));
      at = run;
      continue;
    }
    const DecodedCodePoint decoded = DecodeUtf8(utf8, at);
    char escape[8] = {};
    if (decoded.codePoint == '\\' && decoded.valid) {
      std::snprintf(escape, sizeof escape, "\\\\");
    } else if (!decoded.valid) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(utf8[at]));
    } else if (decoded.codePoint == 0x1B) {
      std::snprintf(escape, sizeof escape, "\\e");
    } else if (decoded.codePoint < 0x20 || decoded.codePoint == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(decoded.codePoint));
    } else if (decoded.codePoint >= 0x80 && decoded.codePoint <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(decoded.codePoint));
    }
    if (escape[0] != '\0') {
      shown += escape;
    } else {
      shown.append(utf8.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return shown;
}

}  // namespace tarnwick::cli
