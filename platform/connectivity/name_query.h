// SPDX-License-Identifier: MIT
// The check's host name resolved through one network's own link: where
// systemd-resolved answers on the system bus, it is asked for that link
// (its own DNS servers answer); else c-ares asks the resolv.conf servers
// with its sockets bound to the link, so the link's own path to them
// answers (or does not). A resolv.conf whose servers are all on loopback
// (a local stub) is used as it is, unbound, and the answer says so.
// Driven by the checker's loop: its sockets go into the loop's poll, and
// nothing in it blocks.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/connectivity/resolved_bus.h"

struct ares_addrinfo;

namespace tarnwick::connectivity {

struct NameAnswer {
  bool done = false;
  std::vector<std::string> addresses;  // numeric, in the answer's order
  std::string problem;  // why there are none ("timed out", "no such name")
  std::string note;     // how it was asked, for the check's detail
};

class NameQuery {
 public:
  // Starts resolving `host` through `interface` in `family` (AF_INET,
  // AF_INET6, AF_UNSPEC), within about `budget`: by resolved over `bus`
  // when there is one and resolved is on it, else by c-ares, each server
  // given a part of the budget so that the next one has its turn; null
  // with *problem when it cannot even start. `bus` outlives the query.
  static std::unique_ptr<NameQuery> Start(const std::string& host, const std::string& interface,
                                          int family, std::chrono::milliseconds budget,
                                          ResolvedBus* bus, std::string* problem);
  // Cancels what is still under way.
  ~NameQuery();
  NameQuery(const NameQuery&) = delete;
  NameQuery& operator=(const NameQuery&) = delete;

  // Appends the sockets to wait for, and lowers *waitMs to its next
  // timeout.
  void AddWaits(std::vector<curl_waitfd>* waits, long long* waitMs);
  // Handles what the poll found on its sockets (those AddWaits appended
  // last, from `first`), and its timeouts.
  void Process(const std::vector<curl_waitfd>& waits, std::size_t first);

  const NameAnswer& answer() const { return answer_; }

 private:
  struct Channel;
  NameQuery() = default;
  bool StartAres(std::string* problem);
  static void OnAnswer(void* self, int status, int timeouts, ::ares_addrinfo* result);

  std::string host_, interface_;
  int family_ = 0;
  std::chrono::milliseconds budget_{0};
  std::unique_ptr<ResolvedBus::Call> call_;
  std::unique_ptr<Channel> channel_;
  std::size_t waits_ = 0;  // how many sockets AddWaits appended last
  NameAnswer answer_;
};

}  // namespace tarnwick::connectivity
