// SPDX-License-Identifier: MIT
// The resource module: version, string table and the embedded icon group.
#include <gtest/gtest.h>

#include "platform/dialogs/testing.h"
#include "res/resource.h"
#include "platform/dialogs/framework.h"
#include "res/tarnwick_resources.h"
#include "res/version.h"

namespace {

TEST(ResourcesTest, VersionStringsAndIconGroup) {
  const tarnwick::dialogs::VersionResource* version = TarnwickResources().version;
  ASSERT_NE(version, nullptr);
  for (const WORD* v : {version->fileVersion, version->productVersion}) {
    EXPECT_EQ((std::vector<WORD>(v, v + 4)), (std::vector<WORD>{1, 0, 0, 1}));
  }
  EXPECT_EQ(std::u16string(TARNWICK_VERSION_TEXT), u"1.0.0.1");

  CString about;
  EXPECT_TRUE(about.LoadString(IDS_ABOUTBOX));
  EXPECT_EQ(about.str(), u"&About Tarnwick...");

  // The icon group is built into the program: no file is read.
  HINSTANCE instance = AfxFindResourceHandle(MAKEINTRESOURCE(IDR_MAINFRAME), RT_GROUP_ICON);
  HICON icon = LoadIconW(instance, MAKEINTRESOURCE(IDR_MAINFRAME));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(instance, MAKEINTRESOURCE(IDR_MAINFRAME)), icon);  // shared
  QImage image = tarnwick::dialogs::IconImageOf(icon);
  ASSERT_EQ(image.size(), QSize(32, 32));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // the 24-bit image's mask applies
  EXPECT_EQ(qAlpha(image.pixel(16, 16)), 255);
}

}  // namespace
