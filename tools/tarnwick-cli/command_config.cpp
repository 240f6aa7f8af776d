// SPDX-License-Identifier: MIT
// Reading tarnwick.conf once per command.
#include "tools/tarnwick-cli/command_config.h"

#include <string>

namespace tarnwick::cli {

const connectivity::ConfigFile* CommandConfig::File(std::ostream& err) {
  if (!file_) {
    std::string error;
    file_ = connectivity::LoadConfigFile(connectivity::DefaultConfigLocations(), &error);
    // The reader's messages show the file's bytes escaped and cut.
    if (!file_) {
      err << "tarnwick-cli: " << error << "\n";
      return nullptr;
    }
  }
  return &*file_;
}

}  // namespace tarnwick::cli
