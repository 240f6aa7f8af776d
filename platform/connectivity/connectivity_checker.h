// SPDX-License-Identifier: MIT
// Checking many networks at once and keeping their states current: one
// thread of its own runs every check in parallel (a libcurl multi loop),
// so that no lookup ever waits on one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/connectivity/check_transfer.h"
#include "platform/connectivity/connectivity_config.h"
#include "platform/connectivity/reachability.h"

namespace tarnwick::connectivity {

// A network as the checker is told of it. A network without a target (no
// route to the internet) is not checked: its state is none. A change of
// `fingerprint` (members, prefixes, internet routes: whatever the caller
// puts there) or of the target makes it checked again at once.
struct CheckedNetwork {
  std::string key;  // the network's name
  CheckTarget target;
  std::string fingerprint;
  bool reachesInternet = true;
};

struct CheckerOptions {
  CheckSettings settings;
  // The first retry of a network that is not full; each next one waits
  // twice as long, up to the configured interval.
  std::chrono::milliseconds firstRetry{5000};
  // Called on the checker's thread, with no lock held, after a network's
  // state changed.
  std::function<void()> onChange;
  // One line per finished check, for the debug output; may be empty.
  std::function<void(const std::string&)> log;
};

// The wait before the next check of a network that is still not full,
// after a wait of `retry`: twice as long, up to the interval (and never
// less than the first retry).
std::chrono::milliseconds NextRetry(std::chrono::milliseconds retry, std::chrono::milliseconds interval,
                                    std::chrono::milliseconds first);

class ConnectivityChecker {
 public:
  // Starts the checking thread; null (with *error) when libcurl or the
  // thread cannot be had. Needs an enabled configuration.
  static std::unique_ptr<ConnectivityChecker> Start(const ConnectivityConfig& config,
                                                    CheckerOptions options, std::string* error);
  // Stops the thread; checks in flight are dropped.
  ~ConnectivityChecker();
  ConnectivityChecker(const ConnectivityChecker&) = delete;
  ConnectivityChecker& operator=(const ConnectivityChecker&) = delete;

  // The networks there are now (the whole set; those missing are
  // forgotten). Returns at once: the checks run on the checker's thread.
  void SetNetworks(std::vector<CheckedNetwork> networks);

  // A network's state now (unknown for a network the checker was not told
  // of or has not checked yet). Never waits for a check.
  NetworkReachability StateOf(const std::string& key) const;
  std::map<std::string, NetworkReachability> States() const;

  // Waits until every network of the last SetNetworks has had its first
  // result, at most `limit`; true when they all have.
  bool WaitForFirstResults(std::chrono::milliseconds limit) const;

  // How many times a network's state has changed so far, and how many
  // checks have finished.
  std::uint64_t StateChanges() const;
  std::uint64_t ChecksDone() const;

  const ConnectivityConfig& config() const;

 private:
  struct Core;
  explicit ConnectivityChecker(std::unique_ptr<Core> core);
  std::unique_ptr<Core> core_;
};

}  // namespace tarnwick::connectivity
