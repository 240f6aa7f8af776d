// SPDX-License-Identifier: MIT
// Entering a named namespace and watching its name: however the name goes
// (before the watch began, by `ip netns del`, with its folder), the watch
// calls back once; while it stays, never.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/netlink/device/network_namespace.h"
#include "tests/support/netns.h"

namespace {

using tarnwick::netlink::EnterNetworkNamespace;
using tarnwick::netlink::NamespaceIdentity;
using tarnwick::netlink::WatchNamespaceName;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;

std::atomic<int> g_deleted{0};
void CountDeletion() { ++g_deleted; }

// Waits for the callback; the bound only keeps a broken watch from hanging.
bool DeletionSeen() {
  for (int i = 0; i < 4000 && g_deleted == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return g_deleted > 0;
}

struct NameGone {
  const char* what;
  const char* beforeWatch;  // shell commands; NAME stands for the name
  const char* afterWatch;
};

std::string WithName(std::string commands, const std::string& name) {
  for (std::size_t at; (at = commands.find("NAME")) != std::string::npos;) {
    commands.replace(at, 4, name);
  }
  return commands;
}

class NamespaceNames : public ::testing::TestWithParam<NameGone> {};

TEST_P(NamespaceNames, AWatchOnTheEnteredNameCallsBackOnceItIsGone) {
  RunInNetworkNamespace([] {
    SCOPED_TRACE(GetParam().what);
    // A /run of the test's own: nothing named here outlives the test.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount("none", "/run", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    const std::string name = "tarnwick-test-" + std::to_string(getpid());
    ASSERT_TRUE(Sh({"ip netns add " + name}));

    NamespaceIdentity entered;
    std::string error;
    ASSERT_TRUE(EnterNetworkNamespace(name, &entered, &error)) << error;
    ASSERT_TRUE(Sh({WithName(GetParam().beforeWatch, name)}));
    g_deleted = 0;
    ASSERT_TRUE(WatchNamespaceName(name, entered, CountDeletion));
    ASSERT_TRUE(Sh({"ip netns add " + name + "-other", "ip netns del " + name + "-other"}));
    ASSERT_TRUE(Sh({WithName(GetParam().afterWatch, name)}));
    EXPECT_TRUE(DeletionSeen());
    EXPECT_EQ(g_deleted, 1);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, NamespaceNames,
    ::testing::Values(
        NameGone{"deleted before the watch began", "ip netns del NAME", "true"},
        NameGone{"deleted", "true", "ip netns del NAME"},
        NameGone{"the name given to a new namespace", "true",
                 "ip netns del NAME && ip netns add NAME"},
        NameGone{"its folder unmounted and removed", "true",
                 "umount -l /run/netns/NAME && umount -l /run/netns && rm -r /run/netns"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
