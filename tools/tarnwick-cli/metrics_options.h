// SPDX-License-Identifier: MIT
// The Prometheus format's options, for list and watch alike: --label
// NAME=VALUE, --interface PATTERN and --exclude-interface PATTERN (each as
// often as wanted), and the [exporter] section of tarnwick.conf.
#pragma once

#include <string>

#include "tools/tarnwick-cli/options.h"
#include "tools/tarnwick-cli/prometheus.h"

namespace tarnwick::cli {

// Their keys, for a command's OptionDef table:
//   {"label", kLabelOption, true}, {"interface", kInterfaceOption, true},
//   {"exclude-interface", kExcludeInterfaceOption, true}
constexpr int kLabelOption = 300;
constexpr int kInterfaceOption = 301;
constexpr int kExcludeInterfaceOption = 302;

// Takes one of the options above into *metrics: false when `key` is
// another option's. *problem is what is wrong with the value, or "".
bool ParseMetricsOption(int key, const std::string& value, PrometheusOptions* metrics,
                        std::string* problem);

}  // namespace tarnwick::cli
