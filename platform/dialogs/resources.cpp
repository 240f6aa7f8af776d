// SPDX-License-Identifier: MIT
// The resource-module chain and lookups in it.
#include "platform/dialogs/resources.h"

#include <algorithm>
#include <string_view>

#include "platform/dialogs/module_state.h"

namespace tarnwick::dialogs {
namespace {

// Keeps the chain of registered resource modules in the shared ModuleState and answers lookups by
// scanning their tables in order. Each Find function wraps its scan of one module in a lambda and
// hands it to Search, which picks the modules to run it on. Results point into the modules' own
// tables, so a module's data must outlive its registration and every result still in use.
UINT IdOf(LPCWSTR name) {
  return static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name) & 0xFFFF);
}

const ResourceModule* ModuleOf(HINSTANCE instance) {
  for (const ResourceNode& node : GetModuleState().resources) {
    if (node.instance == instance) return node.module;
  }
  return nullptr;
}

// A non-null handle confines the search to that module, with no fallback to the chain. An unknown
// handle makes ModuleOf return null, so each `find` must accept a null module. In a chain search
// the first non-null result wins.
template <typename Find>
auto Search(HINSTANCE instance, Find find) -> decltype(find(nullptr)) {
  if (instance != nullptr) return find(ModuleOf(instance));
  for (const ResourceNode& node : GetModuleState().resources) {
    if (auto found = find(node.module)) return found;
  }
  return nullptr;
}

}  // namespace

HINSTANCE RegisterResourceModule(const ResourceModule* module) {
  ModuleState& state = GetModuleState();
  // Handles are counter values (1, 2, 3), not addresses. Counting up before use keeps null free to
  // mean "search the chain", and a handle is not given out again after its module leaves.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(++state.lastInstance);
  state.resources.insert(state.resources.begin(), ResourceNode{instance, module});
  return instance;
}

void UnregisterResourceModule(HINSTANCE instance) {
  auto& resources = GetModuleState().resources;
  // The remaining modules keep their order, and so their precedence; an unknown handle changes
  // nothing.
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [instance](const ResourceNode& node) {
                                   return node.instance == instance;
                                 }),
                  resources.end());
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, LPCWSTR name) {
  // Only integer names can match. Without this test IdOf would cut a string pointer to its low 16
  // bits, which could equal some unrelated id.
  if (!IS_INTRESOURCE(name)) return nullptr;
  UINT id = IdOf(name);
  return Search(instance, [id](const ResourceModule* module) -> const DialogTemplate* {
    if (module == nullptr) return nullptr;
    for (std::size_t i = 0; i < module->dialogCount; ++i) {
      if (module->dialogs[i]->id == id) return module->dialogs[i];
    }
    return nullptr;
  });
}

const IconGroupResource* FindIconGroup(HINSTANCE instance, LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  UINT id = IdOf(name);
  return Search(instance, [id](const ResourceModule* module) -> const IconGroupResource* {
    if (module == nullptr) return nullptr;
    for (std::size_t i = 0; i < module->iconGroupCount; ++i) {
      if (module->iconGroups[i].id == id) return &module->iconGroups[i];
    }
    return nullptr;
  });
}

const IconGroupResource* FirstIconGroup(HINSTANCE instance) {
  return Search(instance, [](const ResourceModule* module) -> const IconGroupResource* {
    // Null for a module without icons lets a chain search go on to the next one.
    return module && module->iconGroupCount > 0 ? &module->iconGroups[0] : nullptr;
  });
}

const StringResource* FindString(HINSTANCE instance, UINT id) {
  return Search(instance, [id](const ResourceModule* module) -> const StringResource* {
    if (module == nullptr) return nullptr;
    for (std::size_t i = 0; i < module->stringCount; ++i) {
      if (module->strings[i].id == id) return &module->strings[i];
    }
    return nullptr;
  });
}

const VersionResource* FindVersion(HINSTANCE instance) {
  return Search(instance, [](const ResourceModule* module) -> const VersionResource* {
    return module ? module->version : nullptr;
  });
}

HINSTANCE FindResourceModule(LPCWSTR name, LPCWSTR type) {
  UINT kind = IdOf(type);
  for (const ResourceNode& node : GetModuleState().resources) {
    bool found = false;
    // Registered handles are never null, so each of these lookups stays within this node's module.
    if (kind == IdOf(RT_GROUP_ICON)) found = FindIconGroup(node.instance, name) != nullptr;
    if (kind == IdOf(RT_DIALOG)) found = FindDialogTemplate(node.instance, name) != nullptr;
    if (kind == IdOf(RT_STRING)) found = FindString(node.instance, IdOf(name)) != nullptr;
    if (found) return node.instance;
  }
  return nullptr;
}

}  // namespace tarnwick::dialogs

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax <= 0) return 0;
  const tarnwick::dialogs::StringResource* string = tarnwick::dialogs::FindString(instance, id);
  std::u16string_view text = string && string->text ? string->text : u"";
  // One unit is kept for the terminator: "Hello" with bufferMax 4 copies 3 units, then the zero,
  // and returns 3. A missing string still leaves an empty, terminated buffer.
  int length = static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(bufferMax - 1)));
  std::copy_n(text.data(), length, buffer);
  buffer[length] = 0;
  return length;
}
