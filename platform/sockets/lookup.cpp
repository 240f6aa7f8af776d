// SPDX-License-Identifier: MIT
// WSALookupServiceBeginW, WSALookupServiceNextW and WSALookupServiceEnd.
#include <new>

#include "platform/sockets/lookup_object.h"
#include "platform/sockets/provider.h"
#include "platform/sockets/winsock.h"

using tarnwick::sockets::LookupObject;

using tarnwick::sockets::FailWith;

namespace {

// The lookup object behind a handle. A lookup's results are fetched one
// call after another on one thread, so each thread keeps the lookup it
// named last, without holding it, and finds it again without the handle
// table's lock. Handle values are never reused: while the object lives,
// its value names it; once the lookup is ended the object says so itself.
std::shared_ptr<LookupObject> FindLookup(HANDLE handle) {
  thread_local HANDLE lastHandle = nullptr;
  thread_local std::weak_ptr<LookupObject> lastObject;
  if (handle != nullptr && handle == lastHandle) {
    if (auto object = lastObject.lock()) return object;
  }
  auto object = tarnwick::kernel::LookupHandleAs<LookupObject>(handle);
  if (object) {
    lastHandle = handle;
    lastObject = object;
  }
  return object;
}

}  // namespace

INT WSALookupServiceBeginW(LPWSAQUERYSETW restrictions, DWORD controlFlags, LPHANDLE lookup) try {
  if (tarnwick::sockets::StartupCount() == 0) return FailWith(WSANOTINITIALISED);
  if (restrictions == nullptr || lookup == nullptr ||
      restrictions->dwSize < sizeof(WSAQUERYSETW)) {
    return FailWith(WSAEFAULT);
  }
  std::unique_ptr<tarnwick::sockets::ProviderLookup> providerLookup;
  auto provider = tarnwick::sockets::CurrentProvider();
  if (!provider) return FailWith(WSASYSNOTREADY);
  int error = provider->BeginLookup(*restrictions, controlFlags, &providerLookup);
  if (error != 0) return FailWith(error);
  auto object = std::make_shared<LookupObject>(std::move(providerLookup));
  HANDLE handle = tarnwick::kernel::InsertHandle(object);
  if (!handle) {
    object->provider()->End();
    return FailWith(WSA_NOT_ENOUGH_MEMORY);
  }
  *lookup = handle;
  return 0;
} catch (const std::bad_alloc&) {
  // No exception leaves the socket library.
  return FailWith(WSA_NOT_ENOUGH_MEMORY);
}

INT WSALookupServiceNextW(HANDLE lookup, DWORD, LPDWORD bufferLength, LPWSAQUERYSETW results) try {
  if (tarnwick::sockets::StartupCount() == 0) return FailWith(WSANOTINITIALISED);
  auto object = FindLookup(lookup);
  if (!object) return FailWith(WSA_INVALID_HANDLE);
  if (bufferLength == nullptr) return FailWith(WSAEFAULT);
  std::lock_guard lock(object->mutex);
  if (object->ended) return FailWith(WSA_INVALID_HANDLE);
  const tarnwick::sockets::NetworkResult* result = nullptr;
  int error = object->provider()->Peek(&result);
  if (error != 0) return FailWith(error);
  // The result stays at the cursor until a buffer large enough takes it.
  DWORD needed = tarnwick::sockets::ResultBufferSize(*result);
  if (results == nullptr || *bufferLength < needed) {
    *bufferLength = needed;
    return FailWith(WSAEFAULT);
  }
  tarnwick::sockets::LayOutResult(*result, results);
  object->provider()->Advance();
  return 0;
} catch (const std::bad_alloc&) {
  // No exception leaves the socket library.
  return FailWith(WSA_NOT_ENOUGH_MEMORY);
}

INT WSALookupServiceEnd(HANDLE lookup) {
  auto object = tarnwick::kernel::LookupHandleAs<LookupObject>(lookup);
  if (!object || !tarnwick::kernel::RemoveHandle(lookup)) return FailWith(WSA_INVALID_HANDLE);
  std::lock_guard lock(object->mutex);
  // Cancel first: once this returns, no request of the lookup completes
  // into its caller's records, so the caller may free them at once.
  for (auto& request : object->requests) request->Cancel();
  object->requests.clear();
  object->ended = true;
  int error = object->provider()->End();
  if (error != 0) return FailWith(error);
  return 0;
}
