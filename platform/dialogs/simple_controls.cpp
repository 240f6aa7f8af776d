// SPDX-License-Identifier: MIT
// Push buttons and static controls over Qt widgets; a click becomes WM_COMMAND.
#include "platform/dialogs/simple_controls.h"

#include "platform/dialogs/icons.h"
#include "platform/dialogs/user.h"

namespace tarnwick::dialogs {

QString WithoutMnemonics(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
        result += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    result += text[i];
  }
  return result;
}

ButtonImpl::ButtonImpl(int id, DWORD style, const QString& text, QWidget* parent, HWND dialog)
    : WindowImpl(id, style), button_(new QPushButton(text, parent)) {
  // A focused push button takes Enter, as the default button does otherwise.
  button_->setAutoDefault(true);
  button_->setDefault(isDefault());
  HWND self = hwnd();
  QObject::connect(button_, &QPushButton::clicked, button_, [dialog, self, id] {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(self));
  });
  SetWidget(button_);
}

StaticImpl::StaticImpl(int id, DWORD style, const QString& text, QWidget* parent)
    : WindowImpl(id, style), label_(new QLabel(parent)) {
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if ((style & SS_TYPEMASK) != SS_ICON) {
    label_->setWordWrap(true);
    label_->setText((style & SS_NOPREFIX) ? text : WithoutMnemonics(text));
  }
  SetWidget(label_);
}

void StaticImpl::SetIcon(HICON icon) {
  const IconObject* object = FindIcon(icon);
  if (object == nullptr) return;
  label_->setPixmap(QPixmap::fromImage(object->standard));
  // An icon static takes the size of its icon.
  label_->resize(object->standard.size());
}

}  // namespace tarnwick::dialogs
