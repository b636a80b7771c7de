// The log-on dialogs: a user name and password, and a new password once the
// old one has expired.
#include "platform/platform.h"

#include "runtime/shell/dialogs/GetPasswordDlg.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/StringTable.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

enum : UINT {
    IDS_PASSWORD_MISMATCH = 264,
    IDS_PASSWORD_TOO_SHORT = 265,
};

const StringResource kStrings[] = {
    {IDS_PASSWORD_MISMATCH, u"Password entered did not match !"},
    {IDS_PASSWORD_TOO_SHORT, u"The password must be at least of %u chars !"},
};

void RegisterStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kStrings); });
}

std::atomic<int> g_logOnOpen{0}, g_expiredOpen{0};

struct DialogFont {
    CString face;
    WORD points = 8;
};

DialogFont ReadFont(const char16_t* faceKey, const char16_t* sizeKey) {
    CSettingsProfile& profile = GetSettingsProfile();
    DialogFont font;
    font.face = profile.GetProfileString(u"General", faceKey, u"MS Sans Serif");
    font.points = static_cast<WORD>(profile.GetProfileInt(u"General", sizeKey, 8));
    return font;
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr WORD kNoId = 0xFFFF;

plat::DialogItemSpec Label(WORD id, short x, short y, short cx, const char16_t* text) {
    return {DWORD(kChild | SS_LEFT), x, y, cx, 8, id, u"Static", text};
}
plat::DialogItemSpec Edit(WORD id, short x, short y, bool password) {
    const DWORD style = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | (password ? ES_PASSWORD : 0);
    return {style, x, y, 100, 12, id, u"Edit", u""};
}
plat::DialogItemSpec Button(WORD id, short x, short y, short cx, const char16_t* text, DWORD extra = 0) {
    const DWORD style = kChild | WS_TABSTOP | BS_PUSHBUTTON | extra;
    return {style, x, y, cx, 14, id, u"Button", text};
}
plat::DialogItemSpec Banner() { return {DWORD(kChild | SS_BITMAP), 0, 0, 200, 20, kNoId, u"Static", u""}; }

LPCDLGTEMPLATE Build(std::vector<WORD>& store, const char16_t* caption, const DialogFont& font, short cy,
                     const std::vector<plat::DialogItemSpec>& items) {
    store = plat::BuildDialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 200, cy, caption,
                                      font.points, font.face.GetString(), items);
    return reinterpret_cast<LPCDLGTEMPLATE>(store.data());
}

// Each text the project's string table defines replaces the control's (id
// 0: the caption). Only once the project runs.
struct ProjectText {
    int id;
    const char16_t* key;
};
void ApplyProjectTexts(HWND dlg, const ProjectText* texts, size_t count) {
    IProjectStrings* strings = GetProjectStrings();
    if (!strings) return;
    for (size_t i = 0; i < count; ++i) {
        CString text;
        if (!strings->GetStringFromID(CString(texts[i].key), text)) continue;
        if (texts[i].id)
            ::SetDlgItemTextW(dlg, texts[i].id, text.GetString());
        else
            ::SetWindowTextW(dlg, text.GetString());
    }
}

CString TextOf(HWND h) {
    const int n = ::GetWindowTextLengthW(h);
    std::u16string buffer(static_cast<size_t>(n) + 1, u'\0');
    ::GetWindowTextW(h, buffer.data(), n + 1);
    buffer.resize(static_cast<size_t>(n));
    return CString(buffer);
}

