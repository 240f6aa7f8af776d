// SPDX-License-Identifier: MIT
// Routing settings, read from the namespace's /proc/sys/net (the reading
// thread's network namespace, the model's).
#include "platform/netlink/device/route_settings.h"

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::netlink {

bool Ipv6LinkDownIsSilent() {
  const int fd = open("/proc/sys/net/ipv6/route/skip_notify_on_dev_down", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return access("/proc/sys/net/ipv6", F_OK) == 0;
  char value = '1';
  const ssize_t got = read(fd, &value, 1);
  close(fd);
  return got != 1 || value != '0';
}

}  // namespace tarnwick::netlink
