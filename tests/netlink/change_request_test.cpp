// SPDX-License-Identifier: MIT
// Change requests against the kernel, in a namespace of the test's own: one
// completion per change that alters the networks, none for noise.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/netlink/provider_fixture.h"
#include "tests/support/netns.h"

namespace {

using namespace provider_test;
using namespace std::chrono_literals;
using tarnwick::netlink::NetlinkProviderOptions;
using tarnwick::sockets::ProviderLookup;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;

// Counts completions. Optionally holds the provider's thread inside
// Complete until released, to stall it on purpose.
class RecordingSink : public tarnwick::sockets::ChangeSink {
 public:
  explicit RecordingSink(bool hold = false) : hold_(hold) {}

  void Complete(DWORD error) override {
    std::unique_lock lock(mutex_);
    inside_ = true;
    ++count_;
    lastError_ = error;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    inside_ = false;
  }

  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  bool Inside() {
    std::lock_guard lock(mutex_);
    return inside_;
  }
  // Waits for the nth completion; the bound only keeps a broken provider
  // from hanging the run.
  bool WaitFor(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return count_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_;
  bool inside_ = false;
  int count_ = 0;
  DWORD lastError_ = 0;
};

std::unique_ptr<ProviderLookup> Begin(NetlinkProvider& provider) {
  WSAQUERYSETW query{};
  query.dwSize = sizeof query;
  std::unique_ptr<ProviderLookup> lookup;
  EXPECT_EQ(provider.BeginLookup(query, LUP_RETURN_ALL, &lookup), 0);
  return lookup;
}

// A change that alters no network but makes the kernel send an event, so
// that a flush afterwards has something to compare.
const char* const kNoise = "ip link set dev va alias noise";

struct Change {
  const char* what;
  std::vector<std::string> setup;   // after the veth pair is made
  std::vector<std::string> change;
};

class NetworkChanges : public ::testing::TestWithParam<Change> {};

TEST_P(NetworkChanges, CompleteTheRequestExactlyOnce) {
  RunInNetworkNamespace([] {
    SCOPED_TRACE(GetParam().what);
    ASSERT_TRUE(MakeVethPair());
    for (const std::string& command : GetParam().setup) ASSERT_TRUE(Sh({command}));
    NetlinkProvider provider;
    auto lookup = Begin(provider);
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_EQ(lookup->RequestChange(sink), 0);
    ASSERT_TRUE(Sh({kNoise}));
    provider.FlushChanges();
    EXPECT_EQ(sink->Count(), 0) << "completed before the change";

    for (const std::string& command : GetParam().change) ASSERT_TRUE(Sh({command}));
    ASSERT_TRUE(sink->WaitFor(1));
    provider.FlushChanges();
    EXPECT_EQ(sink->Count(), 1);

    // A new request after the change sees nothing of it.
    auto next = Begin(provider);
    auto nextSink = std::make_shared<RecordingSink>();
    ASSERT_EQ(next->RequestChange(nextSink), 0);
    ASSERT_TRUE(Sh({"ip link set dev va alias after"}));
    provider.FlushChanges();
    EXPECT_EQ(nextSink->Count(), 0) << "spurious completion";
    EXPECT_EQ(sink->Count(), 1);
    EXPECT_EQ(provider.ChangeStats().completions, 1u);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, NetworkChanges,
    ::testing::Values(
        Change{"link down", {"ip addr add 10.0.0.1/24 dev va"}, {"ip link set va down"}},
        Change{"link up", {"ip addr add 10.0.0.1/24 dev va", "ip link set va down"},
               {"ip link set va up"}},
        Change{"an address added", {"ip addr add 10.0.0.1/24 dev va"},
               {"ip addr add 10.7.0.1/24 dev vb"}},
        Change{"the default route removed",
               {"ip addr add 10.0.0.1/24 dev va", "ip route add default via 10.0.0.254"},
               {"ip route del default"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ChangeRequests, EventsThatChangeNoNetworkCompleteNothing) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    ASSERT_TRUE(Sh({"ip addr add 10.0.0.1/24 dev va valid_lft 3600 preferred_lft 3600"}));
    NetlinkProvider provider;
    auto lookup = Begin(provider);
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_EQ(lookup->RequestChange(sink), 0);
    ASSERT_TRUE(Sh({// a lifetime refresh
                    "ip addr change 10.0.0.1/24 dev va valid_lft 1800 preferred_lft 900",
                    // a second address on the same subnet
                    "ip addr add 10.0.0.9/24 dev va valid_lft 600 preferred_lft 600",
                    // a route in another table, and a route that is not a default
                    "ip route add default via 10.0.0.254 table 100",
                    "ip route add 192.0.2.0/24 via 10.0.0.254", kNoise}));
    provider.FlushChanges();
    EXPECT_EQ(sink->Count(), 0);
    EXPECT_GE(provider.ChangeStats().comparisons, 1u);
  });
}

// With the provider's thread held inside one completion, a flood of changes
// overflows its socket. Once released it must resynchronise: the request
// registered before the flood completes, and a new request still works.
TEST(ChangeRequests, AnOverflowedSocketResynchronisesAndLosesNoChange) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    ASSERT_TRUE(Sh({"ip addr add 10.0.0.1/24 dev va", "ip link add name ifb0 index 20 type ifb",
                    "ip link set ifb0 up"}));
    NetlinkProviderOptions options;
    options.changeReceiveBuffer = 4096;
    NetlinkProvider provider(options);

    auto first = Begin(provider);
    auto holding = std::make_shared<RecordingSink>(/*hold=*/true);
    ASSERT_EQ(first->RequestChange(holding), 0);
    ASSERT_TRUE(Sh({"ip addr add 10.0.0.2/24 dev vb"}));
    ASSERT_TRUE(holding->WaitFor(1));  // the thread is now held

    auto second = Begin(provider);
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_EQ(second->RequestChange(sink), 0);
    std::string batch;
    for (int i = 0; i < 400; ++i) {
      batch += "addr add 10.8." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1) +
               "/32 dev ifb0\n";
    }
    ASSERT_TRUE(Sh({"printf '" + batch + "' | ip -batch -"}));
    holding->Release();
    ASSERT_TRUE(sink->WaitFor(1));
    EXPECT_GE(provider.ChangeStats().resyncs, 1u) << "the socket never overflowed";

    auto third = Begin(provider);
    auto thirdSink = std::make_shared<RecordingSink>();
    ASSERT_EQ(third->RequestChange(thirdSink), 0);
    ASSERT_TRUE(Sh({"ip link set va down"}));
    ASSERT_TRUE(thirdSink->WaitFor(1));
    EXPECT_EQ(holding->Count(), 1);
    EXPECT_EQ(sink->Count(), 1);
  });
}

