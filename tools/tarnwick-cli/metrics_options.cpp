// SPDX-License-Identifier: MIT
// --label and the interface patterns of the Prometheus format.
#include "tools/tarnwick-cli/metrics_options.h"

namespace tarnwick::cli {

// Takes one --label, --interface or --exclude-interface into *metrics. The result tells only whose
// key it was: a bad value also returns true, so a caller must look at *problem as well, which is
// cleared on entry. A refused value leaves *metrics as it was.
bool ParseMetricsOption(int key, const std::string& value, PrometheusOptions* metrics,
                        std::string* problem) {
  problem->clear();
  switch (key) {
    case kLabelOption: {
      const std::size_t equals = value.find('=');
      if (equals == std::string::npos) {
        *problem = "--label needs NAME=VALUE, not '" + value + "'";
        return true;
      }
      // The first '=' splits, so "a=b=c" is label a with value "b=c", and "a=" gives an empty
      // value.
      std::string name = value.substr(0, equals);
      if (std::string why = LabelNameProblem(name); !why.empty()) {
        *problem = "--label: " + why;
        return true;
      }
      // A repeated name is refused rather than letting the later value win.
      for (const auto& label : metrics->labels) {
        if (label.first == name) {
          *problem = "--label " + name + " is given twice";
          return true;
        }
      }
      metrics->labels.emplace_back(std::move(name), value.substr(equals + 1));
      return true;
    }
    case kInterfaceOption:
    case kExcludeInterfaceOption:
      if (value.empty()) {
        *problem = std::string(key == kInterfaceOption ? "--interface" : "--exclude-interface") +
                   " needs a pattern";
        return true;
      }
      (key == kInterfaceOption ? metrics->interfaces : metrics->excludedInterfaces).push_back(value);
      return true;
    default:
      return false;
  }
}

}  // namespace tarnwick::cli
