// SPDX-License-Identifier: MIT
// The checker against the lab: every network checked in parallel through
// its own link, states followed as upstreams go and come back, the first
// results waited for at most as long as asked, changes checked at once.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "platform/connectivity/connectivity_checker.h"
#include "tests/connectivity/check_lab.h"
#include "tests/support/netns.h"

namespace tarnwick::connectivity {
namespace {

using testing::CheckLab;

ConnectivityConfig Config(std::chrono::seconds interval) {
  ConnectivityConfig config;
  config.uri = std::string("http://") + testing::kCheckHost + "/check";
  config.response = "TARNWICK OK";
  config.interval = interval;
  config.timeout = std::chrono::seconds(2);
  return config;
}

CheckedNetwork Network(const std::string& key, const std::string& interface,
                       const std::string& fingerprint = "1") {
  return {key, {interface, AF_INET}, fingerprint, !interface.empty()};
}

// Waits (at most a minute: a bound on a hung test, not a figure) until
// `done` holds.
template <typename Predicate>
bool Eventually(Predicate done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::string StateName(const ConnectivityChecker& checker, const std::string& key) {
  return std::string(ReachabilityName(checker.StateOf(key).state));
}

TEST(ConnectivityChecker, FollowsEachNetworkThroughItsOwnLink) {
  testing::RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok"}, {"portal"}}));
    std::atomic<int> changes{0};
    CheckerOptions options;
    options.settings.caFile = lab.caFile();
    options.firstRetry = std::chrono::milliseconds(200);
    options.onChange = [&] { ++changes; };
    std::string error;
    auto checker = ConnectivityChecker::Start(Config(std::chrono::seconds(1)), options, &error);
    ASSERT_TRUE(checker) << error;
    checker->SetNetworks({Network("a", "u1"), Network("b", "u2"), Network("c", "")});
    ASSERT_TRUE(checker->WaitForFirstResults(std::chrono::seconds(30)));
    EXPECT_EQ(StateName(*checker, "a"), "full");
    EXPECT_EQ(StateName(*checker, "b"), "portal");
    EXPECT_EQ(checker->StateOf("b").portal, "http://portal.tarnwick.test/login?from=check");
    EXPECT_EQ(StateName(*checker, "c"), "none");
    EXPECT_GE(changes.load(), 1);

    // The upstream of a goes: limited at its next check; back: full again,
    // while b, retried with backoff, stays a portal.
    const int before = changes.load();
    lab.StopServer(1);
    EXPECT_TRUE(Eventually([&] { return StateName(*checker, "a") == "limited"; }));
    EXPECT_GT(changes.load(), before);
    ASSERT_TRUE(lab.StartServer(1, "ok"));
    EXPECT_TRUE(Eventually([&] { return StateName(*checker, "a") == "full"; }));
    EXPECT_EQ(StateName(*checker, "b"), "portal");

    // A network that loses its internet routes is none at once; one that
    // goes away is forgotten.
    checker->SetNetworks({Network("a", "")});
    EXPECT_EQ(StateName(*checker, "a"), "none");
    EXPECT_EQ(StateName(*checker, "b"), "unknown");
    EXPECT_EQ(checker->States().size(), 1u);
  });
}

TEST(ConnectivityChecker, WaitsForFirstResultsOnlyAsLongAsAskedAndRechecksAChange) {
  testing::RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"silent"}, {"ok"}}));
    CheckerOptions options;
    options.firstRetry = std::chrono::milliseconds(200);
    std::string error;
    // A long interval: any check after the first is one that a change asked for.
    auto checker = ConnectivityChecker::Start(Config(std::chrono::seconds(300)), options, &error);
    ASSERT_TRUE(checker) << error;

    checker->SetNetworks({Network("quiet", "u1"), Network("fine", "u2")});
    EXPECT_FALSE(checker->WaitForFirstResults(std::chrono::milliseconds(200)));
    EXPECT_EQ(StateName(*checker, "quiet"), "unknown");
    // The silent server's check ends within its timeout, as limited.
    ASSERT_TRUE(checker->WaitForFirstResults(std::chrono::seconds(30)));
    EXPECT_EQ(StateName(*checker, "quiet"), "limited");
    EXPECT_EQ(StateName(*checker, "fine"), "full");

    // The same networks again change nothing; a changed one is checked
    // again at once, its state kept meanwhile.
    const std::uint64_t done = checker->ChecksDone();
    checker->SetNetworks({Network("quiet", "u1"), Network("fine", "u2")});
    checker->SetNetworks({Network("quiet", "u1"), Network("fine", "u2", "2")});
    EXPECT_EQ(StateName(*checker, "fine"), "full");
    EXPECT_TRUE(Eventually([&] { return checker->ChecksDone() > done; }));
    EXPECT_EQ(StateName(*checker, "fine"), "full");
  });
}

}  // namespace
}  // namespace tarnwick::connectivity
