// SPDX-License-Identifier: MIT
// tarnwick-cli watch as a user runs it: a line per change at once, saying
// what changed; --count ends it with status 0, SIGINT and SIGTERM with 130
// and 143; a reader that goes away ends it at once, and so does the deletion
// of the namespace that -n entered.
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/json_schema.h"
#include "tests/support/netns.h"

namespace {

using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;

// The program with its standard output on a pipe; killed with all it
// started if it still runs when the test is done with it.
struct Watch {
  tarnwick::testing::ChildProcess program;
  const pid_t pid;
  int out;
  std::string pending;  // read and not yet taken as lines

  // `prefix` runs in the shell before the program (traps, for one), and
  // `options` before the command.
  explicit Watch(const std::string& arguments, const std::string& prefix = "",
                 const std::string& options = "")
      : program({"/bin/sh", "-c",
                 prefix + "exec " + TARNWICK_CLI_PATH + " " + options + "watch " + arguments},
                tarnwick::testing::ChildProcess::Capture::kStdout),
        pid(program.pid()),
        out(program.outputFd()) {}

  // The next line, or "" when none comes within the time (or at the end).
  std::string Line(int milliseconds = 10000) {
    for (;;) {
      if (auto end = pending.find('\n'); end != std::string::npos) {
        std::string line = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        return line;
      }
      pollfd ready{out, POLLIN, 0};
      if (poll(&ready, 1, milliseconds) != 1) return "";
      char buffer[4096];
      ssize_t got = read(out, buffer, sizeof buffer);
      if (got <= 0) return "";
      pending.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // The exit status, or -1 when it did not end in time (then it is killed).
  int Status(int milliseconds = 10000) {
    return program.WaitExit(std::chrono::milliseconds(milliseconds)).value_or(-1);
  }

  void CloseOutput() {
    program.CloseOutput();
    out = -1;
  }
};

// The links' IPv6 link-local addresses count once duplicate address
// detection is done: a watch started before then would report vb turning
// ad hoc as a change of its own, so the network is made whole first.
void MakeNetwork() {
  ASSERT_TRUE(Sh({"ip link add va type veth peer name vb", "ip link set va up", "ip link set vb up",
                  "ip addr add 10.7.0.1/24 dev va",
                  "for i in $(seq 600); do [ -z \"$(ip -6 addr show tentative)\" ] && "
                  "[ \"$(ip -6 -o addr show scope link | wc -l)\" = 2 ] && exit 0; sleep 0.1; done; "
                  "exit 1"}));
}

// Changes the networks until the watch reports a change: from outside the
// process there is no telling when its request is registered, and a change
// made before that is, rightly, none.
std::string NextChange(Watch& watch, const char* change, const char* undo) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (!Sh({attempt % 2 == 0 ? change : undo})) return "";
    if (std::string line = watch.Line(500); !line.empty()) return line;
  }
  return "";
}

TEST(CliWatch, PrintsATimestampedLinePerChangeAndEndsAfterCount) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Watch watch("--count 2");
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z change(: .+)?\n)");
    EXPECT_TRUE(std::regex_match(NextChange(watch, "ip link set vb down", "ip link set vb up"), line));
    EXPECT_TRUE(std::regex_match(NextChange(watch, "ip link set vb up", "ip link set vb down"), line));
    EXPECT_EQ(watch.Status(), 0);
  });
}

// Every line is one JSON object on its own, valid against the schema, with
// the new listing inside it.
TEST(CliWatch, JsonLinesAndTheNewListing) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Watch watch("--json --list --count 1");
    const std::string line =
        NextChange(watch, "ip addr add 10.8.0.1/24 dev vb", "ip addr del 10.8.0.1/24 dev vb");
    std::string lines = line;
    for (std::string l = watch.Line(); !l.empty(); l = watch.Line()) lines += l;
    EXPECT_EQ(lines, line) << "one line per event";
    const nlohmann::json event = nlohmann::json::parse(line);
    EXPECT_EQ(event["event"], "change");
    EXPECT_TRUE(std::regex_match(event["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_NE(event["listing"].dump().find("\"name\":\"10.7.0.0/24\""), std::string::npos) << line;
    EXPECT_TRUE(event["listing"].contains("report")) << line;
    EXPECT_EQ(tarnwick::test::SchemaErrors(lines, true), "");
    EXPECT_EQ(watch.Status(), 0);
  });
}

