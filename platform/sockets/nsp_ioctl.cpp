#include "platform/kernel/test_hooks.h"
#include "platform/sockets/lookup_object.h"
#include "platform/sockets/winsock.h"

using tarnwick::sockets::ChangeRequest;
using tarnwick::sockets::LookupObject;

namespace {

int Fail(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

}  // namespace

INT WSANSPIoctl(HANDLE lookup, DWORD controlCode, LPVOID inBuffer, DWORD inBufferSize,
                LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                LPWSACOMPLETION completion) {
  if (tarnwick::sockets::StartupCount() == 0) return Fail(WSANOTINITIALISED);
  auto object = tarnwick::kernel::LookupHandleAs<LookupObject>(lookup);
  if (!object) return Fail(WSA_INVALID_HANDLE);
  if (controlCode != SIO_NSP_NOTIFY_CHANGE || inBuffer || inBufferSize || outBuffer ||
      outBufferSize || bytesReturned == nullptr || completion == nullptr) {
    return Fail(WSAEINVAL);
  }
  std::shared_ptr<ChangeRequest> request;
  switch (completion->Type) {
    case NSP_NOTIFY_APC: {
      auto& apc = completion->Parameters.Apc;
      if (!apc.lpOverlapped || !apc.lpfnCompletionProc) return Fail(WSAEINVAL);
      request = std::make_shared<ChangeRequest>(tarnwick::kernel::CurrentThreadApcQueue(),
                                                apc.lpOverlapped, apc.lpfnCompletionProc);
      break;
    }
    case NSP_NOTIFY_EVENT: {
      auto& event = completion->Parameters.Event;
      if (!event.lpOverlapped || !event.lpOverlapped->hEvent) return Fail(WSAEINVAL);
      request = std::make_shared<ChangeRequest>(event.lpOverlapped);
      break;
    }
    default:
      return Fail(WSAEINVAL);
  }
  *bytesReturned = 0;
  std::lock_guard lock(object->mutex);
  if (object->ended) return Fail(WSA_INVALID_HANDLE);
  DWORD injected;
  if (tarnwick::kernel::TakeInjectedFailure("WSANSPIoctl", &injected)) {
    return Fail(static_cast<int>(injected));
  }
  int error = object->provider()->RequestChange(request);
  if (error != 0) return Fail(error);
  object->requests.push_back(std::move(request));
  return Fail(WSA_IO_PENDING);
}
