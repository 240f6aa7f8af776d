// SPDX-License-Identifier: MIT
// One snapshot of the current network namespace's logical networks.
#pragma once

#include <vector>

#include "platform/netlink/rtnl_transport.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

// 0 and the networks, or an errno value.
int ReadNetworks(const TransportFactory& transports, int attempts,
                 std::vector<sockets::NetworkResult>* out);

}  // namespace tarnwick::netlink
