// The gauge's variables (value, range, offset, format, zones) and the
// operator's input: dragging the knob, turning the needle, keys.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/controls/LinkDouble.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/MaskFormat.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "platform/ui/WinUser.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <cmath>

namespace {

// Radians in one degree. OnMouseMove multiplies the degrees from AngleOfVector by it, because
// NeedleAngle, StartRad and EndRad are compared with kTwoPi and so are in radians; 90 degrees
// become about 1.571.
constexpr double kDegree = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
// The bit in the mask of UsesLinks that asks about variable names; without it the gauge's own
// names are not looked at.
constexpr DWORD kVariableLinks = 0x1000000;

int Height(const RECT& r) { return r.bottom - r.top; }
int Width(const RECT& r) { return r.right - r.left; }

}  // namespace

// ---- reading and writing ------------------------------------------------------------------

bool CDrawGaugeObj::ReadLink(int link, double& value) {
    // Reads one link as a number. The raw reading stays behind in ValueBuffer, and the callers
    // that deal with the format pick it up from there. A failed read may already have changed
    // value (a NaN is stored before it is rejected), so go by the result and not by the number.
    CDBVariablePlusBit& l = Links[link];
    if (!l.Variable) return false;
    VariantClear(&ValueBuffer);
    // Bit 255 stands for the whole variable; another number reads that single bit of it.
    const BOOL ok =
        l.Bit == 255 ? l.Variable->GetValue(&ValueBuffer, FALSE) : l.Variable->GetValueOfBit(&ValueBuffer, l.Bit);
    if (!ok) return false;
    // Booleans are turned into numbers by hand, because VariantChangeType would make -1.0 of
    // VARIANT_TRUE, while the gauge wants 1.0 for on.
    if (ValueBuffer.vt == VT_BOOL) {
        const bool on = ValueBuffer.boolVal != VARIANT_FALSE;
        VariantClear(&ValueBuffer);
        ValueBuffer.vt = VT_R8;
        ValueBuffer.dblVal = on ? 1.0 : 0.0;
    }
    // The converted number goes into a variant of its own, so that ValueBuffer keeps its type, for
    // instance the text of a format mask.
    VARIANT number;
    VariantInit(&number);
    if (FAILED(VariantChangeType(&number, &ValueBuffer, 0, VT_R8))) return false;
    value = number.dblVal;
    // Infinity and NaN count as a failed read; let through, they would spoil the limits and each
    // position worked out from them.
    return std::isfinite(value);
}

// The one place where the gauge writes its variable, used by the drag and by the keys. It clamps
// Value itself, so callers may come with a number outside the scale.
void CDrawGaugeObj::WriteValue() {
    CDBVariablePlusBit& l = Links[linkValue];
    // A drag whose write was refused writes no more: one refusal is told.
    if (!l.Variable || WriteRefused) return;
    // On a scale of 0 to 100 a Value of 120 becomes 100. If the limits are reversed, say minimum
    // 100 and maximum 0, the outer max decides and gives 100; std::clamp would be undefined there.
    Value = std::max(std::min(Value, EffectiveMax), EffectiveMin);
    // The gauge is the changer: the database checks the active user's
    // write access and records the object.
    NoteWrite(WriteLinkDouble(*l.Variable, l.Bit, Value, this));
}

namespace {
// Shared by all gauges. While it is null, ReportRefusedWrite falls back to a message box of the
// system.
std::atomic<CDrawGaugeObj::RefusalBox> g_refusalBox{nullptr};
}

void CDrawGaugeObj::SetRefusalBox(RefusalBox box) { g_refusalBox.store(box); }

