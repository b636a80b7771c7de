// Display and edit box: spin buttons, entry pads, keys, the drop-down list
// and the write path of typed values.
#include "platform/platform.h"

#include "runtime/drawing/controls/LinkDouble.h"

#include "runtime/drawing/controls/DrawDisplay.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/Wnd.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/MaskFormat.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"

#include <atomic>
#include <cmath>
#include <utility>
#include <cstdlib>
#include <limits>

namespace {

// One pad at a time in the process: screens on their own threads share it.
std::atomic<bool> g_padOpen{false};

struct PadScope {
    bool owned = false;
    PadScope() {
        bool expected = false;
        owned = g_padOpen.compare_exchange_strong(expected, true);
    }
    ~PadScope() {
        if (owned) g_padOpen.store(false);
    }
};

size_t XRun(const std::u16string& m, size_t pos) {
    size_t n = 0;
    while (pos + n < m.size() && m[pos + n] == u'x') ++n;
    return n;
}

// The range an integer variable type can hold; false for other types.
bool TypeRange(BYTE type, double& low, double& high) {
    switch (type) {
    case enum_VAR_TYPE_BIT:
        low = 0;
        high = 1;
        return true;
    case enum_VAR_TYPE_SIGNBYTE:
        low = -128;
        high = 127;
        return true;
    case enum_VAR_TYPE_BYTE:
        low = 0;
        high = 255;
        return true;
    case enum_VAR_TYPE_SIGNWORD:
        low = -32768;
        high = 32767;
        return true;
    case enum_VAR_TYPE_WORD:
        low = 0;
        high = 65535;
        return true;
    case enum_VAR_TYPE_SIGNDWORD:
        low = -2147483648.0;
        high = 2147483647.0;
        return true;
    case enum_VAR_TYPE_DWORD:
        low = 0;
        high = 4294967295.0;
        return true;
    default: return false;
    }
}

// The leading number of a text written with "." as point, read as a double;
// false when the text starts with no number.
bool ParseLeadingDouble(const std::u16string& text, double& value) {
    const std::string narrow = plat::ToAscii(text);
    const char* begin = narrow.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    char* end = nullptr;
    value = std::strtod(begin, &end);
    return end != begin && std::isfinite(value);
}

}  // namespace

bool CDrawEditObj::IsPadOpen() { return g_padOpen.load(); }

BOOL CDrawEditObj::PtInControl(POINT p) const {
    if (HasList && !(DropDown && DropDown->IsVisible())) return PointInRect(p, TextRect) || PointInRect(p, RectA);
    return PointInRect(p, DrawRect);
}

BOOL CDrawEditObj::OnLButtonDown(UINT flags, POINT point) {
    CDrawObj::OnLButtonDown(flags, point);
    if (!Enabled || !HasFocus) return FALSE;
    if (HasList) {
        if (PointInRect(point, RectA)) {
            ShowDropDownList(!(DropDown && DropDown->IsVisible()));
            return TRUE;
        }
    } else if (ValueLink.Variable && (PointInRect(point, RectA) || PointInRect(point, RectB))) {
        const bool a = PointInRect(point, RectA);
        (a ? APressed : BPressed) = true;
        (a ? ATracking : BTracking) = true;
        RepeatInterval = TimeToWait;
        const DWORD now = GetTickCount();
        LastStepTick = now - 2 * TimeToWait;
        Invalidate();
        RequestTimer(FALSE);
        SpinStep(now);
        return TRUE;
    }
    if (PointInRect(point, TextRect) && (HasList || ValueLink.Variable)) {
        OpenEntryPad();
        return TRUE;
    }
    if (DropDown && DropDown->IsVisible()) return DropDown->OnLButtonDown(flags, point);
    return FALSE;
}

BOOL CDrawEditObj::OnMouseMove(UINT flags, POINT point) {
    CDrawObj::OnMouseMove(flags, point);
    if (ATracking && APressed != bool(PointInRect(point, RectA))) {
        APressed = !APressed;
        Invalidate();
    }
    if (BTracking && BPressed != bool(PointInRect(point, RectB))) {
        BPressed = !BPressed;
        Invalidate();
    }
    if (DropDown && DropDown->IsVisible()) DropDown->OnMouseMove(flags, point);
    return TRUE;
}

