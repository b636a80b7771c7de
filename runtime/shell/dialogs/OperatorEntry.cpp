// COperatorEntry: the operator's entries of texts, numbers and comments, in
// the project's own entry screens or else in the built-in pads.
#include "platform/platform.h"

#include "runtime/shell/dialogs/OperatorEntry.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/shell/dialogs/AlphanumericEntry.h"
#include "runtime/shell/dialogs/NumericEntry.h"

#include <cmath>

namespace {

CString ProjectText(const char16_t* id) {
    CString text;
    if (IProjectStrings* strings = GetProjectStrings()) strings->GetStringFromID(CString(id), text);
    return text;
}

// A title may be a string id of the project or a plain text.
CString PadTitle(const char16_t* title) {
    CString text;
    if (title && *title) {
        IProjectStrings* strings = GetProjectStrings();
        if (!strings || !strings->GetStringFromID(CString(title), text)) text = title;
    }
    if (text.IsEmpty()) text = ProjectText(u"_TITLE_PADTEXT_");
    return text;
}

// On the UI thread the active window owns the entry; elsewhere the main
// frame (or the active window before it exists).
CWnd* OwnerWindow() {
    CGlobalData& gd = GetGlobalData();
    HWND owner = nullptr;
    if (::GetCurrentThreadId() == gd.m_dwUIThreadId)
        owner = ::GetActiveWindow();
    else
        owner = gd.m_pMainWnd ? static_cast<HWND>(gd.m_pMainWnd) : ::GetActiveWindow();
    return owner ? CWnd::FromHandle(owner) : nullptr;
}

bool IsIntegerType(BYTE type) { return type >= 1 && type <= 6; }

// The decimals of a mask ("x" after its first "."), or 0.
int MaskDecimals(const char16_t* mask) {
    if (!mask || mask[0] != u'x') return 0;
    const CString m(mask);
    const int dot = m.Find(u'.');
    int d = 0;
    while (dot >= 0 && dot + 1 + d < m.GetLength() && m[dot + 1 + d] == u'x') ++d;
    return d;
}

void Warn(const CString& text) { ::MessageBoxW(nullptr, text.GetString(), nullptr, MB_OK | MB_ICONEXCLAMATION); }

CString VariantText(const CComVariant& v) {
    CComVariant copy(v);
    if (copy.vt != VT_BSTR && FAILED(copy.ChangeType(VT_BSTR))) return CString();
    return copy.bstrVal ? CString(copy.bstrVal) : CString();
}
double VariantDouble(const CComVariant& v) {
    CComVariant copy(v);
    return SUCCEEDED(copy.ChangeType(VT_R8)) ? copy.dblVal : 0;
}
bool VariantBool(const CComVariant& v) {
    CComVariant copy(v);
    return SUCCEEDED(copy.ChangeType(VT_BOOL)) && copy.boolVal != VARIANT_FALSE;
}

// The title as the caller gave it (a null title stays a null text).
CComVariant TitleParameter(const char16_t* title) {
    CComVariant t;
    t.vt = VT_BSTR;
    t.bstrVal = title ? SysAllocString(title) : nullptr;
    return t;
}

CString LengthMessage(UINT maxChars) {
    CString text = ProjectText(u"_MAXCHAR_PADTEXT_");
    const int percent = text.Find(u'%');
    if (percent >= 0 && percent + 1 < text.GetLength() && (text[percent + 1] == u'd' || text[percent + 1] == u'D')) {
        if (text[percent + 1] == u'D') text.SetAt(percent + 1, u'd');
        CString out;
        out.Format(text.GetString(), static_cast<int>(maxChars));
        return out;
    }
    CString out(u"Please enter no more than %1 characters.");
    CString number;
    number.Format(u"%u", maxChars);
    out.Replace(u"%1", number.GetString());
    return out;
}

CString RangeMessage(double minValue, double maxValue, const CString& low, const CString& high) {
    CString text = ProjectText(u"_OUTOFRANGE_PADTEXT_");
    if (text.IsEmpty()) text = u"Please enter a number between %1 and %2.";
    if (text.Find(u"%1") >= 0 && text.Find(u"%2") >= 0) {
        text.Replace(u"%1", low.GetString());
        text.Replace(u"%2", high.GetString());
        return text;
    }
    CString out;
    out.Format(text.GetString(), minValue, maxValue);
    return out;
}

}  // namespace

