// SPDX-License-Identifier: MIT
// Message maps: entries are searched in order, the derived map before the
// base's; commands match on id and notification code.
#include <gtest/gtest.h>

#include <string>

#include "platform/dialogs/framework.h"

namespace {

class Base : public CCmdTarget {
 public:
  std::string log;
  afx_msg void A() { log += "A"; }
  afx_msg void B() { log += "B"; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Base, CCmdTarget)
  ON_COMMAND(1, &Base::A)
  ON_COMMAND(2, &Base::A)
  ON_BN_CLICKED(4, &Base::B)
END_MESSAGE_MAP()

class Derived : public Base {
 public:
  afx_msg void C() { log += "C"; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Derived, Base)
  ON_BN_CLICKED(1, &Derived::C)
  ON_COMMAND(1, &Base::B)
  ON_COMMAND(4, &Derived::C)
END_MESSAGE_MAP()

TEST(MessageMapTest, FirstMatchingEntryOfTheMostDerivedMapRuns) {
  struct Case {
    UINT id;
    int code;
    bool handled;
    std::string log;
  };
  const Case cases[] = {
      {1, BN_CLICKED, true, "C"},  // first entry of the derived map
      {2, BN_CLICKED, true, "A"},  // only the base map has it
      {4, BN_CLICKED, true, "C"},  // derived entry hides the base's
      {3, BN_CLICKED, false, ""},  // no entry anywhere
      {1, 5, false, ""},           // another notification code
  };
  for (const Case& c : cases) {
    Derived target;
    EXPECT_EQ(target.OnCmdMsg(c.id, c.code) != FALSE, c.handled) << c.id;
    EXPECT_EQ(target.log, c.log) << c.id;
  }
}

TEST(MessageMapTest, AnEmptyMapHandlesNothing) {
  CCmdTarget target;
  LRESULT result = 0;
  EXPECT_FALSE(target.OnCmdMsg(1, 0));
  EXPECT_FALSE(target.DispatchMessageMap(WM_PAINT, 0, 0, &result));
}

}  // namespace
