// SPDX-License-Identifier: MIT
// A provider over a fixed set of results, with its change requests.
#include "platform/sockets/snapshot_provider.h"

#include <algorithm>

namespace tarnwick::sockets {

// Serves lookups from a replaceable list of results and lets its user count calls, inject failures
// and fire changes. The provider and its lookups share this state through a shared_ptr, so a
// lookup may outlive the provider, and the mutex guards all of it. Begin, Peek, RequestChange and
// End follow one pattern: run the hook unlocked, take the lock, then count the call and see
// whether it must fail. A lookup keeps the list it began with.
struct SnapshotProvider::State {
  mutable std::mutex mutex;
  std::shared_ptr<const std::vector<NetworkResult>> results;
  std::map<Call, int> counts;
  std::map<Call, std::vector<std::pair<int, int>>> failures;  // (calls left, error)
  // Weak, because the lookup's sinks_ holds the strong references; a request whose owners are gone
  // simply expires here.
  std::vector<std::weak_ptr<ChangeSink>> pending;
  int openLookups = 0;
  std::function<void(Call)> hook;

  // Copied under the lock but called outside it, so the hook may itself call SetResults or
  // FailCall, which take the same mutex. A failure it adds can hit the very call it runs for, as
  // counting comes afterwards.
  void RunHook(Call call) {
    std::function<void(Call)> copy;
    {
      std::lock_guard lock(mutex);
      copy = hook;
    }
    if (copy) copy(call);
  }

  // Counts a call and answers whether an injected failure hits it.
  int Count(Call call) {
    // The caller must hold the mutex. Failures count down separately from these totals, so
    // ResetCallCounts does not shift them.
    ++counts[call];
    int error = 0;
    auto& list = failures[call];
    for (auto it = list.begin(); it != list.end();) {
      // Each waiting failure moves one call closer. With entries (1, a) and (3, b), the first call
      // returns a and leaves (2, b), and the third returns b. If two come due together, the
      // earlier one is returned and both are removed.
      if (--it->first == 0) {
        if (error == 0) error = it->second;
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    return error;
  }
};

class SnapshotProvider::Lookup final : public ProviderLookup {
 public:
  Lookup(std::shared_ptr<State> state, std::shared_ptr<const std::vector<NetworkResult>> results)
      : state_(std::move(state)), results_(std::move(results)) {}

  int Peek(const NetworkResult** result) override {
    state_->RunHook(Call::Next);
    std::lock_guard lock(state_->mutex);
    // Tested before the end of the list, so an injected error takes precedence over WSA_E_NO_MORE.
    // The cursor does not move, and a retry sees the same result.
    if (int error = state_->Count(Call::Next)) return error;
    if (cursor_ >= results_->size()) return WSA_E_NO_MORE;
    *result = &(*results_)[cursor_];
    return 0;
  }

  // Takes no lock: the cursor belongs to this lookup alone, whose calls the owner must serialise.
  void Advance() override { ++cursor_; }

  int RequestChange(std::shared_ptr<ChangeSink> sink) override {
    state_->RunHook(Call::RequestChange);
    std::lock_guard lock(state_->mutex);
    if (int error = state_->Count(Call::RequestChange)) return error;
    state_->pending.push_back(sink);
    sinks_.push_back(std::move(sink));
    return 0;
  }

  int End() override {
    state_->RunHook(Call::End);
    std::lock_guard lock(state_->mutex);
    auto& pending = state_->pending;
    for (auto& mine : sinks_) {
      // Removes this lookup's own requests, so a later FireChange cannot complete them, and drops
      // expired entries on the way.
      pending.erase(std::remove_if(pending.begin(), pending.end(),
                                   [&](const std::weak_ptr<ChangeSink>& p) {
                                     auto locked = p.lock();
                                     return !locked || locked == mine;
                                   }),
                    pending.end());
    }
    sinks_.clear();
    // A second End must not lower the count of open lookups again.
    if (!ended_) {
      ended_ = true;
      --state_->openLookups;
    }
    // Counted last, so the lookup is ended even when an injected error is returned.
    return state_->Count(Call::End);
  }

  ~Lookup() override {
    // A lookup dropped without End still leaves the open count right; this shows up as an End call
    // in the hook and the counts.
    if (!ended_) End();
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<const std::vector<NetworkResult>> results_;
  std::size_t cursor_ = 0;
  std::vector<std::shared_ptr<ChangeSink>> sinks_;
  bool ended_ = false;
};

SnapshotProvider::SnapshotProvider(std::vector<NetworkResult> results)
    : state_(std::make_shared<State>()) {
  state_->results = std::make_shared<const std::vector<NetworkResult>>(std::move(results));
}

SnapshotProvider::~SnapshotProvider() = default;

void SnapshotProvider::SetResults(std::vector<NetworkResult> results) {
  auto shared = std::make_shared<const std::vector<NetworkResult>>(std::move(results));
  std::lock_guard lock(state_->mutex);
  // Only the pointer is swapped; open lookups hold their own reference to the old list.
  state_->results = std::move(shared);
}

void SnapshotProvider::SetCallHook(std::function<void(Call)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->hook = std::move(hook);
}

void SnapshotProvider::FailCall(Call call, int nth, int error) {
  std::lock_guard lock(state_->mutex);
  state_->failures[call].emplace_back(nth, error);
}

int SnapshotProvider::CallCount(Call call) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->counts.find(call);
  return it == state_->counts.end() ? 0 : it->second;
}

void SnapshotProvider::ResetCallCounts() {
  std::lock_guard lock(state_->mutex);
  state_->counts.clear();
}

int SnapshotProvider::FireChange(DWORD error) {
  std::vector<std::shared_ptr<ChangeSink>> due;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& weak : state_->pending) {
      if (auto sink = weak.lock()) due.push_back(std::move(sink));
    }
    // Emptied before any completion runs, so each request fires once, and one registered from
    // inside a completion waits for the next change.
    state_->pending.clear();
  }
  // Completed outside the lock: a completion may end its lookup.
  for (auto& sink : due) sink->Complete(error);
  return static_cast<int>(due.size());
}

int SnapshotProvider::PendingChangeRequests() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(std::count_if(state_->pending.begin(), state_->pending.end(),
                                        [](const auto& p) { return !p.expired(); }));
}

int SnapshotProvider::OpenLookups() const {
  std::lock_guard lock(state_->mutex);
  return state_->openLookups;
}

int SnapshotProvider::BeginLookup(const WSAQUERYSETW&, DWORD,
                                  std::unique_ptr<ProviderLookup>* lookup) {
  state_->RunHook(Call::Begin);
  std::lock_guard lock(state_->mutex);
  // A failed begin is counted as a call but leaves *lookup and the open count untouched.
  if (int error = state_->Count(Call::Begin)) return error;
  *lookup = std::make_unique<Lookup>(state_, state_->results);
  ++state_->openLookups;
  return 0;
}

}  // namespace tarnwick::sockets
