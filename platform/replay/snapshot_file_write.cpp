// SPDX-License-Identifier: MIT
// Writing a snapshot file whole or not at all: a temporary file beside the
// target, synced, then renamed over it.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "platform/replay/snapshot_file.h"
#include "platform/replay/snapshot_file_io.h"

namespace tarnwick::replay {
namespace {

// The system's error of a failed step, or 0.
int WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

// The file a path names once symbolic links are followed, so that a link is
// replaced by nothing and its target gets the new snapshot.
std::string ResolvedTarget(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates ".NAME.XXXXXX" beside `target` with O_EXCL, so that no other file
// is ever opened in its place. Its mode is the one a new file gets (the
// umask applies).
int CreateTemporary(const std::string& target, std::string* temporary) {
  const std::size_t slash = target.rfind('/');
  const std::string head = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  static const char digits[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      random[0] = static_cast<unsigned char>(attempt);
    }
    std::string suffix;
    for (unsigned char byte : random) {
      suffix += digits[byte >> 4];
      suffix += digits[byte & 0xF];
    }
    *temporary = head + "." + name + "." + suffix;
    const int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes into a target that exists and is no regular file (a device, a
// FIFO, /dev/stdout): renaming over it would replace the device node.
bool WriteInPlace(const std::string& path, int fd, const std::string& text, std::string* error) {
  FileDescriptor owned(fd == STDOUT_FILENO ? -1 : fd);
  if (fd < 0) {
    *error = path + ": cannot be opened (" + ErrorText(errno) + ")";
    return false;
  }
  if (const int failed = WriteAll(fd, text)) {
    *error = path + ": cannot be written (" + ErrorText(failed) + ")";
    return false;
  }
  if (owned.Close() != 0) {
    *error = path + ": cannot be written (" + ErrorText(errno) + ")";
    return false;
  }
  return true;
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string* error) {
  const std::string target = ResolvedTarget(path);
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
    return WriteInPlace(path, open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC), text, error);
  }

  std::string temporary;
  FileDescriptor fd(CreateTemporary(target, &temporary));
  if (fd.get() < 0) {
    *error = path + ": cannot be written (a temporary file in " + DirectoryOf(target) +
             " cannot be made: " + ErrorText(errno) + ")";
    return false;
  }
  int failed = 0;
  if (exists && S_ISREG(old.st_mode)) {
    // The replaced file's owner where we may give it (as root), and its mode.
    if (fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not ours to give: the new file stays the writer's.
    }
    if (fchmod(fd.get(), old.st_mode & 07777) != 0) failed = errno;
  }
  if (failed == 0) failed = WriteAll(fd.get(), text);
  if (failed == 0 && fsync(fd.get()) != 0) failed = errno;
  if (fd.Close() != 0 && failed == 0) failed = errno;
  if (failed == 0 && rename(temporary.c_str(), target.c_str()) != 0) failed = errno;
  if (failed != 0) {
    unlink(temporary.c_str());
    *error = path + ": cannot be written (" + ErrorText(failed) + ")";
    return false;
  }
  // The rename itself lasts once the directory is synced. Some file systems
  // refuse fsync on a directory; the snapshot is in place all the same.
  FileDescriptor directory(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) fsync(directory.get());
  return true;
}

}  // namespace

bool SaveSnapshotFile(const std::string& path, const std::vector<sockets::NetworkResult>& results,
                      std::string* error) {
  try {
    std::string text;
    if (!FormatSnapshot(results, &text)) {
      *error = path + ": out of memory";
      return false;
    }
    if (path == "-") return WriteInPlace("standard output", STDOUT_FILENO, text, error);
    return ReplaceFile(path, text, error);
  } catch (const std::bad_alloc&) {
    error->assign("out of memory");  // fits the string's own buffer
    return false;
  }
}

}  // namespace tarnwick::replay
