// SPDX-License-Identifier: MIT
// Starting the socket library for the NLA client.
#pragma once

#include "nla/nla_context.h"

// Starts the socket library (version 2.2) and gives the context a fresh
// start-up event. TRUE when both succeeded; on success `bStarted` is set
// for good. Safe to call from the UI thread and the watch thread at once.
BOOL InitNla(NlaContext* context);
