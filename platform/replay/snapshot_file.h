// SPDX-License-Identifier: MIT
// Snapshot files: a provider's results as JSON,
// {"format": "tarnwick-snapshot", "version": 1, "results": [...]}.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/sockets/provider.h"

namespace tarnwick::replay {

// Why a snapshot could not be read: the file is not a usable snapshot, or
// memory ran out while reading it.
enum class SnapshotFailure { kBadFile, kOutOfMemory };

// A snapshot file is outside input, so what it can make us hold is bounded:
// its size, and the blob records that the NLA client's chain walk makes of
// its blobs (a record copies a whole blob variant, so a chain whose blobs
// overlap makes far more of them than its bytes suggest).
constexpr std::size_t kMaxSnapshotFileBytes = 64u << 20;
constexpr std::size_t kFreeChainRecords = 4096;
constexpr std::size_t kFileBytesPerChainRecord = 48;
constexpr std::size_t ChainRecordBudget(std::size_t fileBytes) {
  return kFreeChainRecords + fileBytes / kFileBytesPerChainRecord;
}

// Reads a snapshot file: only a regular file (a directory, FIFO or device is
// refused without blocking), within the size and the chain-record budget.
// On failure returns false, sets *error to a message that names the file and
// what is wrong with it, and *failure (when given) to the kind of failure.
bool LoadSnapshotFile(const std::string& path, std::vector<sockets::NetworkResult>* results,
                      std::string* error, SnapshotFailure* failure = nullptr);
bool ParseSnapshot(const std::string& text, std::vector<sockets::NetworkResult>* results,
                   std::string* error, SnapshotFailure* failure = nullptr);

// The records the chain walk makes of every blob of `results`, counting
// stops once it passes `limit`.
std::size_t CountChainRecords(const std::vector<sockets::NetworkResult>& results,
                              std::size_t limit);

// False only when memory runs out.
bool FormatSnapshot(const std::vector<sockets::NetworkResult>& results, std::string* text);

// Writes the snapshot to `path` so that the file holds either the old
// snapshot or the whole new one, never a part: a temporary file beside it,
// synced, then renamed over it. An existing non-regular target (a device, a
// FIFO) is written in place; "-" is standard output. On failure returns
// false with *error naming the file and the system's reason.
bool SaveSnapshotFile(const std::string& path, const std::vector<sockets::NetworkResult>& results,
                      std::string* error);

}  // namespace tarnwick::replay
