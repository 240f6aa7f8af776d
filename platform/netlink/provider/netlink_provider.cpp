// SPDX-License-Identifier: MIT
// The netlink provider: lookups from the rtnl model, change requests to the monitor.
#include "platform/netlink/provider/netlink_provider.h"

#include <malloc.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <new>

#include "platform/kernel/ui_thread.h"
#include "platform/netlink/provider/connectivity_view.h"
#include "platform/netlink/provider/errors.h"
#include "platform/sockets/result_image.h"

namespace tarnwick::netlink {
namespace {

// Every change brings a lookup of every network, and its caller's copy of
// each (result buffers, blob records: kilobytes per network), all freed
// again soon after. With the C library's defaults the freed top of the
// heap goes back to the kernel each time, and so do large blocks, and the
// next lookup takes the same pages again one page fault at a time: most
// of what a listing of thousands of networks cost. The process keeps them
// instead; a watch reaches the same peak at every change anyway.
void KeepFreedHeapMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
}

}  // namespace

// Shared by the provider and its lookups; the change thread ends when the
// last of them is gone.
struct NetlinkProvider::Core {
  explicit Core(NetlinkProviderOptions options)
      : model(std::make_shared<RtnlModel>(RtnlModelOptions{
            .dumps = std::move(options.requestTransports),
            .receiveBuffer = options.changeReceiveBuffer,
            .dumpAttempts = options.dumpAttempts,
            .containerPorts = options.containerPorts,
        })),
        // A check's new state is a change of the network: the monitor
        // compares the pending requests again.
        view(std::make_shared<ConnectivityView>(
            options.connectivity, std::move(options.checker),
            [link = monitorLink] {
              std::lock_guard lock(link->mutex);
              if (auto monitor = link->monitor.lock()) monitor->Recheck();
            })),
        // The change thread may outlive the core: it holds the model and
        // the view too.
        monitor(std::make_shared<ChangeMonitor>(ChangeMonitorOptions{
            .model = model,
            .quietTime = options.quietTime,
            .settleCap = options.settleCap,
            .networks = view->enabled() ? NetworksOf(model, view) : nullptr})) {
    std::lock_guard lock(monitorLink->mutex);
    monitorLink->monitor = monitor;
  }
  ~Core() { monitor->Stop(); }

  // The model's networks as the checks show them.
  static std::function<int(std::shared_ptr<const NetworkList>*)> NetworksOf(
      std::shared_ptr<RtnlModel> model, std::shared_ptr<ConnectivityView> view) {
    return [model, view](std::shared_ptr<const NetworkList>* out) {
      if (int error = model->Networks(out)) return error;
      *out = view->Apply(*out, model->InternetChanges(),
                         [&model] { return model->InternetLinks(); });
      return 0;
    };
  }

  struct MonitorLink {
    std::mutex mutex;
    std::weak_ptr<ChangeMonitor> monitor;
  };
  const std::shared_ptr<MonitorLink> monitorLink = std::make_shared<MonitorLink>();
  const std::shared_ptr<RtnlModel> model;
  const std::shared_ptr<ConnectivityView> view;
  const std::shared_ptr<ChangeMonitor> monitor;
  std::atomic<std::uint64_t> nextLookupId{1};
};

class NetlinkProvider::Lookup : public sockets::ProviderLookup {
 public:
  Lookup(std::shared_ptr<Core> core, std::shared_ptr<const NetworkList> networks,
         std::shared_ptr<const NetworkList> results)
      : core_(std::move(core)),
        id_(core_->nextLookupId++),
        networks_(std::move(networks)),
        results_(std::move(results)) {}
  ~Lookup() override { End(); }

  int Peek(const sockets::NetworkResult** result) override {
    if (ended_) return WSA_INVALID_HANDLE;
    // The caller now sees these networks: what a later request of its
    // thread may be compared with.
    if (!handedOut_.load(std::memory_order_relaxed) && !handedOut_.exchange(true)) {
      core_->monitor->HandedOut(networks_);
    }
    if (cursor_ >= results_->size()) return WSA_E_NO_MORE;
    *result = (*results_)[cursor_].get();
    return 0;
  }

  void Advance() override {
    if (cursor_ < results_->size()) ++cursor_;
    sockets::PrefetchResults(*results_, cursor_);
  }

