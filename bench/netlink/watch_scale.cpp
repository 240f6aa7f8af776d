// SPDX-License-Identifier: MIT
// `tarnwick-cli watch` at scale, side by side with `ip monitor` on the same
// events, in a network namespace of its own: a host of many interfaces
// (populate.sh PAIRS: 2*PAIRS interfaces) or a router with a full table
// (populate_router.sh ROUTES: 3 links). For each kind of change, made
// through rtnetlink one at a time and each awaited: the CPU of each
// process per change (every thread, from /proc), the latency median from
// the request to the watch's line and to ip monitor's; the watch's RSS
// before and after every change. On the router, beside it: what an uplink
// address lost and the uplink going down cost the watch against the
// kernel's own filtered dump of that link's routes (`ip route show table
// all dev u0`), and `tarnwick-cli list` against `ip route show`.
//   netlink_watch_scale CLI pairs PAIRS [CHANGES_PER_KIND]
//   netlink_watch_scale CLI router ROUTES [CHANGES_PER_KIND]
// Lines starting with "result" are for scale.sh, which prints the ratios.
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/netlink/bench_netns.h"
#include "bench/netlink/timed_child.h"

namespace {

using bench::Clock;
using std::chrono::milliseconds;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class Rtnl {
 public:
  Rtnl() {
    socket_ = mnl_socket_open(NETLINK_ROUTE);
    mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID);
  }
  ~Rtnl() { mnl_socket_close(socket_); }

  bool Link(unsigned index, bool up) {
    nlmsghdr* m = Header(RTM_NEWLINK, 0);
    auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(m, sizeof(ifinfomsg)));
    info->ifi_index = static_cast<int>(index);
    info->ifi_change = IFF_UP;
    info->ifi_flags = up ? IFF_UP : 0;
    return Send(m);
  }

  bool Address(unsigned index, std::array<unsigned char, 4> address, int length, bool add) {
    nlmsghdr* m = Header(add ? RTM_NEWADDR : RTM_DELADDR, add ? NLM_F_CREATE | NLM_F_EXCL : 0);
    auto* info = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(m, sizeof(ifaddrmsg)));
    info->ifa_family = AF_INET;
    info->ifa_prefixlen = static_cast<unsigned char>(length);
    info->ifa_index = index;
    mnl_attr_put(m, IFA_LOCAL, 4, address.data());
    mnl_attr_put(m, IFA_ADDRESS, 4, address.data());
    return Send(m);
  }

  // An IPv4 unicast route in `table` on `index`, via `gateway` (none: 0.0.0.0).
  bool Route(std::array<unsigned char, 4> destination, int length,
             std::array<unsigned char, 4> gateway, unsigned index, std::uint32_t table,
             std::uint32_t metric, bool add) {
    nlmsghdr* m = Header(add ? RTM_NEWROUTE : RTM_DELROUTE, add ? NLM_F_CREATE | NLM_F_EXCL : 0);
    auto* info = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(m, sizeof(rtmsg)));
    info->rtm_family = AF_INET;
    info->rtm_dst_len = static_cast<unsigned char>(length);
    info->rtm_table = static_cast<unsigned char>(table < 256 ? table : unsigned{RT_TABLE_UNSPEC});
    mnl_attr_put_u32(m, RTA_TABLE, table);
    if (metric) mnl_attr_put_u32(m, RTA_PRIORITY, metric);
    info->rtm_protocol = RTPROT_BOOT;
    // A route through a device alone is on its link, as `ip` makes it; a
    // deletion matches any scope.
    const bool onLink = gateway == std::array<unsigned char, 4>{};
    info->rtm_scope = static_cast<unsigned char>(!add ? RT_SCOPE_NOWHERE
                                                 : onLink ? RT_SCOPE_LINK
                                                          : RT_SCOPE_UNIVERSE);
    info->rtm_type = RTN_UNICAST;
    if (length > 0) mnl_attr_put(m, RTA_DST, 4, destination.data());
    if (add) {
      if (!onLink) mnl_attr_put(m, RTA_GATEWAY, 4, gateway.data());
      mnl_attr_put_u32(m, RTA_OIF, index);
    }
    return Send(m);
  }

 private:
  nlmsghdr* Header(std::uint16_t type, std::uint16_t flags) {
    nlmsghdr* m = mnl_nlmsg_put_header(buffer_);
    m->nlmsg_type = type;
    m->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    m->nlmsg_seq = ++seq_;
    return m;
  }
  bool Send(nlmsghdr* m) {
    if (mnl_socket_sendto(socket_, m, m->nlmsg_len) < 0) return false;
    const ssize_t got = mnl_socket_recvfrom(socket_, buffer_, sizeof buffer_);
    return got > 0 && mnl_cb_run(buffer_, static_cast<std::size_t>(got), m->nlmsg_seq,
                                 mnl_socket_get_portid(socket_), nullptr, nullptr) >= 0;
  }
  mnl_socket* socket_;
  unsigned seq_ = 0;
  alignas(nlmsghdr) char buffer_[8192];
};

