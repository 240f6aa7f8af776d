// SPDX-License-Identifier: MIT
// The icon group IDR_MAINFRAME: the bytes of res/icon/tarnwick.ico, built
// into the program so that it needs no files at run time.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

extern const BYTE kTarnwickIcon[];
extern const std::size_t kTarnwickIconSize;
