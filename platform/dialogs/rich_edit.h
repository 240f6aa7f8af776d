// SPDX-License-Identifier: MIT
// The rich-edit control for plain text: a text view whose selection is the
// control's selection, edited by WM_CLEAR and EM_REPLACESEL.
#pragma once

#include <QPlainTextEdit>

#include "platform/dialogs/window_impl.h"

namespace tarnwick::dialogs {

class RichEditImpl : public WindowImpl {
 public:
  RichEditImpl(int id, DWORD style, QWidget* parent);
  LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  QPlainTextEdit* edit() const { return edit_; }

 private:
  void SetSelection(long start, long end);
  void ReplaceSelection(LPCWSTR text);

  QPlainTextEdit* edit_;
};

// The control's text with CR LF and lone CR as line breaks of the view.
// With `linesPerBlock`, the breaks within each group of that many lines are
// line separators, so that the lines share a text block.
QString NormaliseLineBreaks(LPCWSTR text, int linesPerBlock = 0);

}  // namespace tarnwick::dialogs
