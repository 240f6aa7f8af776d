// SPDX-License-Identifier: MIT
// The model's logical networks, kept up to date one link at a time: only
// the networks of links that changed are built again, and a network that
// comes out the same keeps its result, so that lookups share the list and
// comparisons are mostly pointer tests. A new result is sealed (laid out
// once for every lookup that hands it out), and the list of a few changes
// is the last one with those networks put in, taken out or moved.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/netlink/device/device_query.h"
#include "platform/netlink/model/rtnl_tables.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

// The networks in order, each result shared by every list that has it.
using NetworkList = std::vector<std::shared_ptr<const sockets::NetworkResult>>;

// The same networks, by pointer where possible.
bool SameNetworks(const NetworkList& a, const NetworkList& b);

class NetworkCache {
 public:
  // Brings the networks of the links that changed (as the tables tell) up
  // to date; the same list, by pointer, while no network changes. Should it
  // throw (out of memory), the next call builds every network again.
  std::shared_ptr<const NetworkList> Update(RtnlTables& tables, DeviceQuery& devices);

 private:
  struct Network {
    std::set<int> members;  // by index
    std::shared_ptr<const sockets::NetworkResult> result;
  };

  std::shared_ptr<const NetworkList> UpdateFrom(RtnlTables& tables, DeviceQuery& devices);
  void Leave(int index, std::set<std::string>* touched);
  void Join(int index, const std::string& name, std::set<std::string>* touched);
  void Reorder(const Network& network, int lowestBefore);
  void RebuildList();
  void EditList(const std::set<std::string>& touched);

  // A network's lowest member before and after a change (0: none).
  struct Move {
    int before;
    int after;
  };

  std::unordered_map<int, std::string> linkNetwork_;  // candidate link: its network
  std::unordered_map<std::string, Network> networks_;
  std::map<int, const Network*> byLowest_;  // networks by their lowest member
  std::shared_ptr<const NetworkList> list_;
  std::vector<int> lows_;     // the lowest member of each of list_'s networks
  std::vector<Move> moves_;   // since list_ was made
  std::vector<int> dirty_;
};

}  // namespace tarnwick::netlink
