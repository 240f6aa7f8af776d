// SPDX-License-Identifier: MIT
// The model's networks as the connectivity checks show them: every network
// that reaches the internet by its routes is handed to the checker, and its
// connectivity blob says internet only when the check found it full.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/connectivity/connectivity_checker.h"
#include "platform/netlink/model/network_cache.h"

namespace tarnwick::netlink {

class ConnectivityView {
 public:
  // Checks when `config` is enabled: libcurl starts loading at once, on a
  // thread of its own, and the checker starts when it is first needed (one
  // that cannot start is said once in the debug output, and nothing is
  // checked); `onChange` is called on the checker's thread after a state
  // changed.
  ConnectivityView(const connectivity::ConnectivityConfig& config,
                   connectivity::CheckerOptions options, std::function<void()> onChange);
  ~ConnectivityView();

  // The configuration asks for checks (whether or not they can run).
  bool enabled() const { return config_.enabled(); }
  // Checks run: starts the checker, the first time.
  bool checking() const { return Checker() != nullptr; }

  // The networks of `model` as the checks show them, the same list (by
  // pointer) while neither the model's list nor a state changes.
  // `internetLinks` gives the links that carry internet and their families
  // (asked only when the model's list or `internetChanges`, the model's
  // count of their changes, is new); a check leaves through one of those,
  // in the family of its internet route (either, when it has both).
  std::shared_ptr<const NetworkList> Apply(
      const std::shared_ptr<const NetworkList>& model, std::uint64_t internetChanges,
      const std::function<std::vector<InternetLink>()>& internetLinks);

  // Waits at most the configured timeout for the first results of the
  // networks last applied; only the first call waits, later ones return
  // at once.
  void WaitForFirstResultsOnce();

  // The states as of the last list Apply gave, by network name (UTF-8);
  // empty while nothing is checked.
  std::map<std::string, connectivity::NetworkReachability> States() const;

 private:
  // The checker, started by the first caller; null when it cannot start.
  connectivity::ConnectivityChecker* Checker() const;
  std::shared_ptr<const NetworkList> BuildLocked();

  const connectivity::ConnectivityConfig config_;
  mutable connectivity::CheckerOptions options_;  // until the checker starts
  mutable std::once_flag started_;
  mutable std::unique_ptr<connectivity::ConnectivityChecker> checker_;
  mutable std::mutex mutex_;
  std::shared_ptr<const NetworkList> model_;
  std::uint64_t internetChanges_ = 0;
  std::vector<std::string> keys_;  // the model's networks' names, UTF-8
  std::uint64_t stateChanges_ = ~std::uint64_t{0};
  std::shared_ptr<const NetworkList> view_;
  std::map<std::string, connectivity::NetworkReachability> states_;
  std::once_flag waited_;
};

}  // namespace tarnwick::netlink
