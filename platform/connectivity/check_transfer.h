// SPDX-License-Identifier: MIT
// One connectivity check as a libcurl transfer: a GET of the configured URI
// through one interface, and what its outcome says.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/connectivity/connectivity_config.h"
#include "platform/connectivity/curl_library.h"
#include "platform/connectivity/reachability.h"

namespace tarnwick::connectivity {

// Where a check leaves: the interface's name, and the address family of
// the network's internet route (AF_INET, AF_INET6; AF_UNSPEC: either).
struct CheckTarget {
  std::string interface;
  int family = 0;
  bool operator==(const CheckTarget&) const = default;
};

// Where a transfer connects: the URI's host and port, and the addresses
// its link's resolution gave for the host (none for an address in the
// URI), with how they were had; and how long the transfer may take, what
// is left of the check's budget.
struct CheckRoute {
  UriParts uri;
  std::vector<std::string> addresses;
  std::string note;
  std::chrono::milliseconds budget{0};
};

// Settings no configuration file reaches: tests point the TLS check at
// their own certificate authority.
struct CheckSettings {
  std::string caFile;  // empty: the system's CA store
};

// The longest portal Location kept.
inline constexpr std::size_t kMaxPortalLength = 2048;

// How long a check may take: a little less than the configured timeout,
// so that one that runs into it has its result before a lookup that waits
// for it (at most the timeout) gives up.
std::chrono::milliseconds CheckBudget(std::chrono::seconds timeout);

// Loads libcurl and makes it ready for use by several threads; safe to
// call often. False (with *error) when it cannot be had.
bool InitCurlOnce(std::string* error = nullptr);

class CheckTransfer {
 public:
  // A transfer set up and ready to run (curl_easy_perform, or added to a
  // multi handle), connecting only to the route's addresses (libcurl
  // resolves nothing itself); null when libcurl refuses an option.
  static std::unique_ptr<CheckTransfer> Make(const ConnectivityConfig& config,
                                             const CheckTarget& target, const CheckRoute& route,
                                             const CheckSettings& settings);
  ~CheckTransfer();
  CheckTransfer(const CheckTransfer&) = delete;
  CheckTransfer& operator=(const CheckTransfer&) = delete;

  CURL* handle() const { return easy_; }

  // What the finished transfer says; *detail gets a short reason for the
  // debug output ("HTTP 302", "Couldn't connect to server").
  NetworkReachability Outcome(CURLcode result, std::string* detail) const;

 private:
  CheckTransfer() = default;
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);

  const CurlLibrary* curl_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* resolve_ = nullptr;
  CURLSH* names_ = nullptr;  // the transfer's own name cache, holding the route's
  std::string note_;
  std::string expected_;
  std::string body_;
  bool judged_ = false;  // the body told, and the rest was left unread
  char error_[CURL_ERROR_SIZE] = {};
};

// The outcome of a check whose host name its link could not resolve:
// limited, the reason in *detail.
NetworkReachability Unresolved(const CheckRoute& route, const CheckTarget& target,
                               const std::string& problem, std::string* detail);

// Runs one check to its end on the calling thread: the name through the
// link, then the transfer, all within the budget.
NetworkReachability CheckOnce(const ConnectivityConfig& config, const CheckTarget& target,
                              const CheckSettings& settings = {}, std::string* detail = nullptr);

}  // namespace tarnwick::connectivity
