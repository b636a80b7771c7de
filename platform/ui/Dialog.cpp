// CDialog and the dialog data exchange.
#include "platform/platform.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WindowTable.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<plat::DialogTemplateResolver> g_resolver{nullptr};

// Where a top-level dialog stood, and what it asked, as its initialisation
// began.
struct BeforeInit {
    explicit BeforeInit(HWND h)
        : style(static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE))), placements(plat::ui::PlacementsOf(h)) {
        ::GetWindowRect(h, &rect);
    }
    DWORD style;
    unsigned placements;
    RECT rect{};
};

// A dialog its initialisation left where the template put it is centred on
// its owner (on the work area when it has none or the owner is hidden), so
// that no dialog opens in a corner of the screen. One that placed itself,
// showed itself, centres by its own style or takes its template's place on
// the screen stays.
void PlaceUnplaced(CDialog* dlg, const BeforeInit& before) {
    HWND h = dlg->m_hWnd;
    if (before.style & (WS_CHILD | DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) return;
    if (::IsWindowVisible(h) || plat::ui::PlacementsOf(h) != before.placements) return;
    RECT now{};
    ::GetWindowRect(h, &now);
    if (now.left != before.rect.left || now.top != before.rect.top) return;
    dlg->CenterWindow();
}

// The dialog procedure of framework dialogs: only WM_INITDIALOG needs it;
// everything else goes through the CWnd's message map.
INT_PTR CALLBACK AfxDlgProc(HWND h, UINT m, WPARAM, LPARAM) {
    if (m != WM_INITDIALOG) return FALSE;
    auto* dlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(h));
    if (!dlg) return TRUE;
    const BeforeInit before(h);
    const BOOL result = dlg->OnInitDialog();
    // The initialisation may have ended and destroyed the dialog.
    if (::IsWindow(h) && CWnd::FromHandlePermanent(h) == dlg) PlaceUnplaced(dlg, before);
    return result;
}

void Tell(CDataExchange* dx, const char16_t* text) {
    ::MessageBoxW(dx->m_pDlgWnd ? dx->m_pDlgWnd->m_hWnd : nullptr, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
}

std::u16string TextOf(HWND h) {
    const int n = ::GetWindowTextLengthW(h);
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    ::GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}
}  // namespace

namespace plat {
void SetDialogTemplateResolver(DialogTemplateResolver r) { g_resolver = r; }
}  // namespace plat

HWND CDataExchange::PrepareCtrl(int id) {
    HWND h = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    if (!h) {
        m_bFailed = TRUE;
        return nullptr;
    }
    m_hWndLastControl = h;
    return h;
}

void CDataExchange::Fail() {
    m_bFailed = TRUE;
    if (m_bSaveAndValidate && m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
}

void DDX_Text(CDataExchange* dx, int id, CString& v) {
    HWND h = dx->PrepareCtrl(id);
    if (!h || dx->m_bFailed) return;
    if (dx->m_bSaveAndValidate)
        v = CString(TextOf(h).c_str());
    else
        ::SetWindowTextW(h, v.GetString());
}

namespace {
// Reads a whole number of the control's text; false (and the operator
// told) when the text is not one or does not fit.
bool ReadLong(CDataExchange* dx, HWND h, bool allowSign, long long lo, long long hi, long long* out) {
    const std::u16string t = std::u16string(plat::Trim(TextOf(h)));
    const std::string s = plat::ToUtf8(t);
    char* end = nullptr;
    errno = 0;
    const long long v = s.empty() ? 0 : std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || (!allowSign && s[0] == '-') || v < lo || v > hi) {
        Tell(dx, allowSign ? u"Please enter an integer." : u"Please enter a positive integer.");
        return false;
    }
    *out = v;
    return true;
}
}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& v) {
    HWND h = dx->PrepareCtrl(id);
    if (!h || dx->m_bFailed) return;
    if (dx->m_bSaveAndValidate) {
        long long r;
        if (ReadLong(dx, h, true, INT32_MIN, INT32_MAX, &r)) v = static_cast<int>(r);
    } else {
        ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, static_cast<UINT>(v), TRUE);
    }
}

void DDX_Text(CDataExchange* dx, int id, UINT& v) {
    HWND h = dx->PrepareCtrl(id);
    if (!h || dx->m_bFailed) return;
    if (dx->m_bSaveAndValidate) {
        long long r;
        if (ReadLong(dx, h, false, 0, UINT32_MAX, &r)) v = static_cast<UINT>(r);
    } else {
        ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, v, FALSE);
    }
}

void DDX_Text(CDataExchange* dx, int id, double& v) {
    HWND h = dx->PrepareCtrl(id);
    if (!h || dx->m_bFailed) return;
    if (dx->m_bSaveAndValidate) {
        const std::string s = plat::ToUtf8(plat::Trim(TextOf(h)));
        char* end = nullptr;
        const double d = s.empty() ? 0 : std::strtod(s.c_str(), &end);
        if (s.empty() || *end) {
            Tell(dx, u"Please enter a number.");
            return;
        }
        v = d;
    } else {
        CString t;
        t.Format(u"%.*g", 15, v);
        ::SetWindowTextW(h, t.GetString());
    }
}

