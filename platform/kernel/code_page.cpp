// SPDX-License-Identifier: MIT
// UTF-16 <-> the ANSI code page, which is UTF-8 on this platform.
#include <string>
#include <string_view>

#include "platform/kernel/kernel.h"
#include "platform/kernel/test_hooks.h"

namespace {

// Converts text between UTF-16 and UTF-8 behind the two Win32-style calls at the end. Each call
// checks its arguments, turns the source into a view and passes it to Deliver, which picks a sink
// and runs the matching decoder over the view. Ill-formed input never fails a call, since it is
// replaced while decoding; failure comes from bad arguments, a destination that is too small or,
// in one direction, an injected error. Nothing is kept between calls.
constexpr char32_t kReplacement = 0xFFFD;

// Both directions hand their code units to a sink, which either counts
// them (a size query) or stores them, so that no text is built twice.
template <typename Unit>
struct CountingSink {
  std::size_t count = 0;
  void operator()(Unit) { ++count; }
};

// Filling the destination exactly is no overflow; the flag is set only when one more unit arrives.
// Later units are then dropped, so nothing is written at or past `end`.
template <typename Unit>
struct WritingSink {
  Unit* next;
  Unit* end;
  bool overflow = false;
  void operator()(Unit unit) {
    if (next == end) {
      overflow = true;
      return;
    }
    *next++ = unit;
  }
};

// Picks the shortest form for the value. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2
// and 0x80 | 0x2C give E2 82 AC. Surrogates must be replaced by the caller, as they would pass
// through that branch unchecked.
template <typename Sink>
void EmitUtf8(char32_t c, Sink& out) {
  if (c < 0x80) {
    out(static_cast<char>(c));
  } else if (c < 0x800) {
    out(static_cast<char>(0xC0 | (c >> 6)));
    out(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out(static_cast<char>(0xE0 | (c >> 12)));
    out(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out(static_cast<char>(0xF0 | (c >> 18)));
    out(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Unpaired surrogates become U+FFFD.
template <typename Sink>
void Utf16ToUtf8(std::u16string_view in, Sink& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c < 0x80) {
      out(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra increment below
        // skips the low half, which would otherwise be seen again as unpaired.
        c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
        ++i;
      } else {
        // Only the high half is consumed, so the unit after it is still decoded on its own.
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    EmitUtf8(c, out);
  }
}

// Each ill-formed sequence (maximal invalid subpart) becomes U+FFFD.
template <typename Sink>
void Utf8ToUtf16(std::string_view in, Sink& out) {
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    unsigned char b = byte(i);
    char32_t c;
    std::size_t length;
    if (b < 0x80) {
      out(static_cast<char16_t>(b));
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F, length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F, length = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07, length = 4;
    } else {
      // A stray continuation byte (80 to BF), C0 or C1 (which could only start overlong forms) or
      // a byte above F4 (past U+10FFFF) is replaced alone.
      out(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    // On leaving the loop, k is the number of bytes accepted, lead byte included. It falls short
    // of `length` when the input ends early or a byte does not fit.
    std::size_t k = 1;
    for (; k < length && i + k < in.size(); ++k) {
      unsigned char next = byte(i + k);
      if ((next & 0xC0) != 0x80) break;
      // Overlong forms, surrogates and values past U+10FFFF show in the
      // second byte already.
      if (k == 1 && ((length == 3 && b == 0xE0 && next < 0xA0) ||
                     (length == 3 && b == 0xED && next > 0x9F) ||
                     (length == 4 && b == 0xF0 && next < 0x90) ||
                     (length == 4 && b == 0xF4 && next > 0x8F))) {
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    if (k < length) {
      out(static_cast<char16_t>(kReplacement));
      // Skips only the accepted bytes, so the offending one is read again as a possible start: E2
      // 82 41 gives one U+FFFD and then "A", while ED A0 80 gives three, as A0 is refused after
      // ED.
      i += k;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits (0x3D) and lower ten (0x200) make D83D DE00.
      c -= 0x10000;
      out(static_cast<char16_t>(0xD800 + (c >> 10)));
      out(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out(static_cast<char16_t>(c));
    }
    i += length;
  }
}

bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// Answers a size query (capacity 0) or converts into the destination.
template <typename Unit, typename Source, typename Convert>
int Deliver(Source text, Unit* destination, int capacity, Convert convert) {
  if (capacity == 0) {
    CountingSink<Unit> counter;
    convert(text, counter);
    return static_cast<int>(counter.count);
  }
  // When the buffer is too small the call returns 0, but the units that fitted have already been
  // stored.
  WritingSink<Unit> writer{destination, destination + capacity};
  convert(text, writer);
  if (writer.overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(writer.next - destination);
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength,
                        LPSTR destination, int destinationLength, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar) {
  DWORD error;
  // Comes before the argument checks, so an injected error is reported whatever the arguments are.
  if (tarnwick::kernel::TakeInjectedFailure("WideCharToMultiByte", &error)) {
    SetLastError(error);
    return 0;
  }
  // UTF-8 has every character, so a default character is never used.
  if (!KnownCodePage(codePage) || flags != 0 || source == nullptr || sourceLength == 0 ||
      sourceLength < -1 || destinationLength < 0 || (destinationLength > 0 && !destination) ||
      defaultChar != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  // With -1 the terminator is part of the view and of the result: a lone U+20AC needs 3 + 1 = 4
  // bytes. With an explicit length, zeros inside the text are converted like any other unit and no
  // terminator is added.
  std::u16string_view text = sourceLength == -1
                                 ? std::u16string_view(source, std::char_traits<char16_t>::length(source) + 1)
                                 : std::u16string_view(source, static_cast<std::size_t>(sourceLength));
  return Deliver(text, destination, destinationLength,
                 [](std::u16string_view in, auto& out) { Utf16ToUtf8(in, out); });
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                        LPWSTR destination, int destinationLength) {
  if (!KnownCodePage(codePage) || flags != 0 || source == nullptr || sourceLength == 0 ||
      sourceLength < -1 || destinationLength < 0 || (destinationLength > 0 && !destination)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string_view text = sourceLength == -1
                              ? std::string_view(source, std::char_traits<char>::length(source) + 1)
                              : std::string_view(source, static_cast<std::size_t>(sourceLength));
  return Deliver(text, destination, destinationLength,
                 [](std::string_view in, auto& out) { Utf8ToUtf16(in, out); });
}
