// SPDX-License-Identifier: MIT
// The replay provider: lookups over a fixed list of results.
#include "platform/replay/replay_provider.h"

namespace tarnwick::replay {
namespace {

using Results = std::vector<sockets::NetworkResult>;

class ReplayLookup final : public sockets::ProviderLookup {
 public:
  explicit ReplayLookup(std::shared_ptr<const Results> results) : results_(std::move(results)) {}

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
  std::shared_ptr<const Results> results_;
  std::size_t cursor_ = 0;
};

}  // namespace

ReplayProvider::ReplayProvider(Results results)
    : results_(std::make_shared<const Results>(std::move(results))) {}

int ReplayProvider::BeginLookup(const WSAQUERYSETW& restrictions, DWORD controlFlags,
                                std::unique_ptr<sockets::ProviderLookup>* lookup) {
  if (!lookup) return WSAEFAULT;
  // As the provider it stands in for: the NLA name space, alone or among all.
  if (restrictions.dwNameSpace != NS_ALL && restrictions.dwNameSpace != NS_NLA) return WSAEINVAL;
  if (sockets::AsksForWholeResults(controlFlags)) {
    *lookup = std::make_unique<ReplayLookup>(results_);
    return 0;
  }
  auto asked = std::make_shared<Results>();
  asked->reserve(results_->size());
  for (const sockets::NetworkResult& whole : *results_) {
    asked->push_back(sockets::ResultAskedFor(whole, controlFlags));
  }
  *lookup = std::make_unique<ReplayLookup>(std::move(asked));
  return 0;
}

}  // namespace tarnwick::replay
