// SPDX-License-Identifier: MIT
// Replay files that could make tarnwick-cli hold too much or block: refused
// with a message; memory running out is a message and status 1.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/replay/snapshot_file.h"
#include "tests/cli/cli_test_support.h"
#include "tests/nla/nla_blob_builder.h"
#include "tests/support/child_process.h"

namespace {

namespace test = tarnwick::test;
namespace cli = tarnwick::cli;
using nlohmann::json;

json Result(const std::string& name, const test::Bytes& blob) {
  return {{"name", name},
          {"comment", nullptr},
          {"context", nullptr},
          {"queryString", nullptr},
          {"blob", test::Hex(blob)}};
}

// A chain whose blobs overlap, each next offset 4 bytes on: the walk makes a
// whole record for every 4 bytes of blob.
test::Bytes DenseChain(std::size_t bytes) {
  test::Bytes blob(bytes);
  for (std::size_t offset = 0; offset + 4 < bytes; offset += 4) {
    test::SetNextOffset(&blob, offset, static_cast<DWORD>(offset + 4));
  }
  blob.resize(bytes);
  return blob;
}

class ReplayLimits : public testing::Test {
 protected:
  test::ScratchDirectory scratch_;
};

TEST_F(ReplayLimits, UnusableFilesAreRefusedWithStatusTwoAndSayWhy) {
  const std::string dense = scratch_.Write(
      "dense.json", test::SnapshotDocument({Result("dense", DenseChain(64 << 10))}).dump());
  const std::string directory = scratch_.File("dir");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string fifo = scratch_.File("fifo");  // no writer: an open that waits would hang
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dense, "blob chains make more than"},
      {directory, "is a directory"},
      {fifo, "is a FIFO"},
      {"/dev/null", "is a character device"},
      {"/dev/zero", "is a character device"},
      {scratch_.File("missing"), "cannot be opened (No such file or directory)"},
  };
  for (const auto& c : cases) {
    for (auto command : {cli::RunListCommand, cli::RunRecordCommand}) {
      cli::Arguments args = {"--replay", c.path};
      if (command == cli::RunRecordCommand) args.push_back(scratch_.File("out.json"));
      const test::CommandRun run = test::RunInProcess(command, args);
      EXPECT_EQ(run.status, 2) << c.path;
      EXPECT_EQ(run.err.rfind("tarnwick-cli: " + c.path + ": ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "") << c.path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(scratch_.File("out.json")));
}

// The budget leaves room for what a provider reports: many networks, and a
// network with many member interfaces, in a compact file.
TEST_F(ReplayLimits, LargeRealisticFilesStillLoad) {
  json many = json::array();
  for (int i = 0; i < 3000; ++i) {
    // Not "e" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) inside operator+.
    const std::string interface = std::string("e").append(std::to_string(i));
    many.push_back(Result("10." + std::to_string(i >> 8) + "." + std::to_string(i & 255) + ".0/24",
                          test::Chain({test::InterfaceBlob(6, 1000000, interface),
                                       test::ConnectivityBlob(1, 2)})));
  }
  std::vector<test::Bytes> members;
  for (int i = 0; i < 3000; ++i) members.push_back(test::InterfaceBlob(6, 1000, "m"));
  members.push_back(test::ConnectivityBlob(1, 2));
  many.push_back(Result("10.255.0.0/16", test::Chain(members)));

  const std::string path = scratch_.Write("many.json", test::SnapshotDocument(many).dump());
  std::vector<tarnwick::sockets::NetworkResult> results;
  std::string error;
  ASSERT_TRUE(tarnwick::replay::LoadSnapshotFile(path, &results, &error)) << error;
  EXPECT_EQ(tarnwick::replay::CountChainRecords(results, SIZE_MAX), 2 * 3000 + 3001u);
}

// Counted as the NLA client's walk makes them: a chain that leads back ends,
// a next offset past the blob's end ends it.
TEST_F(ReplayLimits, ChainRecordsAreCountedAsTheWalkMakesThem) {
  test::Bytes loop = test::Chain({test::ConnectivityBlob(1, 2), test::ConnectivityBlob(1, 1)});
  test::SetNextOffset(&loop, 20, 0 + 20);  // the second blob points at itself
  test::Bytes back = test::Chain({test::ConnectivityBlob(1, 2), test::ConnectivityBlob(1, 1)});
  test::SetNextOffset(&back, 20, 0);  // 0 ends the chain
  test::Bytes beyond = test::ConnectivityBlob(1, 2);
  test::SetNextOffset(&beyond, 0, 20);  // the blob's own size: past its end
  test::Bytes cut(10, 0);               // the second blob's next offset lies beyond the end
  cut[8] = 4;
  const struct {
    const char* name;
    test::Bytes blob;
    std::size_t records;
  } cases[] = {
      {"loop", loop, 2},
      {"end", back, 2},
      {"beyond", beyond, 1},
      {"cut", cut, 2},
      {"dense", DenseChain(400), 99},
  };
  for (const auto& c : cases) {
    tarnwick::sockets::NetworkResult result;
    result.blob = c.blob;
    EXPECT_EQ(tarnwick::replay::CountChainRecords({result}, SIZE_MAX), c.records) << c.name;
    BLOB blob{static_cast<ULONG>(c.blob.size()), const_cast<BYTE*>(c.blob.data())};
    WSAQUERYSETW query{};
    query.lpBlob = &blob;
    NetworkInfo entry;
    BuildNetworkInfo(&query, &entry);
    EXPECT_EQ(entry.blobs.size(), c.records) << c.name;
    EXPECT_EQ(tarnwick::replay::CountChainRecords({result}, 0), c.records > 0 ? 1u : 0u) << c.name;
  }
}

// Memory runs out while a large (valid) file is read: the program says so
// and exits 1 instead of aborting. Address-space limits and the sanitizers'
// shadow memory do not mix, so this runs in the plain build only.
TEST_F(ReplayLimits, OutOfMemoryIsAMessageAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not work under the sanitizers";
#endif
  const std::string path = scratch_.Write(
      "large.json", test::SnapshotDocument({Result("large", test::Bytes(8 << 20))}).dump());
  const std::string err = scratch_.File("stderr");
  tarnwick::testing::ChildProcess child(
      {TARNWICK_CLI_PATH, "list", "--replay", path}, tarnwick::testing::ChildProcess::Capture::kNone,
      -1, [&err] {
        // Room for the program, not for the file's text twice over.
        const rlimit limit{32u << 20, 32u << 20};
        setrlimit(RLIMIT_AS, &limit);
        if (!freopen("/dev/null", "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(120);
      });
  ASSERT_TRUE(child.started());
  const std::optional<int> waited = child.WaitStatus(tarnwick::testing::kStepLimit);
  ASSERT_TRUE(waited.has_value()) << "still running after the step limit; killed";
  const int status = *waited;
  std::ifstream in(err);
  const std::string message(std::istreambuf_iterator<char>(in), {});
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << message;
  EXPECT_EQ(WEXITSTATUS(status), 1) << message;
  EXPECT_NE(message.find("out of memory"), std::string::npos) << message;
}

}  // namespace
