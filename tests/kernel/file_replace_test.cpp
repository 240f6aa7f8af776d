// SPDX-License-Identifier: MIT
// Replacing a file whole: the mode asked for or the replaced file's, whatever
// the umask, and nothing left behind when the directory is not there.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/kernel/file_replace.h"

namespace {

namespace fs = std::filesystem;

// Runs ReplaceFile through combinations of old and requested mode in one scratch directory,
// checking mode, content and leftovers after each, then tries a directory that does not exist. An
// empty string from ReplaceFile means success; otherwise it is the error text.
TEST(FileReplace, GivesTheModeAskedForOrKeepsTheReplacedFilesWhateverTheUmask) {
  // mkdtemp overwrites the X characters in place, so it needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "tarnwick-replace-XXXXXX").string();
  const fs::path directory = mkdtemp(pattern.data());
  // The umask belongs to the whole process, so it is restored below. With 077 a plain 0666
  // creation gives 0600, which makes a lost group or other bit visible.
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
      // chmod ignores the umask, so 0640 can be set here although creation could not give it.
      ASSERT_EQ(chmod(file.c_str(), *c.oldMode), 0);
    }
    EXPECT_EQ(tarnwick::kernel::ReplaceFile(file, "new\n", c.asked), "") << c.name;
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0) << c.name;
    // Masks off the file type bits that st_mode also holds.
    EXPECT_EQ(status.st_mode & 07777, c.expected) << c.name;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\n") << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1)
        << c.name << ": a temporary file is left";
  }
  umask(umaskBefore);

  const std::string missing = (directory / "gone" / "out.prom").string();
  EXPECT_EQ(tarnwick::kernel::ReplaceFile(missing, "x", 0644),
            "a temporary file in " + (directory / "gone").string() +
                " cannot be made: No such file or directory");
  fs::remove_all(directory);
}

}  // namespace
