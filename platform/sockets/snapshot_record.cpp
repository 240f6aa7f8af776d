// SPDX-License-Identifier: MIT
// Lookup results to snapshot files and snapshot files to a replay provider.
#include "platform/sockets/snapshot_record.h"

#include <memory>

#include "platform/sockets/provider.h"
#include "platform/sockets/snapshot_file.h"
#include "platform/sockets/snapshot_provider.h"

namespace tarnwick::sockets {
namespace {

// Turns raw lookup records into NetworkResult values for snapshot text or a file, and loads such a
// file back into a provider that takes the place of the installed one. The text and the file both
// go through ReadBack, so they hold the same results in the same order. Every pointer is
// dereferenced, so none may be null.
std::vector<NetworkResult> ReadBack(const std::vector<const WSAQUERYSETW*>& results) {
  std::vector<NetworkResult> read;
  read.reserve(results.size());
  for (const WSAQUERYSETW* querySet : results) read.push_back(ResultFromQuerySet(*querySet));
  return read;
}

}  // namespace

std::string FormatResultsSnapshot(const std::vector<const WSAQUERYSETW*>& results) {
  return FormatSnapshot(ReadBack(results));
}

bool SaveResultsSnapshot(const std::string& path, const std::vector<const WSAQUERYSETW*>& results,
                         std::string* error) {
  return SaveSnapshotFile(path, ReadBack(results), error);
}

bool InstallSnapshotReplay(const std::string& path, std::string* error) {
  std::vector<NetworkResult> results;
  // Loading comes first, so a bad file leaves the provider already installed untouched.
  if (!LoadSnapshotFile(path, &results, error)) return false;
  InstallProvider(std::make_shared<SnapshotProvider>(std::move(results)));
  return true;
}

}  // namespace tarnwick::sockets
