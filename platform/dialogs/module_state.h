// SPDX-License-Identifier: MIT
// The framework's module state: the application object, the registered
// window classes and the resource modules. Made on first use, so it exists
// before any other static object of the program asks for it, and never
// destroyed, since threads may still run while the process exits.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/dialogs/resources.h"

class CWinApp;

namespace tarnwick::dialogs {

struct ResourceNode {
  HINSTANCE instance;
  const ResourceModule* module;
};

struct ModuleState {
  CWinApp* currentApp = nullptr;
  DWORD commonControlClasses = 0;  // ICC_* of InitCommonControlsEx
  bool richEdit2 = false;
  std::vector<ResourceNode> resources;  // search order: first to last
  std::uintptr_t lastInstance = 0;
  void (*firstPaint)() = nullptr;
  // The main thread, which runs the QApplication: the state is first made
  // during static initialisation, on that thread.
  std::thread::id uiThread = std::this_thread::get_id();
};

ModuleState& GetModuleState();

// Whether dialogs can make windows of this class.
bool IsWindowClassRegistered(const WCHAR* className);

}  // namespace tarnwick::dialogs
