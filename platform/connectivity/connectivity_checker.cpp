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

#include "platform/connectivity/name_query.h"
#include "platform/connectivity/resolved_bus.h"
#include "platform/connectivity/shown_bytes.h"

namespace tarnwick::connectivity {
namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  CheckedNetwork network;
  NetworkReachability state;
  bool firstDone = false;
  Clock::time_point due{};
  std::chrono::milliseconds retry{0};
  // Counts the network's changes: a check started before the latest is
  // dropped when it ends.
  std::uint64_t generation = 0;
  bool running = false;
};

// One network's check under way, the thread's own (touched under no lock):
// its name through the link, then its transfer.
struct Job {
  std::string key;
  std::uint64_t generation = 0;
  CheckTarget target;
  Clock::time_point deadline;
  CheckRoute route;
  std::unique_ptr<NameQuery> query;
  std::unique_ptr<CheckTransfer> transfer;
  bool added = false;  // the transfer is in the multi handle
};

// What a finished job says, handed to the entries under the lock.
struct Finished {
  std::string key;
  std::uint64_t generation = 0;
  NetworkReachability outcome;
  std::string detail;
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
  UriParts uri;
  CheckerOptions options;
  const CurlLibrary* curl = nullptr;
  CURLM* multi = nullptr;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable firstResults;
  bool stop = false;
  bool halted = false;
  std::map<std::string, Entry, std::less<>> entries;
  std::uint64_t generations = 0;
  std::uint64_t stateChanges = 0;
  std::uint64_t checksDone = 0;

