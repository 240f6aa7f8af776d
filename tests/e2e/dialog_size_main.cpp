// SPDX-License-Identifier: MIT
// Prints the main dialog's size in pixels, "WIDTH HEIGHT", as the dialog
// font and the template give it; for checking the real program's window.
#include <QApplication>
#include <cstdio>

#include "platform/dialogs/fonts.h"
#include "platform/dialogs/resources.h"
#include "res/resource.h"
#include "res/tarnwick_resources.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const tarnwick::dialogs::DialogTemplate* dialog =
      tarnwick::dialogs::FindDialogTemplate(nullptr, MAKEINTRESOURCE(IDD_MAIN_DIALOG));
  if (dialog == nullptr) return 1;
  tarnwick::dialogs::DialogUnits units =
      tarnwick::dialogs::DialogUnitsOf(tarnwick::dialogs::DialogFont(*dialog));
  QRect area = units.ToPixels(0, 0, dialog->cx, dialog->cy);
  std::printf("%d %d\n", area.width(), area.height());
  return 0;
}
