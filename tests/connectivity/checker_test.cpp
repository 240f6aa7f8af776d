// SPDX-License-Identifier: MIT
// The checker against the lab: every network checked in parallel through
// its own link, states followed as upstreams go and come back, the first
// results waited for at most as long as asked, changes checked at once.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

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

// A network that stays unchecked-for waits twice as long each time, up to
// the interval.
TEST(ConnectivityChecker, RetriesDoubleUpToTheInterval) {
  using std::chrono::milliseconds;
  const struct {
    milliseconds retry, interval, first, next;
  } cases[] = {
      {milliseconds(5000), milliseconds(300000), milliseconds(5000), milliseconds(10000)},
      {milliseconds(160000), milliseconds(300000), milliseconds(5000), milliseconds(300000)},
      {milliseconds(300000), milliseconds(300000), milliseconds(5000), milliseconds(300000)},
      // An interval shorter than the first retry: the first retry stays.
      {milliseconds(5000), milliseconds(1000), milliseconds(5000), milliseconds(5000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextRetry(c.retry, c.interval, c.first).count(), c.next.count()) << c.retry.count();
  }
  // The checker keeps to it: between checks of a portal at least 100,
  // 200, 400, 800 ms pass (a lower bound, which load cannot break).
  testing::RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"portal"}}));
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> checks;
    CheckerOptions options;
    options.firstRetry = std::chrono::milliseconds(100);
    options.log = [&](const std::string&) {
      std::lock_guard lock(mutex);
      checks.push_back(std::chrono::steady_clock::now());
    };
    std::string error;
    auto checker = ConnectivityChecker::Start(Config(std::chrono::seconds(300)), options, &error);
    ASSERT_TRUE(checker) << error;
    checker->SetNetworks({Network("p", "u1")});
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard lock(mutex);
      return checks.size() >= 5;
    }));
    std::lock_guard lock(mutex);
    for (std::size_t i = 1; i < 5; ++i) {
      EXPECT_GE(checks[i] - checks[i - 1], std::chrono::milliseconds(100 << (i - 1)) - std::chrono::milliseconds(5))
          << "retry " << i;
    }
  });
}

}  // namespace
}  // namespace tarnwick::connectivity
