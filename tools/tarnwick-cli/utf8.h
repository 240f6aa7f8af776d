// SPDX-License-Identifier: MIT
// Decoding UTF-8 strictly: the report library's decoder, under the CLI's names.
#pragma once

#include "app/report/utf8.h"

namespace tarnwick::cli {

using ::DecodedCodePoint;
using ::DecodeUtf8;
using ::IsValidUtf8;

}  // namespace tarnwick::cli
