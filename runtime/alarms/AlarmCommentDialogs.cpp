// The two comment dialogs: their templates, the project's replaceable
// texts, the OK rule of the acknowledge comment and the entry pad.
#include "platform/platform.h"

#include "runtime/alarms/AlarmCommentDialogs.h"

#include "platform/ui/ui.h"
#include "runtime/alarms/AlarmHost.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SettingsProfile.h"

namespace {

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// OnCommand and DoDataExchange find the controls by these ids, so an id may only change here, for
// the template and its handlers together.
constexpr WORD kComment = 317, kPad = 3, kUseForAll = 1573;
constexpr WORD kLastCommentEdit = 1395, kLastCommentPad = 1000;

plat::DialogItemSpec PadStatic(WORD id, short x, short y, short cx, short cy, const char16_t* caption) {
    return {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | SS_LEFT), x, y, cx, cy, id, u"Static", caption};
}
// Without WS_TABSTOP the Tab key passes over these fields, so it moves only between controls the
// operator can use.
plat::DialogItemSpec ReadOnly(WORD id, short x, short y, short cx) {
    return {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY),
            x,
            y,
            cx,
            14,
            id,
            u"Edit",
            u""};
}
plat::DialogItemSpec MultiLine(WORD id, short x, short y, short cx, short cy) {
    // ES_WANTRETURN makes Enter start a new line; without it Enter would press the default button,
    // OK, in the middle of a comment.
    return {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL |
                               ES_WANTRETURN),
            x,
            y,
            cx,
            cy,
            id,
            u"Edit",
            u""};
}
// extra is combined by OR with BS_PUSHBUTTON, which is 0, so BS_DEFPUSHBUTTON passed here becomes
// the button's type unchanged.
plat::DialogItemSpec Button(WORD id, short x, short y, short cx, short cy, const char16_t* text, DWORD extra = 0) {
    return {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON) | extra,
            x,
            y,
            cx,
            cy,
            id,
            u"Button",
            text};
}

// The order of the items is the Tab order: check box, comment, pad, OK, Cancel. The captions given
// here are the fallback for texts the project does not replace in OnInitDialog.
std::vector<plat::DialogItemSpec> CommentOnAckItems() {
    return {
        PadStatic(1041, 8, 9, 47, 8, u"Alarm Name :"),
        ReadOnly(1046, 55, 8, 218),
        PadStatic(1042, 13, 24, 41, 8, u"State :"),
        ReadOnly(1047, 55, 23, 100),
        PadStatic(1044, 12, 39, 42, 8, u"Time On :"),
        ReadOnly(1048, 55, 38, 100),
        PadStatic(1043, 6, 56, 48, 8, u"Time Off :"),
        ReadOnly(1049, 55, 54, 100),
        PadStatic(1045, 12, 72, 41, 8, u"Help :"),
        ReadOnly(1050, 55, 70, 100),
        {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX), 55, 86, 96, 10, kUseForAll,
         u"Button", u"Use for all"},
        PadStatic(1051, 161, 25, 96, 8, u"Comment :"),
        MultiLine(kComment, 161, 34, 96, 39),
        Button(kPad, 257, 58, 16, 14, u"..."),
        Button(IDOK, 165, 88, 50, 14, u"OK", BS_DEFPUSHBUTTON),
        Button(IDCANCEL, 223, 88, 50, 14, u"Cancel"),
    };
}

std::vector<plat::DialogItemSpec> LastCommentItems() {
    return {
        MultiLine(kLastCommentEdit, 3, 4, 161, 63),
        Button(kLastCommentPad, 167, 4, 16, 12, u"..."),
        Button(IDOK, 9, 70, 50, 14, u"OK", BS_DEFPUSHBUTTON),
        Button(IDCANCEL, 112, 70, 50, 14, u"Cancel"),
    };
}

