// SPDX-License-Identifier: MIT
// Snapshot files as text: parsing and formatting the JSON.
#include "platform/replay/snapshot_file.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>

#include "platform/kernel/kernel.h"

namespace tarnwick::replay {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "tarnwick-snapshot";
constexpr int kVersion = 1;
constexpr int kMaxDepth = 16;
const char* const kTextKeys[] = {"name", "comment", "context", "queryString"};

// The parser's values are destroyed recursively; refuse deep nesting first.
bool NestingWithin(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::u16string FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string ToUtf8(const std::u16string& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(const std::string& hex, std::vector<std::uint8_t>* bytes, std::string* why) {
  if (hex.size() % 2 != 0) {
    *why = "has an odd number of hex digits";
    return false;
  }
  bytes->reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]);
    int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      *why = "holds a character that is not a hex digit at position " + std::to_string(i);
      return false;
    }
    bytes->push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

// "10.0.0.0/24", "2001:db8::/64": an address with its host bits clear.
bool ParsePrefix(const std::string& text, sockets::AddressPrefix* prefix) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos || slash + 1 >= text.size() || slash + 4 < text.size()) {
    return false;
  }
  const std::string address = text.substr(0, slash);
  prefix->ipv6 = address.find(':') != std::string::npos;
  prefix->address.fill(0);
  if (inet_pton(prefix->ipv6 ? AF_INET6 : AF_INET, address.c_str(), prefix->address.data()) != 1) {
    return false;
  }
  int length = 0;
  for (char c : text.substr(slash + 1)) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + (c - '0');
  }
  const int bits = prefix->ipv6 ? 128 : 32;
  if (length > bits) return false;
  prefix->length = static_cast<std::uint8_t>(length);
  for (int i = 0; i < bits / 8; ++i) {
    const int keep = std::clamp(length - 8 * i, 0, 8);
    if (prefix->address[i] & ~(0xff00u >> keep) & 0xff) return false;
  }
  return true;
}

std::string PrefixText(const sockets::AddressPrefix& prefix) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(prefix.ipv6 ? AF_INET6 : AF_INET, prefix.address.data(), text, sizeof text);
  return std::string(text) + "/" + std::to_string(prefix.length);
}

bool ParseResult(const json& item, const std::string& where, sockets::NetworkResult* result,
                 std::string* error) {
  if (!item.is_object()) {
    *error = where + " is not an object";
    return false;
  }
  std::optional<std::u16string>* texts[] = {&result->name, &result->comment, &result->context,
                                            &result->queryString};
  for (int i = 0; i < 4; ++i) {
    auto it = item.find(kTextKeys[i]);
    if (it == item.end()) {
      *error = where + " has no \"" + kTextKeys[i] + "\"";
      return false;
    }
    if (it->is_string()) {
      *texts[i] = FromUtf8(it->get<std::string>());
    } else if (!it->is_null()) {
      *error = where + "." + kTextKeys[i] + " is neither a string nor null";
      return false;
    }
  }
  auto blob = item.find("blob");
  if (blob == item.end()) {
    *error = where + " has no \"blob\"";
    return false;
  }
  if (blob->is_string()) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!ParseHex(blob->get<std::string>(), &bytes, &why)) {
      *error = where + ".blob " + why;
      return false;
    }
    result->blob = std::move(bytes);
  } else if (!blob->is_null()) {
    *error = where + ".blob is neither a hex string nor null";
    return false;
  }
  // The address list came later: a file without it has none.
  auto prefixes = item.find("prefixes");
  if (prefixes == item.end()) return true;
  if (!prefixes->is_array()) {
    *error = where + ".prefixes is not an array";
    return false;
  }
  for (std::size_t i = 0; i < prefixes->size(); ++i) {
    const json& entry = (*prefixes)[i];
    sockets::AddressPrefix prefix;
    if (!entry.is_string() || !ParsePrefix(entry.get<std::string>(), &prefix)) {
      *error = where + ".prefixes[" + std::to_string(i) + "] is not a prefix in CIDR form";
      return false;
    }
    result->prefixes.push_back(prefix);
  }
  return true;
}

// ParseSnapshot without the catch of std::bad_alloc.
bool ParseSnapshotText(const std::string& text, std::vector<sockets::NetworkResult>* results,
                       std::string* error) {
  if (!NestingWithin(text, kMaxDepth)) {
    *error = "nesting is deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  // The JSON library reports errors by exception; none leaves this layer.
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception& e) {
    *error = std::string("not valid JSON (") + e.what() + ")";
    return false;
  }
  if (!document.is_object()) {
    *error = "the top level is not a JSON object";
    return false;
  }
  auto format = document.find("format");
  if (format == document.end() || !format->is_string() || *format != kFormat) {
    *error = "\"format\" is not \"tarnwick-snapshot\"";
    return false;
  }
  auto version = document.find("version");
  if (version == document.end() || !version->is_number_integer() || *version != kVersion) {
    *error = "\"version\" is not 1";
    return false;
  }
  auto list = document.find("results");
  if (list == document.end() || !list->is_array()) {
    *error = "\"results\" is missing or not an array";
    return false;
  }
  std::vector<sockets::NetworkResult> parsed;
  parsed.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    sockets::NetworkResult result;
    if (!ParseResult((*list)[i], "results[" + std::to_string(i) + "]", &result, error)) {
      return false;
    }
    parsed.push_back(std::move(result));
  }
  *results = std::move(parsed);
  return true;
}

}  // namespace

bool ParseSnapshot(const std::string& text, std::vector<sockets::NetworkResult>* results,
                   std::string* error, SnapshotFailure* failure) {
  if (failure != nullptr) *failure = SnapshotFailure::kBadFile;
  try {
    return ParseSnapshotText(text, results, error);
  } catch (const std::bad_alloc&) {
    if (failure != nullptr) *failure = SnapshotFailure::kOutOfMemory;
    *error = "out of memory";
    return false;
  }
}

namespace {

std::string FormatSnapshotText(const std::vector<sockets::NetworkResult>& results) {
  json list = json::array();
  for (const sockets::NetworkResult& result : results) {
    json item = json::object();
    const std::optional<std::u16string>* texts[] = {&result.name, &result.comment, &result.context,
                                                    &result.queryString};
    for (int i = 0; i < 4; ++i) {
      item[kTextKeys[i]] = *texts[i] ? json(ToUtf8(**texts[i])) : json(nullptr);
    }
    item["blob"] = result.blob ? json(Hex(*result.blob)) : json(nullptr);
    if (!result.prefixes.empty()) {
      json prefixes = json::array();
      for (const sockets::AddressPrefix& prefix : result.prefixes) {
        prefixes.push_back(PrefixText(prefix));
      }
      item["prefixes"] = std::move(prefixes);
    }
    list.push_back(std::move(item));
  }
  json document = {{"format", kFormat}, {"version", kVersion}, {"results", std::move(list)}};
  // Texts come from UTF-16 through the converter, so they are valid UTF-8.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

bool FormatSnapshot(const std::vector<sockets::NetworkResult>& results, std::string* text) {
  try {
    *text = FormatSnapshotText(results);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace tarnwick::replay