namespace {
// A value the control answers to one message and takes with another.
void ExchangeByMessage(CDataExchange* dx, int id, int& v, UINT get, UINT set) {
    HWND h = dx->PrepareCtrl(id);
    if (!h || dx->m_bFailed) return;
    if (dx->m_bSaveAndValidate)
        v = static_cast<int>(::SendMessageW(h, get, 0, 0));
    else
        ::SendMessageW(h, set, static_cast<WPARAM>(v), 0);
}
}  // namespace

void DDX_Check(CDataExchange* dx, int id, int& v) { ExchangeByMessage(dx, id, v, BM_GETCHECK, BM_SETCHECK); }

void DDX_Radio(CDataExchange* dx, int id, int& v) {
    HWND first = dx->PrepareCtrl(id);
    if (!first || dx->m_bFailed) return;
    if (dx->m_bSaveAndValidate) v = -1;
    int index = 0;
    for (HWND h = first; h; h = ::GetWindow(h, GW_HWNDNEXT), ++index) {
        if (h != first && (::GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;
        if (!(::SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
        if (dx->m_bSaveAndValidate) {
            if (::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) v = index;
        } else {
            ::SendMessageW(h, BM_SETCHECK, index == v ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

void DDX_LBIndex(CDataExchange* dx, int id, int& i) { ExchangeByMessage(dx, id, i, LB_GETCURSEL, LB_SETCURSEL); }

void DDX_CBIndex(CDataExchange* dx, int id, int& i) { ExchangeByMessage(dx, id, i, CB_GETCURSEL, CB_SETCURSEL); }

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd) return;
    HWND h = dx->PrepareCtrl(id);
    if (h) control.SubclassWindow(h);
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int n) {
    if (dx->m_bFailed) return;
    if (dx->m_bSaveAndValidate && value.GetLength() > n) {
        CString t;
        t.Format(u"Enter no more than %d characters.", n);
        Tell(dx, t.GetString());
    } else if (!dx->m_bSaveAndValidate && dx->m_hWndLastControl) {
        ::SendMessageW(dx->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(n), 0);
    }
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int lo, int hi) {
    if (dx->m_bFailed || !dx->m_bSaveAndValidate) return;
    if (value < lo || value > hi) {
        CString t;
        t.Format(u"Enter an integer between %d and %d.", lo, hi);
        Tell(dx, t.GetString());
    }
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

CDialog::CDialog() = default;
CDialog::CDialog(UINT id, CWnd* parent) : m_nIDHelp(id), m_nIDTemplate(id), m_pParentWnd(parent) {}
CDialog::CDialog(LPCDLGTEMPLATE t, CWnd* parent) : m_lpDialogTemplate(t), m_pParentWnd(parent) {}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE t, CWnd* parent) {
    m_lpDialogTemplate = t;
    m_pParentWnd = parent;
    return t != nullptr;
}

LPCDLGTEMPLATE CDialog::Template() const {
    if (m_lpDialogTemplate) return m_lpDialogTemplate;
    auto r = g_resolver.load();
    return r && m_nIDTemplate ? r(m_nIDTemplate) : nullptr;
}

namespace plat::ui {
void BindNextWindow(CWnd* wnd);  // Wnd.cpp
}

INT_PTR CDialog::DoModal() {
    LPCDLGTEMPLATE t = Template();
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Without a parent the thread's main window owns the dialog: an
    // ownerless one is not kept above the panel, so a click on the panel
    // would hide it behind while its loop still runs, and Escape would no
    // longer reach it.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner)
        if (CWnd* main = AfxGetMainWnd(); main && ::IsWindow(main->m_hWnd) &&
                                          ::GetWindowThreadProcessId(main->m_hWnd, nullptr) == ::GetCurrentThreadId())
            owner = main->m_hWnd;
    plat::ui::BindNextWindow(this);
    m_bInModalLoop = true;
    const INT_PTR r = ::DialogBoxIndirectParamW(nullptr, t, owner, &AfxDlgProc, reinterpret_cast<LPARAM>(this));
    m_bInModalLoop = false;
    plat::ui::BindNextWindow(nullptr);
    return r;
}

BOOL CDialog::Create(UINT id, CWnd* parent) {
    m_nIDTemplate = id;
    return CreateIndirect(Template(), parent);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE t, CWnd* parent) {
    if (!t) return FALSE;
    m_pParentWnd = parent;
    plat::ui::BindNextWindow(this);
    HWND h = ::CreateDialogIndirectParamW(nullptr, t, parent ? parent->m_hWnd : nullptr, &AfxDlgProc,
                                          reinterpret_cast<LPARAM>(this));
    plat::ui::BindNextWindow(nullptr);
    return h && h == m_hWnd;
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (m_bInModalLoop || !msg || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    if (!m_hWnd || !::IsWindow(m_hWnd) || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd))) return FALSE;
    return ::IsDialogMessageW(m_hWnd, msg);
}

BOOL CDialog::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    // OK and Cancel end the dialog unless the map took them.
    if ((code == CN_COMMAND || code == BN_CLICKED) && (id == IDOK || id == IDCANCEL)) {
        if (handlerInfo) return TRUE;
        if (id == IDOK)
            OnOK();
        else
            OnCancel();
        return TRUE;
    }
    return FALSE;
}
