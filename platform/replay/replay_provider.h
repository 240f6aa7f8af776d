// SPDX-License-Identifier: MIT
// A provider that reports a fixed set of results, such as those loaded from
// a snapshot file: every lookup hands them out in order, and nothing ever
// changes.
#pragma once

#include <memory>
#include <vector>

#include "platform/sockets/provider.h"

namespace tarnwick::replay {

class ReplayProvider : public sockets::Provider {
 public:
  explicit ReplayProvider(std::vector<sockets::NetworkResult> results = {});

  int BeginLookup(const WSAQUERYSETW& restrictions, DWORD controlFlags,
                  std::unique_ptr<sockets::ProviderLookup>* lookup) override;

 private:
  // Shared with the lookups, which may outlive the provider.
  std::shared_ptr<const std::vector<sockets::NetworkResult>> results_;
};

}  // namespace tarnwick::replay