// Takes the flag and clears it in one step, so one refusal gives one message and WriteValue may
// write again afterwards. It is called when a drag has ended and after a key, not in the middle of
// a drag.
void CDrawGaugeObj::ReportRefusedWrite() {
    if (!std::exchange(WriteRefused, false)) return;
    CDBVariableObj* v = Links[linkValue].Variable;
    if (!v) return;
    // The knob or needle goes back to what the variable holds.
    double held = 0;
    // If the variable cannot be read now, Value and the picture stay as they are, and the message
    // is still given.
    if (ReadLink(linkValue, held)) {
        Value = held;
        OnGaugeValueChanged();
    }
    // The variable's own message for a write it refuses, which the console
    // has as well.
    RegisterRecordStrings();
    const CString text = FormatResourceString(
        v->IsDeviceInput() ? IDS_RTDB_DEVICE_INPUT_WRITE : IDS_RTDB_ACCESS_DENIED_WRITE, v->GetFullName());
    // Three ways to tell the operator, in this order: the queue of a client copy's screen, the
    // registered box, the system's message box. The box pointer is loaded once into a local, so a
    // change by SetRefusalBox cannot come between the null test and the call.
    if (Screen && Screen->IsClientCopy()) {
        Screen->QueueClientMessage(text);
    } else if (RefusalBox box = g_refusalBox.load()) {
        box(text);
    } else {
        ::MessageBoxW(nullptr, text.GetString(), nullptr, MB_OK | MB_ICONHAND);
    }
}

// ---- run time -------------------------------------------------------------------------------

void CDrawGaugeObj::AttachVariables() {
    // Binds one link and says whether it now has a variable. The old use is released and Bit goes
    // back to 255 first, so a second start does not keep a bit number from the first. An empty
    // name is no error and is not reported; a name that is not found is.
    auto bind = [this](int link, const CString& name, UINT actionId) {
        CDBVariablePlusBit& l = Links[link];
        l.ReleaseInUse();
        l.Variable = nullptr;
        l.Bit = 255;
        if (name.IsEmpty()) return false;
        l.Variable = GetVariable(name, l.Bit);
        if (!l.Variable) {
            ReportVariableNotFound(actionId, name);
            return false;
        }
        return true;
    };
    // The limits are read before the value, so that EffectiveMin and EffectiveMax are already
    // those of the variables when the value's OnGaugeValueChanged places the indicator.
    if (bind(linkMin, MinVar, 4751)) ApplyMinVariable();
    if (bind(linkMax, MaxVar, 4752)) ApplyMaxVariable();
    if (bind(linkFormat, FormatVar, 4784)) {
        double unused = 0;
        // The result is ignored on purpose: a mask that is text does not convert to a number, yet
        // its raw value is in ValueBuffer, and that is what gets copied. The copy is needed
        // because the next ReadLink clears the buffer.
        ReadLink(linkFormat, unused);
        VARIANT copy;
        VariantInit(&copy);
        VariantCopy(&copy, &ValueBuffer);
        ApplyFormatVariable(copy);
        VariantClear(&copy);
    }
    if (bind(linkValue, Variable, 4750)) {
        double v = 0;
        if (ReadLink(linkValue, v)) Value = v;
        NoteShownQuality(Links[linkValue].Variable);
        OnGaugeValueChanged();
        CDBVariableObj* var = Links[linkValue].Variable;
        // A colour of -1 in the variable means it sets none, and the gauge keeps its own.
        if (var->BGC != -1) Brush.lbColor = static_cast<COLORREF>(var->BGC);
        if (var->FGC != -1) Pen.lopnColor = static_cast<COLORREF>(var->FGC);
        if (!var->EU.IsEmpty()) {
            Units = var->EU;
            Layout();
        }
    }
    if (bind(linkOffset, OffsetVar, 4780)) {
        double v = 0;
        if (ReadLink(linkOffset, v)) OffsetValue = v;
        OnGaugeValueChanged();
    }
    // Two links for each zone: even numbers hold the start, odd ones the end.
    for (int i = 0; i < kZones * 2; ++i)
        if (bind(linkZones + i, ZoneVars[i], i % 2 ? 4830 : 4829)) ApplyZoneLink(linkZones + i, false);
}

