// SPDX-License-Identifier: MIT
// The dialog font and dialog units.
#pragma once

#include <QFont>
#include <QRect>

#include "platform/dialogs/resources.h"

namespace tarnwick::dialogs {

// The template's font: "MS Shell Dlg" and the other dialog faces are the
// desktop's sans-serif UI family (DejaVu Sans where none is configured),
// at the template's point size.
QFont DialogFont(const DialogTemplate& dialogTemplate);

// Dialog base units the classic way: the average width of the 52 letters
// and the font's height. A dialog unit is a quarter of the average width
// horizontally and an eighth of the height vertically.
struct DialogUnits {
  int baseX;
  int baseY;
  QRect ToPixels(int x, int y, int cx, int cy) const;
};
DialogUnits DialogUnitsOf(const QFont& font);

int MulDiv(int number, int numerator, int denominator);

}  // namespace tarnwick::dialogs
