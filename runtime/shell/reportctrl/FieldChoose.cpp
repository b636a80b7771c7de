// The field chooser: a modeless tool window with one list box (control
// 1002) that the owner subclasses with its CReportSubItemListCtrl.
#include "platform/platform.h"

#include "runtime/shell/reportctrl/FieldChoose.h"

#include "platform/ui/ui.h"

#ifndef WS_EX_CAPTIONOKBTN
#define WS_EX_CAPTIONOKBTN 0x80000000L
#endif

CFieldChoose::CFieldChoose() {
    m_nIDTemplate = IDD;
    const plat::DialogItemSpec list{WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                                    4,
                                    4,
                                    77,
                                    113,
                                    IDC_LIST,
                                    u"ListBox",
                                    u""};
    m_template = plat::BuildDialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 85, 121,
                                           u"Field Choice", 8, u"MS Sans Serif", {list});
}

CFieldChoose::~CFieldChoose() {
    if (m_hWnd) DestroyWindow();
}

BOOL CFieldChoose::Show(IFieldChooseOwner* owner, CWnd* parent) {
    if (!m_hWnd) {
        m_pOwner = owner;
        auto* tpl = reinterpret_cast<DLGTEMPLATE*>(m_template.data());
        tpl->dwExtendedStyle |= WS_EX_TOOLWINDOW;
        if (!CreateIndirect(tpl, parent)) return FALSE;
        // The template has no WS_VISIBLE: the first request shows it too.
        ShowWindow(SW_SHOW);
    } else {
        ShowWindow(SW_SHOW);
    }
    // Opened, it takes the keys: Escape closes it again. The caption has
    // no close box to touch.
    if (CWnd* list = GetDlgItem(IDC_LIST)) list->SetFocus();
    return TRUE;
}

BOOL CFieldChoose::OnInitDialog() {
    // No OK button in the caption.
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~WS_EX_CAPTIONOKBTN);
    CDialog::OnInitDialog();
    return TRUE;
}

void CFieldChoose::OnOK() { Close(); }
void CFieldChoose::OnCancel() { Close(); }

void CFieldChoose::Close() {
    if (!m_hWnd || !IsWindowVisible()) return;
    if (m_pOwner) m_pOwner->OnFieldChooseClosed();
    ShowWindow(SW_HIDE);
}

LRESULT CFieldChoose::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CANCELMODE) {
        Close();
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
