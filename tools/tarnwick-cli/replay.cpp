// SPDX-License-Identifier: MIT
// --replay: the networks of a snapshot file in place of the kernel's.
#include "tools/tarnwick-cli/replay.h"

<<<<<<< HEAD
#include "platform/sockets/snapshot_record.h"
=======
#include <memory>
#include <new>
#include <vector>

#include "platform/sockets/snapshot_file.h"
#include "platform/sockets/snapshot_provider.h"
>>>>>>> cdba3ec (Replay reads regular files only and bounds the blob records a file can make; out of memory is a message and status 1; record replaces its target atomically)

namespace tarnwick::cli {

bool InstallReplay(const std::string& path, std::ostream& err) {
  std::string error;
<<<<<<< HEAD
  if (!sockets::InstallSnapshotReplay(path, &error)) {
=======
  sockets::SnapshotFailure failure{};
  if (!sockets::LoadSnapshotFile(path, &results, &error, &failure)) {
    // Out of memory is no fault of the file: the command's own handler says
    // so with status 1.
    if (failure == sockets::SnapshotFailure::kOutOfMemory) throw std::bad_alloc();
>>>>>>> cdba3ec (Replay reads regular files only and bounds the blob records a file can make; out of memory is a message and status 1; record replaces its target atomically)
    err << "tarnwick-cli: " << error << "\n";
    return false;
  }
  return true;
}

}  // namespace tarnwick::cli
