// SPDX-License-Identifier: MIT
// Recording lookup results to a snapshot file and replaying one: what the
// tools need of snapshot files, in the socket library's own types.
#pragma once

#include <string>
#include <vector>

#include "platform/replay/snapshot_file.h"
#include "platform/sockets/winsock.h"

namespace tarnwick::replay {

// The results of a lookup, each a WSALookupServiceNextW result laid out in
// its buffer, as a snapshot document. False only when memory runs out.
bool FormatResultsSnapshot(const std::vector<const WSAQUERYSETW*>& results, std::string* text);

// Saves that document to `path` as SaveSnapshotFile does ("-": standard
// output; the old file stays whole on any failure). On failure returns
// false and sets *error to a message that names the file and the reason.
bool SaveResultsSnapshot(const std::string& path, const std::vector<const WSAQUERYSETW*>& results,
                         std::string* error);

// Loads a snapshot file and installs a provider that reports its results to
// the lookups begun from now on. On a bad file returns false and sets *error
// to a message that names the file and what is wrong with it, and *failure
// (when given) to the kind of failure.
bool InstallSnapshotReplay(const std::string& path, std::string* error,
                           SnapshotFailure* failure = nullptr);

}  // namespace tarnwick::replay
