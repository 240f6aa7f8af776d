// SPDX-License-Identifier: MIT
// The whole watch (NlaWatchThread over the netlink provider) on a busy
// namespace: link toggles some milliseconds apart, every one to be
// reported; CPU of the watch's threads per reported change, per burst that
// changes no network and while idle; the process's peak memory.
//   netlink_watch_bench [PAIRS] [TOGGLES] [GAP_MS] [IDLE_SECONDS]
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bench/netlink/bench_netns.h"
#include "nla/watch.h"
#include "platform/netlink/provider/default_provider.h"
#include "platform/netlink/provider/netlink_provider.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_notifications{0};
std::atomic<int> g_watchThread{0};

void Count(HWND) {
  g_watchThread = static_cast<int>(gettid());
  ++g_notifications;
}

// Nanoseconds a thread of this process has run (schedstat's first field).
long long ThreadCpuNs(int tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

bool Request(mnl_socket* socket, nlmsghdr* m) {
  static unsigned seq = 0;
  m->nlmsg_seq = ++seq;
  m->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
  char buffer[8192];
  if (mnl_socket_sendto(socket, m, m->nlmsg_len) < 0) return false;
  const ssize_t got = mnl_socket_recvfrom(socket, buffer, sizeof buffer);
  return got > 0 && mnl_cb_run(buffer, static_cast<std::size_t>(got), m->nlmsg_seq,
                               mnl_socket_get_portid(socket), nullptr, nullptr) >= 0;
}

bool SetLink(mnl_socket* socket, unsigned index, bool up) {
  alignas(nlmsghdr) char buffer[512];
  nlmsghdr* m = mnl_nlmsg_put_header(buffer);
  m->nlmsg_type = RTM_NEWLINK;
  auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(m, sizeof(ifinfomsg)));
  info->ifi_index = static_cast<int>(index);
  info->ifi_change = IFF_UP;
  info->ifi_flags = up ? IFF_UP : 0;
  return Request(socket, m);
}

