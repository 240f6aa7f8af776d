// SPDX-License-Identifier: MIT
// The names of the reachability states, as the listings show them.
#include "platform/connectivity/reachability.h"

namespace tarnwick::connectivity {

std::string_view ReachabilityName(Reachability state) {
  switch (state) {
    case Reachability::kNone:
      return "none";
    case Reachability::kLimited:
      return "limited";
    case Reachability::kPortal:
      return "portal";
    case Reachability::kFull:
      return "full";
    case Reachability::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace tarnwick::connectivity
