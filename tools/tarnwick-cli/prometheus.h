// SPDX-License-Identifier: MIT
// The listing in the Prometheus text format, for node_exporter's textfile
// collector.
#pragma once

#include <string>

#include "tools/tarnwick-cli/listing.h"

namespace tarnwick::cli {

// tarnwick_networks (how many), and per network tarnwick_network_internet
// (1 when it reaches the internet, else 0) and tarnwick_network_connectivity
// (one series per connectivity type, 1 for the network's own).
std::string PrometheusText(const Listing& listing);

}  // namespace tarnwick::cli
