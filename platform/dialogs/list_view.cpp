// SPDX-License-Identifier: MIT
// The list-view control: its table model, its Qt view and its messages.
#include "platform/dialogs/list_view.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include "platform/dialogs/focus_frame.h"
#include "platform/dialogs/row_tips.h"
#include "platform/dialogs/whole_borders.h"

namespace tarnwick::dialogs {
namespace {

// A table view that shows its focus even without a current row to draw it
// on (an empty list), and whose rows are one line of its font high.
class ReportView : public QTableView {
 public:
  explicit ReportView(QWidget* parent) : QTableView(parent) { FitRowsToFont(); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QTableView::paintEvent(event);
    if (hasFocus() && !currentIndex().isValid()) PaintFocusFrame(viewport());
  }
  void focusInEvent(QFocusEvent* event) override {
    QTableView::focusInEvent(event);
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QTableView::focusOutEvent(event);
    viewport()->update();
  }
  void changeEvent(QEvent* event) override {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) FitRowsToFont();
  }
  // Ctrl+C copies the selected rows, top to bottom: cells separated by tabs,
  // rows by newlines, as a spreadsheet takes them.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      CopySelectedRows();
      event->accept();
      return;
    }
    QTableView::keyPressEvent(event);
  }
  // The keys move between rows as in a list view: Home and End go to the
  // first and the last row, Left and Right scroll the columns.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    const QModelIndex current = currentIndex();
    const int rows = model() != nullptr ? model()->rowCount() : 0;
    const int column = current.isValid() ? current.column() : 0;
    switch (action) {
      case MoveHome:
        return rows > 0 ? model()->index(0, column) : current;
      case MoveEnd:
        return rows > 0 ? model()->index(rows - 1, column) : current;
      case MoveLeft:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return current;
      case MoveRight:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return current;
      default:
        return QTableView::moveCursor(action, modifiers);
    }
  }

 private:
  void CopySelectedRows() {
    if (model() == nullptr) return;
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& row : rows) {
      QStringList cells;
      for (int column = 0; column < model()->columnCount(); ++column) {
        cells << model()->index(row.row(), column).data(Qt::DisplayRole).toString();
      }
      lines << cells.join(u'\t');
    }
    QApplication::clipboard()->setText(lines.join(u'\n'));
  }
  void FitRowsToFont() {
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  }
};

// Each cell reads in its own direction, from its text (an IPv6 prefix in
// a right-to-left layout stays as it is written), and keeps to its
// column's side of the layout.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The side must be worked out while the option still has the layout's direction. In a
    // right-to-left layout a left-aligned column resolves to the right here.
    const Qt::Alignment side =
        QStyle::visualAlignment(option->direction, option->displayAlignment) &
        Qt::AlignHorizontal_Mask;
    // AlignAbsolute keeps the resolved side from being mirrored again once the direction below
    // follows the text.
    option->displayAlignment =
        (option->displayAlignment & ~Qt::AlignHorizontal_Mask) | side | Qt::AlignAbsolute;
    option->direction = option->text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  }

 public:
  // A cell whose text is cut short shows the whole of it as its tooltip,
  // above the row's own tooltip if it has one.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() == QEvent::ToolTip && index.isValid()) {
      QStyleOptionViewItem cell = option;
      initStyleOption(&cell, index);
      const QSize needed = sizeHint(cell, index);
      if (!cell.text.isEmpty() && needed.width() > option.rect.width()) {
        const QString rowTip = index.data(Qt::ToolTipRole).toString();
        QToolTip::showText(event->globalPos(),
                           rowTip.isEmpty() ? cell.text : cell.text + u'\n' + rowTip, view,
                           option.rect);
        return true;
      }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
};

// Only the low two bits of the format hold the alignment; other flags are ignored, and anything
// but right or centre counts as left.
Qt::Alignment AlignmentOf(int format) {
  switch (format & 0x3) {
    case LVCFMT_RIGHT:
      return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// Copies the text, so the sender's buffer need only last as long as the message. Null gives an
// empty string.
QString TextOf(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

}  // namespace

int ListViewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListViewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ListViewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const std::vector<QString>& cells = rows_[static_cast<std::size_t>(index.row())];
  std::size_t column = static_cast<std::size_t>(index.column());
  if (role == Qt::DisplayRole) return column < cells.size() ? cells[column] : QString();
  if (role == Qt::ToolTipRole && !cells.empty()) {
    const std::u16string tip = RowToolTip(cells[0].toStdU16String());
    return tip.empty() ? QVariant() : QVariant(QString::fromStdU16String(tip));
  }
  // A screen reader that lands on any cell of a row hears the whole row,
  // each cell after its column's heading.
  if (role == Qt::AccessibleTextRole) {
    QStringList parts;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      parts << columns_[c].heading + ": " + (c < cells.size() ? cells[c] : QString());
    }
    return parts.join(QStringLiteral(", "));
  }
  if (role == Qt::TextAlignmentRole && column < columns_.size()) {
    return QVariant::fromValue(AlignmentOf(columns_[column].format));
  }
  return {};
}

