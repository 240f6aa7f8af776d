// SPDX-License-Identifier: MIT
// The dialog framework: everything an application includes.
#pragma once

#include "platform/dialogs/cmd_target.h"
#include "platform/dialogs/controls.h"
#include "platform/dialogs/cstring.h"
#include "platform/dialogs/dc.h"
#include "platform/dialogs/dialog.h"
#include "platform/dialogs/menu.h"
#include "platform/dialogs/resources.h"
#include "platform/dialogs/user.h"
#include "platform/dialogs/win_defs.h"
#include "platform/dialogs/winapp.h"
#include "platform/dialogs/wnd.h"
