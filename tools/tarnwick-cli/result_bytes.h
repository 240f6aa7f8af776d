// SPDX-License-Identifier: MIT
// The bytes of the lookup result an entry was built from: its texts, its
// blob chain and its address list, without the pointers that place them. Two
// entries with the same bytes say the same, so a watch builds facts again
// only for the networks whose bytes changed; it keeps the bytes of the
// last listing (ResultBytesList) and compares the next listing's entries
// with them in place.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nla/network_info.h"

namespace tarnwick::cli {

std::string ResultBytes(const NetworkInfo& entry);
void AppendResultBytes(const NetworkInfo& entry, std::string* out);

// Whether ResultBytes(entry) would be `bytes`, without making them.
bool HasResultBytes(const NetworkInfo& entry, std::string_view bytes);

// Whether the entry has the name (or the absence of one) that `bytes`, the
// ResultBytes of an entry, begin with.
bool HasNameOf(const NetworkInfo& entry, std::string_view bytes);

// The bytes of the entries of a listing, by place, one after another in
// one buffer, so that a pass over them reads memory in order rather than a
// block per network. Bytes replaced are left unused until they are as many
// as those in use; then the buffer is written again in place order.
class ResultBytesList {
 public:
  std::size_t size() const { return places_.size(); }
  // Valid until the list is next changed.
  std::string_view operator[](std::size_t i) const {
    return {buffer_.data() + places_[i].offset, places_[i].size};
  }

  void Add(const NetworkInfo& entry);
  void Set(std::size_t i, const NetworkInfo& entry);
  // Places [from, from + count) replaced by those of `entries`.
  void Replace(std::size_t from, std::size_t count, std::span<const NetworkInfo> entries);

 private:
  struct Place {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  Place Append(const NetworkInfo& entry);
  void CompactWhenHalfUnused();

  std::string buffer_;
  std::vector<Place> places_;
  std::size_t unused_ = 0;  // bytes of the buffer no place refers to
};

}  // namespace tarnwick::cli
