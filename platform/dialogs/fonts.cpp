// SPDX-License-Identifier: MIT
// The dialog font of a template and dialog units in pixels.
#include "platform/dialogs/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <cstdint>

namespace tarnwick::dialogs {

// Chooses a template's font and converts dialog units to pixels with that font's measurements.
// DialogUnitsOf takes the measurements and ToPixels scales by them, rounding through MulDiv.
// MulDiv multiplies in 64 bits and rounds halves away from zero, so 7 * 6 / 4 gives (42 + 2) / 4 =
// 11; a zero denominator gives -1.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t half = (denominator < 0 ? -denominator : denominator) / 2;
  std::int64_t rounded = product >= 0 ? product + half : product - half;
  return static_cast<int>(rounded / denominator);
}

QFont DialogFont(const DialogTemplate& dialogTemplate) {
  QFont font = QGuiApplication::font();
  QString family = QFontInfo(font).family();
  if (family.isEmpty() || !QFontDatabase::families().contains(family)) {
    family = QStringLiteral("DejaVu Sans");
  }
  font = QFont(family);
  font.setPointSize(dialogTemplate.pointSize > 0 ? dialogTemplate.pointSize : 8);
  if (dialogTemplate.weight >= 700) font.setBold(true);
  font.setItalic(dialogTemplate.italic != 0);
  return font;
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
  return QRect(MulDiv(x, baseX, 4), MulDiv(y, baseY, 8), MulDiv(cx, baseX, 4),
               MulDiv(cy, baseY, 8));
}

DialogUnits DialogUnitsOf(const QFont& font) {
  QFontMetrics metrics(font);
  int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Dividing 52 letters' width by 26 gives twice the average, and adding 1 before halving rounds
  // it: 338 / 26 = 13, then 14 / 2 = 7.
  return DialogUnits{(width / 26 + 1) / 2, metrics.height()};
}

}  // namespace tarnwick::dialogs
