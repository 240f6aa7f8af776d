// SPDX-License-Identifier: MIT
// The rule for internet: which links the kernel sends internet traffic
// through, by its own lookup over policy rules, routes and nexthop objects
// (internet_lookup.h says how), and which changes make it read them again.
#pragma once

#include <linux/rtnetlink.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/netlink/model/pending_links.h"
#include "platform/netlink/model/silent_removals.h"
#include "platform/netlink/wire/rtnl_parse.h"
#include "platform/netlink/wire/rtnl_records.h"

namespace tarnwick::netlink {

// The families in which a link carries internet, as bits.
enum InternetFamily : unsigned { kInternetIpv4 = 1u, kInternetIpv6 = 2u };

// A link that carries internet, by name, and in which families.
struct InternetLink {
  std::string name;
  unsigned families = 0;  // InternetFamily bits
  bool operator==(const InternetLink&) const = default;
};

class InternetRoutes {
 public:
  // What a route dump asks the kernel for: every table and type (a blackhole
  // or a throw route decides as a unicast one does); Keeps filters.
  static constexpr std::uint32_t kDumpTable = RT_TABLE_UNSPEC;
  static constexpr std::uint8_t kDumpType = RTN_UNSPEC;

  // A route of a dump that may decide a part of the internet: unicast,
  // blackhole, unreachable, prohibit or throw, no longer than a part.
  static bool Keeps(const RouteRecord& route);
  // False where the header alone says Keeps would not keep it.
  static bool MayKeep(const RouteHeader& header);

  // Takes a route event and applies what it carries: a route the rule
  // reads added (IPv4 `prepend` before the routes of its key, `append`
  // after them; IPv6 after them), replaced (IPv4 the first of its key,
  // IPv6 the first that joins others as it does) or deleted, or one hop
  // of an IPv6 multipath route deleted (`replace`, `append`: the message's
  // NLM_F_REPLACE, NLM_F_APPEND). The key is what the kernel tells routes
  // apart by: family, table, destination, tos and metric. IPv6 joins the
  // routes of a key through gateways into one multipath route, and tells
  // it whole, from the hop that came, whenever hops join it: its hops are
  // kept in the order a dump gives them, read again where the events do
  // not tell it (a hop of two through one link deleted). An event the
  // model already holds changes nothing, so events that a dump has
  // already shown may follow it.
  void RouteEvent(const RouteRecord& route, bool deleted, bool replace, bool append);
  // Before a replacement (NLM_F_REPLACE) is applied: true where every
  // route of its key is held here (a key that may decide internet), and
  // then the one it takes the place of in *replaced, if any.
  bool Replaces(const RouteRecord& route, std::optional<RouteRecord>* replaced) const;
  // Rule and nexthop events are applied. A nexthop deleted takes the
  // routes that use it with it, without an event: they are dropped, and
  // the nexthops are dumped again (groups lose members silently).
  // A rule announced again (an event that a dump already held) is not
  // added twice.
  void RuleEvent(const RuleRecord& rule, bool deleted);
  void NexthopEvent(const NexthopRecord& nexthop, bool deleted);

  // Changes that make the kernel drop routes or nexthops without an event
  // (silent_removals.h). A link that goes down, or whose IPv4 address is
  // removed: the routes the kernel drops are dropped here, and where the
  // model cannot tell (a multipath route), that link's routes are read
  // again in the route's table (LinksToRead). A link that goes down or
  // loses its carrier drops its nexthop objects and the routes through
  // them (the nexthops are dumped again). A link gone takes every route
  // through it along (an IPv4 multipath route whole, an IPv6 one its hop),
  // which are dropped here.
  void LinkDown(int index, bool carrierOnly, bool ipv6Silent = false);
  void LinkGone(int index);
  // An address removed: IPv4 routes it takes go, IPv6 routes that have it
  // as their source lose it (silent_removals.h), both read again where the
  // model cannot tell. UsesSource: a route held has it as its source.
  void AddressRemoved(const AddressLoss& loss);
  bool UsesSource(const AddressRecord& address) const;

