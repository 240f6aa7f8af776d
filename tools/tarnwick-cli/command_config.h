// SPDX-License-Identifier: MIT
// tarnwick.conf for one command: read from the default locations at most
// once, when the first of its sections is wanted, so that every section
// comes from the same file and --no-probe without the Prometheus format
// reads none.
#pragma once

#include <optional>
#include <ostream>

#include "platform/connectivity/config_file.h"

namespace tarnwick::cli {

class CommandConfig {
 public:
  // The file (without sections when there is none); nullptr after saying
  // on `err` why it cannot be read or is laid out wrong.
  const connectivity::ConfigFile* File(std::ostream& err);

 private:
  std::optional<connectivity::ConfigFile> file_;
};

}  // namespace tarnwick::cli
