// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/test_hooks.h"

namespace {

TEST(DebugOutput, EachStringIsOneVerbatimRecord) {
  std::vector<std::u16string> records;
  tarnwick::kernel::SetDebugSink([&](std::u16string_view r) { records.emplace_back(r); });
  OutputDebugStringW(u"Failed to get network");
  OutputDebugStringW(u"IO Complete");
  OutputDebugStringW(u"");
  OutputDebugStringW(nullptr);
  tarnwick::kernel::SetDebugSink(nullptr);
  EXPECT_EQ(records, (std::vector<std::u16string>{u"Failed to get network", u"IO Complete", u""}));
  // Without a sink the record goes to the system log, which must not fail.
  OutputDebugStringW(u"tarnwick debug-output test record");
}

}  // namespace
