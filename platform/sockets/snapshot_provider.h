// SPDX-License-Identifier: MIT
// A provider that reports a fixed set of results: loaded from a snapshot
// file or built by a test. Every call is counted, any call can be made to
// fail, and changes are fired on demand through the real completion path.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sockets/provider.h"

namespace tarnwick::sockets {

class SnapshotProvider : public Provider {
 public:
  enum class Call { Begin, Next, End, RequestChange };

  explicit SnapshotProvider(std::vector<NetworkResult> results = {});
  ~SnapshotProvider() override;

  // Results for lookups begun from now on.
  void SetResults(std::vector<NetworkResult> results);

  // The nth call of that kind from now on (1: the next one) fails with
  // `error`. For Call::Next this counts every WSALookupServiceNextW that
  // reaches the provider, probes and fetches alike.
  void FailCall(Call call, int nth, int error);

  // Runs at every call, before it is counted, outside the provider's lock.
  void SetCallHook(std::function<void(Call)> hook);

  int CallCount(Call call) const;
  void ResetCallCounts();

  // Completes every pending change request with `error`; returns how many.
  int FireChange(DWORD error = 0);
  int PendingChangeRequests() const;
  int OpenLookups() const;

  int BeginLookup(const WSAQUERYSETW& restrictions, DWORD controlFlags,
                  std::unique_ptr<ProviderLookup>* lookup) override;

 private:
  class Lookup;
  friend class Lookup;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tarnwick::sockets
