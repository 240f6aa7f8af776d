// SPDX-License-Identifier: MIT
// The namespace's routing settings that decide what the kernel tells.
#pragma once

namespace tarnwick::netlink {

// IPv6 drops the routes of a link that goes down without telling
// (net.ipv6.route.skip_notify_on_dev_down). Where that cannot be read
// while IPv6 is there, true: the model then reads them again.
bool Ipv6LinkDownIsSilent();

}  // namespace tarnwick::netlink
