// SPDX-License-Identifier: MIT
// Interface type, speed and wireless facts from the ethtool and wireless ioctls.
#include "platform/netlink/device/device_query.h"

// Linux's own interface headers only: <net/if.h> clashes with them.
#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tarnwick::netlink {
namespace {

// The kernel's link-mode mask length in 32-bit words, learnt from the first
// ETHTOOL_GLINKSETTINGS handshake; constant for the running kernel.
std::atomic<int> g_linkModeWords{0};

constexpr int kMaxLinkModeWords = 127;  // link_mode_masks_nwords is an int8

// ethtool_link_settings followed by room for its three link-mode masks.
struct LinkSettingsBuffer {
  alignas(ethtool_link_settings) std::uint8_t
      bytes[sizeof(ethtool_link_settings) + 3 * kMaxLinkModeWords * sizeof(std::uint32_t)];
};

void SetName(ifreq* request, const LinkRecord& link) {
  std::memset(request, 0, sizeof *request);
  std::strncpy(request->ifr_name, link.name.c_str(), IFNAMSIZ - 1);
}

}  // namespace

std::uint32_t IanaInterfaceType(std::uint16_t arpType, bool wireless) {
  switch (arpType) {
    case ARPHRD_ETHER:
      return wireless ? iftype::kWireless : iftype::kEthernet;
    case ARPHRD_PPP:
      return iftype::kPpp;
    case ARPHRD_NONE:  // tun devices, WireGuard
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
      return iftype::kTunnel;
    default:
      return iftype::kOther;
  }
}

std::uint32_t SpeedKbpsFromMbps(std::uint32_t mbps) {
  if (mbps == 0 || mbps == std::numeric_limits<std::uint32_t>::max()) return 0;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  return mbps > kMax / 1000 ? kMax : mbps * 1000;
}

IoctlDeviceQuery::IoctlDeviceQuery()
    : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
      ethtool_(std::make_unique<EthtoolSpeeds>()) {}

IoctlDeviceQuery::~IoctlDeviceQuery() {
  if (fd_ >= 0) close(fd_);
}

DeviceInfo IoctlDeviceQuery::Query(const LinkRecord& link) {
  DeviceInfo info;
  info.ifType = IanaInterfaceType(link.arpType, IsWireless(link));
  std::uint32_t mbps = 0;
  if (batching_ && !batchDumped_) {
    batchDumped_ = true;
    const int error = ethtool_ ? ethtool_->Dump(&batchSpeeds_) : ENOENT;
    batchSpeedsKnown_ = error == 0;
    if (error == ENOENT) ethtool_.reset();  // no such family: ioctls from now on
  }
  if (batchSpeedsKnown_) {
    // A link the dump left out has a driver that tells no speed.
    const auto found = batchSpeeds_.find(link.index);
    if (found != batchSpeeds_.end()) mbps = found->second;
  } else {
    mbps = SpeedMbps(link, &info.speedless);
  }
  info.speedKbps = SpeedKbpsFromMbps(mbps);
  return info;
}

void IoctlDeviceQuery::BeginBatch(std::size_t links) {
  batching_ = links >= kBatchLinks && ethtool_ != nullptr;
  batchDumped_ = false;
}

void IoctlDeviceQuery::EndBatch() {
  batching_ = false;
  batchDumped_ = false;
  batchSpeedsKnown_ = false;
  batchSpeeds_.clear();
}

bool IoctlDeviceQuery::IsWireless(const LinkRecord& link) const {
  // Only Ethernet-framed devices can be wireless, and virtual devices
  // (those with a link kind) never are.
  if (fd_ < 0 || link.arpType != ARPHRD_ETHER || !link.kind.empty()) return false;
  iwreq request;
  std::memset(&request, 0, sizeof request);
  std::strncpy(request.ifr_name, link.name.c_str(), IFNAMSIZ - 1);
  return ioctl(fd_, SIOCGIWNAME, &request) == 0;
}

std::uint32_t IoctlDeviceQuery::SpeedMbps(const LinkRecord& link, bool* speedless) const {
  *speedless = false;
  if (fd_ < 0) return 0;
  ifreq request;
  LinkSettingsBuffer buffer;
  auto* settings = reinterpret_cast<ethtool_link_settings*>(buffer.bytes);
  for (int round = 0; round < 2; ++round) {
    std::memset(&buffer, 0, sizeof buffer);
    settings->cmd = ETHTOOL_GLINKSETTINGS;
    settings->link_mode_masks_nwords =
        static_cast<std::int8_t>(g_linkModeWords.load(std::memory_order_relaxed));
    SetName(&request, link);
    request.ifr_data = reinterpret_cast<char*>(buffer.bytes);
    if (ioctl(fd_, SIOCETHTOOL, &request) < 0) break;
    const int words = settings->link_mode_masks_nwords;
    if (words > 0) return settings->speed;
    // Handshake: the kernel answered with minus its mask length.
    if (words == 0 || -words > kMaxLinkModeWords) break;
    g_linkModeWords.store(-words, std::memory_order_relaxed);
  }

  ethtool_cmd command;
  std::memset(&command, 0, sizeof command);
  command.cmd = ETHTOOL_GSET;
  SetName(&request, link);
  request.ifr_data = reinterpret_cast<char*>(&command);
  if (ioctl(fd_, SIOCETHTOOL, &request) < 0) {
    *speedless = errno == EOPNOTSUPP;
    return 0;
  }
  const std::uint32_t speed = ethtool_cmd_speed(&command);
  return speed == 0xFFFF ? 0 : speed;  // SPEED_UNKNOWN: see SpeedKbpsFromMbps
}

}  // namespace tarnwick::netlink
