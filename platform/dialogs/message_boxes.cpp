// SPDX-License-Identifier: MIT
// Message boxes. On the UI thread a box is modal to its owner. From another
// thread the request is posted to the UI thread as a queued call (never a
// blocking queued connection, which could deadlock at shutdown), the box is
// shown there owned by the main window but not modal, and the calling
// thread waits for the answer. Once the main window has closed, the
// program is ending: such boxes go from the screen unanswered, and their
// threads end with the process inside them, as on the designed-for
// platform, rather than run on into a program that is going away.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dialogs/message_boxes.h"
#include "platform/dialogs/testing.h"
#include "platform/dialogs/user.h"
#include "platform/dialogs/window_impl.h"
#include "platform/dialogs/window_stacking.h"
#include "platform/dialogs/winapp.h"

namespace tarnwick::dialogs {
namespace {

struct PendingBox {
  MessageBoxRequest request;
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool abandoned = false;  // gone from the screen unanswered: the program is ending
  int answer = IDCANCEL;
  QPointer<QMessageBox> box;  // UI thread only
};

// Shared with threads that may still wait while the process exits: never
// destroyed.
struct Coordinator {
  std::mutex mutex;
  bool accepting = true;  // false once the main window has closed
  std::vector<std::shared_ptr<PendingBox>> pending;
  MessageBoxPresenter* presenter = nullptr;  // UI thread only
};

Coordinator& TheCoordinator() {
  static Coordinator* coordinator = new Coordinator();
  return *coordinator;
}

struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton escape;
};

ButtonSet ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE:
      return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::NoButton};
    case MB_YESNOCANCEL:
      return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_YESNO:
      return {QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton};
    case MB_RETRYCANCEL:
      return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel};
    default:
      return {QMessageBox::Ok, QMessageBox::Ok};
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int ResultOf(int button) {
  switch (button) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Abort:
      return IDABORT;
    case QMessageBox::Retry:
      return IDRETRY;
    case QMessageBox::Ignore:
      return IDIGNORE;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDCANCEL;
  }
}

std::unique_ptr<QMessageBox> MakeBox(const MessageBoxRequest& request, QWidget* parent) {
  ButtonSet set = ButtonsOf(request.type);
  auto box = std::make_unique<QMessageBox>(
      IconOf(request.type), QString::fromStdU16String(request.caption),
      QString::fromStdU16String(request.text), set.buttons, parent);
  box->setTextFormat(Qt::PlainText);
  if (set.escape != QMessageBox::NoButton) box->setEscapeButton(set.escape);
  return box;
}

void Answer(const std::shared_ptr<PendingBox>& pending, int result, bool release = false) {
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    if (pending->done || (pending->abandoned && !release)) return;
    pending->done = true;
    pending->answer = result;
  }
  pending->answered.notify_all();
  Coordinator& coordinator = TheCoordinator();
  std::lock_guard<std::mutex> lock(coordinator.mutex);
  auto& list = coordinator.pending;
  list.erase(std::remove(list.begin(), list.end(), pending), list.end());
}

// The main window, read on the UI thread, which alone changes it.
HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main != nullptr && ::IsWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
}

// Asks once more for the box's activation when its window is first exposed
// (mapped): an activation asked for before the map goes by the last input
// the program had seen, which on a busy machine can be older than that of
// the window with the keyboard, and a window manager may then refuse it.
class ActivateOnceMapped : public QObject {
 public:
  explicit ActivateOnceMapped(QWidget* box) : QObject(box), box_(box) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Expose && box_->isVisible()) {
      deleteLater();
      QTimer::singleShot(0, box_, [box = box_] {
        if (!box->isActiveWindow()) {
          box->raise();
          box->activateWindow();
        }
      });
    }
    return false;
  }

 private:
  QWidget* box_;
};

// The window of the main dialog's that is on top: the latest modal window
// it owns (the About box, a box of the UI thread), else the dialog itself.
QWidget* TopWindowOf(QWidget* main) {
  QWidget* modal = QApplication::activeModalWidget();
  for (QWidget* w = modal; w != nullptr; w = w->parentWidget()) {
    if (w == main) return modal;
  }
  return main;
}