// A link that appears is one line, ad hoc from the start: its IPv6
// settings say a link-local address is coming, so the end of that
// address's duplicate address detection changes nothing the listing shows.
TEST(CliWatch, ALinkThatAppearsIsOneLineNotAgainWhenItsLinkLocalAddressIsDone) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Watch watch("");
    ASSERT_FALSE(
        NextChange(watch, "ip addr add 10.8.0.1/24 dev va", "ip addr del 10.8.0.1/24 dev va")
            .empty());
    ASSERT_TRUE(Sh({"ip link add wa type veth peer name wb", "ip link set wa up",
                    "ip link set wb up",
                    "for i in $(seq 600); do [ -z \"$(ip -6 addr show tentative)\" ] && "
                    "[ \"$(ip -6 -o addr show scope link | wc -l)\" = 4 ] && exit 0; sleep 0.1; "
                    "done; exit 1",
                    "ip addr add 10.9.0.1/24 dev va"}));
    std::string lines;
    for (std::string line = watch.Line(); !line.empty(); line = watch.Line()) {
      lines += line;
      if (line.find("prefix 10.9.0.0/24 added") != std::string::npos) break;
    }
    ASSERT_NE(lines.find("prefix 10.9.0.0/24 added"), std::string::npos) << lines;
    for (const char* name : {"(wa)", "(wb)"}) {
      const std::string network = std::string("Unidentified network ") + name;
      const std::size_t first = lines.find(network);
      ASSERT_NE(first, std::string::npos) << lines;
      EXPECT_EQ(lines.find(name, first + network.size()), std::string::npos)
          << "said twice:\n" << lines;
    }
    EXPECT_EQ(lines.find("was unknown"), std::string::npos) << lines;
  });
}

// A port joining or leaving a bridge is said by name, in the line and in
// the JSON stream.
TEST(CliWatch, ABridgePortJoiningOrLeavingIsSaidByName) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    // veth2 keeps the bridge's carrier while veth3 comes and goes.
    ASSERT_TRUE(Sh({"ip link add br0 type bridge", "ip addr add 172.30.0.1/24 dev br0",
                    "ip link add veth2 type veth peer name veth2p", "ip link set veth2 master br0",
                    "ip link set veth2 up", "ip link set veth2p up",
                    "ip link add veth3 type veth peer name veth3p", "ip link set veth3 up",
                    "ip link set veth3p up", "ip link set br0 up"}));
    Watch watch("--json");
    // Until a change says it: the first may come before the watch's own
    // first listing has the port.
    std::string lines;
    bool said = false;
    for (int attempt = 0; attempt < 40 && !said; ++attempt) {
      ASSERT_TRUE(Sh({attempt % 2 == 0 ? "ip link set veth3 master br0"
                                       : "ip link set veth3 nomaster"}));
      for (std::string line = watch.Line(500); !line.empty(); line = watch.Line(200)) {
        lines += line;
        EXPECT_EQ(tarnwick::test::SchemaErrors(line, true), "") << line;
        const nlohmann::json event = nlohmann::json::parse(line);
        for (const auto& change : event["changed"]) {
          if (!change.contains("ports")) continue;
          for (const char* way : {"joined", "left"}) {
            for (const auto& port : change["ports"][way]) {
              said = said || (port["interface"] == "br0" && port["port"] == "veth3");
            }
          }
        }
      }
    }
    EXPECT_TRUE(said) << lines;
  });
}

