// SPDX-License-Identifier: MIT
// The list-view control in report view: a table model over a deque of rows
// (deleting row 0 is O(1)) shown by a table view without grid or row
// headers, so that screen readers find a table with its columns.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <deque>
#include <vector>

#include "platform/dialogs/window_impl.h"

namespace tarnwick::dialogs {

class ListViewModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int InsertColumn(int index, const QString& heading, int format);
  // Inserts a row whose first cell holds the text; returns its index.
  int InsertRow(int index, const QString& text);
  bool SetCell(int row, int column, const QString& text);
  bool DeleteRow(int row);
  void DeleteAllRows();
  // Between these the model changes without telling its views row by row;
  // EndRefill tells them once, as a reset.
  void BeginRefill();
  void EndRefill();

 private:
  struct Column {
    QString heading;
    int format;
  };
  std::vector<Column> columns_;
  std::deque<std::vector<QString>> rows_;
  bool refilling_ = false;
};

class ListViewImpl : public WindowImpl {
 public:
  ListViewImpl(int id, DWORD style, QWidget* parent);
  LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  QTableView* view() const { return view_; }
  ListViewModel* model() const { return model_; }

 private:
  // Repainting waits until the changes of one command are done: the first
  // change turns updates off and the event loop turns them on again.
  void BeginChange();
  // An emptied list starts again at its first row, with nothing current
  // or selected.
  void ShowFromTheTop();
  // While the view shows the top of the list with nothing current or
  // selected, the rows that this change inserts or deletes reach it as one
  // reset when the change ends, which loses nothing: a table view takes
  // each single removal in time proportional to the rows after it.
  void RefillWhereNothingIsLost();

  QTableView* view_;
  ListViewModel* model_;
  bool changing_ = false;
};

}  // namespace tarnwick::dialogs