// On the UI thread: shows a box that another thread waits for. It is owned
// by the main window (its Qt parent) but transient for the window of the
// dialog's on top, so that every window manager keeps it above all of them
// (on X11 transient for that window, not for Qt's group leader; on Wayland
// its parent), and Qt counts it as part of that window: a modal run there
// (the About box) does not block it. It is not modal itself: the dialog
// and the About box stay usable while it waits. It stays out of the
// taskbar and is made active as it shows.
void Present(const std::shared_ptr<PendingBox>& pending) {
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    if (pending->done || pending->abandoned) return;
  }
  pending->request.owner = MainWindow();
  Coordinator& coordinator = TheCoordinator();
  if (coordinator.presenter != nullptr) {
    std::weak_ptr<PendingBox> weak = pending;
    coordinator.presenter->Show(pending->request, [weak](int result) {
      if (auto box = weak.lock()) Answer(box, result);
    });
    return;
  }
  WindowImpl* owner = FindWindowImpl(pending->request.owner);
  QMessageBox* box = MakeBox(pending->request, owner ? owner->widget() : nullptr).release();
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  pending->box = box;
  QObject::connect(box, &QMessageBox::finished, box, [pending, box](int) {
    Answer(pending, ResultOf(box->standardButton(box->clickedButton())));
  });
  if (owner != nullptr) {
    box->winId();  // its window, made now so that it is shown as set up here
    SetTransientFor(box, TopWindowOf(owner->widget()));
    KeepOutOfTaskbar(box);
  }
  box->show();
  box->raise();
  box->activateWindow();
  // Asked again once the window manager has mapped it: an activation asked
  // for before the map goes by the last input the program had seen, which a
  // busy machine can leave behind the window that has the keyboard now.
  if (QWindow* handle = box->windowHandle()) handle->installEventFilter(new ActivateOnceMapped(box));
}

int ShowOnUiThread(const MessageBoxRequest& request) {
  Coordinator& coordinator = TheCoordinator();
  if (coordinator.presenter != nullptr) return coordinator.presenter->ShowModal(request);
  WindowImpl* owner = FindWindowImpl(request.owner);
  std::unique_ptr<QMessageBox> box = MakeBox(request, owner ? owner->widget() : nullptr);
  box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  int button = box->exec();
  return ResultOf(button);
}

int ShowForOtherThread(MessageBoxRequest request) {
  Coordinator& coordinator = TheCoordinator();
  auto pending = std::make_shared<PendingBox>();
  pending->request = std::move(request);
  {
    std::lock_guard<std::mutex> lock(coordinator.mutex);
    QCoreApplication* app = QCoreApplication::instance();
    coordinator.pending.push_back(pending);
    // Posted while holding the lock: the application cannot go away in
    // between, as shutting down takes the lock first. After the main
    // window has closed nothing is shown, and the thread waits.
    if (coordinator.accepting && app != nullptr) {
      QMetaObject::invokeMethod(app, [pending] { Present(pending); }, Qt::QueuedConnection);
    } else {
      pending->abandoned = true;
    }
  }
  std::unique_lock<std::mutex> lock(pending->mutex);
  pending->answered.wait(lock, [&] { return pending->done; });
  return pending->answer;
}

}  // namespace

void ResumeThreadMessageBoxes() {
  Coordinator& coordinator = TheCoordinator();
  std::lock_guard<std::mutex> lock(coordinator.mutex);
  coordinator.accepting = true;
}

void AbandonThreadMessageBoxes() {
  Coordinator& coordinator = TheCoordinator();
  std::vector<std::shared_ptr<PendingBox>> pending;
  {
    std::lock_guard<std::mutex> lock(coordinator.mutex);
    coordinator.accepting = false;
    pending = coordinator.pending;
  }
  for (const auto& box : pending) {
    {
      // Marked first, so that closing the box answers nothing.
      std::lock_guard<std::mutex> lock(box->mutex);
      box->abandoned = true;
    }
    if (OnUiThread() && box->box) box->box->close();
  }
}

void ReleaseAbandonedMessageBoxes() {
  Coordinator& coordinator = TheCoordinator();
  std::vector<std::shared_ptr<PendingBox>> pending;
  {
    std::lock_guard<std::mutex> lock(coordinator.mutex);
    pending = coordinator.pending;
  }
  for (const auto& box : pending) {
    bool abandoned = false;
    {
      std::lock_guard<std::mutex> lock(box->mutex);
      abandoned = box->abandoned;
    }
    if (abandoned) Answer(box, IDCANCEL, true);
  }
}

void RestackThreadMessageBoxes() {
  if (!OnUiThread()) return;
  WindowImpl* main = FindWindowImpl(MainWindow());
  if (main == nullptr || main->widget() == nullptr) return;
  QWidget* top = TopWindowOf(main->widget());
  std::vector<std::shared_ptr<PendingBox>> pending;
  {
    std::lock_guard<std::mutex> lock(TheCoordinator().mutex);
    pending = TheCoordinator().pending;
  }
  QMessageBox* newest = nullptr;
  for (const auto& box : pending) {
    if (!box->box || !box->box->isVisible()) continue;
    SetTransientFor(box->box, top);
    box->box->raise();
    newest = box->box;
  }
  if (newest != nullptr && top != main->widget()) newest->activateWindow();
}

void SetMessageBoxPresenter(MessageBoxPresenter* presenter) {
  TheCoordinator().presenter = presenter;
}

int PendingThreadMessageBoxes() {
  Coordinator& coordinator = TheCoordinator();
  std::lock_guard<std::mutex> lock(coordinator.mutex);
  return static_cast<int>(coordinator.pending.size());
}

}  // namespace tarnwick::dialogs

using namespace tarnwick::dialogs;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxRequest request{owner, text ? text : u"", caption ? caption : u"", type, false};
  if (OnUiThread()) return ShowOnUiThread(request);
  request.owner = nullptr;
  request.fromOtherThread = true;
  return ShowForOtherThread(std::move(request));
}
