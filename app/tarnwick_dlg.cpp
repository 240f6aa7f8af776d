// SPDX-License-Identifier: MIT
// The main dialog's set-up: controls, message map, system menu, icon and painting.
#include "app/tarnwick_dlg.h"

#include "app/about_dlg.h"
#include "res/resource.h"

static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX, "a system command's low bits are the system's");
static_assert(IDM_ABOUTBOX < 0xF000, "below the system's own commands");

CTarnwickDlg::CTarnwickDlg() : CDialog(IDD_MAIN_DIALOG, nullptr) {
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CTarnwickDlg::~CTarnwickDlg() {
  // Every entry releases its blob records, each once, as it goes.
  for (NetworkInfo& entry : m_networks) entry.blobs.clear();
  NetworkList().swap(m_networks);
}

void CTarnwickDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_NETWORK_LIST, m_networkView);
  DDX_Control(pDX, IDC_DETAILS, m_detailsView);
}

BEGIN_MESSAGE_MAP(CTarnwickDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_COMMAND(ID_HELP, &CTarnwickDlg::OnHelpAbout)
  ON_BN_CLICKED(IDOK, &CTarnwickDlg::OnListAvailableNetwork)
  ON_BN_CLICKED(IDC_CHECK_FOR_NETWORK, &CTarnwickDlg::OnCheckForNetwork)
  ON_BN_CLICKED(IDCANCEL, &CTarnwickDlg::OnCancelClicked)
  ON_BN_CLICKED(IDC_STOP, &CTarnwickDlg::OnStop)
END_MESSAGE_MAP()

BOOL CTarnwickDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // The About entry goes at the end of the system menu.
  CMenu* pSysMenu = GetSystemMenu(FALSE);
  if (pSysMenu != nullptr) {
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (!strAboutMenu.IsEmpty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  // One icon serves as the big and the small window icon.
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  m_networkView.InsertColumn(0, _T("Available Networks"), LVCFMT_LEFT, 150, -1);
  m_networkView.InsertColumn(1, _T("Internet Status"), LVCFMT_LEFT, 150, -1);
  m_networkView.InsertColumn(2, _T("Type"), LVCFMT_LEFT, 150, -1);

  // Screen readers name the list and the pane, which show no caption.
  SetWindowAccessibleName(m_networkView.m_hWnd, _T("Available networks"));
  SetWindowAccessibleName(m_detailsView.m_hWnd, _T("Network details"));

  return TRUE;  // the focus goes to the first tab stop
}

void CTarnwickDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

// F1 opens the About box as its system-menu entry does: the window
// manager's title-bar menu has no room for the entry.
void CTarnwickDlg::OnHelpAbout() { SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0); }

// A minimised window draws its icon centred in the client area.
void CTarnwickDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    int x = (rect.Width() - cxIcon + 1) / 2;
    int y = (rect.Height() - cyIcon + 1) / 2;

    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

// The cursor shown while the minimised window is dragged.
HCURSOR CTarnwickDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
