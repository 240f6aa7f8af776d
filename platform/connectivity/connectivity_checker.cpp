// SPDX-License-Identifier: MIT
// The checker's thread: a libcurl multi loop that runs every due check at
// once, and the schedule that says when each network is due.
#include "platform/connectivity/connectivity_checker.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <new>
#include <set>
#include <thread>

namespace tarnwick::connectivity {
namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  CheckedNetwork network;
  NetworkReachability state;
  bool firstDone = false;
  Clock::time_point due{};
  std::chrono::milliseconds retry{0};
  std::unique_ptr<CheckTransfer> inFlight;
};

// A checker's thread, as the exit handler below stops it.
class Halting {
 public:
  virtual void Halt() = 0;

 protected:
  ~Halting() = default;
};

// The checkers still running. When the process exits with one running (the
// programs never destroy their provider), its thread is stopped first: the
// TLS library's own exit handler, registered when libcurl was initialised
// and so run after this one, frees what a check in flight may still use.
struct Running {
  std::mutex mutex;
  std::set<Halting*> checkers;
};

Running& RunningCheckers() {
  static Running* running = new Running();  // never destroyed
  return *running;
}

void HaltRunningCheckers() {
  Running& running = RunningCheckers();
  std::lock_guard lock(running.mutex);
  for (Halting* checker : running.checkers) checker->Halt();
}

}  // namespace

struct ConnectivityChecker::Core final : Halting {
  ConnectivityConfig config;
  CheckerOptions options;
  const CurlLibrary* curl = nullptr;
  CURLM* multi = nullptr;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable firstResults;
  bool stop = false;
  bool halted = false;
  std::map<std::string, Entry, std::less<>> entries;
  // Transfers of networks that changed or went away while they ran: the
  // thread takes them out of the multi handle, which only it touches.
  std::vector<std::unique_ptr<CheckTransfer>> dropped;
  std::uint64_t stateChanges = 0;
  std::uint64_t checksDone = 0;

  // Ends the thread (once; from any thread but its own); checks in flight
  // are left as they are.
  void Halt() override {
    {
      std::lock_guard lock(mutex);
      if (halted) return;
      halted = true;
      stop = true;
    }
    curl->multi_wakeup(multi);
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }

  ~Core() {
    for (auto& [key, entry] : entries) {
      if (entry.inFlight) curl->multi_remove_handle(multi, entry.inFlight->handle());
    }
    for (auto& transfer : dropped) curl->multi_remove_handle(multi, transfer->handle());
    entries.clear();
    dropped.clear();
    if (multi) curl->multi_cleanup(multi);
  }

  bool AllFirstDone() const {
    return std::all_of(entries.begin(), entries.end(),
                       [](const auto& item) { return item.second.firstDone; });
  }

  void Drop(Entry& entry) {
    if (entry.inFlight) dropped.push_back(std::move(entry.inFlight));
  }

  void SetState(Entry& entry, NetworkReachability state) {
    // A portal's Location may differ at every check (a session in it): kept,
    // but only a new state is a change.
    if (entry.state.state != state.state) ++stateChanges;
    entry.state = std::move(state);
  }

  // Under the lock: drops what went away, starts what is due; returns how
  // long the loop may sleep.
  std::chrono::milliseconds StartDue(Clock::time_point now) {
    for (auto& transfer : dropped) curl->multi_remove_handle(multi, transfer->handle());
    dropped.clear();
    Clock::time_point next = Clock::time_point::max();
    for (auto& [key, entry] : entries) {
      if (!entry.network.reachesInternet || entry.inFlight) continue;
      if (entry.due > now) {
        next = std::min(next, entry.due);
        continue;
      }
      entry.inFlight = CheckTransfer::Make(config, entry.network.target, options.settings);
      if (entry.inFlight && curl->multi_add_handle(multi, entry.inFlight->handle()) != CURLM_OK) {
        entry.inFlight.reset();
      }
      if (!entry.inFlight) {
        // libcurl could not even start it: try again when a retry is due.
        entry.due = now + options.firstRetry;
        next = std::min(next, entry.due);
      }
    }
    if (next == Clock::time_point::max()) return std::chrono::milliseconds(INT_MAX);
    return std::chrono::ceil<std::chrono::milliseconds>(next - now);
  }

  // Under the lock: a finished transfer's result, and when its network is
  // due next. Returns true when its state changed.
  bool Finish(CURL* easy, CURLcode result, Clock::time_point now, std::vector<std::string>* lines) {
    for (auto& [key, entry] : entries) {
      if (!entry.inFlight || entry.inFlight->handle() != easy) continue;
      std::string detail;
      NetworkReachability outcome = entry.inFlight->Outcome(result, &detail);
      curl->multi_remove_handle(multi, easy);
      entry.inFlight.reset();
      ++checksDone;
      const std::uint64_t before = stateChanges;
      const bool full = outcome.state == Reachability::kFull;
      if (options.log) {
        lines->push_back("connectivity check of " + key + " through " +
                         entry.network.target.interface + ": " +
                         std::string(ReachabilityName(outcome.state)) + " (" + detail + ")");
      }
      SetState(entry, std::move(outcome));
      const std::chrono::milliseconds interval = config.interval;
      if (full) {
        entry.due = now + interval;
        entry.retry = options.firstRetry;
      } else {
        entry.due = now + entry.retry;
        entry.retry = std::min(entry.retry * 2, std::max(interval, options.firstRetry));
      }
      if (!entry.firstDone) {
        entry.firstDone = true;
        if (AllFirstDone()) firstResults.notify_all();
      }
      return stateChanges != before;
    }
    for (auto it = dropped.begin(); it != dropped.end(); ++it) {
      if ((*it)->handle() != easy) continue;
      curl->multi_remove_handle(multi, easy);
      dropped.erase(it);
      break;
    }
    return false;
  }

