// Display and edit box: settings, stored forms, value formatting, run-time
// links, layout and painting.
#include "platform/platform.h"

#include "runtime/drawing/controls/LinkDouble.h"

#include "runtime/drawing/controls/DrawDisplay.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/controls/ControlStrings.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/MaskFormat.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstdlib>

using namespace drawxml;
using namespace drawarchive;

// Shows the value of a variable as text, with optional spin buttons or a drop-down list, and
// stores the settings as XML or in binary form. StartRuntime binds the configured names to links,
// ShowValue then reads the value into LastValue, and RefreshDisplayText turns that into Text for
// Draw. OnVariableValueChanged repeats this path for each change or timer tick until StopRuntime
// lets the links go. CurrentFormat, EffectiveMin and EffectiveMax start from the stored settings
// and may then be replaced by linked variables. RecalcLayout divides DrawRect into TextRect, RectA
// and RectB, which painting and hit testing share.
IMPLEMENT_SERIAL(CDrawEditObj, CDrawObj, 0)

namespace {
// The function-local static is built on first use, so the heap exists before the first object
// needs it.
CFixedHeapClass& ObjectHeap() {
    static CFixedHeapClass heap(u"DrawDisplay", false, 16540);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawEditObj, ObjectHeap, m_nDrawEditBoxObjhHeap)

namespace {

CString Bool(bool value) { return value ? u"1" : u"0"; }

// Reals in the stored forms use the configured decimal separator.
CString Real(double value) {
    // Fifteen significant digits print 0.1 as 0.1 rather than with the binary rounding error that
    // 17 digits would show.
    std::u16string text = plat::Format(u"%.15g", value);
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    for (char16_t& c : text)
        if (c == u'.') c = sep;
    return CString(std::move(text));
}

// Counterpart of Real. With a comma as separator, both "2,5" and "2.5" give 2.5, because a dot
// passes through unchanged. A missing, empty or unreadable attribute leaves the field as it was.
void ReadReal(const markup::CMarkupArchive& ar, const char16_t* name, double& field) {
    CString text = ar.GetAttrib(name);
    if (text.IsEmpty()) return;
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    std::string narrow;
    // Characters outside ASCII become a question mark, which ends the number for strtod.
    for (char16_t c : text.Str()) narrow += c == sep ? '.' : (c < 0x80 ? static_cast<char>(c) : '?');
    char* end = nullptr;
    const double value = std::strtod(narrow.c_str(), &end);
    // The end pointer stays at the start when no number was found. Text after a valid number is
    // ignored.
    if (end != narrow.c_str()) field = value;
}

void ReadByte(const markup::CMarkupArchive& ar, const char16_t* name, BYTE& field) { Read(ar, name, field); }

// Relies on the integer types lying next to each other in the enumeration, so a new type must not
// be placed between these two values unless it is an integer.
bool IsIntegerType(BYTE type) { return type >= enum_VAR_TYPE_SIGNBYTE && type <= enum_VAR_TYPE_DWORD; }

}  // namespace

CDrawEditObj::CDrawEditObj() { SetDefaults(); }
CDrawEditObj::CDrawEditObj(const RECT& rect) : CDrawObj(rect) { SetDefaults(); }

// Shared by both constructors. LastValue must be initialised before the first VariantClear, which
// would otherwise act on random contents.
void CDrawEditObj::SetDefaults() {
    VariantInit(&LastValue);
    ValueLink.Bit = MinLink.Bit = MaxLink.Bit = PasswordLink.Bit = FormatLink.Bit = 255;
}

// Links are released here as well as in StopRuntime, to cover an object deleted while it runs.
// ReleaseInUse therefore also gets called on links that were already released or never bound.
// Clearing LastValue frees a string it may hold.
CDrawEditObj::~CDrawEditObj() {
    ReleaseKindAutomation();
    delete DropDown;
    DropDown = nullptr;
    VariantClear(&LastValue);
    for (CDBVariablePlusBit* link : {&ValueLink, &MinLink, &MaxLink, &PasswordLink, &FormatLink}) link->ReleaseInUse();
}

CString CDrawEditObj::GetTypeText() const {
    if (HasList) return u"Combo Box";
    if (!ShowDisplay) return u"Spin Button";
    return u"EditBox-Display";
}

// Tests in the same order as GetTypeText, so the picture and the type text agree.
int CDrawEditObj::GetStateImage() { return HasList ? 117 : !ShowDisplay ? 114 : 97; }

int CDrawEditObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = GetTypeText();
    return GetStateImage();
}

void CDrawEditObj::GetName(CString& name) { drawkind::NameOrNumbered(*this, name, GetTypeText()); }

BOOL CDrawEditObj::GetUsedVariables(CStringList& list) {
    CDrawObj::GetUsedVariables(list);
    // The same six names appear in every method that lists, replaces or tests variables. A new
    // variable setting has to be added to all of them. The Find call keeps a name used twice from
    // being listed twice.
    for (const CString* name : {&Var, &ListVar, &VarMin, &VarMax, &VariableEditingPassword, &FmtVar})
        if (!name->IsEmpty() && !list.Find(*name)) list.AddTail(*name);
    return TRUE;
}

