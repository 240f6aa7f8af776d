// SPDX-License-Identifier: MIT
// What a network entry says, as typed values for scripts: its member
// interfaces, connectivity and internet state, read from its blob records,
// and its prefixes, read from the result's address list.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nla/network_info.h"
#include "platform/connectivity/reachability.h"

namespace tarnwick::cli {

struct InterfaceFacts {
  std::string name;
  std::uint32_t type = 0;   // IANA interface type
  std::uint32_t speed = 0;  // kbit/s

  bool operator==(const InterfaceFacts&) const = default;
};

struct NetworkFacts {
  std::optional<std::string> name;  // absent when the network has no name
  std::vector<InterfaceFacts> interfaces;
  // "ad-hoc", "managed", "unmanaged" or "unknown"; absent without a
  // connectivity record (or with a value outside those four).
  std::optional<std::string> connectivity;
  std::optional<bool> internet;  // absent when unknown
  std::vector<std::string> prefixes;  // CIDR form, in the provider's order
  // The connectivity check's state ("full", "portal", ...) and a portal's
  // redirect target; absent while the provider checks nothing.
  std::optional<std::string> reachability;
  std::optional<std::string> portal;
  // The ports of its members that are bridges, bonds or teams, by member
  // (the watch compares them; FactsOf leaves them empty).
  std::map<std::string, std::vector<std::string>> ports = {};

  bool operator==(const NetworkFacts&) const = default;
};

// The check's states by network name, as the listing's lookup had them.
using ReachabilityStates = std::map<std::string, connectivity::NetworkReachability>;

// From the interface records (in chain order), the last connectivity record
// and the address list of the result the entry was built from; the check's
// state from `states` when there are any.
// Without `prefixes`, facts.prefixes stays empty (ForEachPrefix gives them).
NetworkFacts FactsOf(const NetworkInfo& entry, const std::optional<ReachabilityStates>& states = {},
                     bool prefixes = true);

// The entry's prefixes in CIDR form, in the address list's order, each
// handed to `take` as it is formatted, no string made.
void ForEachPrefix(const NetworkInfo& entry, const std::function<void(std::string_view)>& take);

// The name of a blob type ("raw-data", "interface", "802.1x-location",
// "connectivity", "ics"), or "other".
const char* BlobTypeName(DWORD type);

}  // namespace tarnwick::cli
