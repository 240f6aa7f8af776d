// SPDX-License-Identifier: MIT
// Change requests on the rtnl model, watched by one thread that
// starts with the first request and polls the model's multicast socket. A
// request completes once, when events have settled and the model's networks
// differ from the networks it is compared with: what its thread last saw.
// That is the networks last handed out since the thread's previous request
// completed (its callback's own listing, or one made meanwhile on another
// thread, such as the dialog's List while the message box is open); with
// none since, the networks of that completion; for a thread's first
// request, those its lookup took. So nothing falls between two requests,
// and a change that a listing showed and that was then undone is reported.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/netlink/model/rtnl_model.h"
#include "platform/netlink/watch/settle_schedule.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

struct ChangeMonitorOptions {
  std::shared_ptr<RtnlModel> model;
  // Events have settled after `quietTime` without one, or `settleCap` after
  // the first, whichever comes first.
  std::chrono::milliseconds quietTime{5};
  std::chrono::milliseconds settleCap{20};
  // The networks requests are compared with; empty: the model's. (The
  // provider's, as the connectivity checks show them.)
  std::function<int(std::shared_ptr<const NetworkList>*)> networks = nullptr;
};

struct ChangeMonitorStats {
  std::uint64_t settles = 0;      // bursts of events that settled
  std::uint64_t comparisons = 0;  // times the pending requests were compared
  std::uint64_t resyncs = 0;      // socket overflows (ENOBUFS)
  std::uint64_t completions = 0;
  int pending = 0;   // requests registered and not yet completed
  int threadId = 0;  // the thread's kernel id, 0 before it starts
};

class ChangeMonitor : public std::enable_shared_from_this<ChangeMonitor> {
 public:
  explicit ChangeMonitor(ChangeMonitorOptions options);
  ~ChangeMonitor();
  ChangeMonitor(const ChangeMonitor&) = delete;
  ChangeMonitor& operator=(const ChangeMonitor&) = delete;

  // Registers a request of `owner` whose lookup took `networks`; 0 or an
  // errno value.
  int Register(std::uint64_t owner, std::shared_ptr<sockets::ChangeSink> sink,
               std::shared_ptr<const NetworkList> networks);

  // A lookup handed out `networks` (its first result, or its end when it
  // had none) to the caller.
  void HandedOut(std::shared_ptr<const NetworkList> networks);

  // Drops every request of `owner`. Once it returns, no sink of that owner
  // is called again: a completion under way on the thread is waited for.
  void Cancel(std::uint64_t owner);

  // Reads every event the kernel has queued so far and compares the pending
  // requests now, without waiting for events to settle; returns when done.
  void Flush();

  // Something the networks show changed outside the model (a connectivity
  // check's state): the pending requests are compared soon, once settled.
  void Recheck();

  // Ends the thread soon; pending requests are dropped uncompleted.
  void Stop();

  ChangeMonitorStats Stats() const;

 private:
  struct Request {
    std::uint64_t owner;
    std::shared_ptr<sockets::ChangeSink> sink;
    std::shared_ptr<const NetworkList> baseline;  // what it is compared with
  };

  int StartLocked();
  void Wake();
  void Run();
  // Waits for an event, a wake-up or what the schedule is due for, and
  // tells when the wait ended; false when polling failed.
  bool Wait(const SettleSchedule& schedule, SettleSchedule::TimePoint* woke);
  // Under the lock: false when the thread is to stop; else the flush to
  // answer (0: none), and a registration since counted as an event.
  bool TakeWork(bool* event, std::uint64_t* flushTicket);
  // Compares and completes the pending requests; false when the model
  // could not be brought up to date (or memory ran out).
  bool Compare();
  bool CompareGuarded();

  const ChangeMonitorOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool stop_ = false;
  int wakeFd_ = -1;
  std::thread::id threadId_;
  std::vector<Request> requests_;
  // Networks seen at a moment: `at` orders the moments.
  struct Seen {
    std::uint64_t at = 0;
    std::shared_ptr<const NetworkList> networks;
  };
  std::uint64_t moments_ = 0;
  // By registering thread: the networks when its last request completed.
  std::unordered_map<std::uint64_t, Seen> completedWith_;
  Seen handedOut_;  // the networks a lookup last handed out
  bool recheck_ = false;  // a request was registered: compare it once settled
  std::uint64_t flushWanted_ = 0;
  std::uint64_t flushDone_ = 0;
  std::uint64_t inFlightOwner_ = 0;  // owner whose sink is being called, 0: none
  ChangeMonitorStats stats_;
};

}  // namespace tarnwick::netlink
