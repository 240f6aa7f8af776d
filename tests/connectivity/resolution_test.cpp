// SPDX-License-Identifier: MIT
// The check's name resolved through each network's own link: by that
// link's path to the resolv.conf servers (c-ares, bound to the link), by a
// loopback stub when that is all there is (and saying so), not at all for
// an address; a link that cannot resolve is limited with the reason.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "platform/connectivity/check_transfer.h"
#include "tests/connectivity/check_lab.h"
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

}  // namespace
}  // namespace tarnwick::connectivity
