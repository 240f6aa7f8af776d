// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel.h"

namespace {

// Converts text between UTF-16 and the ANSI code page, which the expected bytes show to be UTF-8.
// ToAnsi and FromAnsi each call twice, first with no buffer to learn the size, then to fill
// exactly that many units. Length -1 means up to and including the terminator, so even empty text
// gives size 1 and the final pop_back has something to remove.
std::string ToAnsi(const std::u16string& text) {
  int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr), size);
  EXPECT_EQ(out.back(), '\0');  // the terminator is converted too
  out.pop_back();
  return out;
}

std::u16string FromAnsi(const std::string& text) {
  int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), size), size);
  // Drops the converted terminator, which would otherwise make every comparison fail by one unit.
  out.pop_back();
  return out;
}

// A valid pair such as U+1F310 is two wide units and becomes four bytes; a lone surrogate becomes
// EF BF BD, the encoding of U+FFFD, and its neighbour survives.
TEST(CodePage, WideToAnsiIsUtf8WithReplacementForUnpairedSurrogates) {
  struct Case {
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {u"", ""},
      {u"eth0", "eth0"},
      {u"K\u00f6ln \u20ac", "K\xc3\xb6ln \xe2\x82\xac"},
      {u"\U0001F310", "\xf0\x9f\x8c\x90"},
      // Lone surrogates, built without operator+ (GCC 12 at -O3 warns falsely in it).
      {std::u16string{char16_t(0xD800), u'x'}, "\xef\xbf\xbdx"},
      {std::u16string{u'a', char16_t(0xDC00)}, "a\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToAnsi(c.wide), c.ansi);
}

// The number of replacements matters too: the cut-off C3 gives one, while E0 80 80 gives one for
// each of its three bytes.
TEST(CodePage, AnsiToWideReplacesInvalidSequences) {
  struct Case {
    std::string ansi;
    std::u16string wide;
  } cases[] = {
      {"Speed = 0 \r\n", u"Speed = 0 \r\n"},
      {"\xc3\xb6", u"\u00f6"},
      {"\xf0\x9f\x8c\x90", u"\U0001F310"},
      {"\xff", u"\uFFFD"},
      {"\xc3", u"\uFFFD"},
      {"\xe0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // overlong
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(FromAnsi(c.ansi), c.wide) << c.ansi;
}

TEST(CodePage, TooSmallBufferAndBadArgumentsFail) {
  char small[2];
  // Three letters and the terminator need 4 bytes, so 2 are too few.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, small, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // An explicit length converts exactly that many units, without terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 2, nullptr, 0, nullptr, nullptr), 2);
}

}  // namespace
