// SPDX-License-Identifier: MIT
// The [connectivity] section of tarnwick.conf: which URI to check, what
// answer to expect, how often and how long.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/connectivity/config_file.h"

namespace tarnwick::connectivity {

struct ConnectivityConfig {
  std::string uri;       // http:// or https://; empty: checking is off
  std::string response;  // the body must start with it; empty: 204 or an empty body
  std::chrono::seconds interval{300};  // between checks of a full network; 0: off
  std::chrono::seconds timeout{10};    // per check, every step included
  // Checking is on with a URI and a non-zero interval.
  bool enabled() const { return !uri.empty() && interval.count() > 0; }
};

// The longest URI taken.
inline constexpr std::size_t kMaxUriLength = 2048;

// What a check needs of its URI: the host (an IPv6 address without its
// brackets), whether that is an address rather than a name, and the port
// (the scheme's when the URI names none).
struct UriParts {
  std::string host;
  bool literal = false;
  int port = 0;
};

// Reads a URI with libcurl's URL parser (loading libcurl): http:// or
// https://, a valid host and port, no credentials, ASCII without spaces or
// controls, well-formed percent-encodings of no control character, at most
// kMaxUriLength bytes. Returns an empty string when it is fine (and fills
// *parts, when given), else why not, the URI shown escaped and cut
// ("\"http://h:99999/\" has a bad port (a number from 1 to 65535)").
std::string ParseUri(std::string_view uri, UriParts* parts);

// The same for the `uri` key and --probe-uri, where empty is fine (no
// checks).
std::string UriProblem(std::string_view uri);

// The section as `file` holds it: there is one [connectivity], its lines
// are UTF-8, and every key in it must be known and given once with a valid
// value. On an error returns nothing and sets *error to one line:
// "PATH:LINE: KEY: what is wrong", every outside byte in it escaped and cut.
std::optional<ConnectivityConfig> ConnectivityConfigFrom(const ConfigFile& file, std::string* error);

// The same from the text of a configuration file named `path` (for
// messages), its layout checked as ConfigFile::Parse does; other sections
// are left alone.
std::optional<ConnectivityConfig> ParseConnectivityConfig(std::string_view text,
                                                          const std::string& path,
                                                          std::string* error);

// The section of the file LoadConfigFile reads. No file: the defaults
// (checking off). A file that cannot be read, or a bad value: nothing,
// with *error as above ("PATH: cannot read: REASON" for the former).
std::optional<ConnectivityConfig> LoadConnectivityConfig(const ConfigLocations& where,
                                                         std::string* error);

}  // namespace tarnwick::connectivity
