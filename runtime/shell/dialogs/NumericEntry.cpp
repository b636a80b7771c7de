// CNumericEntry: the on-screen number pad, which shows and checks the value
// through the variable's display mask.
#include "platform/platform.h"

#include "runtime/shell/dialogs/NumericEntry.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/shell/dialogs/EntryPads.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace {

constexpr WORD kField = 317, kClear = 379, kSign = 47;
constexpr WORD kLowLabel = 406, kHighLabel = 495, kLowValue = 110, kHighValue = 496;

std::vector<plat::DialogItemSpec> Keys() {
    std::vector<plat::DialogItemSpec> k;
    k.push_back(PadField(kField, 5, 29, 116, 12));
    k.push_back(PadStatic(kLowLabel, 4, 5, 55, 8, u"Low Limit:"));
    k.push_back(PadStatic(kHighLabel, 4, 16, 55, 8, u"High Limit:"));
    k.push_back(PadStatic(kLowValue, 63, 6, 57, 8, u"0.00"));
    k.push_back(PadStatic(kHighValue, 63, 17, 57, 8, u"100.00"));
    const struct {
        char16_t c;
        short x, y;
    } digits[] = {{u'7', 19, 45}, {u'8', 50, 45}, {u'9', 80, 45}, {u'4', 19, 59}, {u'5', 50, 59},
                  {u'6', 80, 59}, {u'1', 19, 73}, {u'2', 50, 73}, {u'3', 80, 73}};
    for (const auto& d : digits) {
        const char16_t caption[2] = {d.c, 0};
        k.push_back(PadKey(d.c, d.x, d.y, 24, caption));
    }
    k.push_back(PadKey(u'0', 19, 88, 55, u"0"));
    k.push_back(PadKey(u'.', 80, 88, 24, u"."));
    k.push_back(PadKey(u',', 80, 88, 24, u","));
    k.push_back(PadKey(kClear, 19, 103, 55, u"&Clear"));
    k.push_back(PadKey(kSign, 80, 103, 24, u"+/-"));
    k.push_back(PadKey(IDOK, 19, 123, 38, u"&Enter", BS_DEFPUSHBUTTON));
    k.push_back(PadKey(IDCANCEL, 67, 123, 38, u"&Cancel"));
    return k;
}

int CountX(const CString& s, int from) {
    int n = 0;
    while (from + n < s.GetLength() && s[from + n] == u'x') ++n;
    return n;
}

CString FieldText(HWND field) {
    const int n = ::GetWindowTextLengthW(field);
    std::u16string buffer(static_cast<size_t>(n) + 1, u'\0');
    ::GetWindowTextW(field, buffer.data(), n + 1);
    return CString(buffer.c_str());
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

BOOL ProjectString(const char16_t* id, CString& text) {
    IProjectStrings* strings = GetProjectStrings();
    return strings && strings->GetStringFromID(CString(id), text);
}

}  // namespace

BEGIN_MESSAGE_MAP(CNumericEntry, CDialog)
ON_BN_CLICKED(379, OnClearKey)
ON_BN_CLICKED(47, OnSignKey)
END_MESSAGE_MAP()

CNumericEntry::CNumericEntry(CWnd* owner) : CDialog(static_cast<UINT>(IDD), owner) {}
CNumericEntry::~CNumericEntry() = default;

INT_PTR CNumericEntry::DoModal() {
    const PadFont font = ReadPadFont(u"NumericPadFont", u"NumericPadFontSize", m_nSizeClass);
    m_lpDialogTemplate = BuildPadTemplate(m_template, 100, 50, 126, 139, u"Numeric KeyPad Entry", font, Keys());
    return CDialog::DoModal();
}

int CNumericEntry::MaskDecimals() const {
    if (m_strFormat.IsEmpty() || m_strFormat[0] != u'x') return 0;
    const int dot = m_strFormat.Find(u'.');
    return dot < 0 ? 0 : CountX(m_strFormat, dot + 1);
}

