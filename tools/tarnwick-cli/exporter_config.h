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

#include "platform/connectivity/config_file.h"
#include "tools/tarnwick-cli/command_config.h"
#include "tools/tarnwick-cli/prometheus.h"

namespace tarnwick::cli {

// The section as `file` holds it (every [exporter] of it, in order). On an
// error returns nothing and sets *error to one line: "PATH:LINE: KEY: what
// is wrong".
std::optional<PrometheusOptions> ExporterConfigFrom(const connectivity::ConfigFile& file,
                                                    std::string* error);

// The file's options with the command line's over them: patterns given on
// the command line replace the file's of that kind; a label given on both
// takes the command line's value.
PrometheusOptions MergeMetricsOptions(PrometheusOptions file, const PrometheusOptions& given);

// Puts the options of the file `config` reads under the command line's
// *options. kExitOk, or kExitBadInput after saying what is wrong.
int ApplyExporterConfig(CommandConfig& config, PrometheusOptions* options, std::ostream& err);

}  // namespace tarnwick::cli
