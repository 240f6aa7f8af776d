// SPDX-License-Identifier: MIT
// tarnwick-cli watch --output: the file holds the current listing at start
// and after every change, is never seen half-written by a reader beside a
// burst of changes, is 0644 whatever the umask, leaves no temporary file;
// a full disk is said and retried until it is outlived, with no change
// needed; the file is rewritten at every heartbeat; what stands at its
// name is replaced or refused, never followed; one watch per file, and a
// killed one's temporaries go at the next start.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/netns.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ChildProcess;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::ScratchDirectory;
using tarnwick::testing::Sh;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
      ScratchDirectory directory("tarnwick-output");
      const fs::path file = directory.path() / c.name;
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
      const std::string lock = std::string(1, '.').append(c.name).append(".lock");
      EXPECT_EQ(directory.Entries(), (std::set<std::string>{c.name, lock})) << c.format;
    }
  });
}

// A small tmpfs over `directory` in a mount namespace of the test's own
// (the test runs in a process of its own); false when none can be made.
bool MountTmpfs(const fs::path& directory, unsigned long flags = 0) {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", directory.c_str(), "tmpfs", flags, "size=64k") == 0;
}

// Reads the watch's standard error (and output) until it holds `text`.
bool WaitForMessage(ChildProcess& watch, std::string* err, const std::string& text,
                    std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (err->find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
    watch.ReadOutput(err, std::chrono::milliseconds(100));
  }
  return err->find(text) != std::string::npos;
}

// A full disk: the failure is said once, the watch goes on, and once there
// is room the file is written again on the retry schedule, with no change
// of the networks needed. On a small tmpfs in a mount namespace.
TEST(CliWatchOutput, AFullDiskIsSaidAndRetriedUntilThereIsRoom) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    ScratchDirectory directory("tarnwick-output");
    if (!MountTmpfs(directory.path())) GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace";
    struct Unmount {
      const fs::path& path;
      ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{directory.path()};
    const fs::path file = directory.path() / "tarnwick.prom";
    ChildProcess watch = StartWatch("-f prometheus -o " + file.string());
    const long first = ChangeUntilCounted(file, 0);
    ASSERT_GE(first, 1);

    // Fill the disk, then change the networks: the write fails.
    {
      std::ofstream fill(directory.path() / "fill", std::ios::binary);
      const std::string block(4096, 'x');
      for (int i = 0; i < 64 && fill; ++i) fill << block << std::flush;
    }
    ASSERT_TRUE(Sh({kToggle}));
    std::string err;
    const std::string full = "tarnwick.prom: cannot be written (No space left on device); "
                             "trying again, at most 30 s apart\n";
    EXPECT_TRUE(WaitForMessage(watch, &err, full, std::chrono::seconds(10))) << err;
    EXPECT_EQ(ChangesTotal(Slurp(file)), first) << "the old file stays whole";
    EXPECT_EQ(directory.Entries(), (std::set<std::string>{".tarnwick.prom.lock", "fill", "tarnwick.prom"}))
        << "a temporary file is left";

    // Room again, and no change: a retry writes the change that failed.
    fs::remove(directory.path() / "fill");
    EXPECT_TRUE(WaitForMessage(watch, &err, "tarnwick.prom: written again\n", std::chrono::seconds(40)))
        << err;
    EXPECT_GT(ChangesTotal(Slurp(file)), first);
    EXPECT_EQ(err.find(full), err.rfind(full)) << "said more than once:\n" << err;
    EXPECT_EQ(PrometheusProblem(Slurp(file)), "");
    kill(watch.pid(), SIGTERM);
    EXPECT_EQ(watch.WaitExit(std::chrono::seconds(10)), 143);
  });
}

double Gauge(const std::string& text, const std::string& series) {
  const std::size_t at = text.find("\n" + series + " ");
  return at == std::string::npos ? -1 : std::stod(text.substr(at + series.size() + 2));
}

// With no change at all the file is written again at every heartbeat, so
// that its age tells a stuck writer; it says when the watch started, and
// that is the last change's time before the first change.
TEST(CliWatchOutput, TheFileIsRewrittenAtEveryHeartbeatAndCarriesTheStart) {
  RunInNetworkNamespace([] {
    // No IPv6 link-local addresses to arrive after the start: a quiet host.
    ASSERT_TRUE(Sh({"echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6"}));
    MakeNetwork();
    ScratchDirectory directory("tarnwick-output");
    const fs::path file = directory.path() / "tarnwick.prom";
    const double before = static_cast<double>(time(nullptr));
    ChildProcess watch = StartWatch("-f prometheus --heartbeat 1 -o " + file.string());
    for (int poll = 0; poll < 200 && !fs::exists(file); ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(file));
    std::string text = Slurp(file);
    const double start = Gauge(text, "tarnwick_watch_start_time_seconds");
    EXPECT_GE(start, before - 1) << text;
    EXPECT_LE(start, static_cast<double>(time(nullptr)) + 1) << text;
    if (ChangesTotal(text) == 0) {
      EXPECT_EQ(Gauge(text, "tarnwick_last_change_timestamp_seconds"), start) << text;
    }
    EXPECT_NE(text.find("\ntarnwick_build_info{version=\""), std::string::npos) << text;

    // Written again with the same content: a change in between (which
    // this test does not make) starts the wait anew.
    struct stat first {};
    ASSERT_EQ(stat(file.c_str(), &first), 0);
    bool rewritten = false;
    for (int poll = 0; poll < 150 && !rewritten; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      struct stat later {};
      ASSERT_EQ(stat(file.c_str(), &later), 0);
      if (later.st_ino == first.st_ino) continue;
      const std::string now = Slurp(file);
      rewritten = now == text;
      if (!rewritten) {
        text = now;
        first = later;
      }
    }
    EXPECT_TRUE(rewritten) << "not written again within 15 s";
    kill(watch.pid(), SIGTERM);
    EXPECT_EQ(watch.WaitExit(std::chrono::seconds(10)), 143);
  });
}

