// SPDX-License-Identifier: MIT
// Resource identifiers of Tarnwick.
#pragma once

#include "platform/dialogs/win_defs.h"

// Numbers by which the dialog templates, the string table and the tests refer to the same dialog,
// control, string or icon.
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDS_ABOUTBOX = 101;
constexpr UINT IDD_MAIN_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDM_ABOUTBOX = 0x0010;
constexpr int IDC_STOP = 3;
constexpr int IDC_CHECK_FOR_NETWORK = 1000;
constexpr int IDC_NETWORK_LIST = 1003;
constexpr int IDC_DETAILS = 1004;
