// SPDX-License-Identifier: MIT
// Link speeds of every interface of a namespace in one ethtool generic-netlink dump.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/netlink/wire/rtnl_transport.h"

namespace tarnwick::netlink {

// Interface index to speed in Mb/s as the kernel reports it (all ones:
// unknown). Interfaces whose drivers tell no speed are missing.
using SpeedTable = std::unordered_map<int, std::uint32_t>;

// The socket is opened at construction, in the caller's namespace.
class EthtoolSpeeds {
 public:
  EthtoolSpeeds();
  // For tests: requests go to `transport` (null: none can be made).
  explicit EthtoolSpeeds(std::unique_ptr<NetlinkTransport> transport);
  ~EthtoolSpeeds();
  EthtoolSpeeds(const EthtoolSpeeds&) = delete;
  EthtoolSpeeds& operator=(const EthtoolSpeeds&) = delete;

  // Fills *out from one dump. ENOENT when the kernel has no ethtool family
  // (asked once; later calls give ENOENT at once), another errno when the
  // dump failed; *out is then empty.
  int Dump(SpeedTable* out);

 private:
  int ResolveFamily();

  std::unique_ptr<NetlinkTransport> transport_;
  std::uint16_t family_ = 0;
  bool missing_ = false;
  std::uint32_t sequence_ = 0;
};

}  // namespace tarnwick::netlink
