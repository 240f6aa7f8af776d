// SPDX-License-Identifier: MIT
// tarnwick-cli watch --output: the file holds the current listing at start
// and after every change, is never seen half-written by a reader beside a
// burst of changes, is 0644 whatever the umask, leaves no temporary file,
// and a full disk is said and outlived.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/netns.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ChildProcess;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A directory of its own, removed afterwards.
struct Directory {
  fs::path path;
  Directory() {
    std::string pattern = (fs::temp_directory_path() / "tarnwick-output-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Directory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
    return names;
  }
};

// The watch writing FILE, standard error on a pipe, under umask 077.
ChildProcess StartWatch(const std::string& arguments) {
  return ChildProcess({"/bin/sh", "-c",
                       "umask 077; exec " TARNWICK_CLI_PATH " watch " + arguments + " 2>&1"},
                      ChildProcess::Capture::kStdout);
}

// A whole Prometheus text file: every line a HELP, a TYPE or a sample, as
// many internet samples as tarnwick_networks says, the watch's counter last
// but one. Returns "" or what is wrong.
std::string PrometheusProblem(const std::string& text) {
  static const std::regex line(
      R"((# HELP [a-z_]+ .+|# TYPE [a-z_]+ (gauge|counter)|[a-z_]+(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? [0-9.]+))");
  if (text.empty() || text.back() != '\n') return "not ended by a line feed";
  std::istringstream in(text);
  long networks = -1;
  long internet = 0;
  std::string last;
  for (std::string l; std::getline(in, l); last = l) {
    if (!std::regex_match(l, line)) return "bad line: " + l;
    if (l.starts_with("tarnwick_networks ")) networks = std::stol(l.substr(18));
    if (l.starts_with("tarnwick_network_internet{")) ++internet;
  }
  if (networks != internet) return "tarnwick_networks differs from its networks";
  if (!last.starts_with("tarnwick_last_change_timestamp_seconds ")) return "cut short: " + last;
  return "";
}

std::string JsonProblem(const std::string& text) {
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) return "not JSON";
  if (!document.contains("networks") || !document.contains("report")) return "not a listing";
  return "";
}

// A change of the networks: vb's address comes or goes.
constexpr const char* kToggle =
    "ip addr del 10.8.0.1/24 dev vb 2>/dev/null || ip addr add 10.8.0.1/24 dev vb";

long ChangesTotal(const std::string& text) {
  const std::size_t at = text.find("\ntarnwick_changes_total ");
  return at == std::string::npos ? -1 : std::stol(text.substr(at + 24));
}

// Changes the networks until the file's counter passes `seen`: from outside
// there is no telling when the watch's request is registered.
long ChangeUntilCounted(const fs::path& file, long seen) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (!Sh({kToggle})) return -1;
    for (int poll = 0; poll < 10; ++poll) {
      if (const long total = ChangesTotal(Slurp(file)); total > seen) return total;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return -1;
}

void MakeNetwork() {
  ASSERT_TRUE(Sh({"ip link add va type veth peer name vb", "ip link set va up", "ip link set vb up",
                  "ip addr add 10.7.0.1/24 dev va"}));
}

// A reader in a loop beside a burst of changes (an address comes and goes) parses every
// version it sees, in either format; the file is 0644 under umask 077 and
// nothing but it is left in the directory.
TEST(CliWatchOutput, EveryVersionAReaderSeesIsWhole) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    const struct {
      const char* format;
      const char* name;
      std::string (*problem)(const std::string&);
    } cases[] = {
        {"prometheus", "tarnwick.prom", PrometheusProblem},
        {"json", "tarnwick.json", JsonProblem},
    };
    for (const auto& c : cases) {
      Directory directory;
      const fs::path file = directory.path / c.name;
      ChildProcess watch = StartWatch(std::string("--format=") + c.format + " --output " +
                                      file.string());
      for (int poll = 0; poll < 200 && !fs::exists(file); ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(fs::exists(file)) << c.format << ": not written at start";
      if (c.problem == PrometheusProblem) {
        EXPECT_EQ(ChangesTotal(Slurp(file)), 0) << Slurp(file);
        EXPECT_GE(ChangeUntilCounted(file, 0), 1) << Slurp(file);
      }

      std::atomic<bool> done{false};
      std::set<std::string> versions;
      std::string problems;
      std::thread reader([&] {
        while (!done) {
          const std::string text = Slurp(file);
          if (versions.insert(text).second) {
            if (const std::string problem = c.problem(text); !problem.empty()) {
              problems += problem + "\n--\n" + text + "\n";
            }
          }
        }
      });
      ASSERT_TRUE(Sh({"ip addr flush dev vb scope global",
                      "for i in $(seq 1 30); do ip addr add 10.9.0.1/24 dev vb; sleep 0.02;"
                      " ip addr del 10.9.0.1/24 dev vb; sleep 0.02; done"}));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      done = true;
      reader.join();
      EXPECT_EQ(problems, "") << c.format;
      EXPECT_GE(versions.size(), 2u) << c.format << ": the burst's changes were not written";

      struct stat status {};
      ASSERT_EQ(stat(file.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0644u) << c.format;
      kill(watch.pid(), SIGTERM);
      EXPECT_EQ(watch.WaitExit(std::chrono::seconds(10)), 143) << c.format;
      EXPECT_EQ(directory.Entries(), std::vector<std::string>{c.name}) << c.format;
    }
  });
}

// A full disk: the failure is said once, the watch goes on, and the next
// change once there is room writes the file again. On a small tmpfs in a
// mount namespace of the test's own.
TEST(CliWatchOutput, AFullDiskIsSaidAndTheNextChangeWritesAgain) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Directory directory;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", directory.path.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace";
    }
    struct Unmount {
      const fs::path& path;
      ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{directory.path};
    const fs::path file = directory.path / "tarnwick.prom";
    ChildProcess watch = StartWatch("-f prometheus -o " + file.string());
    const long first = ChangeUntilCounted(file, 0);
    ASSERT_GE(first, 1);

    // Fill the disk, then change the networks: the write fails.
    {
      std::ofstream fill(directory.path / "fill", std::ios::binary);
      const std::string block(4096, 'x');
      for (int i = 0; i < 64 && fill; ++i) fill << block << std::flush;
    }
    ASSERT_TRUE(Sh({kToggle}));
    std::string err;
    const std::string full = "tarnwick.prom: cannot be written (No space left on device); "
                             "trying again at the next change\n";
    for (int poll = 0; poll < 100 && err.find(full) == std::string::npos; ++poll) {
      watch.ReadOutput(&err, std::chrono::milliseconds(100));
    }
    EXPECT_NE(err.find(full), std::string::npos) << err;
    EXPECT_EQ(ChangesTotal(Slurp(file)), first) << "the old file stays whole";
    EXPECT_EQ(directory.Entries().size(), 2u) << "a temporary file is left";

    fs::remove(directory.path / "fill");
    EXPECT_GT(ChangeUntilCounted(file, first), first);
    for (int poll = 0; poll < 50 && err.find("written again") == std::string::npos; ++poll) {
      watch.ReadOutput(&err, std::chrono::milliseconds(100));
    }
    EXPECT_NE(err.find("tarnwick.prom: written again\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(full), err.rfind(full)) << "said more than once:\n" << err;
    EXPECT_EQ(PrometheusProblem(Slurp(file)), "");
    kill(watch.pid(), SIGTERM);
    EXPECT_EQ(watch.WaitExit(std::chrono::seconds(10)), 143);
  });
}

}  // namespace
