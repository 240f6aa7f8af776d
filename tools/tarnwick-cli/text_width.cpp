// SPDX-License-Identifier: MIT
// Terminal cells of UTF-8 text: the C library's wcwidth under a UTF-8
// locale of our own, so that the user's LC_ALL does not change the count.
#include <locale.h>
#include <wchar.h>

#include <cstdint>

#include "tools/tarnwick-cli/text.h"
#include "tools/tarnwick-cli/utf8.h"

namespace tarnwick::cli {
namespace {

// For a C library without a UTF-8 locale: two cells for the wide East Asian
// blocks, none for the common combining marks, one for the rest.
int FallbackWidth(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kZero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},
                                    {0x0610, 0x061A}, {0x064B, 0x065F}, {0x200B, 0x200F},
                                    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
  static constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                                    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                                    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                                    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  for (const Range& r : kZero) {
    if (c >= r.first && c <= r.last) return 0;
  }
  for (const Range& r : kWide) {
    if (c >= r.first && c <= r.last) return 2;
  }
  return 1;
}

locale_t Utf8Locale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (made == nullptr) made = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
    return made;
  }();
  return locale;
}

}  // namespace

std::size_t TerminalWidth(std::string_view utf8) {
  const locale_t utf8Locale = Utf8Locale();
  const locale_t previous = utf8Locale != nullptr ? uselocale(utf8Locale) : nullptr;
  std::size_t cells = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const DecodedCodePoint decoded = DecodeUtf8(utf8, at);
    at += decoded.length;
    if (!decoded.valid) {
      ++cells;
      continue;
    }
    int width = utf8Locale != nullptr ? wcwidth(static_cast<wchar_t>(decoded.codePoint))
                                      : FallbackWidth(decoded.codePoint);
    // Unknown to the tables (a newer character): terminals give it a cell.
    if (width < 0) width = 1;
    cells += static_cast<std::size_t>(width);
  }
  if (previous != nullptr) uselocale(previous);
  return cells;
}

}  // namespace tarnwick::cli
