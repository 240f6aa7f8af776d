// SPDX-License-Identifier: MIT
// The listing in the Prometheus text format, for node_exporter's textfile
// collector.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/tarnwick-cli/listing.h"

namespace tarnwick::cli {

// What a watch adds to a listing's gauges: when it started and the changes
// it has reported.
struct WatchCounters {
  double startSeconds = 0;  // Unix time the watch started
  std::uint64_t changes = 0;
  double lastChangeSeconds = 0;  // Unix time of the last one; the start before the first
};

// What the exporter's command line and tarnwick.conf ask of the metrics.
struct PrometheusOptions {
  // Labels every series carries (site="ams1"), in the order given.
  std::vector<std::pair<std::string, std::string>> labels;
  // Interface name patterns (fnmatch). A network is left out when it has
  // interfaces and none of them is kept: one is kept when it matches one of
  // `interfaces` (or there are none) and none of `excludedInterfaces`.
  std::vector<std::string> interfaces;
  std::vector<std::string> excludedInterfaces;
};

// Checks a constant label's name: "" or what is wrong with it.
std::string LabelNameProblem(const std::string& name);

// Whether the options keep the network with these interfaces.
bool KeepsNetwork(const PrometheusOptions& options, const NetworkFacts& network);

// tarnwick_networks (how many), and per network tarnwick_network_info (its
// interfaces), tarnwick_network_internet (1 when it reaches the internet,
// else 0) and tarnwick_network_connectivity (one series per connectivity
// type, 1 for the network's own), labelled `network`, and `occurrence` (2,
// 3, ...) for a name seen before. With `watch`: also tarnwick_build_info,
// tarnwick_watch_start_time_seconds, tarnwick_changes_total and
// tarnwick_last_change_timestamp_seconds.
std::string PrometheusText(const Listing& listing, const WatchCounters* watch = nullptr,
                           const PrometheusOptions& options = {});

}  // namespace tarnwick::cli
