// CAlphanumericEntry: the on-screen keyboard on which the operator types a
// text on a touch panel.
#include "platform/platform.h"

#include "runtime/shell/dialogs/AlphanumericEntry.h"

#include "platform/ui/ui.h"
#include "runtime/shell/dialogs/EntryPads.h"

#include <cwctype>

namespace {

// The keypad is built in memory from a list of controls and run as a modal dialog around one edit
// field. A character key is turned into a WM_CHAR for that field, while backspace, delete and caps
// lock have handlers of their own in the message map. Callers set the members before DoModal,
// which reads the size class for the font; OnInitDialog then applies the captions, the length
// limit and the password mode. The text travels between m_strValue and the field through
// DoDataExchange.
constexpr WORD kField = 317, kValueLabel = 406, kBackspace = 380, kDelete = 379, kCapsLock = 381;

// A character key uses its own character code as control id, and OnCapsLockKey relies on this to
// find the letters. The ids of the other controls must therefore stay clear of the character codes
// used here.
std::vector<plat::DialogItemSpec> Keys() {
    std::vector<plat::DialogItemSpec> k;
    // The value field comes first in the tab order.
    k.push_back(PadField(kField, 32, 7, 170, 12));
    k.push_back(PadStatic(kValueLabel, 1, 8, 30, 8, u"Value:"));
    auto row = [&](const char16_t* chars, short x, short y) {
        // Keys are 14 units wide and 16 apart. The digit row starts at 20, so its tenth key lands
        // at 20 + 9 * 16 = 164, clear of the star key at 187.
        for (const char16_t* c = chars; *c; ++c, x += 16) {
            const char16_t caption[2] = {*c, 0};
            k.push_back(PadKey(*c, x, y, 14, caption));
        }
    };
    row(u"1234567890", 20, 25);
    k.push_back(PadKey(u'*', 187, 25, 16, u"*"));
    row(u"QWERTYUIOP?", 8, 41);
    k.push_back(PadKey(u'/', 187, 41, 16, u"/"));
    row(u"ASDFGHJKL;", 12, 57);
    k.push_back(PadKey(u'+', 187, 57, 16, u"+"));
    row(u"ZXCVBNM,:", 18, 73);
    k.push_back(PadKey(u'.', 167, 73, 16, u"."));
    k.push_back(PadKey(u'-', 187, 73, 16, u"-"));
    k.push_back(PadKey(kCapsLock, 4, 91, 36, u"Caps &Lock"));
    k.push_back(PadKey(u' ', 42, 91, 72, u" "));
    k.push_back(PadKey(kBackspace, 119, 91, 22, u"<--"));
    k.push_back(PadKey(kDelete, 146, 91, 36, u"&Delete"));
    k.push_back(PadKey(u'=', 187, 91, 16, u"="));
    k.push_back(PadKey(IDOK, 58, 110, 38, u"&Enter", BS_DEFPUSHBUTTON));
    k.push_back(PadKey(IDCANCEL, 112, 110, 38, u"&Cancel"));
    return k;
}

// Returns 0 for a control without a caption, which OnCommand takes as nothing to type.
char16_t FirstCaptionChar(HWND control) {
    char16_t text[8] = {};
    ::GetWindowTextW(control, text, 8);
    return text[0];
}

// Characters without case, such as digits and punctuation, come back unchanged.
char16_t Cased(char16_t c, BOOL upper) { return static_cast<char16_t>(upper ? std::towupper(c) : std::towlower(c)); }

}  // namespace

BEGIN_MESSAGE_MAP(CAlphanumericEntry, CDialog)
ON_BN_CLICKED(380, OnBackspaceKey)
ON_BN_CLICKED(379, OnDeleteKey)
ON_BN_CLICKED(381, OnCapsLockKey)
END_MESSAGE_MAP()

CAlphanumericEntry::CAlphanumericEntry(CWnd* owner) : CDialog(static_cast<UINT>(IDD), owner) {}
CAlphanumericEntry::~CAlphanumericEntry() = default;

INT_PTR CAlphanumericEntry::DoModal() {
    // The font sets the dialog units, so the size class scales the whole pad.
    const PadFont font = ReadPadFont(u"AlphaNumericPadFont", u"AlphaNumericPadFontSize", m_nSizeClass);
    // The template buffer is a member, so it outlives this call's locals and lasts through the
    // modal loop.
    m_lpDialogTemplate = BuildPadTemplate(m_template, 8, 43, 208, 126, u"Alphanumeric Keypad Entry", font, Keys());
    return CDialog::DoModal();
}

void CAlphanumericEntry::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_okButton);
    DDX_Control(pDX, IDCANCEL, m_cancelButton);
    DDX_Control(pDX, kDelete, m_deleteButton);
    DDX_Control(pDX, kCapsLock, m_capsLockButton);
    DDX_Control(pDX, kField, m_valueField);
    // One line serves both directions: it fills the field when the dialog opens and reads it back
    // when the data is saved.
    DDX_Text(pDX, kField, m_strValue);
}

