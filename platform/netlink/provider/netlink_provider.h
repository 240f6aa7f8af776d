// SPDX-License-Identifier: MIT
// The network-location provider of this platform: the logical networks of
// the current network namespace, read over rtnetlink, and change requests
// on them.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "platform/connectivity/connectivity_checker.h"
#include "platform/netlink/watch/change_monitor.h"
#include "platform/netlink/wire/rtnl_transport.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

struct NetlinkProviderOptions {
  // Sockets for dumps; null: rtnetlink.
  TransportFactory requestTransports;
  // Attempts at one table's dump before an interrupted one is taken as it
  // is and retaken later.
  int dumpAttempts = 5;
  // The model's multicast socket's receive buffer, and how long events
  // settle before change requests are compared.
  int changeReceiveBuffer = 1 << 20;
  std::chrono::milliseconds quietTime{5};
  std::chrono::milliseconds settleCap{20};
  // Connectivity checks of the networks that reach the internet; off
  // unless enabled. The checker's options: tests set their own CA and
  // first retry.
  connectivity::ConnectivityConfig connectivity;
  connectivity::CheckerOptions checker;
  // Container ports listed as networks of their own (`list --all`).
  bool containerPorts = false;
};

class NetlinkProvider : public sockets::Provider {
 public:
  explicit NetlinkProvider(NetlinkProviderOptions options = {});
  ~NetlinkProvider() override;

  // Hands out the networks of the rtnl model, brought up to date
  // first (built on the first lookup). Names NS_ALL or NS_NLA;
  // LUP_RETURN_NAME, LUP_RETURN_COMMENT and LUP_RETURN_BLOB select what
  // results carry.
  int BeginLookup(const WSAQUERYSETW& restrictions, DWORD controlFlags,
                  std::unique_ptr<sockets::ProviderLookup>* lookup) override;

  // Builds the model and its networks now, as a first lookup would, and
  // hands them to the connectivity checks, without waiting for any result:
  // run on a thread of its own while a program starts, so that its first
  // lookup finds them ready (or waits only for the rest of this build).
  void Prepare();

  // Test controls: processes every change event queued so far and compares
  // the pending requests, then returns; the change thread's and the
  // model's counters; and the model's tables.
  void FlushChanges();
  ChangeMonitorStats ChangeStats() const;
  RtnlModelStats ModelStats() const;
  RtnlSnapshot ModelState() const;

  // Whether it checks connectivity, and the states as of the networks the
  // latest lookup (or comparison) handed out, by network name (UTF-8).
  bool ChecksConnectivity() const;
  // The names of the links that are container ports, as of the model now.
  std::vector<std::string> ContainerPorts() const;
  // The ports of each bridge, bond and team, by its name, as of the model now.
  std::map<std::string, std::vector<std::string>> Ports() const;
  std::map<std::string, connectivity::NetworkReachability> Reachability() const;

 private:
  struct Core;
  class Lookup;
  std::shared_ptr<Core> core_;
};

}  // namespace tarnwick::netlink
