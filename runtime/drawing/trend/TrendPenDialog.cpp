// The pen settings dialog of the trend and the trend's edit of a pen with it.
#include "platform/platform.h"

#include "runtime/drawing/trend/TrendPenDialog.h"

#include "platform/ui/ui.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/StringTable.h"

#include <atomic>
#include <mutex>

namespace {

enum : UINT {
    IDS_PEN_MAX_NOT_GREATER = 544,
    IDS_PEN_LOG_MIN = 545,
    IDS_PEN_DEFAULT_NAME = 63113,
};

const StringResource kStrings[] = {
    {IDS_PEN_MAX_NOT_GREATER, u"The Max number must be greater than the lower !"},
    {IDS_PEN_LOG_MIN, u"Minimum value must be great than 0 !"},
    {IDS_PEN_DEFAULT_NAME, u"Line 1"},
};

void RegisterStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kStrings); });
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr WORD kNoId = 0xFFFF;

plat::DialogItemSpec Label(short x, short y, short cx, const char16_t* text) {
    return {DWORD(kChild | SS_LEFT), x, y, cx, 8, kNoId, u"Static", text};
}
plat::DialogItemSpec Edit(WORD id, short x, short y, short cx, DWORD extra = 0) {
    return {DWORD(kChild | WS_BORDER | WS_TABSTOP | extra), x, y, cx, 14, id, u"Edit", u""};
}
plat::DialogItemSpec Combo(WORD id, short x, short y, short cx) {
    return {DWORD(kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL),
            x,
            y,
            cx,
            52,
            id,
            u"ComboBox",
            u""};
}
plat::DialogItemSpec Check(WORD id, short x, short y, short cx, const char16_t* text) {
    return {DWORD(kChild | WS_TABSTOP | BS_AUTOCHECKBOX), x, y, cx, 10, id, u"Button", text};
}
// An up-down that steps the edit just before it as an integer.
plat::DialogItemSpec Spin(WORD id, short x, short y) {
    return {DWORD(kChild | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS),
            x,
            y,
            11,
            14,
            id,
            UPDOWN_CLASS,
            u""};
}

const char16_t* const kFormats[] = {u"x",       u"xx", u"xxx", u"xxxx", u"xxxxx", u"x.x", u"x.xx", u"x.xxx", u"x.xxxx",
                                    u"x.xxxxx", u"%u", u"%lu", u"%f",   u"%G",    u"%d",  u"%ld",  u"%03u"};

}  // namespace

CTrendPenSettings::CTrendPenSettings(CWnd* parent) : CDialog(static_cast<UINT>(IDD), parent) {
    RegisterStrings();
    Name = LoadStringResource(IDS_PEN_DEFAULT_NAME);
}

CTrendPenSettings::~CTrendPenSettings() {
    // The panel goes again unless it was up before the dialog.
    if (m_sipOpened) CloseSip(InputPanelWasOn);
}

INT_PTR CTrendPenSettings::DoModal() {
    CSettingsProfile& profile = GetSettingsProfile();
    const CString face = profile.GetProfileString(u"General", u"TrendPenSettingsFont", u"MS Sans Serif");
    const WORD points = WORD(profile.GetProfileInt(u"General", u"TrendPenSettingsFontSize", 10));
    m_template = plat::BuildDialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 135, 156,
                                           u"Pen Properties", points, face.GetString(),
                                           {
                                               Label(15, 7, 20, u"Name"),
                                               Edit(IDC_PEN_NAME, 39, 4, 81, ES_AUTOHSCROLL),
                                               Label(10, 23, 26, u"Variable"),
                                               Combo(IDC_PEN_VARIABLE, 39, 20, 94),
                                               Label(10, 38, 26, u"Val.Min."),
                                               Edit(IDC_PEN_MIN, 39, 35, 40),
                                               Spin(IDC_PEN_MIN_SPIN, 73, 34),
                                               Label(8, 53, 28, u"Val.Max."),
                                               Edit(IDC_PEN_MAX, 39, 51, 40),
                                               Spin(IDC_PEN_MAX_SPIN, 73, 50),
                                               Check(IDC_PEN_SHOW_SCALE, 39, 67, 54, u"Show Scale"),
                                               Check(IDC_PEN_LOGARITHMIC, 39, 78, 72, u"Logarithmic Scale"),
                                               Check(IDC_PEN_AUTO_SCALE, 39, 90, 51, u"Auto Scale"),
                                               Label(12, 107, 22, u"Format"),
                                               Combo(IDC_PEN_FORMAT, 39, 105, 54),
                                               Check(IDC_PEN_SCALE_RIGHT, 39, 120, 78, u"Scale Right/Bottom"),
                                               Check(IDC_PEN_VISIBLE, 39, 131, 36, u"Visible"),
                                               Check(IDC_PEN_PLOT_TIMESTAMP, 39, 143, 65, u"Plot TimeStamp"),
                                           });
    if (m_template.empty()) return -1;
    m_lpDialogTemplate = reinterpret_cast<LPCDLGTEMPLATE>(m_template.data());
    return CDialog::DoModal();
}

