// SPDX-License-Identifier: MIT
// Tarnwick's resource module: the dialog templates, the string table, the
// icon group and the version record.
#pragma once

#include "platform/dialogs/resources.h"

const tarnwick::dialogs::ResourceModule& TarnwickResources();
