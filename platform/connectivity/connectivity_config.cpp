// SPDX-License-Identifier: MIT
// Reading the [connectivity] section of tarnwick.conf.
#include "platform/connectivity/connectivity_config.h"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "platform/connectivity/curl_library.h"
#include "platform/connectivity/shown_bytes.h"

namespace tarnwick::connectivity {
namespace {

// Turns the [connectivity] section into checked settings, or into one line about the first thing
// wrong with it. Both public loaders obtain a parsed file and hand it to ConnectivityConfigFrom,
// which walks the entries in order and passes each value to the check for its key. Those checks
// return an empty string for a good value and otherwise the reason, to which the caller adds path,
// line and key. A URI is first screened byte by byte here and then read by libcurl, so a non-empty
// `uri` needs that library to load.
constexpr std::int64_t kMaxInterval = 7 * 24 * 3600;
// Both limits count seconds and are inclusive: an interval of 604800 (one week) is taken, 604801
// is refused.
constexpr std::int64_t kMaxTimeout = 300;
// The longest expected answer: the first bytes of a body are all a check
// reads of it.
constexpr std::size_t kMaxResponseLength = 1024;

// A value in quotes, escaped and cut as every outside value in a message.
std::string Quoted(std::string_view value) { return QuotedBytes(value); }

// Strict UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    // The range allowed for the second byte; some leads narrow it below. ED A0 80 would be the
    // surrogate U+D800: lead ED lowers `high` to 9F, so A0 fails.
    unsigned low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // Stray continuation bytes (80 to BF), C0 and C1 (only overlong forms) and F5 upwards
      // (beyond U+10FFFF) end here.
      return false;
    }
    // A sequence cut off by the end of the text fails before its missing bytes would be read.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// Whole seconds in [min, max]; an empty string on success, else why not.
std::string ParseSeconds(std::string_view value, std::int64_t min, std::int64_t max,
                         std::chrono::seconds* out) {
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // from_chars skips no blanks and takes no '+', and stops at the first byte that doesn't fit:
  // "10s" gives 10 with `end` at the 's', hence the comparison with the value's end. A number too
  // large for 64 bits sets `ec` and is reported here, not as out of range.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
    return Quoted(value) + " is not a whole number of seconds";
  }
  if (number < min || number > max) {
    return Quoted(value) + " is out of range (" + std::to_string(min) + " to " +
           std::to_string(max) + " seconds)";
  }
  *out = std::chrono::seconds(number);
  return {};
}

}  // namespace