// Once the watch reports changes, each says what changed since the last:
// vb's unidentified network named by its new subnet is one rename.
TEST(CliWatch, ChangeLinesSayWhatChanged) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Watch watch("-v 2>&1");
    const std::regex added(
        R"(\S+ change: 10\.8\.0\.0/24 renamed from Unidentified network \(vb\), .*)"
        R"(prefix 10\.8\.0\.0/24 added\n)");
    bool seen = false;
    bool debug = false;
    std::string lines;
    for (int attempt = 0; attempt < 40 && !seen; ++attempt) {
      ASSERT_TRUE(Sh({attempt % 2 == 0 ? "ip addr add 10.8.0.1/24 dev vb"
                                       : "ip addr del 10.8.0.1/24 dev vb"}));
      for (std::string line = watch.Line(500); !line.empty(); line = watch.Line(200)) {
        lines += line;
        seen = seen || std::regex_match(line, added);
        debug = debug || line == "tarnwick-cli: debug: IO Complete\n";
      }
    }
    EXPECT_TRUE(seen) << lines;
    EXPECT_TRUE(debug) << "-v copies the debug strings to stderr:\n" << lines;
    kill(watch.pid, SIGTERM);
    EXPECT_EQ(watch.Status(), 143);
  });
}

// A prefix added to or removed from a network is a change of that network,
// said in the line and in the JSON stream.
struct PrefixChange {
  const char* what;
  const char* setup;
  const char* change;
  const char* undo;
  const char* text;  // the part of the line that the change makes
  nlohmann::json changed;
};

class CliWatchPrefixes : public ::testing::TestWithParam<PrefixChange> {};

// Makes the change (and undoes it, while the watch is not yet registered)
// until the watch reports a line that holds `wanted`.
std::string LineWith(Watch& watch, const PrefixChange& c, const std::string& wanted) {
  std::string lines;
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (!Sh({attempt % 2 == 0 ? c.change : c.undo})) return lines;
    for (std::string line = watch.Line(500); !line.empty(); line = watch.Line(200)) {
      if (line.find(wanted) != std::string::npos) return line;
      lines += line;
    }
  }
  return "none of these lines holds " + wanted + ":\n" + lines;
}

TEST_P(CliWatchPrefixes, AreChangesOfTheirNetwork) {
  RunInNetworkNamespace([] {
    const PrefixChange& c = GetParam();
    SCOPED_TRACE(c.what);
    MakeNetwork();
    ASSERT_TRUE(Sh({c.setup}));
    {
      Watch watch("");
      EXPECT_NE(LineWith(watch, c, c.text).find(std::string(" change: ") + c.text),
                std::string::npos);
      kill(watch.pid, SIGTERM);
      EXPECT_EQ(watch.Status(), 143);
    }
    // Back to the set-up state, whichever of the two the attempts left.
    ASSERT_TRUE(Sh({std::string(c.undo) + " 2>/dev/null || true"}));
    Watch watch("--json");
    const std::string line = LineWith(watch, c, c.changed.dump());
    ASSERT_NE(line.find('{'), std::string::npos) << line;
    EXPECT_EQ(nlohmann::json::parse(line)["changed"], nlohmann::json::array({c.changed})) << line;
    EXPECT_EQ(tarnwick::test::SchemaErrors(line, true), "");
    kill(watch.pid, SIGTERM);
    EXPECT_EQ(watch.Status(), 143);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, CliWatchPrefixes,
    ::testing::Values(
        PrefixChange{"a second subnet", "true", "ip addr add 10.7.5.1/24 dev va",
                     "ip addr del 10.7.5.1/24 dev va", "10.7.0.0/24 prefix 10.7.5.0/24 added",
                     {{"name", "10.7.0.0/24"},
                      {"prefixes", {{"added", {"10.7.5.0/24"}}, {"removed", nlohmann::json::array()}}}}},
        PrefixChange{"an IPv6 prefix gone", "ip -6 addr add 2001:db8:5::2/64 dev va nodad",
                     "ip -6 addr del 2001:db8:5::2/64 dev va",
                     "ip -6 addr add 2001:db8:5::2/64 dev va nodad",
                     "10.7.0.0/24 prefix 2001:db8:5::/64 removed",
                     {{"name", "10.7.0.0/24"},
                      {"prefixes", {{"added", nlohmann::json::array()}, {"removed", {"2001:db8:5::/64"}}}}}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Even where the system log cannot be reached (no /dev/log: an empty /dev
// in a mount namespace of its own), the debug strings reach stderr only
// with -v.
TEST(CliWatch, DebugStringsStayOffStderrWithoutDashVEvenWithoutASystemLog) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Watch watch("--count 1 2>&1'", "exec unshare --mount sh -c 'mount -t tmpfs none /dev && ");
    std::string lines = NextChange(watch, "ip link set vb down", "ip link set vb up");
    for (std::string l = watch.Line(); !l.empty(); l = watch.Line()) lines += l;
    EXPECT_NE(lines.find(" change"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("debug:"), std::string::npos) << lines;
    EXPECT_EQ(watch.Status(), 0);
  });
}

TEST(CliWatch, SignalsEndTheWatchWithTheShellsStatuses) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
      Watch watch("");
      // Once it has reported a change it is surely watching.
      EXPECT_FALSE(NextChange(watch, "ip link set vb down", "ip link set vb up").empty());
      kill(watch.pid, signal);
      EXPECT_EQ(watch.Status(), status) << signal;
    }
  });
}

