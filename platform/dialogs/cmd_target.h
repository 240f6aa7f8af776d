// SPDX-License-Identifier: MIT
// Command targets and message maps. A class's message map is a table of
// entries, searched in order and then in its base class's map; each entry
// binds one window message (or one command notification of a range of
// control ids) to a member function through a small typed thunk.
#pragma once

#include "platform/dialogs/win_defs.h"

class CCmdTarget;

namespace tarnwick::dialogs::msgmap {

using Thunk = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

template <typename>
struct MemberOf;
template <typename C, typename R, typename... A>
struct MemberOf<R (C::*)(A...)> {
  using type = C;
};

template <auto F>
LRESULT Command(CCmdTarget* target, WPARAM, LPARAM) {
  using C = typename MemberOf<decltype(F)>::type;
  (static_cast<C*>(target)->*F)();
  return 0;
}

template <auto F>
LRESULT SysCommand(CCmdTarget* target, WPARAM wParam, LPARAM lParam) {
  using C = typename MemberOf<decltype(F)>::type;
  (static_cast<C*>(target)->*F)(static_cast<UINT>(wParam), lParam);
  return 0;
}

template <auto F>
LRESULT Paint(CCmdTarget* target, WPARAM, LPARAM) {
  using C = typename MemberOf<decltype(F)>::type;
  (static_cast<C*>(target)->*F)();
  return 0;
}

template <auto F>
LRESULT QueryDragIcon(CCmdTarget* target, WPARAM, LPARAM) {
  using C = typename MemberOf<decltype(F)>::type;
  return reinterpret_cast<LRESULT>((static_cast<C*>(target)->*F)());
}

}  // namespace tarnwick::dialogs::msgmap

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_COMMAND entries also match nCode and the id range
  UINT nCode;
  UINT nID;
  UINT nLastID;
  tarnwick::dialogs::msgmap::Thunk pfn;  // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

class CObject {
 public:
  virtual ~CObject() = default;

 protected:
  CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

class CCmdTarget : public CObject {
 public:
  // Runs the first entry of the map chain that matches the message; false
  // when none does.
  BOOL DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // Runs the command (WM_COMMAND with id and code) through this target's map.
  virtual BOOL OnCmdMsg(UINT nID, int nCode);

  virtual const AFX_MSGMAP* GetMessageMap() const;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                  \
 protected:                                    \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                           \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }      \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                      \
    using ThisClass [[maybe_unused]] = theClass;                                         \
    using TheBaseClass = baseClass;                                                      \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                     \
  {0, 0, 0, 0, nullptr}};                                                     \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap,     \
                                        &_messageEntries[0]};                 \
  return &messageMap;                                                         \
  }

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), &::tarnwick::dialogs::msgmap::Command<memberFxn>},
#define ON_BN_CLICKED(id, memberFxn)                                \
  {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), static_cast<UINT>(id), \
   &::tarnwick::dialogs::msgmap::Command<memberFxn>},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, 0, &::tarnwick::dialogs::msgmap::SysCommand<&ThisClass::OnSysCommand>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, &::tarnwick::dialogs::msgmap::Paint<&ThisClass::OnPaint>},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, 0, &::tarnwick::dialogs::msgmap::QueryDragIcon<&ThisClass::OnQueryDragIcon>},
