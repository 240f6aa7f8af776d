// SPDX-License-Identifier: MIT
// The baseline of the start-up benchmark: a bare Qt program that shows a
// dialog with the same widgets at the same places, and ends at its first
// paint.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// A fixed-size dialog is filled with widgets at fixed positions and run by exec(), whose event
// loop delivers the paint event that ends the process. The return in main is therefore reached
// only if the dialog closes before it is painted.
class Dialog : public QDialog {
 protected:
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    // _exit skips destructors and exit handlers, so teardown adds nothing to the run time.
    _exit(0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  Dialog dialog;
  dialog.setWindowTitle(QStringLiteral("Tarnwick"));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSize(8);
  dialog.setFont(font);
  dialog.setFixedSize(721, 280);
  auto button = [&](const char* text, QRect rect) {
    // The dialog is the parent and deletes the button, so the plain pointer needs no owner.
    auto* b = new QPushButton(QString::fromLatin1(text), &dialog);
    b->setGeometry(rect);
    return b;
  };
  button("List Available Network", {42, 28, 137, 26})->setDefault(true);
  button("Cancel", {117, 104, 74, 24});
  button("Check for Network ", {35, 68, 144, 23});
  button("Stop", {25, 102, 88, 26});
  auto* view = new QTreeView(&dialog);
  // setModel takes no ownership, so the view is made the model's parent.
  auto* model = new QStandardItemModel(0, 3, view);
  model->setHorizontalHeaderLabels({"Available Networks", "Internet Status", "Type"});
  view->setModel(model);
  view->setRootIsDecorated(false);
  // The header has its three sections only once the model is set.
  for (int column = 0; column < 3; ++column) view->header()->resizeSection(column, 150);
  view->setGeometry(208, 26, 474, 120);
  auto* pane = new QPlainTextEdit(&dialog);
  pane->setReadOnly(true);
  pane->setEnabled(false);
  pane->setGeometry(208, 153, 480, 112);
  dialog.setWindowModality(Qt::WindowModal);
  return dialog.exec();
}
