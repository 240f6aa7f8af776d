// SPDX-License-Identifier: MIT
// The kernel as the oracle of the internet rule: random sets of policy
// rules, routes and nexthop objects made in a namespace of the test's own,
// the model's answer compared with the kernel's own lookup (RTM_GETROUTE)
// of public addresses in both families.
//
// The agreement the rule implies, per family. The addresses are one in
// each part that the generated prefixes cut the internet into, and the
// generated routes and rules longer than a part (which the rule does not
// read) hold none of them. Then:
//   1. every link the kernel routes one of them through reaches the
//      internet (the kernel's choice is always one the rule counts);
//   2. where the kernel routes none of them (a rule, a route or the lack
//      of one ends every lookup), no link reaches it.
// So where the kernel routes them all through one network's interfaces,
// that network reaches the internet, and where it routes none, none does.
// A model kept by events over every configuration in turn agrees with a
// fresh one built from dumps.
//
// Seeded and repeatable: TARNWICK_ORACLE_SEED=N starts at configuration N,
// the number a failure prints.
#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/netlink/wire/rtnl_dump.h"
#include "platform/netlink/model/rtnl_model.h"
#include "platform/netlink/wire/rtnl_parse.h"
#include "platform/netlink/wire/rtnl_transport.h"
#include "tests/support/netns.h"

