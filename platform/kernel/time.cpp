// SPDX-License-Identifier: MIT
// The system time in 100-ns units, strictly increasing between readings.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_object.h"

namespace tarnwick::kernel {

// 100-ns units since 1601-01-01, forced to grow by at least one unit per
// reading so that two readings always tell which came first.
std::uint64_t NextSystemTime() {
  static std::atomic<std::uint64_t> last{0};
  constexpr std::uint64_t kEpochOffset = 116444736000000000ULL;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t value =
      kEpochOffset +
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() /
                                 100);
  std::uint64_t previous = last.load();
  std::uint64_t next;
  do {
    next = value > previous ? value : previous + 1;
  } while (!last.compare_exchange_weak(previous, next));
  return next;
}

}  // namespace tarnwick::kernel

void GetSystemTimePreciseAsFileTime(LPFILETIME systemTime) {
  if (!systemTime) return;
  std::uint64_t value = tarnwick::kernel::NextSystemTime();
  systemTime->dwLowDateTime = static_cast<DWORD>(value);
  systemTime->dwHighDateTime = static_cast<DWORD>(value >> 32);
}
