// SPDX-License-Identifier: MIT
// The [connectivity] section of tarnwick.conf: which URI to check, what
// answer to expect, how often and how long.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::connectivity {

struct ConnectivityConfig {
  std::string uri;       // http:// or https://; empty: checking is off
  std::string response;  // the body must start with it; empty: 204 or an empty body
  std::chrono::seconds interval{300};  // between checks of a full network; 0: off
  std::chrono::seconds timeout{10};    // per check, every step included
  // Checking is on with a URI and a non-zero interval.
  bool enabled() const { return !uri.empty() && interval.count() > 0; }
};

// Checks a URI as the `uri` key and --probe-uri take it: empty, or http://
// or https:// with a host, no spaces or control characters. Returns an
// empty string when it is fine, else why not ("is not an http or https URI").
std::string UriProblem(std::string_view uri);

// Parses the text of a configuration file named `path` (for messages).
// Other sections are left alone; in [connectivity] every key must be known
// and given once with a valid value. On an error returns nothing and sets
// *error to one line: "PATH:LINE: KEY: what is wrong".
std::optional<ConnectivityConfig> ParseConnectivityConfig(std::string_view text,
                                                          const std::string& path,
                                                          std::string* error);

// Where tarnwick.conf is looked for, in order: $XDG_CONFIG_HOME/tarnwick/
// (~/.config/tarnwick/ when that is unset or not absolute), then
// /etc/tarnwick/. `systemDir` stands in for /etc/tarnwick in tests.
struct ConfigLocations {
  std::string userFile;    // empty when neither XDG_CONFIG_HOME nor a home is known
  std::string systemFile;
};
ConfigLocations DefaultConfigLocations(const std::string& systemDir = "/etc/tarnwick");

// Reads the first of the files that exists (the user's wins over the
// system's, whole). No file: the defaults (checking off). A file that
// exists but cannot be read, or a bad value: nothing, with *error as above
// ("PATH: cannot read: REASON" for the former).
std::optional<ConnectivityConfig> LoadConnectivityConfig(const ConfigLocations& where,
                                                         std::string* error);

}  // namespace tarnwick::connectivity