// Clamping comes before the cast to BYTE, as converting a double outside the range of the type is
// undefined. With limit the top is 100, without it 255, the most a BYTE can hold. A failed read
// leaves the zone as it was.
void CDrawGaugeObj::ApplyZoneLink(int link, bool limit) {
    double v = 0;
    if (!ReadLink(link, v)) return;
    v = std::clamp(v, 0.0, limit ? 100.0 : 255.0);
    // Link linkZones + 5 gives i = 5, which is Zones[2], and as 5 is odd its End.
    const int i = link - linkZones;
    GaugeZone& z = Zones[i / 2];
    (i % 2 ? z.End : z.Start) = static_cast<BYTE>(v);
    Layout();
    Invalidate();
}

BOOL CDrawGaugeObj::StartRuntime(BOOL firstStart) {
    // The effective limits and format start from the configured ones on each start;
    // AttachVariables then overwrites those that have a variable. Done the other way round, the
    // values just read would be lost.
    EffectiveMin = MinValue;
    EffectiveMax = MaxValue;
    CurrentFormat = ScaleFormat;
    Dragging = false;
    ScaleFaultReported = false;
    BOOL registered = CDrawObj::StartRuntime(firstStart);
    AttachVariables();
    bool any = false;
    for (int link : {int(linkValue), int(linkMin), int(linkMax), int(linkFormat)}) any = any || IsLinkBound(link);
    for (int i = 0; i < kZones * 2; ++i) any = any || IsLinkBound(linkZones + i);
    // The base class may have had nothing to register, but a link bound here still needs the
    // pending changes, and the caller must hear TRUE.
    if (!registered && any) {
        EnsurePendingChanges();
        registered = TRUE;
    }
    if (CDBVariableObj* v = Links[linkValue].Variable) {
        // The variable's engineering limits replace the configured ones, each side on its own, and
        // only where no limit variable is bound. With a variable on the maximum and none on the
        // minimum, EUMin is taken and EUMax is not.
        if (v->EngineeringData) {
            if (!IsLinkBound(linkMax)) MaxValue = EffectiveMax = v->EUMax;
            if (!IsLinkBound(linkMin)) MinValue = EffectiveMin = v->EUMin;
        }
        // ScaleFormat is filled first, since CurrentFormat falls back to it in the next step.
        if (ScaleFormat.IsEmpty()) ScaleFormat = v->DefaultFormat;
        if (CurrentFormat.IsEmpty()) CurrentFormat = ScaleFormat;
    }
    for (int link : {int(linkValue), int(linkOffset), int(linkMin), int(linkMax), int(linkFormat)})
        if (IsLinkBound(link)) Links[link].AcquireInUse(this);
    for (int i = 0; i < kZones * 2; ++i)
        if (IsLinkBound(linkZones + i)) Links[linkZones + i].AcquireInUse(this);
    // Limits, formats and units may all have changed since AttachVariables last laid out the
    // gauge.
    Layout();
    return registered;
}

void CDrawGaugeObj::StopRuntime() {
    CDrawObj::StopRuntime();
    Dragging = false;
    FreeLinks();
}

void CDrawGaugeObj::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    if (!Running) return;
    for (int link : {int(linkValue), int(linkOffset), int(linkMin), int(linkMax), int(linkFormat)})
        if (IsLinkBound(link)) Links[link].SetInUseCounted(suspend);
    for (int i = 0; i < kZones * 2; ++i)
        if (IsLinkBound(linkZones + i)) Links[linkZones + i].SetInUseCounted(suspend);
}

