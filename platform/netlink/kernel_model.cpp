// SPDX-License-Identifier: MIT
// Building the kernel-state model and keeping it current: subscription,
// dumps with retakes, the event loop's catch-up, resync after an overflow.
#include "platform/netlink/kernel_model.h"

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/netlink/rtnl_dump.h"
#include "platform/netlink/rtnl_parse.h"

namespace tarnwick::netlink {
namespace {

constexpr std::uint32_t kGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                                  RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
constexpr std::size_t kBufferSize = 64 * 1024;
// Datagrams read per catch-up: under a flood the caller gets the model
// back between rounds instead of chasing the kernel for ever.
constexpr int kDatagramsPerCatchUp = 512;
constexpr std::chrono::milliseconds kFirstRetake{10};
constexpr std::chrono::milliseconds kLastRetake{1000};

}  // namespace

KernelModel::KernelModel(KernelModelOptions options)
    : options_(std::move(options)),
      devices_(options_.devices ? options_.devices() : std::make_unique<IoctlDeviceQuery>()),
      buffer_(kBufferSize) {}

KernelModel::~KernelModel() = default;

int KernelModel::StartLocked() {
  // Subscribed before the dump: every change after it is seen as an event.
  std::unique_ptr<NetlinkTransport> listener;
  const int error = options_.openListener
                        ? options_.openListener(&listener)
                        : OpenRouteTransport(kGroups, options_.receiveBuffer, &listener);
  if (error) return error;
  listener_ = std::move(listener);
  if (int dumped = FullDumpLocked()) {
    listener_.reset();
    return dumped;
  }
  started_ = true;
  fd_ = listener_->Fd();
  return 0;
}

int KernelModel::FullDumpLocked() {
  for (Table table : {kLinks, kAddresses, kRoutes}) {
    if (int error = DumpLocked(table)) return error;
  }
  ++changes_;
  return 0;
}

int KernelModel::DumpLocked(Table table) {
  static constexpr std::uint16_t kTypes[kTables] = {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE};
  const int attempts = std::max(options_.dumpAttempts, 1);
  std::vector<LinkRecord> links;
  std::vector<AddressRecord> addresses;
  std::vector<int> routes;
  bool interrupted = false;
  int error = 0;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) {
      // The tables changed under the dump: let the burst pass a little.
      std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::min(attempt - 1, 5)));
    }
    links.clear();
    addresses.clear();
    routes.clear();
    std::unique_ptr<NetlinkTransport> transport;
    error = options_.dumps ? options_.dumps(&transport)
                           : RouteRequestTransports()(&transport);
    if (error) break;
    LinkRecord link;
    AddressRecord address;
    ++stats_.dumps;
    error = RunDumpToEnd(
        *transport, ++sequence_, kTypes[table], AF_UNSPEC,
        [&](const nlmsghdr* message) {
          switch (table) {
            case kLinks:
              if (ParseLinkMessage(message, &link)) links.push_back(link);
              break;
            case kAddresses:
              if (ParseAddressMessage(message, &address)) addresses.push_back(address);
              break;
            default:
              AddDefaultRouteInterfaces(message, &routes);
              break;
          }
        },
        &interrupted);
    if (error || !interrupted) break;
  }

  if (table == kRoutes) {
    // Routes that cannot be read leave internet state unknown, as before.
    if (tables_.ReplaceRoutes(std::move(routes), error == 0)) ++changes_;
  } else if (error) {
    return error;
  } else if (table == kLinks) {
    tables_.ReplaceLinks(std::move(links));
  } else {
    tables_.ReplaceAddresses(addresses);
  }
  // Taken as it is, it may miss an entry that moved under it; the events
  // read meanwhile keep everything that changed right, and a retake later
  // catches the rest. It is never given up.
  retakeWanted_[table] = error == 0 && interrupted;
  if (retakeWanted_[table]) {
    retakeDelay_[table] = std::clamp(retakeDelay_[table] * 2, kFirstRetake, kLastRetake);
    retakeDue_[table] = Clock::now() + retakeDelay_[table];
  } else {
    retakeDelay_[table] = {};
  }
  return 0;
}

int KernelModel::DrainLocked(bool* changed) {
  bool overflowed = false;
  for (int round = 0; round < kDatagramsPerCatchUp; ++round) {
    std::size_t received = 0;
    std::uint32_t sender = 0;
    const int error = listener_->Receive(buffer_.data(), buffer_.size(), &received, &sender, false);
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    if (error) {
      // ENOBUFS: the socket overflowed and events were lost; a datagram too
      // large to read (EMSGSIZE) is the same. Anything may have changed.
      overflowed = true;
      if (error == ENOBUFS || error == EMSGSIZE) continue;
      break;
    }
    // Only the kernel's notifications count; anyone may send to our port.
    if (sender != 0 || !WholeMessages(buffer_.data(), received)) continue;
    int left = static_cast<int>(received);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer_.data());
         MessageFits(message, left); message = mnl_nlmsg_next(message, &left)) {
      ++stats_.events;
      if (tables_.Apply(message)) *changed = true;
    }
  }
  if (overflowed) {
    ++stats_.resyncs;
    resyncWanted_ = true;
  }
  return 0;
}

int KernelModel::CatchUp() {
  std::lock_guard lock(mutex_);
  if (!started_) {
    if (int error = StartLocked()) return error;
  }
  // Then what arrived during the dump, and everything since.
  bool changed = false;
  DrainLocked(&changed);
  // Resync: a fresh dump replaces every table; the events still queued
  // behind it are applied after, in order, on the next round.
  if (resyncWanted_) {
    if (int error = FullDumpLocked()) return error;
    resyncWanted_ = false;
  }
  if (tables_.RoutesNeedDump()) DumpLocked(kRoutes);
  const auto now = Clock::now();
  for (Table table : {kLinks, kAddresses, kRoutes}) {
    if (retakeWanted_[table] && now >= retakeDue_[table]) {
      ++stats_.retakes;
      if (int error = DumpLocked(table)) return error;
      changed = true;
    }
  }
  if (changed) ++changes_;
  return 0;
}

int KernelModel::Networks(std::shared_ptr<const NetworkList>* out) {
  if (int error = CatchUp()) return error;
  std::lock_guard lock(mutex_);
  *out = networks_.Update(tables_, *devices_);
  return 0;
}

int KernelModel::RetakeTimeoutMs() const {
  std::lock_guard lock(mutex_);
  int timeout = -1;
  const auto now = Clock::now();
  for (Table table : {kLinks, kAddresses, kRoutes}) {
    if (!retakeWanted_[table]) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(retakeDue_[table] - now);
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    timeout = timeout < 0 ? ms : std::min(timeout, ms);
  }
  return timeout;
}

KernelState KernelModel::State() const {
  std::lock_guard lock(mutex_);
  return tables_.State();
}

KernelModelStats KernelModel::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

}  // namespace tarnwick::netlink
