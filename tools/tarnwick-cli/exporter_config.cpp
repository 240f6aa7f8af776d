// SPDX-License-Identifier: MIT
// Reading the [exporter] section of tarnwick.conf.
#include "tools/tarnwick-cli/exporter_config.h"

#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/connectivity/shown_bytes.h"
#include "tools/tarnwick-cli/exit_codes.h"

namespace tarnwick::cli {
namespace {

// Walks the [exporter] entries of a loaded config file, checks each one and builds
// PrometheusOptions from them. ApplyExporterConfig drives the work: it gets the file from the
// command's CommandConfig, has ExporterConfigFrom parse it, then merges the result under the
// options already taken from the command line. The first bad entry ends the parse, and the
// caller's options then stay as they were.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // For blank or empty text the positions would be npos, and substr would throw std::out_of_range.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::optional<PrometheusOptions> ExporterConfigFrom(const connectivity::ConfigFile& file,
                                                    std::string* error) {
  PrometheusOptions options;
  // Shared by all [exporter] sections, so a key repeated in a later section is refused like one
  // repeated in the same section. Only label may recur, and its names are checked for duplicates
  // below.
  std::set<std::string, std::less<>> seen;
  for (const connectivity::ConfigSection* section : file.Sections("exporter")) {
    for (const connectivity::ConfigEntry& entry : section->entries) {
      const std::string_view key = entry.key, value = entry.value;
      auto fail = [&](const std::string& what) {
        *error = file.Problem(entry.line, key, what);
        return std::nullopt;
      };
      if (key != "label" && !seen.insert(entry.key).second) return fail("given twice");
      if (key == "interfaces" || key == "exclude-interfaces") {
        std::vector<std::string> patterns = Words(value);
        if (patterns.empty()) return fail("needs one or more patterns, separated by spaces");
        (key == "interfaces" ? options.interfaces : options.excludedInterfaces) = std::move(patterns);
      } else if (key == "label") {
        // The first '=' splits name from value: "rack=a=b" gives the name "rack" and the value
        // "a=b", and "rack=" gives an empty value.
        const std::size_t at = value.find('=');
        if (at == std::string_view::npos) return fail("needs NAME=VALUE");
        std::string name(Trim(value.substr(0, at)));
        if (std::string why = LabelNameProblem(name); !why.empty()) return fail(why);
        for (const auto& label : options.labels) {
          if (label.first == name) return fail(name + " is given twice");
        }
        options.labels.emplace_back(std::move(name), std::string(Trim(value.substr(at + 1))));
      } else {
        return fail("unknown key (known: interfaces, exclude-interfaces, label)");
      }
    }
  }
  return options;
}

PrometheusOptions MergeMetricsOptions(PrometheusOptions file, const PrometheusOptions& given) {
  // An empty list means the option was not given, so the file's patterns stay. Lists are replaced
  // whole, not joined.
  if (!given.interfaces.empty()) file.interfaces = given.interfaces;
  if (!given.excludedInterfaces.empty()) file.excludedInterfaces = given.excludedInterfaces;
  // File labels keep their places and new names go to the end: site=ams1, rack=r4 with a given
  // rack=r9, zone=b becomes site=ams1, rack=r9, zone=b.
  for (const auto& [name, value] : given.labels) {
    bool replaced = false;
    for (auto& label : file.labels) {
      if (label.first == name) {
        label.second = value;
        replaced = true;
      }
    }
    if (!replaced) file.labels.emplace_back(name, value);
  }
  return file;
}

int ApplyExporterConfig(CommandConfig& config, PrometheusOptions* options, std::ostream& err) {
  const connectivity::ConfigFile* file = config.File(err);
  if (file == nullptr) return kExitBadInput;
  std::string error;
  std::optional<PrometheusOptions> fromFile = ExporterConfigFrom(*file, &error);
  if (!fromFile) {
    // Label names in the message are the file's: escaped and cut, as every message.
    err << "tarnwick-cli: " << connectivity::ShownMessage(error) << "\n";
    return kExitBadInput;
  }
  *options = MergeMetricsOptions(std::move(*fromFile), *options);
  return kExitOk;
}

}  // namespace tarnwick::cli