namespace {

using tarnwick::netlink::InternetLink;
using tarnwick::netlink::RtnlModel;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Shell;

constexpr int kConfigurations = 300;
constexpr const char* kLinks[] = {"d1", "d2", "d3", "d4"};  // d3 and d4 in ifgroup 1

// The prefixes routes and rules are made of: parts of the internet and
// what covers it, and some beside it.
struct Family {
  int af;
  unsigned bit;  // InternetFamily
  std::vector<std::string> prefixes;  // at most as long as a part
  std::vector<std::string> outside;   // not the internet, or longer than a part
  std::vector<std::string> addresses;  // one in each part the prefixes make
  std::string source;                  // a source prefix no address of ours is in
};

const Family kIpv4{AF_INET,
                   tarnwick::netlink::kInternetIpv4,
                   {"0.0.0.0/0", "0.0.0.0/1", "128.0.0.0/1", "64.0.0.0/2", "192.0.0.0/2",
                    "1.0.0.0/8", "8.0.0.0/8"},
                   {"10.0.0.0/8", "224.0.0.0/4", "203.0.113.0/24", "100.64.0.0/10"},
                   {"1.1.1.1", "8.8.8.8", "20.20.20.20", "80.80.80.80", "130.1.1.1", "200.1.1.1"},
                   "192.0.2.0/24"};
const Family kIpv6{AF_INET6,
                   tarnwick::netlink::kInternetIpv6,
                   {"::/0", "::/1", "2000::/3", "2000::/4", "3000::/4", "2600::/8", "2a00::/8",
                    "2001::/16"},
                   {"fc00::/7", "2001:db8::/32", "2400:cb00::/32"},
                   {"2001:4860::8888", "2606:4700::1111", "2a00:1450::1", "2c0f:f000::1",
                    "3000::1"},
                   "2001:db8:ffff::/48"};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  // ip -batch lines: `plain` for nexthops and routes of both families and
  // IPv4 rules, `ipv6` for IPv6 rules.
  void Make(std::string* plain, std::string* ipv6) {
    plain->clear();
    ipv6->clear();
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i + 1);
      *plain += "nexthop add id 4" + n + " via 192.0.2." + n + " dev d" + n + " onlink\n";
      *plain += "nexthop add id 6" + n + " via fe80::" + n + " dev d" + n + "\n";
    }
    *plain += "nexthop add id 49 blackhole\n";
    // Groups of one ifgroup each (IPv6 sets a multipath route's hops aside
    // one by one by their ifgroup; one group keeps a lookup's answer the
    // same for every address).
    const auto [a, b] = Pair();
    *plain += "nexthop add id 50 group 4" + a + "/4" + b + "\n";
    *plain += "nexthop add id 70 group 6" + a + "/6" + b + "\n";
    for (const Family* family : {&kIpv4, &kIpv6}) {
      Routes(*family, plain);
      std::string& rules = family->af == AF_INET ? *plain : *ipv6;
      Rules(*family, &rules);
    }
  }

 private:
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(Below(static_cast<int>(from.size())))];
  }
  std::string Link() { return kLinks[Below(4)]; }
  // Two links of one ifgroup, by number.
  std::pair<std::string, std::string> Pair() {
    return Chance(50) ? std::pair{"1", "2"} : std::pair{"3", "4"};
  }

  void Routes(const Family& family, std::string* out) {
    const bool v4 = family.af == AF_INET;
    std::set<std::pair<std::string, int>> used;  // prefix and metric per table
    for (const char* table : {"main", "100", "101", "102"}) {
      used.clear();
      const int count = Below(std::string(table) == "main" ? 5 : 3);
      for (int i = 0; i < count; ++i) {
        const std::string prefix = Pick(family.prefixes);
        const int metric = 10 * (1 + Below(6));
        if (!used.insert({prefix, metric}).second) continue;
        const std::string where = " table " + std::string(table) + " metric " +
                                  std::to_string(metric);
        const int what = Below(100);
        std::string line;
        if (what < 12) {
          line = "route add blackhole " + prefix + where;
        } else if (what < 20) {
          line = "route add unreachable " + prefix + where;
        } else if (what < 25) {
          line = "route add prohibit " + prefix + where;
        } else if (what < 38) {
          line = "route add throw " + prefix + where;
        } else if (what < 50) {
          const auto [a, b] = v4 ? std::pair{std::to_string(1 + Below(4)),
                                             std::to_string(1 + Below(4))}
                                 : Pair();
          line = "route add " + prefix + where + (v4 ? " nexthop dev d" + a + " nexthop dev d" + b
                                                     : " nexthop via fe80::" + a + " dev d" + a +
                                                           " nexthop via fe80::" + b + " dev d" + b);
        } else if (what < 62) {
          line = "route add " + prefix + " nhid " + (v4 ? "4" : "6") +
                 std::to_string(1 + Below(4)) + where;
        } else if (what < 68) {
          line = "route add " + prefix + " nhid " + (v4 ? "50" : "70") + where;
        } else if (what < 71) {
          line = "route add " + prefix + " nhid " + (v4 ? "49" : "79") + where;
        } else {
          const std::string link = Link();
          line = "route add " + prefix + (v4 ? "" : " via fe80::" + link.substr(1)) + " dev " +
                 link + where;
        }
        *out += line + "\n";
      }
    }
    // Routes the rule does not read, some blackholes among them.
    for (int i = Below(3); i > 0; --i) {
      const std::string link = Link();
      *out += (Chance(30) ? "route add blackhole " + Pick(family.outside)
                          : "route add " + Pick(family.outside) +
                                (v4 ? "" : " via fe80::" + link.substr(1)) + " dev " + link) +
              " table " + Pick(std::vector<std::string>{"main", "100"}) + " metric 5\n";
    }
  }

  void Rules(const Family& family, std::string* out) {
    const bool v4 = family.af == AF_INET;
    std::vector<int> prefs;
    const std::vector<int> choices = {100, 200, 300, 400, 500, 600, 700, 32000, 32765};
    for (int i = Below(6); i > 0; --i) prefs.push_back(Pick(choices));
    std::sort(prefs.begin(), prefs.end());
    prefs.erase(std::unique(prefs.begin(), prefs.end()), prefs.end());
    if (Chance(90)) *out += "rule add pref 32766 table main\n";
    if (v4 && Chance(50)) *out += "rule add pref 32767 table default\n";
    for (std::size_t i = 0; i < prefs.size(); ++i) {
      const int pref = prefs[i];
      std::string line = "rule add pref " + std::to_string(pref);
      const int selector = Below(100);
      if (selector < 8) {
        line += " not fwmark 0x1";
      } else if (selector < 12) {
        line += " fwmark 0x1";
      } else if (selector < 16) {
        line += " from " + family.source;
      } else if (selector < 19) {
        line += " not from " + family.source;
      } else if (selector < 23) {
        line += " iif lo";
      } else if (selector < 26) {
        line += " iif d1";
      } else if (selector < 29) {
        line += " oif d2";
      } else if (selector < 35) {
        line += " to " + Pick(family.prefixes);
      } else if (selector < 39) {
        line += " not to " + Pick(family.prefixes);
      } else if (selector < 42) {
        line += " ipproto tcp";
      } else if (selector < 44) {
        line += " uidrange 1000-2000";
      } else if (selector < 47 && v4) {
        line += " tos 0x10";
      }
      const int action = Below(100);
      if (action < 55) {
        line += " table " + Pick(std::vector<std::string>{"100", "101", "102", "main"});
        const int suppress = Below(100);
        if (suppress < 20) {
          line += " suppress_prefixlength " +
                  Pick(std::vector<std::string>{"0", "1", v4 ? "8" : "4"});
        } else if (suppress < 35) {
          line += " suppress_ifgroup 1";
        }
      } else if (action < 75) {
        // Forward only: a later rule's priority, main's or default's, or
        // one no rule has.
        std::vector<int> targets = {32766, 32767, pref + 50};
        for (std::size_t j = i + 1; j < prefs.size(); ++j) targets.push_back(prefs[j]);
        line += " goto " + std::to_string(Pick(targets));
      } else if (action < 82) {
        line += " unreachable";
      } else if (action < 88) {
        line += " blackhole";
      } else if (action < 93) {
        line += " prohibit";
      } else {
        line += " nop";
      }
      *out += line + "\n";
    }
  }

  std::mt19937 random_;
};