// The caption names the level asked for ("... User Level Administrator
// (1023)"): the dialog grows, within the screen, until the caption shows
// whole, its controls staying in the middle.
void WidenToCaption(HWND dlg) {
    const CString caption = TextOf(dlg);
    if (caption.IsEmpty()) return;
    SIZE text{};
    if (HDC dc = ::GetWindowDC(dlg)) {
        ::GetTextExtentPoint32W(dc, caption.GetString(), caption.GetLength(), &text);
        ::ReleaseDC(dlg, dc);
    }
    RECT window{}, client{};
    ::GetWindowRect(dlg, &window);
    ::GetClientRect(dlg, &client);
    const int frame = (window.right - window.left) - (client.right - client.left);
    constexpr int kCaptionMargins = 4 + 8;  // the caption's inset and room after the text
    const int need = std::min<int>(text.cx + kCaptionMargins + frame, ::GetSystemMetrics(SM_CXSCREEN));
    const int grow = need - (window.right - window.left);
    if (grow <= 0) return;
    ::SetWindowPos(dlg, nullptr, 0, 0, need, window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND child = ::GetWindow(dlg, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        ::GetWindowRect(child, &r);
        POINT at{r.left, r.top};
        ::ScreenToClient(dlg, &at);
        ::SetWindowPos(child, nullptr, at.x + grow / 2, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The entry pad for the edit's text; what it returns replaces the text,
// selected whole.
void OpenPad(HWND dlg, int editId, bool password) {
    HWND edit = ::GetDlgItem(dlg, editId);
    if (!edit) return;
    CString text = TextOf(edit);
    if (!GetGlobalData().AlphaNumericEntry(text, FALSE, password ? TRUE : FALSE, nullptr, 0)) return;
    ::SetWindowTextW(edit, text.GetString());
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

}  // namespace

// ---- CGetPasswordDlg

CGetPasswordDlg::CGetPasswordDlg(CWnd* parent) : CDialog(static_cast<UINT>(IDD), parent) {}

CGetPasswordDlg::~CGetPasswordDlg() {
    if (!m_opened) return;
    --g_logOnOpen;
    CloseSip(m_bSipWasShown);
}

bool CGetPasswordDlg::IsOpen() { return g_logOnOpen.load() > 0; }

INT_PTR CGetPasswordDlg::DoModal() {
    const DialogFont font = ReadFont(u"GetPasswordFont", u"GetPasswordFontSize");
    m_fontSize = font.points;
    m_lpDialogTemplate = Build(m_template, u"Enter Password for ", font, 112,
                               {
                                   Label(IDC_LOGON_USER_LABEL, 7, 44, 60, u"&User Name:"),
                                   Edit(IDC_LOGON_USER, 70, 42, false),
                                   Label(IDC_LOGON_PASSWORD_LABEL, 7, 60, 60, u"&Password:"),
                                   Edit(IDC_LOGON_PASSWORD, 70, 58, true),
                                   Button(IDC_LOGON_USER_PAD, 174, 41, 18, u"..."),
                                   Button(IDC_LOGON_PASSWORD_PAD, 174, 57, 18, u"..."),
                                   Button(IDOK, 40, 92, 50, u"OK", BS_DEFPUSHBUTTON),
                                   Button(IDCANCEL, 110, 92, 50, u"Cancel"),
                                   Banner(),
                                   Label(IDC_LOGON_BANNER_TEXT, 30, 26, 165, u"Protected By Solvane HMI"),
                                   {DWORD(kChild | SS_ICON), 7, 22, 20, 20, kNoId, u"Static", u""},
                                   {DWORD(kChild | WS_TABSTOP | BS_AUTOCHECKBOX), 7, 76, 185, 10,
                                    IDC_LOGON_CHANGE_PASSWORD, u"Button", u"Change Password after Login"},
                               });
    return CDialog::DoModal();
}

void CGetPasswordDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LOGON_USER, m_strUserName);
    DDX_Text(pDX, IDC_LOGON_PASSWORD, m_strPassword);
    DDX_Check(pDX, IDC_LOGON_CHANGE_PASSWORD, m_bChangePassword);
}

BOOL CGetPasswordDlg::OnInitDialog() {
    if (!m_opened) {
        m_opened = true;
        ++g_logOnOpen;
    }
    m_bChangePassword = 0;
    const bool preset = m_bPreset && !m_strUserName.IsEmpty();
    if (!preset) {
        m_bPreset = FALSE;
        m_strUserName.Empty();
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_LOGON_USER), preset ? FALSE : TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_LOGON_USER_PAD), preset ? FALSE : TRUE);
    m_strPassword.Empty();
    CDialog::OnInitDialog();

    ::SetWindowTextW(m_hWnd, (TextOf(m_hWnd) + m_strLevelText).GetString());
    OpenSip(m_bSipWasShown);

    HWND check = ::GetDlgItem(m_hWnd, IDC_LOGON_CHANGE_PASSWORD);
    if (GetAppRunFlags().RuntimeActive) {
        static const ProjectText texts[] = {{IDOK, u"_OK_GETPTEXT_"},
                                            {IDCANCEL, u"_CANCEL_GETPTEXT_"},
                                            {IDC_LOGON_USER_LABEL, u"_USER_GETPTEXT_"},
                                            {IDC_LOGON_PASSWORD_LABEL, u"_PASS_GETPTEXT_"},
                                            {0, u"_TITLE_GETPTEXT_"},
                                            {IDC_LOGON_CHANGE_PASSWORD, u"_RESET_GETPTEXT_"}};
        ApplyProjectTexts(m_hWnd, texts, std::size(texts));
        CString format;
        if (IProjectStrings* strings = GetProjectStrings();
            strings && strings->GetStringFromID(u"_LEVEL_GETPTEXT_", format)) {
            // The project's text is a format with one number: the level.
            CString text;
            text.Format(format.GetString(), int(m_nLevel));
            ::SetDlgItemTextW(m_hWnd, IDC_LOGON_BANNER_TEXT, text.GetString());
        }
        ::ShowWindow(check, SW_SHOW);
    } else {
        ::ShowWindow(check, SW_HIDE);
    }
    if (!m_strFailure.IsEmpty()) ::SetDlgItemTextW(m_hWnd, IDC_LOGON_BANNER_TEXT, m_strFailure.GetString());
    WidenToCaption(m_hWnd);
    CenterWindow(m_pParentWnd);
    if (m_fontSize != 8)
        if (HWND h = ::GetDlgItem(m_hWnd, 496)) ::ShowWindow(h, SW_HIDE);
    ::SetFocus(::GetDlgItem(m_hWnd, preset ? IDC_LOGON_PASSWORD : IDC_LOGON_USER));
    return FALSE;
}

