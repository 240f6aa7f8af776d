// SPDX-License-Identifier: MIT
// Snapshot files: a provider's results as JSON,
// {"format": "tarnwick-snapshot", "version": 1, "results": [...]}.
#pragma once

#include <string>
#include <vector>

#include "platform/sockets/provider.h"

namespace tarnwick::sockets {

// Reads a snapshot file. On failure returns false and sets *error to a
// message that names the file and what is wrong with it.
bool LoadSnapshotFile(const std::string& path, std::vector<NetworkResult>* results,
                      std::string* error);
bool ParseSnapshot(const std::string& text, std::vector<NetworkResult>* results,
                   std::string* error);

std::string FormatSnapshot(const std::vector<NetworkResult>& results);
bool SaveSnapshotFile(const std::string& path, const std::vector<NetworkResult>& results,
                      std::string* error);

}  // namespace tarnwick::sockets