// The kernel's own lookup of `address`: the output link's index, or 0 when
// it routes it nowhere (unreachable, blackhole, prohibit, no route).
int KernelRoutes(tarnwick::netlink::NetlinkTransport& transport, int af,
                 const std::string& address, std::uint32_t sequence) {
  alignas(nlmsghdr) std::uint8_t buffer[256] = {};
  nlmsghdr* request = mnl_nlmsg_put_header(buffer);
  request->nlmsg_type = RTM_GETROUTE;
  request->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  request->nlmsg_seq = sequence;
  auto* route = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(rtmsg)));
  route->rtm_family = static_cast<std::uint8_t>(af);
  route->rtm_dst_len = af == AF_INET ? 32 : 128;
  std::uint8_t bytes[16];
  EXPECT_EQ(inet_pton(af, address.c_str(), bytes), 1) << address;
  mnl_attr_put(request, RTA_DST, af == AF_INET ? 4 : 16, bytes);
  int link = 0;
  const int error = tarnwick::netlink::RunRequest(transport, request, [&](const nlmsghdr* m) {
    tarnwick::netlink::RouteRecord record;
    if (tarnwick::netlink::ParseRouteMessage(m, &record) && record.type == RTN_UNICAST &&
        !record.outputInterfaces.empty()) {
      link = record.outputInterfaces.front();
    }
  });
  return error ? 0 : link;
}

// The model's links with internet in `bit`'s family, by name.
std::set<std::string> Reaching(const std::vector<InternetLink>& links, unsigned bit) {
  std::set<std::string> names;
  for (const InternetLink& link : links) {
    if (link.families & bit) names.insert(link.name);
  }
  return names;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return "{" + text + "}";
}

std::string IpBatch(const char* options, const std::string& lines) {
  char name[] = "/tmp/tarnwick-oracle-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "no temporary file";
  const bool written = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  close(fd);
  std::string output;
  // -force: a line the kernel refuses (a goto backwards, a duplicate) is
  // left out, as a configuration may hold anything the kernel accepts.
  Shell(std::string("ip ") + options + " -force -batch " + name, &output);
  unlink(name);
  return written ? output : "cannot write the batch";
}

