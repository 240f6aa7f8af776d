// SPDX-License-Identifier: MIT
// The rich-edit control over a read-only text view: selection and replacement.
#include "platform/dialogs/rich_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <string_view>

#include "platform/dialogs/focus_frame.h"
#include "platform/dialogs/whole_borders.h"

namespace tarnwick::dialogs {
namespace {

constexpr int kLinesPerBlock = 128;

// The report pane's view. Read-only, its caret still moves with the keys
// and selects with Shift, as in any text view, and it draws a focus frame
// as well. Its lines are grouped into blocks (a block per line costs too
// much for a long report), so a triple click selects the line under the
// pointer itself, with its line break, where Qt would select the block.
class TextPane : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPlainTextEdit::paintEvent(event);
    if (hasFocus() && isReadOnly()) PaintFocusFrame(viewport());
  }
  void focusInEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
      doubleClickAt_ = event->position().toPoint();
      sinceDoubleClick_.start();
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    const bool tripleClick =
        event->button() == Qt::LeftButton && sinceDoubleClick_.isValid() &&
        sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
        (event->position().toPoint() - doubleClickAt_).manhattanLength() <
            QApplication::startDragDistance();
    sinceDoubleClick_.invalidate();
    if (!tripleClick) {
      QPlainTextEdit::mousePressEvent(event);
      return;
    }
    QTextCursor line = cursorForPosition(event->position().toPoint());
    line.movePosition(QTextCursor::StartOfLine);
    line.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    line.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    setTextCursor(line);
    // The selection that a middle click pastes is the line, not the word
    // that the double click before took.
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection()) {
      clipboard->setText(line.selection().toPlainText(), QClipboard::Selection);
    }
    event->accept();
  }

 private:
  QElapsedTimer sinceDoubleClick_;
  QPoint doubleClickAt_;
};

}  // namespace

QString NormaliseLineBreaks(LPCWSTR text, int linesPerBlock) {
  if (text == nullptr) return {};
  // One pass: QString::replace moves the tail of a long text once per
  // batch of matches.
  std::u16string_view source(text);
  QString result(static_cast<qsizetype>(source.size()), Qt::Uninitialized);
  QChar* out = result.data();
  int lines = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    char16_t c = source[i];
    if (c == u'\r') {
      if (i + 1 < source.size() && source[i + 1] == u'\n') ++i;
      c = u'\n';
    }
    if (c == u'\n' && linesPerBlock > 0 && ++lines % linesPerBlock != 0) {
      c = QChar::LineSeparator;
    }
    *out++ = QChar(c);
  }
  result.truncate(static_cast<qsizetype>(out - result.data()));
  return result;
}

RichEditImpl::RichEditImpl(int id, DWORD style, QWidget* parent)
    : WindowImpl(id, style), edit_(new TextPane(parent)) {
  // A disabled text view neither scrolls nor lets its text be selected, so
  // a disabled rich edit is read-only instead: only the program writes
  // into it, and it stays readable and a tab stop.
  edit_->setReadOnly((style & (ES_READONLY | WS_DISABLED)) != 0);
  if (edit_->isReadOnly()) {
    edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  RepaintFocusFrameOnScroll(edit_);
  KeepWholeBorders(edit_);
  edit_->setTabChangesFocus(true);
  edit_->setLineWrapMode((style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                                   : QPlainTextEdit::WidgetWidth);
  edit_->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                           : Qt::ScrollBarAlwaysOff);
  edit_->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                         : Qt::ScrollBarAlwaysOff);
  edit_->setUndoRedoEnabled(false);
  // Each paragraph reads in its own direction, from its text; all of them
  // start at the side where the dialog's layout starts.
  QTextOption option = edit_->document()->defaultTextOption();
  option.setTextDirection(Qt::LayoutDirectionAuto);
  option.setAlignment(
      (edit_->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
      Qt::AlignAbsolute);
  edit_->document()->setDefaultTextOption(option);
  if ((style & WS_BORDER) == 0) edit_->setFrameShape(QFrame::NoFrame);
  // Disabled later (EnableWindow), the pane still reads as a text area: its
  // usual background, and grey text dark enough to read.
  QPalette palette = edit_->palette();
  QColor text = palette.color(QPalette::Active, QPalette::Text);
  QColor base = palette.color(QPalette::Active, QPalette::Base);
  palette.setColor(QPalette::Disabled, QPalette::Base, base);
  palette.setColor(QPalette::Disabled, QPalette::Text,
                   QColor((text.red() * 2 + base.red()) / 3, (text.green() * 2 + base.green()) / 3,
                          (text.blue() * 2 + base.blue()) / 3));
  edit_->setPalette(palette);
  SetWidget(edit_);
}

void RichEditImpl::SetSelection(long start, long end) {
  QTextCursor cursor = edit_->textCursor();
  int last = edit_->document()->characterCount() - 1;
  if (start < 0) {
    // A negative start removes the selection and keeps the caret.
    cursor.clearSelection();
  } else {
    if (end < 0 || end > last) end = last;
    if (start > last) start = last;
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
  }
  edit_->setTextCursor(cursor);
}

void RichEditImpl::ReplaceSelection(LPCWSTR text) {
  QTextCursor cursor = edit_->textCursor();
  int last = edit_->document()->characterCount() - 1;
  if (cursor.selectionStart() == 0 && cursor.selectionEnd() == last) {
    // Replacing everything: one new document instead of an edit of the old,
    // with the lines grouped into blocks (a block per line costs too much
    // for a long report). Within a block lines end in line separators,
    // which read back as line breaks.
    edit_->setPlainText(NormaliseLineBreaks(text, kLinesPerBlock));
    cursor = edit_->textCursor();
    // A read-only pane's caret is where reading starts: a new text is read
    // from its first line (Up does not jump to the end, and a screen reader
    // does not start on an empty last line). An editable one's caret ends
    // after what was put in.
    cursor.movePosition(edit_->isReadOnly() ? QTextCursor::Start : QTextCursor::End);
  } else {
    cursor.insertText(NormaliseLineBreaks(text));
  }
  edit_->setTextCursor(cursor);
  // Without ES_AUTOVSCROLL the view does not follow the caret: the text
  // shows from its first line and its first column.
  if ((style() & ES_AUTOVSCROLL) == 0) {
    edit_->verticalScrollBar()->setValue(0);
    edit_->horizontalScrollBar()->setValue(0);
  }
}

LRESULT RichEditImpl::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case EM_SETSEL:
      SetSelection(static_cast<long>(static_cast<INT_PTR>(wParam)), static_cast<long>(lParam));
      return 0;
    case WM_CLEAR: {
      QTextCursor cursor = edit_->textCursor();
      if (cursor.hasSelection()) {
        cursor.removeSelectedText();
        edit_->setTextCursor(cursor);
      }
      return 0;
    }
    case EM_REPLACESEL:
      ReplaceSelection(reinterpret_cast<LPCWSTR>(lParam));
      return 0;
    default:
      return WindowImpl::DefProc(message, wParam, lParam);
  }
}

}  // namespace tarnwick::dialogs
