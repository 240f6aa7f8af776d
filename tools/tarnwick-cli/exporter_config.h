// SPDX-License-Identifier: MIT
// The [exporter] section of tarnwick.conf: the Prometheus format's
// interface patterns and constant labels, which the command line's options
// replace key by key.
//   [exporter]
//   interfaces = eth* wl*
//   exclude-interfaces = veth* docker*
//   label = site=ams1
//   label = rack=r4
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/connectivity/connectivity_config.h"
#include "tools/tarnwick-cli/prometheus.h"

namespace tarnwick::cli {

// Parses the text of a configuration file named `path` (for messages).
// Other sections are left alone. On an error returns nothing and sets
// *error to one line: "PATH:LINE: KEY: what is wrong".
std::optional<PrometheusOptions> ParseExporterConfig(std::string_view text, const std::string& path,
                                                     std::string* error);

// The section of the first of the files that exists (the user's wins over
// the system's, whole, as for the connectivity check); no file: none of
// the options. A file that cannot be read or a bad value: nothing, with
// *error as above.
std::optional<PrometheusOptions> LoadExporterConfig(const connectivity::ConfigLocations& where,
                                                    std::string* error);

// The file's options with the command line's over them: patterns given on
// the command line replace the file's of that kind; a label given on both
// takes the command line's value.
PrometheusOptions MergeMetricsOptions(PrometheusOptions file, const PrometheusOptions& given);

// Puts the file's options under the command line's *options, from the
// default locations. kExitOk, or kExitBadInput after saying what is wrong.
int ApplyExporterConfig(PrometheusOptions* options, std::ostream& err);

}  // namespace tarnwick::cli
