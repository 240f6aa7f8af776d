// SPDX-License-Identifier: MIT
// The whole watch over the kernel's networks: each real change of a
// namespace of the test's own gives exactly one notification, and noise
// gives none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "nla/enumerate_networks.h"
#include "nla/watch.h"
#include "platform/netlink/provider/netlink_provider.h"
#include "tests/support/netns.h"

namespace {

using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;

std::atomic<int> g_notifications{0};
void Count(HWND) { ++g_notifications; }

// How long a step may wait. Changing a link takes the kernel's rtnl lock,
// and so do the watch's device queries; the lock is one for the whole
// machine, and tearing down a namespace elsewhere (a benchmark's thousands
// of interfaces) holds it for many seconds. Under such load a step is slow,
// never wrong: these are bounds on waiting, not on speed.
constexpr auto kStepWait = std::chrono::seconds(120);
constexpr auto kCommandLimit = std::chrono::milliseconds(std::chrono::seconds(120));
constexpr unsigned kTestLimitSeconds = 290;  // below ctest's 300

bool NotificationsReach(int count) {
  auto deadline = std::chrono::steady_clock::now() + kStepWait;
  while (g_notifications < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Long enough for a stray second notification (or one for noise) to come:
// many times the provider's settle time.
void LetEventsSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// The watch's next cycle has registered its request with the provider, so
// the next change cannot fall before it.
bool WatchRegistered() {
  auto provider = std::dynamic_pointer_cast<tarnwick::netlink::NetlinkProvider>(
      tarnwick::sockets::CurrentProvider());
  auto deadline = std::chrono::steady_clock::now() + kStepWait;
  while (!provider || provider->ChangeStats().pending != 1) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The dialog's watch thread with `callback`, running until the object goes:
// then it is stopped, and it must end.
class RunningWatch {
 public:
  explicit RunningWatch(void (*callback)(HWND)) {
    context_.nNotifyMode = NotifyByApc;
    g_pfnChangeCallback = callback;
    thread_ = CreateThread(nullptr, 0, NlaWatchThread, &context_, 0, nullptr);
  }
  RunningWatch(const RunningWatch&) = delete;
  RunningWatch& operator=(const RunningWatch&) = delete;
  ~RunningWatch() {
    if (thread_ == nullptr) return;
    StopNlaWatch(&context_);
    EXPECT_EQ(WaitForSingleObject(thread_, 10000), WAIT_OBJECT_0);
    CloseHandle(thread_);
  }
  bool started() const { return thread_ != nullptr; }

 private:
  NlaContext context_;
  HANDLE thread_ = nullptr;
};

// A veth pair va and vb, and ifb0, a link without a peer, that goes down
// and up in one event each (a veth's peer loses or gains its carrier in an
// event of its own, from a work queue, which under load comes after the
// first notification: a second change). No IPv6 link-local addresses, which
// the kernel adds from the same work queue.
::testing::AssertionResult MakeLinks() {
  if (auto r = tarnwick::testing::SetSysctl("net.ipv6.conf.default.addr_gen_mode", "1"); !r) {
    return r;
  }
  return Sh({"ip link add va type veth peer name vb", "ip link set va up", "ip link set vb up",
             "ip link add ifb0 type ifb", "ip addr add 10.9.0.1/24 dev ifb0",
             "ip link set ifb0 up"},
            kCommandLimit);
}

TEST(RealWatch, EachChangeOfTheNetworksIsAnnouncedOnceAndNoiseNotAtAll) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeLinks());
    ASSERT_TRUE(Sh({"ip addr add 10.7.0.1/24 dev va valid_lft 3600 preferred_lft 3600",
                    "ip route add default via 10.7.0.254 dev va"},
                   kCommandLimit));
    RunningWatch watch(Count);
    ASSERT_TRUE(watch.started());
    ASSERT_TRUE(WatchRegistered());

    struct Step {
      const char* what;
      const char* command;
      int notifications;
    } steps[] = {
        {"an address lifetime refresh", "ip addr change 10.7.0.1/24 dev va valid_lft 3600 preferred_lft 3600", 0},
        {"a second address in the same subnet", "ip addr add 10.7.0.9/24 dev va", 0},
        {"link down", "ip link set ifb0 down", 1},
        {"link up", "ip link set ifb0 up", 1},
        {"an address added", "ip addr add 10.8.0.1/24 dev vb", 1},
        {"the default route removed", "ip route del default", 1},
    };
    int expected = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      ASSERT_TRUE(WatchRegistered());
      ASSERT_TRUE(Sh({step.command}, kCommandLimit));
      expected += step.notifications;
      EXPECT_TRUE(NotificationsReach(expected));
      LetEventsSettle();
      EXPECT_EQ(g_notifications, expected);
    }
  }, kTestLimitSeconds);
}

// A change made while the previous notification's callback runs (in the
// dialog: while its message box is open) is announced once it returns.
void CountAndChangeTheFirstTime(HWND) {
  if (++g_notifications == 1) {
    EXPECT_TRUE(Sh({"ip link set ifb0 down"}));
  }
}

TEST(RealWatch, AChangeWhileTheCallbackRunsIsAnnouncedNext) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeLinks());
    ASSERT_TRUE(Sh({"ip addr add 10.7.0.1/24 dev va"}));
    g_notifications = 0;
    RunningWatch watch(CountAndChangeTheFirstTime);
    ASSERT_TRUE(watch.started());
    ASSERT_TRUE(WatchRegistered());
    ASSERT_TRUE(Sh({"ip addr add 10.8.0.1/24 dev vb"}));
    EXPECT_TRUE(NotificationsReach(2));
    LetEventsSettle();
    EXPECT_EQ(g_notifications, 2);  });
}

// The first callback lists the networks as the command-line watch does,
// after a change of its own, and undoes that change once it has listed: the
// next request is compared with what that listing showed, so the undoing is
// announced (compared with the first completion's networks, it would not
// be, and the listing would stay wrong).
std::atomic<bool> g_listedTheChange{false};
void ListAChangeThenUndoItTheFirstTime(HWND) {
  if (++g_notifications != 1) return;
  EXPECT_TRUE(Sh({"ip link set ifb0 down"}));
  NetworkList networks;
  EXPECT_TRUE(EnumerateNetworks(&networks));
  // ifb0's network (10.9.0.0/24) is gone from it.
  g_listedTheChange = !networks.empty() && std::none_of(networks.begin(), networks.end(),
                                                        [](const NetworkInfo& network) {
    return network.pwszName && std::u16string_view(network.pwszName) == u"10.9.0.0/24";
  });
  EXPECT_TRUE(Sh({"ip link set ifb0 up"}));
}

TEST(RealWatch, AChangeThatTheCallbacksListingShowedAndThatWasUndoneIsAnnounced) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeLinks());
    ASSERT_TRUE(Sh({"ip addr add 10.7.0.1/24 dev va"}));
    g_notifications = 0;
    RunningWatch watch(ListAChangeThenUndoItTheFirstTime);
    ASSERT_TRUE(watch.started());
    ASSERT_TRUE(WatchRegistered());
    ASSERT_TRUE(Sh({"ip addr add 10.8.0.1/24 dev vb"}));
    EXPECT_TRUE(NotificationsReach(2));
    EXPECT_TRUE(g_listedTheChange);
    LetEventsSettle();
    EXPECT_EQ(g_notifications, 2);  });
}

}  // namespace
