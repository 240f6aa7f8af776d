// SPDX-License-Identifier: MIT
// What a connectivity check says about one network.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::connectivity {

enum class Reachability {
  kUnknown,  // not checked yet, or checking is off
  kNone,     // no route to the internet: not checked
  kLimited,  // no answer: refused, timed out, DNS or TLS failure
  kPortal,   // a server answered something else than expected
  kFull,     // the expected answer
};

// "unknown", "none", "limited", "portal", "full".
std::string_view ReachabilityName(Reachability state);

// A network's state, with the redirect target when a portal sent one.
struct NetworkReachability {
  Reachability state = Reachability::kUnknown;
  std::string portal;  // the Location of a redirect; empty otherwise
  bool operator==(const NetworkReachability&) const = default;
};

}  // namespace tarnwick::connectivity
