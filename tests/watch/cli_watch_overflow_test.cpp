// SPDX-License-Identifier: MIT
// tarnwick-cli watch after its netlink socket overflowed: stopped while
// hundreds of links flap, it loses events; once it runs again its --output
// file must equal a fresh listing, and stay equal through later changes.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/netns.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ChildProcess;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;

constexpr int kLinks = 200;
constexpr auto kCommandLimit = std::chrono::milliseconds(std::chrono::seconds(120));
// A bound on waiting for the watch to catch up, not on its speed: under
// load the kernel's rtnl lock, shared by every namespace, is slow.
constexpr auto kCatchUpLimit = std::chrono::seconds(120);

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The networks of a listing in JSON, or null when it is not one.
nlohmann::json NetworksOf(const std::string& text) {
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.contains("networks")) return nullptr;
  return document["networks"];
}

nlohmann::json FreshNetworks() {
  std::string out;
  if (tarnwick::testing::Shell(TARNWICK_CLI_PATH " list --json", &out) != 0) return nullptr;
  return NetworksOf(out);
}

// Waits until the file's networks are those of a fresh listing; the
// difference when they never are.
std::string FileBecomesTheTruth(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + kCatchUpLimit;
  nlohmann::json seen;
  nlohmann::json truth;
  for (;;) {
    seen = NetworksOf(Slurp(file));
    truth = FreshNetworks();
    if (!truth.is_null() && seen == truth) return "";
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::string missing;
  std::string extra;
  int missingCount = 0;
  int extraCount = 0;
  for (const auto& network : truth.is_array() ? truth : nlohmann::json::array()) {
    if (!seen.is_array() || std::find(seen.begin(), seen.end(), network) == seen.end()) {
      if (++missingCount <= 5) missing += network.value("name", "?") + " ";
    }
  }
  for (const auto& network : seen.is_array() ? seen : nlohmann::json::array()) {
    if (!truth.is_array() || std::find(truth.begin(), truth.end(), network) == truth.end()) {
      if (++extraCount <= 5) extra += network.value("name", "?") + " ";
    }
  }
  return std::to_string(missingCount) + " networks missing from the file (" + missing + "), " +
         std::to_string(extraCount) + " wrong or extra (" + extra + ")";
}

// An ip -batch file of `lines`, run.
::testing::AssertionResult Batch(const std::string& lines) {
  char name[] = "/tmp/tarnwick-flap-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return ::testing::AssertionFailure() << "no temporary file";
  close(fd);
  std::ofstream(name) << lines;
  auto result = Sh({std::string("ip -force -batch ") + name}, kCommandLimit);
  unlink(name);
  return result;
}

// The links d0..d199, each a network of its own with an IPv4 subnet and
// an IPv6 prefix.
std::string MakeLinks() {
  std::string lines;
  for (int i = 0; i < kLinks; ++i) {
    const std::string link = "d" + std::to_string(i);
    const std::string v4 = std::to_string(i / 100 + 1) + "." + std::to_string(i % 100);
    lines += "link add " + link + " type ifb\n";
    lines += "addr add 10." + v4 + ".1/24 dev " + link + "\n";
    lines += "addr add 2001:db8:" + std::to_string(i + 1) + "::1/64 dev " + link + " nodad\n";
    lines += "link set " + link + " up\n";
  }
  return lines;
}

// Every link down and up a few times, addresses coming and going; in the
// end every third link down, every fifth with a second subnet, every
// seventh without its IPv6 prefix.
std::string Flap() {
  std::string lines;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kLinks; ++i) {
      const std::string link = "d" + std::to_string(i);
      const std::string second = "addr add 10.20" + std::to_string(round) + "." +
                                 std::to_string(i) + ".1/24 dev " + link + "\n";
      lines += "link set " + link + " down\n" + second + "link set " + link + " up\n";
      lines += "addr del 10.20" + std::to_string(round) + "." + std::to_string(i) +
               ".1/24 dev " + link + "\n";
    }
  }
  for (int i = 0; i < kLinks; ++i) {
    const std::string link = "d" + std::to_string(i);
    if (i % 3 == 0) lines += "link set " + link + " down\n";
    if (i % 5 == 0) lines += "addr add 10.250." + std::to_string(i) + ".1/24 dev " + link + "\n";
    if (i % 7 == 0) {
      lines += "addr del 2001:db8:" + std::to_string(i + 1) + "::1/64 dev " + link + "\n";
    }
  }
  return lines;
}

TEST(CliWatchOverflow, AStalledWatchComesBackWithTheTrueNetworksAndKeepsThem) {
  RunInNetworkNamespace([] {
    // No link-local addresses, and global ones kept while a link is down.
    ASSERT_TRUE(tarnwick::testing::SetSysctl("net.ipv6.conf.default.addr_gen_mode", "1"));
    ASSERT_TRUE(tarnwick::testing::SetSysctl("net.ipv6.conf.default.keep_addr_on_down", "1"));
    ASSERT_TRUE(Batch(MakeLinks()));
    char directory[] = "/tmp/tarnwick-overflow-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const fs::path file = fs::path(directory) / "tarnwick.json";
    struct Cleanup {
      const char* path;
      ~Cleanup() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
      }
    } cleanup{directory};

    ChildProcess watch({TARNWICK_CLI_PATH, "-v", "watch", "--format=json", "--output",
                        file.string()},
                       ChildProcess::Capture::kStdoutAndStderr);
    ASSERT_TRUE(watch.started());
    ASSERT_EQ(FileBecomesTheTruth(file), "") << "before the stall";

    // Stalled (a debugger, a frozen cgroup) while the links flap: the
    // kernel drops what its socket cannot hold.
    ASSERT_EQ(kill(watch.pid(), SIGSTOP), 0);
    const ::testing::AssertionResult flapped = Batch(Flap());
    ASSERT_EQ(kill(watch.pid(), SIGCONT), 0);
    ASSERT_TRUE(flapped);
    EXPECT_EQ(FileBecomesTheTruth(file), "") << "after the stall";

    // And it stays true through the changes that follow.
    ASSERT_TRUE(Batch("link set d0 up\nlink set d1 down\naddr add 10.251.0.1/24 dev d2\n"));
    EXPECT_EQ(FileBecomesTheTruth(file), "") << "after a change since";

    std::string said;
    kill(watch.pid(), SIGTERM);
    watch.ReadOutput(&said, std::chrono::seconds(10));
    EXPECT_EQ(watch.WaitExit(std::chrono::seconds(10)), 143);
    EXPECT_NE(said.find("events were lost (No buffer space available); reading every table "
                        "again"),
              std::string::npos)
        << "the socket never overflowed: the test shows nothing\n"
        << said.substr(0, 2000);
  }, 290);
}

}  // namespace