void CDrawEditObj::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    // The texts become keys with empty values. ReplaceTextStrings covers the same four fields and
    // must stay in step.
    for (const CString* text : {&FmtScale, &Units, &ListData, &ErrorString})
        if (!text->IsEmpty()) map.SetAt(*text, CString());
}

void CDrawEditObj::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    for (CString* text : {&FmtScale, &Units, &ListData, &ErrorString}) ReplaceFromMap(map, *text);
}

void CDrawEditObj::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    for (const CString* name : {&Var, &ListVar, &VarMin, &VarMax, &VariableEditingPassword, &FmtVar})
        if (!name->IsEmpty()) map.SetAt(*name, CString());
}

void CDrawEditObj::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    for (CString* name : {&Var, &ListVar, &VarMin, &VarMax, &VariableEditingPassword, &FmtVar})
        ReplaceFromMap(map, *name);
}

BOOL CDrawEditObj::UsesLinks(DWORD mask) {
    if (CDrawObj::UsesLinks(mask)) return TRUE;
    // The control's own names count only when the caller asks with this bit. The base class has
    // already answered for the rest.
    if (!(mask & 0x1000000)) return FALSE;
    for (const CString* name : {&Var, &ListVar, &VarMin, &VarMax, &VariableEditingPassword, &FmtVar})
        if (!name->IsEmpty()) return TRUE;
    return FALSE;
}

// ---- stored forms ---------------------------------------------------------------------------

void CDrawEditObj::SerializeXML(markup::CMarkupArchive& ar) {
    const bool argb = ArgbColors != 0;
    // With SaveAll set, attributes equal to their defaults are written as well.
    const bool all = SaveAll != 0;
    if (ar.IsStoring()) {
        // The elements editbox, style, border and execution are written in the order in which the
        // loading half looks for them, with the base class last in both directions.
        ar.AddElem(u"editbox");
        WriteRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ar.AddElem(u"style");
        // Leaves out a value equal to its default, so the default passed here must match what a
        // new object holds before loading. Changing one without the other would alter stored
        // screens silently.
        auto flag = [&](const char16_t* name, bool value, bool def) {
            if (value != def || all) ar.SetAttrib(name, Bool(value));
        };
        auto text = [&](const char16_t* name, const CString& value) {
            if (!value.IsEmpty() || all) ar.SetAttrib(name, value);
        };
        flag(u"spin", Spin, true);
        flag(u"edit", Edit, true);
        flag(u"promptpad", PromptPad, false);
        flag(u"button", ButtonStyle, false);
        ar.SetAttrib(u"fmtscale", FmtScale);
        text(u"fmtvar", FmtVar);
        text(u"Units", Units);
        if (SpinSize != 0 || all) ar.SetAttrib(u"SpinSize", U(SpinSize));
        // Only size 3 uses a stored width and height. For the other sizes RecalcLayout derives
        // them.
        if (SpinSize == 3 || all) {
            ar.SetAttrib(u"SpinWidth", D(SpinWidth));
            ar.SetAttrib(u"SpinHeight", D(SpinHeight));
        }
        if (TimeToWait != 250 || all) ar.SetAttrib(u"TimeToWait", U(TimeToWait));
        flag(u"HorizSpin", HorizSpin, false);
        flag(u"ShowDisplay", ShowDisplay, true);
        // The list settings are written only for a control with a list, and the loading half reads
        // them under the same condition.
        if (HasList) {
            ar.SetAttrib(u"HasList", Bool(HasList));
            ar.SetAttrib(u"ShowControlList", Bool(ShowControlList));
            ar.SetAttrib(u"ListData", ListData);
            ar.SetAttrib(u"SortItems", Bool(SortItems));
            ar.SetAttrib(u"InvertSelection", Bool(InvertSelection));
        }
        flag(u"EditingPassword", EditingPassword, false);
        ar.AddElem(u"border", U(Border));
        ar.AddElem(u"execution");
        text(u"var", Var);
        text(u"listvar", ListVar);
        text(u"varmin", VarMin);
        text(u"varmax", VarMax);
        if (Min != 0 || all) ar.SetAttrib(u"min", Real(Min));
        if (Max != 100 || all) ar.SetAttrib(u"max", Real(Max));
        if (SpinStepValue != 1 || all) ar.SetAttrib(u"SpinStep", Real(SpinStepValue));
        text(u"ErrorString", ErrorString);
        // Does not follow SaveAll: zero is never written.
        if (DisplayStatistic) ar.SetAttrib(u"DisplayStatistic", U(DisplayStatistic));
        text(u"VariableEditingPassword", VariableEditingPassword);
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ar.FindElem(u"editbox")) {
        ReadRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ValidateBrushStyles();
    }
    if (ar.FindElem(u"style")) {
        ReadBool(ar, u"spin", Spin);
        ReadBool(ar, u"edit", Edit);
        ReadBool(ar, u"promptpad", PromptPad);
        ReadBool(ar, u"button", ButtonStyle);
        ReadNonEmptyText(ar, u"fmtscale", FmtScale);
        ReadNonEmptyText(ar, u"fmtvar", FmtVar);
        ReadNonEmptyText(ar, u"Units", Units);
        // Set before the attribute is read, so a stored SpinSize still wins. Projects with a lower
        // build number that lack the attribute get size 1, a sixth of the width.
        if (GetCommandHost().GetProjectBuild(GetProjectDoc()) < 1008) SpinSize = 1;
        ReadByte(ar, u"SpinSize", SpinSize);
        Read(ar, u"SpinWidth", SpinWidth);
        Read(ar, u"SpinHeight", SpinHeight);
        Read(ar, u"TimeToWait", TimeToWait);
        ReadBool(ar, u"HorizSpin", HorizSpin);
        ReadBool(ar, u"ShowDisplay", ShowDisplay);
        ReadBool(ar, u"HasList", HasList);
        if (HasList) {
            ReadBool(ar, u"ShowControlList", ShowControlList);
            ReadNonEmptyText(ar, u"ListData", ListData);
            ReadBool(ar, u"SortItems", SortItems);
            ReadBool(ar, u"InvertSelection", InvertSelection);
        }
        ReadBool(ar, u"EditingPassword", EditingPassword);
    }
    // Gives the control a usable format before any run time start. The effective limits below are
    // seeded for the same reason.
    CurrentFormat = FmtScale;
    if (ar.FindElem(u"border")) Border = static_cast<BYTE>(ParseUnsigned(ar.GetData(), Border));
    if (ar.FindElem(u"execution")) {
        ReadNonEmptyText(ar, u"var", Var);
        ReadNonEmptyText(ar, u"listvar", ListVar);
        ReadNonEmptyText(ar, u"varmin", VarMin);
        ReadNonEmptyText(ar, u"varmax", VarMax);
        ReadReal(ar, u"min", Min);
        ReadReal(ar, u"max", Max);
        ReadReal(ar, u"SpinStep", SpinStepValue);
        ReadNonEmptyText(ar, u"ErrorString", ErrorString);
        ReadByte(ar, u"DisplayStatistic", DisplayStatistic);
        ReadNonEmptyText(ar, u"VariableEditingPassword", VariableEditingPassword);
    }
    EffectiveMin = Min;
    EffectiveMax = Max;
    CDrawObj::SerializeXML(ar);
}

