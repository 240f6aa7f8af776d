// SPDX-License-Identifier: MIT
// Push buttons and static controls (text and icon).
#pragma once

#include <QLabel>
#include <QPushButton>

#include "platform/dialogs/window_impl.h"

namespace tarnwick::dialogs {

class ButtonImpl : public WindowImpl {
 public:
  // A click sends WM_COMMAND/BN_CLICKED with the button's id to `dialog`.
  ButtonImpl(int id, DWORD style, const QString& text, QWidget* parent, HWND dialog);
  QPushButton* button() const { return button_; }
  bool isDefault() const { return (style() & BS_TYPEMASK) == BS_DEFPUSHBUTTON; }

 private:
  QPushButton* button_;
};

class StaticImpl : public WindowImpl {
 public:
  StaticImpl(int id, DWORD style, const QString& text, QWidget* parent);
  QLabel* label() const { return label_; }
  void SetIcon(HICON icon);

 private:
  QLabel* label_;
};

// A control text without mnemonic markers: "&&" is "&", a lone "&" goes.
QString WithoutMnemonics(const QString& text);

}  // namespace tarnwick::dialogs