TEST(ChangeRequests, EndDropsThePendingRequest) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    NetlinkProvider provider;
    auto lookup = Begin(provider);
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_EQ(lookup->RequestChange(sink), 0);
    EXPECT_EQ(lookup->End(), 0);
    EXPECT_EQ(lookup->RequestChange(sink), WSA_INVALID_HANDLE);
    ASSERT_TRUE(Sh({"ip link set va down"}));
    provider.FlushChanges();
    EXPECT_EQ(sink->Count(), 0);
    EXPECT_EQ(sink.use_count(), 1) << "the provider still holds the sink";
  });
}

// End while the provider is inside the request's Complete: End returns only
// after Complete has.
TEST(ChangeRequests, EndWaitsForACompletionUnderWay) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    NetlinkProvider provider;
    auto lookup = Begin(provider);
    auto sink = std::make_shared<RecordingSink>(/*hold=*/true);
    ASSERT_EQ(lookup->RequestChange(sink), 0);
    ASSERT_TRUE(Sh({"ip link set va down"}));
    ASSERT_TRUE(sink->WaitFor(1));

    std::atomic<bool> ended{false};
    std::atomic<bool> insideWhenEnded{true};
    std::thread ender([&] {
      lookup->End();
      insideWhenEnded = sink->Inside();
      ended = true;
    });
    std::this_thread::sleep_for(50ms);  // let End reach its wait
    EXPECT_FALSE(ended) << "End returned while Complete was running";
    sink->Release();
    ender.join();
    EXPECT_FALSE(insideWhenEnded);
  });
}

}  // namespace
