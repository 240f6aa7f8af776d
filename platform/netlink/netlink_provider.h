// SPDX-License-Identifier: MIT
// The network-location provider of this platform: the logical networks of
// the current network namespace, read over rtnetlink, and change requests
// on them.
#pragma once

#include <chrono>
#include <memory>

#include "platform/netlink/change_monitor.h"
#include "platform/netlink/rtnl_transport.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

struct NetlinkProviderOptions {
  // Sockets for dumps; null: rtnetlink.
  TransportFactory requestTransports;
  // Snapshots retaken after an interrupted dump, in all.
  int dumpAttempts = 5;
  // For change requests: the multicast socket's receive buffer and how
  // long events settle.
  int changeReceiveBuffer = 1 << 20;
  std::chrono::milliseconds quietTime{5};
  std::chrono::milliseconds settleCap{20};
};

class NetlinkProvider : public sockets::Provider {
 public:
  explicit NetlinkProvider(NetlinkProviderOptions options = {});
  ~NetlinkProvider() override;

  // Takes one snapshot. Names NS_ALL or NS_NLA; LUP_RETURN_NAME,
  // LUP_RETURN_COMMENT and LUP_RETURN_BLOB select what results carry.
  int BeginLookup(const WSAQUERYSETW& restrictions, DWORD controlFlags,
                  std::unique_ptr<sockets::ProviderLookup>* lookup) override;

  // Test controls: processes every change event queued so far and compares
  // the pending requests, then returns; and the change thread's counters.
  void FlushChanges();
  ChangeMonitorStats ChangeStats() const;

 private:
  struct Core;
  class Lookup;
  std::shared_ptr<Core> core_;
};

}  // namespace tarnwick::netlink
