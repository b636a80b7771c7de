// CSelectLanguage: the dialog in which the operator picks the project
// language.
#include "platform/platform.h"

#include "runtime/shell/frames/SelectLanguage.h"

#include "platform/ui/ui.h"

namespace {
constexpr WORD kList = 1044;
}

CSelectLanguage::CSelectLanguage(const CStringArray& languages, const CString& active, CWnd* owner)
    : CDialog(static_cast<UINT>(IDD), owner), m_strActive(active) {
    m_languages.Copy(languages);
}

INT_PTR CSelectLanguage::DoModal() {
    const std::vector<plat::DialogItemSpec> items = {
        {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOTIFY), 7, 7, 106, 70,
         kList, u"ListBox", u""},
        {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON), 7, 82, 50, 14, IDOK, u"Button",
         u"OK"},
        {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON), 63, 82, 50, 14, IDCANCEL, u"Button",
         u"Cancel"},
    };
    m_template = plat::BuildDialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 120, 103, u"Select Language", 8,
                                           u"MS Sans Serif", items);
    m_lpDialogTemplate = reinterpret_cast<LPCDLGTEMPLATE>(m_template.data());
    return CDialog::DoModal();
}

BOOL CSelectLanguage::OnInitDialog() {
    CDialog::OnInitDialog();
    m_list.SubclassDlgItem(kList, this);
    CenterWindow();
    for (int i = 0; i < m_languages.GetSize(); ++i) m_list.AddString(m_languages[i]);
    if (m_strLanguage.IsEmpty()) m_strLanguage = m_strActive;
    for (int i = 0; i < m_languages.GetSize(); ++i)
        if (m_languages[i] == m_strLanguage) {
            m_list.SetCurSel(i);
            break;
        }
    return TRUE;
}

BOOL CSelectLanguage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A double tap on an entry chooses it.
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_DBLCLK) {
        OnOK();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CSelectLanguage::OnOK() {
    const int sel = m_list.GetCurSel();
    if (sel < 0) {
        ::MessageBeep(MB_ICONASTERISK);
        return;
    }
    m_strLanguage = m_languages[sel];
    EndDialog(IDOK);
}
