// SPDX-License-Identifier: MIT
// Reading the [connectivity] section of tarnwick.conf.
#include "platform/connectivity/connectivity_config.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>

namespace tarnwick::connectivity {
namespace {

// A configuration file is a few lines; anything larger is not one.
constexpr off_t kMaxFileSize = 64 * 1024;
// A week, 604800 seconds; the limit itself is accepted.
constexpr std::int64_t kMaxInterval = 7 * 24 * 3600;
constexpr std::int64_t kMaxTimeout = 300;

// A value in quotes, built by appending: GCC 12 warns falsely (-Wrestrict)
// about a literal prepended to a temporary string.
std::string Quoted(std::string_view value) {
  return std::string(1, '"').append(value).append(1, '"');
}

// Returns a view into the caller's text, empty when there is only blank space. Stripping '\r' lets
// files with CRLF line ends parse like others.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Only text is folded to lower case, and only A to Z, so prefix must be given in lower case. The
// locale plays no part.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// Whole seconds in [min, max]; an empty string on success, else why not.
std::string ParseSeconds(std::string_view value, std::int64_t min, std::int64_t max,
                         std::chrono::seconds* out) {
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole value must be digits with an optional minus: "10s" stops at the 's' and fails here,
  // as does a number too large for 64 bits. "-5" parses and is turned down by the range check
  // instead.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
    return Quoted(value) + " is not a whole number of seconds";
  }
  if (number < min || number > max) {
    return Quoted(value) + " is out of range (" + std::to_string(min) + " to " +
           std::to_string(max) + " seconds)";
  }
  *out = std::chrono::seconds(number);
  return {};
}

// Appends the file to *text. On false, either *missing is set and *error left alone, or *error
// says why; *text may then hold part of the file.
bool ReadSmallFile(const std::string& path, std::string* text, bool* missing,
                   std::string* error) {
  *missing = false;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the regular-file check below can then turn both
  // down.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // ENOTDIR, a path leading through something that is not a directory, counts as absent too.
    // Others, such as a denied permission, are errors.
    if (errno == ENOENT || errno == ENOTDIR) {
      *missing = true;
      return false;
    }
    *error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  std::string why;
  // Asks the open descriptor, not the path, so the answer is about the very file that is read.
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
    // Counted again while reading, because the file may grow after fstat. At most one chunk beyond
    // the limit is held before the loop ends.
    if (static_cast<off_t>(text->size()) > kMaxFileSize) {
      why = "larger than " + std::to_string(kMaxFileSize) + " bytes";
    }
  }
  close(fd);
  if (!why.empty()) {
    *error = path + ": cannot read: " + why;
    return false;
  }
  return true;
}

}  // namespace

// Returns an empty string when the URI is acceptable, else the reason. An empty URI passes, so
// "uri =" is a valid line.
std::string UriProblem(std::string_view uri) {
  if (uri.empty()) return {};
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return Quoted(uri) + " holds a space or control character";
  }
  std::size_t rest = 0;
  if (StartsWithNoCase(uri, "http://")) {
    rest = 7;
  } else if (StartsWithNoCase(uri, "https://")) {
    rest = 8;
  } else {
    return Quoted(uri) + " is not an http:// or https:// URI";
  }
  const std::string_view authority = uri.substr(rest, uri.find_first_of("/?#", rest) - rest);
  const auto at = authority.rfind('@');
  const std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (hostPort.empty() || hostPort.front() == ':') {
    return Quoted(uri) + " names no host";
  }
  return {};
}

// Goes line by line and stops at the first mistake, so a caller gets a complete configuration or
// none. Keys not given keep their defaults, and an empty text yields all defaults.
std::optional<ConnectivityConfig> ParseConnectivityConfig(std::string_view text,
                                                          const std::string& path,
                                                          std::string* error) {
  ConnectivityConfig config;
  std::set<std::string, std::less<>> seen;
  bool inSection = false;
  bool anySection = false;
  std::size_t lineNumber = 0;
  // Builds "path:line: key: what", without the key part when key is empty; the nullopt lets each
  // caller return it directly.
  auto fail = [&](std::string_view key, const std::string& what) {
    *error = path + ":" + std::to_string(lineNumber) + ": ";
    if (!key.empty()) *error += std::string(key) + ": ";
    *error += what;
    return std::nullopt;
  };
  while (!text.empty()) {
    ++lineNumber;
    const auto newline = text.find('\n');
    const std::string_view line = Trim(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // A lone "[" also fails here, so the line has at least two characters when both brackets are
      // cut off below.
      if (line.back() != ']') return fail({}, "a section header must end with ']'");
      inSection = Trim(line.substr(1, line.size() - 2)) == "connectivity";
      anySection = true;
      continue;
    }
    const auto equals = line.find('=');
    const std::string_view key = Trim(line.substr(0, equals));
    if (equals == std::string_view::npos || key.empty()) {
      return fail({}, "expected KEY = VALUE, a [section] or a # comment");
    }
    if (!anySection) return fail(key, "a key before any [section]");
    // Keys of other sections are skipped unread, though their lines must still have the KEY =
    // VALUE form checked above.
    if (!inSection) continue;
    const std::string_view value = Trim(line.substr(equals + 1));
    // seen spans the whole file, so a key repeated in a second [connectivity] section is refused
    // as well.
    if (!seen.insert(std::string(key)).second) return fail(key, "given twice");
    if (key == "uri") {
      if (std::string why = UriProblem(value); !why.empty()) return fail(key, why);
      config.uri = value;
    } else if (key == "response") {
      config.response = value;
    } else if (key == "interval") {
      if (std::string why = ParseSeconds(value, 0, kMaxInterval, &config.interval); !why.empty()) {
        return fail(key, why);
      }
    } else if (key == "timeout") {
      if (std::string why = ParseSeconds(value, 1, kMaxTimeout, &config.timeout); !why.empty()) {
        return fail(key, why);
      }
    } else {
      return fail(key, "unknown key (known: uri, response, interval, timeout)");
    }
  }
  return config;
}

ConfigLocations DefaultConfigLocations(const std::string& systemDir) {
  ConfigLocations where;
  where.systemFile = systemDir + "/tarnwick.conf";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative XDG_CONFIG_HOME is passed over, and the home directory decides.
  if (xdg && xdg[0] == '/') {
    where.userFile = std::string(xdg) + "/tarnwick/tarnwick.conf";
    return where;
  }
  const char* home = std::getenv("HOME");
  std::string homeDir = home && home[0] == '/' ? home : "";
  if (homeDir.empty()) {
    // Without an absolute HOME, the password database is asked. If that gives none either,
    // userFile stays empty and loading skips it.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
      homeDir = entry->pw_dir;
    }
  }
  if (!homeDir.empty()) where.userFile = homeDir + "/.config/tarnwick/tarnwick.conf";
  return where;
}

std::optional<ConnectivityConfig> LoadConnectivityConfig(const ConfigLocations& where,
                                                         std::string* error) {
  // The user's file comes first, and the first one that exists decides alone: the two are never
  // merged. A user file that cannot be read or parsed is an error, not a reason to try the
  // system's.
  for (const std::string* path : {&where.userFile, &where.systemFile}) {
    if (path->empty()) continue;
    std::string text;
    bool missing = false;
    if (!ReadSmallFile(*path, &text, &missing, error)) {
      if (missing) continue;
      return std::nullopt;
    }
    return ParseConnectivityConfig(text, *path, error);
  }
  // Neither file exists: the defaults apply, and *error is not touched.
  return ConnectivityConfig{};
}

}  // namespace tarnwick::connectivity