// What another user may have put at the name: a link is replaced and its
// target left alone; a FIFO, a directory and a device are refused in one
// line, and so is a directory that cannot be written, at start, with
// status 1 (so that a service manager sees it and restarts the watch).
TEST(CliWatchOutput, WhatStandsAtTheNameIsReplacedOrRefused) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    const struct {
      const char* name;
      std::function<void(const fs::path& file, const fs::path& victim)> make;
      std::string refusal;  // "": the watch runs
    } cases[] = {
        {"link", [](const fs::path& file, const fs::path& victim) { fs::create_symlink(victim, file); }, ""},
        {"FIFO", [](const fs::path& file, const fs::path&) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
         "tarnwick.prom: a FIFO is there, not a regular file\n"},
        {"directory", [](const fs::path& file, const fs::path&) { fs::create_directory(file); },
         "tarnwick.prom: a directory is there, not a regular file\n"},
        {"device", [](const fs::path& file, const fs::path&) {
           ASSERT_EQ(mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
         "tarnwick.prom: a character device is there, not a regular file\n"},
        {"read-only directory", [](const fs::path& file, const fs::path&) {
           ASSERT_TRUE(MountTmpfs(file.parent_path(), MS_RDONLY)); },
         "tarnwick.prom: its lock .tarnwick.prom.lock cannot be opened: Read-only file system\n"},
    };
    for (const auto& c : cases) {
      ScratchDirectory outside("tarnwick-output");
      const fs::path victim = outside.path() / "victim";
      std::ofstream(victim) << "keep";
      ScratchDirectory directory("tarnwick-output");
      const fs::path file = directory.path() / "tarnwick.prom";
      c.make(file, victim);
      ChildProcess watch = StartWatch("-f prometheus -o " + file.string());
      if (c.refusal.empty()) {
        for (int poll = 0; poll < 200 && fs::is_symlink(file); ++poll) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(PrometheusProblem(Slurp(file)), "") << c.name;
        kill(watch.pid(), SIGTERM);
        EXPECT_EQ(watch.WaitExit(std::chrono::seconds(10)), 143) << c.name;
      } else {
        EXPECT_EQ(watch.WaitExit(std::chrono::seconds(10)), 1) << c.name;
        std::string err;
        watch.ReadOutput(&err, std::chrono::seconds(5));
        EXPECT_EQ(err, "tarnwick-cli: " + directory.path().string() + "/" + c.refusal)
            << c.name;
      }
      EXPECT_EQ(Slurp(victim), "keep") << c.name;
      umount2(directory.path().c_str(), MNT_DETACH);
    }
  });
}

// One watch per file: a second is refused while the first runs. A watch
// killed mid-write leaves its temporary; the next start removes those more
// than a minute old (not a live writer's), and no other file.
TEST(CliWatchOutput, OneWatchPerFileAndAKilledOnesTemporariesGo) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    ScratchDirectory directory("tarnwick-output");
    const fs::path file = directory.path() / "tarnwick.prom";
    ChildProcess first = StartWatch("-f prometheus -o " + file.string());
    for (int poll = 0; poll < 200 && !fs::exists(file); ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(file));
    ChildProcess second = StartWatch("-f prometheus -o " + file.string());
    EXPECT_EQ(second.WaitExit(std::chrono::seconds(10)), 1);
    std::string err;
    second.ReadOutput(&err, std::chrono::seconds(5));
    EXPECT_EQ(err, "tarnwick-cli: " + file.string() +
                       ": another process writes it (it holds .tarnwick.prom.lock)\n");

    kill(first.pid(), SIGKILL);
    ASSERT_TRUE(first.WaitStatus(std::chrono::seconds(10)));
    const struct {
      const char* name;
      bool old;
      bool kept;
    } leftovers[] = {
        {".tarnwick.prom.0123456789ab", true, false},
        {".tarnwick.prom.a1b2c3d4e5f6", false, true},
        {".tarnwick.json.0123456789ab", true, true},
        {"other.prom", true, true},
    };
    for (const auto& l : leftovers) {
      std::ofstream(directory.path() / l.name) << "tarnwick_networks 1\n";
      if (l.old) {
        const timespec times[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (directory.path() / l.name).c_str(), times, 0), 0);
      }
    }
    ChildProcess third = StartWatch("-f prometheus -o " + file.string());
    EXPECT_GE(ChangeUntilCounted(file, 0), 1) << "the next watch does not write";
    for (const auto& l : leftovers) EXPECT_EQ(fs::exists(directory.path() / l.name), l.kept) << l.name;
    kill(third.pid(), SIGTERM);
    EXPECT_EQ(third.WaitExit(std::chrono::seconds(10)), 143);
  });
}

}  // namespace