void CNumericEntry::FormatValue(double v, CString& text, BOOL group) const {
    const CString& mask = m_strFormat;
    int g = 0;
    if (mask.Find(u"%s") >= 0 || mask.Find(u"%S") >= 0) {
        CString number;
        number.Format(u"%.15g", v);
        text.Format(mask.GetString(), number.GetString());
    } else if (!mask.IsEmpty() && mask[0] == u'x') {
        CString integerPart, numberFormat;
        const int comma = mask.Find(u',');
        int groupEnd = -1;
        if (comma >= 0) {
            g = CountX(mask, comma + 1);
            integerPart = mask.Left(comma);
            groupEnd = comma + 1 + g;
        }
        const int dot = mask.Find(u'.');
        if (dot < 0) {
            const int n = CountX(mask, 0);
            numberFormat.Format(u"%%0%u.0f", static_cast<unsigned>(n));
            numberFormat += mask.Mid(groupEnd >= 0 ? groupEnd : n);
        } else {
            if (integerPart.IsEmpty()) integerPart = mask.Left(dot);
            const int d = CountX(mask, dot + 1);
            numberFormat.Format(u"%%0%u.%uf", static_cast<unsigned>(integerPart.GetLength()), static_cast<unsigned>(d));
            numberFormat += mask.Mid(dot + 1 + d);
            if (IsIntegerType()) v /= std::pow(10.0, d);
        }
        text.Format(numberFormat.GetString(), v);
    } else {
        text.Format(mask.GetString(), 15, v);
    }
    const char16_t decimal = GetGlobalData().m_chDecimalSep.load();
    if (decimal != u'.') text.Replace(u'.', decimal);
    if (!group || g == 0) return;
    int start = 0;
    while (start < text.GetLength() && !IsDigit(text[start])) ++start;
    int end = start;
    while (end < text.GetLength() && IsDigit(text[end])) ++end;
    if (start == end) return;
    const char16_t thousands = GetGlobalData().m_chThousandSep.load();
    int count = 0;
    for (int i = end; i >= 1; --i) {
        count = i < text.GetLength() && IsDigit(text[i]) ? count + 1 : 0;
        if (count > 0 && count % g == 0 && IsDigit(text[i - 1])) {
            text.Insert(i, thousands);
            count = 0;
        }
    }
}

void CNumericEntry::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_okButton);
    DDX_Control(pDX, IDCANCEL, m_cancelButton);
    DDX_Control(pDX, kClear, m_clearButton);
    DDX_Control(pDX, kHighValue, m_highValueStatic);
    DDX_Control(pDX, kHighLabel, m_highLabelStatic);
    DDX_Control(pDX, kLowValue, m_lowValueStatic);
    DDX_Control(pDX, kLowLabel, m_lowLabelStatic);
    DDX_Control(pDX, kField, m_valueField);
    DDX_Text(pDX, kField, m_dValue);
}

BOOL CNumericEntry::OnInitDialog() {
    CDialog::OnInitDialog();
    CString text;
    FormatValue(m_dValue, text, FALSE);
    ::SetDlgItemTextW(m_hWnd, kField, text.GetString());
    if (m_bHasRange) {
        FormatValue(m_dMinValue, text, TRUE);
        ::SetDlgItemTextW(m_hWnd, kLowValue, text.GetString());
        FormatValue(m_dMaxValue, text, TRUE);
        ::SetDlgItemTextW(m_hWnd, kHighValue, text.GetString());
    } else {
        for (int id : {kLowLabel, kLowValue, kHighLabel, kHighValue}) ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_HIDE);
    }
    if (!m_strLowLabel.IsEmpty()) ::SetDlgItemTextW(m_hWnd, kLowLabel, m_strLowLabel.GetString());
    if (!m_strHighLabel.IsEmpty()) ::SetDlgItemTextW(m_hWnd, kHighLabel, m_strHighLabel.GetString());
    // Only the key of the configured decimal separator stays.
    const bool commaDecimal = GetGlobalData().m_chDecimalSep.load() == u',';
    ::ShowWindow(::GetDlgItem(m_hWnd, commaDecimal ? u'.' : u','), SW_HIDE);
    const struct {
        int id;
        const CString& text;
    } captions[] = {{IDOK, m_strOkText}, {IDCANCEL, m_strCancelText}, {kClear, m_strClearText}};
    for (const auto& c : captions)
        if (!c.text.IsEmpty()) ::SetDlgItemTextW(m_hWnd, c.id, c.text.GetString());
    if (!m_strTitle.IsEmpty()) ::SetWindowTextW(m_hWnd, m_strTitle.GetString());
    if (HWND field = ::GetDlgItem(m_hWnd, kField); field && m_chTyped) {
        // Through the field's own editing, as a pad key: a key the field
        // refuses leaves it empty rather than proposing the old value.
        ::SetWindowTextW(field, u"");
        ::SetFocus(field);
        ::SendMessageW(field, WM_CHAR, m_chTyped, 0);
        return FALSE;
    }
    return TRUE;
}