// The binary form carries no field names, so loading must read exactly the order and types that
// storing writes. Unlike in the XML form, the base class comes first.
void CDrawEditObj::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (ar.IsStoring()) {
        StoreRect(ar, LogicalRect);
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        for (bool b : {Spin, Edit, PromptPad, ButtonStyle}) StoreBool(ar, b);
        ar << FmtScale << FmtVar << Units << SpinSize;
        // Fixed-width casts keep the stored size independent of the members' own types. Loading
        // goes through locals of the same widths.
        ar << static_cast<int32_t>(SpinWidth) << static_cast<int32_t>(SpinHeight) << static_cast<uint32_t>(TimeToWait);
        for (bool b : {HorizSpin, ShowDisplay, HasList, ShowControlList, SortItems, InvertSelection}) StoreBool(ar, b);
        ar << ListData;
        StoreBool(ar, EditingPassword);
        ar << Border << Var << ListVar << VarMin << VarMax << Min << Max << SpinStepValue << ErrorString
           << DisplayStatistic << VariableEditingPassword;
        SerializeArrow(ar);
        SerializeExtFill(ar);
        return;
    }
    LoadRect(ar, LogicalRect);
    LoadBrush(ar, Brush);
    LoadPen(ar, Pen);
    // The flags are read one at a time in the order of the storing loop above. Reordering either
    // list would swap settings without any error.
    for (bool* b : {&Spin, &Edit, &PromptPad, &ButtonStyle}) *b = LoadBool(ar);
    int32_t w = 0, h = 0;
    uint32_t wait = 0;
    ar >> FmtScale >> FmtVar >> Units >> SpinSize >> w >> h >> wait;
    SpinWidth = w;
    SpinHeight = h;
    TimeToWait = wait;
    for (bool* b : {&HorizSpin, &ShowDisplay, &HasList, &ShowControlList, &SortItems, &InvertSelection})
        *b = LoadBool(ar);
    ar >> ListData;
    EditingPassword = LoadBool(ar);
    ar >> Border >> Var >> ListVar >> VarMin >> VarMax >> Min >> Max >> SpinStepValue >> ErrorString >>
        DisplayStatistic >> VariableEditingPassword;
    SerializeArrow(ar);
    SerializeExtFill(ar);
    ValidateBrushStyles();
    // These three values are not stored, so they are derived again from the settings just loaded.
    CurrentFormat = FmtScale;
    EffectiveMin = Min;
    EffectiveMax = Max;
}

CDrawObj* CDrawEditObj::Clone(IDrawScreen* screen) { return CloneAs<CDrawEditObj>(screen); }