  // The thread's own: the checks under way, and the system bus that
  // reaches resolved (opened for the first name, if resolved may be there).
  std::vector<std::unique_ptr<Job>> jobs;
  std::unique_ptr<ResolvedBus> bus;
  bool busOpened = false;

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
    for (auto& job : jobs) Remove(*job);
    jobs.clear();
    if (multi) curl->multi_cleanup(multi);
  }

  bool AllFirstDone() const {
    return std::all_of(entries.begin(), entries.end(),
                       [](const auto& item) { return item.second.firstDone; });
  }

  void SetState(Entry& entry, NetworkReachability state) {
    // A portal's Location may differ at every check (a session in it): kept,
    // but only a new state is a change.
    if (entry.state.state != state.state) ++stateChanges;
    entry.state = std::move(state);
  }

  void Remove(Job& job) {
    if (job.added) curl->multi_remove_handle(multi, job.transfer->handle());
    job.added = false;
  }

  // Under the lock: the jobs to start now (their entries marked running),
  // the generations of those under way that are still wanted, and how long
  // the loop may sleep for the next due check.
  std::chrono::milliseconds TakeDue(Clock::time_point now, std::vector<std::unique_ptr<Job>>* start,
                                    std::map<std::string, std::uint64_t>* wanted) {
    Clock::time_point next = Clock::time_point::max();
    for (auto& [key, entry] : entries) {
      if (entry.running) (*wanted)[key] = entry.generation;
      if (!entry.network.reachesInternet || entry.running) continue;
      if (entry.due > now) {
        next = std::min(next, entry.due);
        continue;
      }
      auto job = std::make_unique<Job>();
      job->key = key;
      job->generation = entry.generation;
      job->target = entry.network.target;
      entry.running = true;
      (*wanted)[key] = entry.generation;
      start->push_back(std::move(job));
    }
    if (next == Clock::time_point::max()) return std::chrono::milliseconds(INT_MAX);
    return std::chrono::ceil<std::chrono::milliseconds>(next - now);
  }

  // Without the lock: a job's next step; false when it ended (*finished
  // filled).
  bool Step(Job& job, Clock::time_point now, Finished* finished) {
    auto end = [&](NetworkReachability outcome, std::string detail) {
      finished->key = job.key;
      finished->generation = job.generation;
      finished->outcome = std::move(outcome);
      finished->detail = std::move(detail);
      return false;
    };
    if (!job.query && !job.transfer) {
      job.deadline = now + CheckBudget(config.timeout);
      job.route.uri = uri;
      if (!uri.literal) {
        std::string problem;
        if (!busOpened) bus = ResolvedBus::Open();
        busOpened = true;
        job.query = NameQuery::Start(uri.host, job.target.interface, job.target.family,
                                     CheckBudget(config.timeout), bus.get(), &problem);
        if (!job.query) {
          std::string detail;
          NetworkReachability outcome = Unresolved(job.route, job.target, problem, &detail);
          return end(std::move(outcome), std::move(detail));
        }
      }
    }
    if (job.query) {
      const NameAnswer& answer = job.query->answer();
      job.route.note = answer.note;
      if (!answer.done && now < job.deadline) return true;
      std::string detail;
      if (!answer.done || answer.addresses.empty()) {
        NetworkReachability outcome =
            Unresolved(job.route, job.target, answer.done ? answer.problem : "timed out", &detail);
        return end(std::move(outcome), std::move(detail));
      }
      job.route.addresses = answer.addresses;
      job.query.reset();
    }
    if (!job.transfer) {
      job.route.budget = std::chrono::ceil<std::chrono::milliseconds>(job.deadline - now);
      job.transfer = CheckTransfer::Make(config, job.target, job.route, options.settings);
      job.added = job.transfer && curl->multi_add_handle(multi, job.transfer->handle()) == CURLM_OK;
      if (!job.added) return end({Reachability::kLimited, {}}, "libcurl refused the check's options");
    }
    return true;
  }

  // Under the lock: a finished job's result, and when its network is due
  // next. Returns true when its state changed.
  bool Finish(Finished& done, Clock::time_point now, std::vector<std::string>* lines) {
    const auto found = entries.find(done.key);
    if (found == entries.end() || found->second.generation != done.generation) return false;
    Entry& entry = found->second;
    entry.running = false;
    ++checksDone;
    const std::uint64_t before = stateChanges;
    const bool full = done.outcome.state == Reachability::kFull;
    if (options.log) {
      lines->push_back("connectivity check of " + ShownBytes(done.key) + " through " +
                       entry.network.target.interface + ": " +
                       std::string(ReachabilityName(done.outcome.state)) + " (" + done.detail + ")");
    }
    SetState(entry, std::move(done.outcome));
    if (full) {
      entry.due = now + config.interval;
      entry.retry = options.firstRetry;
    } else {
      entry.due = now + entry.retry;
      entry.retry = NextRetry(entry.retry, config.interval, options.firstRetry);
    }
    if (!entry.firstDone) {
      entry.firstDone = true;
      if (AllFirstDone()) firstResults.notify_all();
    }
    return stateChanges != before;
  }

  void Run() {
    std::unique_lock lock(mutex);
    while (!stop) {
      std::vector<std::string> lines;
      bool changed = false;
      long long waitMs = 1000;
      try {
        std::vector<std::unique_ptr<Job>> start;
        std::map<std::string, std::uint64_t> wanted;
        waitMs = TakeDue(Clock::now(), &start, &wanted).count();
        lock.unlock();
        // Out of the lock from here: every step of a check is the thread's.
        // Checks of networks that changed or went meanwhile are dropped.
        std::erase_if(jobs, [&](const std::unique_ptr<Job>& job) {
          const auto want = wanted.find(job->key);
          if (want != wanted.end() && want->second == job->generation) return false;
          Remove(*job);
          return true;
        });
        for (auto& job : start) jobs.push_back(std::move(job));
        std::vector<Finished> finished;
        auto stepAll = [&] {
          const Clock::time_point now = Clock::now();
          std::erase_if(jobs, [&](std::unique_ptr<Job>& job) {
            Finished done;
            if (Step(*job, now, &done)) return false;
            Remove(*job);
            finished.push_back(std::move(done));
            return true;
          });
        };
        stepAll();
        int running = 0;
        curl->multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl->multi_info_read(multi, &left)) {
          if (message->msg != CURLMSG_DONE) continue;
          for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            Job& job = **it;
            if (!job.transfer || job.transfer->handle() != message->easy_handle) continue;
            Finished done{job.key, job.generation, {}, {}};
            done.outcome = job.transfer->Outcome(message->data.result, &done.detail);
            Remove(job);
            jobs.erase(it);
            finished.push_back(std::move(done));
            break;
          }
        }
        // The names being resolved: their sockets and timeouts join the
        // wait, as do their deadlines.
        std::vector<curl_waitfd> waits;
        std::vector<std::size_t> firsts;
        const Clock::time_point now = Clock::now();
        for (auto& job : jobs) {
          firsts.push_back(waits.size());
          if (!job->query) continue;
          job->query->AddWaits(&waits, &waitMs);
          waitMs = std::min<long long>(
              waitMs, std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(job->deadline - now).count()));
        }
        const std::size_t busAt = waits.size();
        if (bus) bus->AddWaits(&waits, &waitMs);
        if (!finished.empty()) waitMs = 0;
        curl->multi_poll(multi, waits.data(), static_cast<unsigned>(waits.size()),
                         static_cast<int>(std::clamp<long long>(waitMs, 0, INT_MAX)), nullptr);
        if (bus) bus->Process(waits, busAt);
        for (std::size_t i = 0; i < jobs.size() && i < firsts.size(); ++i) {
          if (jobs[i]->query) jobs[i]->query->Process(waits, firsts[i]);
        }
        stepAll();
        lock.lock();
        const Clock::time_point after = Clock::now();
        for (Finished& done : finished) changed = Finish(done, after, &lines) || changed;
      } catch (const std::bad_alloc&) {
        // Out of memory: nothing is lost that the next round cannot redo.
        if (!lock.owns_lock()) lock.lock();
      }
      if (lines.empty() && !changed) continue;
      lock.unlock();
      for (const std::string& line : lines) options.log(line);
      if (changed && options.onChange) options.onChange();
      lock.lock();
    }
  }
};

std::chrono::milliseconds NextRetry(std::chrono::milliseconds retry, std::chrono::milliseconds interval,
                                    std::chrono::milliseconds first) {
  return std::min(retry * 2, std::max(interval, first));
}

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
    if (std::string problem = ParseUri(config.uri, &core->uri); !problem.empty()) {
      *error = "the check's URI: " + problem;
      return nullptr;
    }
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
        // A check under way is of what the network was: dropped.
        entry.running = false;
      }
      entry.generation = ++core_->generations;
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
