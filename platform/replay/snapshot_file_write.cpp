// SPDX-License-Identifier: MIT
// Writing a snapshot file whole or not at all (kernel::ReplaceFile), or to
// standard output.
#include <unistd.h>

#include <new>

#include "platform/kernel/file_descriptor.h"
#include "platform/kernel/file_replace.h"
#include "platform/replay/snapshot_file.h"

namespace tarnwick::replay {

bool SaveSnapshotFile(const std::string& path, const std::vector<sockets::NetworkResult>& results,
                      std::string* error) {
  try {
    std::string text;
    if (!FormatSnapshot(results, &text)) {
      *error = path + ": out of memory";
      return false;
    }
    if (path == "-") {
      if (const int failed = kernel::WriteAll(STDOUT_FILENO, text)) {
        *error = "standard output: cannot be written (" + kernel::ErrorText(failed) + ")";
        return false;
      }
      return true;
    }
    if (const std::string why = kernel::ReplaceFile(path, text); !why.empty()) {
      *error = path + ": cannot be written (" + why + ")";
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    error->assign("out of memory");  // fits the string's own buffer
    return false;
  }
}

}  // namespace tarnwick::replay
