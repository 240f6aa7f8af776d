// SPDX-License-Identifier: MIT
// The process's handle table and CloseHandle.
#include "platform/kernel/handle_table.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/kernel/kernel.h"

namespace tarnwick::kernel {
namespace {

struct HandleTable {
  std::mutex mutex;
  std::uintptr_t lastValue = 0;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
};

// Never destroyed: detached threads may still use handles while the
// process exits.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  // Values only grow, so a closed handle's value never names a new object.
  // Steps of 4 keep them clear of the small pseudo-handle values.
  std::uintptr_t value = table.lastValue + 4;
  try {
    table.objects.emplace(value, std::move(object));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  table.lastValue = value;
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;  // released outside the lock
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.objects.end()) return false;
  object = std::move(it->second);
  table.objects.erase(it);
  return true;
}

std::size_t OpenHandleCount() {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.objects.size();
}

}  // namespace tarnwick::kernel

BOOL CloseHandle(HANDLE object) {
  if (!tarnwick::kernel::RemoveHandle(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