// A shell starts background jobs with SIGINT ignored; it stays ignored.
TEST(CliWatch, InheritedIgnoredInterruptStaysIgnored) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Watch watch("", "trap '' INT; ");
    EXPECT_FALSE(NextChange(watch, "ip link set vb down", "ip link set vb up").empty());
    kill(watch.pid, SIGINT);
    EXPECT_EQ(watch.Status(500), -1) << "ended by an ignored SIGINT";
  });
}

// Without any change to write, the watch ends once its reader is gone,
// whether SIGPIPE is ignored or not: quietly, with the status of a process
// that SIGPIPE ends.
TEST(CliWatch, EndsAtOnceWhenItsReaderIsGone) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    for (const char* prefix : {"", "trap '' PIPE; "}) {
      Watch watch("", prefix);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      watch.CloseOutput();
      EXPECT_EQ(watch.Status(), 141) << prefix;
    }
  });
}

// Out of file descriptors, list and watch name the cause, or work; they
// never claim that there is no network.
TEST(CliLimits, TooFewFileDescriptorsAreNamedNeverANetworkMissing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Their runtimes open files of their own (the memory map, to check what
  // they report), and without descriptors they report what they cannot check.
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  RunInNetworkNamespace([] {
    MakeNetwork();
    for (int limit = 4; limit <= 14; ++limit) {
      // The shell's own redirections come before the limit: it needs a
      // descriptor for them.
      const std::string ulimit = "ulimit -n " + std::to_string(limit) + "; ";
      std::string listed;
      const int status = tarnwick::testing::Shell(
          "exec >/dev/null; " + ulimit + "exec " + TARNWICK_CLI_PATH + " list", &listed);
      // Below some limit the loader cannot open the libraries: no program yet.
      if (listed.find("error while loading shared libraries") != std::string::npos) continue;
      if (status != 0) {
        EXPECT_EQ(status, 1) << limit;
        EXPECT_EQ(listed, "tarnwick-cli: cannot look up the networks: too many open files\n")
            << limit;
      }
      // A watch that runs ends when its reader goes; one that cannot start
      // says why.
      Watch watch("", "exec 2>&1; " + ulimit);
      const std::string said = watch.Line(2000);
      watch.CloseOutput();
      const int ended = watch.Status();
      if (said.empty()) {
        EXPECT_EQ(ended, 141) << limit;
      } else {
        EXPECT_EQ(ended, 1) << limit;
        EXPECT_NE(said.find(": too many open files\n"), std::string::npos) << limit << ": " << said;
      }
    }
  });
}

// Under a tight address-space limit memory runs out somewhere between the
// start and the last byte of the listing: wherever it does, the program
// says "out of memory" with status 1; it never aborts or claims that there
// is no network.
TEST(CliLimits, MemoryRunningOutIsOutOfMemoryAtEveryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit here";
#else
  RunInNetworkNamespace([] {
    std::string batch;
    for (int i = 0; i < 100; ++i) {
      const std::string n = std::to_string(i);
      batch += "link add a" + n + " type veth peer name b" + n + "\nlink set a" + n +
               " up\nlink set b" + n + " up\naddr add 10.5." + n + ".1/24 dev a" + n + "\n";
    }
    ASSERT_TRUE(Sh({"printf '" + batch + "' | ip -batch -"}));
    // From where the program can barely be loaded to where the listing fits.
    int outOfMemory = 0;
    for (int kilobytes = 3200; kilobytes <= 16000; kilobytes += 80) {
      for (const char* format : {"--json", "--format=table"}) {
        std::string said;
        const int status = tarnwick::testing::Shell(
            "ulimit -v " + std::to_string(kilobytes) + "; exec " + TARNWICK_CLI_PATH + " list " +
                format + " 2>&1 >/dev/null",
            &said);
        // The loader's own status: no program yet.
        if (status == 127) continue;
        if (status == 0 && said.empty()) continue;
        ++outOfMemory;
        EXPECT_EQ(status, 1) << kilobytes << " KB " << format << ": " << said;
        EXPECT_EQ(said, "tarnwick-cli: out of memory\n") << kilobytes << " KB " << format;
      }
    }
    EXPECT_GT(outOfMemory, 0) << "no limit made memory run out inside the program";
  });
#endif
}

// A named namespace of the test's own, in a /run of the test's own (a
// mount namespace), so that nothing of it outlives the test; deleted again
// however the test ends.
struct NamedNamespace {
  const std::string name;
  explicit NamedNamespace(std::string n) : name(std::move(n)) {}
  ~NamedNamespace() { tarnwick::testing::Shell("ip netns del " + name + " 2>/dev/null"); }
};

::testing::AssertionResult PrivateRun() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", "/run", "tmpfs", 0, nullptr) != 0) {
    return ::testing::AssertionFailure() << "no mount namespace: " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

// The program is in the namespace: it has entered it, and the namespace
// behind the name is the one it is in.
bool InNamespace(pid_t pid, const std::string& name) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    struct stat in {}, named {};
    if (stat(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), &in) == 0 &&
        stat(("/run/netns/" + name).c_str(), &named) == 0 && in.st_ino == named.st_ino &&
        in.st_dev == named.st_dev) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct Deletion {
  const char* what;
  std::string commands;  // NAME stands for the watched namespace's name
  int status;            // -1: the watch goes on
  bool said;             // with "network namespace NAME was deleted"
};

