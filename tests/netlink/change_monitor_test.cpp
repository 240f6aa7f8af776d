// SPDX-License-Identifier: MIT
// Change requests on a model over a scripted kernel: compared with their
// baseline by value, completed once the networks differ, a stale baseline
// found without any further event.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/netlink/change_monitor.h"
#include "tests/netlink/scripted_kernel.h"

namespace {

using namespace rtnl_test;
using namespace std::chrono_literals;
using tarnwick::netlink::ChangeMonitor;
using tarnwick::netlink::ChangeMonitorOptions;
using tarnwick::netlink::NetworkList;

class CountingSink : public tarnwick::sockets::ChangeSink {
 public:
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

}  // namespace
