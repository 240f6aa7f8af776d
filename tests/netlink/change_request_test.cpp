// SPDX-License-Identifier: MIT
// Change requests against the kernel, in a namespace of the test's own: one
// completion per change that alters the networks, none for noise.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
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
  // from hanging the run. Duplicate address detection runs under the rtnl
  // lock that every namespace of the machine shares: under load it has
  // taken 27 s.
  bool WaitFor(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return count_ >= n; });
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

// Waits until a lookup on `provider`, from its model and the events read so
// far, lists what a fresh dump of the kernel lists. The kernel reports some
// consequences of a change in events of their own, a little later (a veth
// peer's carrier comes from a work queue), and each such event is a change.
bool WaitForTheModelToCatchUp(NetlinkProvider& provider) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    NetlinkProvider fresh;
    if (Lookup(provider) == Lookup(fresh)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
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

    // A new request after the change, once the kernel has reported all of
    // it, sees nothing of it.
    ASSERT_TRUE(WaitForTheModelToCatchUp(provider));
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
        Change{"a second subnet added to a network", {"ip addr add 10.0.5.2/24 dev va"},
               {"ip addr add 10.0.7.2/24 dev va"}},
        Change{"an IPv6 prefix added to a network", {"ip addr add 10.0.5.2/24 dev va"},
               {"ip -6 addr add 2001:db8:5::2/64 dev va nodad"}},
        Change{"an address that finishes duplicate address detection",
               {"ip addr add 10.0.5.2/24 dev va"}, {"ip -6 addr add 2001:db8:5::2/64 dev va"}},
        Change{"a link made a port of a bridge",
               {"ip link add name br0 type bridge", "ip addr add 10.0.5.2/24 dev vb",
                "ip link set br0 up"},
               {"ip link set vb master br0"}},
        Change{"the default route removed",
               {"ip addr add 10.0.0.1/24 dev va", "ip route add default via 10.0.0.254"},
               {"ip route del default"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ChangeRequests, EventsThatChangeNoNetworkCompleteNothing) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    ASSERT_TRUE(Sh({"ip addr add 10.0.0.1/24 dev va valid_lft 3600 preferred_lft 3600",
                    "ip -6 addr add 2001:db8::1/64 dev vb nodad"}));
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
                    "ip route add 192.0.2.0/24 via 10.0.0.254",
                    // an address in a prefix the network has, and one that
                    // stays in duplicate address detection
                    "ip -6 addr add 2001:db8::2/64 dev vb nodad",
                    "sysctl -qw net.ipv6.neigh.va.retrans_time_ms=600000",
                    "ip -6 addr add 2001:db8:9::1/64 dev va", kNoise}));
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

// Requests that one thread registers one after the other, as the socket
// layer's are when a watch thread makes them.
class SameThreadSink : public RecordingSink {
 public:
  using RecordingSink::RecordingSink;
  std::uint64_t RegisteringThread() const override { return 7; }
};

// Changes at the edges of a registration: each completes the request.
struct Window {
  const char* what;
  std::function<void(NetlinkProvider&, std::shared_ptr<RecordingSink>)> run;
};

const char* const kChange = "ip addr add 10.7.0.1/24 dev vb";
const char* const kSecondChange = "ip link set va down";

class ChangeWindows : public ::testing::TestWithParam<Window> {};

TEST_P(ChangeWindows, CompleteTheRequest) {
  RunInNetworkNamespace([] {
    SCOPED_TRACE(GetParam().what);
    ASSERT_TRUE(MakeVethPair());
    ASSERT_TRUE(Sh({"ip addr add 10.0.0.1/24 dev va"}));
    NetlinkProvider provider;
    auto sink = std::make_shared<SameThreadSink>();
    GetParam().run(provider, sink);
    ASSERT_TRUE(sink->WaitFor(1));
    provider.FlushChanges();
    EXPECT_EQ(sink->Count(), 1);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, ChangeWindows,
    ::testing::Values(
        Window{"a change between the lookup and the registration",
               [](NetlinkProvider& provider, std::shared_ptr<RecordingSink> sink) {
                 auto lookup = Begin(provider);
                 ASSERT_TRUE(Sh({kChange}));
                 ASSERT_EQ(lookup->RequestChange(sink), 0);
                 sink->WaitFor(1);
               }},
        Window{"a change while the request is being registered",
               [](NetlinkProvider& provider, std::shared_ptr<RecordingSink> sink) {
                 auto lookup = Begin(provider);
                 std::thread change([] { EXPECT_TRUE(Sh({kChange})); });
                 EXPECT_EQ(lookup->RequestChange(sink), 0);
                 change.join();
                 sink->WaitFor(1);
               }},
        Window{"a change while the thread's previous completion runs",
               [](NetlinkProvider& provider, std::shared_ptr<RecordingSink> sink) {
                 auto first = Begin(provider);
                 auto held = std::make_shared<SameThreadSink>(/*hold=*/true);
                 ASSERT_EQ(first->RequestChange(held), 0);
                 ASSERT_TRUE(Sh({kChange}));
                 ASSERT_TRUE(held->WaitFor(1));
                 ASSERT_TRUE(Sh({kSecondChange}));
                 held->Release();
                 first->End();
                 // This lookup already has the second change in it.
                 auto next = Begin(provider);
                 ASSERT_EQ(next->RequestChange(sink), 0);
                 sink->WaitFor(1);
               }}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// 10,000 addresses added to one interface and removed again, which keeps
// every address dump interrupted and overflows the model's socket. No
// network changes; one-shot listings beside it all succeed, and the watch
// keeps running and reports the next change once.
TEST(ChangeRequests, AFloodOfAddressChangesBreaksNeitherListingNorWatch) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    ASSERT_TRUE(Sh({"ip addr add 10.0.0.1/24 dev va", "ip link add name ifb0 index 20 type ifb",
                    "ip link set ifb0 up", "ip addr add 10.8.0.1/16 dev ifb0"}));
    const std::string batch = "/tmp/tarnwick-flood-" + std::to_string(getpid());
    {
      std::ofstream out(batch);
      for (const char* verb : {"add", "del"}) {
        for (int i = 0; i < 10'000; ++i) {
          // Secondaries in the subnet ifb0 has: no prefix comes or goes.
          out << "addr " << verb << " 10.8." << i / 200 + 1 << "." << i % 200 + 1 << "/16 dev ifb0\n";
        }
      }
    }
    NetlinkProvider watch;
    const std::vector<NetworkResult> before = Lookup(watch);
    ASSERT_EQ(before.size(), 3u);
    auto lookup = Begin(watch);
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_EQ(lookup->RequestChange(sink), 0);

    std::atomic<bool> flooding{true};
    std::thread flood([&] {
      // Slow when other tests change interfaces too: up to the test's own limit.
      EXPECT_TRUE(Sh({"ip -batch " + batch}, std::chrono::seconds(110)));
      flooding = false;
    });
    int listings = 0;
    int wrong = 0;
    while (flooding) {
      NetlinkProvider once;
      int error = -1;
      if (Lookup(once, LUP_RETURN_ALL, &error) != before || error != 0) ++wrong;
      ++listings;
    }
    flood.join();
    std::remove(batch.c_str());
    EXPECT_EQ(wrong, 0) << "of " << listings << " listings during the flood";

    watch.FlushChanges();
    EXPECT_EQ(sink->Count(), 0) << "the flood changed no network";
    ASSERT_TRUE(Sh({"ip link set va down"}));
    ASSERT_TRUE(sink->WaitFor(1));
    watch.FlushChanges();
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
