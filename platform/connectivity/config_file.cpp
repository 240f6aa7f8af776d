// SPDX-License-Identifier: MIT
// Reading tarnwick.conf into its sections.
#include "platform/connectivity/config_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/connectivity/shown_bytes.h"

namespace tarnwick::connectivity {
namespace {

// A configuration file is a few lines; anything larger is not one.
constexpr off_t kMaxFileSize = 64 * 1024;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string ShownPath(std::string_view path) { return ShownBytes(path, 4 * kShownBytesCap); }

bool ReadSmallFile(const std::string& path, std::string* text, bool* missing,
                   std::string* error) {
  *missing = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *missing = true;
      return false;
    }
    *error = ShownPath(path) + ": cannot read: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  std::string why;
  if (fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else if (info.st_size > kMaxFileSize) {
    why = "larger than " + std::to_string(kMaxFileSize) + " bytes";
  }
  char chunk[4096];
  while (why.empty()) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) why = std::strerror(errno);
    if (got <= 0) break;
    text->append(chunk, static_cast<std::size_t>(got));
    if (static_cast<off_t>(text->size()) > kMaxFileSize) {
      why = "larger than " + std::to_string(kMaxFileSize) + " bytes";
    }
  }
  close(fd);
  if (!why.empty()) {
    *error = ShownPath(path) + ": cannot read: " + why;
    return false;
  }
  return true;
}

}  // namespace

std::optional<ConfigFile> ConfigFile::Parse(std::string_view text, std::string path,
                                            std::string* error) {
  ConfigFile file;
  file.path_ = std::move(path);
  std::size_t lineNumber = 0;
  auto fail = [&](std::string_view key, std::string_view what) {
    *error = file.Problem(lineNumber, key, what);
    return std::nullopt;
  };
  while (!text.empty()) {
    ++lineNumber;
    const auto newline = text.find('\n');
    const std::string_view line = Trim(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail({}, "a section header must end with ']'");
      file.sections_.push_back({std::string(Trim(line.substr(1, line.size() - 2))), lineNumber, {}});
      continue;
    }
    const auto equals = line.find('=');
    const std::string_view key = Trim(line.substr(0, equals));
    if (equals == std::string_view::npos || key.empty()) {
      return fail({}, "expected KEY = VALUE, a [section] or a # comment");
    }
    if (file.sections_.empty()) return fail(key, "a key before any [section]");
    file.sections_.back().entries.push_back(
        {lineNumber, std::string(key), std::string(Trim(line.substr(equals + 1)))});
  }
  return file;
}

std::vector<const ConfigSection*> ConfigFile::Sections(std::string_view name) const {
  std::vector<const ConfigSection*> found;
  for (const ConfigSection& section : sections_) {
    if (section.name == name) found.push_back(&section);
  }
  return found;
}

std::string ConfigFile::Problem(std::size_t line, std::string_view key, std::string_view what) const {
  std::string message = ShownPath(path_) + ":" + std::to_string(line) + ": ";
  if (!key.empty()) message += ShownBytes(key) + ": ";
  message += what;
  return message;
}

ConfigLocations DefaultConfigLocations(const std::string& systemDir) {
  ConfigLocations where;
  where.systemFile = systemDir + "/tarnwick.conf";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    where.userFile = std::string(xdg) + "/tarnwick/tarnwick.conf";
    return where;
  }
  const char* home = std::getenv("HOME");
  std::string homeDir = home && home[0] == '/' ? home : "";
  if (homeDir.empty()) {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
      homeDir = entry->pw_dir;
    }
  }
  if (!homeDir.empty()) where.userFile = homeDir + "/.config/tarnwick/tarnwick.conf";
  return where;
}

std::optional<ConfigFile> LoadConfigFile(const ConfigLocations& where, std::string* error) {
  for (const std::string* path : {&where.userFile, &where.systemFile}) {
    if (path->empty()) continue;
    std::string text;
    bool missing = false;
    if (!ReadSmallFile(*path, &text, &missing, error)) {
      if (missing) continue;
      return std::nullopt;
    }
    return ConfigFile::Parse(text, *path, error);
  }
  return ConfigFile{};
}

}  // namespace tarnwick::connectivity
