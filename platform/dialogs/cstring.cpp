// SPDX-License-Identifier: MIT
// CString: loading from the string table and printf-style formatting.
#include "platform/dialogs/cstring.h"

#include <cstdarg>
#include <cstdint>

#include "platform/dialogs/resources.h"

// Fills a CString from the string table or from a printf-style format. Format walks the UTF-16
// text once: literal characters are copied, and a conversion is read as flags, width and size,
// turned into a field, padded and appended. The result is built apart and moved into text_ at the
// end, so an argument may point at this string's own text.
BOOL CString::LoadString(UINT id) {
  const tarnwick::dialogs::StringResource* string = tarnwick::dialogs::FindString(nullptr, id);
  text_ = string && string->text ? string->text : u"";
  return string != nullptr;
}

namespace {

// Digits come out lowest first and are put in front: 26 in base 16 gives "a", then "1a". The do
// loop runs once even for 0, which gives "0".
std::u16string Number(std::uint64_t value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(digits[value % base]));
    value /= base;
  } while (value != 0);
  return text;
}

}  // namespace

void CString::Format(LPCTSTR format, ...) {
  std::u16string result;
  va_list args;
  va_start(args, format);
  for (const WCHAR* p = format; p != nullptr && *p != 0; ++p) {
    if (*p != u'%') {
      result += *p;
      continue;
    }
    ++p;
    if (*p == u'%') {
      result += u'%';
      continue;
    }
    bool left = false;
    bool zero = false;
    for (; *p == u'-' || *p == u'0'; ++p) {
      if (*p == u'-') left = true;
      if (*p == u'0') zero = true;
    }
    std::size_t width = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) width = width * 10 + static_cast<std::size_t>(*p - u'0');
    bool isLong = false;
    // 'h' is skipped without a note, because a short argument arrives promoted to int.
    for (; *p == u'l' || *p == u'h'; ++p) isLong = isLong || *p == u'l';
    std::u16string field;
    bool numeric = true;
    switch (*p) {
      case u'd':
      case u'i': {
        std::int64_t value = isLong ? va_arg(args, long) : va_arg(args, int);
        // Negating in unsigned arithmetic also covers the lowest value, which has no positive
        // counterpart: -5 becomes 4 by ~, then 5 by + 1.
        std::uint64_t magnitude =
            value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
        field = Number(magnitude, 10, false);
        if (value < 0) field.insert(field.begin(), u'-');
        break;
      }
      case u'u':
        field = Number(isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned), 10, false);
        break;
      case u'x':
      case u'X':
        field = Number(isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned), 16, *p == u'X');
        break;
      case u'c':
        field = static_cast<char16_t>(va_arg(args, int));
        numeric = false;
        break;
      case u's': {
        const WCHAR* text = va_arg(args, const WCHAR*);
        field = text ? text : u"(null)";
        numeric = false;
        break;
      }
      default:
        // An unknown conversion ends the formatting rather than reading an
        // argument of the wrong type.
        p = nullptr;
        break;
    }
    if (p == nullptr) break;
    // The width is a minimum, so a longer field is not cut; '-' wins over '0' when both are given.
    if (field.size() < width) {
      std::size_t pad = width - field.size();
      if (left) {
        field.append(pad, u' ');
      } else if (zero && numeric) {
        // Zeros go between the sign and the digits: %05d with -42 inserts 2 of them at index 1 and
        // gives -0042.
        std::size_t at = (!field.empty() && field[0] == u'-') ? 1 : 0;
        field.insert(at, pad, u'0');
      } else {
        field.insert(0, pad, u' ');
      }
    }
    result += field;
  }
  va_end(args);
  text_ = std::move(result);
}
