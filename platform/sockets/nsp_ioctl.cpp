// SPDX-License-Identifier: MIT
// WSANSPIoctl: registering a change request on a lookup.
#include <new>

#include "platform/sockets/lookup_object.h"
#include "platform/sockets/winsock.h"

using tarnwick::sockets::ChangeRequest;
using tarnwick::sockets::LookupObject;

using tarnwick::sockets::FailWith;

// Registers a change request on an open lookup and leaves its completion to the provider. The
// arguments are checked first, then a ChangeRequest is built for an APC or an event, and last,
// under the lookup's mutex, it goes to the provider and into the lookup's own list, from which
// WSALookupServiceEnd cancels it. A successful registration also returns SOCKET_ERROR, with
// WSA_IO_PENDING as the last error.
INT WSANSPIoctl(HANDLE lookup, DWORD controlCode, LPVOID inBuffer, DWORD inBufferSize,
                LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                LPWSACOMPLETION completion) try {
  if (tarnwick::sockets::StartupCount() == 0) return FailWith(WSANOTINITIALISED);
  auto object = tarnwick::kernel::LookupHandleAs<LookupObject>(lookup);
  if (!object) return FailWith(WSA_INVALID_HANDLE);
  if (controlCode != SIO_NSP_NOTIFY_CHANGE || inBuffer || inBufferSize || outBuffer ||
      outBufferSize || bytesReturned == nullptr || completion == nullptr) {
    return FailWith(WSAEINVAL);
  }
  std::shared_ptr<ChangeRequest> request;
  switch (completion->Type) {
    case NSP_NOTIFY_APC: {
      auto& apc = completion->Parameters.Apc;
      if (!apc.lpOverlapped || !apc.lpfnCompletionProc) return FailWith(WSAEINVAL);
      request = std::make_shared<ChangeRequest>(tarnwick::kernel::CurrentThreadApcQueue(),
                                                apc.lpOverlapped, apc.lpfnCompletionProc);
      break;
    }
    case NSP_NOTIFY_EVENT: {
      auto& event = completion->Parameters.Event;
      if (!event.lpOverlapped || !event.lpOverlapped->hEvent) return FailWith(WSAEINVAL);
      request = std::make_shared<ChangeRequest>(event.lpOverlapped);
      break;
    }
    default:
      return FailWith(WSAEINVAL);
  }
  *bytesReturned = 0;
  std::lock_guard lock(object->mutex);
  // Checked under the mutex, because WSALookupServiceEnd can run between the handle lookup above
  // and this lock; a request added after it would never be cancelled.
  if (object->ended) return FailWith(WSA_INVALID_HANDLE);
  // Room first: a request the provider holds must be the lookup's too.
  object->requests.reserve(object->requests.size() + 1);
  int error = object->provider()->RequestChange(request);
  if (error != 0) return FailWith(error);
  // The reserve above keeps this from allocating, so bad_alloc cannot strike once the provider has
  // the request.
  object->requests.push_back(std::move(request));
  return FailWith(WSA_IO_PENDING);
} catch (const std::bad_alloc&) {
  // No exception leaves the socket library.
  return FailWith(WSA_NOT_ENOUGH_MEMORY);
}
