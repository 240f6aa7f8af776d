// SPDX-License-Identifier: MIT
#include "tests/dialogs/test_dialog.h"

#include <iterator>

namespace tarnwick::testing {
namespace {

using dialogs::DialogItemTemplate;
using dialogs::DialogTemplate;

constexpr DWORD kControl = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// Positions and sizes are in dialog units and stay inside the template's 200 x 100: the list ends
// at 70 + 120 = 190 across, the edit control at 55 + 30 = 85 down. The label's && shows as one
// ampersand, and it alone lacks WS_TABSTOP, so Tab passes it by.
const DialogItemTemplate kItems[] = {
    {IDOK, WC_BUTTON, u"OK", 0, 10, 10, 50, 14, kControl | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, WC_BUTTON, u"Cancel", 0, 10, 30, 50, 14, kControl, 0},
    {kOtherButton, WC_BUTTON, u"&Other", 0, 10, 50, 50, 14, kControl, 0},
    {kListId, WC_LISTVIEW, nullptr, 0, 70, 10, 120, 40, kControl | WS_BORDER | LVS_REPORT, 0},
    {kEditId, RICHEDIT_CLASS_W, nullptr, 0, 70, 55, 120, 30,
     kControl | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY, 0},
    {kLabelId, WC_STATIC, u"A && B", 0, 10, 70, 50, 8, WS_CHILD | WS_VISIBLE | SS_LEFT, 0},
};

const DialogTemplate kTemplate = {
    kTestDialogId, u"Framework test", 0, 0, 200, 100,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT, 0,
    u"MS Shell Dlg", 8, 0, 0, 1, kItems, std::size(kItems),
};

const DialogTemplate* const kDialogs[] = {&kTemplate};

// Points into the tables above, which have static storage and so outlive a TestResources that
// registers them.
const dialogs::ResourceModule kModule = {
    u"framework-tests", kDialogs, std::size(kDialogs), nullptr, 0, nullptr, 0, nullptr,
};

}  // namespace

TestResources::TestResources() : registration_(&kModule) {
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&init);
  AfxInitRichEdit2();
}

// IDOK and IDCANCEL have entries here, searched before CDialog's, so both commands are recorded
// and OK leaves the dialog open.
BEGIN_MESSAGE_MAP(TestDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_BN_CLICKED(IDOK, &TestDlg::OnOkPressed)
  ON_BN_CLICKED(IDCANCEL, &TestDlg::OnCancelPressed)
  ON_BN_CLICKED(kOtherButton, &TestDlg::OnOtherPressed)
END_MESSAGE_MAP()

}  // namespace tarnwick::testing
