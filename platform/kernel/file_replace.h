// SPDX-License-Identifier: MIT
// Replacing a file whole or not at all: a temporary file made inside the
// file's directory, synced, then renamed over the file's name, so that a
// reader sees the old content or the new. Everything happens relative to
// the directory opened once, and nothing at the file's name is followed or
// opened: whoever may write that directory can make a write fail, never
// redirect it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/file_descriptor.h"

namespace tarnwick::kernel {

class FileReplacer {
 public:
  FileReplacer() = default;
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  // Opens the directory that holds `path` (its last component is the file's
  // name, which must not be empty, "." or ".."), and checks what stands at
  // the name: nothing, a regular file or a symbolic link. Returns "" or why
  // not ("its directory DIR cannot be opened: No such file or directory",
  // "a FIFO is there, not a regular file").
  std::string Open(const std::string& path);

  // Takes the lock beside the file (".NAME.lock", flock), held until this
  // object goes: "" or why not ("another process writes it" when the lock
  // is held).
  std::string Lock();

  // Removes the temporary files of this file's naming (".NAME." and 12
  // hexadecimal digits) last modified more than `age` ago: the remains of a
  // writer killed mid-write. Returns how many it removed.
  int RemoveStaleTemporaries(std::chrono::seconds age);

  // Replaces the file by one holding `text`. A symbolic link at the name is
  // replaced, never followed; any other file that is no regular file there
  // is refused. The new file's permission bits are `mode`, or without one
  // those of the regular file it replaces (a new file gets 0666 less the
  // umask); as root it keeps the replaced file's owner. On failure nothing
  // is left behind and the old file is as it was. Returns "" or why it
  // failed ("No space left on device", "a temporary file cannot be made:
  // Permission denied", "out of memory").
  std::string Replace(std::string_view text, std::optional<mode_t> mode = std::nullopt);

  const std::string& directory() const { return directoryPath_; }
  const std::string& name() const { return name_; }

 private:
  std::string Check() const;
  std::string ReplaceOrThrow(std::string_view text, std::optional<mode_t> mode);

  FileDescriptor directory_;
  bool directorySyncable_ = false;  // opened for reading, not only as a path
  std::string directoryPath_;
  std::string name_;
  FileDescriptor lock_;
};

// Replaces the file at `path` once (FileReplacer's Open and Replace).
// Returns "" or why not.
std::string ReplaceFile(const std::string& path, std::string_view text,
                        std::optional<mode_t> mode = std::nullopt);

// Writes all of `text` to `fd`: 0, or the errno of the failed write.
int WriteAll(int fd, std::string_view text);

// The directory that holds `path` ("." for a bare name).
std::string DirectoryOf(const std::string& path);

}  // namespace tarnwick::kernel
