// SPDX-License-Identifier: MIT
// The replay provider: lookups over a fixed list of results.
#include "platform/replay/replay_provider.h"

namespace tarnwick::replay {
namespace {

class ReplayLookup final : public sockets::ProviderLookup {
 public:
  explicit ReplayLookup(std::shared_ptr<const std::vector<sockets::NetworkResult>> results)
      : results_(std::move(results)) {}

  int Peek(const sockets::NetworkResult** result) override {
    if (cursor_ >= results_->size()) return WSA_E_NO_MORE;
    *result = &(*results_)[cursor_];
    return 0;
  }

  void Advance() override { ++cursor_; }

  // A replayed set never changes: the request stays pending until the
  // lookup ends.
  int RequestChange(std::shared_ptr<sockets::ChangeSink>) override { return 0; }

  int End() override { return 0; }

 private:
  std::shared_ptr<const std::vector<sockets::NetworkResult>> results_;
  std::size_t cursor_ = 0;
};

}  // namespace

ReplayProvider::ReplayProvider(std::vector<sockets::NetworkResult> results)
    : results_(std::make_shared<const std::vector<sockets::NetworkResult>>(std::move(results))) {}

int ReplayProvider::BeginLookup(const WSAQUERYSETW&, DWORD,
                                std::unique_ptr<sockets::ProviderLookup>* lookup) {
  *lookup = std::make_unique<ReplayLookup>(results_);
  return 0;
}

}  // namespace tarnwick::replay
