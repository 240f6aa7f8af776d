// SPDX-License-Identifier: MIT
// Static initialisation: the framework's module state, then g_pNlaContext,
// then the application object. An observer installed ahead of all ordinary
// initialisers looks at the NLA context when the application object is
// constructed.
#include <gtest/gtest.h>

#include "app/tarnwick_app.h"
#include "nla/nla_context.h"
#include "platform/dialogs/testing.h"

namespace {

bool g_appConstructed = false;
bool g_contextMadeBeforeApp = false;
CWinApp* g_constructedApp = nullptr;

void OnAppConstructed(CWinApp* app) {
  g_appConstructed = true;
  g_constructedApp = app;
  g_contextMadeBeforeApp = g_pNlaContext != nullptr;
}

struct InstallObserver {
  InstallObserver() { tarnwick::dialogs::SetAppConstructionObserver(&OnAppConstructed); }
};
// Runs before every initialiser without a priority.
__attribute__((init_priority(1000))) InstallObserver g_installObserver;

TEST(StaticInitTest, TheApplicationObjectIsMadeAfterTheNlaContext) {
  ASSERT_TRUE(g_appConstructed);
  EXPECT_TRUE(g_contextMadeBeforeApp);
  EXPECT_EQ(g_constructedApp, &theApp);
  EXPECT_EQ(AfxGetApp(), &theApp);
}

}  // namespace
