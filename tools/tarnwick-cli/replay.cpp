// SPDX-License-Identifier: MIT
// --replay: the networks of a snapshot file in place of the kernel's.
#include "tools/tarnwick-cli/replay.h"

#include <memory>
#include <vector>

#include "platform/sockets/snapshot_file.h"
#include "platform/sockets/snapshot_provider.h"

namespace tarnwick::cli {

bool InstallReplay(const std::string& path, std::ostream& err) {
  std::vector<sockets::NetworkResult> results;
  std::string error;
  if (!sockets::LoadSnapshotFile(path, &results, &error)) {
    err << "tarnwick-cli: " << error << "\n";
    return false;
  }
  sockets::InstallProvider(std::make_shared<sockets::SnapshotProvider>(std::move(results)));
  return true;
}

}  // namespace tarnwick::cli
