// SPDX-License-Identifier: MIT
// Failures injected into named kernel calls by tests.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/kernel/test_hooks.h"

namespace tarnwick::kernel {
namespace {

// The functions that consult TakeInjectedFailure. A name outside this list
// would inject nothing and let a test pass without its failure.
constexpr std::array<std::string_view, 4> kInjectable = {
    "WSAStartup", "WSACreateEvent", "CreateThread", "WideCharToMultiByte"};

struct Injected {
  DWORD error;
  int count;
};

// `any` mirrors whether the map has entries and is written only under the mutex. The transparent
// comparator lets a string_view be looked up without building a string.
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
  if (std::find(kInjectable.begin(), kInjectable.end(), function) == kInjectable.end()) {
    std::fprintf(stderr, "FailNextCalls: %.*s has no injection point\n",
                 static_cast<int>(function.size()), function.data());
    std::abort();
  }
  Faults& faults = State();
  std::lock_guard lock(faults.mutex);
  // Arming a function again replaces its error and remaining count; the counts do not add up.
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
  // Spares calls the lock while nothing is armed. Relaxed order is enough because the flag is only
  // a hint: the map itself is read under the mutex.
  if (!faults.any.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(faults.mutex);
  auto it = faults.byFunction.find(function);
  if (it == faults.byFunction.end()) return false;
  *error = it->second.error;
  // With a count of 2, two calls fail and the second removes the entry, so the third goes through.
  // The flag drops once no function has failures left.
  if (--it->second.count <= 0) faults.byFunction.erase(it);
  faults.any = !faults.byFunction.empty();
  return true;
}

}  // namespace tarnwick::kernel
