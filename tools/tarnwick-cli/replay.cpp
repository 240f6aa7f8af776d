// SPDX-License-Identifier: MIT
// --replay: the networks of a snapshot file in place of the kernel's.
#include "tools/tarnwick-cli/replay.h"

#include "platform/sockets/snapshot_record.h"

namespace tarnwick::cli {

bool InstallReplay(const std::string& path, std::ostream& err) {
  std::string error;
  if (!sockets::InstallSnapshotReplay(path, &error)) {
    err << "tarnwick-cli: " << error << "\n";
    return false;
  }
  return true;
}

}  // namespace tarnwick::cli