// Copies the settings and the current format and limits, but not the links, the last value or the
// drop-down list. The copy binds its own links when it starts. A new setting must be added here
// too, or clones lose it.
void CDrawEditObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawEditObj*>(&source);
    // For a source of another kind, only the base part is copied.
    if (!s || s == this) return;
    Spin = s->Spin;
    Edit = s->Edit;
    PromptPad = s->PromptPad;
    ButtonStyle = s->ButtonStyle;
    FmtScale = s->FmtScale;
    FmtVar = s->FmtVar;
    Units = s->Units;
    SpinSize = s->SpinSize;
    SpinWidth = s->SpinWidth;
    SpinHeight = s->SpinHeight;
    TimeToWait = s->TimeToWait;
    HorizSpin = s->HorizSpin;
    ShowDisplay = s->ShowDisplay;
    HasList = s->HasList;
    ShowControlList = s->ShowControlList;
    ListData = s->ListData;
    SortItems = s->SortItems;
    InvertSelection = s->InvertSelection;
    EditingPassword = s->EditingPassword;
    Border = s->Border;
    Var = s->Var;
    ListVar = s->ListVar;
    VarMin = s->VarMin;
    VarMax = s->VarMax;
    Min = s->Min;
    Max = s->Max;
    SpinStepValue = s->SpinStepValue;
    ErrorString = s->ErrorString;
    DisplayStatistic = s->DisplayStatistic;
    VariableEditingPassword = s->VariableEditingPassword;
    CurrentFormat = s->CurrentFormat;
    EffectiveMin = s->EffectiveMin;
    EffectiveMax = s->EffectiveMax;
}

// ---- formatting ------------------------------------------------------------------------------

bool CDrawEditObj::IntegerVariable() const { return ValueLink.Variable && IsIntegerType(ValueLink.Variable->Type); }

bool CDrawEditObj::TextVariable() const {
    return ValueLink.Variable && ValueLink.Variable->Type == enum_VAR_TYPE_STRING;
}

CString CDrawEditObj::FormatValue(double value) const {
    MaskFormatParams params;
    // The mask formatter is told whether the variable is an integer, as the number alone does not
    // show it.
    params.integerVariable = IntegerVariable();
    return FormatMaskValue(value, CurrentFormat, params);
}

// An empty result falls back to the variable's default format. StartRuntime calls this before it
// binds the value link, and fills an empty format itself once that link is known.
void CDrawEditObj::ApplyFormatVariable(const VARIANT& value) {
    CurrentFormat = FormatFromVariableValue(value, FmtScale);
    if (CurrentFormat.IsEmpty() && ValueLink.Variable) CurrentFormat = ValueLink.Variable->DefaultFormat;
    Invalidate();
}

void CDrawEditObj::ApplyLimitLink(CDBVariablePlusBit& link, double& target) {
    double value = 0;
    // If the link gives no number, the previous limit stays in force.
    if (LinkDouble(link, value)) target = value;
}

// Takes limits from the variable's engineering data, so it can run only after the value link is
// bound. A limit variable configured on the control takes priority over the static EUMin and
// EUMax.
void CDrawEditObj::ReadLimitsFromScaling() {
    CDBVariableObj* v = ValueLink.Variable;
    if (!v || !v->EngineeringData) return;
    if (!MaxLink.Variable) Max = EffectiveMax = v->EUMax;
    if (!MinLink.Variable) Min = EffectiveMin = v->EUMin;
    // Applied after the static limits, so a scaling variable that can be read replaces them. A
    // name that is empty, unknown or not numeric leaves the limit as it is.
    for (const auto& [name, isMax] :
         {std::pair<const CString*, bool>{&v->DynamicScalingMin, false}, {&v->DynamicScalingMax, true}}) {
        if (name->IsEmpty()) continue;
        BYTE bit = 255;
        CDBVariableObj* limit = GetVariable(*name, bit);
        if (!limit) continue;
        CDBVariablePlusBit link(limit, bit);
        double value = 0;
        // One assignment sets both the stored and the effective limit, which keeps the two equal.
        if (LinkDouble(link, value)) (isMax ? Max : Min) = (isMax ? EffectiveMax : EffectiveMin) = value;
        // This temporary link was never acquired, so it gives up the variable before it goes out
        // of scope.
        link.Variable = nullptr;
    }
}

