// SPDX-License-Identifier: MIT
// The NLA client's shared state: one context that the UI thread and the
// watch thread both use, with atomic fields and no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sockets/winsock.h"

// How a notification cycle asks to be told of a change.
enum NotifyMode : std::int32_t { NotifyByApc = 0, NotifyByEvent = 1 };

struct NlaContext {
  std::atomic<WSAEVENT> hStartupEvent{WSA_INVALID_EVENT};
  std::atomic<bool> bStop{false};
  std::atomic<WSAEVENT> hNotifyEvent{WSA_INVALID_EVENT};
  std::atomic<NotifyMode> nNotifyMode{NotifyByApc};
  std::atomic<bool> bStarted{false};

  // Kept by the change watch beside the fields above: the sequence number
  // of the last stop (a system-time reading, which grows with every reading
  // on this platform), so that a watch thread can tell a stop made after its
  // creation from an earlier one, and how many watch threads are inside
  // NlaWatchThread.
  std::atomic<std::uint64_t> nLastStopSequence{0};
  std::atomic<std::int32_t> nWatchThreads{0};
};

// The one context, made during static initialisation (constant
// initialisation, ahead of every dynamic initialiser) and never released. It
// lives in static storage, so it cannot fail to be made; the commands still
// treat a null pointer as "no context" and then do nothing.
extern NlaContext* g_pNlaContext;
