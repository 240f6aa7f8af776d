// SPDX-License-Identifier: MIT
// A lookup handle's object: the provider's lookup and the change requests
// registered on it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/handle_table.h"
#include "platform/sockets/change_request.h"
#include "platform/sockets/provider.h"

namespace tarnwick::sockets {

class LookupObject final : public kernel::KernelObject {
 public:
  explicit LookupObject(std::unique_ptr<ProviderLookup> lookup) : lookup_(std::move(lookup)) {}

  std::mutex mutex;  // serialises calls on one lookup
  ProviderLookup* provider() { return lookup_.get(); }
  std::vector<std::shared_ptr<ChangeRequest>> requests;
  bool ended = false;

 private:
  std::unique_ptr<ProviderLookup> lookup_;
};

// Sets the thread's last error and gives SOCKET_ERROR: how every socket
// function of this layer reports a failure.
inline int FailWith(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

}  // namespace tarnwick::sockets
