// SPDX-License-Identifier: MIT
// The rule for internet: which links the kernel sends internet traffic
// through, read from its routes, and which changes make it read them again.
// Today: a link carries internet when a default unicast route of the main
// table (0.0.0.0/0, ::/0) leaves through it, directly or as a multipath hop.
#pragma once

#include <linux/rtnetlink.h>

#include <cstdint>
#include <vector>

#include "platform/netlink/rtnl_records.h"

namespace tarnwick::netlink {

class InternetRoutes {
 public:
  // What a route dump asks the kernel for (a kernel that checks dump
  // requests strictly filters on these; others ignore them, and Counts
  // filters either way).
  static constexpr std::uint32_t kDumpTable = RT_TABLE_MAIN;
  static constexpr std::uint8_t kDumpType = RTN_UNICAST;

  // A route that gives internet to its output interfaces.
  static bool Counts(const RouteRecord& route);

  // Takes a route event. Events do not say enough to keep multipath and
  // replaced routes right, so one that may touch a route that counts asks
  // for a fresh route dump instead.
  void Event(const RouteRecord& route);

  // Changes that make the kernel drop routes without an event: a link that
  // goes down or away, an IPv4 address removed. On a link that carries
  // internet they ask for a fresh route dump.
  void LinkDownOrGone(int index);
  void AddressRemoved(const AddressRecord& address);

  // A route dump's routes that count, or known false when the dump failed
  // (internet then unknown). Appends the links whose internet changed to
  // *changedLinks; true when anything changed, and *allChanged when the
  // routes became known or unknown (every network shows that).
  bool Replace(const std::vector<RouteRecord>& routes, bool known, std::vector<int>* changedLinks,
               bool* allChanged);

  bool NeedsDump() const { return needsDump_; }
  bool Known() const { return known_; }
  bool Through(int index) const;
  const std::vector<int>& Interfaces() const { return interfaces_; }

 private:
  std::vector<int> interfaces_;  // sorted, unique
  bool known_ = false;
  bool needsDump_ = false;
};

}  // namespace tarnwick::netlink
