// SPDX-License-Identifier: MIT
// The scripted provider: counts, injected failures and hooks around the
// replay provider's lookups; change requests held until a test fires them.
#include "tests/support/scripted_provider.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/replay/replay_provider.h"

namespace tarnwick::testing {

using sockets::ChangeSink;
using sockets::NetworkResult;
using sockets::ProviderLookup;

// Wraps a replay provider so that a test can count, fail and hook its calls. The provider and its
// lookups share this state by shared_ptr, so it outlives whichever goes first. A hooked call runs
// the hook unlocked, then takes the mutex, counts itself and returns an injected error before
// doing further work; End differs in that it closes first and reports the error afterwards. Change
// requests wait in pending until FireChange completes them or their lookup ends.
struct ScriptedProvider::State {
  mutable std::mutex mutex;
  std::shared_ptr<replay::ReplayProvider> results;
  std::map<Call, int> counts;
  std::map<Call, std::vector<std::pair<int, int>>> failures;  // (calls left, error)
  std::vector<std::weak_ptr<ChangeSink>> pending;
  int openLookups = 0;
  std::function<void(Call)> hook;

  void RunHook(Call call) {
    std::function<void(Call)> copy;
    {
      std::lock_guard lock(mutex);
      // Copied under the lock and run without it, so a hook may call the provider, even to replace
      // itself.
      copy = hook;
    }
    if (copy) copy(call);
  }

  // Counts a call and answers whether an injected failure hits it.
  int Count(Call call) {
    ++counts[call];
    int error = 0;
    auto& list = failures[call];
    for (auto it = list.begin(); it != list.end();) {
      // Each entry counts down on its own: with nth 2, the first call takes it to 1 and the second
      // to 0, which fires and drops it. If two reach 0 together, the earlier entry's error is
      // returned and both are used up.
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

class ScriptedProvider::Lookup final : public ProviderLookup {
 public:
  Lookup(std::shared_ptr<State> state, std::unique_ptr<ProviderLookup> replay)
      : state_(std::move(state)), replay_(std::move(replay)) {}

  int Peek(const NetworkResult** result) override {
    state_->RunHook(Call::Next);
    std::lock_guard lock(state_->mutex);
    if (int error = state_->Count(Call::Next)) return error;
    return replay_->Peek(result);
  }

  void Advance() override { replay_->Advance(); }

  int RequestChange(std::shared_ptr<ChangeSink> sink) override {
    state_->RunHook(Call::RequestChange);
    std::lock_guard lock(state_->mutex);
    if (int error = state_->Count(Call::RequestChange)) return error;
    // The shared list holds the sink weakly and the lookup holds it strongly, so a request stays
    // ready to fire while its lookup keeps it.
    state_->pending.push_back(sink);
    sinks_.push_back(std::move(sink));
    return 0;
  }

  int End() override {
    state_->RunHook(Call::End);
    std::lock_guard lock(state_->mutex);
    auto& pending = state_->pending;
    for (auto& mine : sinks_) {
      pending.erase(std::remove_if(pending.begin(), pending.end(),
                                   [&](const std::weak_ptr<ChangeSink>& p) {
                                     auto locked = p.lock();
                                     return !locked || locked == mine;
                                   }),
                    pending.end());
    }
    sinks_.clear();
    // Closing happens once, while a repeated End is still counted. An injected failure changes the
    // return value alone: the lookup is closed by then.
    if (!ended_) {
      ended_ = true;
      --state_->openLookups;
      replay_->End();
    }
    return state_->Count(Call::End);
  }

  ~Lookup() override {
    if (!ended_) End();
  }

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<ProviderLookup> replay_;
  std::vector<std::shared_ptr<ChangeSink>> sinks_;
  bool ended_ = false;
};

ScriptedProvider::ScriptedProvider(std::vector<NetworkResult> results)
    : state_(std::make_shared<State>()) {
  state_->results = std::make_shared<replay::ReplayProvider>(std::move(results));
}

ScriptedProvider::~ScriptedProvider() = default;

void ScriptedProvider::SetResults(std::vector<NetworkResult> results) {
  auto replayed = std::make_shared<replay::ReplayProvider>(std::move(results));
  std::lock_guard lock(state_->mutex);
  state_->results = std::move(replayed);
}

void ScriptedProvider::SetCallHook(std::function<void(Call)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->hook = std::move(hook);
}

void ScriptedProvider::FailCall(Call call, int nth, int error) {
  std::lock_guard lock(state_->mutex);
  state_->failures[call].emplace_back(nth, error);
}

int ScriptedProvider::CallCount(Call call) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->counts.find(call);
  return it == state_->counts.end() ? 0 : it->second;
}

void ScriptedProvider::ResetCallCounts() {
  std::lock_guard lock(state_->mutex);
  // Injected failures keep their countdown; the counts alone restart.
  state_->counts.clear();
}

int ScriptedProvider::FireChange(DWORD error) {
  // Strong references keep each sink alive even if its completion ends the lookup that holds it.
  std::vector<std::shared_ptr<ChangeSink>> due;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& weak : state_->pending) {
      if (auto sink = weak.lock()) due.push_back(std::move(sink));
    }
    // Emptied before the completions run, so a request made from one of them waits for the next
    // FireChange.
    state_->pending.clear();
  }
  // Completed outside the lock: a completion may end its lookup.
  for (auto& sink : due) sink->Complete(error);
  return static_cast<int>(due.size());
}

int ScriptedProvider::PendingChangeRequests() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(std::count_if(state_->pending.begin(), state_->pending.end(),
                                        [](const auto& p) { return !p.expired(); }));
}

int ScriptedProvider::OpenLookups() const {
  std::lock_guard lock(state_->mutex);
  return state_->openLookups;
}

int ScriptedProvider::BeginLookup(const WSAQUERYSETW& restrictions, DWORD controlFlags,
                                  std::unique_ptr<ProviderLookup>* lookup) {
  state_->RunHook(Call::Begin);
  std::lock_guard lock(state_->mutex);
  if (int error = state_->Count(Call::Begin)) return error;
  std::unique_ptr<ProviderLookup> replay;
  if (int error = state_->results->BeginLookup(restrictions, controlFlags, &replay)) return error;
  *lookup = std::make_unique<Lookup>(state_, std::move(replay));
  // Reached on success alone, so a failed begin leaves nothing for End to balance.
  ++state_->openLookups;
  return 0;
}

}  // namespace tarnwick::testing
