// SPDX-License-Identifier: MIT
// The change monitor's thread: multicast events settled, then networks compared.
#include "platform/netlink/watch/change_monitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <system_error>

namespace tarnwick::netlink {
namespace {

using Clock = std::chrono::steady_clock;

// After the model could not be brought up to date (no socket, a dump that
// failed), it is tried again this much later, for as long as it takes.
constexpr std::chrono::milliseconds kRetryAfterFailure{100};
// Threads whose last completion is remembered; threads that ended leave
// theirs behind, so the oldest go first.
constexpr std::size_t kRememberedThreads = 64;

bool Same(const std::shared_ptr<const NetworkList>& a,
          const std::shared_ptr<const NetworkList>& b) {
  return a == b || (a && b && SameNetworks(*a, *b));
}

bool CaughtUp(RtnlModel& model) {
  try {
    return model.CatchUp() == 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

ChangeMonitor::ChangeMonitor(ChangeMonitorOptions options) : options_(std::move(options)) {}

ChangeMonitor::~ChangeMonitor() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

int ChangeMonitor::StartLocked() {
  if (stop_) return ECANCELED;
  if (started_) return 0;
  if (options_.model->Fd() < 0) {
    if (int error = options_.model->CatchUp()) return error;
  }
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) return errno;
  wakeFd_ = wakeFd;
  try {
    // The thread owns a reference to the monitor, so nothing it uses is
    // destroyed while it runs, also when the process exits under it.
    std::thread thread([self = shared_from_this()] { self->Run(); });
    threadId_ = thread.get_id();
    thread.detach();
  } catch (const std::system_error& e) {
    close(wakeFd_);
    wakeFd_ = -1;
    return e.code().value() ? e.code().value() : EAGAIN;
  }
  started_ = true;
  return 0;
}

int ChangeMonitor::Register(std::uint64_t owner, std::shared_ptr<sockets::ChangeSink> sink,
                            std::shared_ptr<const NetworkList> networks) {
  std::lock_guard lock(mutex_);
  if (int error = StartLocked()) return error;
  // After a completion of the thread's, what it saw last: a listing handed
  // out since (taken while its callback ran), else the networks of that
  // completion. Comparing with those reports a change made while the
  // callback ran or while this request's lookup began, and one that the
  // listing showed and that was undone since.
  std::shared_ptr<const NetworkList> baseline = std::move(networks);
  if (const std::uint64_t thread = sink->RegisteringThread()) {
    if (auto found = completedWith_.find(thread); found != completedWith_.end()) {
      baseline = handedOut_.at > found->second.at ? handedOut_.networks
                                                  : std::move(found->second.networks);
      completedWith_.erase(found);
    }
  }
  requests_.push_back(Request{owner, std::move(sink), std::move(baseline)});
  // Compared once events have settled: a change since the baseline, even
  // one the thread has already read, completes it then.
  recheck_ = true;
  Wake();
  return 0;
}

void ChangeMonitor::HandedOut(std::shared_ptr<const NetworkList> networks) {
  std::lock_guard lock(mutex_);
  handedOut_ = Seen{++moments_, std::move(networks)};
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

void ChangeMonitor::Recheck() {
  std::lock_guard lock(mutex_);
  if (!started_ || stop_) return;
  recheck_ = true;
  Wake();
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
  ChangeMonitorStats stats;
  {
    std::lock_guard lock(mutex_);
    stats = stats_;
    stats.pending = static_cast<int>(requests_.size());
  }
  stats.resyncs = options_.model->Stats().resyncs;
  return stats;
}

void ChangeMonitor::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

bool ChangeMonitor::Compare() {
  {
    std::lock_guard lock(mutex_);
    ++stats_.settles;
    if (requests_.empty()) return true;
  }
  // The model, not a dump: the comparison costs what changed, not the host.
  std::shared_ptr<const NetworkList> current;
  const int error = options_.networks ? options_.networks(&current)
                                      : options_.model->Networks(&current);
  std::unique_lock lock(mutex_);
  ++stats_.comparisons;
  if (error) return false;
  for (;;) {
    const auto found = std::find_if(requests_.begin(), requests_.end(), [&](const Request& r) {
      return !Same(r.baseline, current);
    });
    if (found == requests_.end()) break;
    std::shared_ptr<sockets::ChangeSink> sink = std::move(found->sink);
    inFlightOwner_ = found->owner;
    requests_.erase(found);
    if (const std::uint64_t thread = sink->RegisteringThread()) {
      if (completedWith_.size() >= kRememberedThreads && !completedWith_.count(thread)) {
        completedWith_.erase(completedWith_.begin());
      }
      completedWith_[thread] = Seen{++moments_, current};
    }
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

bool ChangeMonitor::Wait(const SettleSchedule& schedule, Clock::time_point* woke) {
  // Block without a timeout unless a burst is settling, a dump is due to
  // be retaken or a failure to be retried: no wake-ups while nothing
  // changes. The timeout is kept to the microsecond: rounded up to whole
  // milliseconds, every burst would settle up to a millisecond late.
  RtnlModel& model = *options_.model;
  const auto now = Clock::now();
  auto until = schedule.WakeAt();
  if (const int retakeMs = model.RetakeTimeoutMs(); retakeMs >= 0) {
    until = std::min(until, now + std::chrono::milliseconds(retakeMs));
  }
  timespec timeout{};
  if (until != Clock::time_point::max()) {
    const auto left = std::max(until - now, Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timeout.tv_sec = static_cast<time_t>(seconds.count());
    timeout.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
  }
  pollfd fds[2] = {{model.Fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const bool timed = until != Clock::time_point::max();
  if (ppoll(fds, 2, timed ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) return false;
  // An event counts from when it came, not from when it has been applied.
  *woke = Clock::now();
  if (fds[1].revents & POLLIN) {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
  }
  return true;
}

bool ChangeMonitor::TakeWork(bool* event, std::uint64_t* flushTicket) {
  std::lock_guard lock(mutex_);
  if (stop_) {
    changed_.notify_all();
    return false;
  }
  *flushTicket = flushWanted_ > flushDone_ ? flushWanted_ : 0;
  *event = *event || recheck_;
  recheck_ = false;
  return true;
}

void ChangeMonitor::Run() {
  {
    std::lock_guard lock(mutex_);
    stats_.threadId = static_cast<int>(gettid());
  }
  // The kernel may end a timed wait up to the thread's timer slack late
  // (50 us by default), so that wake-ups of many threads fall together;
  // this thread wakes once per burst, and a burst settles when it is due.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  RtnlModel& model = *options_.model;
  std::uint64_t seenChanges = model.ChangeCount();
  SettleSchedule schedule(options_.quietTime, options_.settleCap, kRetryAfterFailure);

  for (;;) {
    Clock::time_point woke;
    if (!Wait(schedule, &woke)) {
      std::lock_guard lock(mutex_);
      stop_ = true;
      changed_.notify_all();
      return;
    }
    // Catch up before looking at a flush, so that a flush covers every
    // event queued before it was asked for.
    const bool caughtUp = CaughtUp(model);
    if (!caughtUp) schedule.Failed(woke);
    // Events applied by a lookup's catch-up count as well as our own.
    const std::uint64_t changes = model.ChangeCount();
    bool event = changes != seenChanges;
    seenChanges = changes;
    std::uint64_t flushTicket = 0;
    if (!TakeWork(&event, &flushTicket)) return;
    if (event) schedule.Event(woke);
    if (!schedule.Due(woke) && !flushTicket) continue;

    schedule.Compared(woke, CompareGuarded());
    if (flushTicket) {
      std::lock_guard lock(mutex_);
      flushDone_ = std::max(flushDone_, flushTicket);
      changed_.notify_all();
    }
  }
}

bool ChangeMonitor::CompareGuarded() {
  try {
    return Compare();
  } catch (const std::bad_alloc&) {
    return false;  // as a catch-up that failed: tried again later
  }
}

}  // namespace tarnwick::netlink
