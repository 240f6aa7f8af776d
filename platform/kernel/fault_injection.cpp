// SPDX-License-Identifier: MIT
// Failures injected into named kernel calls by tests.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/kernel/test_hooks.h"

namespace tarnwick::kernel {
namespace {

struct Injected {
  DWORD error;
  int count;
};

struct Faults {
  std::mutex mutex;
  std::map<std::string, Injected, std::less<>> byFunction;
  std::atomic<bool> any{false};
};

Faults& State() {
  static Faults* faults = new Faults;
  return *faults;
}

}  // namespace

void FailNextCalls(std::string_view function, DWORD error, int count) {
  Faults& faults = State();
  std::lock_guard lock(faults.mutex);
  faults.byFunction[std::string(function)] = Injected{error, count};
  faults.any = true;
}

void ClearInjectedFailures() {
  Faults& faults = State();
  std::lock_guard lock(faults.mutex);
  faults.byFunction.clear();
  faults.any = false;
}

bool TakeInjectedFailure(std::string_view function, DWORD* error) {
  Faults& faults = State();
  if (!faults.any.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(faults.mutex);
  auto it = faults.byFunction.find(function);
  if (it == faults.byFunction.end()) return false;
  *error = it->second.error;
  if (--it->second.count <= 0) faults.byFunction.erase(it);
  faults.any = !faults.byFunction.empty();
  return true;
}

}  // namespace tarnwick::kernel