CString WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One more character for the terminating zero: for "abc" the length is 3 and the buffer holds
    // 4. An empty window gives a buffer of 1 and so an empty string.
    std::u16string buffer(size_t(length) + 1, u'\0');
    ::GetWindowTextW(window, buffer.data(), length + 1);
    return CString(buffer.c_str());
}

// False, with no project or no text under the id, tells the caller to leave the caption as it is.
bool Lookup(IAlarmProject* project, const char16_t* id, CString& text) {
    return project && project->GetStringFromID(CString(id), text, project->GetActiveUserName());
}

// The entry pad from a starting text; its result replaces the whole edit.
bool PadInto(HWND edit, const CString& start) {
    CString text = start;
    // A pad left without a result returns before the edit is touched, so the old text stays.
    // Otherwise the new text is selected as a whole, and since EM_SETSEL does not scroll by
    // itself, the caret is then brought into view.
    if (!GetGlobalData().AlphaNumericEntry(text, FALSE, FALSE, nullptr, 0)) return false;
    ::SetWindowTextW(edit, text.GetString());
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    return true;
}

}  // namespace

// ---- CCommentOnAck ------------------------------------------------------------------------

CCommentOnAck::CCommentOnAck(IAlarmProject* project, int keypadSize)
    : CDialog(static_cast<UINT>(IDD), nullptr), m_project(project), m_nKeypadSize(keypadSize) {}

INT_PTR CCommentOnAck::DoModal() {
    CSettingsProfile& profile = GetSettingsProfile();
    const CString face = profile.GetProfileString(u"General", u"AlarmCommentFont", u"MS Sans Serif");
    // Only the default for a profile without AlarmCommentFontSize: keypad size 1 gives 8 points, 2
    // gives 20, any other value 14. Template sizes are in dialog units, which follow the font, so
    // more points enlarge the whole dialog.
    const int byKeypad = m_nKeypadSize == 1 ? 8 : m_nKeypadSize == 2 ? 20 : 14;
    const WORD points = static_cast<WORD>(profile.GetProfileInt(u"General", u"AlarmCommentFontSize", byKeypad));
    m_template = plat::BuildDialogTemplate(kDialogStyle, 0, 0, 281, 109, u"Insert a comment for the alarm", points,
                                           face.Str(), CommentOnAckItems());
    if (m_template.empty()) return -1;
    // The pointer goes into m_template's own storage, so the vector is a member and must not be
    // changed while the dialog is open.
    m_lpDialogTemplate = reinterpret_cast<LPCDLGTEMPLATE>(m_template.data());
    return CDialog::DoModal();
}

void CCommentOnAck::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kComment, m_strComment);
    DDX_Text(pDX, 1046, m_strAlarmName);
    DDX_Text(pDX, 1047, m_strState);
    DDX_Text(pDX, 1048, m_strTimeOn);
    DDX_Text(pDX, 1049, m_strTimeOff);
    DDX_Text(pDX, 1050, m_strHelp);
    DDX_Check(pDX, kUseForAll, m_bUseForAll);
}

BOOL CCommentOnAck::OnInitDialog() {
    CDialog::OnInitDialog();
    // Id 0 stands for the dialog's own caption, which is no control and is set through
    // SetWindowTextW.
    const struct {
        int id;
        const char16_t* key;
    } texts[] = {{IDOK, u"_OK_COMMENTACK_"},      {IDCANCEL, u"_CANCEL_COMMENTACK_"},
                 {0, u"_TITLE_COMMENTACK_"},      {1041, u"_ALARMNAME_COMMENTACK_"},
                 {1042, u"_STATE_COMMENTACK_"},   {1044, u"_TIMEON_COMMENTACK_"},
                 {1043, u"_TIMEOFF_COMMENTACK_"}, {1045, u"_HELP_COMMENTACK_"},
                 {1051, u"_COMMENT_COMMENTACK_"}, {kUseForAll, u"_USEFORALL_COMMENTACK_"}};
    for (const auto& t : texts) {
        CString text;
        // A text the project lacks keeps its English caption from the template.
        if (!Lookup(m_project, t.key, text)) continue;
        if (t.id)
            ::SetDlgItemTextW(m_hWnd, t.id, text.GetString());
        else
            ::SetWindowTextW(m_hWnd, text.GetString());
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
    ::SetFocus(::GetDlgItem(m_hWnd, kComment));
    // FALSE keeps the focus just set; TRUE would let the dialog manager move it to the first tab
    // stop, the "Use for all" box.
    return FALSE;
}

// Blanks alone do not count as a comment: "  " is trimmed to "" and OK is disabled. Only this copy
// is trimmed; the edit keeps its text as typed.
void CCommentOnAck::UpdateOk() {
    CString text = WindowText(::GetDlgItem(m_hWnd, kComment));
    text.Trim();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), !text.IsEmpty());
}

