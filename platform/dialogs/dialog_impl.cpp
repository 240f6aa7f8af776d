// SPDX-License-Identifier: MIT
// Dialog windows from templates; Qt key, close and paint events as messages.
#include "platform/dialogs/dialog_impl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QWindow>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/dialogs/fonts.h"
#include "platform/dialogs/icons.h"
#include "platform/dialogs/list_view.h"
#include "platform/dialogs/module_state.h"
#include "platform/dialogs/rich_edit.h"
#include "platform/dialogs/simple_controls.h"
#include "platform/dialogs/user.h"
#include "platform/dialogs/winapp.h"

namespace tarnwick::dialogs {
namespace {

QString TextOf(const WCHAR* text) { return text ? QString::fromUtf16(text) : QString(); }

Qt::WindowFlags FlagsOf(const DialogTemplate& dialogTemplate, bool owned) {
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  // A window with a taskbar button of its own is a top-level window;
  // an owned one is a dialog of its owner.
  flags |= (dialogTemplate.exStyle & WS_EX_APPWINDOW) || !owned ? Qt::Window : Qt::Dialog;
  if (dialogTemplate.style & WS_SYSMENU) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  }
  if (dialogTemplate.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (dialogTemplate.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

// A logical coordinate near `value` that falls on a whole device pixel at
// `ratio` (at 150% every even one does): a control whose edges fall between
// device pixels loses its right or bottom border line there.
int OnDevicePixel(int value, qreal ratio) {
  for (int step : {0, 1, -1, 2, -2, 3, -3}) {
    const qreal device = (value + step) * ratio;
    if (std::abs(device - std::round(device)) < 1e-6) return value + step;
  }
  return value;
}

// The control's rectangle in the dialog: mirrored in a right-to-left
// layout, as the designed-for platform mirrors a dialog, and with its edges
// on whole device pixels.
QRect PlaceControl(QRect area, int dialogWidth, Qt::LayoutDirection direction, qreal ratio) {
  if (direction == Qt::RightToLeft) area.moveLeft(dialogWidth - area.left() - area.width());
  const int left = OnDevicePixel(area.left(), ratio);
  const int top = OnDevicePixel(area.top(), ratio);
  const int right = OnDevicePixel(area.left() + area.width(), ratio);
  const int bottom = OnDevicePixel(area.top() + area.height(), ratio);
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace

DialogWindow::DialogWindow(DialogImpl* owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), owner_(owner) {}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  switch (event->key()) {
    case Qt::Key_Escape:
      if (modifiers == Qt::NoModifier) {
        owner_->PressButton(IDCANCEL);
        return;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (modifiers == Qt::NoModifier) {
        owner_->PressDefaultButton();
        return;
      }
      break;
    case Qt::Key_F10:
      // Shift+F10 is the menu key's other form: the focused control's menu
      // where it has one of its own, else the dialog's.
      if (modifiers == Qt::ShiftModifier) {
        if (QWidget* focus = focusWidget()) {
          const QPoint centre = focus->rect().center();
          QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, focus->mapToGlobal(centre));
          QCoreApplication::sendEvent(focus, &menu);
        } else {
          owner_->ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        }
        return;
      }
      break;
    case Qt::Key_F1:
      if (modifiers == Qt::NoModifier) {
        SendMessageW(owner_->hwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0), 0);
        return;
      }
      break;
    default:
      break;
  }
  QDialog::keyPressEvent(event);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // The close button is the system command SC_CLOSE; the dialog closes only
  // if its handler ends it.
  event->ignore();
  SendMessageW(owner_->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard (the menu key, Shift+F10) on a control without a menu
  // of its own: the dialog's menu, where the focus is.
  if (event->reason() == QContextMenuEvent::Keyboard) {
    owner_->ShowSystemMenu(event->globalPos());
    event->accept();
    return;
  }
  // Static controls are part of the dialog's background.
  QWidget* child = childAt(event->pos());
  if (child == nullptr || qobject_cast<QLabel*>(child) != nullptr) {
    owner_->ShowSystemMenu(event->globalPos());
    event->accept();
    return;
  }
  event->ignore();
}

void DialogWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  owner_->paintTarget = PaintTarget{&painter, rect()};
  SendMessageW(owner_->hwnd(), WM_PAINT, 0, 0);
  owner_->paintTarget = PaintTarget{};
  ModuleState& state = GetModuleState();
  if (auto observer = std::exchange(state.firstPaint, nullptr)) observer();
}

DialogImpl::DialogImpl(const DialogTemplate& dialogTemplate, QWidget* ownerWidget)
    : WindowImpl(0, dialogTemplate.style),
      window_(new DialogWindow(this, ownerWidget, FlagsOf(dialogTemplate, ownerWidget != nullptr))) {
  // A modal run blocks only the owner; a dialog without one blocks nothing,
  // and so is no modal window at all (no window manager is told it is).
  window_->setWindowModality(ownerWidget != nullptr ? Qt::WindowModal : Qt::NonModal);
  window_->setWindowTitle(TextOf(dialogTemplate.caption));
  // Alt+Space opens the system menu before any control sees the key (a
  // push button would take the space as a press).
  auto* keyMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window_);
  QObject::connect(keyMenu, &QShortcut::activated, window_,
                   [this] { ShowSystemMenu(window_->mapToGlobal(QPoint(0, 0))); });
  SetWidget(window_);
}

DialogImpl::~DialogImpl() {
  controls_.clear();
  systemMenu_.reset();
  // Owned by us, unless its owner window has gone first and taken it along.
  delete window_.data();
}

SystemMenu* DialogImpl::systemMenu() {
  if (!systemMenu_) systemMenu_ = std::make_unique<SystemMenu>(hwnd());
  return systemMenu_.get();
}

WindowImpl* DialogImpl::Control(int id) const {
  for (const auto& control : controls_) {
    if (control->id() == id) return control.get();
  }
  return nullptr;
}

void DialogImpl::PressButton(int id) {
  WindowImpl* control = Control(id);
  if (control != nullptr && control->widget() != nullptr && !control->widget()->isEnabled()) {
    return;
  }
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(control ? control->hwnd() : nullptr));
}

void DialogImpl::PressDefaultButton() {
  // The focused push button is the default while it has the focus (the
  // framework's buttons mark it so); otherwise the template's default.
  int id = IDOK;
  for (const auto& control : controls_) {
    auto* button = dynamic_cast<ButtonImpl*>(control.get());
    if (button != nullptr && button->button()->isDefault()) {
      id = button->id();
      break;
    }
  }
  PressButton(id);
}

void DialogImpl::ShowSystemMenu(QPoint globalPosition) {
  if ((style() & WS_SYSMENU) == 0) return;
  systemMenu()->Popup(window_, globalPosition);
}

void DialogImpl::SetFocusToFirstTabStop() {
  for (const auto& control : controls_) {
    DWORD s = control->style();
    if ((s & WS_TABSTOP) && (s & WS_VISIBLE) && control->widget() &&
        control->widget()->isEnabled()) {
      control->widget()->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

LRESULT DialogImpl::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageW(hwnd(), WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          window_->showMinimized();
          break;
        case SC_RESTORE:
          window_->showNormal();
          break;
        case SC_MOVE:
          if (QWindow* handle = window_->windowHandle()) handle->startSystemMove();
          break;
        case SC_KEYMENU:
          ShowSystemMenu(window_->mapToGlobal(QPoint(0, 0)));
          break;
        default:
          break;
      }
      return 0;
    case WM_CLOSE:
      PressButton(IDCANCEL);
      return 0;
    case WM_SETICON: {
      HICON& slot = wParam == ICON_BIG ? bigIcon_ : smallIcon_;
      HICON previous = slot;
      slot = reinterpret_cast<HICON>(lParam);
      const IconObject* shown = FindIcon(bigIcon_ ? bigIcon_ : smallIcon_);
      window_->setWindowIcon(shown ? shown->icon : QIcon());
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(icon(wParam == ICON_BIG));
    case WM_ICONERASEBKGND: {
      const DeviceContext* dc = FindDeviceContext(reinterpret_cast<HDC>(wParam));
      if (dc != nullptr && dc->painter != nullptr) dc->painter->fillRect(dc->bounds, dc->background);
      return TRUE;
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(bigIcon_ ? bigIcon_ : smallIcon_);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd(), &paint);
      EndPaint(hwnd(), &paint);
      return 0;
    }
    default:
      return 0;
  }
}

std::unique_ptr<DialogImpl> CreateDialogFromTemplate(const DialogTemplate& dialogTemplate,
                                                     HINSTANCE instance, HWND owner) {
  for (std::size_t i = 0; i < dialogTemplate.itemCount; ++i) {
    if (!IsWindowClassRegistered(dialogTemplate.items[i].windowClass)) return nullptr;
  }
  WindowImpl* ownerImpl = FindWindowImpl(owner);
  auto dialog = std::make_unique<DialogImpl>(dialogTemplate, ownerImpl ? ownerImpl->widget()
                                                                       : nullptr);
  DialogWindow* window = dialog->window();
  QFont font = DialogFont(dialogTemplate);
  DialogUnits units = DialogUnitsOf(font);
  window->setFont(font);
  QRect area = units.ToPixels(dialogTemplate.x, dialogTemplate.y, dialogTemplate.cx,
                              dialogTemplate.cy);
  window->setFixedSize(area.size());

  for (std::size_t i = 0; i < dialogTemplate.itemCount; ++i) {
    const DialogItemTemplate& item = dialogTemplate.items[i];
    std::u16string_view windowClass(item.windowClass);
    QString text = TextOf(item.text);
    std::unique_ptr<WindowImpl> control;
    QWidget* widget = nullptr;
    if (windowClass == WC_BUTTON) {
      auto button = std::make_unique<ButtonImpl>(item.id, item.style, text, window, dialog->hwnd());
      widget = button->button();
      widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
      control = std::move(button);
    } else if (windowClass == WC_STATIC) {
      auto label = std::make_unique<StaticImpl>(item.id, item.style, text, window);
      widget = label->label();
      widget->setFocusPolicy(Qt::NoFocus);
      control = std::move(label);
    } else if (windowClass == WC_LISTVIEW) {
      auto list = std::make_unique<ListViewImpl>(item.id, item.style, window);
      widget = list->view();
      control = std::move(list);
    } else {
      auto edit = std::make_unique<RichEditImpl>(item.id, item.style, window);
      widget = edit->edit();
      control = std::move(edit);
    }
    widget->setGeometry(PlaceControl(units.ToPixels(item.x, item.y, item.cx, item.cy),
                                     area.width(), window->layoutDirection(),
                                     window->devicePixelRatioF()));
    if (windowClass != WC_BUTTON && windowClass != WC_STATIC) {
      widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (auto* label = dynamic_cast<StaticImpl*>(control.get());
        label != nullptr && (item.style & SS_TYPEMASK) == SS_ICON && item.textOrdinal != 0) {
      label->SetIcon(LoadIconW(instance, MAKEINTRESOURCE(item.textOrdinal)));
      // The program's own icon is named after the program for screen readers.
      const IconGroupResource* programIcon = FirstIconGroup(instance);
      if (programIcon != nullptr && programIcon->id == item.textOrdinal) {
        widget->setAccessibleName(QString::fromUtf16(AfxGetAppName()));
      }
    }
    // A rich edit maps WS_DISABLED to read-only itself.
    bool richEdit = dynamic_cast<RichEditImpl*>(control.get()) != nullptr;
    if ((item.style & WS_DISABLED) && !richEdit) widget->setEnabled(false);
    if ((item.style & WS_VISIBLE) == 0) widget->hide();
    dialog->AddControl(std::move(control));
  }
  return dialog;
}

}  // namespace tarnwick::dialogs