// A second address in the subnet of the interface's one (10.99.0.1/24): no
// network changes, as no prefix comes or goes.
bool SecondAddress(mnl_socket* socket, unsigned index, bool add) {
  alignas(nlmsghdr) char buffer[512];
  nlmsghdr* m = mnl_nlmsg_put_header(buffer);
  m->nlmsg_type = add ? RTM_NEWADDR : RTM_DELADDR;
  if (add) m->nlmsg_flags = NLM_F_CREATE | NLM_F_EXCL;
  auto* info = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(m, sizeof(ifaddrmsg)));
  info->ifa_family = AF_INET;
  info->ifa_prefixlen = 24;
  info->ifa_index = index;
  const unsigned char address[4] = {10, 99, 0, 99};
  mnl_attr_put(m, IFA_LOCAL, 4, address);
  mnl_attr_put(m, IFA_ADDRESS, 4, address);
  return Request(socket, m);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 500;
  const int toggles = argc > 2 ? std::atoi(argv[2]) : 20;
  const int gapMs = argc > 3 ? std::atoi(argv[3]) : 60;
  const int idleSeconds = argc > 4 ? std::atoi(argv[4]) : 30;
  if (!bench::EnterPopulatedNamespace(pairs)) return 1;
  tarnwick::netlink::UseNetlinkProviderByDefault();
  if (std::system("ip link add name lat0 type ifb && ip link set lat0 up && "
                  "ip addr add 10.99.0.1/24 dev lat0") != 0) {
    return 1;
  }
  const unsigned toggled = if_nametoindex(pairs > 1 ? "a1" : "a0");
  const unsigned lat0 = if_nametoindex("lat0");
  mnl_socket* socket = mnl_socket_open(NETLINK_ROUTE);
  mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID);

  NlaContext context;
  context.nNotifyMode = NotifyByApc;
  g_pfnChangeCallback = Count;
  const auto startedAt = Clock::now();
  HANDLE thread = CreateThread(nullptr, 0, NlaWatchThread, &context, 0, nullptr);
  auto provider = std::dynamic_pointer_cast<tarnwick::netlink::NetlinkProvider>(
      tarnwick::sockets::CurrentProvider());
  auto registered = [&] {
    return provider && provider->ChangeStats().pending == 1 && provider->ChangeStats().threadId;
  };
  if (!thread || !WaitUntil(registered, std::chrono::seconds(60))) {
    std::fprintf(stderr, "the watch did not register\n");
    return 1;
  }
  const double startMs =
      std::chrono::duration<double, std::milli>(Clock::now() - startedAt).count();
  // The watch thread's id is learnt from its first callback; until then
  // only the provider's thread is measured.
  const int monitor = provider->ChangeStats().threadId;
  auto cpu = [&] {
    long long ns = ThreadCpuNs(monitor);
    if (int watch = g_watchThread.load()) ns += ThreadCpuNs(watch);
    return ns;
  };

  // One toggle first, to learn the watch thread.
  SetLink(socket, toggled, false);
  WaitUntil([] { return g_notifications == 1; }, std::chrono::seconds(5));
  WaitUntil(registered, std::chrono::seconds(5));
  SetLink(socket, toggled, true);
  WaitUntil([] { return g_notifications == 2; }, std::chrono::seconds(5));
  WaitUntil(registered, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Toggles of one link `gapMs` apart: how many notifications each gap saw,
  // and the CPU per notification.
  struct Toggles {
    int reported = 0;
    std::string perGap;
    double cpuPerChangeMs = 0;
  };
  auto toggle = [&](unsigned index) {
    Toggles result;
    const int before = g_notifications;
    const long long cpuBefore = cpu();
    bool up = true;
    int seen = before;
    for (int i = 0; i < toggles; ++i) {
      up = !up;
      SetLink(socket, index, up);
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
      const int now = g_notifications;
      result.perGap.append(" ").append(std::to_string(now - seen));
      seen = now;
    }
    if (!up) SetLink(socket, index, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    result.reported = g_notifications - before - (up ? 0 : 1);
    result.cpuPerChangeMs = (cpu() - cpuBefore) / 1e6 / std::max(g_notifications - before, 1);
    return result;
  };
  // A veth end takes its peer's carrier along; an ifb has no peer.
  const Toggles veth = toggle(toggled);
  const Toggles ifb = toggle(lat0);

  // Bursts that change no network: a second address added, then removed.
  const int quietBefore = g_notifications;
  long long cpuBefore = cpu();
  constexpr int kBursts = 100;
  for (int i = 0; i < kBursts; ++i) {
    SecondAddress(socket, lat0, i % 2 == 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  const double perNoOpMs = (cpu() - cpuBefore) / 1e6 / kBursts;
  const int spurious = g_notifications - quietBefore;

  cpuBefore = cpu();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double idleMs = (cpu() - cpuBefore) / 1e6;

  std::printf("%d interfaces\n", 2 * pairs + 2);
  std::printf("  watch registered after      %.1f ms\n", startMs);
  for (const auto& [what, t] : {std::pair{"veth", veth}, std::pair{"ifb", ifb}}) {
    std::printf("  %s toggles %d ms apart: %d notifications for %d (per gap:%s)\n", what, gapMs,
                t.reported, toggles, t.perGap.c_str());
    std::printf("  CPU per reported change:    %.3f ms (provider and watch threads)\n",
                t.cpuPerChangeMs);
  }
  std::printf("  CPU per no-op burst:        %.3f ms, %d notifications for %d bursts\n",
              perNoOpMs, spurious, kBursts);
  std::printf("  CPU idle over %d s:         %.3f ms\n", idleSeconds, idleMs);
  const auto model = provider->ModelStats();
  std::printf("  model: %llu table dumps, %llu resyncs, %llu retakes, %llu events\n",
              static_cast<unsigned long long>(model.dumps),
              static_cast<unsigned long long>(model.resyncs),
              static_cast<unsigned long long>(model.retakes),
              static_cast<unsigned long long>(model.events));
  std::printf("  peak memory (VmHWM):        %ld KiB, now %ld KiB\n", StatusKb("VmHWM"),
              StatusKb("VmRSS"));

  StopNlaWatch(&context);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  mnl_socket_close(socket);
  // Every change reported (a veth toggle may be two: its peer's carrier can
  // follow later than the quiet time), none for the no-op bursts.
  return veth.reported >= toggles && ifb.reported >= toggles && spurious == 0 ? 0 : 2;
}