LRESULT CGetPasswordDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC && !m_strFailure.IsEmpty() &&
        reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, IDC_LOGON_BANNER_TEXT)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, RGB(176, 0, 0));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CGetPasswordDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDC_LOGON_USER_PAD) {
            if (::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_LOGON_USER))) OpenPad(m_hWnd, IDC_LOGON_USER, false);
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_LOGON_PASSWORD_PAD) {
            OpenPad(m_hWnd, IDC_LOGON_PASSWORD, true);
            return TRUE;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- CPasswordExpired

CPasswordExpired::CPasswordExpired(CWnd* parent) : CDialog(static_cast<UINT>(IDD), parent) { RegisterStrings(); }

CPasswordExpired::~CPasswordExpired() {
    if (!m_opened) return;
    --g_expiredOpen;
    CloseSip(m_bSipWasShown);
}

bool CPasswordExpired::IsOpen() { return g_expiredOpen.load() > 0; }

INT_PTR CPasswordExpired::DoModal() {
    const DialogFont font = ReadFont(u"PasswordExpiredFont", u"PasswordExpiredFontSize");
    m_fontSize = font.points;
    m_lpDialogTemplate = Build(m_template, u"Password Expired", font, 100,
                               {
                                   Button(IDOK, 40, 80, 50, u"OK", BS_DEFPUSHBUTTON),
                                   Button(IDCANCEL, 110, 80, 50, u"Cancel"),
                                   Banner(),
                                   {DWORD(kChild | SS_LEFT), 7, 22, 186, 16, IDC_LOGON_BANNER_TEXT, u"Static",
                                    u"Your Password has expired : Please, enter the new password"},
                                   Label(IDC_LOGON_USER_LABEL, 7, 44, 60, u"&Password"),
                                   Label(IDC_LOGON_PASSWORD_LABEL, 7, 60, 62, u"&Re-enter Password:"),
                                   Edit(IDC_LOGON_USER, 70, 42, true),
                                   Edit(IDC_LOGON_PASSWORD, 70, 58, true),
                                   Button(IDC_LOGON_USER_PAD, 174, 41, 18, u"..."),
                                   Button(IDC_LOGON_PASSWORD_PAD, 174, 57, 18, u"..."),
                               });
    return CDialog::DoModal();
}

void CPasswordExpired::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LOGON_USER, m_strNewPassword);
    DDX_Text(pDX, IDC_LOGON_PASSWORD, m_strReenteredPassword);
}

BOOL CPasswordExpired::OnInitDialog() {
    if (!m_opened) {
        m_opened = true;
        ++g_expiredOpen;
    }
    CDialog::OnInitDialog();
    OpenSip(m_bSipWasShown);
    if (GetAppRunFlags().RuntimeActive) {
        static const ProjectText texts[] = {{IDOK, u"_OK_GETPTEXT_"},
                                            {IDCANCEL, u"_CANCEL_GETPTEXT_"},
                                            {IDC_LOGON_USER_LABEL, u"_PASS_GETPTEXT_"},
                                            {IDC_LOGON_PASSWORD_LABEL, u"_RPASS_GETPTEXT_"},
                                            {IDC_LOGON_BANNER_TEXT, u"_LEVEL_EXP_GETPTEXT_"},
                                            {0, u"_TITLE_EXP_GETPTEXT_"}};
        ApplyProjectTexts(m_hWnd, texts, std::size(texts));
    }
    CenterWindow(m_pParentWnd);
    if (m_fontSize != 8) {
        // The banner picture: the first static without an id.
        for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
            if (::GetDlgCtrlID(h) == kNoId || ::GetDlgCtrlID(h) == -1) {
                ::ShowWindow(h, SW_HIDE);
                break;
            }
        }
    }
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_LOGON_USER));
    return FALSE;
}

void CPasswordExpired::Refuse(const CString& message) {
    ::SetDlgItemTextW(m_hWnd, IDC_LOGON_USER, u"");
    ::SetDlgItemTextW(m_hWnd, IDC_LOGON_PASSWORD, u"");
    MessageBoxText(message, MB_OK | MB_ICONSTOP);
    // After the box, so that the operator types the new password at once.
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_LOGON_USER));
}

void CPasswordExpired::OnOK() {
    if (!UpdateData(TRUE)) return;
    // A mismatch is told first, whatever the length.
    if (m_strNewPassword != m_strReenteredPassword) {
        Refuse(LoadStringResource(IDS_PASSWORD_MISMATCH));
        return;
    }
    const int minimum = m_nMinimumLength > 0 ? m_nMinimumLength : 0;
    if (m_strNewPassword.GetLength() < minimum) {
        Refuse(FormatResourceString(IDS_PASSWORD_TOO_SHORT, UINT(minimum)));
        return;
    }
    EndDialog(IDOK);
}

BOOL CPasswordExpired::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED &&
        (LOWORD(wParam) == IDC_LOGON_USER_PAD || LOWORD(wParam) == IDC_LOGON_PASSWORD_PAD)) {
        OpenPad(m_hWnd, LOWORD(wParam) == IDC_LOGON_USER_PAD ? IDC_LOGON_USER : IDC_LOGON_PASSWORD, true);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