// A command run to its end with its output thrown away: CPU (user +
// system) and wall time in ms.
struct Run {
  double cpuMs = -1;
  double wallMs = -1;
};
Run RunToEnd(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return {};
  }
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {ms(usage.ru_utime) + ms(usage.ru_stime), Ms(Clock::now() - start)};
}

// The best of `runs` (the least CPU), as hyperfine's minimum.
Run Best(const std::vector<std::string>& argv, int runs) {
  Run best;
  for (int i = 0; i < runs; ++i) {
    const Run run = RunToEnd(argv);
    if (best.cpuMs < 0 || (run.cpuMs >= 0 && run.cpuMs < best.cpuMs)) best = run;
  }
  return best;
}

struct Watchers {
  bench::TimedChild cli;
  bench::TimedChild ip;
};

// One kind of change: `change(i)` makes the i-th (alternating ways),
// `ipSees` is what ip monitor's line for it holds; `reported`: the watch
// prints a line for each.
struct Kind {
  const char* name;
  bool reported;
  std::string ipSees;
  std::function<bool(int)> change;
};

struct Measured {
  double cliCpuMs = 0, ipCpuMs = 0, cliLatency = -1, ipLatency = -1, requestMs = -1;
  int missed = 0;
};

Measured Measure(Watchers& w, const Kind& kind, int changes) {
  std::vector<double> cliLatency, ipLatency, request;
  Measured m;
  const long long cli0 = w.cli.CpuNs(), ip0 = w.ip.CpuNs();
  for (int i = 0; i < changes; ++i) {
    const std::size_t cliLines = w.cli.Lines(), ipLines = w.ip.Lines();
    const auto before = Clock::now();
    if (!kind.change(i)) {
      std::fprintf(stderr, "%s change %d failed: %s\n", kind.name, i, std::strerror(errno));
      ++m.missed;
      continue;
    }
    // The kernel's own time for the request, to its answer: it holds the
    // host's rtnl lock for that long, and sends some events only at its end.
    request.push_back(Ms(Clock::now() - before));
    Clock::time_point at;
    if (w.ip.Find(ipLines, kind.ipSees, &at, milliseconds(5000))) {
      ipLatency.push_back(Ms(at - before));
    }
    if (kind.reported) {
      if (w.cli.Find(cliLines, "change", &at, milliseconds(3000))) {
        cliLatency.push_back(Ms(at - before));
      } else {
        ++m.missed;
      }
    }
    // Each change a burst of its own (past the settle cap), and the watch
    // registered again after its listing.
    w.cli.WaitQuiet(milliseconds(40), milliseconds(5000));
  }
  m.cliCpuMs = (w.cli.CpuNs() - cli0) / 1e6 / changes;
  m.ipCpuMs = (w.ip.CpuNs() - ip0) / 1e6 / changes;
  m.cliLatency = Median(cliLatency);
  m.ipLatency = Median(ipLatency);
  m.requestMs = Median(request);
  return m;
}