  int RequestChange(std::shared_ptr<sockets::ChangeSink> sink) override {
    if (ended_) return WSA_INVALID_HANDLE;
    if (!sink) return WSAEINVAL;
    try {
      // Compared with what this lookup handed out, not with a later state.
      return WsaErrorFromErrno(core_->monitor->Register(id_, std::move(sink), networks_));
    } catch (const std::bad_alloc&) {
      return WSA_NOT_ENOUGH_MEMORY;
    }
  }

  int End() override {
    if (!ended_.exchange(true)) core_->monitor->Cancel(id_);
    return 0;
  }

 private:
  const std::shared_ptr<Core> core_;
  const std::uint64_t id_;
  const std::shared_ptr<const NetworkList> networks_;  // whole, as the model had them
  const std::shared_ptr<const NetworkList> results_;   // what the flags asked for
  std::size_t cursor_ = 0;
  std::atomic<bool> handedOut_{false};
  std::atomic<bool> ended_{false};
};

NetlinkProvider::NetlinkProvider(NetlinkProviderOptions options)
    : core_(std::make_shared<Core>(std::move(options))) {
  KeepFreedHeapMemory();
}

NetlinkProvider::~NetlinkProvider() = default;

int NetlinkProvider::BeginLookup(const WSAQUERYSETW& restrictions, DWORD controlFlags,
                                 std::unique_ptr<sockets::ProviderLookup>* lookup) {
  if (!lookup) return WSAEFAULT;
  if (restrictions.dwNameSpace != NS_ALL && restrictions.dwNameSpace != NS_NLA) return WSAEINVAL;
  try {
    std::shared_ptr<const NetworkList> networks;
    if (int error = core_->model->Networks(&networks)) return WsaErrorFromErrno(error);
    if (core_->view->checking()) {
      // The first lookup waits for the checks' first results (at most the
      // timeout), except on a window's thread, which never waits: there a
      // network not checked yet is unknown, and its first result comes as
      // a change. Later lookups take the states as they are.
      auto internetLinks = [this] { return core_->model->InternetLinks(); };
      core_->view->Apply(networks, core_->model->InternetChanges(), internetLinks);
      if (!kernel::OnUiThread()) core_->view->WaitForFirstResultsOnce();
      networks = core_->view->Apply(networks, core_->model->InternetChanges(), internetLinks);
    }
    std::shared_ptr<const NetworkList> results = networks;
    if (!sockets::AsksForWholeResults(controlFlags)) {
      auto copy = std::make_shared<NetworkList>();
      copy->reserve(networks->size());
      for (const auto& whole : *networks) {
        copy->push_back(
            std::make_shared<sockets::NetworkResult>(sockets::ResultAskedFor(*whole, controlFlags)));
      }
      results = std::move(copy);
    }
    *lookup = std::make_unique<Lookup>(core_, std::move(networks), std::move(results));
    return 0;
  } catch (const std::bad_alloc&) {
    return WSA_NOT_ENOUGH_MEMORY;
  }
}

void NetlinkProvider::Prepare() {
  try {
    std::shared_ptr<const NetworkList> networks;
    if (core_->model->Networks(&networks) != 0) return;  // the first lookup tries again
    if (core_->view->checking()) {
      core_->view->Apply(networks, core_->model->InternetChanges(),
                         [this] { return core_->model->InternetLinks(); });
    }
  } catch (const std::bad_alloc&) {
    // The first lookup builds what is missing.
  }
}

void NetlinkProvider::FlushChanges() { core_->monitor->Flush(); }

ChangeMonitorStats NetlinkProvider::ChangeStats() const { return core_->monitor->Stats(); }

RtnlModelStats NetlinkProvider::ModelStats() const { return core_->model->Stats(); }

RtnlSnapshot NetlinkProvider::ModelState() const { return core_->model->State(); }

bool NetlinkProvider::ChecksConnectivity() const { return core_->view->checking(); }

std::map<std::string, std::vector<std::string>> NetlinkProvider::Ports() const {
  return core_->model->Ports();
}

std::vector<std::string> NetlinkProvider::ContainerPorts() const {
  return core_->model->ContainerPorts();
}

std::map<std::string, connectivity::NetworkReachability> NetlinkProvider::Reachability() const {
  return core_->view->States();
}

}  // namespace tarnwick::netlink
