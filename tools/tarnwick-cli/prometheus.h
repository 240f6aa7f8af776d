// SPDX-License-Identifier: MIT
// The listing in the Prometheus text format, for node_exporter's textfile
// collector.
#pragma once

#include <cstdint>
#include <string>

#include "tools/tarnwick-cli/listing.h"

namespace tarnwick::cli {

// What a watch adds to a listing's gauges: the changes it has reported.
struct WatchCounters {
  std::uint64_t changes = 0;
  double lastChangeSeconds = 0;  // Unix time of the last one, 0 before the first
};

// tarnwick_networks (how many), and per network tarnwick_network_internet
// (1 when it reaches the internet, else 0) and tarnwick_network_connectivity
// (one series per connectivity type, 1 for the network's own), labelled
// `network`, and `occurrence` (2, 3, ...) for a name seen before. With
// `watch`: also tarnwick_changes_total and
// tarnwick_last_change_timestamp_seconds.
std::string PrometheusText(const Listing& listing, const WatchCounters* watch = nullptr);

}  // namespace tarnwick::cli
