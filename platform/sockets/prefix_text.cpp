// SPDX-License-Identifier: MIT
// Prefixes in CIDR form, formatted by hand.
#include "platform/sockets/prefix_text.h"

#include <bit>

namespace tarnwick::sockets {
namespace {

// Turns address prefixes into CIDR text and reads prefixes back out of CSADDR_INFO entries. The
// helpers write at `out` without a terminator and return the position after their last character,
// so FormatPrefix can chain them and then add the slash, the length and the terminator. They do
// not check the room left: the caller's buffer must hold kPrefixTextSize bytes. Decimal takes
// values below 1000.
char* Decimal(unsigned value, char* out) {
  if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

char* DottedQuad(const std::uint8_t* bytes, char* out) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *out++ = '.';
    out = Decimal(bytes[i], out);
  }
  return out;
}

// Drops leading zeros but keeps inner ones: 0x0db8 gives "db8" and 0x0a0b gives "a0b". The last
// digit is written even when zero, so 0 gives "0".
char* Hex(unsigned word, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (word >> shift) & 0xf;
    if (digit != 0 || started || shift == 0) {
      *out++ = kDigits[digit];
      started = true;
    }
  }
  return out;
}

// RFC 5952: the longest run of two or more zero groups (the first of
// equal ones) becomes "::"; as inet_ntop, an IPv4-mapped or -compatible
// address ends in its dotted quad.
char* Ipv6(const std::uint8_t* bytes, char* out) {
  unsigned words[8];
  for (int i = 0; i < 8; ++i) words[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (words[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && words[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  if (bestLength < 2) bestStart = -1;
  for (int i = 0; i < 8; ++i) {
    // The group before the run has already written its colon, so one more makes "::"; a run at the
    // very start has to write both.
    if (i == bestStart) {
      *out++ = ':';
      if (i == 0) *out++ = ':';
      // Stops on the run's last group; the loop's own increment steps past it.
      i += bestLength - 1;
      continue;
    }
    // Six leading zero groups, or five and then ffff, leave groups 6 and 7 to the dotted quad. For
    // ::1 the run is seven long, so i never equals 6 here and the text stays "::1".
    if (i == 6 && bestStart == 0 && (bestLength == 6 || (bestLength == 5 && words[5] == 0xffff))) {
      return DottedQuad(bytes + 12, out);
    }
    out = Hex(words[i], out);
    if (i < 7) *out++ = ':';
  }
  return out;
}

}  // namespace

std::size_t FormatPrefix(bool ipv6, const std::uint8_t* address, unsigned length, char* out) {
  char* end = ipv6 ? Ipv6(address, out) : DottedQuad(address, out);
  *end++ = '/';
  end = Decimal(length, end);
  *end = '\0';
  return static_cast<std::size_t>(end - out);
}

std::optional<ListedPrefix> ReadListedPrefix(const CSADDR_INFO& entry) {
  const SOCKET_ADDRESS& local = entry.LocalAddr;
  const SOCKET_ADDRESS& mask = entry.RemoteAddr;
  if (local.lpSockaddr == nullptr || mask.lpSockaddr == nullptr) return std::nullopt;
  const BYTE* address = nullptr;
  const BYTE* bits = nullptr;
  std::size_t size = 0;
  if (local.lpSockaddr->sa_family == WS_AF_INET6 &&
      local.iSockaddrLength >= static_cast<INT>(sizeof(SOCKADDR_IN6)) &&
      mask.iSockaddrLength >= static_cast<INT>(sizeof(SOCKADDR_IN6))) {
    address = reinterpret_cast<const SOCKADDR_IN6*>(local.lpSockaddr)->sin6_addr;
    bits = reinterpret_cast<const SOCKADDR_IN6*>(mask.lpSockaddr)->sin6_addr;
    size = 16;
  } else if (local.lpSockaddr->sa_family == WS_AF_INET &&
             local.iSockaddrLength >= static_cast<INT>(sizeof(SOCKADDR_IN)) &&
             mask.iSockaddrLength >= static_cast<INT>(sizeof(SOCKADDR_IN))) {
    address = reinterpret_cast<const SOCKADDR_IN*>(local.lpSockaddr)->sin_addr;
    bits = reinterpret_cast<const SOCKADDR_IN*>(mask.lpSockaddr)->sin_addr;
    size = 4;
  } else {
    return std::nullopt;
  }
  unsigned length = 0;
  for (std::size_t i = 0; i < size; ++i) length += static_cast<unsigned>(std::popcount(bits[i]));
  return ListedPrefix{size == 16, address, length};
}

}  // namespace tarnwick::sockets
