// SPDX-License-Identifier: MIT
// The netlink provider: lookups over one snapshot, change requests to the monitor.
#include "platform/netlink/netlink_provider.h"

#include <atomic>
#include <new>

#include "platform/netlink/errors.h"
#include "platform/netlink/network_reader.h"

namespace tarnwick::netlink {

// Shared by the provider and its lookups; the change thread ends when the
// last of them is gone.
struct NetlinkProvider::Core {
  // An empty `requestTransports` falls back to RouteRequestTransports(), and a `dumpAttempts` of 0
  // or less becomes 1, so both the lookups' reads and the monitor's get at least one attempt.
  explicit Core(NetlinkProviderOptions options)
      : transports(options.requestTransports ? std::move(options.requestTransports)
                                             : RouteRequestTransports()),
        attempts(options.dumpAttempts > 0 ? options.dumpAttempts : 1),
        // The change thread may outlive the core: its reader holds copies.
        monitor(std::make_shared<ChangeMonitor>(ChangeMonitorOptions{
            [transports = transports, attempts = attempts](
                std::vector<sockets::NetworkResult>* out) {
              return ReadNetworks(transports, attempts, out);
            },
            nullptr, options.changeReceiveBuffer, options.quietTime, options.settleCap})) {}
  ~Core() { monitor->Stop(); }

  int Read(std::vector<sockets::NetworkResult>* out) const {
    return ReadNetworks(transports, attempts, out);
  }

  // Declared before `monitor` on purpose: members initialize in this order, and the monitor's
  // reader copies `transports` and `attempts` while it is being built.
  const TransportFactory transports;
  const int attempts;
  const std::shared_ptr<ChangeMonitor> monitor;
  // Gives each lookup of this core its own id, under which the monitor registers and cancels its
  // change requests; atomic, so that lookups begun on different threads never share one.
  std::atomic<std::uint64_t> nextLookupId{1};
};

class NetlinkProvider::Lookup : public sockets::ProviderLookup {
 public:
  // The id comes through `core_`, not the moved-from `core`; this relies on `core_` being declared
  // before `id_`.
  Lookup(std::shared_ptr<Core> core, std::vector<sockets::NetworkResult> results)
      : core_(std::move(core)), id_(core_->nextLookupId++), results_(std::move(results)) {}
  ~Lookup() override { End(); }

  // Does not move the cursor: until Advance, repeated calls give the same entry. The pointer leads
  // into `results_`, so it is valid only while this lookup lives.
  int Peek(const sockets::NetworkResult** result) override {
    if (ended_) return WSA_INVALID_HANDLE;
    if (cursor_ >= results_.size()) return WSA_E_NO_MORE;
    *result = &results_[cursor_];
    return 0;
  }

  // Stops one past the last result, where Peek keeps answering WSA_E_NO_MORE.
  void Advance() override {
    if (cursor_ < results_.size()) ++cursor_;
  }

  int RequestChange(std::shared_ptr<sockets::ChangeSink> sink) override {
    if (ended_) return WSA_INVALID_HANDLE;
    if (!sink) return WSAEINVAL;
    try {
      return WsaErrorFromErrno(core_->monitor->Register(id_, std::move(sink)));
    } catch (const std::bad_alloc&) {
      return WSA_NOT_ENOUGH_MEMORY;
    }
  }

  int End() override {
    // The exchange lets only the first call cancel, so an explicit End followed by the
    // destructor's is harmless.
    if (!ended_.exchange(true)) core_->monitor->Cancel(id_);
    return 0;
  }

 private:
  const std::shared_ptr<Core> core_;
  const std::uint64_t id_;
  const std::vector<sockets::NetworkResult> results_;
  std::size_t cursor_ = 0;
  std::atomic<bool> ended_{false};
};

NetlinkProvider::NetlinkProvider(NetlinkProviderOptions options)
    : core_(std::make_shared<Core>(std::move(options))) {}

NetlinkProvider::~NetlinkProvider() = default;

// `*lookup` is written only on success; every error return leaves it as it was.
int NetlinkProvider::BeginLookup(const WSAQUERYSETW& restrictions, DWORD controlFlags,
                                 std::unique_ptr<sockets::ProviderLookup>* lookup) {
  if (!lookup) return WSAEFAULT;
  if (restrictions.dwNameSpace != NS_ALL && restrictions.dwNameSpace != NS_NLA) return WSAEINVAL;
  try {
    std::vector<sockets::NetworkResult> results;
    if (int error = core_->Read(&results)) return WsaErrorFromErrno(error);
    for (sockets::NetworkResult& result : results) {
      // Each lookup has a snapshot of its own, so fields not asked for are dropped in place: with
      // LUP_RETURN_NAME alone, the name stays while comment and blob are reset.
      if (!(controlFlags & LUP_RETURN_NAME)) result.name.reset();
      if (!(controlFlags & LUP_RETURN_COMMENT)) result.comment.reset();
      if (!(controlFlags & LUP_RETURN_BLOB)) result.blob.reset();
    }
    *lookup = std::make_unique<Lookup>(core_, std::move(results));
    return 0;
  } catch (const std::bad_alloc&) {
    return WSA_NOT_ENOUGH_MEMORY;
  }
}

void NetlinkProvider::FlushChanges() { core_->monitor->Flush(); }

ChangeMonitorStats NetlinkProvider::ChangeStats() const { return core_->monitor->Stats(); }

}  // namespace tarnwick::netlink

namespace tarnwick::sockets {

// Every call builds a separate provider, with its own core, lookup ids and monitor.
std::shared_ptr<Provider> MakeDefaultProvider() {
  return std::make_shared<netlink::NetlinkProvider>();
}

}  // namespace tarnwick::sockets
