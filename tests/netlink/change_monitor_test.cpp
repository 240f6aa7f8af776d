// SPDX-License-Identifier: MIT
// Change requests on a model over a scripted kernel: compared with their
// baseline by value, completed once the networks differ, a stale baseline
// found without any further event, and a thread's next request compared
// with what it last saw.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/netlink/watch/change_monitor.h"
#include "tests/netlink/scripted_kernel.h"

namespace {

using namespace rtnl_test;
using namespace std::chrono_literals;
using tarnwick::netlink::ChangeMonitor;
using tarnwick::netlink::ChangeMonitorOptions;
using tarnwick::netlink::NetworkList;

class CountingSink : public tarnwick::sockets::ChangeSink {
 public:
  explicit CountingSink(std::uint64_t thread = 0) : thread_(thread) {}
  std::uint64_t RegisteringThread() const override { return thread_; }
  void Complete(DWORD error) override {
    std::lock_guard lock(mutex_);
    ++completions_;
    error_ = error;
    done_.notify_all();
  }
  // Waits up to `limit` for a completion; how many came.
  int WaitFor(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, limit, [&] { return completions_ > 0; });
    return completions_;
  }
  int Completions() {
    std::lock_guard lock(mutex_);
    return completions_;
  }

 private:
  const std::uint64_t thread_;
  std::mutex mutex_;
  std::condition_variable done_;
  int completions_ = 0;
  DWORD error_ = 0;
};

// eth0 and eth1 on two subnets, the links the kernel dumps.
struct Fixture {
  std::shared_ptr<std::vector<Link>> links =
      std::make_shared<std::vector<Link>>(std::vector<Link>{{2, "eth0"}, {3, "eth1"}});
  ScriptedKernel kernel{[links = links](std::uint16_t type, std::uint32_t seq, int) {
    Datagram d;
    if (type == RTM_GETLINK) {
      for (const Link& link : *links) PutLink(d, link, seq, kPort);
    }
    return Answer(d, seq);
  }};
  std::shared_ptr<tarnwick::netlink::RtnlModel> model = kernel.Model();
  std::shared_ptr<ChangeMonitor> monitor =
      std::make_shared<ChangeMonitor>(ChangeMonitorOptions{.model = model});

  ~Fixture() { monitor->Stop(); }

  void SetLink(const Link& link) {
    Datagram d;
    PutLink(d, link);
    kernel.listener->Queue(d);
  }

  std::shared_ptr<const NetworkList> Networks() {
    std::shared_ptr<const NetworkList> networks;
    EXPECT_EQ(model->Networks(&networks), 0);
    return networks;
  }
};

// The same networks in results of their own: equal, not the same pointers.
std::shared_ptr<const NetworkList> CopyOf(const NetworkList& networks) {
  auto copy = std::make_shared<NetworkList>();
  for (const auto& result : networks) {
    copy->push_back(std::make_shared<const tarnwick::sockets::NetworkResult>(*result));
  }
  return copy;
}

TEST(ChangeMonitor, ComparesWithTheBaselineByValue) {
  Fixture f;
  const auto networks = f.Networks();
  auto sink = std::make_shared<CountingSink>();
  ASSERT_EQ(f.monitor->Register(1, sink, CopyOf(*networks)), 0);
  f.monitor->Flush();
  EXPECT_EQ(sink->Completions(), 0);

  // eth1 goes down: the networks differ, the request completes once.
  Datagram down;
  PutLink(down, {3, "eth1", IFF_UP});
  f.kernel.listener->Queue(down);
  f.monitor->Flush();
  EXPECT_EQ(sink->Completions(), 1);
  f.monitor->Flush();
  EXPECT_EQ(sink->Completions(), 1);
  EXPECT_EQ(f.monitor->Stats().pending, 0);
}

// A lookup handed out networks, then they changed, then the request came:
// no event follows, yet the request completes once the registration has
// settled.
TEST(ChangeMonitor, CompletesARequestWhoseBaselineIsAlreadyStale) {
  Fixture f;
  const auto before = f.Networks();
  Datagram added;
  PutLink(added, {4, "eth2"});
  f.kernel.listener->Queue(added);
  ASSERT_NE(f.Networks(), before);

  auto sink = std::make_shared<CountingSink>();
  ASSERT_EQ(f.monitor->Register(1, sink, before), 0);
  EXPECT_EQ(sink->WaitFor(30s), 1);
}

// What happens between one thread's completion (eth1 went down) and its
// next request, and whether that request then completes at once: it is
// compared with the networks last handed out since the completion, else
// with those of the completion.
struct Between {
  const char* what;
  std::function<void(Fixture&)> run;
  int completions;
};

class BetweenTwoRequests : public ::testing::TestWithParam<Between> {};

TEST_P(BetweenTwoRequests, TheNextRequestIsComparedWithWhatTheThreadLastSaw) {
  SCOPED_TRACE(GetParam().what);
  Fixture f;
  constexpr std::uint64_t kThread = 7;
  auto first = std::make_shared<CountingSink>(kThread);
  ASSERT_EQ(f.monitor->Register(1, first, f.Networks()), 0);
  f.SetLink({3, "eth1", IFF_UP});
  f.monitor->Flush();
  ASSERT_EQ(first->Completions(), 1);

  GetParam().run(f);
  auto next = std::make_shared<CountingSink>(kThread);
  ASSERT_EQ(f.monitor->Register(2, next, f.Networks()), 0);
  f.monitor->Flush();
  EXPECT_EQ(next->Completions(), GetParam().completions);
}

const Link kEth1Up{3, "eth1"};
const Link kEth1Down{3, "eth1", IFF_UP};

INSTANTIATE_TEST_SUITE_P(
    Cases, BetweenTwoRequests,
    ::testing::Values(
        Between{"nothing", [](Fixture&) {}, 0},
        Between{"a change, kept",
                [](Fixture& f) { f.SetLink(kEth1Up); }, 1},
        Between{"a change, undone, that no listing showed",
                [](Fixture& f) {
                  f.SetLink(kEth1Up);
                  f.Networks();
                  f.SetLink(kEth1Down);
                },
                0},
        Between{"a change that a listing showed, undone",
                [](Fixture& f) {
                  f.SetLink(kEth1Up);
                  f.monitor->HandedOut(f.Networks());
                  f.SetLink(kEth1Down);
                },
                1},
        Between{"a change that a listing showed, kept",
                [](Fixture& f) {
                  f.SetLink(kEth1Up);
                  f.monitor->HandedOut(f.Networks());
                },
                0},
        Between{"two listings, the last after the undo",
                [](Fixture& f) {
                  f.SetLink(kEth1Up);
                  f.monitor->HandedOut(f.Networks());
                  f.SetLink(kEth1Down);
                  f.monitor->HandedOut(f.Networks());
                },
                0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A listing handed out before the thread's completion is older than what
// the completion saw: the next request is compared with the completion's.
TEST(ChangeMonitor, AListingBeforeTheCompletionIsNotWhatTheThreadLastSaw) {
  Fixture f;
  auto first = std::make_shared<CountingSink>(7);
  ASSERT_EQ(f.monitor->Register(1, first, f.Networks()), 0);
  f.monitor->HandedOut(f.Networks());
  f.SetLink(kEth1Down);
  f.monitor->Flush();
  ASSERT_EQ(first->Completions(), 1);

  auto next = std::make_shared<CountingSink>(7);
  ASSERT_EQ(f.monitor->Register(2, next, f.Networks()), 0);
  f.monitor->Flush();
  EXPECT_EQ(next->Completions(), 0);
}

}  // namespace
