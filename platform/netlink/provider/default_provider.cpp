// SPDX-License-Identifier: MIT
// The netlink provider as the socket library's default provider.
#include "platform/netlink/provider/default_provider.h"

#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/netlink/provider/netlink_provider.h"
#include "platform/netlink/device/network_namespace.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

namespace {

// What the default provider is made with. Never destroyed: a thread may
// make the provider while the process exits.
struct DefaultOptions {
  std::mutex mutex;
  connectivity::ConnectivityConfig connectivity;
  bool containerPorts = false;
  // The namespace that -n entered: its name ("" for none) and identity.
  std::string namespaceName;
  NamespaceIdentity namespaceIdentity;
  std::weak_ptr<NetlinkProvider> made;  // the provider the factory made last
};

DefaultOptions& Defaults() {
  static DefaultOptions* defaults = new DefaultOptions();
  return *defaults;
}

}  // namespace

void UseNetlinkProviderByDefault() {
  sockets::SetDefaultProviderFactory([]() -> std::shared_ptr<sockets::Provider> {
    NetlinkProviderOptions options;
    std::lock_guard lock(Defaults().mutex);
    options.connectivity = Defaults().connectivity;
    options.containerPorts = Defaults().containerPorts;
    auto provider = std::make_shared<NetlinkProvider>(std::move(options));
    Defaults().made = provider;
    return provider;
  });
}

void PrepareDefaultProvider() {
  try {
    // Detached: the process may end while it dumps, as it may while a
    // watch runs; the provider it builds is the registry's and never
    // destroyed.
    std::thread([] {
      try {
        if (auto provider = std::dynamic_pointer_cast<NetlinkProvider>(sockets::CurrentProvider())) {
          provider->Prepare();
        }
      } catch (const std::bad_alloc&) {
        // No provider made: the first lookup tries again.
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the first lookup builds the networks, as without this.
  }
}

void UseConnectivityChecks(const connectivity::ConnectivityConfig& config) {
  std::lock_guard lock(Defaults().mutex);
  Defaults().connectivity = config;
}

void ShowContainerPorts() {
  std::lock_guard lock(Defaults().mutex);
  Defaults().containerPorts = true;
}

std::optional<std::set<std::string>> ContainerPortInterfaces() {
  std::shared_ptr<NetlinkProvider> provider;
  {
    std::lock_guard lock(Defaults().mutex);
    if (!Defaults().containerPorts) return std::nullopt;
    provider = Defaults().made.lock();
  }
  if (!provider || sockets::CurrentProvider() != provider) return std::nullopt;
  const std::vector<std::string> names = provider->ContainerPorts();
  return std::set<std::string>(names.begin(), names.end());
}

std::optional<std::map<std::string, std::vector<std::string>>> LayerTwoPorts() {
  std::shared_ptr<NetlinkProvider> provider;
  {
    std::lock_guard lock(Defaults().mutex);
    provider = Defaults().made.lock();
  }
  if (!provider || sockets::CurrentProvider() != provider) return std::nullopt;
  return provider->Ports();
}

std::optional<std::map<std::string, connectivity::NetworkReachability>> CheckedNetworkStates() {
  std::shared_ptr<NetlinkProvider> provider;
  {
    std::lock_guard lock(Defaults().mutex);
    provider = Defaults().made.lock();
  }
  // Only while that provider is the one lookups go to.
  if (!provider || sockets::CurrentProvider() != provider || !provider->ChecksConnectivity()) {
    return std::nullopt;
  }
  return provider->Reachability();
}

std::u16string PortalToolTip(const std::u16string& network) {
  // The provider lookups go to, whoever made it.
  const auto provider = std::dynamic_pointer_cast<NetlinkProvider>(sockets::CurrentProvider());
  if (!provider || !provider->ChecksConnectivity()) return {};
  const auto states = std::optional(provider->Reachability());
  std::string name;
  for (const char16_t unit : network) {
    // Network names are ASCII (prefixes, "Unidentified network (NAME)"
    // with an interface name): anything else finds nothing.
    if (unit >= 0x80) return {};
    name += static_cast<char>(unit);
  }
  const auto state = states->find(name);
  if (state == states->end() || state->second.portal.empty()) return {};
  std::u16string tip = u"Captive portal: ";
  // The Location is kept as printable ASCII.
  for (const char c : state->second.portal) tip += static_cast<char16_t>(c);
  return tip;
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
