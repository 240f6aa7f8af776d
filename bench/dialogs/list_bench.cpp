// SPDX-License-Identifier: MIT
// A List press over N snapshot-provider networks, offscreen: from the click
// on "List Available Network" to the filled pane, with the dialog's event
// loop running the click. Reports the time per press and the heap bytes
// that the dialog holds per network afterwards. Beside it, in the same run,
// a bare Qt dialog of the same size whose button refills a tree widget
// with the same rows and puts the same report into a read-only text pane
// (and, for comparison, refills the tree alone).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QPushButton>
#include <QAbstractItemView>
#include <QTreeWidget>

#include "bench/dialogs/main_dialog_run.h"
#include "platform/dialogs/testing.h"
#include "platform/replay/replay_provider.h"
#include "res/resource.h"
#include "tests/nla/nla_blob_builder.h"

namespace {

using tarnwick::sockets::NetworkResult;

QDialog* g_window = nullptr;

// The rows and the report of the List presses by size, for the bare
// dialog, which runs after them.
struct Listing {
  std::vector<QStringList> rows;
  QString report;
};
std::map<int, Listing> g_listings;

std::vector<NetworkResult> Networks(int count) {
  std::vector<NetworkResult> results;
  results.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    NetworkResult result;
    std::string name = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0/24";
    result.name = std::u16string(name.begin(), name.end());
    result.comment = u"eth0";
    result.blob = tarnwick::test::Chain({tarnwick::test::InterfaceBlob(6, 1000000, "eth0"),
                                         tarnwick::test::ConnectivityBlob(2, 2)});
    results.push_back(std::move(result));
  }
  return results;
}

QWidget* Control(int id) {
  return tarnwick::dialogs::WidgetOf(GetDlgItem(tarnwick::dialogs::WindowOfWidget(g_window), id));
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void Press(int count) {
  auto* list = Control(IDOK);
  auto* view = qobject_cast<QAbstractItemView*>(Control(IDC_NETWORK_LIST));
  auto* pane = qobject_cast<QPlainTextEdit*>(Control(IDC_DETAILS));
  QTest::mouseClick(g_window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    list->mapTo(g_window, list->rect().center()));
  // The click runs the command at once; then the view and the pane repaint.
  QCoreApplication::processEvents();
  if (view->model()->rowCount() != count || pane->document()->isEmpty() != (count == 0)) {
    std::fprintf(stderr, "the press did not fill the dialog\n");
    std::abort();
  }
}

void BM_ListPress(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  using tarnwick::replay::ReplayProvider;
  tarnwick::sockets::InstallProvider(std::make_shared<ReplayProvider>(Networks(count)));
  Press(count);  // the same rows are there before every timed press
  for (auto _ : state) Press(count);
  auto* view = qobject_cast<QAbstractItemView*>(Control(IDC_NETWORK_LIST));
  Listing& listing = g_listings[count];
  listing = Listing{};
  for (int r = 0; r < view->model()->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < 3; ++c) cells << view->model()->index(r, c).data().toString();
    listing.rows.push_back(cells);
  }
  listing.report = qobject_cast<QPlainTextEdit*>(Control(IDC_DETAILS))->toPlainText();
  // Heap held per network: an empty listing against a full one.
  tarnwick::sockets::InstallProvider(std::make_shared<ReplayProvider>());
  Press(0);
  std::size_t empty = HeapInUse();
  tarnwick::sockets::InstallProvider(std::make_shared<ReplayProvider>(Networks(count)));
  std::size_t withResults = HeapInUse();
  Press(count);
  std::size_t full = HeapInUse();
  state.counters["bytes_per_network"] =
      static_cast<double>(full - withResults) / static_cast<double>(count);
  state.counters["networks"] = count;
  (void)empty;
  tarnwick::sockets::InstallProvider(nullptr);
}
BENCHMARK(BM_ListPress)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare dialog: a button, a tree widget and a read-only text pane at the
// main dialog's size, font and control rectangles.
class BareDialog {
 public:
  BareDialog(const Listing& listing, bool withPane) : listing_(listing), withPane_(withPane) {
    window_.setFont(g_window->font());
    window_.setFixedSize(g_window->size());
    button_ = new QPushButton(QStringLiteral("List"), &window_);
    button_->setGeometry(Control(IDOK)->geometry());
    tree_ = new QTreeWidget(&window_);
    tree_->setGeometry(Control(IDC_NETWORK_LIST)->geometry());
    tree_->setHeaderLabels({"Available Networks", "Internet Status", "Type"});
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    pane_ = new QPlainTextEdit(&window_);
    pane_->setGeometry(Control(IDC_DETAILS)->geometry());
    pane_->setReadOnly(true);
    pane_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QObject::connect(button_, &QPushButton::clicked, [this] { Refill(); });
    window_.show();
    (void)QTest::qWaitForWindowExposed(&window_);
  }

  void Press() {
    QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      button_->geometry().center());
    QCoreApplication::processEvents();
    if (tree_->topLevelItemCount() != static_cast<int>(listing_.rows.size())) {
      std::fprintf(stderr, "the press did not fill the bare dialog\n");
      std::abort();
    }
  }

 private:
  void Refill() {
    tree_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(listing_.rows.size()));
    for (const QStringList& cells : listing_.rows) items.append(new QTreeWidgetItem(cells));
    tree_->addTopLevelItems(items);
    if (withPane_) pane_->setPlainText(listing_.report);
  }

  const Listing& listing_;
  bool withPane_;
  QDialog window_;
  QPushButton* button_;
  QTreeWidget* tree_;
  QPlainTextEdit* pane_;
};

void BM_BareRefill(benchmark::State& state) {
  const Listing& listing = g_listings[static_cast<int>(state.range(0))];
  if (listing.rows.empty()) {
    state.SkipWithError("runs after BM_ListPress of the same size");
    return;
  }
  BareDialog bare(listing, state.range(1) != 0);
  bare.Press();
  for (auto _ : state) bare.Press();
  state.counters["networks"] = static_cast<double>(listing.rows.size());
}
// Second argument: 1 with the report pane, 0 the tree alone.
BENCHMARK(BM_BareRefill)
    ->ArgsProduct({{1000, 10000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::RunMainDialog([](QDialog* window) {
    g_window = window;
    benchmark::RunSpecifiedBenchmarks();
  });
  benchmark::Shutdown();
  return 0;
}
