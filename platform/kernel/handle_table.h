// SPDX-License-Identifier: MIT
// The process's handle table. Handle values are never reused, so a call on
// a closed handle finds nothing and touches no other object.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/kernel/types.h"

namespace tarnwick::kernel {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Enters an object and returns its new handle (null when out of memory).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null when the handle is closed or unknown.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Removes a handle; false when it was not open. The object lives on while
// someone still holds it.
bool RemoveHandle(HANDLE handle);

std::size_t OpenHandleCount();

}  // namespace tarnwick::kernel
