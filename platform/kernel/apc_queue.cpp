// SPDX-License-Identifier: MIT
// Per-thread APC queues on eventfd, and QueueUserAPC.
#include "platform/kernel/apc_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_object.h"

namespace tarnwick::kernel {
namespace {

class ThreadApcQueue final : public ApcQueue {
 public:
  ThreadApcQueue() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ThreadApcQueue() override {
    if (fd_ >= 0) close(fd_);
  }

  Token Queue(std::function<void()> routine) override {
    std::lock_guard lock(mutex_);
    if (closed_ || fd_ < 0) return 0;
    Token token = ++lastToken_;
    entries_.push_back(Entry{token, std::move(routine)});
    if (entries_.size() == 1) Signal();
    return token;
  }

  bool Cancel(Token token) override {
    std::unique_lock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->token == token) {
        entries_.erase(it);
        if (entries_.empty()) Drain();
        return true;
      }
    }
    // A routine that has started is waited for, unless it is this very
    // thread that runs it (a routine may end its own request).
    if (running_ == token && runner_ != std::this_thread::get_id()) {
      done_.wait(lock, [&] { return running_ != token; });
    }
    return false;
  }

  int RunPending() override {
    int ran = 0;
    std::unique_lock lock(mutex_);
    while (!entries_.empty()) {
      Entry entry = std::move(entries_.front());
      entries_.pop_front();
      if (entries_.empty()) Drain();
      running_ = entry.token;
      runner_ = std::this_thread::get_id();
      lock.unlock();
      entry.routine();
      entry.routine = nullptr;
      lock.lock();
      running_ = 0;
      done_.notify_all();
      ++ran;
    }
    return ran;
  }

  int Fd() const override { return fd_; }

  // The thread has ended: what is still queued never runs.
  void CloseQueue() {
    std::deque<Entry> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(entries_);
      Drain();
    }
  }

 private:
  struct Entry {
    Token token;
    std::function<void()> routine;
  };

  void Signal() {
    std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  void Drain() {
    std::uint64_t value;
    while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Entry> entries_;
  Token lastToken_ = 0;
  Token running_ = 0;
  std::thread::id runner_;
  bool closed_ = false;
  int fd_;
};

// Closes the queue when its thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadApcQueue> queue;
  ~QueueHolder() {
    if (queue) queue->CloseQueue();
  }
};

thread_local QueueHolder t_queue;

}  // namespace

std::shared_ptr<ApcQueue> NewApcQueue() { return std::make_shared<ThreadApcQueue>(); }

void AdoptThreadApcQueue(std::shared_ptr<ApcQueue> queue) {
  t_queue.queue = std::static_pointer_cast<ThreadApcQueue>(std::move(queue));
}

std::shared_ptr<ApcQueue> CurrentThreadApcQueue() {
  if (!t_queue.queue) t_queue.queue = std::make_shared<ThreadApcQueue>();
  return t_queue.queue;
}

}  // namespace tarnwick::kernel

DWORD QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR parameter) {
  if (function == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto queue = tarnwick::kernel::ApcQueueOfThread(thread);
  if (!queue) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (queue->Queue([function, parameter] { function(parameter); }) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return 1;
}
