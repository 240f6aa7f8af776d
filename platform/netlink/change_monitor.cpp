// SPDX-License-Identifier: MIT
// The change monitor's thread: multicast events settled, then networks compared.
#include "platform/netlink/change_monitor.h"

#include "platform/netlink/rtnl_parse.h"

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

namespace tarnwick::netlink {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                                  RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kMaxFailedSnapshots = 10;

bool IsChangeMessage(std::uint16_t type) {
  switch (type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
    case RTM_NEWADDR:
    case RTM_DELADDR:
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
      return true;
    default:
      return false;
  }
}

int CountChanges(const std::uint8_t* data, std::size_t size) {
  int count = 0;
  int left = static_cast<int>(size);
  for (auto* message = reinterpret_cast<const nlmsghdr*>(data); MessageFits(message, left);
       message = mnl_nlmsg_next(message, &left)) {
    if (IsChangeMessage(message->nlmsg_type)) ++count;
  }
  return count;
}

}  // namespace

ChangeMonitor::ChangeMonitor(ChangeMonitorOptions options) : options_(std::move(options)) {}

ChangeMonitor::~ChangeMonitor() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

int ChangeMonitor::StartLocked() {
  if (stop_) return ECANCELED;
  if (started_) return 0;
  std::unique_ptr<NetlinkTransport> listener;
  const int error = options_.openListener
                        ? options_.openListener(&listener)
                        : OpenRouteTransport(kGroups, options_.receiveBuffer, &listener);
  if (error) return error;
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) return errno;
  listener_ = std::move(listener);
  wakeFd_ = wakeFd;
  try {
    // The thread owns a reference to the monitor, so nothing it uses is
    // destroyed while it runs, also when the process exits under it.
    std::thread thread([self = shared_from_this()] { self->Run(); });
    threadId_ = thread.get_id();
    thread.detach();
  } catch (const std::system_error& e) {
    listener_.reset();
    close(wakeFd_);
    wakeFd_ = -1;
    return e.code().value() ? e.code().value() : EAGAIN;
  }
  started_ = true;
  return 0;
}

int ChangeMonitor::Register(std::uint64_t owner, std::shared_ptr<sockets::ChangeSink> sink) {
  std::uint64_t eventsBefore;
  {
    // The socket listens before the request's snapshot is taken, so a change
    // after the snapshot is always seen as an event, never lost between the
    // two.
    std::lock_guard lock(mutex_);
    if (int error = StartLocked()) return error;
    eventsBefore = eventsRead_;
  }
  std::vector<sockets::NetworkResult> snapshot;
  if (int error = options_.readNetworks(&snapshot)) return error;

  std::lock_guard lock(mutex_);
  if (stop_) return ECANCELED;
  requests_.push_back(Request{owner, std::move(sink), std::move(snapshot), ++serial_});
  // The thread read events while the snapshot was taken: they may come after
  // it, and a comparison already under way does not cover this request.
  if (eventsRead_ != eventsBefore) {
    recheck_ = true;
    Wake();
  }
  return 0;
}

void ChangeMonitor::Cancel(std::uint64_t owner) {
  std::unique_lock lock(mutex_);
  std::erase_if(requests_, [owner](const Request& r) { return r.owner == owner; });
  // A sink of this owner may be running on the thread right now (taken out
  // of the list, called without the lock). Wait for it, so that the caller
  // may free what the sink completes into. The thread itself never waits.
  if (std::this_thread::get_id() == threadId_) return;
  changed_.wait(lock, [&] { return inFlightOwner_ != owner; });
}

void ChangeMonitor::Flush() {
  std::unique_lock lock(mutex_);
  if (!started_ || stop_) return;
  const std::uint64_t ticket = ++flushWanted_;
  Wake();
  changed_.wait(lock, [&] { return flushDone_ >= ticket || stop_; });
}

void ChangeMonitor::Stop() {
  // The thread looks at stop_ after every wake-up and then returns, dropping
  // its reference to the monitor. The sinks are released outside the lock.
  std::vector<Request> dropped;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    dropped.swap(requests_);
    if (started_) Wake();
    changed_.notify_all();
  }
}

ChangeMonitorStats ChangeMonitor::Stats() const {
  std::lock_guard lock(mutex_);
  ChangeMonitorStats stats = stats_;
  stats.pending = static_cast<int>(requests_.size());
  return stats;
}

