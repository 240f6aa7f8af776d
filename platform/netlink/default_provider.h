// SPDX-License-Identifier: MIT
// The netlink provider as the socket library's default provider.
#pragma once

namespace tarnwick::netlink {

// Makes the netlink provider (the current network namespace's networks) the
// default provider of the socket library. A program's entry point calls it
// once, before its first lookup.
void UseNetlinkProviderByDefault();

}  // namespace tarnwick::netlink