  void Run() {
    std::unique_lock lock(mutex);
    while (!stop) {
      std::vector<std::string> lines;
      bool changed = false;
      std::chrono::milliseconds wait{0};
      try {
        wait = StartDue(Clock::now());
        lock.unlock();
        int running = 0;
        curl->multi_perform(multi, &running);
        std::vector<std::pair<CURL*, CURLcode>> finished;
        int left = 0;
        while (CURLMsg* message = curl->multi_info_read(multi, &left)) {
          if (message->msg == CURLMSG_DONE) finished.emplace_back(message->easy_handle, message->data.result);
        }
        lock.lock();
        const Clock::time_point now = Clock::now();
        for (const auto& [easy, result] : finished) changed = Finish(easy, result, now, &lines) || changed;
        if (!finished.empty()) wait = std::min(wait, StartDue(now));
      } catch (const std::bad_alloc&) {
        // Out of memory: nothing is lost that the next round cannot redo.
        if (!lock.owns_lock()) lock.lock();
        wait = std::chrono::milliseconds(1000);
      }
      lock.unlock();
      for (const std::string& line : lines) options.log(line);
      if (changed && options.onChange) options.onChange();
      // Wakes for libcurl's own timeouts and sockets, a due check, or
      // curl_multi_wakeup from SetNetworks and the destructor.
      curl->multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(wait.count(), INT_MAX)), nullptr);
      lock.lock();
    }
  }
};

ConnectivityChecker::ConnectivityChecker(std::unique_ptr<Core> core) : core_(std::move(core)) {}

std::unique_ptr<ConnectivityChecker> ConnectivityChecker::Start(const ConnectivityConfig& config,
                                                                CheckerOptions options,
                                                                std::string* error) {
  if (!config.enabled()) {
    *error = "connectivity checking is off";
    return nullptr;
  }
  const CurlLibrary* curl = Curl(error);
  if (!curl) return nullptr;
  try {
    auto core = std::make_unique<Core>();
    core->config = config;
    core->options = std::move(options);
    core->curl = curl;
    core->multi = curl->multi_init();
    if (!core->multi) {
      *error = "libcurl cannot make a multi handle";
      return nullptr;
    }
    Core* raw = core.get();
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(HaltRunningCheckers); });
    core->thread = std::thread([raw] { raw->Run(); });
    {
      std::lock_guard lock(RunningCheckers().mutex);
      RunningCheckers().checkers.insert(raw);
    }
    return std::unique_ptr<ConnectivityChecker>(new ConnectivityChecker(std::move(core)));
  } catch (const std::exception& failure) {
    *error = std::string("cannot start the connectivity checker: ") + failure.what();
    return nullptr;
  }
}

ConnectivityChecker::~ConnectivityChecker() {
  {
    std::lock_guard lock(RunningCheckers().mutex);
    RunningCheckers().checkers.erase(core_.get());
  }
  core_->Halt();
}

void ConnectivityChecker::SetNetworks(std::vector<CheckedNetwork> networks) {
  try {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(core_->mutex);
    std::map<std::string, Entry, std::less<>> next;
    for (CheckedNetwork& network : networks) {
      auto old = core_->entries.find(network.key);
      Entry entry;
      if (old != core_->entries.end()) {
        entry = std::move(old->second);
        core_->entries.erase(old);
        const bool same = entry.network.target == network.target &&
                          entry.network.fingerprint == network.fingerprint &&
                          entry.network.reachesInternet == network.reachesInternet;
        if (same) {
          next.emplace(network.key, std::move(entry));
          continue;
        }
        core_->Drop(entry);
      }
      entry.due = now;
      entry.retry = core_->options.firstRetry;
      if (!network.reachesInternet) {
        core_->SetState(entry, {Reachability::kNone, {}});
        entry.firstDone = true;
      } else if (entry.state.state == Reachability::kNone) {
        // Routes to the internet again: nothing known until checked.
        core_->SetState(entry, {});
        entry.firstDone = false;
      }
      std::string key = network.key;
      entry.network = std::move(network);
      next.emplace(std::move(key), std::move(entry));
    }
    for (auto& [key, entry] : core_->entries) core_->Drop(entry);
    core_->entries = std::move(next);
    if (core_->AllFirstDone()) core_->firstResults.notify_all();
  } catch (const std::bad_alloc&) {
    // The networks stay as they were told last; the next call catches up.
  }
  core_->curl->multi_wakeup(core_->multi);
}

NetworkReachability ConnectivityChecker::StateOf(const std::string& key) const {
  std::lock_guard lock(core_->mutex);
  const auto entry = core_->entries.find(key);
  return entry == core_->entries.end() ? NetworkReachability{} : entry->second.state;
}

std::map<std::string, NetworkReachability> ConnectivityChecker::States() const {
  std::lock_guard lock(core_->mutex);
  std::map<std::string, NetworkReachability> states;
  for (const auto& [key, entry] : core_->entries) states.emplace(key, entry.state);
  return states;
}

bool ConnectivityChecker::WaitForFirstResults(std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->mutex);
  return core_->firstResults.wait_for(lock, limit, [this] { return core_->AllFirstDone(); });
}

std::uint64_t ConnectivityChecker::StateChanges() const {
  std::lock_guard lock(core_->mutex);
  return core_->stateChanges;
}

std::uint64_t ConnectivityChecker::ChecksDone() const {
  std::lock_guard lock(core_->mutex);
  return core_->checksDone;
}

const ConnectivityConfig& ConnectivityChecker::config() const { return core_->config; }

}  // namespace tarnwick::connectivity