// Reads what is to be shown into LastValue. Clearing first frees an earlier string and leaves the
// value empty if nothing can be read. The quality is noted even without a variable.
void CDrawEditObj::ShowValue() {
    VariantClear(&LastValue);
    CDBVariableObj* v = ValueLink.Variable;
    NoteShownQuality(v);
    if (!v) return;
    // 0 and codes above 21 show the live value, 21 shows the time stamp, and 1 to 20 pick a
    // statistic.
    if (DisplayStatistic == 0 || DisplayStatistic > 21) {
        v->GetValueOfBit(&LastValue, ValueLink.Bit);
    } else if (DisplayStatistic == 21) {
        LastValue.vt = VT_BSTR;
        // The new string belongs to LastValue, and the next VariantClear frees it.
        LastValue.bstrVal = SysAllocString(VariantTimeToString(v->TimeStamp.m_dt, CurrentFormat).GetString());
    } else {
        // Each record covers four codes: minimum, maximum, average and total on-time. Code 7 gives
        // record 6 / 4 = 1 and item 6 % 4 = 2, the average of the second record.
        const int record = (DisplayStatistic - 1) / 4;
        const int what = (DisplayStatistic - 1) % 4;
        CStatisticDataValue* s = record < STAT_COUNT ? v->Statistics[record] : nullptr;
        // Without a record LastValue stays empty, and a control without a list keeps its previous
        // text.
        if (s) {
            if (what == 0) VariantCopy(&LastValue, &s->MinValue);
            if (what == 1) VariantCopy(&LastValue, &s->MaxValue);
            if (what == 2) VariantCopy(&LastValue, &s->AveValue);
            if (what == 3) {
                COleDateTimeSpan span = s->TotTimeOn;
                // A nonzero LastTimeOn marks a period that still runs, so the time since then is
                // added to the stored total.
                if (s->LastTimeOn.m_dt != 0) span += COleDateTime::GetCurrentTime() - s->LastTimeOn;
                LastValue.vt = VT_BSTR;
                LastValue.bstrVal = SysAllocString(FormatDuration(span, CurrentFormat, CString()).GetString());
            }
        }
    }
    RefreshDisplayText();
}

// Turns LastValue into Text. An empty value or one that is not a number leaves the old text in
// place.
void CDrawEditObj::RefreshDisplayText() {
    CString text;
    if (DropDown) {
        // The text of the selected list row comes first. Without a selection only a string value
        // is shown, and a number leaves the text alone.
        if (!DropDown->GetSelectedText(text)) {
            if (LastValue.vt != VT_BSTR) return;
            text = LastValue.bstrVal ? CString(std::u16string(LastValue.bstrVal)) : CString();
        }
    } else if (LastValue.vt == VT_BSTR) {
        text = LastValue.bstrVal ? CString(std::u16string(LastValue.bstrVal)) : CString();
    } else if (LastValue.vt == VT_EMPTY) {
        return;
    } else {
        double value = 0;
        // Handled separately because a true VARIANT_BOOL is -1, and the general conversion would
        // show it as -1 instead of 1.
        if (LastValue.vt == VT_BOOL) {
            value = LastValue.boolVal ? 1 : 0;
        } else {
            VARIANT d;
            VariantInit(&d);
            // The converted value is a plain double, so it owns nothing that would need clearing.
            if (FAILED(VariantChangeType(&d, &LastValue, 0, VT_R8))) return;
            value = d.dblVal;
        }
        text = FormatValue(value);
    }
    // Repaints only when the text differs, so timer ticks with an unchanged value cost no redraw.
    if (text != Text) {
        Text = text;
        Invalidate();
    }
}

// ---- run time -----------------------------------------------------------------------------

