// SPDX-License-Identifier: MIT
// Recording lookup results to a snapshot file and replaying one: what the
// tools need of snapshot files, in the socket library's own types.
#pragma once

#include <string>
#include <vector>

#include "platform/sockets/winsock.h"

namespace tarnwick::sockets {

// The results of a lookup, each a WSALookupServiceNextW result laid out in
// its buffer, as a snapshot document.
std::string FormatResultsSnapshot(const std::vector<const WSAQUERYSETW*>& results);

// Saves that document to `path`. On failure returns false and sets *error
// to a message that names the file.
bool SaveResultsSnapshot(const std::string& path, const std::vector<const WSAQUERYSETW*>& results,
                         std::string* error);

// Loads a snapshot file and installs a provider that reports its results to
// the lookups begun from now on. On a bad file returns false and sets *error
// to a message that names the file and what is wrong with it.
bool InstallSnapshotReplay(const std::string& path, std::string* error);

}  // namespace tarnwick::sockets
