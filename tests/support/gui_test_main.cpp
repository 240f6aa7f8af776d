// SPDX-License-Identifier: MIT
// Entry point of the GUI test binaries: one QApplication on the main thread,
// on Qt's offscreen platform unless the environment names another; the
// netlink provider is the default, as in the programs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include "platform/netlink/provider/default_provider.h"

int main(int argc, char** argv) {
  tarnwick::netlink::UseNetlinkProviderByDefault();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    QString runtime = QDir::tempPath() + QStringLiteral("/tarnwick-test-runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
