// SPDX-License-Identifier: MIT
// The listing as Prometheus gauges, and the watch's counters.
#include "tools/tarnwick-cli/prometheus.h"

#include <cstdio>
#include <map>

#include "tools/tarnwick-cli/network_facts.h"

namespace tarnwick::cli {
namespace {

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& text) {
  std::string escaped;
  // A single pass over the input, so a backslash added by one escape is not escaped again: a"b
  // becomes a\"b.
  for (char c : text) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '"') escaped += "\\\"";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return escaped;
}

// Call it once per metric, ahead of its samples, as the text format expects. `help` goes in
// unescaped, so it must hold no line feed or backslash.
void Header(std::string* text, const char* metric, const char* type, const char* help) {
  *text += std::string("# HELP ") + metric + " " + help + "\n# TYPE " + metric + " " + type + "\n";
}

// Series must be unique: a name seen before gets an "occurrence" label (2,
// 3, ...). Not "instance" or "job": Prometheus sets those to the target.
std::vector<std::string> NetworkLabels(const std::vector<NetworkFacts>& networks) {
  std::vector<std::string> labels;
  std::map<std::string, int> seen;
  for (const NetworkFacts& network : networks) {
    // Networks without a name share the empty one, so the second of them gets
    // network="",occurrence="2".
    const std::string name = network.name.value_or("");
    std::string label = "network=\"" + LabelValue(name) + "\"";
    // The count is taken before it is raised: the first use of a name sees 0 and gets no extra
    // label, the second sees 1 and is labelled 2.
    if (const int count = seen[name]++; count > 0) {
      label += ",occurrence=\"" + std::to_string(count + 1) + "\"";
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

}  // namespace

std::string PrometheusText(const Listing& listing, const WatchCounters* watch) {
  // Gathered once and then walked again for each metric, since the format wants a metric's samples
  // together. networks[i] and labels[i] belong to the same entry.
  std::vector<NetworkFacts> networks;
  for (const NetworkInfo& entry : listing.networks) {
    networks.push_back(FactsOf(entry, listing.reachability));
  }
  const std::vector<std::string> labels = NetworkLabels(networks);

  // Appended piece by piece: at a thousand networks the file is some
  // 400 KB, written after every change.
  std::size_t labelBytes = 0;
  for (const std::string& label : labels) labelBytes += label.size();
  std::string text;
  // Five lines for each network, one for internet and four for connectivity, at 64 bytes plus the
  // label, and 1024 for the rest. A thousand networks with 20-byte labels reserve 1024 + 320000 +
  // 100000 = 421024 bytes. Reachability lines are not counted; the string grows if they need more.
  text.reserve(1024 + networks.size() * 5 * 64 + labelBytes * 5);
  Header(&text, "tarnwick_networks", "gauge", "Logical networks the provider reports.");
  text.append("tarnwick_networks ").append(std::to_string(networks.size())).append("\n");
  Header(&text, "tarnwick_network_internet", "gauge",
         "1 when the network reaches the internet, 0 when it does not or that is unknown.");
  for (std::size_t i = 0; i < networks.size(); ++i) {
    text.append("tarnwick_network_internet{").append(labels[i]);
    text.append(networks[i].internet.value_or(false) ? "} 1\n" : "} 0\n");
  }
  Header(&text, "tarnwick_network_connectivity", "gauge",
         "1 for the network's connectivity type, 0 for the others.");
  for (std::size_t i = 0; i < networks.size(); ++i) {
    // Every type gets a line, so a change turns a series to 0 and it doesn't vanish. An absent
    // connectivity equals none of the four and gives 0 in all, unlike a recorded "unknown", which
    // gives 1 there.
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
      // These must match the names stored in facts.reachability; a state outside the list would
      // show as 0 in all five lines.
      for (const char* state : {"full", "portal", "limited", "none", "unknown"}) {
        text += "tarnwick_network_reachability{" + labels[i] + ",state=\"" + state + "\"} " +
                (networks[i].reachability == state ? "1" : "0") + "\n";
      }
    }
  }

  // Without counters these two metrics are left out, not written as 0.
  if (watch != nullptr) {
    Header(&text, "tarnwick_changes_total", "counter",
           "Changes of the networks the watch has reported since it started.");
    text += "tarnwick_changes_total " + std::to_string(watch->changes) + "\n";
    Header(&text, "tarnwick_last_change_timestamp_seconds", "gauge",
           "Unix time of the last change the watch reported, 0 before the first.");
    char seconds[32];
    // Fixed notation with milliseconds: 1700000000.5 is written as 1700000000.500, never with an
    // exponent.
    std::snprintf(seconds, sizeof seconds, "%.3f", watch->lastChangeSeconds);
    text += std::string("tarnwick_last_change_timestamp_seconds ") + seconds + "\n";
  }
  return text;
}

}  // namespace tarnwick::cli
