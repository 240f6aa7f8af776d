// SPDX-License-Identifier: MIT
// Tarnwick's resources as data. The module registers itself during static
// initialisation, before the framework runs the application.
#include "res/tarnwick_resources.h"

#include <iterator>

#include "res/icon_data.h"
#include "res/resource.h"
#include "res/version.h"

using tarnwick::dialogs::DialogItemTemplate;
using tarnwick::dialogs::DialogTemplate;

namespace {

// Describes the program's dialogs, strings, icon group and version as constant tables and gathers
// them into one module. The item arrays feed the two dialog templates, the templates feed
// kDialogs, and kModule points at each table. A registration object then hands the module over
// during start-up, and TarnwickResources returns that same module.
constexpr DWORD kControl = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The List button has the id IDOK and the default style, so Enter lists instead of closing. The
// list ends at y 16 + 74 = 90, just above the report at 94, and the report ends at x 119 + 274 =
// 393, inside the width of 412.
const DialogItemTemplate kMainDialogItems[] = {
    {IDOK, WC_BUTTON, u"List Available Network", 0, 24, 17, 78, 16,
     kControl | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, WC_BUTTON, u"Cancel", 0, 67, 64, 42, 15, kControl | BS_PUSHBUTTON, 0},
    {IDC_CHECK_FOR_NETWORK, WC_BUTTON, u"Check for Network ", 0, 20, 42, 82, 14,
     kControl | BS_PUSHBUTTON, 0},
    {IDC_NETWORK_LIST, WC_LISTVIEW, nullptr, 0, 119, 16, 271, 74,
     kControl | WS_BORDER | LVS_REPORT | LVS_ALIGNLEFT, 0},
    {IDC_DETAILS, RICHEDIT_CLASS_A, nullptr, 0, 119, 94, 274, 69,
     kControl | WS_DISABLED | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY,
     0},
    {IDC_STOP, WC_BUTTON, u"Stop", 0, 14, 63, 50, 16, kControl | BS_PUSHBUTTON, 0},
};

const DialogTemplate kMainDialog = {
    IDD_MAIN_DIALOG,
    u"Tarnwick",
    0,
    0,
    412,
    172,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT,
    WS_EX_APPWINDOW,
    u"MS Shell Dlg",
    8,
    0,
    0,
    1,
    kMainDialogItems,
    std::size(kMainDialogItems),
};

// The three statics share the id -1, so an id cannot tell them apart. The first has no text and
// names the icon group instead.
const DialogItemTemplate kAboutItems[] = {
    {-1, WC_STATIC, nullptr, IDR_MAINFRAME, 11, 17, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON, 0},
    {-1, WC_STATIC, u"Tarnwick Version 1.0", 0, 40, 10, 119, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX | SS_LEFT, 0},
    {-1, WC_STATIC, u"Logical networks and their changes", 0, 40, 25, 119, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 0},
    {IDOK, WC_BUTTON, u"OK", 0, 178, 7, 50, 16,
     WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
};

const DialogTemplate kAboutDialog = {
    IDD_ABOUTBOX,
    u"About Tarnwick",
    0,
    0,
    235,
    55,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT,
    0,
    u"MS Shell Dlg",
    8,
    0,
    0,
    1,
    kAboutItems,
    std::size(kAboutItems),
};

const DialogTemplate* const kDialogs[] = {&kAboutDialog, &kMainDialog};

const tarnwick::dialogs::StringResource kStrings[] = {
    {IDS_ABOUTBOX, u"&About Tarnwick..."},
    {AFX_IDS_APP_TITLE, u"Tarnwick"},
};

// The size is defined in another source file and must be a constant there, or this table could be
// built before it has its value.
const tarnwick::dialogs::IconGroupResource kIconGroups[] = {
    {IDR_MAINFRAME, kTarnwickIcon, kTarnwickIconSize},
};

// Both version fields take the same four macros, so they cannot drift apart.
const tarnwick::dialogs::VersionResource kVersion = {
    {TARNWICK_VERSION_MAJOR, TARNWICK_VERSION_MINOR, TARNWICK_VERSION_PATCH, TARNWICK_VERSION_TWEAK},
    {TARNWICK_VERSION_MAJOR, TARNWICK_VERSION_MINOR, TARNWICK_VERSION_PATCH, TARNWICK_VERSION_TWEAK},
    u"Tarnwick",
    u"Tarnwick: logical networks and their changes",
    u"org.tarnwick.Tarnwick",
};

// Each array travels with its element count, because a pointer loses the length.
const tarnwick::dialogs::ResourceModule kModule = {
    u"tarnwick",
    kDialogs,
    std::size(kDialogs),
    kStrings,
    std::size(kStrings),
    kIconGroups,
    std::size(kIconGroups),
    &kVersion,
};

// Must stay below kModule: objects in one source file are initialised in order of definition, so
// the module is complete when it is registered.
const tarnwick::dialogs::ResourceRegistration kRegistration(&kModule);

}  // namespace

const tarnwick::dialogs::ResourceModule& TarnwickResources() { return kModule; }
