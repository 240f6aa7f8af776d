// SPDX-License-Identifier: MIT
// Replacing a file through a synced temporary file inside its directory and
// a rename, all relative to the directory opened once.
#include "platform/kernel/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>
#include <utility>

namespace tarnwick::kernel {
namespace {

constexpr std::size_t kSuffixDigits = 12;

// What stands at a name, for the refusal of anything but a regular file.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

bool IsTemporaryName(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kSuffixDigits || !entry.starts_with(prefix)) return false;
  for (char c : entry.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

int WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileReplacer::Open(const std::string& path) {
  try {
    const std::size_t slash = path.rfind('/');
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    directoryPath_ = DirectoryOf(path);
    if (name_.empty() || name_ == "." || name_ == "..") return "names no file";
    // Read access lets the rename be synced and old temporaries be found;
    // a directory we may only write and search is used as a path.
    directory_ = FileDescriptor(open(directoryPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    directorySyncable_ = directory_.get() >= 0;
    if (!directorySyncable_ && errno == EACCES) {
      directory_ = FileDescriptor(open(directoryPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (directory_.get() < 0) {
      return "its directory " + directoryPath_ + " cannot be opened: " + ErrorText(errno);
    }
    return Check();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

std::string FileReplacer::Check() const {
  struct stat status {};
  if (fstatat(directory_.get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return "cannot be examined: " + ErrorText(errno);
  }
  if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) return {};
  return std::string(KindOf(status.st_mode)) + " is there, not a regular file";
}

std::string FileReplacer::Lock() {
  try {
    const std::string lockName = "." + name_ + ".lock";
    // Read-only is enough for flock, so that a lock file another user made
    // does not stand in the way; not followed, and no FIFO waited on.
    FileDescriptor fd(openat(directory_.get(), lockName.c_str(),
                             O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                             0644));
    if (fd.get() < 0) return "its lock " + lockName + " cannot be opened: " + ErrorText(errno);
    struct stat status {};
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
      return "its lock " + lockName + " is not a regular file";
    }
    if (fchmod(fd.get(), 0644) != 0) {
      // Another user's lock file: theirs to keep as it is.
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return "another process writes it (it holds " + lockName + ")";
      return "its lock " + lockName + " cannot be taken: " + ErrorText(errno);
    }
    lock_ = std::move(fd);
    return {};
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

int FileReplacer::RemoveStaleTemporaries(std::chrono::seconds age) {
  if (!directorySyncable_) return 0;
  const int fd = openat(directory_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return 0;
  }
  int removed = 0;
  try {
    const std::string prefix = "." + name_ + ".";
    const std::time_t before = std::time(nullptr) - age.count();
    while (const dirent* entry = readdir(listing)) {
      if (!IsTemporaryName(entry->d_name, prefix)) continue;
      struct stat status {};
      if (fstatat(directory_.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(status.st_mode) || status.st_mtime >= before) continue;
      if (unlinkat(directory_.get(), entry->d_name, 0) == 0) ++removed;
    }
  } catch (const std::bad_alloc&) {
    // The rest stays for the next start.
  }
  closedir(listing);
  return removed;
}

std::string FileReplacer::Replace(std::string_view text, std::optional<mode_t> mode) {
  try {
    return ReplaceOrThrow(text, mode);
  } catch (const std::bad_alloc&) {
    return "out of memory";  // fits the string's own buffer
  }
}

std::string FileReplacer::ReplaceOrThrow(std::string_view text, std::optional<mode_t> mode) {
  if (directory_.get() < 0) return "not opened";
  if (std::string refused = Check(); !refused.empty()) return refused;

  // ".NAME.1a2b3c4d5e6f", made exclusively and never through a link, so
  // that no other file is ever opened in its place. node_exporter's
  // textfile collector reads only "*.prom": a temporary is never read.
  static const char digits[] = "0123456789abcdef";
  std::string temporary;
  FileDescriptor fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    unsigned char random[kSuffixDigits / 2] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      random[0] = static_cast<unsigned char>(attempt);
    }
    temporary = "." + name_ + ".";
    for (unsigned char byte : random) {
      temporary += digits[byte >> 4];
      temporary += digits[byte & 0xF];
    }
    fd = FileDescriptor(openat(directory_.get(), temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                               mode ? 0600 : 0666));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) return "a temporary file cannot be made: " + ErrorText(errno);

  int failed = 0;
  struct stat old {};
  if (fstatat(directory_.get(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode)) {
    // The replaced file's owner where we may give it (as root).
    if (fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not ours to give: the new file stays the writer's.
    }
    if (!mode) mode = old.st_mode & 07777;
  }
  if (mode && fchmod(fd.get(), *mode) != 0) failed = errno;
  if (failed == 0) failed = WriteAll(fd.get(), text);
  if (failed == 0 && fsync(fd.get()) != 0) failed = errno;
  if (fd.Close() != 0 && failed == 0) failed = errno;
  if (failed == 0 && renameat(directory_.get(), temporary.c_str(), directory_.get(), name_.c_str()) != 0) {
    failed = errno;
  }
  if (failed != 0) {
    unlinkat(directory_.get(), temporary.c_str(), 0);
    return ErrorText(failed);
  }
  // The rename itself lasts once the directory is synced. Some file systems
  // refuse fsync on a directory; the file is in place all the same.
  if (directorySyncable_) fsync(directory_.get());
  return {};
}

std::string ReplaceFile(const std::string& path, std::string_view text, std::optional<mode_t> mode) {
  FileReplacer replacer;
  if (std::string why = replacer.Open(path); !why.empty()) return why;
  return replacer.Replace(text, mode);
}

}  // namespace tarnwick::kernel
