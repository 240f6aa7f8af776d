// SPDX-License-Identifier: MIT
// Per-thread APC queues on eventfd.
#include "platform/kernel/apc_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::kernel {

ApcQueue::ApcQueue() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ApcQueue::~ApcQueue() {
  if (fd_ >= 0) close(fd_);
}

ApcQueue::Token ApcQueue::Queue(std::function<void()> routine) {
  std::lock_guard lock(mutex_);
  if (closed_ || fd_ < 0) return 0;
  Token token = ++lastToken_;
  entries_.push_back(Entry{token, std::move(routine)});
  if (entries_.size() == 1) Signal();
  return token;
}

bool ApcQueue::Cancel(Token token) {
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

int ApcQueue::RunPending() {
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

void ApcQueue::Close() {
  std::deque<Entry> dropped;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(entries_);
  Drain();
}

void ApcQueue::Signal() {
  std::uint64_t one = 1;
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void ApcQueue::Drain() {
  std::uint64_t value;
  while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

namespace {

// Closes the queue when its thread ends.
struct QueueHolder {
  std::shared_ptr<ApcQueue> queue;
  ~QueueHolder() {
    if (queue) queue->Close();
  }
};

thread_local QueueHolder t_queue;

}  // namespace

void AdoptThreadApcQueue(std::shared_ptr<ApcQueue> queue) { t_queue.queue = std::move(queue); }

std::shared_ptr<ApcQueue> CurrentThreadApcQueue() {
  if (!t_queue.queue) t_queue.queue = std::make_shared<ApcQueue>();
  return t_queue.queue;
}

}  // namespace tarnwick::kernel