QVariant ListViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The rows' headers are not shown, but screen readers find them: each
  // is named after its row's first cell.
  if (orientation == Qt::Vertical && (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) &&
      section >= 0 && section < static_cast<int>(rows_.size())) {
    const std::vector<QString>& cells = rows_[static_cast<std::size_t>(section)];
    const QString first = cells.empty() ? QString() : cells.front();
    return first.isEmpty() ? QStringLiteral("Row %1").arg(section + 1) : first;
  }
  if (orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(columns_.size())) {
    return {};
  }
  const Column& column = columns_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return column.heading;
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(column.format));
  return {};
}

// Returns the index really used: asking for 9 with two columns appends at 2. A negative index is
// refused with -1.
int ListViewModel::InsertColumn(int index, const QString& heading, int format) {
  int count = static_cast<int>(columns_.size());
  if (index < 0) return -1;
  if (index > count) index = count;
  // Views must hear of the clamped position before the columns change. In a refill the enclosing
  // reset already covers it, so no separate notice is sent.
  if (!refilling_) beginInsertColumns(QModelIndex(), index, index);
  columns_.insert(columns_.begin() + index, Column{heading, format});
  // Cells after the new column move one place to the right.
  for (auto& cells : rows_) {
    // A row {a, b, c} with a column inserted at 1 becomes {a, empty, b, c}. Rows that end at or
    // before the index stay as they are, as their absent cells read as empty anyway.
    if (static_cast<int>(cells.size()) > index) cells.insert(cells.begin() + index, QString());
  }
  if (!refilling_) endInsertColumns();
  return index;
}

int ListViewModel::InsertRow(int index, const QString& text) {
  int count = static_cast<int>(rows_.size());
  if (index < 0) return -1;
  if (index > count) index = count;
  if (!refilling_) beginInsertRows(QModelIndex(), index, index);
  // A new row starts with its first cell only; SetCell lengthens it as needed.
  std::vector<QString> cells(1, text);
  if (index == count) {
    rows_.push_back(std::move(cells));
  } else {
    rows_.insert(rows_.begin() + index, std::move(cells));
  }
  if (!refilling_) endInsertRows();
  return index;
}

bool ListViewModel::SetCell(int row, int column, const QString& text) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
      column >= static_cast<int>(columns_.size())) {
    return false;
  }
  std::vector<QString>& cells = rows_[static_cast<std::size_t>(row)];
  // Grows the row just far enough: setting column 3 of a row with one cell makes it four cells
  // long, with 1 and 2 empty.
  if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<std::size_t>(column) + 1);
  cells[static_cast<std::size_t>(column)] = text;
  // Within a refill the closing reset makes the views read every cell again.
  if (!refilling_) {
    QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
  }
  return true;
}

bool ListViewModel::DeleteRow(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  if (!refilling_) beginRemoveRows(QModelIndex(), row, row);
  if (row == 0) {
    rows_.pop_front();
  } else {
    rows_.erase(rows_.begin() + row);
  }
  if (!refilling_) endRemoveRows();
  return true;
}

// The columns stay. Within a refill the rows are cleared silently, as part of the reset already
// begun.
void ListViewModel::DeleteAllRows() {
  if (!refilling_) beginResetModel();
  rows_.clear();
  if (!refilling_) endResetModel();
}

// Repeated calls join the refill under way, so that beginResetModel and endResetModel stay paired
// one to one.
void ListViewModel::BeginRefill() {
  if (refilling_) return;
  beginResetModel();
  refilling_ = true;
}

void ListViewModel::EndRefill() {
  if (!refilling_) return;
  // Cleared before the views are told, so that a change made in answer to the reset sends its own
  // notices again.
  refilling_ = false;
  endResetModel();
}

