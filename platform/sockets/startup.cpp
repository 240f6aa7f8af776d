// SPDX-License-Identifier: MIT
// WSAStartup, WSACleanup and the socket library's last error.
#include <atomic>
#include <cstring>

#include "platform/kernel/test_hooks.h"
#include "platform/sockets/provider.h"
#include "platform/sockets/winsock.h"

namespace tarnwick::sockets {
namespace {
std::atomic<int> g_startups{0};
}

int StartupCount() { return g_startups.load(); }

}  // namespace tarnwick::sockets

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  DWORD error;
  if (tarnwick::kernel::TakeInjectedFailure("WSAStartup", &error)) return static_cast<int>(error);
  if (data == nullptr) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wVersion = MAKEWORD(2, 2);
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "Tarnwick socket library");
  std::strcpy(data->szSystemStatus, "Running");
  // Versions below 2.0 are not offered.
  if ((versionRequested & 0xFF) < 2) return WSAVERNOTSUPPORTED;
  ++tarnwick::sockets::g_startups;
  return 0;
}

int WSACleanup() {
  int count = tarnwick::sockets::g_startups.load();
  while (count > 0 && !tarnwick::sockets::g_startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) {
    WSASetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  return 0;
}

// The socket library's last error is the thread's last error.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }
