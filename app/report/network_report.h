// SPDX-License-Identifier: MIT
// The network report: what the main dialog shows about each blob record (the
// row's status and type cells and a group of report lines), and the whole
// report as UTF-16 for the details pane.
#pragma once

#include <memory>
#include <string>

#include "nla/network_info.h"

// 8-bit text in the ANSI code page; every line ends in a blank, CR and LF.
using ReportText = std::string;

// Stores the name of the record's connectivity type (its first data word,
// 0 to 3) in its connectivity-type slot and returns the slot; any other
// value leaves the slot as it is.
const char* ConnectivityTypeName(NlaBlobInfo* record);

// "Internet is available" when the second data word is 2, else "Internet is
// not available"; whatever the blob type.
LPCWSTR InternetStatusText(const NlaBlobInfo* record);

// The first data word of an interface blob, the second of an ICS blob, 0 for
// every other type; read as a signed number.
LONG BlobTypeNumber(const NlaBlobInfo* record);

// BlobTypeNumber formatted with "%d", for the row's Type cell.
std::u16string TypeCellText(const NlaBlobInfo* record);

// Appends the record's report lines (four to eight) and fills both of its
// name slots.
void AppendBlobReport(NlaBlobInfo* record, ReportText* report);

// The whole report converted to UTF-16, zero-terminated.
std::unique_ptr<WCHAR[]> ReportToDisplayText(const ReportText& report);