BOOL CNumericEntry::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (id != kClear && id != kField && id != IDCANCEL && id != IDOK && id != kSign) {
        ::PostMessageW(::GetDlgItem(m_hWnd, kField), WM_CHAR, id, 0);
        FocusPadField(m_hWnd, kField);
        return TRUE;
    }
    const BOOL handled = CDialog::OnCommand(wParam, lParam);
    if (reinterpret_cast<HWND>(lParam) && (id == kClear || id == kSign)) FocusPadField(m_hWnd, kField);
    return handled;
}

void CNumericEntry::OnClearKey() {
    HWND field = ::GetDlgItem(m_hWnd, kField);
    if (!field) return;
    ::SetWindowTextW(field, u"");
    PlaceCaret(field, 0);
}

void CNumericEntry::OnSignKey() {
    HWND field = ::GetDlgItem(m_hWnd, kField);
    if (!field) return;
    DWORD start = 0, end = 0;
    ::SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    CString text = FieldText(field);
    int s = static_cast<int>(start), e = static_cast<int>(end);
    if (!text.IsEmpty() && text[0] == u'-') {
        text = text.Mid(1);
        s = std::max(0, s - 1);
        e = std::max(0, e - 1);
    } else {
        text = CString(u"-") + text;
        ++s;
        ++e;
    }
    ::SetWindowTextW(field, text.GetString());
    ::SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(s), static_cast<LPARAM>(e));
    ::SendMessageW(field, EM_SCROLLCARET, 0, 0);
}

void CNumericEntry::OnOK() {
    HWND field = ::GetDlgItem(m_hWnd, kField);
    if (!field) return;
    const CString typed = FieldText(field);
    CString text = typed;
    const char16_t decimal = GetGlobalData().m_chDecimalSep.load();
    if (decimal != u'.') text.Replace(decimal, u'.');
    ::SetWindowTextW(field, text.GetString());

    CString message;
    if (ProjectString(u"_NOTNUMERIC_PADTEXT_", message) && !IsNumericText(typed, FALSE)) {
        ::MessageBoxW(m_hWnd, message.GetString(), nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!UpdateData(TRUE)) return;
    if (IsIntegerType()) m_dValue *= std::pow(10.0, MaskDecimals());
    if (m_bHasRange && (m_dValue < m_dMinValue || m_dValue > m_dMaxValue)) {
        CString low, high;
        FormatValue(m_dMinValue, low, TRUE);
        FormatValue(m_dMaxValue, high, TRUE);
        if (!ProjectString(u"_OUTOFRANGE_PADTEXT_", message)) message = u"Please enter a number between %1 and %2.";
        if (message.Find(u"%1") >= 0 && message.Find(u"%2") >= 0) {
            message.Replace(u"%1", low.GetString());
            message.Replace(u"%2", high.GetString());
        } else {
            // A project text without both inserts is a printf format of
            // the two limits in the variable's units.
            CString formatted;
            formatted.Format(message.GetString(), m_dMinValue, m_dMaxValue);
            message = formatted;
        }
        ::MessageBoxW(m_hWnd, message.GetString(), nullptr, MB_OK | MB_ICONEXCLAMATION);
        OnClearKey();
        return;
    }
    EndDialog(IDOK);
}
