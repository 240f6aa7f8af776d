// SPDX-License-Identifier: MIT
// A sealed result's layout, made once: what WSALookupServiceNextW copies
// into a caller's buffer in place of laying the result out again.
#pragma once

#include <memory>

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

 private:
  DWORD size_;
  std::unique_ptr<BYTE[]> bytes_;
};

}  // namespace tarnwick::sockets
