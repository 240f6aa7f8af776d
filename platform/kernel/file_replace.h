// SPDX-License-Identifier: MIT
// Replacing a file whole or not at all: a temporary file beside it, synced,
// then renamed over it, so that a reader sees the old content or the new.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::kernel {

// Replaces the file at `path` by one holding `text`. A symbolic link is
// followed: its target gets the new content and the link stays. A target
// that exists and is no regular file (a device, a FIFO) is written in place,
// as renaming over it would replace the node. The new file's permission bits
// are `mode`, or without one those of the file it replaces (a new file gets
// 0666 less the umask); as root it keeps the replaced file's owner. On
// failure nothing is left behind and the old file is as it was. Returns ""
// or why it failed ("No space left on device", "a temporary file in DIR
// cannot be made: Permission denied", "out of memory").
std::string ReplaceFile(const std::string& path, std::string_view text,
                        std::optional<mode_t> mode = std::nullopt);

// Writes all of `text` to `fd`: 0, or the errno of the failed write.
int WriteAll(int fd, std::string_view text);

// The directory that holds `path` ("." for a bare name).
std::string DirectoryOf(const std::string& path);

}  // namespace tarnwick::kernel
