// SPDX-License-Identifier: MIT
// --replay: the networks of a snapshot file in place of the kernel's.
#include "tools/tarnwick-cli/replay.h"

#include <new>

#include "platform/replay/snapshot_record.h"

namespace tarnwick::cli {

bool InstallReplay(const std::string& path, std::ostream& err) {
  std::string error;
  replay::SnapshotFailure failure{};
  if (!replay::InstallSnapshotReplay(path, &error, &failure)) {
    // Out of memory is no fault of the file: the command's own handler says
    // so with status 1.
    if (failure == replay::SnapshotFailure::kOutOfMemory) throw std::bad_alloc();
    err << "tarnwick-cli: " << error << "\n";
    return false;
  }
  return true;
}

}  // namespace tarnwick::cli
