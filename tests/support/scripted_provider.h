// SPDX-License-Identifier: MIT
// A provider for tests: the replay provider's results, with every call
// counted, any call made to fail, and changes fired on demand through the
// socket library's real completion path.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/sockets/provider.h"

namespace tarnwick::testing {

class ScriptedProvider : public sockets::Provider {
 public:
  enum class Call { Begin, Next, End, RequestChange };

  explicit ScriptedProvider(std::vector<sockets::NetworkResult> results = {});
  ~ScriptedProvider() override;

  // Results for lookups begun from now on.
  void SetResults(std::vector<sockets::NetworkResult> results);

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
                  std::unique_ptr<sockets::ProviderLookup>* lookup) override;

 private:
  class Lookup;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tarnwick::testing