// Returns FALSE on the paths that set the focus themselves; TRUE lets the dialog focus its first
// control.
BOOL CAlphanumericEntry::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND field = ::GetDlgItem(m_hWnd, kField);
    bool remade = false;
    if (m_bPassword && field) {
        // The password style cannot be added to a live field: make it again.
        const DWORD style = static_cast<DWORD>(::GetWindowLongW(field, GWL_STYLE));
        RECT r;
        ::GetWindowRect(field, &r);
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&r.left));
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&r.right));
        // Fetched while the old field still exists, because a newly created edit control starts
        // with the system font.
        const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(field, WM_GETFONT, 0, 0));
        // The wrapper must let go of the old window before it is destroyed, so that it can be
        // attached to the new one.
        m_valueField.UnsubclassWindow();
        ::DestroyWindow(field);
        // Style, position and id are taken over from the old field, so lookups by kField keep
        // working.
        field = ::CreateWindowExW(0, u"Edit", m_strValue.GetString(), style | ES_PASSWORD, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kField)), nullptr, nullptr);
        if (field) {
            ::SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            ::SetWindowPos(field, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            m_valueField.SubclassWindow(field);
            remade = true;
        }
    }
    // The limit belongs to the control, so it is set after a possible re-creation. A value of 0
    // selects the edit control's own maximum.
    if (field) ::SendMessageW(field, EM_LIMITTEXT, m_nMaxChars, 0);
    const struct {
        int id;
        const CString& text;
    } captions[] = {{kValueLabel, m_strValueLabel},
                    {IDOK, m_strOkText},
                    {IDCANCEL, m_strCancelText},
                    {kDelete, m_strDeleteText},
                    {kCapsLock, m_strCapsLockText}};
    // An empty member keeps the caption from the template.
    for (const auto& c : captions)
        if (!c.text.IsEmpty()) ::SetDlgItemTextW(m_hWnd, c.id, c.text.GetString());
    if (!m_strTitle.IsEmpty()) ::SetWindowTextW(m_hWnd, m_strTitle.GetString());
    if (field && m_bCaretAfterText) {
        ::SetFocus(field);
        PlaceCaret(field, ::GetWindowTextLengthW(field));
        return FALSE;
    }
    if (remade) {
        // The dialog chose its first control before the field was made
        // again: focus the new one as it would have.
        ::SetFocus(field);
        ::SendMessageW(field, EM_SETSEL, 0, -1);
        return FALSE;
    }
    return TRUE;
}

// Any control outside the listed ids counts as a character key and is dealt with here; the rest
// goes through the message map.
BOOL CAlphanumericEntry::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const HWND control = reinterpret_cast<HWND>(lParam);
    const bool own =
        id == kBackspace || id == kDelete || id == kField || id == IDOK || id == IDCANCEL || id == kCapsLock;
    if (!own && control) {
        const char16_t c = FirstCaptionChar(control);
        // The case is applied at the moment of the press, and the edit control inserts the
        // character at its caret or over its selection.
        if (c) ::PostMessageW(::GetDlgItem(m_hWnd, kField), WM_CHAR, Cased(c, m_bUpperCase), 0);
        FocusPadField(m_hWnd, kField);
        return TRUE;
    }
    const BOOL handled = CDialog::OnCommand(wParam, lParam);
    // Clicking a button moves the focus to it, so it is handed back. Backspace is left out because
    // its handler sets the focus itself.
    if (control && (id == kDelete || id == kCapsLock)) FocusPadField(m_hWnd, kField);
    return handled;
}

void CAlphanumericEntry::OnBackspaceKey() {
    HWND field = ::GetDlgItem(m_hWnd, kField);
    if (!field) return;
    CString text;
    const int n = ::GetWindowTextLengthW(field);
    std::u16string buffer(static_cast<size_t>(n) + 1, u'\0');
    ::GetWindowTextW(field, buffer.data(), n + 1);
    text = buffer.c_str();
    DWORD start = 0, end = 0;
    ::SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // With the caret at the very start and nothing selected there is nothing to remove.
    if (!text.IsEmpty() && !(start == 0 && end == 0)) {
        // Without a selection, the character before the caret is taken: "ABCD" with the caret at 2
        // becomes "ACD" with the caret at 1. With 1 to 3 selected it becomes "AD", again with the
        // caret at 1.
        if (start == end) --start;
        const CString kept = text.Left(static_cast<int>(start)) + text.Mid(static_cast<int>(end));
        ::SetWindowTextW(field, kept.GetString());
        ::SendMessageW(field, EM_SETSEL, start, static_cast<LPARAM>(start));
        ::SendMessageW(field, EM_SCROLLCARET, 0, 0);
    }
    ::SetFocus(field);
}

void CAlphanumericEntry::OnDeleteKey() {
    HWND field = ::GetDlgItem(m_hWnd, kField);
    if (!field) return;
    ::SetWindowTextW(field, u"");
    PlaceCaret(field, 0);
}

void CAlphanumericEntry::OnCapsLockKey() {
    HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    // Switched before the loop, since the new captions are derived from it.
    m_bUpperCase = !m_bUpperCase;
    // The ids stay the capital letters' codes even while the captions show small letters.
    for (int id = 'A'; id <= 'Z'; ++id) {
        HWND key = ::GetDlgItem(m_hWnd, id);
        if (!key) continue;
        const char16_t caption[2] = {Cased(FirstCaptionChar(key), m_bUpperCase), 0};
        ::SetWindowTextW(key, caption);
    }
    ::SetCursor(old);
}
