// SPDX-License-Identifier: MIT
// One snapshot of the namespace turned into logical networks.
#include "platform/netlink/network_reader.h"

#include "platform/netlink/device_query.h"
#include "platform/netlink/logical_networks.h"
#include "platform/netlink/rtnl_dump.h"

namespace tarnwick::netlink {

int ReadNetworks(const TransportFactory& transports, int attempts,
                 std::vector<sockets::NetworkResult>* out) {
  KernelState state;
  if (int error = ReadKernelState(transports, attempts, &state)) return error;
  IoctlDeviceQuery devices;
  *out = BuildNetworks(state, devices);
  return 0;
}

}  // namespace tarnwick::netlink