BOOL COperatorEntry::AlphaNumericEntry(CString& value, BOOL, BOOL isPassword, const char16_t* title, UINT maxChars) {
    return TextEntry(value, isPassword, title, maxChars, false);
}

BOOL COperatorEntry::AlphaNumericEntryTyped(CString& value, BOOL isPassword, const char16_t* title, UINT maxChars) {
    return TextEntry(value, isPassword, title, maxChars, true);
}

// A project's screen takes the typed key as its starting value; the pad
// goes on from it.
BOOL COperatorEntry::TextEntry(CString& value, BOOL isPassword, const char16_t* title, UINT maxChars, bool typed) {
    if (m_screens && GetGlobalData().m_bRunning.load()) {
        EntryParameters p;
        p[CString(u"value_")] = CComVariant(value.GetString());
        p[CString(u"isPassword_")] = CComVariant(static_cast<LONG>(isPassword));
        p[CString(u"title_")] = TitleParameter(title);
        CComVariant m;
        m.vt = VT_UI4;
        m.ulVal = maxChars;
        p[CString(u"maxChars_")] = m;
        p[CString(u"OK_")] = CComVariant(false);
        const int run = m_screens->RunParameterScreen(u"AlphaNumericScreen", p, EntryFormats());
        if (run == 0) return FALSE;
        if (run > 0) {
            const BOOL ok = VariantBool(p[CString(u"OK_")]);
            value = VariantText(p[CString(u"value_")]);
            if (maxChars && static_cast<UINT>(value.GetLength()) > maxChars) {
                Warn(LengthMessage(maxChars));
                return FALSE;
            }
            return ok;
        }
    }
    CAlphanumericEntry pad(OwnerWindow());
    pad.m_nSizeClass = m_screens ? m_screens->KeypadSizeClass() : 0;
    pad.m_bPassword = isPassword;
    pad.m_nMaxChars = maxChars;
    pad.m_strTitle = PadTitle(title);
    pad.m_strValue = value;
    pad.m_bCaretAfterText = typed;
    pad.m_strValueLabel = ProjectText(u"_VALUE_PADTEXT_");
    pad.m_strOkText = ProjectText(u"_OK_PADTEXT_");
    pad.m_strCancelText = ProjectText(u"_CANCEL_PADTEXT_");
    pad.m_strDeleteText = ProjectText(u"_DELETE_PADTEXT_");
    pad.m_strCapsLockText = ProjectText(u"_CAPSLOCK_PADTEXT_");
    if (pad.DoModal() != IDOK) return FALSE;
    value = pad.m_strValue;
    return TRUE;
}

BOOL COperatorEntry::NumericEntry(double& value, BOOL, const char16_t* title, double* maxValue, double* minValue,
                                  const char16_t* mask, BYTE variableType) {
    return NumberEntry(value, 0, title, maxValue, minValue, mask, variableType);
}

BOOL COperatorEntry::NumericEntryTyped(double& value, char16_t typed, const char16_t* title, double* maxValue,
                                       double* minValue, const char16_t* mask, BYTE variableType) {
    return NumberEntry(value, typed, title, maxValue, minValue, mask, variableType);
}