ListViewImpl::ListViewImpl(int id, DWORD style, QWidget* parent)
    : WindowImpl(id, style), view_(new ReportView(parent)), model_(new ListViewModel(view_)) {
  view_->setModel(model_);
  view_->setItemDelegate(new CellDelegate(view_));
  view_->setShowGrid(false);
  view_->setWordWrap(false);
  view_->setCornerButtonEnabled(false);
  // Tab moves the focus on to the next control, as in every dialog.
  view_->setTabKeyNavigation(false);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows may be selected (Shift and Ctrl extend the selection),
  // unless the style asks for one.
  view_->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                  : QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* header = view_->horizontalHeader();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if ((style & WS_BORDER) == 0) view_->setFrameShape(QFrame::NoFrame);
  RepaintFocusFrameOnScroll(view_);
  KeepWholeBorders(view_);
  SetWidget(view_);
}

void ListViewImpl::BeginChange() {
  // Later changes of the same command share the timer that the first one started.
  if (changing_) return;
  changing_ = true;
  view_->setUpdatesEnabled(false);
  // A zero timer fires once control is back in the event loop, after the running command. With the
  // view as its context, the call is dropped if the view is destroyed first.
  QTimer::singleShot(0, view_, [this] {
    changing_ = false;
    // The refill ends before updates are turned on, so the next repaint finds the complete model.
    // Without a refill this does nothing.
    model_->EndRefill();
    view_->setUpdatesEnabled(true);
  });
}

void ListViewImpl::RefillWhereNothingIsLost() {
  // A reset drops the current row, the selection and the scroll position. If there is any of these
  // to keep, the change goes to the view row by row instead. Call BeginChange first, as its timer
  // is what ends the refill.
  if (view_->currentIndex().isValid() || view_->selectionModel()->hasSelection() ||
      view_->verticalScrollBar()->value() != 0 || view_->horizontalScrollBar()->value() != 0) {
    return;
  }
  model_->BeginRefill();
}

void ListViewImpl::ShowFromTheTop() {
  // Clears the current index along with the selection.
  view_->selectionModel()->clear();
  view_->verticalScrollBar()->setValue(0);
  view_->horizontalScrollBar()->setValue(0);
  // The rows that this change puts into the empty list reach the view as
  // one reset when the change ends, not one by one: with nothing shown or
  // selected, a reset loses nothing.
  model_->BeginRefill();
}

// Failed insertions answer -1, since 0 is a valid index; failed deletions and text changes answer
// FALSE.
LRESULT ListViewImpl::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case LVM_GETITEMCOUNT:
      return model_->rowCount();
    case LVM_DELETEITEM: {
      BeginChange();
      RefillWhereNothingIsLost();
      bool deleted = model_->DeleteRow(static_cast<int>(wParam));
      // Removing the last remaining row leaves the list in the same state as deleting all of them.
      if (deleted && model_->rowCount() == 0) ShowFromTheTop();
      return deleted ? TRUE : FALSE;
    }
    case LVM_DELETEALLITEMS:
      BeginChange();
      // Outside a refill this resets the view at once; the refill that follows then gathers the
      // rows inserted next.
      model_->DeleteAllRows();
      ShowFromTheTop();
      return TRUE;
    case LVM_INSERTITEMW: {
      const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      // Only a whole row can be inserted, through its first column; the other cells are filled
      // with LVM_SETITEMTEXTW.
      if (item == nullptr || item->iSubItem != 0) return -1;
      BeginChange();
      RefillWhereNothingIsLost();
      // The text pointer is read only if the mask declares it; otherwise the row starts with an
      // empty cell.
      QString text = (item->mask & LVIF_TEXT) ? TextOf(item->pszText) : QString();
      return model_->InsertRow(item->iItem, text);
    }
    case LVM_SETITEMTEXTW: {
      const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      if (item == nullptr) return FALSE;
      BeginChange();
      // The row comes from wParam and the column from the item. The mask is not consulted, and a
      // null text empties the cell. A text change starts no refill of its own.
      return model_->SetCell(static_cast<int>(wParam), item->iSubItem, TextOf(item->pszText))
                 ? TRUE
                 : FALSE;
    }
    case LVM_INSERTCOLUMNW: {
      const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (column == nullptr) return -1;
      QString heading = (column->mask & LVCF_TEXT) ? TextOf(column->pszText) : QString();
      int format = (column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT;
      int index = model_->InsertColumn(static_cast<int>(wParam), heading, format);
      // The returned index is used rather than wParam, which may have been clamped. Without a
      // width in the mask, or with a negative one, the header's own default stays.
      if (index >= 0 && (column->mask & LVCF_WIDTH) && column->cx >= 0) {
        view_->horizontalHeader()->resizeSection(index, column->cx);
      }
      return index;
    }
    default:
      return WindowImpl::DefProc(message, wParam, lParam);
  }
}

}  // namespace tarnwick::dialogs