BOOL CDrawEditObj::OnLButtonUp(UINT flags, POINT point) {
    CDrawObj::OnLButtonUp(flags, point);
    if (APressed) {
        APressed = ATracking = false;
        Invalidate();
        ReleaseTimer();
    } else if (BPressed) {
        BPressed = BTracking = false;
        Invalidate();
        ReleaseTimer();
    }
    ATracking = BTracking = false;
    if (DropDown && DropDown->IsVisible()) DropDown->OnLButtonUp(flags, point);
    return TRUE;
}

void CDrawEditObj::OnCancelMode() {
    if (APressed || BPressed) ReleaseTimer();
    APressed = ATracking = BPressed = BTracking = false;
    if (DropDown) {
        DropDown->OnCancelMode();
        ShowDropDownList(FALSE);
    }
}

void CDrawEditObj::ReleaseButtons() {
    // The release will not come to a button that is no longer pressed.
    if (APressed || BPressed) ReleaseTimer();
    APressed = ATracking = BPressed = BTracking = false;
    Invalidate();
}

void CDrawEditObj::SpinStep(DWORD now) {
    if (!(APressed || BPressed) || !ValueLink.Variable) return;
    CDBVariableObj* v = ValueLink.Variable;
    if (v->Type == enum_VAR_TYPE_STRING || v->Type == enum_VAR_TYPE_STRUCT) return;
    if (v->Type == enum_VAR_TYPE_ARRAY && ValueLink.Bit == 255) return;
    if (now - LastStepTick <= RepeatInterval) return;
    // The focus went elsewhere (a dialog, another screen): the press is over.
    if (CWnd* view = Screen ? Screen->GetViewWindow() : nullptr) {
        if (::GetFocus() != view->GetSafeHwnd()) {
            ReleaseButtons();
            return;
        }
    }
    RepeatInterval >>= 1;
    LastStepTick = now;
    const bool up = HorizSpin ? BPressed : APressed;
    double value = 0;
    if (!LinkDouble(ValueLink, value)) return;
    value += up ? SpinStepValue : -SpinStepValue;
    if (value >= EffectiveMin && value <= EffectiveMax) v->SetValueOfBit(value, ValueLink.Bit, this, 0);
    ShowValue();
}

BOOL CDrawEditObj::OpenEntryPad() {
    if (Screen && Screen->IsClientCopy()) {
        // No pad here: the remote user enters the value, the server carries the request.
        if (Edit && (ValueLink.Variable || HasList)) Screen->RequestClientInput(this, true);
        return FALSE;
    }
    if (!PromptPad || !Edit) return FALSE;
    PadScope pad;
    if (!pad.owned) return FALSE;
    CDBVariableObj* v = ValueLink.Variable;
    if (v && v->Type != enum_VAR_TYPE_STRING) {
        double value = 0;
        LinkDouble(ValueLink, value);
        ReadLimitsFromScaling();
        const CString title = v->GetFullName();
        if (!GetGlobalData().NumericEntry(value, FALSE, title.GetString(), &EffectiveMax, &EffectiveMin,
                                          CurrentFormat.GetString(), v->Type))
            return TRUE;
        // Shown at once: the read-back below finds the same text and
        // repaints nothing.
        Text = FormatValue(value);
        Invalidate();
        CDrawObj::FireTextChanged(Text);
        WriteLinkDouble(*v, ValueLink.Bit, value, this);
        ShowValue();
        return TRUE;
    }
    CString text;
    UINT maxChars = 0;
    CString title;
    if (v) {
        VARIANT value;
        VariantInit(&value);
        v->GetValueOfBit(&value, ValueLink.Bit);
        if (SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)) && value.bstrVal)
            text = CString(std::u16string(value.bstrVal));
        VariantClear(&value);
        title = v->GetFullName();
        if (EffectiveMax >= 1) maxChars = static_cast<UINT>(EffectiveMax) - 1;
    } else {
        text = Text;
    }
    if (!GetGlobalData().AlphaNumericEntry(text, FALSE, EditingPassword, v ? title.GetString() : nullptr, maxChars))
        return TRUE;
    // The write path, as the in-place editor's text takes: the script
    // event, and a selector owner (a recipe window's name box) told.
    Text = text;
    Invalidate();
    FireTextChanged(text);
    return TRUE;
}

