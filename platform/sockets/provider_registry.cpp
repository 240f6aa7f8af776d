// SPDX-License-Identifier: MIT
// The installed provider, by default the platform's own.
#include <mutex>

#include "platform/sockets/provider.h"

namespace tarnwick::sockets {
namespace {

struct Registry {
  std::mutex mutex;
  std::shared_ptr<Provider> installed;
};

Registry& State() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void InstallProvider(std::shared_ptr<Provider> provider) {
  Registry& registry = State();
  std::lock_guard lock(registry.mutex);
  registry.installed = std::move(provider);
}

std::shared_ptr<Provider> CurrentProvider() {
  Registry& registry = State();
  std::lock_guard lock(registry.mutex);
  if (!registry.installed) registry.installed = MakeDefaultProvider();
  return registry.installed;
}

}  // namespace tarnwick::sockets
