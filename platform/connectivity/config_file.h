// SPDX-License-Identifier: MIT
// tarnwick.conf read once: where it is looked for, its layout checked, and
// its sections handed to the readers of their keys ([connectivity] here,
// [exporter] in tarnwick-cli).
//   # a comment, ; another
//   [section]
//   key = value
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::connectivity {

// Where tarnwick.conf is looked for, in order: $XDG_CONFIG_HOME/tarnwick/
// (~/.config/tarnwick/ when that is unset or not absolute), then
// /etc/tarnwick/. `systemDir` stands in for /etc/tarnwick in tests.
struct ConfigLocations {
  std::string userFile;    // empty when neither XDG_CONFIG_HOME nor a home is known
  std::string systemFile;
};
ConfigLocations DefaultConfigLocations(const std::string& systemDir = "/etc/tarnwick");

// KEY = VALUE, both without the blanks around them.
struct ConfigEntry {
  std::size_t line = 0;  // from 1
  std::string key;
  std::string value;
};

// One [name] header and the entries up to the next.
struct ConfigSection {
  std::string name;
  std::size_t line = 0;  // the header's
  std::vector<ConfigEntry> entries;
};

class ConfigFile {
 public:
  // No file: no sections.
  ConfigFile() = default;

  // Reads the text of a file named `path` (for messages): every line is
  // blank, a comment (# or ;), a [section] header or KEY = VALUE in a
  // section. On an error returns nothing and sets *error to one line,
  // "PATH:LINE: what is wrong" (with "KEY: " before what for a key).
  static std::optional<ConfigFile> Parse(std::string_view text, std::string path,
                                         std::string* error);

  const std::string& path() const { return path_; }

  // Every section of that name, in the file's order.
  std::vector<const ConfigSection*> Sections(std::string_view name) const;

  // A message about a line of this file: "PATH:LINE: KEY: what" ("PATH:LINE:
  // what" without a key), path and key escaped and cut; `what` is the
  // caller's to make safe.
  std::string Problem(std::size_t line, std::string_view key, std::string_view what) const;

 private:
  std::string path_;
  std::vector<ConfigSection> sections_;
};

// Reads the first of the files that exists (the user's wins over the
// system's, whole). No file: a ConfigFile without sections. A file that
// exists but cannot be read ("PATH: cannot read: REASON"), or is not laid
// out as above: nothing, with *error set.
std::optional<ConfigFile> LoadConfigFile(const ConfigLocations& where, std::string* error);

}  // namespace tarnwick::connectivity
