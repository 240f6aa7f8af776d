// SPDX-License-Identifier: MIT
// Readable gtest output for lookup results: texts, and the blob chain
// decoded blob by blob.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sockets/provider.h"

namespace tarnwick::sockets {

// Prints a NetworkResult as one line for failed comparisons, and turns prefix texts into the form
// that expectations are built from. gtest finds PrintTo by argument-dependent lookup, so it has to
// stay in the namespace of NetworkResult. It follows the blob chain with bounds checks, so that a
// malformed chain is still printed.
inline void PrintTo(const NetworkResult& r, std::ostream* os) {
  const auto text = [](const std::optional<std::u16string>& t) {
    if (!t) return std::string("(none)");
    std::string s = "\"";
    // Code units beyond ASCII print as '?', so a surrogate pair shows as two.
    for (char16_t c : *t) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s + "\"";
  };
  *os << "{name " << text(r.name) << ", comment " << text(r.comment) << ", context "
      << text(r.context) << ", query " << text(r.queryString) << ", prefixes";
  for (const AddressPrefix& p : r.prefixes) {
    char address[INET6_ADDRSTRLEN] = {};
    inet_ntop(p.ipv6 ? AF_INET6 : AF_INET, p.address.data(), address, sizeof address);
    *os << " " << address << "/" << int(p.length);
  }
  *os << ", blobs";
  if (!r.blob) {
    *os << " (none)}";
    return;
  }
  const auto& b = *r.blob;
  const auto word = [&](std::size_t at) -> std::uint32_t {
    // A word that would run past the end reads as 0xFFFFFFFF, which makes a cut-off blob visible
    // in the output.
    if (at + 4 > b.size()) return 0xFFFFFFFF;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
  };
  std::size_t at = 0;
  for (int guard = 0; guard < 64 && at < b.size(); ++guard) {
    *os << " [type " << word(at) << " size " << word(at + 4) << " next " << word(at + 8) << ": "
        << word(at + 12) << ", " << word(at + 16);
    // Type 1 is the interface blob, whose name starts after five 4-byte words, at byte 20.
    if (word(at) == 1) {
      std::string name;
      for (std::size_t i = at + 20; i < b.size() && b[i]; ++i) name += static_cast<char>(b[i]);
      *os << ", \"" << name << "\"";
    }
    *os << "]";
    const std::uint32_t next = word(at + 8);
    // An offset that does not move forward would print the same blobs again; one beyond the end
    // stops at the loop condition.
    if (next == 0 || next <= at) break;
    at = next;
  }
  *os << " (" << b.size() << " bytes)}";
}

// {"10.0.0.0/24", "2001:db8::/64"} as a result's prefixes.
inline std::vector<AddressPrefix> Prefixes(const std::vector<std::string>& texts) {
  std::vector<AddressPrefix> prefixes;
  for (const std::string& text : texts) {
    AddressPrefix p;
    const std::size_t slash = text.find('/');
    const std::string address = text.substr(0, slash);
    p.ipv6 = address.find(':') != std::string::npos;
    inet_pton(p.ipv6 ? AF_INET6 : AF_INET, address.c_str(), p.address.data());
    // Each text needs its "/length": without a slash, npos + 1 wraps to 0 and stoi would read the
    // address itself.
    p.length = static_cast<std::uint8_t>(std::stoi(text.substr(slash + 1)));
    prefixes.push_back(p);
  }
  return prefixes;
}

}  // namespace tarnwick::sockets
