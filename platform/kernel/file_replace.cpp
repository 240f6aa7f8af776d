// SPDX-License-Identifier: MIT
// Replacing a file through a synced temporary file beside it and a rename.
#include "platform/kernel/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "platform/kernel/file_descriptor.h"

namespace tarnwick::kernel {
namespace {

// The file a path names once symbolic links are followed, so that a link is
// replaced by nothing and its target gets the new content.
std::string ResolvedTarget(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// Creates ".NAME.XXXXXX" beside `target` with O_EXCL, so that no other file
// is ever opened in its place. Its mode is the one a new file gets (the
// umask applies). node_exporter's textfile collector reads only "*.prom", so
// a temporary of "x.prom" (".x.prom.1a2b3c") is never read as metrics.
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

std::string WriteInPlace(const std::string& target, std::string_view text) {
  FileDescriptor fd(open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return "cannot be opened: " + ErrorText(errno);
  if (const int failed = WriteAll(fd.get(), text)) return ErrorText(failed);
  if (fd.Close() != 0) return ErrorText(errno);
  return {};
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

namespace {

std::string Replace(const std::string& path, std::string_view text, std::optional<mode_t> mode) {
  const std::string target = ResolvedTarget(path);
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) return WriteInPlace(target, text);

  std::string temporary;
  FileDescriptor fd(CreateTemporary(target, &temporary));
  if (fd.get() < 0) {
    return "a temporary file in " + DirectoryOf(target) + " cannot be made: " + ErrorText(errno);
  }
  int failed = 0;
  if (exists && S_ISREG(old.st_mode)) {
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
  if (failed == 0 && rename(temporary.c_str(), target.c_str()) != 0) failed = errno;
  if (failed != 0) {
    unlink(temporary.c_str());
    return ErrorText(failed);
  }
  // The rename itself lasts once the directory is synced. Some file systems
  // refuse fsync on a directory; the file is in place all the same.
  FileDescriptor directory(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) fsync(directory.get());
  return {};
}

}  // namespace

std::string ReplaceFile(const std::string& path, std::string_view text, std::optional<mode_t> mode) {
  try {
    return Replace(path, text, mode);
  } catch (const std::bad_alloc&) {
    return "out of memory";  // fits the string's own buffer
  }
}

}  // namespace tarnwick::kernel
