// SPDX-License-Identifier: MIT
// UTF-16 texts of the NLA client as UTF-8, and control characters escaped.
#include "tools/tarnwick-cli/text.h"

#include "app/report/shown_text.h"
#include "platform/kernel/kernel.h"

namespace tarnwick::cli {

// Converts between UTF-16 and UTF-8 in two calls each way: the first measures, the second fills a
// string of exactly that size. Empty input and a failed measurement both give an empty string.
std::string ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  // With an explicit length no terminating NUL is counted: u"é" is one unit and measures 2 bytes.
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
  // Counts UTF-16 units, not characters: one outside the BMP takes 4 bytes here and gives 2 units.
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
  if (size <= 0) return {};
  std::u16string converted(static_cast<std::size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, converted.data(), size);
  return converted;
}

std::string TerminalText(std::string_view utf8) { return ShownText(utf8); }

}  // namespace tarnwick::cli