// One variable may serve several links at once, for example value and maximum, so each link is
// tested on its own and there is no else between them.
BOOL CDrawGaugeObj::OnVariableValueChanged(CDBVariableObj* variable) {
    const BOOL result = CDrawObj::OnVariableValueChanged(variable);
    if (!variable) return result;
    double v = 0;
    if (Links[linkValue].Variable == variable) NoteShownQuality(variable);
    // While the operator drags, the knob belongs to the pointer.
    if (Links[linkValue].Variable == variable && !Dragging && ReadLink(linkValue, v)) {
        Value = v;
        OnGaugeValueChanged();
    }
    if (Links[linkOffset].Variable == variable && ReadLink(linkOffset, v)) {
        OffsetValue = v;
        OnGaugeValueChanged();
    }
    if (Links[linkMin].Variable == variable) ApplyMinVariable();
    if (Links[linkMax].Variable == variable) ApplyMaxVariable();
    if (Links[linkFormat].Variable == variable && ReadLink(linkFormat, v)) {
        VARIANT copy;
        VariantInit(&copy);
        VariantCopy(&copy, &ValueBuffer);
        ApplyFormatVariable(copy);
        VariantClear(&copy);
    }
    for (int i = 0; i < kZones * 2; ++i)
        if (Links[linkZones + i].Variable == variable) ApplyZoneLink(linkZones + i, true);
    return result;
}

// A turning needle can touch much of the dial, so the whole gauge is repainted; for the sliders
// the knob and the bar are enough.
void CDrawGaugeObj::OnGaugeValueChanged() {
    UpdateIndicatorPosition();
    if (GaugeStyle == dial)
        Invalidate();
    else
        InvalidateSliderAndBar();
}

// A new limit moves the indicator although Value stays the same: 50 stands at half of 0 to 100,
// but at a quarter of 0 to 200. A failed read keeps the former limit.
void CDrawGaugeObj::ApplyMinVariable() {
    double v = 0;
    if (!ReadLink(linkMin, v)) return;
    LastMinValue = EffectiveMin = v;
    UpdateIndicatorPosition();
    Invalidate();
}

void CDrawGaugeObj::ApplyMaxVariable() {
    double v = 0;
    if (!ReadLink(linkMax, v)) return;
    LastMaxValue = EffectiveMax = v;
    UpdateIndicatorPosition();
    Invalidate();
}

void CDrawGaugeObj::ApplyFormatVariable(const VARIANT& value) {
    CString format = FormatFromVariableValue(value, ScaleFormat);
    if (value.vt == VT_BSTR) FormatType = MaskArgKindOf(format);
    // With no format left, the one of the value's variable is used. ScaleFormat is not touched, so
    // the next change starts again from the configured format.
    if (format.IsEmpty() && Links[linkValue].Variable) format = Links[linkValue].Variable->DefaultFormat;
    CurrentFormat = format;
    Invalidate();
}

// These setters change the configured and the effective value together, because writing and
// dragging work with the effective one.
void CDrawGaugeObj::SetMinValue(double value) { MinValue = EffectiveMin = value; }
void CDrawGaugeObj::SetMaxValue(double value) { MaxValue = EffectiveMax = value; }
void CDrawGaugeObj::SetScaleFormat(const CString& format) { ScaleFormat = CurrentFormat = format; }

// ---- names of variables ------------------------------------------------------------------------

BOOL CDrawGaugeObj::GetUsedVariables(CStringList& list) {
    BOOL any = CDrawObj::GetUsedVariables(list);
    // Adds a name once: empty names and names already in the list are passed over.
    auto add = [&](const CString& name) {
        if (name.IsEmpty() || list.Find(name)) return;
        list.AddTail(name);
        any = TRUE;
    };
    for (const CString* name : {&Variable, &OffsetVar, &MinVar, &MaxVar, &FormatVar}) add(*name);
    for (const CString& name : ZoneVars) add(name);
    return any;
}

void CDrawGaugeObj::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    for (const CString* name : {&Variable, &MinVar, &MaxVar, &OffsetVar, &FormatVar})
        if (!name->IsEmpty()) map.SetAt(*name, u"");
    for (const CString& name : ZoneVars)
        if (!name.IsEmpty()) map.SetAt(name, u"");
}

