// SPDX-License-Identifier: MIT
// Entering a named network namespace, and an inotify watch on its name.
#include "platform/netlink/device/network_namespace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace tarnwick::netlink {
namespace {

constexpr char kNamedNamespaces[] = "/run/netns";

// What in /run/netns can take a name away or give it to another namespace.
// The watch is on the folder: a namespace's file is a bind mount, and the
// namespace behind it lives on while a process is in it.
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR;
// Without a watch on the folder (it is gone or was replaced and cannot be
// watched again), the name is looked at this often instead.
constexpr int kUnwatchedCheckMs = 250;

// False once `path` is gone or stands for another namespace; true while it
// stands for `entered`, or when that cannot be told (no right to look).
bool StandsFor(const std::string& path, NamespaceIdentity entered) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  return NamespaceIdentity{st.st_dev, st.st_ino} == entered;
}

void WatchName(int inotify, int watch, const std::string& path, NamespaceIdentity entered,
               void (*onDeleted)()) {
  alignas(inotify_event) char events[4096];
  // The name is looked at after every batch of events, and first of all:
  // a deletion before the watch began counts as well.
  while (StandsFor(path, entered)) {
    pollfd ready{inotify, POLLIN, 0};
    const int polled = poll(&ready, 1, watch < 0 ? kUnwatchedCheckMs : -1);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) {
      if (watch < 0) watch = inotify_add_watch(inotify, kNamedNamespaces, kNameEvents);
      continue;
    }
    const ssize_t got = read(inotify, events, sizeof events);
    if (got < 0 && errno != EINTR && errno != EAGAIN) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // The folder went (removed, moved or unmounted): watch what is there
      // now, or look at the name by time until something is.
      if (event->mask & IN_IGNORED) {
        watch = inotify_add_watch(inotify, kNamedNamespaces, kNameEvents);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(inotify);
  if (!StandsFor(path, entered)) onDeleted();
}

}  // namespace

bool EnterNetworkNamespace(const std::string& name, NamespaceIdentity* entered,
                           std::string* error) {
  // A name, never a path: nothing outside /run/netns can be named.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    *error = "'" + name + "' is not a network namespace name";
    return false;
  }
  const std::string path = std::string(kNamedNamespaces) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int cause = errno;
    *error = "cannot open network namespace '" + name + "': " + std::strerror(cause);
    return false;
  }
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  const bool joined = known && setns(fd, CLONE_NEWNET) == 0;
  const int cause = errno;
  close(fd);
  if (!joined) {
    *error = "cannot enter network namespace '" + name + "': " + std::strerror(cause);
    if (cause == EPERM) *error += " (entering it needs CAP_SYS_ADMIN over it)";
    return false;
  }
  *entered = NamespaceIdentity{st.st_dev, st.st_ino};
  return true;
}

bool WatchNamespaceName(const std::string& name, NamespaceIdentity entered, void (*onDeleted)()) {
  const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify < 0) return false;
  // The watch is made before the name is first looked at, so nothing that
  // happens in between goes unseen. No folder: the thread finds the name
  // gone at once.
  const int watch = inotify_add_watch(inotify, kNamedNamespaces, kNameEvents);
  if (watch < 0 && errno != ENOENT && errno != ENOTDIR) {
    close(inotify);
    return false;
  }
  try {
    std::thread(WatchName, inotify, watch, std::string(kNamedNamespaces) + "/" + name, entered,
                onDeleted)
        .detach();
  } catch (const std::system_error&) {
    close(inotify);
    return false;
  }
  return true;
}

}  // namespace tarnwick::netlink
