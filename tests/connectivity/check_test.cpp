// SPDX-License-Identifier: MIT
// One check against real servers in the lab: each answer a server can give
// (or fail to give) and the state it means, the link a check leaves by,
// and TLS against the lab's authority.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "platform/connectivity/check_transfer.h"
#include "tests/connectivity/check_lab.h"
#include "tests/support/netns.h"

namespace tarnwick::connectivity {
namespace {

using testing::CheckLab;
using testing::kCheckHost;

// An empty response stands for an expected 204, as the cases below show. The two-second timeout is
// what ends the checks of servers that stay silent or trickle.
ConnectivityConfig Config(const std::string& uri, const std::string& response = {}) {
  ConnectivityConfig config;
  config.uri = uri;
  config.response = response;
  config.timeout = std::chrono::seconds(2);
  return config;
}

// No port is given, so the scheme chooses between 80 and 443, and the server listens on both.
// Cases for other ports spell out their URI.
std::string Http(const std::string& path, const std::string& scheme = "http") {
  return scheme + "://" + kCheckHost + path;
}

TEST(ConnectivityCheck, EachAnswerGivesItsState) {
  struct Case {
    const char* what;
    std::string uri;
    std::string response;
    Reachability state;
    std::string portal;
    const char* detail = nullptr;
  };
  const std::vector<Case> cases = {
      {"the expected body", Http("/ok"), "TARNWICK OK", Reachability::kFull, ""},
      {"204 where nothing is expected", Http("/204"), "", Reachability::kFull, ""},
      {"204 where a body is expected", Http("/204"), "TARNWICK OK", Reachability::kPortal, ""},
      {"a body where 204 is expected", Http("/ok"), "", Reachability::kPortal, ""},
      {"another body", Http("/body"), "TARNWICK OK", Reachability::kPortal, ""},
      {"a 302 to the portal", Http("/portal"), "TARNWICK OK", Reachability::kPortal,
       "http://portal.tarnwick.test/login?from=check"},
      {"a redirect to itself", Http("/loop"), "", Reachability::kPortal, Http("/loop")},
      // Judged by as many bytes as the expected answer has, the rest unread.
      {"a huge body", Http("/huge"), "TARNWICK OK", Reachability::kPortal, "", "HTTP 200, 11 bytes read"},
      {"the expected body with another status", Http("/unavailable"), "TARNWICK OK",
       Reachability::kPortal, "", "HTTP 503"},
      {"a server that never answers", Http("/silent"), "TARNWICK OK", Reachability::kLimited, "",
       "timed out"},
      // One byte a second is a transfer that moves: only the whole check's
      // timeout ends it.
      {"headers trickling a byte a second", Http("/trickle"), "TARNWICK OK", Reachability::kLimited,
       "", "timed out"},
      {"nothing listening", std::string("http://") + kCheckHost + ":81/ok", "",
       Reachability::kLimited, ""},
      {"a name that does not resolve", "http://nowhere.tarnwick.test/ok", "",
       Reachability::kLimited, ""},
      {"https from the lab's authority", Http("/ok", "https"), "TARNWICK OK", Reachability::kFull,
       ""},
      {"https with a self-signed certificate", std::string("https://") + kCheckHost + ":8443/ok",
       "TARNWICK OK", Reachability::kLimited, ""},
  };
  testing::RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok"}}));
    const CheckSettings settings{lab.caFile()};
    for (const Case& c : cases) {
      std::string detail;
      const NetworkReachability got =
          CheckOnce(Config(c.uri, c.response), {"u1", AF_INET}, settings, &detail);
      EXPECT_EQ(ReachabilityName(got.state), ReachabilityName(c.state)) << c.what << ": " << detail;
      EXPECT_EQ(got.portal, c.portal) << c.what;
      if (c.detail) {
        EXPECT_NE(detail.find(c.detail), std::string::npos) << c.what << ": " << detail;
      }
    }
  });
}

// Through each uplink its own router answers; in IPv6 too; the system's
// CA store does not know the lab's authority.
TEST(ConnectivityCheck, LeavesThroughTheNamedLinkInTheRouteFamily) {
  testing::RunInNetworkNamespace([&] {
    CheckLab lab;
    // The two uplinks answer /check differently, so the state shows which router was reached: full
    // through u1, portal through u2.
    ASSERT_TRUE(lab.Start({{"ok"}, {"portal"}}));
    const CheckSettings settings{lab.caFile()};
    struct Case {
      CheckTarget target;
      std::string uri;
      CheckSettings settings;
      Reachability state;
    };
    // The routes prefer u1, so a portal through u2 shows that the named link was used. The last
    // two rows would be full if the check accepted the lab's authority without its CA file, or
    // fell back to another link when the named one does not exist.
    const std::vector<Case> cases = {
        {{"u1", AF_INET}, Http("/check"), settings, Reachability::kFull},
        {{"u2", AF_INET}, Http("/check"), settings, Reachability::kPortal},
        {{"u1", AF_INET6}, Http("/check"), settings, Reachability::kFull},
        {{"u2", AF_INET6}, Http("/check", "https"), settings, Reachability::kPortal},
        {{"u1", AF_INET}, Http("/check", "https"), {}, Reachability::kLimited},
        {{"nosuch0", AF_INET}, Http("/check"), settings, Reachability::kLimited},
    };
    // Each row brings its own settings; the empty ones leave the CA file unset, and the system's
    // store is used.
    for (const Case& c : cases) {
      std::string detail;
      const NetworkReachability got =
          CheckOnce(Config(c.uri, "TARNWICK OK"), c.target, c.settings, &detail);
      EXPECT_EQ(ReachabilityName(got.state), ReachabilityName(c.state))
          << c.target.interface << " family " << c.target.family << " " << c.uri << ": " << detail;
    }
  });
}

}  // namespace
}  // namespace tarnwick::connectivity
