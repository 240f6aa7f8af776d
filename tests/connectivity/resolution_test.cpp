// SPDX-License-Identifier: MIT
// The check's name resolved through each network's own link: by resolved
// for that link where it answers on the bus, else by that link's path to
// the resolv.conf servers (c-ares, bound to the link), by a loopback stub
// when that is all there is (and saying so), not at all for an address; a
// link that cannot resolve is limited with the reason.
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/connectivity/check_transfer.h"
#include "tests/connectivity/check_lab.h"
#include "tests/support/child_process.h"
#include "tests/support/netns.h"

namespace tarnwick::connectivity {
namespace {

using testing::CheckLab;
using testing::kCheckHost;

ConnectivityConfig Config(const std::string& uri) {
  ConnectivityConfig config;
  config.uri = uri;
  config.response = "TARNWICK OK";
  config.timeout = std::chrono::seconds(3);
  return config;
}

struct Case {
  const char* what;
  std::string interface;
  std::string uri;
  Reachability state;
  std::string detail;  // what the detail says
  int family = AF_INET;
};

void RunCases(const CheckLab& lab, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string detail;
    const NetworkReachability got = CheckOnce(Config(c.uri), {c.interface, c.family}, {lab.caFile()}, &detail);
    EXPECT_EQ(ReachabilityName(got.state), ReachabilityName(c.state)) << c.what << ": " << detail;
    EXPECT_NE(detail.find(c.detail), std::string::npos) << c.what << ": " << detail;
  }
}

// Only r1's name server answers, and only through u1; r3's never answers.
TEST(NameResolution, EachLinkAsksThroughItself) {
  testing::RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok", "", "answers"}, {"ok"}, {"ok", "", "silent"}},
                          "nameserver 10.1.0.1\nnameserver 10.3.0.1\noptions timeout:1 attempts:1\n"));
    const std::string byName = std::string("http://") + kCheckHost + "/check";
    RunCases(lab, {
        {"the link whose router answers", "u1", byName, Reachability::kFull, "names through u1"},
        {"a link that reaches no name server", "u2", byName, Reachability::kLimited,
         std::string("cannot resolve ") + kCheckHost + " through u2"},
        {"a link whose name server never answers", "u3", byName, Reachability::kLimited,
         std::string("cannot resolve ") + kCheckHost + " through u3"},
        {"an address needs no name", "u2", "http://192.0.2.80/check", Reachability::kFull, "HTTP 200"},
        {"an IPv6 address neither", "u3", "http://[2001:db8:80::80]/check", Reachability::kFull, "HTTP 200",
         AF_INET6},
    });
  });
}

// A resolv.conf with a loopback stub alone: asked as it is, and said.
TEST(NameResolution, ALoopbackStubIsUsedAndSaid) {
  testing::RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok"}}));
    RunCases(lab, {{"the stub", "u1", std::string("http://") + kCheckHost + "/check", Reachability::kFull,
                    "names from the loopback resolver 127.0.0.1, not through u1"},
                   {"a name the stub does not know", "u1", "http://nowhere.tarnwick.test/", Reachability::kLimited,
                    "cannot resolve nowhere.tarnwick.test through u1"}});
  });
}

// Where systemd-resolved answers on the system bus, it is asked for the
// link (here a stand-in on a bus of the test's own, answering by interface
// index), and no name server need be reachable; a bus without resolved
// on it falls back to the resolv.conf servers.
TEST(NameResolution, ResolvedIsAskedForTheLink) {
  testing::RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok", "", "answers"}, {"ok"}},
                          "nameserver 10.1.0.1\noptions timeout:1 attempts:1\n"));
    const std::string socket = lab.scratch() + "/system_bus";
    testing::ChildProcess daemon({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                  "--address=unix:path=" + socket, "--print-address"},
                                 testing::ChildProcess::Capture::kStdoutAndStderr);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(testing::Sh({"for i in $(seq 500); do [ -S '" + socket + "' ] && exit 0; sleep 0.02; done; exit 1"}));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
    const std::string byName = std::string("http://") + kCheckHost + "/check";
    // No resolved on the bus yet: the name server through u1 answers.
    RunCases(lab, {{"a bus without resolved", "u1", byName, Reachability::kFull, "names through u1"}});

    const std::string u1 = std::to_string(if_nametoindex("u1"));
    const std::string u2 = std::to_string(if_nametoindex("u2"));
    testing::ChildProcess resolved({"/usr/bin/python3", TARNWICK_FAKE_RESOLVED, "--answer", u2 + "=192.0.2.80",
                                    "--fail", u1 + "=org.freedesktop.resolve1.NoNameServers"},
                                   testing::ChildProcess::Capture::kStdout);
    ASSERT_TRUE(resolved.started());
    std::string seen;
    while (seen.find("ready\n") == std::string::npos) {
      pollfd ready{resolved.outputFd(), POLLIN, 0};
      ASSERT_GT(poll(&ready, 1, static_cast<int>(testing::kStepLimit.count())), 0) << seen;
      char chunk[256];
      const ssize_t got = read(resolved.outputFd(), chunk, sizeof chunk);
      ASSERT_GT(got, 0) << seen;
      seen.append(chunk, static_cast<std::size_t>(got));
    }
    RunCases(lab, {
        // u2 reaches no name server, but resolved has an answer for it.
        {"resolved's answer for the link", "u2", byName, Reachability::kFull, "names from resolved for u2"},
        {"resolved has none for the link", "u1", byName, Reachability::kLimited,
         std::string("cannot resolve ") + kCheckHost + " through u1"},
    });
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  });
}

}  // namespace
}  // namespace tarnwick::connectivity