BOOL CDrawEditObj::StartRuntime(BOOL firstStart) {
    RegisterControlStrings();
    // An earlier run may have changed these through links, so each start goes back to the stored
    // settings.
    EffectiveMin = Min;
    EffectiveMax = Max;
    CurrentFormat = FmtScale;
    APressed = ATracking = BPressed = BTracking = false;
    ListRowTakenByEnter = false;
    if (DropDown) ShowDropDownList(FALSE);
    BOOL links = CDrawObj::StartRuntime(firstStart);
    bool any = false;
    // Unbinds the link first, so a failed lookup cannot leave the variable of an earlier run
    // behind. An empty name means the feature is not used and is not reported, while an unknown
    // name is.
    auto resolve = [&](const CString& name, CDBVariablePlusBit& link, UINT action) {
        link.Variable = nullptr;
        link.Bit = 255;
        if (name.IsEmpty()) return;
        link.Variable = GetVariable(name, link.Bit);
        if (!link.Variable) {
            ReportVariableNotFound(action, name);
            return;
        }
        any = true;
    };
    resolve(VarMin, MinLink, IDS_ACTION_EDIT_MIN);
    // Applied at once, because a notice arrives only when the variable next changes.
    ApplyLimitLink(MinLink, EffectiveMin);
    resolve(VarMax, MaxLink, IDS_ACTION_EDIT_MAX);
    ApplyLimitLink(MaxLink, EffectiveMax);
    resolve(VariableEditingPassword, PasswordLink, IDS_ACTION_EDIT_PASSWORD);
    if (PasswordLink.Variable) {
        double masked = 0;
        if (LinkDouble(PasswordLink, masked)) EditingPassword = masked != 0;
        Invalidate();
    }
    resolve(FmtVar, FormatLink, IDS_ACTION_EDIT_FORMAT);
    if (FormatLink.Variable) {
        VARIANT v;
        VariantInit(&v);
        FormatLink.Variable->GetValueOfBit(&v, FormatLink.Bit);
        ApplyFormatVariable(v);
        // The value may hold a string, which has to be freed.
        VariantClear(&v);
    }
    resolve(Var, ValueLink, IDS_ACTION_EDIT);
    if (CDBVariableObj* v = ValueLink.Variable) {
        // The variable's default fills in only when the control has no format of its own, and a
        // format variable still takes priority over both.
        if (FmtScale.IsEmpty()) FmtScale = v->DefaultFormat;
        if (CurrentFormat.IsEmpty()) CurrentFormat = FmtScale;
        // A value of -1 means that the variable brings no colour, so the control keeps its own.
        if (v->BGC != -1) Brush.lbColor = static_cast<COLORREF>(v->BGC);
        if (v->FGC != -1) Pen.lopnColor = static_cast<COLORREF>(v->FGC);
        if (!v->EU.IsEmpty()) Units = v->EU;
        ReadLimitsFromScaling();
        // Statistics need data that the variable must collect. Without it the control logs a
        // message and falls back to the live value. Code 21 is exempt because it reads only the
        // time stamp.
        if (DisplayStatistic != 0 && DisplayStatistic != 21 && !v->StatisticData) {
            DisplayStatistic = 0;
            CString own;
            GetName(own);
            GetGlobalData().LogSystemMessage(IDS_STATISTICS_NOT_ENABLED, -1, v->GetFullName(), own,
                                             Screen ? Screen->GetTypeText() : CString());
        }
        ShowValue();
        // A statistic or time stamp cannot be edited. The timer brings regular ticks, so a total
        // that is still running keeps counting on screen without a change of the variable.
        if (DisplayStatistic != 0) {
            Edit = false;
            RequestTimer(FALSE);
        }
        RecalcLayout(TRUE);
    }
    // The base class found nothing to watch, but one of these links was bound, so the pending
    // changes have to be set up here.
    if (!links && any) {
        EnsurePendingChanges();
        links = TRUE;
    }
    // Done after all lookups, so each link is counted for the variable it finally holds.
    for (CDBVariablePlusBit* link : {&MinLink, &MaxLink, &PasswordLink, &FormatLink, &ValueLink})
        link->AcquireInUse(this);
    // A client copy never shows the pad. Elsewhere the ShowPad setting, on by default, turns it on
    // even if the control has it off.
    if (Screen && Screen->IsClientCopy())
        PromptPad = false;
    else if (!PromptPad && GetSettingsProfile().GetProfileInt(u"General", u"ShowPad", 1) != 0)
        PromptPad = true;
    return links;
}

// Each link is released while it still points to its variable, and only then cleared.
void CDrawEditObj::StopRuntime() {
    CDrawObj::StopRuntime();
    ReleaseTimer();
    for (CDBVariablePlusBit* link : {&ValueLink, &MinLink, &MaxLink, &PasswordLink, &FormatLink}) {
        link->ReleaseInUse();
        link->Variable = nullptr;
    }
    if (DropDown) DropDown->StopRuntime();
}

void CDrawEditObj::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    for (CDBVariablePlusBit* link : {&ValueLink, &MinLink, &MaxLink, &PasswordLink, &FormatLink})
        link->SetInUseCounted(suspend);
    if (DropDown) DropDown->SetRuntimeActive(suspend);
}

BOOL CDrawEditObj::OnVariableValueChanged(CDBVariableObj* variable) {
    const BOOL result = CDrawObj::OnVariableValueChanged(variable);
    if (!Running) return result;
    // The pointer value -1 is a marker for a timer tick. It may be compared but never
    // dereferenced.
    const bool tick = variable == reinterpret_cast<CDBVariableObj*>(-1);
    if (tick) SpinStep(GetTickCount());
    if (variable && !tick) {
        // Separate tests rather than a chain, because one variable can serve several links at
        // once.
        if (variable == MinLink.Variable) ApplyLimitLink(MinLink, EffectiveMin);
        if (variable == MaxLink.Variable) ApplyLimitLink(MaxLink, EffectiveMax);
        if (variable == PasswordLink.Variable) {
            double masked = 0;
            if (LinkDouble(PasswordLink, masked)) EditingPassword = masked != 0;
            Invalidate();
        }
        if (variable == FormatLink.Variable) {
            VARIANT v;
            VariantInit(&v);
            FormatLink.Variable->GetValueOfBit(&v, FormatLink.Bit);
            ApplyFormatVariable(v);
            VariantClear(&v);
            // A string value does not go through the number format, so only other types need new
            // text.
            if (LastValue.vt != VT_BSTR) RefreshDisplayText();
        }
    }
    // Ticks read the value again too, which moves running times forward.
    if (ValueLink.Variable && (tick || variable == ValueLink.Variable)) ShowValue();
    return result;
}

// ---- layout and painting ----------------------------------------------------------------------

RECT CDrawEditObj::GetHitRect() {
    // With the list closed, only the box and its arrow respond. The rest of DrawRect is reserved
    // for the list and shows nothing.
    if (HasList && !(DropDown && DropDown->IsVisible())) {
        RECT r{};
        UnionRect(&r, &TextRect, &RectA);
        return r;
    }
    return DrawRect;
}

