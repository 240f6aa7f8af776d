// SPDX-License-Identifier: MIT
// What the kernel tells about one interface beyond rtnetlink: whether it is
// wireless and its link speed (ioctls on a socket of the namespace).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/netlink/device/ethtool_speeds.h"
#include "platform/netlink/wire/rtnl_records.h"
#include "platform/netlink/provider/nla_blob.h"

namespace tarnwick::netlink {

struct DeviceInfo {
  std::uint32_t ifType = iftype::kOther;
  std::uint32_t speedKbps = 0;  // 0: unknown
  // The driver tells no link settings at all (ifb, dummy, WireGuard): no
  // change of the link's flags will bring a speed, so those are not asked
  // about again (each question waits for the host's rtnl lock).
  bool speedless = false;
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
  // `links` links are about to be asked, until EndBatch: a query may take
  // what it can of all of them in one go. The answers stay the same.
  virtual void BeginBatch(std::size_t links) { (void)links; }
  virtual void EndBatch() {}
};

// BeginBatch and EndBatch around a scope.
class DeviceBatch {
 public:
  DeviceBatch(DeviceQuery& devices, std::size_t links) : devices_(devices) {
    devices_.BeginBatch(links);
  }
  ~DeviceBatch() { devices_.EndBatch(); }
  DeviceBatch(const DeviceBatch&) = delete;
  DeviceBatch& operator=(const DeviceBatch&) = delete;

 private:
  DeviceQuery& devices_;
};

// Asks the kernel through SIOCGIWNAME and SIOCETHTOOL. When no socket can
// be made, every interface gets its type from the hardware type alone and
// speed 0. In a batch of many links, speeds come from one ethtool netlink
// dump instead (one rtnl lock taken, not one per link), where the kernel
// has that family.
class IoctlDeviceQuery : public DeviceQuery {
 public:
  IoctlDeviceQuery();
  ~IoctlDeviceQuery() override;
  IoctlDeviceQuery(const IoctlDeviceQuery&) = delete;
  IoctlDeviceQuery& operator=(const IoctlDeviceQuery&) = delete;

  DeviceInfo Query(const LinkRecord& link) override;
  void BeginBatch(std::size_t links) override;
  void EndBatch() override;

  // Batches of fewer links ask per link.
  static constexpr std::size_t kBatchLinks = 8;

 private:
  bool IsWireless(const LinkRecord& link) const;
  // *speedless: the driver has no link settings to tell.
  std::uint32_t SpeedMbps(const LinkRecord& link, bool* speedless) const;
  int fd_;
  std::unique_ptr<EthtoolSpeeds> ethtool_;
  bool batching_ = false;
  bool batchDumped_ = false;  // taken at the batch's first query
  bool batchSpeedsKnown_ = false;
  SpeedTable batchSpeeds_;
};

}  // namespace tarnwick::netlink
