// SPDX-License-Identifier: MIT
// Latency from a kernel change to the completion of a change request,
// against `ip monitor address` seeing the same changes in the same run; and
// the CPU time of the provider's thread while a request waits and nothing
// changes. Runs in a network namespace of its own.
//   netlink_change_latency [CHANGES] [PAIRS] [IDLE_SECONDS]
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/netlink/bench_netns.h"
#include "bench/netlink/timed_child.h"
#include "platform/netlink/provider/netlink_provider.h"

namespace {

using bench::Clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the time inside Complete, under the lock, so the delay in waking the waiter is not part of
// the figure.
class TimedSink : public tarnwick::sockets::ChangeSink {
 public:
  void Complete(DWORD) override {
    std::lock_guard lock(mutex_);
    at_ = Clock::now();
    done_ = true;
    changed_.notify_all();
  }
  // Returns false after five seconds without a completion and then leaves *at unset. The predicate
  // on done_ covers both a completion that came before the wait began and a spurious wake-up.
  bool Wait(Clock::time_point* at) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return done_; })) return false;
    *at = at_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Goes to true once and is not reset, so a sink serves one request; main makes a new one for
  // each change.
  bool done_ = false;
  Clock::time_point at_;
};

// Adds or deletes 10.99.0.1/24 on an interface through rtnetlink and waits
// for the kernel's acknowledgement.
bool ChangeAddress(mnl_socket* socket, unsigned index, bool add, unsigned seq) {
  // Aligned because the bytes are accessed as an nlmsghdr; the buffer holds the request first and
  // is then overwritten by the reply.
  alignas(nlmsghdr) char buffer[8192];
  nlmsghdr* m = mnl_nlmsg_put_header(buffer);
  m->nlmsg_type = add ? RTM_NEWADDR : RTM_DELADDR;
  // NLM_F_ACK makes the kernel answer a success too; without it the receive below would wait for
  // nothing. NLM_F_EXCL refuses an address that is already there, so an add that changes nothing
  // counts as a failure.
  m->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
  m->nlmsg_seq = seq;
  auto* info = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(m, sizeof(ifaddrmsg)));
  info->ifa_family = AF_INET;
  info->ifa_prefixlen = 24;
  info->ifa_index = index;
  const unsigned char address[4] = {10, 99, 0, 1};
  mnl_attr_put(m, IFA_LOCAL, 4, address);
  mnl_attr_put(m, IFA_ADDRESS, 4, address);
  if (mnl_socket_sendto(socket, m, m->nlmsg_len) < 0) return false;
  const ssize_t got = mnl_socket_recvfrom(socket, buffer, sizeof buffer);
  // An acknowledgement with error 0 ends the run with MNL_CB_STOP, which is 0, while a refused
  // request gives -1; hence the test for >= 0.
  return got > 0 && mnl_cb_run(buffer, static_cast<std::size_t>(got), seq,
                               mnl_socket_get_portid(socket), nullptr, nullptr) >= 0;
}

// User plus system time of one live thread of this process, in clock ticks.
long ThreadTicks(int tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name (which is in parentheses): utime is the
  // 14th field of the line, stime the 15th.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // The last ')' is searched for because the command name may itself hold parentheses or spaces.
  // What follows starts at field 3, so i is the field's number in the whole line.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

struct Summary {
  double median, p99, max;
};
// Needs at least one value. With 300 values the sorted indexes are 150 for the median, 297 for p99
// and 299 for the maximum.
Summary Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::atoi(argv[1]) : 300;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 2;
  const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 10;
  // Comes before the socket, the monitor and the provider: a netlink socket stays in the namespace
  // it was opened in, and unshare with CLONE_NEWUSER fails once the process has several threads.
  if (!bench::EnterPopulatedNamespace(pairs)) return 1;
  if (std::system("ip link add name lat0 type ifb && ip link set lat0 up") != 0) return 1;
  const unsigned index = if_nametoindex("lat0");

  mnl_socket* socket = mnl_socket_open(NETLINK_ROUTE);
  // Joins no multicast groups, so the replies read in ChangeAddress are not mixed with change
  // notifications.
  mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID);
  bench::TimedChild monitor;
  if (!monitor.Start({"ip", "monitor", "address"})) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let ip monitor subscribe

  tarnwick::netlink::NetlinkProvider provider;
  WSAQUERYSETW query{};
  query.dwSize = sizeof query;
  std::vector<double> ours, theirs;
  for (int i = 0; i < changes; ++i) {
    std::unique_ptr<tarnwick::sockets::ProviderLookup> lookup;
    auto sink = std::make_shared<TimedSink>();
    if (provider.BeginLookup(query, LUP_RETURN_ALL, &lookup) != 0 ||
        lookup->RequestChange(sink) != 0) {
      std::fprintf(stderr, "cannot register\n");
      return 1;
    }
    // Alternates add and delete, so each round really changes the address and the next one can
    // undo it.
    const bool add = i % 2 == 0;
    // Counted before the change and handed to Find, because the same text comes back every second
    // round.
    const std::size_t lines = monitor.Lines();
    // Both latencies start here, so both include sending the request and the kernel's work on it.
    const auto before = Clock::now();
    // Sequence numbers start at 1 because libmnl skips its sequence check when the number is 0.
    if (!ChangeAddress(socket, index, add, static_cast<unsigned>(i + 1))) {
      std::fprintf(stderr, "change %d failed\n", i);
      return 1;
    }
    Clock::time_point completed, seen;
    if (!sink->Wait(&completed) ||
        !monitor.Find(lines, add ? "inet 10.99.0.1/24" : "Deleted", &seen)) {
      std::fprintf(stderr, "change %d not reported\n", i);
      return 1;
    }
    ours.push_back(Ms(completed - before));
    theirs.push_back(Ms(seen - before));
    lookup->End();
  }
  monitor.Stop();
  const Summary a = Summarise(ours), b = Summarise(theirs);
  // Two ends per pair plus lat0: the default of 2 pairs gives 5.
  std::printf("%d changes, %d interfaces\n", changes, 2 * pairs + 1);
  std::printf("  change request completed: median %.2f ms, p99 %.2f ms, max %.2f ms\n", a.median,
              a.p99, a.max);
  std::printf("  ip monitor saw it:        median %.2f ms, p99 %.2f ms, max %.2f ms\n", b.median,
              b.p99, b.max);

  // A request waits; nothing changes.
  std::unique_ptr<tarnwick::sockets::ProviderLookup> lookup;
  auto sink = std::make_shared<TimedSink>();
  provider.BeginLookup(query, LUP_RETURN_ALL, &lookup);
  lookup->RequestChange(sink);
  const int tid = provider.ChangeStats().threadId;
  // Only the difference between the two readings counts, as the thread has already used CPU time
  // on the changes above.
  const long ticksBefore = ThreadTicks(tid);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const long ticksAfter = ThreadTicks(tid);
  std::printf("  provider thread CPU over %d s idle with a request: %ld ticks\n", idleSeconds,
              ticksAfter - ticksBefore);
  lookup->End();
  mnl_socket_close(socket);
  return 0;
}
