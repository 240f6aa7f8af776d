// SPDX-License-Identifier: MIT
// Painting the minimised dialog: the icon centred in the client area, the
// odd pixel to the left and top margins, drawn into a test device context;
// the controls' borders under light and dark palettes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialogs/testing.h"
#include "res/resource.h"
#include "tests/app/app_test_support.h"

namespace tarnwick::testing {
namespace {

const QRgb kUnpainted = qRgb(255, 0, 255);

// Whether `image` shows the icon with its top-left corner at (x, y): every
// opaque icon pixel that falls inside the image is there.
bool ShowsIconAt(const QImage& image, const QImage& icon, int x, int y) {
  int checked = 0;
  for (int iy = 0; iy < icon.height(); ++iy) {
    for (int ix = 0; ix < icon.width(); ++ix) {
      QPoint at(x + ix, y + iy);
      if (!image.rect().contains(at) || qAlpha(icon.pixel(ix, iy)) != 255) continue;
      if (image.pixel(at) != (icon.pixel(ix, iy) | 0xFF000000)) return false;
      ++checked;
    }
  }
  return checked > 0;
}

// The list's and the pane's borders stand out from the dialog under a light
// and a dark palette (as a dark desktop theme gives): the outermost lines
// of each differ clearly in brightness from the dialog's background.
TEST_F(MainDialogTest, TheListsAndThePanesBordersShowUnderLightAndDarkPalettes) {
  struct Case {
    const char* name;
    QColor window, text, base;
  };
  const Case cases[] = {
      {"light", QColor(0xef, 0xef, 0xef), Qt::black, Qt::white},
      {"dark", QColor(0x35, 0x35, 0x35), Qt::white, QColor(0x2a, 0x2a, 0x2a)},
  };
  const QPalette before = QApplication::palette();
  std::vector<std::string> faint;
  for (const Case& c : cases) {
    QPalette palette = before;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::Button, c.window);
    palette.setColor(QPalette::ButtonText, c.text);
    QApplication::setPalette(palette);
    WhenDialogOpens([&](QDialog* window) {
      QCoreApplication::processEvents();
      const int background = qGray(window->grab().toImage().pixel(2, 2));
      for (int id : {IDC_NETWORK_LIST, IDC_DETAILS}) {
        QImage control = Control(window, id)->grab().toImage();
        const QPoint edges[] = {{control.width() / 2, 0},
                                {control.width() / 2, control.height() - 1},
                                {0, control.height() / 2},
                                {control.width() - 1, control.height() / 2}};
        for (QPoint edge : edges) {
          if (std::abs(qGray(control.pixel(edge)) - background) < 48) {
            faint.push_back(std::string(c.name) + " " + std::to_string(id) + " at " +
                            std::to_string(edge.x()) + "," + std::to_string(edge.y()));
          }
        }
      }
      PressKey(window, Qt::Key_Escape);
    });
    dlg_.DoModal();
    theApp.m_pMainWnd = &dlg_;
  }
  QApplication::setPalette(before);
  EXPECT_TRUE(faint.empty()) << "faint border: " << faint.front();
}

TEST_F(MainDialogTest, MinimisedItDrawsItsIconCentredWithTheOddPixelLeftAndTop) {
  struct Case {
    int width, height;
    int x, y;  // (size - 32 + 1) / 2, truncated toward zero
  };
  const Case cases[] = {
      {100, 80, 34, 24},
      {101, 81, 35, 25},
      {33, 32, 1, 0},
      {20, 21, -5, -5},
  };
  QImage icon;
  std::vector<std::string> failures;
  bool erasedOnly = true;
  bool untouchedWhenNotIconic = true;
  WhenDialogOpens([&](QDialog* window) {
    HWND hwnd = HwndOf(window);
    icon = dialogs::IconImageOf(dlg_.m_hIcon);
    for (const Case& c : cases) {
      window->setFixedSize(c.width, c.height);
      QImage image(c.width, c.height, QImage::Format_ARGB32);

      dialogs::ForceIconic(hwnd, false);
      image.fill(kUnpainted);
      dialogs::PaintWindowInto(hwnd, &image);
      untouchedWhenNotIconic = untouchedWhenNotIconic && image.pixel(c.width / 2, c.height / 2) == kUnpainted;

      dialogs::ForceIconic(hwnd, true);
      image.fill(kUnpainted);
      dialogs::PaintWindowInto(hwnd, &image);
      if (!ShowsIconAt(image, icon, c.x, c.y)) {
        failures.push_back(std::to_string(c.width) + "x" + std::to_string(c.height));
      }
      // WM_ICONERASEBKGND filled the background: nothing is left unpainted.
      erasedOnly = erasedOnly && image.pixel(0, c.height - 1) != kUnpainted;
    }
    dialogs::ForceIconic(hwnd, false);
    PressKey(window, Qt::Key_Escape);
  });
  dlg_.DoModal();
  ASSERT_FALSE(icon.isNull());
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_TRUE(erasedOnly);
  EXPECT_TRUE(untouchedWhenNotIconic);
}

}  // namespace
}  // namespace tarnwick::testing
