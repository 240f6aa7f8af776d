// SPDX-License-Identifier: MIT
// The listing as Prometheus gauges.
#include "tools/tarnwick-cli/prometheus.h"

#include <map>

#include "tools/tarnwick-cli/network_facts.h"

namespace tarnwick::cli {
namespace {

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '"') escaped += "\\\"";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return escaped;
}

void Header(std::string* text, const char* metric, const char* help) {
  *text += std::string("# HELP ") + metric + " " + help + "\n# TYPE " + metric + " gauge\n";
}

}  // namespace

std::string PrometheusText(const Listing& listing) {
  // Series must be unique: a name that repeats gets an "instance" label.
  std::vector<std::string> labels;
  std::map<std::string, int> seen;
  std::vector<NetworkFacts> networks;
  for (const NetworkInfo& entry : listing.networks) {
    networks.push_back(FactsOf(entry));
    const std::string name = networks.back().name.value_or("");
    std::string label = "network=\"" + LabelValue(name) + "\"";
    if (const int count = seen[name]++; count > 0) {
      label += ",instance=\"" + std::to_string(count + 1) + "\"";
    }
    labels.push_back(std::move(label));
  }

  std::string text;
  Header(&text, "tarnwick_networks", "Logical networks the provider reports.");
  text += "tarnwick_networks " + std::to_string(networks.size()) + "\n";
  Header(&text, "tarnwick_network_internet",
         "1 when the network reaches the internet, 0 when it does not or that is unknown.");
  for (std::size_t i = 0; i < networks.size(); ++i) {
    text += "tarnwick_network_internet{" + labels[i] + "} " +
            (networks[i].internet.value_or(false) ? "1" : "0") + "\n";
  }
  Header(&text, "tarnwick_network_connectivity",
         "1 for the network's connectivity type, 0 for the others.");
  for (std::size_t i = 0; i < networks.size(); ++i) {
    for (const char* type : {"ad-hoc", "managed", "unmanaged", "unknown"}) {
      text += "tarnwick_network_connectivity{" + labels[i] + ",connectivity=\"" + type + "\"} " +
              (networks[i].connectivity == type ? "1" : "0") + "\n";
    }
  }
  return text;
}

}  // namespace tarnwick::cli