void CTrendPenSettings::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PEN_MAX_SPIN, MaxSpin);
    DDX_Control(pDX, IDC_PEN_MIN_SPIN, MinSpin);
    DDX_Check(pDX, IDC_PEN_SHOW_SCALE, ShowScale);
    DDX_Check(pDX, IDC_PEN_SCALE_RIGHT, ScaleRightBottom);
    DDX_Check(pDX, IDC_PEN_VISIBLE, Visible);
    DDX_Text(pDX, IDC_PEN_FORMAT, Format);
    DDX_Text(pDX, IDC_PEN_VARIABLE, Variable);
    DDX_Text(pDX, IDC_PEN_MIN, MinValue);
    DDX_Text(pDX, IDC_PEN_MAX, MaxValue);
    DDX_Text(pDX, IDC_PEN_NAME, Name);
    DDX_Check(pDX, IDC_PEN_LOGARITHMIC, Logarithmic);
    DDX_Check(pDX, IDC_PEN_AUTO_SCALE, AutoScale);
    DDX_Check(pDX, IDC_PEN_PLOT_TIMESTAMP, PlotTimeStamp);
}

BOOL CTrendPenSettings::OnInitDialog() {
    // OK sits in the caption; Esc and the system menu cancel.
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) | WS_EX_CAPTIONOKBTN);
    CDialog::OnInitDialog();
    CenterWindow(m_pParentWnd);
    // The operator sees the pen's name and variable but cannot change them.
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PEN_NAME), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PEN_VARIABLE), FALSE);
    HWND formats = ::GetDlgItem(m_hWnd, IDC_PEN_FORMAT);
    for (const char16_t* f : kFormats) ::SendMessageW(formats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f));
    ::SetWindowTextW(formats, Format.GetString());
    MinSpin.SetRange32(0, 32767);
    MaxSpin.SetRange32(0, 32767);
    if (OpenSip(InputPanelWasOn)) m_sipOpened = true;
    return TRUE;
}

void CTrendPenSettings::Refuse(int editId, UINT message) {
    HWND edit = ::GetDlgItem(m_hWnd, editId);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    MessageBoxFormat(message, 0, MB_OK | MB_ICONERROR);
}

void CTrendPenSettings::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (!(MinValue < MaxValue)) {
        Refuse(IDC_PEN_MAX, IDS_PEN_MAX_NOT_GREATER);
        return;
    }
    if (Logarithmic && MinValue <= 0) {
        Refuse(IDC_PEN_MIN, IDS_PEN_LOG_MIN);
        return;
    }
    EndDialog(IDOK);
}

// ---- The trend's side

namespace {

INT_PTR RunModal(CTrendPenSettings& dialog) { return dialog.DoModal(); }
std::atomic<CDrawTrendObj::PenDialogRunner> g_penDialogRunner{&RunModal};

}  // namespace

void CDrawTrendObj::SetPenDialogRunner(PenDialogRunner runner) { g_penDialogRunner = runner ? runner : &RunModal; }

BOOL CDrawTrendObj::EditPenProperties(CTrendObj& pn) {
    // A client's copy of a served screen opens no dialog on this station.
    if (Screen && Screen->IsClientCopy()) return FALSE;
    // A modal dialog belongs to the screen's thread, never to the worker.
    if (OnWorkerThread()) return FALSE;
    CTrendPenSettings dialog;
    dialog.ShowScale = pn.scale;
    dialog.ScaleRightBottom = pn.rb;
    dialog.Visible = pn.visible;
    dialog.Format = pn.fmt;
    dialog.Variable = pn.var;
    dialog.MinValue = pn.min;
    dialog.Name = pn.name;
    dialog.MaxValue = pn.max;
    dialog.Logarithmic = pn.log;
    dialog.AutoScale = pn.autoScale;
    dialog.PlotTimeStamp = pn.PlTS;
    if (g_penDialogRunner.load()(dialog) != IDOK) return FALSE;

    const bool running = GetGlobalData().m_bRunning.load();
    if (running) WaitForWorker();
    {
        std::lock_guard guard(pn.Lock);
        pn.scale = dialog.ShowScale ? 1 : 0;
        pn.rb = dialog.ScaleRightBottom ? 1 : 0;
        pn.visible = dialog.Visible ? 1 : 0;
        // The typed format is only ever read by the mask formatter.
        pn.fmt = dialog.Format;
        pn.var = dialog.Variable;
        pn.name = dialog.Name;
        pn.log = dialog.Logarithmic ? 1 : 0;
        pn.autoScale = dialog.AutoScale ? 1 : 0;
        pn.PlTS = dialog.PlotTimeStamp ? 1 : 0;
        pn.min = pn.ScaleMin = dialog.MinValue;
        pn.max = pn.ScaleMax = dialog.MaxValue;
        pn.KeptScale = pn.scale;
    }
    bool anyVisible = false;
    for (const CTrendObj& p : Pens)
        if (p.visible) anyVisible = true;
    bool pending = false;
    if (anyVisible) {
        QueueWorkerCommand(4);
        pending = WorkerThread != nullptr;
    }
    if (!pending) {
        CalcLayout(FALSE);
        Invalidate();
    }
    if (running) SaveExtSettings();
    return TRUE;
}
