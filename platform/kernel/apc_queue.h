// SPDX-License-Identifier: MIT
// Per-thread APC queues. A routine queued to a thread runs only inside that
// thread's alertable wait, in the order queued.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwick::kernel {

// The queue of one thread, with an eventfd that is readable while routines
// are queued, so that a wait can poll it beside other descriptors.
class ApcQueue {
 public:
  using Token = std::uint64_t;

  ApcQueue();
  ~ApcQueue();
  ApcQueue(const ApcQueue&) = delete;
  ApcQueue& operator=(const ApcQueue&) = delete;

  // Queues a routine; returns its token (0 when the queue is closed because
  // its thread has ended).
  Token Queue(std::function<void()> routine);

  // Removes a queued routine that has not started. If it is running on
  // another thread, waits until it has returned. True if it was removed
  // before it started.
  bool Cancel(Token token);

  // Runs every routine queued so far, in order; returns how many ran.
  int RunPending();

  // Readable while routines are queued.
  int Fd() const { return fd_; }

  // The thread has ended: what is still queued never runs.
  void Close();

 private:
  struct Entry {
    Token token;
    std::function<void()> routine;
  };

  void Signal();
  void Drain();

  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Entry> entries_;
  Token lastToken_ = 0;
  Token running_ = 0;
  std::thread::id runner_;
  bool closed_ = false;
  int fd_;
};

// The calling thread's queue, made on first use and closed when the
// thread ends.
std::shared_ptr<ApcQueue> CurrentThreadApcQueue();
// Makes `queue` the calling thread's (a new thread takes the one its
// creator made for it, so that routines can be queued before it runs).
void AdoptThreadApcQueue(std::shared_ptr<ApcQueue> queue);

}  // namespace tarnwick::kernel