BOOL CDrawEditObj::FireTextChanging() {
    const BOOL go = CDrawObj::FireTextChanging();
    ListRowTakenByEnter = false;
    return go;
}

void CDrawEditObj::FireTextChanged(const CString& text) {
    CDrawObj::FireTextChanged(text);
    if (ComboOwner) {
        ComboOwner->OnComboSelChange(this);
        return;
    }
    WriteText(Text);
}

void CDrawEditObj::ReportError() {
    const bool client = Screen && Screen->IsClientCopy();
    if (ErrorString.IsEmpty()) {
        if (!client) MessageBeep(MB_ICONHAND);
        return;
    }
    CString message;
    if (!GetCommandHost().GetStringFromID(GetProjectDoc(), ErrorString, message)) message = ErrorString;
    if (message.Find(u"%s") < 0 && message.Find(u"%S") < 0) {
        double scale = 1;
        const std::u16string& f = CurrentFormat.Str();
        if (IntegerVariable() && !f.empty() && f[0] == u'x') {
            const size_t point = f.find(u'.');
            if (point != std::u16string::npos) scale = std::pow(10.0, static_cast<double>(XRun(f, point + 1)));
        }
        const double limits[2] = {EffectiveMin / scale, EffectiveMax / scale};
        message = FormatTextWithValues(message, limits, 2);
    }
    if (client && Screen)
        Screen->QueueClientMessage(message);
    else
        ::MessageBoxW(nullptr, message.GetString(), nullptr, MB_OK | MB_ICONEXCLAMATION);  // as the entry pads
}

void CDrawEditObj::WriteText(const CString& text) {
    CDBVariableObj* v = ValueLink.Variable;
    if (!v) {
        Text = text;
        Invalidate();
        return;
    }
    if (v->Type == enum_VAR_TYPE_STRING) {
        if (EffectiveMax > 1 && text.GetLength() >= EffectiveMax) {
            if (!(Screen && Screen->IsClientCopy())) MessageBeep(MB_ICONHAND);
        } else {
            VARIANT in;
            VariantInit(&in);
            in.vt = VT_BSTR;
            in.bstrVal = SysAllocString(text.GetString());
            v->SetValue(&in, this, FALSE);
            VariantClear(&in);
        }
        if (!DropDown) ShowValue();
        return;
    }
    if (DropDown) return;
    std::u16string typed = text.Str();
    const std::u16string& f = CurrentFormat.Str();
    size_t decimals = 0;
    if (!f.empty() && f[0] == u'x') {
        const size_t comma = f.find(u',');
        if (comma != std::u16string::npos && XRun(f, comma + 1) > 0) {
            const char16_t thousands = GetGlobalData().m_chThousandSep.load();
            std::u16string stripped;
            for (char16_t c : typed)
                if (c != thousands) stripped += c;
            typed = stripped;
        }
        const size_t point = f.find(u'.');
        if (point != std::u16string::npos) decimals = XRun(f, point + 1);
    }
    const char16_t decimalSep = GetGlobalData().m_chDecimalSep.load();
    for (char16_t& c : typed)
        if (c == decimalSep) c = u'.';
    double value = 0;
    bool ok = ParseLeadingDouble(typed, value);
    double low = 0, high = 0;
    const bool integer = TypeRange(v->Type, low, high) && ValueLink.Bit == 255;
    if (ok && integer) {
        if (decimals) value *= std::pow(10.0, static_cast<double>(decimals));
        // A fraction is rounded, never cut off; a number beyond the type is refused.
        value = std::trunc(RoundHalfAway(value));
        if (value < low || value > high) ok = false;
    }
    if (ok && (value < EffectiveMin || value > EffectiveMax)) ok = false;
    if (ok)
        v->SetValueOfBit(value, ValueLink.Bit, this, 0);
    else
        ReportError();
    ShowValue();
}

