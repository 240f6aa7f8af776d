// SPDX-License-Identifier: MIT
// What the kernel tells about one interface beyond rtnetlink: whether it is
// wireless and its link speed (ioctls on a socket of the namespace).
#pragma once

#include <cstdint>

#include "platform/netlink/kernel_state.h"
#include "platform/netlink/nla_blob.h"

namespace tarnwick::netlink {

struct DeviceInfo {
  std::uint32_t ifType = iftype::kOther;
  std::uint32_t speedKbps = 0;  // 0: unknown
};

// IANA ifType of a link by its hardware type.
std::uint32_t IanaInterfaceType(std::uint16_t arpType, bool wireless);

// Mb/s as the kernel reports it (0 or all ones: unknown) to kbit/s,
// saturating.
std::uint32_t SpeedKbpsFromMbps(std::uint32_t mbps);

class DeviceQuery {
 public:
  virtual ~DeviceQuery() = default;
  virtual DeviceInfo Query(const LinkRecord& link) = 0;
};

// Asks the kernel through SIOCGIWNAME and SIOCETHTOOL. When no socket can
// be made, every interface gets its type from the hardware type alone and
// speed 0.
class IoctlDeviceQuery : public DeviceQuery {
 public:
  IoctlDeviceQuery();
  ~IoctlDeviceQuery() override;
  IoctlDeviceQuery(const IoctlDeviceQuery&) = delete;
  IoctlDeviceQuery& operator=(const IoctlDeviceQuery&) = delete;

  DeviceInfo Query(const LinkRecord& link) override;

 private:
  bool IsWireless(const LinkRecord& link) const;
  std::uint32_t SpeedMbps(const LinkRecord& link) const;
  int fd_;
};

}  // namespace tarnwick::netlink
