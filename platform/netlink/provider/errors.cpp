// SPDX-License-Identifier: MIT
// errno values of the netlink provider as socket-library error codes.
#include "platform/netlink/provider/errors.h"

#include <cerrno>

#include "platform/sockets/winsock.h"

namespace tarnwick::netlink {

int WsaErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOMEM:
    case ENOBUFS:
      return WSA_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return WSAEMFILE;
    // No socket could be made, or the kernel kept changing under every
    // attempt: the subsystem is not ready now.
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
    case EACCES:
    case EPERM:
    case EAGAIN:
    case ECANCELED:
      return WSASYSNOTREADY;
    default:
      return WSANO_RECOVERY;
  }
}

}  // namespace tarnwick::netlink