void ChangeMonitor::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

int ChangeMonitor::Drain(std::vector<std::uint8_t>& buffer, bool* overflowed) {
  int changes = 0;
  for (;;) {
    std::size_t received = 0;
    std::uint32_t sender = 0;
    const int error = listener_->Receive(buffer.data(), buffer.size(), &received, &sender, false);
    if (error == 0) {
      // Only the kernel's notifications count; anyone may send to our port.
      if (sender == 0) changes += CountChanges(buffer.data(), received);
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) return changes;
    // ENOBUFS: the socket overflowed and notifications were lost. Anything
    // may have changed, so the next comparison resynchronises from a fresh
    // dump. A datagram too large to read (EMSGSIZE) is treated the same way.
    if (error == ENOBUFS || error == EMSGSIZE) {
      *overflowed = true;
      continue;
    }
    *overflowed = true;
    return changes;
  }
}

bool ChangeMonitor::Compare() {
  std::uint64_t serial;
  {
    std::lock_guard lock(mutex_);
    ++stats_.settles;
    if (requests_.empty()) return true;
    serial = ++serial_;
  }
  std::vector<sockets::NetworkResult> networks;
  const int error = options_.readNetworks(&networks);
  std::unique_lock lock(mutex_);
  ++stats_.comparisons;
  if (error) return false;
  for (;;) {
    // Only requests registered before this snapshot began: a later one's
    // own snapshot may be newer than this one.
    const auto found = std::find_if(requests_.begin(), requests_.end(), [&](const Request& r) {
      return r.serial < serial && r.snapshot != networks;
    });
    if (found == requests_.end()) break;
    std::shared_ptr<sockets::ChangeSink> sink = std::move(found->sink);
    inFlightOwner_ = found->owner;
    requests_.erase(found);
    // Called without the lock: Cancel needs it, and waits for this call.
    lock.unlock();
    sink->Complete(0);
    sink.reset();
    lock.lock();
    inFlightOwner_ = 0;
    ++stats_.completions;
    changed_.notify_all();
  }
  return true;
}

void ChangeMonitor::Run() {
  {
    std::lock_guard lock(mutex_);
    stats_.threadId = static_cast<int>(gettid());
  }
  std::vector<std::uint8_t> buffer(kBufferSize);
  bool settling = false;
  Clock::time_point first;
  Clock::time_point last;
  int failedSnapshots = 0;

  for (;;) {
    // Block without a timeout unless a burst of events is settling: no
    // wake-ups at all while nothing changes.
    int timeout = -1;
    if (settling) {
      const auto deadline = std::min(last + options_.quietTime, first + options_.settleCap);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd fds[2] = {{listener_->Fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
      std::lock_guard lock(mutex_);
      stop_ = true;
      changed_.notify_all();
      return;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    }

    // Drain before looking at a flush, so that a flush covers every event
    // queued before it was asked for.
    bool overflowed = false;
    const int changes = fds[0].revents ? Drain(buffer, &overflowed) : 0;
    const auto now = Clock::now();

    std::uint64_t flushTicket = 0;
    bool recheck = false;
    {
      std::lock_guard lock(mutex_);
      if (stop_) {
        changed_.notify_all();
        return;
      }
      eventsRead_ += static_cast<std::uint64_t>(changes) + (overflowed ? 1 : 0);
      if (overflowed) ++stats_.resyncs;
      if (flushWanted_ > flushDone_) flushTicket = flushWanted_;
      recheck = recheck_;
      recheck_ = false;
    }
    if (changes || overflowed || recheck) {
      if (!settling) first = now;
      last = now;
      settling = true;
    }

    const bool settled =
        settling && now >= std::min(last + options_.quietTime, first + options_.settleCap);
    if (flushTicket || settled) {
      settling = false;
      bool compared = false;
      try {
        compared = Compare();
      } catch (const std::bad_alloc&) {
        // As a snapshot that failed: tried again below.
      }
      if (compared) {
        failedSnapshots = 0;
      } else if (++failedSnapshots < kMaxFailedSnapshots) {
        // Try again after another quiet time.
        settling = true;
        first = last = now;
      }
      if (flushTicket) {
        std::lock_guard lock(mutex_);
        flushDone_ = std::max(flushDone_, flushTicket);
        changed_.notify_all();
      }
    }
  }
}

}  // namespace tarnwick::netlink
