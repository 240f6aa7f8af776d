// SPDX-License-Identifier: MIT
// Replacing a file whole: the mode asked for or the replaced file's, whatever
// the umask, and nothing left behind when the directory is not there; what
// stands at the name is replaced or refused, never followed or opened; one
// writer at a time; the remains of a killed writer removed.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/kernel/file_replace.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ScratchDirectory;

TEST(FileReplace, GivesTheModeAskedForOrKeepsTheReplacedFilesWhateverTheUmask) {
  const ScratchDirectory scratch("tarnwick-replace");
  const fs::path& directory = scratch.path();
  const mode_t umaskBefore = umask(077);
  const struct {
    const char* name;
    std::optional<mode_t> oldMode;  // none: no file before
    std::optional<mode_t> asked;
    mode_t expected;
  } cases[] = {
      {"new file, mode asked", std::nullopt, 0644, 0644},
      {"new file, no mode: the umask's", std::nullopt, std::nullopt, 0600},
      {"replaced file's mode kept", 0640, std::nullopt, 0640},
      {"mode asked over the replaced file's", 0600, 0644, 0644},
  };
  for (const auto& c : cases) {
    const fs::path file = directory / "out.prom";
    fs::remove(file);
    if (c.oldMode) {
      std::ofstream(file) << "old";
      ASSERT_EQ(chmod(file.c_str(), *c.oldMode), 0);
    }
    EXPECT_EQ(tarnwick::kernel::ReplaceFile(file, "new\n", c.asked), "") << c.name;
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0) << c.name;
    EXPECT_EQ(status.st_mode & 07777, c.expected) << c.name;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\n") << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1)
        << c.name << ": a temporary file is left";
  }
  umask(umaskBefore);

  const std::string missing = (directory / "gone" / "out.prom").string();
  EXPECT_EQ(tarnwick::kernel::ReplaceFile(missing, "x", 0644),
            "its directory " + (directory / "gone").string() +
                " cannot be opened: No such file or directory");
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whatever another user may put at the name: a link is replaced (its
// target untouched), anything that is no regular file refused at once,
// without being opened (a FIFO would block the writer).
TEST(FileReplacer, ReplacesALinkAndRefusesWhatIsNoRegularFile) {
  const struct {
    const char* name;
    void (*make)(const fs::path& at, const fs::path& victim);
    const char* refusal;  // "" when the file is written
  } cases[] = {
      {"link to a file", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }, ""},
      {"dangling link", [](const fs::path& at, const fs::path&) { fs::create_symlink("/nonexistent/x", at); }, ""},
      {"link to /dev/null", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/null", at); }, ""},
      {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       "a FIFO is there, not a regular file"},
      {"directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
       "a directory is there, not a regular file"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch("tarnwick-replace");
    const fs::path victim = scratch.path() / "victim";
    std::ofstream(victim) << "keep";
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const fs::path file = scratch.path() / "out.prom";
    c.make(file, victim);
    tarnwick::kernel::FileReplacer replacer;
    EXPECT_EQ(replacer.Open(file), c.refusal) << c.name;
    EXPECT_EQ(replacer.Replace("new\n", 0644), c.refusal) << c.name;
    EXPECT_EQ(Slurp(victim), "keep") << c.name;
    struct stat status {};
    ASSERT_EQ(stat(victim.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << c.name;
    if (*c.refusal == '\0') {
      EXPECT_FALSE(fs::is_symlink(file)) << c.name;
      EXPECT_EQ(Slurp(file), "new\n") << c.name;
    }
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"out.prom", "victim"})) << c.name;
  }
}

// A second writer of the same file is refused while the first holds the
// lock, and may write once the first is gone.
TEST(FileReplacer, OneWriterAtATime) {
  ScratchDirectory scratch("tarnwick-replace");
  const fs::path file = scratch.path() / "out.prom";
  std::optional<tarnwick::kernel::FileReplacer> first(std::in_place);
  ASSERT_EQ(first->Open(file), "");
  ASSERT_EQ(first->Lock(), "");
  tarnwick::kernel::FileReplacer second;
  ASSERT_EQ(second.Open(file), "");
  EXPECT_EQ(second.Lock(), "another process writes it (it holds .out.prom.lock)");
  first.reset();
  EXPECT_EQ(second.Lock(), "");
}

// A writer killed mid-write leaves ".NAME." and 12 hexadecimal digits: the
// next one removes those older than the age given, and nothing else.
TEST(FileReplacer, RemovesOnlyItsOwnStaleTemporaries) {
  ScratchDirectory scratch("tarnwick-replace");
  const struct {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {".out.prom.0123456789ab", true, true},
      {".out.prom.fedcba987654", false, false},  // a writer's of now
      {".out.prom.0123456789AB", true, false},
      {".out.prom.0123456789a", true, false},
      {".other.prom.0123456789ab", true, false},
      {".out.prom.lock", true, false},
      {"out.prom", true, false},
  };
  for (const auto& c : cases) {
    const fs::path at = scratch.path() / c.name;
    std::ofstream(at) << "half";
    if (c.old) {
      const timeval twoMinutesAgo[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
      ASSERT_EQ(utimes(at.c_str(), twoMinutesAgo), 0);
    }
  }
  fs::create_directory(scratch.path() / ".out.prom.aaaaaaaaaaaa");  // not a file: kept
  tarnwick::kernel::FileReplacer replacer;
  ASSERT_EQ(replacer.Open(scratch.path() / "out.prom"), "");
  EXPECT_EQ(replacer.RemoveStaleTemporaries(std::chrono::seconds(60)), 1);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(scratch.path() / c.name), !c.removed) << c.name;
  }
}

}  // namespace
