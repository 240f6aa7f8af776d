// SPDX-License-Identifier: MIT
// The replay provider: lookups over a fixed list of results.
#include "platform/sockets/replay_provider.h"

namespace tarnwick::sockets {
namespace {

class ReplayLookup final : public ProviderLookup {
 public:
  explicit ReplayLookup(std::shared_ptr<const std::vector<NetworkResult>> results)
      : results_(std::move(results)) {}

  int Peek(const NetworkResult** result) override {
    if (cursor_ >= results_->size()) return WSA_E_NO_MORE;
    *result = &(*results_)[cursor_];
    return 0;
  }

  void Advance() override { ++cursor_; }

  // A replayed set never changes: the request stays pending until the
  // lookup ends.
  int RequestChange(std::shared_ptr<ChangeSink>) override { return 0; }

  int End() override { return 0; }

 private:
  std::shared_ptr<const std::vector<NetworkResult>> results_;
  std::size_t cursor_ = 0;
};

}  // namespace

ReplayProvider::ReplayProvider(std::vector<NetworkResult> results)
    : results_(std::make_shared<const std::vector<NetworkResult>>(std::move(results))) {}

int ReplayProvider::BeginLookup(const WSAQUERYSETW&, DWORD,
                                std::unique_ptr<ProviderLookup>* lookup) {
  *lookup = std::make_unique<ReplayLookup>(results_);
  return 0;
}

}  // namespace tarnwick::sockets
