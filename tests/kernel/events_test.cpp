// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/kernel.h"

namespace {

// Checks manual-reset events and the life of handles. An event stays signalled through repeated
// waits until it is reset, and a closed handle's value is refused without affecting a newer event.
TEST(Events, ManualResetStaysSignalledUntilReset) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event));
  // Setting twice does not count up: the single reset below clears it.
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Handles, ClosedHandleFailsHarmlesslyAndIsNeverReused) {
  std::size_t before = tarnwick::kernel::OpenHandleCount();
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(first));
  HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);

  // Clears the error so that the value read below must come from the failed SetEvent.
  SetLastError(0);
  EXPECT_FALSE(SetEvent(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
  // The live event was not touched by the calls on the dead one.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  CloseHandle(second);
  // Also shows that the refused second close did not lower the count.
  EXPECT_EQ(tarnwick::kernel::OpenHandleCount(), before);
}

}  // namespace
