// SPDX-License-Identifier: MIT
// The one place where the netlink provider's errno values become socket
// library error codes.
#pragma once

namespace tarnwick::netlink {

int WsaErrorFromErrno(int error);

}  // namespace tarnwick::netlink
