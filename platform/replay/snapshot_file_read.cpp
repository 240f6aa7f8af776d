// SPDX-License-Identifier: MIT
// Reading a snapshot file: regular files only, within the size and the
// chain-record budget.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <unordered_set>

#include "platform/kernel/file_descriptor.h"
#include "platform/replay/snapshot_file.h"
#include "platform/sockets/winsock.h"

namespace tarnwick::replay {
namespace {

using kernel::ErrorText;
using kernel::FileDescriptor;

// What a file that is not a regular one is, for the message.
const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The whole file, or false with the reason. Opened without blocking, so
// that a FIFO without a writer is refused instead of waiting for one.
bool ReadRegularFile(const std::string& path, std::string* text, std::string* why) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    *why = "cannot be opened (" + ErrorText(errno) + ")";
    return false;
  }
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) {
    *why = "cannot be read (" + ErrorText(errno) + ")";
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *why = std::string("is ") + FileKind(status.st_mode) + ", not a snapshot file";
    return false;
  }
  const std::string tooLarge =
      "larger than " + std::to_string(kMaxSnapshotFileBytes >> 20) + " MiB";
  if (static_cast<std::size_t>(status.st_size) > kMaxSnapshotFileBytes) {
    *why = tooLarge;
    return false;
  }
  // Read to the end, whatever the size was a moment ago.
  text->resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == text->size()) {
      if (used > kMaxSnapshotFileBytes) {
        *why = tooLarge;
        return false;
      }
      text->resize(std::min(used * 2, kMaxSnapshotFileBytes + 1));
    }
    const ssize_t got = read(fd.get(), text->data() + used, text->size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = "cannot be read (" + ErrorText(errno) + ")";
      return false;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text->resize(used);
  return true;
}

// The records one blob makes: as the NLA client's walk, one per blob reached
// from offset 0, each offset taken once, next offsets read as the walk reads
// them (beyond the blob's end as zero). Stops counting past `limit`.
std::size_t CountBlobRecords(const std::vector<std::uint8_t>& blob, std::size_t limit) {
  const std::size_t size = blob.size();
  if (size == 0) return 0;
  std::unordered_set<std::size_t> taken;
  std::size_t offset = 0;
  for (;;) {
    taken.insert(offset);
    if (taken.size() > limit) return taken.size();
    std::size_t next = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t at = offset + NLA_HEADER_NEXT_OFFSET_OFFSET + i;
      if (at < size) next |= static_cast<std::size_t>(blob[at]) << (8 * i);
    }
    if (next == 0 || next >= size || taken.contains(next)) return taken.size();
    offset = next;
  }
}

bool LoadSnapshotText(const std::string& path, std::vector<sockets::NetworkResult>* results,
                      std::string* error, SnapshotFailure* failure) {
  std::string text;
  std::string why;
  if (!ReadRegularFile(path, &text, &why)) {
    *error = path + ": " + why;
    return false;
  }
  std::vector<sockets::NetworkResult> parsed;
  if (!ParseSnapshot(text, &parsed, &why, failure)) {
    *error = path + ": " + why;
    return false;
  }
  const std::size_t budget = ChainRecordBudget(text.size());
  const std::size_t records = CountChainRecords(parsed, budget);
  if (records > budget) {
    *error = path + ": its blob chains make more than " + std::to_string(budget) +
             " records, the most a file of " + std::to_string(text.size()) + " bytes may make";
    return false;
  }
  *results = std::move(parsed);
  return true;
}

}  // namespace

std::size_t CountChainRecords(const std::vector<sockets::NetworkResult>& results,
                              std::size_t limit) {
  std::size_t total = 0;
  for (const sockets::NetworkResult& result : results) {
    if (!result.blob) continue;
    total += CountBlobRecords(*result.blob, limit - total);
    if (total > limit) break;
  }
  return total;
}

bool LoadSnapshotFile(const std::string& path, std::vector<sockets::NetworkResult>* results,
                      std::string* error, SnapshotFailure* failure) {
  SnapshotFailure kind = SnapshotFailure::kBadFile;
  bool loaded = false;
  try {
    loaded = LoadSnapshotText(path, results, error, &kind);
  } catch (const std::bad_alloc&) {
    kind = SnapshotFailure::kOutOfMemory;
  }
  if (failure != nullptr) *failure = kind;
  if (!loaded && kind == SnapshotFailure::kOutOfMemory) {
    try {
      *error = path + ": out of memory";
    } catch (const std::bad_alloc&) {
      error->assign("out of memory");  // fits the string's own buffer
    }
  }
  return loaded;
}

}  // namespace tarnwick::replay
