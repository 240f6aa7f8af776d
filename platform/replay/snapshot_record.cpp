// SPDX-License-Identifier: MIT
// Lookup results to snapshot files and snapshot files to a replay provider.
#include "platform/replay/snapshot_record.h"

#include <memory>
#include <new>

#include "platform/sockets/provider.h"
#include "platform/replay/replay_provider.h"
#include "platform/replay/snapshot_file.h"

namespace tarnwick::replay {
namespace {

// Connects lookups to snapshots in both directions. For recording, each query set is converted to
// a NetworkResult in the order given, and the list goes on to be formatted or saved; the pointers
// must not be null. For replay, a loaded file's results are moved into a new provider, which is
// then installed.
std::vector<sockets::NetworkResult> ReadBack(const std::vector<const WSAQUERYSETW*>& results) {
  std::vector<sockets::NetworkResult> read;
  read.reserve(results.size());
  for (const WSAQUERYSETW* querySet : results) {
    read.push_back(sockets::ResultFromQuerySet(*querySet));
  }
  return read;
}

}  // namespace

bool FormatResultsSnapshot(const std::vector<const WSAQUERYSETW*>& results, std::string* text) {
  try {
    // ReadBack allocates outside FormatSnapshot's own handling of std::bad_alloc, hence the catch
    // here.
    return FormatSnapshot(ReadBack(results), text);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SaveResultsSnapshot(const std::string& path, const std::vector<const WSAQUERYSETW*>& results,
                         std::string* error) {
  try {
    return SaveSnapshotFile(path, ReadBack(results), error);
  } catch (const std::bad_alloc&) {
    error->assign("out of memory");  // fits the string's own buffer
    return false;
  }
}

bool InstallSnapshotReplay(const std::string& path, std::string* error, SnapshotFailure* failure) {
  std::vector<sockets::NetworkResult> results;
  // By now the loader has set *error and *failure, and the installed provider has not been
  // touched.
  if (!LoadSnapshotFile(path, &results, error, failure)) return false;
  try {
    sockets::InstallProvider(std::make_shared<ReplayProvider>(std::move(results)));
  } catch (const std::bad_alloc&) {
    // Replaces the kind that the successful load left behind.
    if (failure != nullptr) *failure = SnapshotFailure::kOutOfMemory;
    error->assign("out of memory");
    return false;
  }
  return true;
}

}  // namespace tarnwick::replay