  // A link's interface group (suppress_ifgroup reads it); 0 for a link
  // that is gone, as for one in the default group.
  void LinkGroup(int index, std::uint32_t group);
  void ClearLinkGroups();

  // What dumps gave. Rules that cannot be read (a kernel without policy
  // routing) are the kernel's three default ones; routes that cannot be
  // read leave internet unknown.
  void ReplaceRoutes(const std::vector<RouteRecord>& routes, bool known);
  // What a dump of the routes through `link` gave (RunRouteDumpThrough):
  // they replace every held route through it. Routes not through it are
  // left out, as a kernel without strict checking sends every route.
  void ReplaceRoutesThrough(int link, const std::set<RouteTable>& tables,
                            const std::vector<RouteRecord>& routes);
  void ReplaceRules(const std::vector<RuleRecord>& rules, bool known);
  void ReplaceNexthops(const std::vector<NexthopRecord>& nexthops);

  // Works out the links again after changes. Appends the links whose
  // internet changed (in any family) to *changedLinks; true when anything changed, and
  // *allChanged when the routes became known or unknown (every network
  // shows that).
  bool Update(std::vector<int>* changedLinks, bool* allChanged);

  // The links whose routes are to be read again, each once, in the order
  // asked, with the tables to read; taken, they are no longer asked for.
  std::vector<int> LinksToRead() const { return linksToRead_.Links(); }
  std::vector<LinkRead> TakeLinksToRead() { return linksToRead_.Take(); }
  bool NexthopsNeedDump() const { return nexthopsNeedDump_; }
  bool Known() const { return shownKnown_; }
  bool Through(int index) const;
  const std::vector<int>& Interfaces() const { return interfaces_; }
  // The InternetFamily bits of each of Interfaces(), in the same order;
  // of one link (0: no internet through it).
  const std::vector<unsigned>& Families() const { return families_; }
  unsigned FamiliesThrough(int index) const;

  // What the rule reads, as a fresh dump would give it.
  const std::vector<RouteRecord>& Routes() const { return routes_; }
  std::vector<RuleRecord> Rules() const;
  std::vector<NexthopRecord> Nexthops() const;

 private:
  void Ipv6RouteEvent(const RouteRecord& route, bool deleted, bool replace);
  // The route a replacement takes the place of (routes_.end(): none).
  std::vector<RouteRecord>::const_iterator ReplaceTarget(const RouteRecord& route) const;
  // Appends the links a route leaves through.
  void OutputsOf(const RouteRecord& route, std::vector<int>* links) const;
  // The route leaves through `link` (OutputsOf).
  bool Leaves(const RouteRecord& route, int link) const;
  void ReadAgain(int link, const RouteTable& table) { linksToRead_.Add(link, table); }
  // Drops or reads again each held route as `fate` says; the link a route
  // to read is read through, for a route that names none (a nexthop
  // object's), are its devices.
  template <typename FateOf>
  void Settle(int changed, FateOf fate);
  // Drops the routes through nexthops that are no longer held.
  void DropRoutesWithoutNexthop();
  void Count(const NexthopRecord& nexthop, int delta);

  std::vector<RouteRecord> routes_;     // those Keeps takes, dump order
  std::vector<RuleRecord> ipv4Rules_;   // the kernel's order
  std::vector<RuleRecord> ipv6Rules_;
  std::map<std::uint32_t, NexthopRecord> nexthops_;
  std::unordered_map<int, int> nexthopsOn_;  // nexthops per output link
  std::unordered_map<int, std::uint32_t> groups_;  // links not in group 0
  std::vector<int> interfaces_;  // sorted, unique
  std::vector<unsigned> families_;  // of each of interfaces_
  bool known_ = false;       // the last route dump succeeded
  bool shownKnown_ = false;  // as of Update
  bool stale_ = true;  // something changed since Update
  PendingLinks linksToRead_;
  bool nexthopsNeedDump_ = false;
};

}  // namespace tarnwick::netlink