void CDrawGaugeObj::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    for (CString* name : {&Variable, &MinVar, &MaxVar, &OffsetVar, &FormatVar}) ReplaceFromMap(map, *name);
    for (CString& name : ZoneVars) ReplaceFromMap(map, name);
}

BOOL CDrawGaugeObj::UsesLinks(DWORD mask) {
    if (CDrawObj::UsesLinks(mask)) return TRUE;
    // The test goes by configured names and not by bound links, so it also answers correctly
    // before StartRuntime has bound anything.
    if (!(mask & kVariableLinks)) return FALSE;
    for (const CString* name : {&Variable, &MinVar, &MaxVar, &OffsetVar, &FormatVar})
        if (!name->IsEmpty()) return TRUE;
    for (const CString& name : ZoneVars)
        if (!name.IsEmpty()) return TRUE;
    return FALSE;
}

// ---- geometry changes -----------------------------------------------------------------------------

void CDrawGaugeObj::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    Layout();
}

void CDrawGaugeObj::SetPosition(const RECT& rect) {
    // With an unchanged rectangle the base class is called only if there is a clip rectangle, and
    // the layout is spared.
    if (EqualRect(&rect, &LogicalRect)) {
        if (!IsRectEmpty(&ClipRect)) CDrawObj::SetPosition(rect);
        return;
    }
    CDrawObj::SetPosition(rect);
    Layout();
}

void CDrawGaugeObj::SetLogicalRect(const RECT& rect) {
    if (EqualRect(&rect, &LogicalRect)) return;
    CDrawObj::SetLogicalRect(rect);
    Layout();
}

// ---- operator input -------------------------------------------------------------------------------

BOOL CDrawGaugeObj::WantsKeyboard() { return ShowSlider || ListCommands != nullptr; }
BOOL CDrawGaugeObj::WantsMouseButtons() { return ShowSlider || ListCommands != nullptr; }

// A drag starts only on the knob; a press elsewhere keeps the answer of the base class. LastPoint
// is the pressed point and not the knob's centre, so a slider knob gripped off its centre does not
// jump.
BOOL CDrawGaugeObj::OnLButtonDown(UINT flags, POINT point) {
    BOOL handled = CDrawObj::OnLButtonDown(flags, point);
    if (!ShowSlider || !PointInRect(point, KnobRect)) return handled;
    Dragging = true;
    LastPoint = point;
    // The dial reacts to the press itself. LastPoint is moved by one, so a press at (40, 30) is
    // compared with (41, 31) and OnMouseMove does not dismiss it as no movement.
    if (GaugeStyle == dial) {
        ++LastPoint.x;
        ++LastPoint.y;
        OnMouseMove(flags, point);
    }
    return TRUE;
}

