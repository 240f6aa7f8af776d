// SPDX-License-Identifier: MIT
// Reading the [exporter] section of tarnwick.conf.
#include "tools/tarnwick-cli/exporter_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/connectivity/shown_bytes.h"
#include "platform/kernel/file_descriptor.h"
#include "tools/tarnwick-cli/exit_codes.h"

namespace tarnwick::cli {
namespace {

constexpr off_t kMaxFileSize = 64 * 1024;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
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

std::optional<PrometheusOptions> ParseExporterConfig(std::string_view text, const std::string& path,
                                                     std::string* error) {
  PrometheusOptions options;
  std::set<std::string, std::less<>> seen;
  bool inSection = false;
  std::size_t lineNumber = 0;
  auto fail = [&](std::string_view key, const std::string& what) {
    *error = path + ":" + std::to_string(lineNumber) + ": " + std::string(key) + ": " + what;
    return std::nullopt;
  };
  // The layout itself (headers, KEY = VALUE) is the connectivity
  // section's reader's to check: only this section's keys are read here.
  while (!text.empty()) {
    ++lineNumber;
    const auto newline = text.find('\n');
    const std::string_view line = Trim(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      inSection = line.back() == ']' && Trim(line.substr(1, line.size() - 2)) == "exporter";
      continue;
    }
    const auto equals = line.find('=');
    if (!inSection || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (key != "label" && !seen.insert(std::string(key)).second) return fail(key, "given twice");
    if (key == "interfaces" || key == "exclude-interfaces") {
      std::vector<std::string> patterns = Words(value);
      if (patterns.empty()) return fail(key, "needs one or more patterns, separated by spaces");
      (key == "interfaces" ? options.interfaces : options.excludedInterfaces) = std::move(patterns);
    } else if (key == "label") {
      const std::size_t at = value.find('=');
      if (at == std::string_view::npos) return fail(key, "needs NAME=VALUE");
      std::string name(Trim(value.substr(0, at)));
      if (std::string why = LabelNameProblem(name); !why.empty()) return fail(key, why);
      for (const auto& label : options.labels) {
        if (label.first == name) return fail(key, name + " is given twice");
      }
      options.labels.emplace_back(std::move(name), std::string(Trim(value.substr(at + 1))));
    } else {
      return fail(key, "unknown key (known: interfaces, exclude-interfaces, label)");
    }
  }
  return options;
}

std::optional<PrometheusOptions> LoadExporterConfig(const connectivity::ConfigLocations& where,
                                                    std::string* error) {
  for (const std::string* path : {&where.userFile, &where.systemFile}) {
    if (path->empty()) continue;
    struct stat status {};
    if (stat(path->c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      *error = *path + ": cannot read: " + kernel::ErrorText(errno);
      return std::nullopt;
    }
    std::ifstream in(*path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), {});
    if (!in && !in.eof()) {
      *error = *path + ": cannot read: " + kernel::ErrorText(errno);
      return std::nullopt;
    }
    if (status.st_size > kMaxFileSize) text.clear();  // the connectivity reader refuses it
    return ParseExporterConfig(text, *path, error);
  }
  return PrometheusOptions{};
}

PrometheusOptions MergeMetricsOptions(PrometheusOptions file, const PrometheusOptions& given) {
  if (!given.interfaces.empty()) file.interfaces = given.interfaces;
  if (!given.excludedInterfaces.empty()) file.excludedInterfaces = given.excludedInterfaces;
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

int ApplyExporterConfig(PrometheusOptions* options, std::ostream& err) {
  std::string error;
  std::optional<PrometheusOptions> file =
      LoadExporterConfig(connectivity::DefaultConfigLocations(), &error);
  if (!file) {
    // Keys and values from the file: escaped and cut, as every message.
    err << "tarnwick-cli: " << connectivity::ShownMessage(error) << "\n";
    return kExitBadInput;
  }
  *options = MergeMetricsOptions(std::move(*file), *options);
  return kExitOk;
}

}  // namespace tarnwick::cli
