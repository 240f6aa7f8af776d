// SPDX-License-Identifier: MIT
// systemd-resolved over the system bus: ResolveHostname with a link's
// interface index, so that the link's own DNS servers answer. libsystemd
// (sd-bus) is loaded when a bus is first opened, and only where resolved
// may be running; the connection is driven by the checker's loop (its
// socket in the poll), and nothing in it blocks.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::connectivity {

class ResolvedBus {
 public:
  // What one question got: addresses (numeric), or why not; `absent` when
  // resolved is not there to answer (no such name on the bus).
  struct Reply {
    std::vector<std::string> addresses;
    std::string problem;
    bool absent = false;
  };
  using OnReply = std::function<void(Reply)>;
  // A question under way; dropping it cancels it.
  class Call {
   public:
    virtual ~Call() = default;
  };
  // libsystemd's functions, as loaded.
  struct Library;

  // Null when resolved cannot be there (no libsystemd, no system bus, or
  // no sign of resolved on this host).
  static std::unique_ptr<ResolvedBus> Open();
  ~ResolvedBus();
  ResolvedBus(const ResolvedBus&) = delete;
  ResolvedBus& operator=(const ResolvedBus&) = delete;

  // Asks for `host` on the link `ifindex` in `family`; `onReply` is called
  // from Process. Null (with *problem) when it cannot be sent.
  std::unique_ptr<Call> Ask(const std::string& host, int ifindex, int family, OnReply onReply,
                            std::string* problem);

  void AddWaits(std::vector<curl_waitfd>* waits, long long* waitMs);
  // Handles what the poll found on its socket (at `at`, as AddWaits put it).
  void Process(const std::vector<curl_waitfd>& waits, std::size_t at);

 private:
  ResolvedBus() = default;
  const Library* library_ = nullptr;
  void* bus_ = nullptr;  // sd_bus*
  bool waiting_ = false;  // AddWaits put its socket in
};

}  // namespace tarnwick::connectivity