BOOL CDrawGaugeObj::OnMouseMove(UINT flags, POINT point) {
    BOOL handled = CDrawObj::OnMouseMove(flags, point);
    if (!Dragging) return handled;
    if (GaugeStyle == vertical || GaugeStyle == verticalThin) {
        if (point.y == LastPoint.y) return TRUE;
        LONG y = point.y;
        OffsetRect(&KnobRect, 0, y - LastPoint.y);
        // The knob is pushed back into the column and y is corrected by the same amount, so
        // LastPoint tells where the knob stopped. With the last y at 100, the pointer at 130, the
        // knob's bottom going from 190 to 220 and the column ending at 200, the excess is 20 and y
        // becomes 110. Coming back, the knob moves again once the pointer is above 110.
        if (KnobRect.bottom > ColumnRect.bottom) {
            const LONG excess = KnobRect.bottom - ColumnRect.bottom;
            OffsetRect(&KnobRect, 0, -excess);
            y -= excess;
        }
        if (KnobRect.top < ColumnRect.top) {
            const LONG excess = ColumnRect.top - KnobRect.top;
            OffsetRect(&KnobRect, 0, excess);
            y += excess;
        }
        // With UpdateValue each movement is written at once; without it the value is written when
        // the button is released.
        if (UpdateValue) WriteSliderValue();
        InvalidateSliderAndBar();
        LastPoint = POINT{point.x, y};
        return TRUE;
    }
    if (GaugeStyle == horizontal || GaugeStyle == horizontalThin) {
        if (point.x == LastPoint.x) return TRUE;
        LONG x = point.x;
        OffsetRect(&KnobRect, x - LastPoint.x, 0);
        // The same correction as for the vertical gauge, with x in place of y.
        if (KnobRect.right > ColumnRect.right) {
            const LONG excess = KnobRect.right - ColumnRect.right;
            OffsetRect(&KnobRect, -excess, 0);
            x -= excess;
        }
        if (KnobRect.left < ColumnRect.left) {
            const LONG excess = ColumnRect.left - KnobRect.left;
            OffsetRect(&KnobRect, excess, 0);
            x += excess;
        }
        if (UpdateValue) WriteSliderValue();
        InvalidateSliderAndBar();
        LastPoint = POINT{x, point.y};
        return TRUE;
    }
    if (point.x == LastPoint.x && point.y == LastPoint.y) return TRUE;
    // On the hub the pointer has no direction: its centre would read as a
    // quarter turn to the right, and a press there turned the needle to it and
    // wrote that value, or, refused as too far, held the drag there. The
    // needle stays until the pointer leaves the hub.
    const LONG dx = point.x - Center.x, dy = point.y - Center.y, hub = (KnobRect.right - KnobRect.left) / 2;
    if (dx * dx + dy * dy < hub * hub) {
        LastPoint = point;
        return TRUE;
    }
    // Adding 90 degrees puts zero at the top of the dial, where the needle's angles begin; a sum
    // above a full turn is brought back by one turn.
    double a = (AngleOfVector(dx, dy) + 90) * kDegree;
    if (a > kTwoPi) a -= kTwoPi;
    double s = StartRad, e = EndRad;
    // Both ends are brought into the range above zero, where the pointer's angle is. A start of
    // -135 degrees becomes 225, and a start of 0 becomes 360, which makes such a scale one that
    // passes the top.
    if (s <= 0) s = kTwoPi - std::fabs(s);
    if (e <= 0) e = kTwoPi - std::fabs(e);
    // With s at 225 and e at 135 degrees the gap is 90 wide. A pointer at 200 is 65 past the end,
    // more than half the gap, and goes to 225; one at 150 goes to 135.
    if (s > e) {
        // The scale passes the top: a pointer in the gap goes to the nearer end.
        if (a > e && a < s) a = a - e > (s - e) * 0.5 ? s : e;
    } else {
        if (a < s) a = s;
        if (a > e) a = e;
    }
    // The new angle stays on the side of zero where the needle's angle is kept. With the needle at
    // -90 degrees, a pointer at 270 gives -90 again and counts as no change.
    if (NeedleAngle <= 0) a -= kTwoPi;
    if (a == kTwoPi) a = 0;
    LastPoint = point;
    if (a != NeedleAngle) {
        NeedleAngle = a;
        // The polygon is made before the write, as WriteSliderValue may refuse the move and put
        // the indicator back; made afterwards, it would undo that.
        CalcNeedlePolygon();
        if (UpdateValue) WriteSliderValue();
        Invalidate();
    }
    return TRUE;
}

BOOL CDrawGaugeObj::OnLButtonUp(UINT flags, POINT point) {
    BOOL handled = CDrawObj::OnLButtonUp(flags, point);
    if (!Dragging) return handled;
    if (UpdateValue) {
        // Back to what the variable holds: a refused write shows as such.
        double v = 0;
        if (ReadLink(linkValue, v)) Value = v;
        Dragging = false;
        OnGaugeValueChanged();
    } else {
        WriteSliderValue();
    }
    // The drag must be over before the refusal is told: a message box runs its own message loop,
    // and pointer moves arriving meanwhile would go on turning the knob.
    Dragging = false;
    ReportRefusedWrite();
    return TRUE;
}

