// SPDX-License-Identifier: MIT
// Links whose routes are to be read again (the kernel dropped some without
// an event): each once, in the order asked.
#pragma once

#include <algorithm>
#include <vector>

namespace tarnwick::netlink {

class PendingLinks {
 public:
  void Add(int link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
  }
  void Remove(int link) { std::erase(links_, link); }
  void Clear() { links_.clear(); }
  // The links asked for; taken, they are no longer asked for.
  std::vector<int> Take() {
    std::vector<int> links;
    links.swap(links_);
    return links;
  }
  const std::vector<int>& links() const { return links_; }

 private:
  std::vector<int> links_;
};

}  // namespace tarnwick::netlink
