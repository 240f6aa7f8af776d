// SPDX-License-Identifier: MIT
// The netlink provider as the socket library's default provider.
#include "platform/netlink/default_provider.h"

#include "platform/netlink/netlink_provider.h"
#include "platform/netlink/network_namespace.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

void UseNetlinkProviderByDefault() {
  sockets::SetDefaultProviderFactory(
      []() -> std::shared_ptr<sockets::Provider> { return std::make_shared<NetlinkProvider>(); });
}

bool UseNetworkNamespace(const std::string& name, std::string* error) {
  return EnterNetworkNamespace(name, error);
}

}  // namespace tarnwick::netlink