class NamespaceDeletions : public ::testing::TestWithParam<Deletion> {};

TEST_P(NamespaceDeletions, EndTheWatchOfTheNamespaceThatWasDeleted) {
  RunInNetworkNamespace([] {
    SCOPED_TRACE(GetParam().what);
    ASSERT_TRUE(PrivateRun());
    NamedNamespace watched("tarnwick-test-" + std::to_string(getpid()));
    NamedNamespace other(watched.name + "-other");
    ASSERT_TRUE(Sh({"ip netns add " + watched.name, "ip netns add " + other.name}));
    Watch watch("2>&1", "", "-n " + watched.name + " ");
    ASSERT_TRUE(InNamespace(watch.pid, watched.name));

    std::string commands = GetParam().commands;
    for (std::size_t at; (at = commands.find("NAME")) != std::string::npos;) {
      commands.replace(at, 4, watched.name);
    }
    ASSERT_TRUE(Sh({commands}));
    EXPECT_EQ(watch.Status(GetParam().status < 0 ? 500 : 10000), GetParam().status);
    std::string said;
    for (std::string line = watch.Line(500); !line.empty(); line = watch.Line(500)) said += line;
    EXPECT_EQ(said, GetParam().said ? "tarnwick-cli: network namespace " + watched.name +
                                          " was deleted\n"
                                    : "");
  });
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, NamespaceDeletions,
    ::testing::Values(
        Deletion{"deleted", "ip netns del NAME", 1, true},
        Deletion{"deleted, and the name given to a new namespace",
                 "ip netns del NAME && ip netns add NAME", 1, true},
        Deletion{"another namespace deleted", "ip netns del NAME-other", -1, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
