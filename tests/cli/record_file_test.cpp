// SPDX-License-Identifier: MIT
// tarnwick-cli record: the target holds the old snapshot or the whole new
// one, never a part, and no temporary file is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/cli/cli_test_support.h"
#include "tests/nla/nla_blob_builder.h"
#include "tests/support/netns.h"

namespace {

namespace test = tarnwick::test;
namespace cli = tarnwick::cli;
using nlohmann::json;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RecordFile : public testing::Test {
 protected:
  // A snapshot of some 20 KB, larger than what is left on a full disk.
  std::string Input() {
    json results = json::array();
    for (int i = 0; i < 100; ++i) {
      results.push_back({{"name", "10.0." + std::to_string(i) + ".0/24"},
                         {"comment", nullptr},
                         {"context", nullptr},
                         {"queryString", nullptr},
                         {"blob", test::Hex(test::ConnectivityBlob(1, 2))}});
    }
    return scratch_.Write("in.json", test::SnapshotDocument(results).dump());
  }

  test::ScratchDirectory scratch_;
};

TEST_F(RecordFile, ReplacesTheTargetWholeAndKeepsItsMode) {
  const std::string in = Input();
  const std::string out = scratch_.Write("out.json", "old");
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);

  const test::CommandRun run = test::RunInProcess(cli::RunRecordCommand, {"--replay", in, out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(json::parse(Slurp(out))["results"].size(), 100u);
  struct stat status {};
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(scratch_.File("")), (std::vector<std::string>{"in.json", "out.json"}));
}

// A symbolic link at the name is replaced, never followed: whoever may write
// the directory cannot send the snapshot onto another file. Anything else
// that is no regular file is refused in one line.
TEST_F(RecordFile, ReplacesALinkAndRefusesWhatIsNoRegularFile) {
  const std::string in = Input();
  const std::string victim = scratch_.Write("victim", "keep");
  const std::string link = scratch_.File("link.json");
  std::filesystem::create_symlink(victim, link);
  const test::CommandRun run = test::RunInProcess(cli::RunRecordCommand, {"--replay", in, link});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(json::parse(Slurp(link))["results"].size(), 100u);
  EXPECT_EQ(Slurp(victim), "keep");

  const std::string fifo = scratch_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string target;
    std::string reason;
  } cases[] = {
      {fifo, "a FIFO is there, not a regular file"},
      {"/dev/null", "a character device is there, not a regular file"},
  };
  for (const auto& c : cases) {
    const test::CommandRun refused =
        test::RunInProcess(cli::RunRecordCommand, {"--replay", in, c.target});
    EXPECT_EQ(refused.status, 1) << c.target;
    EXPECT_EQ(refused.err, "tarnwick-cli: " + c.target + ": cannot be written (" + c.reason + ")\n");
  }
  struct stat device {};
  ASSERT_EQ(stat("/dev/null", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
}

// The temporary file reaches the disk before it takes the target's name:
// else a crash after the rename could leave an empty or partial target.
TEST_F(RecordFile, SyncsTheTemporaryFileBeforeTheRename) {
  const std::string in = Input();
  const std::string out = scratch_.Write("out.json", "old");
  const std::string log = scratch_.File("sync.log");
  const std::string command = "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 "
                              "TARNWICK_SYNC_LOG='" + log + "' LD_PRELOAD='" +
                              TARNWICK_SYNC_SHIM_PATH + "' '" + TARNWICK_CLI_PATH +
                              "' record --replay '" + in + "' '" + out + "'";
  ASSERT_EQ(tarnwick::testing::Shell(command), 0);
  EXPECT_EQ(json::parse(Slurp(out))["results"].size(), 100u);

  std::vector<std::string> synced;
  std::string renamed;
  std::istringstream lines(Slurp(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("fsync ")) synced.push_back(line.substr(6));
    if (line.starts_with("rename ")) {
      ASSERT_TRUE(renamed.empty()) << "renamed twice:\n" << Slurp(log);
      renamed = line.substr(7);
      const std::string from = renamed.substr(0, renamed.find(' '));
      EXPECT_EQ(renamed.substr(from.size() + 1), out);
      EXPECT_NE(std::find(synced.begin(), synced.end(), from), synced.end())
          << "renamed before it was synced:\n" << Slurp(log);
    }
  }
  EXPECT_FALSE(renamed.empty()) << Slurp(log);
}

TEST_F(RecordFile, FailuresKeepTheOldFileAndSayWhy) {
  const std::string in = Input();
  const std::string directory = scratch_.File("dir");
  std::filesystem::create_directory(directory);
  const struct {
    std::string target;
    std::string reason;
  } cases[] = {
      {directory, "a directory is there, not a regular file"},
      {scratch_.File("no-such-dir/out.json"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    const test::CommandRun run =
        test::RunInProcess(cli::RunRecordCommand, {"--replay", in, c.target});
    EXPECT_EQ(run.status, 1) << c.target;
    EXPECT_NE(run.err.find(c.target + ": cannot be written"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  EXPECT_EQ(Entries(scratch_.File("")), (std::vector<std::string>{"dir", "in.json"}));
}

// A full file system, made for the test: a small tmpfs in a mount namespace
// of its own (through a user namespace when not root).
TEST_F(RecordFile, FullDiskKeepsTheOldFileByteForByte) {
  const std::string unshare =
      geteuid() == 0 ? "unshare --mount" : "unshare --user --map-root-user --mount";
  if (tarnwick::testing::Shell(unshare + " mount -t tmpfs -o size=64k none /tmp") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace (neither root nor user namespaces)";
  }
  const std::string in = Input();
  const std::string old = test::SnapshotDocument(json::array()).dump();
  const std::string saved = scratch_.Write("old.json", old);
  const std::string disk = scratch_.File("disk");
  std::filesystem::create_directory(disk);
  // Inside the namespace: the old snapshot, then fill the disk, then record
  // onto it; what is left is copied out of the tmpfs for the checks.
  const std::string script =
      "mount -t tmpfs -o size=64k none '" + disk + "' && cp '" + saved + "' '" + disk +
      "/snap.json' && { dd if=/dev/zero of='" + disk +
      "/fill' bs=1k 2>/dev/null; true; } && { '" TARNWICK_CLI_PATH "' record --replay '" + in +
      "' '" + disk + "/snap.json' 2>'" + scratch_.File("err") + "'; echo \\$? >'" +
      scratch_.File("status") + "'; } && cp '" + disk + "/snap.json' '" + scratch_.File("after") +
      "' && ls -A '" + disk + "' >'" + scratch_.File("entries") + "'";
  std::string output;
  ASSERT_EQ(tarnwick::testing::Shell(unshare + " sh -c \"" + script + "\"", &output), 0) << output;

  EXPECT_EQ(Slurp(scratch_.File("status")), "1\n");
  EXPECT_EQ(Slurp(scratch_.File("after")), old);
  EXPECT_EQ(Slurp(scratch_.File("entries")), "fill\nsnap.json\n");
  const std::string err = Slurp(scratch_.File("err"));
  EXPECT_NE(err.find("snap.json: cannot be written (No space left on device)"), std::string::npos)
      << err;
}

}  // namespace