void CDrawEditObj::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    RecalcLayout(TRUE);
    if (DropDown) {
        DropDown->ZoomX = ZoomX;
        DropDown->ZoomY = ZoomY;
        // RectB comes from the RecalcLayout call above, so the list can be placed only after it.
        DropDown->LogicalRect = RectB;
        DropDown->RecalcPosition(nullptr, FALSE);
    }
}

void CDrawEditObj::SetPosition(const RECT& rect) {
    const bool changed = !EqualRect(&rect, &LogicalRect);
    CDrawObj::SetPosition(rect);
    // Calls RecalcPosition rather than RecalcLayout, so that an existing drop-down list moves
    // along.
    if (changed) RecalcPosition(nullptr, FALSE);
}

void CDrawEditObj::SetLogicalRect(const RECT& rect) {
    if (EqualRect(&rect, &LogicalRect)) return;
    CDrawObj::SetLogicalRect(rect);
    RecalcPosition(nullptr, FALSE);
}

void CDrawEditObj::SetVisible(BOOL show) {
    CDrawObj::SetVisible(show);
    // An open list must not stay on screen when its control disappears.
    if (!show && DropDown) ShowDropDownList(FALSE);
}

BOOL CDrawEditObj::SyncChildWindow(BOOL value) {
    if (!DropDown) return value;
    // Also closes the list when a container of the control is hidden, which SetVisible on the
    // control itself does not notice.
    if (DropDown->IsVisible() && !IsVisibleInChain()) ShowDropDownList(FALSE);
    DropDown->SyncChildWindow(value);
    return value;
}

namespace {
// A stored size times the zoom, kept within what a screen can show.
int ScaledSize(double size, double zoom) { return static_cast<int>(std::clamp(RoundHalfAway(size * zoom), -1e6, 1e6)); }

// For a width of 120, sizes 0 and 2 give 12 and 30, and values other than 3 give 20. Size 3 takes
// the scaled custom width, limited to the control.
int ButtonWidth(BYTE size, int width, int scaledCustom) {
    switch (size) {
    case 0: return width / 10;
    case 2: return width / 4;
    case 3: return std::clamp(scaledCustom, 0, std::max(width, 0));
    default: return width / 6;
    }
}
}  // namespace

