// SPDX-License-Identifier: MIT
// The resource module: version, string table and the embedded icon group.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

#include "app/tarnwick_app.h"
#include "platform/dialogs/app_identity.h"
#include "platform/dialogs/testing.h"
#include "res/resource.h"
#include "platform/dialogs/framework.h"
#include "res/tarnwick_resources.h"
#include "res/version.h"
#include "tests/support/recording_presenter.h"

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

// The names the desktop shows agree: the display name is every message
// box's default caption, the application id names the desktop entry and
// the window class, and the program's icon is every window's.
TEST(ResourcesTest, TheApplicationIsNamedAndIconedFromItsResources) {
  tarnwick::testing::RecordingPresenter presenter;
  tarnwick::dialogs::SetMessageBoxPresenter(&presenter);
  LPCTSTR savedName = theApp.m_pszAppName;
  CWnd* savedMainWnd = theApp.m_pMainWnd;
  theApp.m_pMainWnd = nullptr;
  tarnwick::dialogs::SetApplicationIdentity(&theApp, QStringLiteral("tarnwick"));
  AfxMessageBox(u"text", MB_OK);
  CWnd().MessageBox(u"text", nullptr, MB_OK);
  tarnwick::dialogs::SetMessageBoxPresenter(nullptr);
  EXPECT_EQ(std::u16string(theApp.m_pszAppName), u"Tarnwick");
  EXPECT_EQ(std::u16string(theApp.m_pszExeName), u"tarnwick");
  std::vector<std::u16string> captions;
  for (const auto& request : presenter.requests()) captions.push_back(request.caption);
  EXPECT_EQ(captions, (std::vector<std::u16string>{u"Tarnwick", u"Tarnwick"}));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Tarnwick"));
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.tarnwick.Tarnwick"));
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("org.tarnwick.Tarnwick"));
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  theApp.m_pszAppName = savedName;
  theApp.m_pMainWnd = savedMainWnd;
}

}  // namespace