// The steps build on each other: the byte checks make the later C string and hex conversion sound,
// and the scheme check guarantees the "//" searched for after it. *parts is written only once
// everything has passed, so a refused URI leaves it untouched.
std::string ParseUri(std::string_view uri, UriParts* parts) {
  if (uri.size() > kMaxUriLength) {
    return "is longer than " + std::to_string(kMaxUriLength) + " bytes";
  }
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const auto byte = static_cast<unsigned char>(uri[i]);
    if (byte <= 0x20 || byte == 0x7f) return Quoted(uri) + " holds a space or control character";
    if (byte >= 0x80) return Quoted(uri) + " holds a byte outside ASCII (percent-encode it)";
    if (uri[i] != '%') continue;
    // What a percent-encoding stands for reaches servers as it is: only a
    // well-formed one, of no control character.
    if (i + 2 >= uri.size() || !std::isxdigit(static_cast<unsigned char>(uri[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      return Quoted(uri) + " holds a '%' that is no percent-encoding (%XX)";
    }
    // Two hex digits are certain by now, so stoi cannot throw. "%0A" gives 10 and is refused,
    // "%20" gives 32 and passes.
    const int encoded = std::stoi(std::string(uri.substr(i + 1, 2)), nullptr, 16);
    if (encoded < 0x20 || encoded == 0x7f) {
      return Quoted(uri) + " percent-encodes a control character";
    }
  }
  if (!StartsWithNoCase(uri, "http://") && !StartsWithNoCase(uri, "https://")) {
    return Quoted(uri) + " is not an http:// or https:// URI";
  }
  // libcurl's parser takes "http:///x" for "http://x/".
  const std::size_t authority = uri.find("//") + 2;
  if (authority == uri.size() || uri.find_first_of("/?#@:", authority) == authority) {
    return Quoted(uri) + " names no host";
  }
  std::string error;
  const CurlLibrary* curl = Curl(&error);
  if (!curl) return "cannot be read without libcurl: " + error;
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl->url(), curl->url_cleanup);
  if (!url) return "cannot be read: out of memory";
  // A string_view need not end in a NUL, which libcurl's parser needs. The byte check has ruled
  // out a NUL inside, so the parser sees the whole URI.
  const std::string text(uri);
  if (const CURLUcode code = curl->url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK) {
    switch (code) {
      case CURLUE_BAD_PORT_NUMBER:
        return Quoted(uri) + " has a bad port (a number from 1 to 65535)";
      case CURLUE_BAD_IPV6:
        return Quoted(uri) + " has a bad IPv6 address";
      case CURLUE_NO_HOST:
        return Quoted(uri) + " names no host";
      case CURLUE_BAD_HOSTNAME:
        return Quoted(uri) + " has a bad host name";
      default:
        return Quoted(uri) + " is no valid URI (" + curl->url_strerror(code) + ")";
    }
  }
  // Fetches one part of the parsed URI and tells whether it is there; a null `out` asks only that.
  // The string belongs to libcurl, so it is copied and then released with libcurl's own free,
  // which accepts the null left by a missing part.
  auto part = [&](CURLUPart which, std::string* out, unsigned flags = 0) {
    char* value = nullptr;
    const CURLUcode code = curl->url_get(url.get(), which, &value, flags);
    if (code == CURLUE_OK && value && out) *out = value;
    curl->free(value);
    return code == CURLUE_OK;
  };
  if (part(CURLUPART_USER, nullptr) || part(CURLUPART_PASSWORD, nullptr)) {
    return Quoted(uri) + " holds credentials (USER:PASSWORD@): a check would send them through "
                         "every network's link, captive portals included";
  }
  std::string host, port;
  if (!part(CURLUPART_HOST, &host) || host.empty()) return Quoted(uri) + " names no host";
  if (!part(CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) || port == "0") {
    return Quoted(uri) + " has a bad port (a number from 1 to 65535)";
  }
  if (parts) {
    parts->literal = host.front() == '[';
    // "[::1]" has 5 characters; the 3 from index 1 on are "::1".
    if (parts->literal) host = host.substr(1, host.size() - 2);
    in_addr ipv4{};
    // Brackets already prove an IPv6 address; an unbracketed host counts as an address only when
    // it is a full dotted IPv4 one.
    parts->literal = parts->literal || inet_pton(AF_INET, host.c_str(), &ipv4) == 1;
    parts->host = host;
    parts->port = std::stoi(port);
  }
  return {};
}

std::string UriProblem(std::string_view uri) { return uri.empty() ? std::string() : ParseUri(uri, nullptr); }

std::optional<ConnectivityConfig> ConnectivityConfigFrom(const ConfigFile& file, std::string* error) {
  ConnectivityConfig config;
  const std::vector<const ConfigSection*> sections = file.Sections("connectivity");
  // Without the section the defaults stand, and their empty URI leaves checking off.
  if (sections.empty()) return config;
  // Sets *error and yields the empty result in one step, so `error` must not be null.
  auto fail = [&](std::size_t line, std::string_view key, const std::string& what) {
    *error = file.Problem(line, key, what);
    return std::nullopt;
  };
  std::set<std::string, std::less<>> seen;
  for (const ConfigEntry& entry : sections.front()->entries) {
    const std::string_view key = entry.key, value = entry.value;
    // The blanks and '=' between them are ASCII: the line is UTF-8 when both are.
    if (!IsUtf8(key) || !IsUtf8(value)) return fail(entry.line, {}, "a line that is not UTF-8 text");
    // Runs before the key is recognised, yet an unknown key is already refused at its first
    // appearance, so only known keys get reported as given twice.
    if (!seen.insert(entry.key).second) return fail(entry.line, key, "given twice");
    if (key == "uri") {
      if (std::string why = UriProblem(value); !why.empty()) return fail(entry.line, key, why);
      config.uri = value;
    } else if (key == "response") {
      if (value.size() > kMaxResponseLength) {
        return fail(entry.line, key, "is longer than " + std::to_string(kMaxResponseLength) + " bytes");
      }
      config.response = value;
    } else if (key == "interval") {
      // Zero is allowed: it switches checking off even with a URI set.
      if (std::string why = ParseSeconds(value, 0, kMaxInterval, &config.interval); !why.empty()) {
        return fail(entry.line, key, why);
      }
    } else if (key == "timeout") {
      // Unlike the interval, a timeout has no "off" value; the smallest is 1 second.
      if (std::string why = ParseSeconds(value, 1, kMaxTimeout, &config.timeout); !why.empty()) {
        return fail(entry.line, key, why);
      }
    } else {
      return fail(entry.line, key, "unknown key (known: uri, response, interval, timeout)");
    }
  }
  // Looked at after the first section's entries, so a bad value there is reported ahead of the
  // duplicate section.
  if (sections.size() > 1) {
    return fail(sections[1]->line, {},
                "a second [connectivity] section (the first is at line " +
                    std::to_string(sections.front()->line) + ")");
  }
  return config;
}

std::optional<ConnectivityConfig> ParseConnectivityConfig(std::string_view text,
                                                          const std::string& path,
                                                          std::string* error) {
  const std::optional<ConfigFile> file = ConfigFile::Parse(text, path, error);
  if (!file) return std::nullopt;
  return ConnectivityConfigFrom(*file, error);
}

// Differs from ParseConnectivityConfig only in where the file comes from; the section rules are
// the same.
std::optional<ConnectivityConfig> LoadConnectivityConfig(const ConfigLocations& where,
                                                         std::string* error) {
  const std::optional<ConfigFile> file = LoadConfigFile(where, error);
  if (!file) return std::nullopt;
  return ConnectivityConfigFrom(*file, error);
}

}  // namespace tarnwick::connectivity
