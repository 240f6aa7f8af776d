// SPDX-License-Identifier: MIT
// The netlink provider as the socket library's default provider.
#include "platform/netlink/default_provider.h"

#include <mutex>
#include <string>

#include "platform/netlink/netlink_provider.h"
#include "platform/netlink/network_namespace.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

namespace {

// What the default provider is made with. Never destroyed: a thread may
// make the provider while the process exits.
struct DefaultOptions {
  std::mutex mutex;
  connectivity::ConnectivityConfig connectivity;
  // The namespace that -n entered: its name ("" for none) and identity.
  std::string namespaceName;
  NamespaceIdentity namespaceIdentity;
};

DefaultOptions& Defaults() {
  static DefaultOptions* defaults = new DefaultOptions();
  return *defaults;
}

}  // namespace

void UseNetlinkProviderByDefault() {
  sockets::SetDefaultProviderFactory([]() -> std::shared_ptr<sockets::Provider> {
    NetlinkProviderOptions options;
    {
      std::lock_guard lock(Defaults().mutex);
      options.connectivity = Defaults().connectivity;
    }
    return std::make_shared<NetlinkProvider>(std::move(options));
  });
}

void UseConnectivityChecks(const connectivity::ConnectivityConfig& config) {
  std::lock_guard lock(Defaults().mutex);
  Defaults().connectivity = config;
}

bool UseNetworkNamespace(const std::string& name, std::string* error) {
  NamespaceIdentity entered;
  if (!EnterNetworkNamespace(name, &entered, error)) return false;
  std::lock_guard lock(Defaults().mutex);
  Defaults().namespaceName = name;
  Defaults().namespaceIdentity = entered;
  return true;
}

std::string UsedNetworkNamespace() {
  std::lock_guard lock(Defaults().mutex);
  return Defaults().namespaceName;
}

bool NotifyWhenNetworkNamespaceDeleted(void (*onDeleted)()) {
  std::string name;
  NamespaceIdentity identity;
  {
    std::lock_guard lock(Defaults().mutex);
    name = Defaults().namespaceName;
    identity = Defaults().namespaceIdentity;
  }
  return !name.empty() && WatchNamespaceName(name, identity, onDeleted);
}

}  // namespace tarnwick::netlink