constexpr const char* kFlush =
    "rule flush\nroute flush table main\nroute flush table 100\nroute flush table 101\n"
    "route flush table 102\nroute flush table default\n";

TEST(InternetOracle, TheModelAgreesWithTheKernelsOwnLookup) {
  RunInNetworkNamespace([] {
    std::string setup = "link set lo up\n";
    for (const char* link : kLinks) {
      setup += std::string("link add ") + link + " type ifb\nlink set " + link + " up\n";
    }
    setup += "link set d3 group 1\nlink set d4 group 1\n";
    IpBatch("", setup);
    std::unique_ptr<tarnwick::netlink::NetlinkTransport> transport;
    ASSERT_EQ(tarnwick::netlink::OpenRouteTransport(0, 0, &transport), 0);
    std::map<int, std::string> names;
    {
      RtnlModel model({});
      ASSERT_EQ(model.CatchUp(), 0);
      for (const auto& link : model.State().links) names[link.index] = link.name;
    }
    ASSERT_EQ(names.size(), 5u) << "lo and d1..d4";

    const char* seedText = std::getenv("TARNWICK_ORACLE_SEED");
    const unsigned first = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 1;
    RtnlModel kept({});  // kept by events through every configuration
    ASSERT_EQ(kept.CatchUp(), 0);
    std::uint32_t sequence = 0;
    int routedSome = 0;
    int routedNone = 0;
    for (unsigned seed = first; seed < first + kConfigurations; ++seed) {
      std::string plain;
      std::string ipv6;
      Generator(seed).Make(&plain, &ipv6);
      IpBatch("-4", std::string(kFlush) + "nexthop flush\n");
      IpBatch("-6", std::string(kFlush) + "nexthop flush\nnexthop add id 79 blackhole\n");
      const std::string said = IpBatch("", plain) + IpBatch("-6", ipv6);

      RtnlModel fresh({});
      ASSERT_EQ(fresh.CatchUp(), 0);
      const std::vector<InternetLink> model = fresh.InternetLinks();
      SCOPED_TRACE("configuration " + std::to_string(seed) + " (TARNWICK_ORACLE_SEED=" +
                   std::to_string(seed) + " runs it first):\n" + plain + "-6:\n" + ipv6 +
                   "ip said:\n" + said);
      for (const Family* family : {&kIpv4, &kIpv6}) {
        std::set<std::string> kernel;
        std::string answers;
        for (const std::string& address : family->addresses) {
          const int link = KernelRoutes(*transport, family->af, address, ++sequence);
          const std::string name = names.count(link) ? names[link] : std::to_string(link);
          if (link) kernel.insert(name);
          answers += " " + address + ":" + (link ? name : "-");
        }
        const std::set<std::string> reaching = Reaching(model, family->bit);
        SCOPED_TRACE("kernel:" + answers + "; the rule: " + Joined(reaching));
        for (const std::string& link : kernel) {
          EXPECT_TRUE(reaching.count(link)) << link << " carries the kernel's traffic";
        }
        if (kernel.empty()) {
          EXPECT_TRUE(reaching.empty()) << "the kernel routes none of the internet";
          ++routedNone;
        } else {
          ++routedSome;
        }
      }
      // The model kept by events says the same as the fresh one.
      std::uint64_t events = 0;
      do {
        events = kept.Stats().events;
        ASSERT_EQ(kept.CatchUp(), 0);
      } while (kept.Stats().events != events);
      EXPECT_EQ(kept.InternetLinks(), model) << "kept by events";
      const auto keptState = kept.State();
      const auto freshState = fresh.State();
      EXPECT_TRUE(keptState.rules == freshState.rules) << "rules kept by events";
      EXPECT_TRUE(keptState.nexthops == freshState.nexthops) << "nexthops kept by events";
      if (::testing::Test::HasFailure()) return;
    }
    // The generator makes both kinds of configuration often.
    EXPECT_GT(routedSome, kConfigurations / 4);
    EXPECT_GT(routedNone, kConfigurations / 10);
  }, 280);
}

}  // namespace