void Print(const char* host, const Kind& kind, const Measured& m) {
  std::printf("  %-22s watch CPU %8.3f ms, latency median %8.2f ms | ip monitor CPU %.3f ms, "
              "latency median %.2f ms; the kernel's request %.2f ms%s\n",
              kind.name, m.cliCpuMs, m.cliLatency, m.ipCpuMs, m.ipLatency, m.requestMs,
              m.missed ? " (some not reported!)" : "");
  std::printf("result %s %s cpu %.4f latency %.3f ipcpu %.4f iplatency %.3f missed %d "
              "request %.3f\n",
              host, kind.name, m.cliCpuMs, m.cliLatency, m.ipCpuMs, m.ipLatency, m.missed,
              m.requestMs);
}

unsigned Index(const char* name) { return if_nametoindex(name); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CLI pairs|router COUNT [CHANGES_PER_KIND]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string cli = argv[1];
  const std::string host = argv[2];
  const int count = std::atoi(argv[3]);
  const bool router = host == "router";
  const int perKind = argc > 4 ? std::atoi(argv[4]) : 250;
  const std::string populate = std::string(TARNWICK_BENCH_DIR) +
                               (router ? "/populate_router.sh " : "/populate.sh ") +
                               std::to_string(count);
  if (!bench::EnterNamespace(populate)) return 1;
  // An ifb link of its own for link and address changes (no peer whose
  // carrier follows), on an /24 of its own.
  if (std::system("ip link add name chg0 type ifb && ip link set chg0 up && "
                  "ip addr add 10.98.0.1/24 dev chg0") != 0) {
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // IPv6 settles first
  const std::string label = router ? "router-" + std::to_string(count) + "-routes"
                                   : std::to_string(2 * count + 2) + "-interfaces";
  long routes = 0;
  if (FILE* count = popen("ip route show table all | wc -l", "r")) {
    if (std::fscanf(count, "%ld", &routes) != 1) routes = -1;
    pclose(count);
  }
  std::printf("== %s: %ld routes (ip route show table all)\n", label.c_str(), routes);

  Watchers w;
  if (!w.ip.Start({"ip", "monitor", "link", "address", "route"}) ||
      !w.cli.Start({cli, "--no-probe", "watch"})) {
    return 1;
  }
  Rtnl rtnl;
  const unsigned chg0 = Index("chg0");
  const unsigned uplink = Index(router ? "u0" : "a0");
  // Both hosts have their default via 10.0.0.2 on the uplink. On the
  // router that one comes and goes; on the others a backup default (a
  // higher metric) on a second link, as populate.sh's tunnel default is
  // on the uplink too.
  const std::array<unsigned char, 4> gateway{10, 0, 0, 2};
  const unsigned backup = router ? uplink : Index("a1");
  const std::array<unsigned char, 4> backupVia =
      router ? gateway : std::array<unsigned char, 4>{10, 0, 1, 2};
  const std::uint32_t backupMetric = router ? 0 : 500;
  // Ready once the watch reports a change: its first listing is done and
  // its request registered.
  for (int i = 0; i < 600; ++i) {
    rtnl.Address(chg0, {10, 96, 0, 1}, 24, i % 2 == 0);
    Clock::time_point at;
    if (w.cli.Find(0, "change", &at, milliseconds(200))) break;
  }
  if (w.cli.Lines() == 0) {
    std::fprintf(stderr, "the watch never reported\n");
    return 1;
  }
  rtnl.Address(chg0, {10, 96, 0, 1}, 24, false);
  w.cli.WaitQuiet(milliseconds(300), milliseconds(20000));
  const long rssStart = bench::StatusKb(w.cli.Pid(), "VmRSS");

  std::vector<Kind> kinds = {
      {"link-toggle", true, "chg0:", [&](int i) { return rtnl.Link(chg0, i % 2 != 0); }},
      {"address-add-del", true, "10.97.0.1/24",
       [&](int i) { return rtnl.Address(chg0, {10, 97, 0, 1}, 24, i % 2 == 0); }},
      {"default-add-del", true, "default",
       [&](int i) {
         return rtnl.Route({0, 0, 0, 0}, 0, backupVia, backup, RT_TABLE_MAIN, backupMetric,
                           router ? i % 2 != 0 : i % 2 == 0);
       }},
      {"route-add-del", false, "172.30.0.0/16",
       [&](int i) {
         return rtnl.Route({172, 30, 0, 0}, 16, gateway, uplink, RT_TABLE_MAIN, 0, i % 2 == 0);
       }},
  };
  if (router) {
    // An address of the uplink's own that the routes do not use.
    kinds.push_back({"uplink-address-add-del", true, "198.51.100.1/24", [&](int i) {
                       return rtnl.Address(uplink, {198, 51, 100, 1}, 24, i % 2 == 0);
                     }});
  }
  int total = 0;
  for (const Kind& kind : kinds) {
    const int changes = perKind - perKind % 2;  // every change undone
    Print(label.c_str(), kind, Measure(w, kind, changes));
    total += changes;
  }
  const long rssEnd = bench::StatusKb(w.cli.Pid(), "VmRSS");
  std::printf("  watch RSS %ld KiB at the start, %ld KiB after %d changes (%+.1f%%), peak %ld KiB\n",
              rssStart, rssEnd, total, 100.0 * (rssEnd - rssStart) / rssStart,
              bench::StatusKb(w.cli.Pid(), "VmHWM"));
  std::printf("result %s rss start %ld end %ld changes %d\n", label.c_str(), rssStart, rssEnd,
              total);

  if (router) {
    // The kernel's own filtered dump of the uplink's routes, and the
    // listings, measured in the same run.
    const Run dumpDev = Best({"ip", "route", "show", "table", "all", "dev", "u0"}, 3);
    const Run list = Best({cli, "--no-probe", "list"}, 3);
    const Run show = Best({"ip", "route", "show"}, 3);
    std::printf("  ip route show table all dev u0: CPU %.1f ms; tarnwick-cli list CPU %.1f ms "
                "(%.1f ms wall) against ip route show %.1f ms (%.1f ms wall): %.2fx\n",
                dumpDev.cpuMs, list.cpuMs, list.wallMs, show.cpuMs, show.wallMs,
                list.cpuMs / show.cpuMs);
    std::printf("result %s list cpu %.3f iproute %.3f devdump %.3f\n", label.c_str(), list.cpuMs,
                show.cpuMs, dumpDev.cpuMs);
    // An address removed that the routes do not use, measured once more
    // on its own; then the uplink down, which takes its routes without
    // an event.
    rtnl.Address(uplink, {198, 51, 100, 1}, 24, true);
    w.cli.WaitQuiet(milliseconds(300), milliseconds(30000));
    for (const auto& [what, change] :
         {std::pair<const char*, std::function<bool()>>{
              "uplink-address-lost", [&] { return rtnl.Address(uplink, {198, 51, 100, 1}, 24, false); }},
          {"uplink-down", [&] { return rtnl.Link(uplink, false); }}}) {
      const long long cpu0 = w.cli.CpuNs();
      const std::size_t lines = w.cli.Lines();
      const auto before = Clock::now();
      change();
      Clock::time_point at;
      const bool seen = w.cli.Find(lines, "change", &at, milliseconds(30000));
      w.cli.WaitQuiet(milliseconds(300), milliseconds(30000));
      const double cpu = (w.cli.CpuNs() - cpu0) / 1e6;
      std::printf("  %-22s watch CPU %8.1f ms (%.2fx the filtered dump), latency %.1f ms%s\n",
                  what, cpu, cpu / dumpDev.cpuMs, seen ? Ms(at - before) : -1.0,
                  seen ? "" : " (not reported!)");
      std::printf("result %s %s cpu %.3f devdump %.3f\n", label.c_str(), what, cpu, dumpDev.cpuMs);
    }
  }
  w.cli.Stop();
  w.ip.Stop();
  return 0;
}
