// CTraceComment: the dialog that asks the operator why a traced variable is
// being changed.
#include "platform/platform.h"

#include "runtime/shell/dialogs/TraceComment.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/shell/dialogs/EntryPads.h"

namespace {

// Builds the dialog's template in code, moves the member strings into and out of its controls, and
// keeps OK in step with the comment field. The caller sets the name, value and object strings
// before DoModal, which makes the template and then runs the modal loop. OnInitDialog replaces the
// built-in English texts with the project's where they exist. Both ways of entering a comment,
// typing and the pad, end in UpdateOk, the one place that enables or disables OK.
constexpr WORD kName = 1046, kCurrent = 1048, kChanging = 1044, kObject = 1049, kComment = 1045, kPad = 3;
plat::DialogItemSpec ReadOnlyField(WORD id, short y) {
    return {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY),
            70,
            y,
            130,
            12,
            id,
            u"Edit",
            u""};
}

// Rows are 16 units apart, with each label 2 units below the top of its field: 9 and 7, then 25
// and 23. The order of the items is also the tab order. The ids of the labels are repeated in
// OnInitDialog's table, so the two must change together.
std::vector<plat::DialogItemSpec> Items() {
    return {
        PadStatic(1041, 7, 9, 60, 8, u"Name :"),
        ReadOnlyField(kName, 7),
        PadStatic(1047, 7, 25, 60, 8, u"Current Value :"),
        ReadOnlyField(kCurrent, 23),
        PadStatic(1039, 7, 41, 60, 8, u"Changing Value :"),
        ReadOnlyField(kChanging, 39),
        PadStatic(1042, 7, 57, 60, 8, u"Changing Object :"),
        ReadOnlyField(kObject, 55),
        PadStatic(1040, 7, 73, 60, 8, u"Comment :"),
        PadField(kComment, 70, 71, 110, 12),
        PadKey(kPad, 184, 70, 16, u"..."),
        PadKey(IDOK, 50, 92, 50, u"OK", BS_DEFPUSHBUTTON),
        PadKey(IDCANCEL, 110, 92, 50, u"Cancel"),
    };
}

// The result only decides whether OK is enabled; the comment itself is stored through
// DoDataExchange without trimming.
CString Trimmed(HWND edit) {
    char16_t buffer[1024] = {};
    ::GetWindowTextW(edit, buffer, 1024);
    CString text(buffer);
    text.Trim();
    return text;
}

}  // namespace

CTraceComment::CTraceComment(int sizeClass, CWnd* parent)
    : CDialog(static_cast<UINT>(IDD), parent), m_nSizeClass(sizeClass) {}

INT_PTR CTraceComment::DoModal() {
    const PadFont font = ReadPadFont(u"TraceCommentFont", u"TraceCommentFontSize", m_nSizeClass);
    // m_template is a member because m_lpDialogTemplate points into it, so it has to outlive the
    // modal loop.
    m_lpDialogTemplate = BuildPadTemplate(m_template, 0, 0, 207, 112, u"Trace Comment", font, Items());
    return CDialog::DoModal();
}

void CTraceComment::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kName, m_strName);
    DDX_Text(pDX, kCurrent, m_strCurrentValue);
    DDX_Text(pDX, kChanging, m_strChangingValue);
    DDX_Text(pDX, kObject, m_strChangingObject);
    DDX_Text(pDX, kComment, m_strComment);
}

BOOL CTraceComment::OnInitDialog() {
    // The base call comes first because it fills the controls from the members; UpdateOk below
    // then sees a comment preset by the caller.
    CDialog::OnInitDialog();
    if (IProjectStrings* strings = GetProjectStrings()) {
        const struct {
            int id;
            const char16_t* key;
        } texts[] = {{IDOK, u"_OK_TRACECOMMENT_"},     {IDCANCEL, u"_CANCEL_TRACECOMMENT_"},
                     {0, u"_TITLE_TRACECOMMENT_"},     {1041, u"_NAME_TRACECOMMENT_"},
                     {1047, u"_VALUE_TRACECOMMENT_"},  {1039, u"_CHANGING_TRACECOMMENT_"},
                     {1042, u"_OBJECT_TRACECOMMENT_"}, {1040, u"_COMMENT_TRACECOMMENT_"}};
        for (const auto& t : texts) {
            CString text;
            // A text the project does not define leaves the English one from the template in
            // place.
            if (!strings->GetStringFromID(CString(t.key), text)) continue;
            // Id 0 stands for the dialog's own caption, which is no child control.
            if (t.id)
                ::SetDlgItemTextW(m_hWnd, t.id, text.GetString());
            else
                ::SetWindowTextW(m_hWnd, text.GetString());
        }
    }
    UpdateOk();
    ::SetFocus(::GetDlgItem(m_hWnd, kComment));
    // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the first tab
    // stop.
    return FALSE;
}

void CTraceComment::UpdateOk() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), !Trimmed(::GetDlgItem(m_hWnd, kComment)).IsEmpty());
}

// The pad starts empty, not with the present comment, and its result replaces the whole field.
// Cancelling it leaves the field untouched.
void CTraceComment::OnPadButton() {
    CString text;
    if (!GetGlobalData().AlphaNumericEntry(text, FALSE, FALSE, nullptr, 0)) return;
    HWND edit = ::GetDlgItem(m_hWnd, kComment);
    ::SetWindowTextW(edit, text.GetString());
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    UpdateOk();
}

BOOL CTraceComment::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kComment && HIWORD(wParam) == EN_CHANGE) {
        UpdateOk();
        return TRUE;
    }
    if (LOWORD(wParam) == kPad && HIWORD(wParam) == BN_CLICKED) {
        OnPadButton();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