// A project's screen has no caret to place: it is proposed the value.
BOOL COperatorEntry::NumberEntry(double& value, char16_t typed, const char16_t* title, double* maxValue,
                                 double* minValue, const char16_t* mask, BYTE variableType) {
    if (m_screens && GetGlobalData().m_bRunning.load()) {
        EntryFormats formats;
        const double ownMin = minValue ? *minValue : 0, ownMax = maxValue ? *maxValue : 0;
        double scale = 1;
        if (mask && *mask) {
            for (const char16_t* name : {u"value_", u"maxValue_", u"minValue_"}) formats[CString(name)] = mask;
            if (IsIntegerType(variableType)) scale = std::pow(10.0, MaskDecimals(mask));
        }
        double shown = value / scale;
        if (maxValue) *maxValue /= scale;
        if (minValue) *minValue /= scale;
        EntryParameters p;
        p[CString(u"value_")] = CComVariant(shown);
        p[CString(u"title_")] = TitleParameter(title);
        if (maxValue) p[CString(u"maxValue_")] = CComVariant(*maxValue);
        if (minValue) p[CString(u"minValue_")] = CComVariant(*minValue);
        p[CString(u"OK_")] = CComVariant(false);
        const int run = m_screens->RunParameterScreen(u"NumericScreen", p, formats);
        if (run >= 0) {
            BOOL ok = FALSE;
            if (run > 0) {
                ok = VariantBool(p[CString(u"OK_")]);
                shown = VariantDouble(p[CString(u"value_")]);
                if ((maxValue && shown > *maxValue) || (minValue && shown < *minValue)) {
                    CString low, high;
                    const CString m(mask ? mask : u"");
                    FormatFloatWithMask(ownMin, m, variableType, low, FALSE);
                    FormatFloatWithMask(ownMax, m, variableType, high, FALSE);
                    Warn(RangeMessage(minValue ? *minValue : 0, maxValue ? *maxValue : 0, low, high));
                    ok = FALSE;
                }
                if (ok) value = shown * scale;
            }
            if (maxValue) *maxValue = ownMax;
            if (minValue) *minValue = ownMin;
            return ok;
        }
        if (maxValue) *maxValue = ownMax;
        if (minValue) *minValue = ownMin;
    }
    CNumericEntry pad(OwnerWindow());
    pad.m_dValue = value;
    pad.m_chTyped = typed;
    pad.m_nSizeClass = m_screens ? m_screens->KeypadSizeClass() : 0;
    if (mask && *mask) pad.m_strFormat = mask;
    if (variableType != 255) pad.m_nVariableType = variableType;
    if (maxValue && minValue) {
        pad.m_dMinValue = *minValue;
        pad.m_dMaxValue = *maxValue;
        pad.m_bHasRange = *minValue < *maxValue;
    }
    pad.m_strTitle = PadTitle(title);
    pad.m_strLowLabel = ProjectText(u"_LOW_PADTEXT_");
    pad.m_strHighLabel = ProjectText(u"_HIGH_PADTEXT_");
    pad.m_strOkText = ProjectText(u"_OK_PADTEXT_");
    pad.m_strCancelText = ProjectText(u"_CANCEL_PADTEXT_");
    pad.m_strClearText = ProjectText(u"_DELETE_PADTEXT_");
    if (pad.DoModal() != IDOK) return FALSE;
    value = pad.m_dValue;
    return TRUE;
}

int COperatorEntry::TraceCommentEntry(double currentValue, double changingValue, const CString& title,
                                      const CString& changingObject, CString& comment, const char16_t* mask,
                                      BYTE variableType) {
    if (!m_screens) return -1;
    const CString m(mask ? mask : u"");
    CString current, changing;
    FormatFloatWithMask(currentValue, m, variableType, current, FALSE);
    FormatFloatWithMask(changingValue, m, variableType, changing, FALSE);
    EntryParameters p;
    p[CString(u"CurrentValue_")] = CComVariant(current.GetString());
    p[CString(u"ChangingValue_")] = CComVariant(changing.GetString());
    p[CString(u"title_")] = CComVariant(title.GetString());
    p[CString(u"ChangingObject_")] = CComVariant(changingObject.GetString());
    p[CString(u"Comment_")] = CComVariant(u"");
    p[CString(u"OK_")] = CComVariant(false);
    const int run = m_screens->RunParameterScreen(u"TraceCommentScreen", p, EntryFormats());
    if (run <= 0) return run;
    comment = VariantText(p[CString(u"Comment_")]);
    return VariantBool(p[CString(u"OK_")]) ? 1 : 0;
}

int COperatorEntry::AckCommentEntry(const CString& title, const CString& state, const CString& help,
                                    const CString& timeOn, const CString& timeOff, BOOL& useForAll, CString& comment) {
    if (!m_screens) return -1;
    EntryParameters p;
    p[CString(u"title_")] = CComVariant(title.GetString());
    p[CString(u"State_")] = CComVariant(state.GetString());
    p[CString(u"Help_")] = CComVariant(help.GetString());
    p[CString(u"TimeOn_")] = CComVariant(timeOn.GetString());
    p[CString(u"TimeOff_")] = CComVariant(timeOff.GetString());
    p[CString(u"UseForAll_")] = CComVariant(useForAll != FALSE);
    p[CString(u"Comment_")] = CComVariant(u"");
    p[CString(u"OK_")] = CComVariant(false);
    const int run = m_screens->RunParameterScreen(u"AckCommentScreen", p, EntryFormats());
    if (run <= 0) return run;
    comment = VariantText(p[CString(u"Comment_")]);
    useForAll = VariantBool(p[CString(u"UseForAll_")]);
    return VariantBool(p[CString(u"OK_")]) ? 1 : 0;
}
