// SPDX-License-Identifier: MIT
// A lock for static storage: ready before any dynamic initialiser runs and
// never torn down while the process exits.
#pragma once

#include <mutex>
#include <type_traits>

namespace tarnwick::kernel {

// A mutual-exclusion lock meant to live in static storage. Its constructor
// is constexpr, so a namespace-scope or function-local StaticLock is
// constant-initialised: it is usable from the very start of the program,
// whatever the order of dynamic initialisers. It is trivially destructible,
// so no static destructor runs for it at exit and a thread that still holds
// or takes it while the process ends finds it intact. Use it with
// std::lock_guard or std::unique_lock.
class StaticLock {
 public:
  constexpr StaticLock() noexcept = default;
  StaticLock(const StaticLock&) = delete;
  StaticLock& operator=(const StaticLock&) = delete;

  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  // On this platform std::mutex wraps a statically initialised pthread
  // mutex and has nothing to destroy.
  static_assert(std::is_trivially_destructible_v<std::mutex>);
  std::mutex mutex_;
};

static_assert(std::is_trivially_destructible_v<StaticLock>);

}  // namespace tarnwick::kernel