// Handles plain text, spin buttons with or without a display, and a box with a list. Without a
// list, RectA and RectB are the two spin buttons. With one, RectA is the arrow and RectB the area
// of the list. Returns the argument unchanged.
BOOL CDrawEditObj::RecalcLayout(BOOL value) {
    const RECT r = DrawRect;
    const int width = r.right - r.left, height = r.bottom - r.top;
    TextRect = r;
    // Cleared first, so a control without buttons has no leftover areas from an earlier layout.
    RectA = RectB = RECT{};
    const int scaledW = ScaledSize(SpinWidth, ZoomX);
    if (!HasList) {
        if (!Spin) return value;
        int w = scaledW;
        if (!ShowDisplay) {
            w = width;
            // The buttons take the whole control, and the empty text area makes Draw skip the
            // text.
            TextRect = RECT{};
        } else {
            w = ButtonWidth(SpinSize, width, scaledW);
        }
        const RECT column{r.right - w, r.top, r.right, r.bottom};
        if (!HorizSpin) {
            // Both buttons get equal heights: 25 pixels give 12 each, and the last row stays free.
            RectA = RECT{column.left, r.top, r.right, r.top + height / 2};
            RectB = RECT{column.left, r.top + height / 2, r.right, r.top + 2 * (height / 2)};
        } else {
            RectA = RECT{column.left, r.top, column.left + w / 2, r.bottom};
            // Measured from the right edge, so an odd width leaves its spare pixel between the two
            // buttons.
            RectB = RECT{r.right - w / 2, r.top, r.right, r.bottom};
        }
        if (ShowDisplay) TextRect.right = column.left;
        // While not running, the preset sizes record what was laid out. Size 3 is excluded because
        // its fields are the input here, and writing the scaled result back would apply the zoom
        // again on the next layout.
        if (!GetGlobalData().m_bRunning && SpinSize != 3) {
            SpinWidth = w;
            SpinHeight = height;
        }
        return value;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateScaledFont();
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    SIZE eight{};
    GetTextExtentPoint32W(dc, u"8", 1, &eight);
    // The font leaves the DC before either is deleted.
    SelectObject(dc, old);
    if (font) DeleteObject(font);
    DeleteDC(dc);
    const int h = eight.cy;
    const int scaledH = ScaledSize(SpinHeight, ZoomY);
    // For a digit height of 16, size 0 gives 24 and the other presets give 32. Size 3 uses the
    // scaled custom height, limited to the control.
    const int boxHeight = SpinSize == 3 ? std::clamp(scaledH, 0, std::max(height, 0)) : SpinSize == 0 ? h + 8 : 2 * h;
    RECT box = r;
    // Normally the box is on top and the list below it. InvertSelection puts the box at the bottom
    // and the list above. Either way the two share the full height without a gap.
    if (!InvertSelection) {
        box.bottom = r.top + boxHeight;
        RectB = RECT{r.left, box.bottom, r.right, r.bottom};
    } else {
        box.top = r.bottom - boxHeight;
        RectB = RECT{r.left, r.top, r.right, box.top};
    }
    const int w = ButtonWidth(SpinSize, box.right - box.left, scaledW);
    RectA = RECT{box.right - w, box.top, box.right, box.bottom};
    TextRect = box;
    // The text ends where the arrow button begins.
    TextRect.right = RectA.left;
    if (!GetGlobalData().m_bRunning && SpinSize != 3) {
        SpinWidth = w;
        SpinHeight = boxHeight;
    }
    return value;
}

// The usable area is that of the text alone, so buttons and the list area are excluded. It is
// empty if the control shows only spin buttons.
RECT CDrawEditObj::GetInsideRect() {
    RECT r = CDrawObj::GetInsideRect();
    if (Border >= 1 && Border <= 4) InflateRect(&r, -2, -2);
    RECT out{};
    IntersectRect(&out, &r, &TextRect);
    return out;
}

void CDrawEditObj::DrawShadow(HDC dc) {
    if (!Shadow || DrawBrush.lbStyle == BS_HOLLOW) return;
    RECT r = DrawRect;
    // With the list closed, the shadow follows the visible box instead of the full rectangle.
    if (HasList && !(DropDown && DropDown->IsVisible())) UnionRect(&r, &TextRect, &RectA);
    drawkind::FillShadow(*this, dc, r);
}

void CDrawEditObj::Draw(HDC dc) {
    if (!IsVisible()) return;
    auto [penColour, fillColour] = drawkind::TakePaintColours(*this);
    RECT area = DrawRect;
    const bool listClosed = HasList && !(DropDown && DropDown->IsVisible());
    // The part reserved for a closed list is left unpainted.
    if (listClosed) UnionRect(&area, &TextRect, &RectA);
    if (RelativeDepth == 0) DrawShadow(dc);
    LOGBRUSH lb{DrawBrush.lbStyle, fillColour, DrawBrush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    const UINT penStyle = DrawPen.lopnWidth.x == 0 ? PS_NULL : DrawPen.lopnStyle;
    HPEN pen = CreatePen(static_cast<int>(penStyle), DrawPen.lopnWidth.x, penColour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Rectangle(dc, area.left, area.top, area.right, area.bottom);
    const UINT inactive = Enabled ? 0 : DFCS_INACTIVE;
    if (HasList) {
        RECT a = RectA;
        const bool open = DropDown && DropDown->IsVisible();
        // The arrow stays pressed for as long as the list is open, not just while the mouse holds
        // it.
        DrawFrameControl(dc, &a, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | inactive | ((APressed || open) ? DFCS_PUSHED : 0));
    } else if (Spin) {
        RECT a = RectA, b = RectB;
        DrawFrameControl(dc, &a, DFC_SCROLL,
                         (HorizSpin ? DFCS_SCROLLLEFT : DFCS_SCROLLUP) | inactive | (APressed ? DFCS_PUSHED : 0));
        DrawFrameControl(dc, &b, DFC_SCROLL,
                         (HorizSpin ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN) | inactive | (BPressed ? DFCS_PUSHED : 0));
    }
    if (!IsRectEmpty(&TextRect)) {
        CString shown = Text;
        // The unit is added only for painting. Text stays without it, so the comparison in
        // RefreshDisplayText sees the bare value.
        if (!Units.IsEmpty()) shown += CString(u" ") + Units;
        // Replaces each character after the unit is added, so "12 kg" shows as five asterisks.
        if (EditingPassword) shown = CString(std::u16string(static_cast<size_t>(shown.GetLength()), u'*'));
        RECT t = TextRect;
        InflateRect(&t, -4, -4);
        DeflateTextMargins(t);
        HFONT font = CreateScaledFont();
        HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        // A hollow control gets no shadow of its own from DrawShadow, so its text casts one
        // instead.
        if (Shadow && DrawBrush.lbStyle == BS_HOLLOW) {
            RECT s = t;
            OffsetRect(&s, ShadowOX, ShadowOY);
            SetTextColor(dc, ResolveColor(ShadowColor) & 0x00FFFFFF);
            ::DrawTextW(dc, shown.GetString(), shown.GetLength(), &s, TextFormat | DT_NOPREFIX);
        }
        // DrawTextString gets no colour argument, so the colour chosen for this paint is put into
        // DrawPen first.
        DrawPen.lopnColor = penColour;
        DrawTextString(dc, shown, t, TextFormat | DT_NOPREFIX);
        SetBkMode(dc, oldMode);
        SelectObject(dc, oldFont);
        if (font) DeleteObject(font);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    if (Border >= 1 && Border <= 4) DrawBorderEdge(dc, Border);
    // The focus mark shows where Tab went; round the painted part only.
    const RECT whole = DrawRect;
    // DrawFocusRect gets no rectangle, so DrawRect is replaced for this one call and must be put
    // back at once.
    DrawRect = area;
    DrawFocusRect(dc);
    DrawRect = whole;
    // The open list comes last, so it lies on top of the control.
    if (DropDown && DropDown->IsVisible()) DropDown->Draw(dc);
}
