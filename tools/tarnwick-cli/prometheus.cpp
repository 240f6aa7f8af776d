// SPDX-License-Identifier: MIT
// The listing as Prometheus gauges, and the watch's counters.
#include "tools/tarnwick-cli/prometheus.h"

#include <fnmatch.h>

#include <cstdio>
#include <map>

#include "tools/tarnwick-cli/name_bytes.h"
#include "tools/tarnwick-cli/network_facts.h"
#include "tools/tarnwick-cli/utf8.h"

namespace tarnwick::cli {
namespace {

// A label value in the exposition format. Label values are UTF-8: a byte
// that is not (of an interface name) becomes the text \xNN, and a
// backslash of the name is doubled, so that no two names give one value.
// Then backslash, double quote and line feed are escaped for the format.
std::string LabelValue(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedCodePoint decoded = DecodeUtf8(text, at);
    if (!decoded.valid) {
      const auto byte = static_cast<unsigned char>(text[at]);
      escaped.append("\\\\x").append(1, digits[byte >> 4]).append(1, digits[byte & 0xF]);
    } else if (text[at] == '\\') {
      escaped += "\\\\\\\\";
    } else if (text[at] == '"') {
      escaped += "\\\"";
    } else if (text[at] == '\n') {
      escaped += "\\n";
    } else {
      escaped.append(text, at, decoded.length);
    }
    at += decoded.length;
  }
  return escaped;
}

void Header(std::string* text, const char* metric, const char* type, const char* help) {
  text->append("# HELP ").append(metric).append(" ").append(help).append("\n# TYPE ");
  text->append(metric).append(" ").append(type).append("\n");
}

// Series must be unique: a name seen before gets an "occurrence" label (2,
// 3, ...). Not "instance" or "job": Prometheus sets those to the target.
std::vector<std::string> NetworkLabels(const std::vector<std::string>& names,
                                       const std::string& constant) {
  std::vector<std::string> labels;
  std::map<std::string, int> seen;
  for (const std::string& name : names) {
    std::string label = constant + "network=\"" + LabelValue(name) + "\"";
    if (const int count = seen[name]++; count > 0) {
      label += ",occurrence=\"" + std::to_string(count + 1) + "\"";
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name) {
  for (const std::string& pattern : patterns) {
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
  }
  return false;
}

// The labels ours already use, which a constant label must not take.
constexpr const char* kOwnLabels[] = {"network", "occurrence", "interfaces", "connectivity",
                                      "state", "version"};

}  // namespace

std::string LabelNameProblem(const std::string& name) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  bool valid = !name.empty() && letter(name[0]);
  for (char c : name) valid = valid && (letter(c) || (c >= '0' && c <= '9'));
  if (!valid) return "'" + name + "' is no label name (letters, digits and _, not first a digit)";
  if (name.starts_with("__")) return "label names beginning with __ are Prometheus' own";
  for (const char* own : kOwnLabels) {
    if (name == own) return "label " + name + " is one of the metrics' own";
  }
  return {};
}

bool KeepsNetwork(const PrometheusOptions& options, const NetworkFacts& network) {
  if (network.interfaces.empty()) return true;
  if (options.interfaces.empty() && options.excludedInterfaces.empty()) return true;
  for (const InterfaceFacts& interface : network.interfaces) {
    if ((options.interfaces.empty() || MatchesAny(options.interfaces, interface.name)) &&
        !MatchesAny(options.excludedInterfaces, interface.name)) {
      return true;
    }
  }
  return false;
}

std::string PrometheusText(const Listing& listing, const WatchCounters* watch,
                           const PrometheusOptions& options) {
  std::vector<NetworkFacts> networks;
  std::vector<std::string> names;
  for (const NetworkInfo& entry : listing.networks) {
    NetworkFacts facts = FactsOf(entry, listing.reachability, false);
    if (!KeepsNetwork(options, facts)) continue;
    names.push_back(NameWithInterfaceBytes(entry, facts.name.value_or("")));
    networks.push_back(std::move(facts));
  }
  std::string constant;  // site="ams1",
  for (const auto& [name, value] : options.labels) {
    constant.append(name).append("=\"").append(LabelValue(value)).append("\",");
  }
  // Series with no labels of their own: the constant ones, or none.
  // (Built by appending: GCC 12 warns falsely, -Wrestrict, about a literal
  // prepended to a temporary string.)
  std::string bare(1, constant.empty() ? ' ' : '{');
  if (!constant.empty()) bare.append(constant, 0, constant.size() - 1).append("} ");
  const std::vector<std::string> labels = NetworkLabels(names, constant);

  // Appended piece by piece: at a thousand networks the file is some
  // 400 KB, written after every change.
  std::size_t labelBytes = 0;
  for (const std::string& label : labels) labelBytes += label.size();
  std::string text;
  text.reserve(2048 + networks.size() * 6 * 64 + labelBytes * 6);
  Header(&text, "tarnwick_networks", "gauge",
         "Logical networks the provider reports (less those the interface patterns leave out).");
  text.append("tarnwick_networks").append(bare).append(std::to_string(networks.size())).append("\n");
  Header(&text, "tarnwick_network_info", "gauge",
         "1 per network, labelled with its member interfaces (comma-separated).");
  for (std::size_t i = 0; i < networks.size(); ++i) {
    std::string members;
    for (const InterfaceFacts& interface : networks[i].interfaces) {
      if (!members.empty()) members += ',';
      members += interface.name;
    }
    text.append("tarnwick_network_info{").append(labels[i]).append(",interfaces=\"");
    text.append(LabelValue(members)).append("\"} 1\n");
  }
  Header(&text, "tarnwick_network_internet", "gauge",
         "1 when the network reaches the internet, 0 when it does not or that is unknown.");
  for (std::size_t i = 0; i < networks.size(); ++i) {
    text.append("tarnwick_network_internet{").append(labels[i]);
    text.append(networks[i].internet.value_or(false) ? "} 1\n" : "} 0\n");
  }
  Header(&text, "tarnwick_network_connectivity", "gauge",
         "1 for the network's connectivity type, 0 for the others: managed when DHCP or router "
         "advertisements configured its addresses, unmanaged when they show no trace of either (set by hand), "
         "ad-hoc when it has only link-local addresses, unknown without that record.");
  for (std::size_t i = 0; i < networks.size(); ++i) {
    for (const char* type : {"ad-hoc", "managed", "unmanaged", "unknown"}) {
      text.append("tarnwick_network_connectivity{").append(labels[i]).append(",connectivity=\"");
      text.append(type).append(networks[i].connectivity == type ? "\"} 1\n" : "\"} 0\n");
    }
  }
  // With connectivity checks on, the state of each network's check.
  if (listing.reachability) {
    Header(&text, "tarnwick_network_reachability", "gauge",
           "1 for the state of the network's connectivity check, 0 for the others.");
    for (std::size_t i = 0; i < networks.size(); ++i) {
      for (const char* state : {"full", "portal", "limited", "none", "unknown"}) {
        text.append("tarnwick_network_reachability{").append(labels[i]).append(",state=\"");
        text.append(state).append(networks[i].reachability == state ? "\"} 1\n" : "\"} 0\n");
      }
    }
  }

  if (watch != nullptr) {
    char seconds[32];
    Header(&text, "tarnwick_build_info", "gauge", "1, labelled with the watch's version.");
    text.append("tarnwick_build_info{").append(constant).append("version=\"" TARNWICK_VERSION "\"} 1\n");
    Header(&text, "tarnwick_watch_start_time_seconds", "gauge", "Unix time the watch started.");
    std::snprintf(seconds, sizeof seconds, "%.3f", watch->startSeconds);
    text.append("tarnwick_watch_start_time_seconds").append(bare).append(seconds).append("\n");
    Header(&text, "tarnwick_changes_total", "counter",
           "Changes of the networks the watch has reported since it started.");
    text.append("tarnwick_changes_total").append(bare).append(std::to_string(watch->changes)).append("\n");
    Header(&text, "tarnwick_last_change_timestamp_seconds", "gauge",
           "Unix time of the last change the watch reported; its start time before the first.");
    std::snprintf(seconds, sizeof seconds, "%.3f", watch->lastChangeSeconds);
    text.append("tarnwick_last_change_timestamp_seconds").append(bare).append(seconds).append("\n");
  }
  return text;
}

}  // namespace tarnwick::cli