BOOL CDrawEditObj::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (!HasFocus) return FALSE;
    const bool navigation = key == VK_DOWN || key == VK_UP || key == VK_LEFT || key == VK_RIGHT || key == VK_PRIOR ||
                            key == VK_NEXT || key == VK_HOME || key == VK_END;
    if (HasList && navigation && !(DropDown && DropDown->IsVisible())) {
        ShowDropDownList(TRUE);
        return TRUE;
    }
    const bool enter = key == VK_RETURN || (key == 10 && Screen && Screen->IsClientCopy());
    if (enter && DropDown && DropDown->IsVisible()) {
        DropDown->WriteSelectionToVariable();
        CString row;
        if (DropDown->GetSelectedText(row)) Text = row;
        CDrawObj::FireTextChanged(Text);
        WriteText(Text);
        ShowDropDownList(FALSE);
        ListRowTakenByEnter = true;
        Invalidate();
        return TRUE;
    }
    // Return on the focused box opens its entry, as a click on its text
    // does (a focused button takes Return as its click too).
    if (key == VK_RETURN && !HasList && Edit && Enabled && ValueLink.Variable) {
        if (PromptPad || (Screen && Screen->IsClientCopy())) return OpenEntryPad();
        if (CWnd* view = Screen ? Screen->GetViewWindow() : nullptr) {
            view->PostMessage(WM_CHAR, 0, 0);
            return TRUE;
        }
        return FALSE;
    }
    if (DropDown) return DropDown->OnKeyDown(key, repeat, flags);
    return FALSE;
}

CDrawListBox* CDrawEditObj::CreateDropDownList() {
    if (DropDown || !HasList) return DropDown;
    // Made closed, without asking the owner for rows.
    IComboBoxInterface* owner = std::exchange(ComboOwner, nullptr);
    ShowDropDownList(TRUE);
    ShowDropDownList(FALSE);
    ComboOwner = owner;
    return DropDown;
}

void CDrawEditObj::ShowDropDownList(BOOL show) {
    if (!HasList) return;
    if (show && ComboOwner && !(DropDown && DropDown->Visible)) ComboOwner->OnComboDropDown(this);
    if (!DropDown) {
        if (!show) return;
        try {
            DropDown = new CDrawListBox(RectB);
        } catch (CMemoryException* e) {
            // The list boxes' pool is full (the pool has told the operator):
            // the box stays an edit box without its list.
            e->Delete();
            return;
        }
        DropDown->OwnerEdit = this;
        DropDown->ObjectNumber = ObjectNumber + 1;
        DropDown->Pen = Pen;
        DropDown->Brush = Brush;
        DropDown->SetScreen(Screen);
        DropDown->Container = Container;
        if (Font) DropDown->SetLogFont(*Font);
        DropDown->ZoomX = ZoomX;
        DropDown->ZoomY = ZoomY;
        DropDown->ShowControl = ShowControlList;
        DropDown->LogicalRect = RectB;
        if (GetGlobalData().m_bRunning) {
            DropDown->DefStruct = !DefStruct.IsEmpty() ? DefStruct : (Container ? Container->DefStruct : CString());
            DropDown->Variable = Var;
            DropDown->ListVariable = ListVar;
            DropDown->ListData = ListData;
            DropDown->SortItems = SortItems;
            DropDown->InvertSelection = InvertSelection;
            DropDown->RecalcPosition(nullptr, FALSE);
            DropDown->Visible = 0;
            DropDown->StartRuntime(TRUE);
        }
    }
    DropDown->RecalcPosition(nullptr, FALSE);
    if (bool(DropDown->Visible) != bool(show)) {
        DropDown->HasFocus = show ? 1 : 0;
        DropDown->SetVisible(show);
        Invalidate();
    }
    // The list opens on the box's text, as a drop-down box does: that row
    // selected and in view, so that the arrows go on from it.
    if (show && DropDown->Visible) {
        CString selected;
        if ((DropDown->GetSelectedText(selected) && selected == Text) || !DropDown->SelectText(Text))
            DropDown->SelectRow(DropDown->Selected);
    }
}
