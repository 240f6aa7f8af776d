// SPDX-License-Identifier: MIT
// tarnwick-cli list [-a] [-j [-p] | --format=FORMAT [METRICS OPTIONS]] [--replay FILE]
#include "platform/netlink/provider/default_provider.h"
#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/exit_codes.h"
#include "tools/tarnwick-cli/exporter_config.h"
#include "tools/tarnwick-cli/json_writer.h"
#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/listing_json.h"
#include "tools/tarnwick-cli/metrics_options.h"
#include "tools/tarnwick-cli/options.h"
#include "tools/tarnwick-cli/output.h"
#include "tools/tarnwick-cli/prometheus.h"
#include "tools/tarnwick-cli/replay.h"
#include "tools/tarnwick-cli/text_table.h"

namespace tarnwick::cli {
namespace {

// Parses the arguments of the list command, prepares the process-wide setup the lookup depends on,
// runs one listing and prints it in the chosen format. ParseListOptions fills ListOptions without
// printing anything; RunListCommand reports its problem text as a usage error. Every preparation
// step that can fail ends the command with its own status, so nothing is listed after a failed
// one. Printed output passes through FinishOutput, which gives the final status.
enum class Format { kTable, kJson, kPrometheus };

struct ListOptions {
  CommonOptions common;
  Format format = Format::kTable;
  bool pretty = false;
  bool all = false;
  std::string replayFile;
  PrometheusOptions metrics;
  bool metricsGiven = false;  // --label or an interface pattern
};

// Above the range of a char, so it cannot collide with the short option letters used as keys in
// the same table.
constexpr int kReplay = 256;
constexpr OptionDef kListOptions[] = {
    {"all", 'a', false},
    {"json", 'j', false},
    {"pretty", 'p', false},
    {"format", 'f', true},
    {"replay", kReplay, true},
    {"label", kLabelOption, true},
    {"interface", kInterfaceOption, true},
    {"exclude-interface", kExcludeInterfaceOption, true},
};

// Empty on success, else what is wrong with the command line.
std::string ParseListOptions(const Arguments& args, ListOptions* options) {
  // Kept apart from options->format until all arguments are read, so that the result does not
  // depend on whether -j comes before or after --format.
  bool json = false;
  bool formatGiven = false;
  std::vector<std::string> operands;
  std::string problem = ParseOptions(
      args, kListOptions,
      [&](int key, const std::string& value) -> std::string {
        switch (key) {
          case 'a':
            options->all = true;
            break;
          case 'j':
            json = true;
            break;
          case 'p':
            options->pretty = true;
            break;
          case 'f':
            formatGiven = true;
            if (value == "table") options->format = Format::kTable;
            else if (value == "json") options->format = Format::kJson;
            else if (value == "prometheus") options->format = Format::kPrometheus;
            else return "--format is table, json or prometheus, not '" + value + "'";
            break;
          case kReplay:
            if (value.empty()) return "--replay needs a file";
            options->replayFile = value;
            break;
          default:
            // ParseMetricsOption returns whether the key is one of its own; a bad value comes back
            // through problem, which is empty when the option was accepted.
            if (std::string problem; ParseMetricsOption(key, value, &options->metrics, &problem)) {
              options->metricsGiven = true;
              return problem;
            }
        }
        return {};
      },
      &options->common, &operands);
  if (!problem.empty()) return problem;
  if (!operands.empty()) return "unexpected argument '" + operands[0] + "'";
  if (json) {
    // formatGiven tells an explicit --format=table from the default: "-j" alone selects JSON, "-j
    // --format=json" agrees, and "-j --format=table" is refused.
    if (formatGiven && options->format != Format::kJson) return "--json and --format disagree";
    options->format = Format::kJson;
  }
  // Has to follow the -j step, since only then is the format final. Without this check the metrics
  // options would be silently ignored by the other formats.
  if (options->metricsGiven && options->format != Format::kPrometheus) {
    return "--label, --interface and --exclude-interface need --format=prometheus";
  }
  return {};
}

}  // namespace

int RunListCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  ListOptions options;
  if (std::string problem = ParseListOptions(args, &options); !problem.empty()) {
    return UsageError("list", problem, err);
  }
  // Answered before the configuration is read, so help is printed even when tarnwick.conf is
  // broken. A bad command line still wins over --help, because parsing comes first.
  if (options.common.help) {
    PrintCommandUsage("list", out);
    return FinishOutput(out, err);
  }
  if (const int status = RequireOpenOutput(out, err); status != kExitOk) return status;
  if (const int status = ApplyCommonOptions(options.common, err); status != kExitOk) return status;
  CommandConfig config;
  if (const int status = ConfigureConnectivity(config, err); status != kExitOk) return status;
  // The other formats never look at the [exporter] section, so a mistake there does not stop them.
  if (options.format == Format::kPrometheus) {
    if (const int status = ApplyExporterConfig(config, &options.metrics, err); status != kExitOk) {
      return status;
    }
  }
  // The replay and the container port setting must be in place before RunListing, which does the
  // whole lookup in one call.
  if (!options.replayFile.empty() && !InstallReplay(options.replayFile, err)) {
    return kExitBadInput;
  }
  if (options.all) netlink::ShowContainerPorts();

  Listing listing;
  // The error is read straight after the failure, before another socket call can overwrite it.
  if (!RunListing(&listing)) return NoNetworkError(WSAGetLastError(), err);
  switch (options.format) {
    case Format::kTable:
      PrintTable(listing, out);
      break;
    case Format::kJson: {
      JsonWriter json(out, options.pretty);
      WriteListingJson(listing, json);
      // The writer buffers its text, so without this flush the newline, which goes directly to the
      // stream, could land ahead of the end of the document.
      json.Flush();
      out << "\n";
      break;
    }
    case Format::kPrometheus:
      out << PrometheusText(listing, nullptr, options.metrics);
      break;
  }
  return FinishOutput(out, err);
}

}  // namespace tarnwick::cli
