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
};

// The one context, made during static initialisation and never released;
// null when it could not be allocated.
extern NlaContext* g_pNlaContext;
