// SPDX-License-Identifier: MIT
// A sealed result's layout, made once: what WSALookupServiceNextW copies
// into a caller's buffer in place of laying the result out again.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "platform/sockets/provider.h"

namespace tarnwick::sockets {

class ResultImage {
 public:
  // Lays `result` out in a buffer of the image's own.
  explicit ResultImage(const NetworkResult& result);

  DWORD size() const { return size_; }
  // Copies the image into `buffer` (at least size() bytes, aligned for
  // WSAQUERYSETW) and moves every pointer in it from the image into the
  // buffer, so the copy refers only to itself.
  void CopyTo(WSAQUERYSETW* buffer) const;
  // Asks for the image's bytes ahead of a CopyTo.
  void Prefetch() const;

 private:
  DWORD size_;
  std::unique_ptr<BYTE[]> bytes_;
};

// Asks for the memory of the results that a lookup hands out next:
// `results[next]` onwards. Each result, its image and the image's bytes lie
// apart, each found through the one before; every call takes each a step
// further, a few results apart, so that the cache misses of a lookup
// overlap instead of coming one after another.
void PrefetchResults(std::span<const std::shared_ptr<const NetworkResult>> results,
                     std::size_t next);

}  // namespace tarnwick::sockets
