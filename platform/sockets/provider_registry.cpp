// SPDX-License-Identifier: MIT
// The installed provider and the factory of the default one.
#include <mutex>

#include "platform/sockets/provider.h"

namespace tarnwick::sockets {
namespace {

// Holds the process's provider and the default factory behind one mutex, which each function here
// takes. CurrentProvider makes the default lazily and stores it as installed, so a factory set
// later has no effect until a null provider is installed.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<Provider> installed;
  ProviderFactory makeDefault = nullptr;
};

Registry& State() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void InstallProvider(std::shared_ptr<Provider> provider) {
  Registry& registry = State();
  std::lock_guard lock(registry.mutex);
  registry.installed = std::move(provider);
}

void SetDefaultProviderFactory(ProviderFactory factory) {
  Registry& registry = State();
  std::lock_guard lock(registry.mutex);
  registry.makeDefault = factory;
}

std::shared_ptr<Provider> CurrentProvider() {
  Registry& registry = State();
  std::lock_guard lock(registry.mutex);
  // Runs under the lock, so concurrent first lookups share one provider; the factory must not call
  // back into this registry.
  if (!registry.installed && registry.makeDefault) registry.installed = registry.makeDefault();
  return registry.installed;
}

}  // namespace tarnwick::sockets
