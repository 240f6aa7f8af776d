// SPDX-License-Identifier: MIT
// The framework's module state, registered window classes and control initialisation.
#include "platform/dialogs/module_state.h"

#include <new>
#include <string_view>

#include "platform/dialogs/user.h"
#include "platform/dialogs/winapp.h"

namespace tarnwick::dialogs {

ModuleState& GetModuleState() {
  // Deliberately never destroyed (see the header).
  static ModuleState* state = new ModuleState();
  return *state;
}

bool IsWindowClassRegistered(const WCHAR* className) {
  if (className == nullptr) return false;
  std::u16string_view name(className);
  const ModuleState& state = GetModuleState();
  if (name == WC_BUTTON || name == WC_STATIC) return true;
  if (name == WC_LISTVIEW) return (state.commonControlClasses & ICC_LISTVIEW_CLASSES) != 0;
  if (name == RICHEDIT_CLASS_A || name == RICHEDIT_CLASS_W) return state.richEdit2;
  return false;
}

}  // namespace tarnwick::dialogs

using namespace tarnwick::dialogs;

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  GetModuleState().commonControlClasses |= init->dwICC;
  return TRUE;
}

BOOL AfxInitRichEdit2() {
  GetModuleState().richEdit2 = true;
  return TRUE;
}

// Controls are hosted without a container manager here: nothing to enable.
void AfxEnableControlContainer(COccManager*) {}