void CDrawGaugeObj::OnCancelMode() {
    Dragging = false;
    // A drag given up tells nothing more; the knob shows the variable again.
    if (std::exchange(WriteRefused, false)) {
        double held = 0;
        if (ReadLink(linkValue, held)) Value = held;
        OnGaugeValueChanged();
    }
    CDrawObj::OnCancelMode();
}

BOOL CDrawGaugeObj::OnKeyDown(UINT key, UINT, UINT) {
    if (!ShowSlider || !Running || !IsLinkBound(linkValue) || !HasFocus) return FALSE;
    const double range = EffectiveMax - EffectiveMin;
    // On 0 to 100 with MajorDiv 5 and MinorDiv 4 the big step is 20 and the small one 5. Without
    // major divisions the big step is 0; without minor ones the small step is 1.
    const double big = MajorDiv ? range / MajorDiv : 0.0;
    const double small = MinorDiv ? big / MinorDiv : 1.0;
    // Virtual-key codes: Page Up, Page Down, End, Home, then the four arrows. Value may leave the
    // scale here, as WriteValue clamps it: 95 plus 20 is written as 100.
    switch (key) {
    case 0x21: Value += big; break;
    case 0x22: Value -= big; break;
    case 0x23: Value = EffectiveMax; break;
    case 0x24: Value = EffectiveMin; break;
    case 0x25:
    case 0x26: Value += small; break;
    case 0x27:
    case 0x28: Value -= small; break;
    default: break;
    }
    WriteValue();
    // A key has no release that ends the action, so a refusal is told right after the write.
    ReportRefusedWrite();
    UpdateIndicatorPosition();
    InvalidateSliderAndBar();
    OnGaugeValueChanged();
    return TRUE;
}

// Turns the indicator's place into a fraction f of the scale and then into a value. Each branch
// leaves before dividing if its length or sweep is not positive.
void CDrawGaugeObj::WriteSliderValue() {
    if (!Running || !IsLinkBound(linkValue)) return;
    const double old = Value;
    double f;
    if (GaugeStyle == vertical || GaugeStyle == verticalThin) {
        if (Height(BarRect) <= 0) return;
        // The centre of the knob counts, measured upwards from the bottom. With a bar from 100 to
        // 300 and the centre at 150, f is 150 / 200 = 0.75, which on a scale of 0 to 80 is 60.
        const double c = KnobRect.top + Height(KnobRect) * 0.5;
        f = (BarRect.bottom - c) / Height(BarRect);
    } else if (GaugeStyle == horizontal || GaugeStyle == horizontalThin) {
        if (Width(BarRect) <= 0) return;
        const double c = KnobRect.left + Width(KnobRect) * 0.5;
        f = (c - BarRect.left) / Width(BarRect);
    } else {
        if (Sweep <= 0) return;
        if (NeedleAngle < 0) NeedleAngle += kTwoPi;
        // If the needle has passed the top, the way is made of two pieces. From a start of 225
        // degrees to a needle at 45 it is 135 + 45 = 180, and with a sweep of 270 f is two thirds.
        const double d = StartRad > NeedleAngle ? (kTwoPi - StartRad) + NeedleAngle : NeedleAngle - StartRad;
        f = d / Sweep;
    }
    if (InvertScale) f = 1 - f;
    Value = EffectiveMin + (EffectiveMax - EffectiveMin) * f;
    // The limit for one move, measured from what the variable holds now and not from the last
    // Value. With MaxPercent 10 on 0 to 200, a move from 50 to 65 is written and one to 75 is
    // refused.
    if (MaxPercent && UpdateValue) {
        double current = 0;
        if (ReadLink(linkValue, current) &&
            std::fabs(Value - current) > (EffectiveMax - EffectiveMin) * MaxPercent * 0.01) {
            // Too far in one move: the knob goes back, nothing is written.
            Value = old;
            UpdateIndicatorPosition();
            return;
        }
    }
    WriteValue();
}
