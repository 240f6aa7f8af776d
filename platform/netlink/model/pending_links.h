// SPDX-License-Identifier: MIT
// Links whose routes are to be read again (the kernel may have dropped some
// without an event, in a way the model cannot tell): each once, in the
// order asked, with the tables (and families) to read.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/netlink/wire/rtnl_records.h"

namespace tarnwick::netlink {

// One link's routes to read again, in these tables, sorted.
struct LinkRead {
  int link = 0;
  std::vector<RouteTable> tables;
  bool operator==(const LinkRead&) const = default;
};

class PendingLinks {
 public:
  void Add(int link, const RouteTable& table) {
    auto found = std::find_if(reads_.begin(), reads_.end(),
                              [&](const LinkRead& read) { return read.link == link; });
    if (found == reads_.end()) found = reads_.insert(reads_.end(), LinkRead{link, {}});
    std::vector<RouteTable>& tables = found->tables;
    const auto at = std::lower_bound(tables.begin(), tables.end(), table);
    if (at == tables.end() || *at != table) tables.insert(at, table);
  }
  void Add(const LinkRead& read) {
    for (const RouteTable& table : read.tables) Add(read.link, table);
  }
  void Remove(int link) {
    std::erase_if(reads_, [&](const LinkRead& read) { return read.link == link; });
  }
  void Clear() { reads_.clear(); }
  // The reads asked for; taken, they are no longer asked for.
  std::vector<LinkRead> Take() {
    std::vector<LinkRead> reads;
    reads.swap(reads_);
    return reads;
  }
  const std::vector<LinkRead>& reads() const { return reads_; }
  // The links asked for, in the order asked.
  std::vector<int> Links() const {
    std::vector<int> links;
    for (const LinkRead& read : reads_) links.push_back(read.link);
    return links;
  }

 private:
  std::vector<LinkRead> reads_;
};

}  // namespace tarnwick::netlink