BOOL CCommentOnAck::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kComment && HIWORD(wParam) == EN_CHANGE) {
        UpdateOk();
        return TRUE;
    }
    if (LOWORD(wParam) == kPad && HIWORD(wParam) == BN_CLICKED) {
        // The pad starts empty here, so its result replaces a comment already typed. UpdateOk is
        // called directly because a multi-line edit sends no EN_CHANGE when its text is set by
        // SetWindowTextW.
        if (PadInto(::GetDlgItem(m_hWnd, kComment), CString())) UpdateOk();
        return TRUE;
    }
    // OK and Cancel reach the base class this way.
    return CDialog::OnCommand(wParam, lParam);
}

// ---- CLastComment -------------------------------------------------------------------------

CLastComment::CLastComment() : CDialog(static_cast<UINT>(IDD), nullptr) {}

INT_PTR CLastComment::DoModal() {
    m_template =
        plat::BuildDialogTemplate(kDialogStyle, 0, 0, 185, 86, u"Comment", 8, u"MS Sans Serif", LastCommentItems());
    if (m_template.empty()) return -1;
    // As in CCommentOnAck, m_template must outlive the modal loop that reads it.
    m_lpDialogTemplate = reinterpret_cast<LPCDLGTEMPLATE>(m_template.data());
    return CDialog::DoModal();
}

void CLastComment::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kLastCommentEdit, m_strComment);
}

BOOL CLastComment::OnInitDialog() {
    CDialog::OnInitDialog();
    CString text;
    if (Lookup(m_pProject, u"_OK_LASTCOMMENTACK_", text)) ::SetDlgItemTextW(m_hWnd, IDOK, text.GetString());
    if (Lookup(m_pProject, u"_CANCEL_LASTCOMMENTACK_", text)) ::SetDlgItemTextW(m_hWnd, IDCANCEL, text.GetString());
    CString caption;
    // The alarm name is appended to whichever title applies: for an alarm "Pump 1" without a
    // project title, the template's "Comment" becomes "Comment - Pump 1". With no name, the title
    // stands alone.
    if (Lookup(m_pProject, u"_TITLE_LASTCOMMENTACK_", caption)) {
        if (!m_strAlarmName.IsEmpty()) caption += u" - " + m_strAlarmName;
        ::SetWindowTextW(m_hWnd, caption.GetString());
    } else if (!m_strAlarmName.IsEmpty()) {
        caption = WindowText(m_hWnd);
        if (!caption.IsEmpty()) ::SetWindowTextW(m_hWnd, (caption + u" - " + m_strAlarmName).GetString());
    }
    ::SetFocus(::GetDlgItem(m_hWnd, kLastCommentEdit));
    ::SetDlgItemTextW(m_hWnd, kLastCommentPad, u"...");
    return FALSE;
}

BOOL CLastComment::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kLastCommentPad && HIWORD(wParam) == BN_CLICKED) {
        HWND edit = ::GetDlgItem(m_hWnd, kLastCommentEdit);
        // The pad starts from the present text, so the operator can extend it. The result is not
        // needed: OK has no rule in this dialog, and an empty comment can be confirmed.
        PadInto(edit, WindowText(edit));
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
