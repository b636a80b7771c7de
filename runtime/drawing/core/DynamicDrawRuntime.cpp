// CDynamicDrawObj at run time: linking the kinds to their variables and
// applying their values to the owner (geometry, visibility, colours,
// filling, linked text, pictures), with the blink and frame clocks.
#include "platform/platform.h"

#include "runtime/drawing/core/DynamicDrawObj.h"

#include "platform/gdi/gdi.h"
#include "platform/win32/Time.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// OnChange codes of the kinds.
enum : int {
    kChangeMoveX = 0,
    kChangeMoveY = 1,
    kChangeText = 2,
    // ApplyEnd reports kChangeStartX plus its edge index 0 to 3, so the four codes from here to
    // kChangeEndY must stay consecutive and in the order left, top, right, bottom.
    kChangeStartX = 3,
    kChangeStartY = 4,
    kChangeEndX = 5,
    kChangeEndY = 6,
    kChangeScale = 7,
    kChangeFilling = 8,
    kChangeVisible = 10,
    kChangeEdge = 11,
    kChangeBack = 12,
    kChangeFillColor = 13,
    kChangeBitmap = 14,
    kChangePath = 17
};

// Passed to Update in place of a variable when only the clocks have to run. It is compared and not
// dereferenced, and being non-null it gets past Update's null check.
CDBVariableObj* const kTick = reinterpret_cast<CDBVariableObj*>(-1);

long Round(double v) { return static_cast<long>(RoundHalfAway(v)); }

// Used both to find whether a changed variable belongs to a list and to keep the lists free of
// duplicates, so that a variable named by several items is registered once per list.
bool Contains(const std::vector<CDBVariableObj*>& list, CDBVariableObj* v) {
    for (CDBVariableObj* item : list)
        if (item == v) return true;
    return false;
}

// Booleans are handled before the general conversion because VARIANT_TRUE is -1 and would convert
// to -1.0 instead of 1. The fallback comes back when the conversion fails, and also for infinity
// and NaN, so callers can compare and divide without meeting either.
double VariantToDouble(const VARIANT& in, double fallback) {
    if (in.vt == VT_BOOL) return in.boolVal ? 1.0 : 0.0;
    VARIANT number;
    VariantInit(&number);
    double out = fallback;
    if (SUCCEEDED(VariantChangeType(&number, const_cast<VARIANT*>(&in), 0, VT_R8))) out = number.dblVal;
    VariantClear(&number);
    return std::isfinite(out) ? out : fallback;
}

// Reads into a VARIANT of its own and leaves m_value alone. Thresholds and limits can therefore be
// read while the value of the kind being applied is still held there.
double ReadDouble(CDBVariableObj* variable, BYTE bit, double fallback) {
    if (!variable) return fallback;
    VARIANT v;
    VariantInit(&v);
    variable->GetValueOfBit(&v, bit);
    const double out = VariantToDouble(v, fallback);
    VariantClear(&v);
    return out;
}

// ---- value formats ----------------------------------------------------------
// A display format comes from the project, so it is never handed to printf:
// the one conversion it holds is checked and rebuilt here, everything else
// is copied as text.
struct FormatArg {
    // Tells which of the members below carries the value; the others keep their defaults.
    enum Kind { Signed, Unsigned, Real, Text } kind = Real;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    CString s;
};

// Replaces the first usable conversion by the argument and copies the rest. "%5.1f bar" with
// 3.14159 parses to width 5 and precision 1, is rebuilt as "%5.1f" and gives "  3.1 bar".
CString FormatWithSpec(const CString& format, const FormatArg& arg) {
    CString out;
    bool used = false;
    const std::u16string& f = format.Str();
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != u'%') {
            out += f[i];
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        std::string flags;
        while (j < f.size() && std::u16string_view(u"-+ #0").find(f[j]) != std::u16string_view::npos)
            flags += static_cast<char>(f[j++]);
        // Precision -1 means none was written, which differs from an explicit 0. Capping both at
        // 64 on each digit keeps the ints from overflowing, and keeps even the largest double in
        // %f form (309 digits, point, 64 decimals) within the 512-byte buffer.
        int width = 0, precision = -1;
        while (j < f.size() && f[j] >= u'0' && f[j] <= u'9') width = std::min(width * 10 + (f[j++] - u'0'), 64);
        if (j < f.size() && f[j] == u'.') {
            precision = 0;
            ++j;
            while (j < f.size() && f[j] >= u'0' && f[j] <= u'9')
                precision = std::min(precision * 10 + (f[j++] - u'0'), 64);
        }
        while (j < f.size() && std::u16string_view(u"hlLqjztI").find(f[j]) != std::u16string_view::npos) ++j;
        // Length modifiers are dropped, since the argument's real size is known here. The "I" of
        // an "I64" went with the loop above, and this takes the "64".
        if (j < f.size() && f[j] == u'6' && j + 1 < f.size() && f[j + 1] == u'4') j += 2;
        const char16_t conv = j < f.size() ? f[j] : 0;
        // A second conversion, an unknown letter or a conversion cut off by the end of the format
        // is copied as it stands, so one argument is never consumed twice. When cut off, i jumps
        // to the end and the outer loop finishes.
        if (used || !conv || std::u16string_view(u"diuxXofFeEgGsSc").find(conv) == std::u16string_view::npos) {
            out += CString(f.substr(i, j - i + (conv ? 1 : 0)));
            i = conv ? j : f.size();
            continue;
        }
        used = true;
        i = j;
        std::string conversion = "%" + flags;
        if (width) conversion += std::to_string(width);
        if (precision >= 0) conversion += "." + std::to_string(precision);
        char buf[512];
        switch (conv) {
        // Text is cut and padded by hand because it is UTF-16, while snprintf works here on narrow
        // characters. "%-6s|" with "ab" gives a pad of 4 and so "ab    |". A number is first
        // written with %g.
        case u's':
        case u'S': {
            CString text = arg.kind == FormatArg::Text ? arg.s : CString();
            if (arg.kind != FormatArg::Text) {
                std::snprintf(buf, sizeof buf, "%g", arg.kind == FormatArg::Real ? arg.d : double(arg.i));
                text = CString(buf);
            }
            if (precision >= 0 && text.GetLength() > precision) text = text.Left(precision);
            const int pad = width - text.GetLength();
            if (pad > 0 && flags.find('-') == std::string::npos) out += CString(u' ', pad);
            out += text;
            if (pad > 0 && flags.find('-') != std::string::npos) out += CString(u' ', pad);
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G': {
            // Converts to double whatever the kind, because the rebuilt conversion makes snprintf
            // read a double; text counts as 0.
            const double v = arg.kind == FormatArg::Real       ? arg.d
                             : arg.kind == FormatArg::Signed   ? double(arg.i)
                             : arg.kind == FormatArg::Unsigned ? double(arg.u)
                                                               : 0.0;
            conversion += static_cast<char>(conv);
            std::snprintf(buf, sizeof buf, conversion.c_str(), v);
            out += CString(buf);
            break;
        }
        case u'c': {
            const long long v = arg.kind == FormatArg::Real ? static_cast<long long>(arg.d) : arg.i;
            out += static_cast<char16_t>(v & 0xFFFF);
            break;
        }
        default: {
            // A real is clamped before the cast, since converting a double outside the 64-bit
            // range is undefined; 9.2e18 lies just inside it.
            long long v = arg.kind == FormatArg::Real
                              ? static_cast<long long>(std::trunc(std::clamp(arg.d, -9.2e18, 9.2e18)))
                          : arg.kind == FormatArg::Unsigned ? static_cast<long long>(arg.u)
                                                            : arg.i;
            if (arg.kind == FormatArg::Text) v = 0;
            // The ll must stand between precision and conversion letter, and it matches the 64-bit
            // argument passed below. Without it snprintf would read an argument of the wrong size.
            conversion += "ll";
            conversion += static_cast<char>(conv);
            if (conv == u'd' || conv == u'i')
                std::snprintf(buf, sizeof buf, conversion.c_str(), v);
            else
                std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<unsigned long long>(v));
            out += CString(buf);
            break;
        }
        }
    }
    return out;
}

bool HasTextConversion(const CString& f) { return f.Find(u"%s") >= 0 || f.Find(u"%S") >= 0; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// An "x" picture: "x" before the point the zero-padded width, after it the
// decimals, an "x" run after "," the thousands grouping.
CString FormatPicture(const CString& f, double value, bool integerVariable) {
    // With "x,xxx" the run after the comma has three x, so group becomes 3 and the part before the
    // comma sets the width: 1234567 becomes "1,234,567" when the thousands separator is a comma.
    int group = 0;
    CString integerPart;
    const int comma = f.Find(u',');
    int afterComma = -1;
    if (comma >= 0) {
        int k = comma + 1;
        while (k < f.GetLength() && f[k] == u'x') ++k;
        group = k - comma - 1;
        integerPart = f.Left(comma);
        afterComma = k;
    }
    const int point = f.Find(u'.');
    char buf[512];
    CString rest;
    if (point < 0) {
        int n = 0;
        while (n < f.GetLength() && f[n] == u'x') ++n;
        // Whatever follows the picture is kept as a suffix: "xx bar" with 7 has n = 2 and gives
        // "07 bar".
        rest = f.Mid(afterComma >= 0 ? afterComma : n);
        std::snprintf(buf, sizeof buf, "%0*.0f", std::min(n, 40), value);
    } else {
        // A comma has already set the integer part to what stands before it; without one it is
        // everything up to the point. Its length is the minimum width of the whole number, point
        // and decimals included.
        if (integerPart.IsEmpty()) integerPart = f.Left(point);
        int d = 0;
        while (point + 1 + d < f.GetLength() && f[point + 1 + d] == u'x') ++d;
        rest = f.Mid(point + 1 + d);
        // An integer variable holds a scaled number, so the decimals of the picture shift its
        // point: 1234 with "x.xx" is divided by 100 and shows 12.34. Real variables are shown
        // unscaled.
        if (integerVariable) value /= std::pow(10.0, d);
        std::snprintf(buf, sizeof buf, "%0*.*f", std::min(integerPart.GetLength(), 40), std::min(d, 40), value);
    }
    CString text(buf);
    // The decimal separator has to be replaced before the grouping. The thousands separator may
    // itself be a point, and a later replacement would turn the grouping points into decimal
    // separators as well.
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    if (sep && sep != u'.') text.Replace(u'.', sep);
    if (group > 0) {
        // Finds the first run of digits, which leaves out a sign in front and the decimals behind.
        int start = 0;
        while (start < text.GetLength() && !IsDigit(text[start])) ++start;
        int end = start;
        while (end < text.GetLength() && IsDigit(text[end])) ++end;
        const char16_t thousands = GetGlobalData().m_chThousandSep.load();
        int count = 0;
        // Working from right to left, an insertion at i moves only characters already visited. The
        // test for a digit at i - 1 prevents a separator directly after a sign or at the very
        // start.
        for (int i = end - 1; i >= 1; --i) {
            if (!IsDigit(text[i])) {
                count = 0;
                continue;
            }
            if (++count % group == 0 && IsDigit(text[i - 1])) {
                text.Insert(i, thousands);
                count = 0;
            }
        }
    }
    return text + rest;
}

}  // namespace

// One sink serves all objects. It is a function-local static, so it exists on first use whatever
// the order of static initialisation, and callers install a handler through the returned
// reference. While it is empty, FireChange does nothing.
std::function<void(CDrawObj*, int)>& CDynamicDrawObj::OnChangeSink() {
    static std::function<void(CDrawObj*, int)> sink;
    return sink;
}

// Replaces the system clock when set, for every blink and frame clock at once.
std::function<DWORD()>& CDynamicDrawObj::TickSource() {
    static std::function<DWORD()> source;
    return source;
}

// Supplies the state of an alarm area by name. While it is empty, AlarmAreaValue yields 0.
std::function<int(CDrawObj*, const CString&)>& CDynamicDrawObj::AlarmAreaState() {
    static std::function<int(CDrawObj*, const CString&)> state;
    return state;
}

// Ticks are 32-bit and wrap round, so times taken from here have to be compared by their signed
// difference, as BlinkDue does.
DWORD CDynamicDrawObj::Now() const { return TickSource() ? TickSource()() : GetTickCount(); }

void CDynamicDrawObj::FireChange(int code) {
    if (OnChangeSink()) OnChangeSink()(m_pOwner, code);
}

// The pointer is cleared first, so a failed link always ends as null, which the other methods take
// as not linked. An empty name fails silently, which lets optional variables be passed without a
// check; a name that is not found is reported under the kind's action id.
bool CDynamicDrawObj::Link(CDBVariablePlusBit& link, const CString& name, UINT action) {
    link.Variable = nullptr;
    if (name.IsEmpty() || !m_pOwner) return false;
    link.Variable = m_pOwner->GetVariable(name, link.Bit);
    if (!link.Variable) m_pOwner->ReportVariableNotFound(action, name);
    return link.Variable != nullptr;
}

// Loads m_value, which the kinds share. The Apply methods mostly work on m_value, so each call of
// one needs a ReadValue of its own link just before it; otherwise it would use the value of
// another kind. An unlinked kind returns false and leaves m_value as it was.
bool CDynamicDrawObj::ReadValue(CDBVariablePlusBit& link) {
    if (!link.Variable) return false;
    VariantClear(&m_value);
    link.Variable->GetValueOfBit(&m_value, link.Bit);
    return true;
}

// A value that is no number reads as 0.
double CDynamicDrawObj::ValueAsDouble() const { return VariantToDouble(m_value, 0.0); }

double CDynamicDrawObj::LinkAsDouble(CDBVariableObj* variable, BYTE bit, double fallback) {
    return ReadDouble(variable, bit, fallback);
}

// Switches a blinker on, or restarts it with a new period, holding at most one timer request per
// blinker. A changed period gives the request back first, because the argument of RequestTimer
// depends on the period.
void CDynamicDrawObj::StartBlink(Blinker& blink, DWORD period) {
    const DWORD now = Now();
    if (blink.timer && blink.period != period) {
        m_pOwner->ReleaseTimer();
        blink.timer = false;
    }
    blink.on = true;
    blink.period = period;
    // Rounding down to a multiple of the period lets objects with the same period toggle together.
    // At 1250 with period 500 this gives 1000, so the first BlinkDue is already due and moves the
    // clock to 1500. Period 0 is kept away from the modulo.
    blink.next = period ? now - now % period : now;
    if (!blink.timer) {
        m_pOwner->RequestTimer(period >= GetGlobalData().m_nBlinkTypeMedium);
        blink.timer = true;
    }
}

// Gives back the timer only if this blinker requested one, so requests and releases stay balanced
// and a repeated call has no effect.
void CDynamicDrawObj::StopBlink(Blinker& blink) {
    if (blink.timer && m_pOwner) m_pOwner->ReleaseTimer();
    blink.timer = false;
    blink.on = false;
}

// True once the clock passed the next toggle; the clock then moves on by a
// period, or re-aligns to the period when it fell behind by more than one.
bool CDynamicDrawObj::BlinkDue(Blinker& blink) {
    const DWORD now = Now();
    // The signed difference still orders the two times correctly when the tick counter has wrapped
    // between them.
    if (!blink.on || static_cast<LONG>(now - blink.next) < 0) return false;
    blink.next += blink.period;
    // For next = 1000, period 500 and now = 2300, the step to 1500 is still in the past, so the
    // clock becomes 2300 + 500 - 300 = 2500. Missed toggles are skipped, not caught up one by one.
    // ApplyColor recognises this case by the uneven step.
    if (static_cast<LONG>(now - blink.next) > 0)
        blink.next = blink.period ? now + blink.period - now % blink.period : now;
    return true;
}

// ---- start, update, stop ---------------------------------------------------------

BOOL CDynamicDrawObj::Start(CDrawObj* owner, BOOL reset) {
    // A restart must release the timers and registrations of the earlier run while m_pOwner still
    // names the old owner.
    if (m_running) Stop();
    RegisterAnimationStrings();
    m_pOwner = owner;
    if (!owner) return FALSE;
    m_running = true;
    m_shown = true;
    m_rangeLogged = 0;
    // StartRect is the base of all geometry. With reset the present position becomes that base;
    // without it the object goes on from the base it already had.
    if (reset) owner->StartRect = owner->LogicalRect;
    m_work = owner->StartRect;

    // Links a kind and loads its value, so the matching Apply can follow at once. The result of
    // Start is TRUE as soon as one kind is linked.
    bool any = false, geometry = false;
    auto geometryKind = [&](CDBVariablePlusBit& link, const MoveKind& kind, UINT action) {
        if (!kind.enabled || !Link(link, kind.Var, action)) return false;
        ReadValue(link);
        geometry = any = true;
        return true;
    };
    if (geometryKind(m_mx, MX, 4707)) ApplyMove(MX, true, kChangeMoveX);
    if (geometryKind(m_my, MY, 4708)) ApplyMove(MY, false, kChangeMoveY);
    if (CM.enabled && Link(m_cm, CM.Var, 4730)) {
        ComputePathLengths();
        ReadValue(m_cm);
        ApplyPath();
        geometry = any = true;
    }
    // Linked before the edge colour is attached, because ApplyColor asks m_ltLinked whether it may
    // put back the saved text.
    AttachLinkedText();
    AttachFilling();
    any = any || m_ltLinked || m_levelLinked || m_fillRun.linked;
    if (geometryKind(m_sx, SX, 4713)) ApplyEnd(SX, 0);
    if (geometryKind(m_sy, SY, 4714)) ApplyEnd(SY, 1);
    if (geometryKind(m_ex, EX, 4715)) ApplyEnd(EX, 2);
    if (geometryKind(m_ey, EY, 4716)) ApplyEnd(EY, 3);
    if (Scale.enabled && Link(m_scale, Scale.Var, 4709)) {
        // The limits are percentages, 50 becoming 0.5. They are converted once here, and
        // ApplyScale uses the results on every change.
        m_ratioLow = Scale.LowO * 0.01;
        m_ratioHigh = Scale.HighO * 0.01;
        ReadValue(m_scale);
        ApplyScale();
        geometry = any = true;
    }
    // The kinds above change only m_work, so the object is positioned once with their combined
    // result.
    if (geometry) owner->SetPosition(m_work);

    if (Visible.enabled && Link(m_visible, Visible.Var, 4704)) {
        ReadValue(m_visible);
        ApplyVisible();
        any = true;
    }
    if (AttachColor(Target::Edge)) any = true;
    if (AttachColor(Target::Back)) any = true;
    AttachBitmapList();
    any = any || m_blistLinked;

    // Registration waits until every link has its variable. Stop releases the same links and
    // lists, so a link added here must be added there too.
    for (CDBVariablePlusBit* link :
         {&m_visible, &m_mx, &m_my, &m_cm, &m_sx, &m_sy, &m_ex, &m_ey, &m_lt, &m_ltFormatLink, &m_scale, &m_level,
          &m_levelMin, &m_levelMax, &m_fillColor, &m_eg, &m_bg, &m_blist})
        link->AcquireInUse(owner);
    for (auto* list : {&m_fillItemVars, &m_egItemVars, &m_bgItemVars, &m_bmpItemVars})
        for (CDBVariableObj* v : *list) v->SetInUse(TRUE, owner, 0, nullptr, TRUE);
    return any ? TRUE : FALSE;
}

// Takes the variable that changed, or kTick. One variable may drive several kinds, so the tests
// are independent and each branch reads its own value again. The clocks run on every call, also on
// a plain variable change.
void CDynamicDrawObj::Update(CDBVariableObj* v) {
    if (!m_running || !m_pOwner || !v) return;
    // The clocks first: blinking colours, alarm areas, cycling pictures, blinking visibility.
    if (m_fillRun.blink.on) {
        ReadValue(m_fillColor);
        ApplyColor(Target::Fill);
    }
    // The state of an alarm area does not arrive as a variable change, so a colour bound to one is
    // evaluated on each call even when it does not blink.
    if (m_egRun.blink.on || (m_egRun.linked && EG.VisA)) {
        ReadValue(m_eg);
        ApplyColor(Target::Edge);
    }
    if (m_bgRun.blink.on || (m_bgRun.linked && BG.VisA)) {
        ReadValue(m_bg);
        ApplyColor(Target::Back);
    }
    if (m_bmpCycle.on) {
        ReadValue(m_blist);
        ApplyBitmapList(true);
    }
    if (m_visibleBlink.on) {
        ReadValue(m_visible);
        ApplyVisible();
    }
    if (v == kTick) return;

    if (v == m_visible.Variable) {
        ReadValue(m_visible);
        ApplyVisible();
    }
    // Any geometry variable recomputes all geometry kinds, because their effects combine in one
    // rectangle and a single one cannot be taken out again.
    if (v == m_mx.Variable || v == m_my.Variable || v == m_cm.Variable || v == m_sx.Variable || v == m_sy.Variable ||
        v == m_ex.Variable || v == m_ey.Variable || v == m_scale.Variable)
        ApplyGeometry();
    if (v == m_ltFormatLink.Variable) {
        ReadValue(m_ltFormatLink);
        SetFormatFromValue();
        // Reading the format has overwritten m_value, so the text's own value must be fetched
        // again before it is shown in the new format.
        if (m_ltLinked) {
            ReadValue(m_lt);
            ApplyLinkedText();
        }
    }
    if (v == m_lt.Variable && m_ltLinked) {
        ReadValue(m_lt);
        ApplyLinkedText();
    }
    if (m_levelLinked && (v == m_level.Variable || v == m_levelMin.Variable || v == m_levelMax.Variable))
        ApplyFilling();
    // A change of a threshold variable counts like a change of the value, as either can select
    // another item.
    if (m_fillRun.linked && (v == m_fillColor.Variable || Contains(m_fillItemVars, v))) {
        ReadValue(m_fillColor);
        ApplyColor(Target::Fill);
    }
    if (m_egRun.linked && (v == m_eg.Variable || Contains(m_egItemVars, v))) {
        ReadValue(m_eg);
        ApplyColor(Target::Edge);
    }
    if (m_bgRun.linked && (v == m_bg.Variable || Contains(m_bgItemVars, v))) {
        ReadValue(m_bg);
        ApplyColor(Target::Back);
    }
    if (m_blistLinked && (v == m_blist.Variable || Contains(m_bmpItemVars, v))) {
        ReadValue(m_blist);
        ApplyBitmapList(false);
    }
}

void CDynamicDrawObj::SetRuntimeActive(BOOL inactive) {
    if (!m_running || !m_pOwner) return;
    const bool keepScale = m_pOwner->EZS && m_pOwner->PSV;
    // The visibility link is not among these, so this call leaves its registration as it is. The
    // scale link is left alone too when the owner has both EZS and PSV set.
    for (CDBVariablePlusBit* link : {&m_mx, &m_my, &m_cm, &m_sx, &m_sy, &m_ex, &m_ey, &m_lt, &m_ltFormatLink, &m_scale,
                                     &m_level, &m_levelMin, &m_levelMax, &m_fillColor, &m_eg, &m_bg, &m_blist}) {
        if (link == &m_scale && keepScale) continue;
        link->SetInUseCounted(inactive);
    }
    for (auto* list : {&m_fillItemVars, &m_egItemVars, &m_bgItemVars, &m_bmpItemVars})
        for (CDBVariableObj* v : *list) v->SetInUse(!inactive, m_pOwner, 0, nullptr, TRUE);
}

// Undoes Start. Timers and registrations go first, while m_pOwner and the variable pointers are
// still valid; clearing either earlier would leave requests that nobody gives back. A call without
// a running animation finds no owner and null links.
void CDynamicDrawObj::Stop() {
    if (m_pOwner) {
        for (Blinker* blink : {&m_visibleBlink, &m_egRun.blink, &m_bgRun.blink, &m_fillRun.blink, &m_bmpCycle})
            StopBlink(*blink);
        // The timer of an alarm area is requested apart from the blink timer, so a colour can hold
        // both, and each has to be returned.
        for (ColorRun* run : {&m_egRun, &m_bgRun, &m_fillRun})
            if (run->areaTimer) {
                m_pOwner->ReleaseTimer();
                run->areaTimer = false;
            }
        for (auto* list : {&m_fillItemVars, &m_egItemVars, &m_bgItemVars, &m_bmpItemVars})
            for (CDBVariableObj* v : *list) v->SetInUse(FALSE, m_pOwner, 0, nullptr, TRUE);
    }
    for (ColorRun* run : {&m_egRun, &m_bgRun, &m_fillRun}) {
        run->linked = false;
        run->blink = Blinker{};
        run->areaTimer = false;
        run->areaVariable = nullptr;
    }
    m_levelLinked = m_ltLinked = m_blistLinked = false;
    m_visibleBlink = m_bmpCycle = Blinker{};
    for (CDBVariablePlusBit* link :
         {&m_visible, &m_mx, &m_my, &m_cm, &m_sx, &m_sy, &m_ex, &m_ey, &m_lt, &m_ltFormatLink, &m_scale, &m_level,
          &m_levelMin, &m_levelMax, &m_fillColor, &m_eg, &m_bg, &m_blist}) {
        link->ReleaseInUse();
        link->Variable = nullptr;
    }
    for (auto* list : {&m_fillItemVars, &m_egItemVars, &m_bgItemVars, &m_bmpItemVars}) list->clear();
    // The items belong to the configuration and outlive the run, so pointers to variables must not
    // stay in them.
    for (CDynColorList* list : {&BG.list, &EG.list, &FC.list})
        for (CDynColorObj& item : *list) item.VarLink = nullptr;
    for (CDynBitmapObj& item : BList.list) item.VarLink = item.SliceLink = nullptr;
    m_imageCache.clear();
    m_shown = true;
    m_running = false;
    m_pOwner = nullptr;
}

void CDynamicDrawObj::CheckVariableLinks(CDrawVariableList& list) const {
    for (const CDBVariablePlusBit* link : {&m_visible, &m_mx, &m_my, &m_cm, &m_sx, &m_sy, &m_ex, &m_ey, &m_lt, &m_scale,
                                           &m_level, &m_levelMin, &m_levelMax, &m_fillColor, &m_eg, &m_bg, &m_blist})
        if (link->Variable && !list.Find(link->Variable)) list.AddTail(link->Variable);
}

// ---- geometry ------------------------------------------------------------------------

void CDynamicDrawObj::ApplyGeometry() {
    // Always starting again from StartRect keeps repeated changes from adding up. Moves and the
    // path shift the rectangle, the start and end kinds then set single edges, and scaling comes
    // last because it works on the edges it finds.
    m_work = m_pOwner->StartRect;
    if (m_mx.Variable && ReadValue(m_mx)) ApplyMove(MX, true, kChangeMoveX);
    if (m_my.Variable && ReadValue(m_my)) ApplyMove(MY, false, kChangeMoveY);
    if (m_cm.Variable && ReadValue(m_cm)) ApplyPath();
    if (m_sx.Variable && ReadValue(m_sx)) ApplyEnd(SX, 0);
    if (m_sy.Variable && ReadValue(m_sy)) ApplyEnd(SY, 1);
    if (m_ex.Variable && ReadValue(m_ex)) ApplyEnd(EX, 2);
    if (m_ey.Variable && ReadValue(m_ey)) ApplyEnd(EY, 3);
    if (m_scale.Variable && ReadValue(m_scale)) ApplyScale();
    // Comes after all kinds, since they compute in the coordinates of the group's StartRect.
    MapIntoContainer(m_work);
    m_pOwner->SetPosition(m_work);
}

// Carries a rectangle from the group's start position to its present one by scaling about the
// centres. With a group from 0 to 100 now at 50 to 250, the factor is 2 and the centres are 50 and
// 150, so x = 30 becomes (30 - 50) * 2 + 150 = 110.
void CDynamicDrawObj::MapIntoContainer(RECT& r) const {
    const CDrawObj* group = m_pOwner->Container;
    if (!group || group == m_pOwner || group->RelativeDepth == 0) return;
    const RECT& S = group->StartRect;
    const RECT& P = group->LogicalRect;
    auto factor = [](long p, long s) {
        // A group without extent at the start gives no ratio, so 1 is used. A group shrunk to
        // nothing gives a tiny factor instead of 0.
        if (s == 0) return 1.0;
        const double f = double(p) / double(s);
        return f == 0 ? 1e-10 : f;
    };
    const double sx = factor(P.right - P.left, S.right - S.left), sy = factor(P.bottom - P.top, S.bottom - S.top);
    const long cxS = (S.left + S.right) / 2, cyS = (S.top + S.bottom) / 2;
    const long cxP = (P.left + P.right) / 2, cyP = (P.top + P.bottom) / 2;
    for (LONG* x : {&r.left, &r.right}) *x = Round((*x - cxS) * sx) + cxP;
    for (LONG* y : {&r.top, &r.bottom}) *y = Round((*y - cyS) * sy) + cyP;
}

namespace {
// Zoom applies to objects with RelativeDepth 0; for the others the values are taken unscaled.
double ZoomOf(const CDrawObj& o, bool horizontal) {
    if (o.RelativeDepth != 0) return 1.0;
    return horizontal ? o.ZoomX : o.ZoomY;
}
}  // namespace

void CDynamicDrawObj::ApplyMove(const MoveKind& k, bool horizontal, int code) {
    double v = ValueAsDouble();
    // Mirrors the value at the upper limit: with High 100, 30 becomes 70. The range test below
    // sees the mirrored value.
    if (k.inverse) v = k.High - v;
    const double z = ZoomOf(*m_pOwner, horizontal);
    long d = 0;
    // Within the range the object moves by the value itself. Outside it jumps to the limit plus
    // its extra offset: with Low 0, High 100, HighO 20 and zoom 1, 100 moves by 100 and 101 moves
    // by 120. Values in range are truncated, the limit positions rounded.
    if (v < k.Low)
        d = Round((double(k.Low) - k.LowO) * z);
    else if (v > k.High)
        d = Round((double(k.High) + k.HighO) * z);
    else
        d = static_cast<long>(v * z);
    if (horizontal)
        OffsetRect(&m_work, d, 0);
    else
        OffsetRect(&m_work, 0, d);
    FireChange(code);
}

// Places one edge, with which being 0 left, 1 top, 2 right, 3 bottom. The position is counted from
// StartRect and assigned, so it replaces what a move did to that edge. Unlike in ApplyMove, LowO
// and HighO are here the whole distance from the edge and are not added to the limit.
void CDynamicDrawObj::ApplyEnd(const MoveKind& k, int which) {
    const double v = ValueAsDouble();
    const bool horizontal = which == 0 || which == 2;
    const double z = ZoomOf(*m_pOwner, horizontal);
    const RECT& s = m_pOwner->StartRect;
    const long base = which == 0 ? s.left : which == 1 ? s.top : which == 2 ? s.right : s.bottom;
    long c = 0;
    if (v < k.Low)
        c = base - Round(k.LowO * z);
    else if (v > k.High)
        c = base + Round(k.HighO * z);
    else
        c = base + Round(v * z);
    LONG* edges[] = {&m_work.left, &m_work.top, &m_work.right, &m_work.bottom};
    *edges[which] = c;
    FireChange(kChangeStartX + which);
}

void CDynamicDrawObj::ComputePathLengths() {
    // Entry i is the length from point i to i + 1 and the last entry stays 0. Keeping as many
    // entries as points lets ApplyPath see by the size whether the lengths are out of date.
    CM.lengths.assign(CM.points.size(), 0.0);
    m_pathTotal = 0;
    if (CM.points.size() < 2) return;
    for (size_t i = 0; i + 1 < CM.points.size(); ++i) {
        const double dx = CM.points[i + 1].x - CM.points[i].x, dy = CM.points[i + 1].y - CM.points[i].y;
        double length = std::sqrt(dx * dx + dy * dy);
        // Two equal points still get a small length, because ApplyPath divides by it.
        if (length == 0) length = 0.001;
        CM.lengths[i] = length;
        m_pathTotal += length;
    }
}

// Callers return on true before they divide by High - Low. Each kind passes its own bit, so that
// one kind's message does not suppress another's; Start clears the bits.
bool CDynamicDrawObj::ZeroRange(double low, double high, unsigned bit, UINT action, const CString& var) {
    if (low != high) return false;
    // Logged once per run: the kind then leaves the object where it is.
    if (!(m_rangeLogged & bit) && m_pOwner) {
        m_rangeLogged |= bit;
        CString name;
        m_pOwner->GetName(name);
        GetGlobalData().LogSystemText(FormatResourceString(IDS_ANIMATION_EMPTY_RANGE,
                                                           FormatResourceString(action).GetString(), name.GetString(),
                                                           var.GetString()),
                                      -1);
    }
    return true;
}

void CDynamicDrawObj::ApplyPath() {
    if (ZeroRange(CM.Low, CM.High, 0x20, 4730, CM.Var)) return;
    if (CM.lengths.size() != CM.points.size()) ComputePathLengths();
    const double v = ValueAsDouble();
    double d = 0;
    // Turns the value into a distance along the path, clamped to its ends. For points (0,0),
    // (30,40), (30,140) the lengths are 50 and 100; with range 0 to 100, value 60 gives d = 90,
    // which is 40 into the second segment, so x = 30 and y = 80.
    if (v < CM.Low)
        d = 0;
    else if (v > CM.High)
        d = m_pathTotal;
    else
        d = (v - CM.Low) / (CM.High - CM.Low) * m_pathTotal;
    long x = 0, y = 0;
    double before = 0;
    for (size_t i = 0; i + 1 < CM.points.size(); ++i) {
        const double length = CM.lengths[i];
        if (before + length >= d) {
            const POINT& a = CM.points[i];
            const POINT& b = CM.points[i + 1];
            x = a.x + Round((b.x - a.x) / length * (d - before));
            y = a.y + Round((b.y - a.y) / length * (d - before));
            break;
        }
        before += length;
    }
    // The points are offsets from the start position and not screen positions. With fewer than two
    // points x and y stay 0 and the object does not move.
    OffsetRect(&m_work, static_cast<long>(x * ZoomOf(*m_pOwner, true)),
               static_cast<long>(y * ZoomOf(*m_pOwner, false)));
    FireChange(kChangePath);
}

void CDynamicDrawObj::ApplyScale() {
    if (ZeroRange(Scale.Low, Scale.High, 0x40, 4709, Scale.Var)) return;
    // With Low 0, High 200 and value 50 the ratio is 0.25, and a start width of 80 becomes 20. If
    // the lower limit is 50 percent, the ratio is raised to 0.5 and the width is 40.
    double ratio = ValueAsDouble() / (Scale.High - Scale.Low);
    if (ratio < m_ratioLow) ratio = m_ratioLow;
    if (ratio > m_ratioHigh) ratio = m_ratioHigh;
    const RECT& s = m_pOwner->StartRect;
    const long w = Round((s.right - s.left) * ratio), h = Round((s.bottom - s.top) * ratio);
    // Horizontal and vertical rules per type: 0 unchanged, 1 keep the right
    // (bottom) edge, 2 keep the left (top) edge, 3 around the centre.
    static const BYTE kH[15] = {3, 1, 2, 0, 0, 3, 0, 1, 1, 2, 2, 3, 3, 1, 2};
    static const BYTE kV[15] = {3, 0, 0, 2, 1, 0, 3, 1, 2, 2, 1, 1, 2, 3, 3};
    const int type = Scale.Type;
    // Two modes of 15 rules each are known. A higher type would index past the tables, so it
    // leaves the geometry unchanged and only reports.
    if (type > 29) {
        FireChange(kChangeScale);
        return;
    }
    // Types 0 to 14 resize the object. Types 15 to 29 apply the same rules but keep its size and
    // show just the computed part: type 17 uses rule 2, uncovering it from the left edge at full
    // height.
    const bool reveal = type >= 15;
    const int rule = reveal ? type - 15 : type;
    const long cx = (m_work.left + m_work.right) / 2, cy = (m_work.top + m_work.bottom) / 2;
    RECT r = m_work;
    // The size carries the sign of the start rectangle, so a mirrored one with a > b stays
    // mirrored. Comparing a and b finds which of them is the right or bottom edge that rule 1
    // keeps, or the left or top edge that rule 2 keeps.
    auto apply = [](BYTE how, LONG& a, LONG& b, long size, long centre) {
        switch (how) {
        case 1:
            if (a < b)
                a = b - size;
            else
                b = a + size;
            break;
        case 2:
            if (a < b)
                b = a + size;
            else
                a = b - size;
            break;
        case 3:
            // Half the size goes to each side, so an odd size loses one unit: 5 around 10 gives 8
            // to 12.
            a = centre - (size >> 1);
            b = centre + (size >> 1);
            break;
        default: break;
        }
    };
    apply(kH[rule], r.left, r.right, w, cx);
    apply(kV[rule], r.top, r.bottom, h, cy);
    if (!reveal) {
        m_work = r;
    } else {
        // When the whole start rectangle is revealed, clipping is switched off altogether.
        if (EqualRect(&r, &s)) {
            SetRectEmpty(&m_pOwner->ClipRect);
            m_pOwner->ClipActive = 0;
        } else {
            // A mirrored rectangle is put in order first, so the clip rectangle has left <= right
            // and top <= bottom.
            m_pOwner->ClipRect = RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                                      std::max(r.top, r.bottom)};
            m_pOwner->ClipActive = 1;
        }
        m_pOwner->Invalidate();
    }
    FireChange(kChangeScale);
}

// ---- visibility ------------------------------------------------------------------------

void CDynamicDrawObj::ApplyVisible() {
    const double v = ValueAsDouble();
    // What is shown on a value of bad quality is stale; a level or a linked
    // text says so of its own variable.
    if (!m_level.Variable && !m_lt.Variable) m_pOwner->NoteShownQuality(m_visible.Variable);
    // Con 0 shows below the value, 1 above it, 2 within the tolerance with both ends included:
    // value 10 and tolerance 0.5 show from 9.5 to 10.5. Any other code leaves the shown state as
    // it is.
    if (Visible.Con <= 2) {
        const bool condition = Visible.Con == 0 ? v < Visible.Value
                               : Visible.Con == 1
                                   ? v > Visible.Value
                                   : (Visible.Value - Visible.Tol <= v && v <= Visible.Value + Visible.Tol);
        if (Visible.Blink == 0 || !condition) {
            m_shown = condition;
            StopBlink(m_visibleBlink);
        } else if (Visible.Blink <= 3) {
            // While the condition holds, new values do not restart the blinking; they only toggle
            // it when the clock is due. Blink 1, 2 and 3 select the slow, medium and fast period.
            if (!m_visibleBlink.on) {
                const auto& g = GetGlobalData();
                const UINT periods[] = {g.m_nBlinkTypeSlow, g.m_nBlinkTypeMedium, g.m_nBlinkTypeFast};
                StartBlink(m_visibleBlink, periods[Visible.Blink - 1]);
            } else if (BlinkDue(m_visibleBlink)) {
                m_shown = !m_shown;
            }
        }
    }
    m_pOwner->UpdateVisibility(FALSE);
    FireChange(kChangeVisible);
}

// ---- colours ---------------------------------------------------------------------------

namespace {
// Blends each colour channel on its own, t running from 0 to 1: from 0 to 200 at 0.25 gives 50.
// Alpha is not blended but taken from the target colour, and only for ARGB objects.
DWORD Interpolate(DWORD from, DWORD to, double t, bool argb) {
    auto channel = [&](int shift) {
        const int a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        return static_cast<DWORD>(static_cast<int>(a + (b - a) * t) & 0xFF) << shift;
    };
    DWORD out = channel(0) | channel(8) | channel(16);
    if (argb) out |= to & 0xFF000000;
    return out;
}
}  // namespace

const CDynColorObj* CDynamicDrawObj::SelectColorItem(CDynColorList& list, double v, bool interpolate, int& index,
                                                     DWORD& colour) {
    // Picks the first item whose threshold is not below v, so the list has to be in ascending
    // order. With 10, 20 and 30, a value of 15 gives index 1, and 35 falls back to the last item.
    // An empty list gives null and index -1.
    index = -1;
    if (list.empty()) return nullptr;
    size_t selected = list.size() - 1;
    bool found = false;
    for (size_t i = 0; i < list.size(); ++i) {
        CDynColorObj& item = list[i];
        // The threshold read from a variable is stored in the item, so the previous item is also
        // up to date when the interpolation below uses it. If the value is no number, the last
        // threshold stays.
        if (item.VarLink) item.Value = ReadDouble(item.VarLink, item.VarBit, item.Value);
        if (v <= item.Value) {
            selected = i;
            found = true;
            break;
        }
    }
    index = static_cast<int>(selected);
    const CDynColorObj& item = list[selected];
    colour = item.Color;
    // A value above the last threshold has nothing to blend towards and takes the plain colour, as
    // does the first item, which has no predecessor. Between 10 and 20, a value of 15 gives t =
    // 0.5. Equal thresholds are excluded because they would divide by zero.
    if (interpolate && found && selected > 0) {
        const CDynColorObj& previous = list[selected - 1];
        if (item.Value != previous.Value && v > previous.Value) {
            const double t = (v - previous.Value) / (item.Value - previous.Value);
            colour = Interpolate(previous.Color, item.Color, t, m_pOwner->ArgbColors != 0);
        }
    }
    return &item;
}

// Links the items' own threshold variables and collects the distinct ones in found, which Update
// searches and Start and Stop register and release.
void CDynamicDrawObj::AttachColorItems(CDynColorList& list, std::vector<CDBVariableObj*>& found) {
    for (CDynColorObj& item : list) {
        item.VarLink = nullptr;
        if (item.Var.IsEmpty()) continue;
        item.VarLink = m_pOwner->GetVariable(item.Var, item.VarBit);
        if (!item.VarLink)
            m_pOwner->ReportVariableNotFound(4755, item.Var);
        else if (!Contains(found, item.VarLink))
            found.push_back(item.VarLink);
    }
}

bool CDynamicDrawObj::AttachColor(Target target) {
    CDrawObj& o = *m_pOwner;
    // Filling has no ColorKind, so a null kind stands for it here and in ApplyColor. Its link is
    // already set by AttachFilling, so it is only checked below.
    ColorKind* kind = target == Target::Edge ? &EG : target == Target::Back ? &BG : nullptr;
    ColorRun& run = target == Target::Edge ? m_egRun : target == Target::Back ? m_bgRun : m_fillRun;
    CDBVariablePlusBit& link = target == Target::Edge ? m_eg : target == Target::Back ? m_bg : m_fillColor;
    run.linked = false;
    if (kind) {
        if (!kind->enabled || kind->Var.IsEmpty()) return false;
        if (kind->VisA) {
            // An alarm area named directly, or by the value of a text variable.
            BYTE bit = 255;
            CDBVariableObj* variable = o.GetVariable(kind->Var, bit);
            run.linked = true;
            // A name that is no variable is not an error here and is not reported: it is taken as
            // the area itself. Since area states come without a variable change, a timer is
            // requested to have them looked at regularly.
            if (!variable || variable->Type == enum_VAR_TYPE_STRING) {
                link.Variable = variable;
                link.Bit = bit;
                o.RequestTimer(FALSE);
                run.areaTimer = true;
            }
        } else {
            run.linked = Link(link, kind->Var, target == Target::Edge ? 4706 : 4705);
        }
    } else {
        run.linked = link.Variable != nullptr;
    }
    if (!run.linked) return false;
    CDynColorList& list = kind ? kind->list : FC.list;
    if (list.empty()) CreateDefaultColorList(list, o.ArgbColors != 0);
    // The object's own look must be saved before ApplyColor first changes it. The saved style is
    // the base of every later change, and the saved colour stands in where an item has none.
    switch (target) {
    case Target::Edge:
        run.savedText = o.Text;
        run.savedColor = o.Pen.lopnColor;
        run.savedStyle = o.Pen.lopnStyle;
        break;
    case Target::Back:
        run.savedColor = o.Brush.lbColor;
        run.savedStyle = o.Brush.lbStyle;
        break;
    case Target::Fill:
        run.savedColor = o.ExtFillBrush.lbColor;
        run.savedStyle = o.ExtFillBrush.lbStyle;
        break;
    }
    // No item has index -1, so the first ApplyColor sees a change and applies its item in full.
    run.last = -1;
    AttachColorItems(list, target == Target::Edge   ? m_egItemVars
                           : target == Target::Back ? m_bgItemVars
                                                    : m_fillItemVars);
    if (link.Variable) ReadValue(link);
    ApplyColor(target);
    return true;
}

double CDynamicDrawObj::AlarmAreaValue(ColorKind& kind, ColorRun&) {
    // Uses a local VARIANT so that m_value is not touched. If the link's variable yields text,
    // that names the area; otherwise the configured name does. The returned state is then compared
    // with the thresholds like any other value.
    CDBVariablePlusBit& link = &kind == &EG ? m_eg : m_bg;
    CString area = kind.Var;
    if (link.Variable) {
        VARIANT v;
        VariantInit(&v);
        link.Variable->GetValueOfBit(&v, link.Bit);
        if (v.vt == VT_BSTR && v.bstrVal) area = CString(v.bstrVal);
        VariantClear(&v);
    }
    return AlarmAreaState() ? AlarmAreaState()(m_pOwner, area) : 0;
}

void CDynamicDrawObj::ApplyColor(Target target) {
    CDrawObj& o = *m_pOwner;
    ColorKind* kind = target == Target::Edge ? &EG : target == Target::Back ? &BG : nullptr;
    ColorRun& run = target == Target::Edge ? m_egRun : target == Target::Back ? m_bgRun : m_fillRun;
    CDynColorList& list = kind ? kind->list : FC.list;
    const bool interpolate = kind ? kind->FG : FC.FG;
    const bool argb = o.ArgbColors != 0;
    const double v = kind && kind->VisA ? AlarmAreaValue(*kind, run) : ValueAsDouble();

    auto current = [&]() -> DWORD {
        return target == Target::Edge   ? o.Pen.lopnColor
               : target == Target::Back ? o.Brush.lbColor
                                        : o.ExtFillBrush.lbColor;
    };
    // A null pen or hollow brush would hide the colour, so it is made solid while a colour has to
    // show.
    auto visibleStyle = [&](UINT style) -> UINT {
        if (target == Target::Edge) return style == PS_NULL ? PS_SOLID : style;
        return style == BS_HOLLOW ? BS_SOLID : style;
    };
    auto set = [&](DWORD colour, UINT style) {
        switch (target) {
        case Target::Edge:
            o.SetPenColor(colour);
            o.SetPenStyle(style);
            break;
        case Target::Back:
            o.SetBrushColor(colour);
            o.Brush.lbStyle = style;
            break;
        case Target::Fill:
            o.SetExtFillColor(colour);
            o.ExtFillBrush.lbStyle = style;
            break;
        }
        o.Invalidate();
    };
    auto propagate = [&] {
        if (target == Target::Edge)
            o.PropagatePen(TRUE);
        else if (target == Target::Back)
            o.PropagateBrush(TRUE);
        else
            o.PropagateExtFillBrush(TRUE);
    };

    int index = -1;
    DWORD colour = 0;
    const CDynColorObj* item = SelectColorItem(list, v, interpolate, index, colour);
    // 0xFFFFFFFF means the object's own colour. For an ARGB pen or brush the same bits are opaque
    // white, so there they are taken literally.
    if (colour == 0xFFFFFFFF && (target == Target::Fill || !argb)) colour = run.savedColor;

    // While the same item stays selected there is nothing to set again, except for an interpolated
    // colour without blinking, which shifts with every value. A blinking item only advances its
    // clock here.
    if (index == run.last && (!interpolate || run.blink.on)) {
        if (run.blink.on) {
            const DWORD before = run.blink.next;
            if (BlinkDue(run.blink)) {
                DWORD next = 0;
                UINT style = run.savedStyle;
                // The colour now shown tells the phase, with no separate flag. The second colour
                // uses the saved style, so an object that is hollow by design turns hollow again
                // in that phase. On the way back an interpolated first colour is brought up to
                // date.
                if (current() == run.colorA) {
                    next = run.colorB;
                } else {
                    if (interpolate) run.colorA = colour;
                    next = run.colorA;
                    style = visibleStyle(style);
                }
                // A clock that fell behind re-aligns and shows the second colour.
                if (run.blink.next != before + run.blink.period) {
                    next = run.colorB;
                    style = run.savedStyle;
                }
                set(next, style);
            }
        }
        propagate();
        return;
    }
    run.last = index;
    // The earlier item may have been blinking; its timer is returned before the new item decides
    // whether it needs one.
    StopBlink(run.blink);
    const int code = target == Target::Edge ? kChangeEdge : target == Target::Back ? kChangeBack : kChangeFillColor;
    if (!item) {
        set(run.savedColor, run.savedStyle);
        if (target == Target::Edge && !m_ltLinked) o.SetText(run.savedText);
        FireChange(code);
        propagate();
        return;
    }
    if (target == Target::Edge) {
        // An item's text takes precedence. Without one the saved text returns, unless a linked
        // text controls what the object shows.
        if (!item->Text.IsEmpty())
            o.SetText(o.GetTranslatedText(item->Text));
        else if (!m_ltLinked)
            o.SetText(run.savedText);
    }
    switch (item->Type) {
    case 0: {
        UINT style = run.savedStyle;
        if (target == Target::Edge && style == PS_NULL) style = PS_SOLID;
        if (target == Target::Back) {
            o.SetGradient(0);
            if (style == BS_HOLLOW) style = BS_SOLID;
        }
        set(colour, style);
        break;
    }
    // Type 1 hides the part: the colour is kept and only the style becomes null or hollow. For the
    // edge the text is emptied as well.
    case 1:
        if (target == Target::Edge) {
            o.SetText(CString());
            set(current(), PS_NULL);
        } else {
            set(current(), BS_HOLLOW);
        }
        break;
    // Types 2 to 5 blink with the slow, medium, fast or the item's own period, selected by Type -
    // 2.
    case 2:
    case 3:
    case 4:
    case 5: {
        const auto& g = GetGlobalData();
        const DWORD periods[] = {g.m_nBlinkTypeSlow, g.m_nBlinkTypeMedium, g.m_nBlinkTypeFast, item->BlinkTime};
        run.colorA = colour;
        // Without a back-colour kind of its own the object's present back colour alternates.
        run.colorB = item->BlinkColor != 0xFFFFFFFF ? item->BlinkColor
                     : m_bgRun.linked               ? m_bgRun.savedColor
                                                    : o.Brush.lbColor;
        StartBlink(run.blink, periods[item->Type - 2]);
        set(run.colorA, visibleStyle(run.savedStyle));
        break;
    }
    default: break;
    }
    FireChange(code);
    propagate();
}

// ---- filling -----------------------------------------------------------------------------

void CDynamicDrawObj::AttachFilling() {
    m_levelLinked = false;
    m_fillRun.linked = false;
    if (!FC.enabled || FC.VarL.IsEmpty()) return;
    m_pOwner->ExtFill = FC.Type;
    // The limits are linked before the level because ApplyFilling, called right after, reads all
    // three. Both are optional: an empty name leaves the link null and the fixed limit applies.
    Link(m_levelMin, FC.VarLL, 4720);
    Link(m_levelMax, FC.VarLH, 4721);
    m_levelLinked = Link(m_level, FC.VarL, 4711);
    if (m_levelLinked) ApplyFilling();
    if (!FC.Var.IsEmpty()) {
        Link(m_fillColor, FC.Var, 4710);
    } else if (m_levelLinked) {
        // Without a colour variable of its own the level also selects the colour, so one change of
        // it updates both in Update.
        m_fillColor.Variable = m_level.Variable;
        m_fillColor.Bit = m_level.Bit;
    }
    if (m_fillColor.Variable) AttachColor(Target::Fill);
}

void CDynamicDrawObj::ApplyFilling() {
    double minimum = LinkAsDouble(m_levelMin.Variable, m_levelMin.Bit, FC.Low);
    double maximum = LinkAsDouble(m_levelMax.Variable, m_levelMax.Bit, FC.High);
    if (!m_levelMin.Variable) minimum = FC.Low;
    if (!m_levelMax.Variable) maximum = FC.High;
    // Limits that are equal or reversed get a span of 0.1, which avoids a division by zero: with
    // both at 5, a value of 5 gives 0 percent and anything above 5.1 gives 100.
    if (minimum >= maximum) maximum = minimum + 0.1;
    if (!ReadValue(m_level)) return;
    m_pOwner->NoteShownQuality(m_level.Variable);
    const double v = ValueAsDouble();
    // The level becomes a whole percentage clamped to 0 to 100: between 20 and 70, a value of 30
    // gives 10 / 0.5 = 20.
    long percent = 0;
    if (v < minimum)
        percent = 0;
    else if (v > maximum)
        percent = 100;
    else
        percent = Round((v - minimum) / ((maximum - minimum) * 0.01));
    // A change too small to alter the percentage causes no repaint, though the change is still
    // reported.
    if (m_pOwner->ExtFillValue != static_cast<SHORT>(percent)) {
        m_pOwner->ExtFillValue = static_cast<SHORT>(percent);
        m_pOwner->OnExtFillChanged(TRUE);
        m_pOwner->Invalidate();
    }
    FireChange(kChangeFilling);
}

// ---- linked text ---------------------------------------------------------------------------

void CDynamicDrawObj::AttachLinkedText() {
    m_ltFormat.Empty();
    m_ltLinked = false;
    if (!LT.enabled || !Link(m_lt, LT.Var, 4718)) return;
    m_ltLinked = true;
    m_pOwner->NoTranslate = LT.ValST ? 0 : 1;
    // The variable's default format steps in when the kind has none. Either is used only while
    // m_ltFormat, filled from a format variable, is empty.
    m_ltPlainFormat = LT.Format.IsEmpty() ? m_lt.Variable->DefaultFormat : LT.Format;
    if (!LT.fmtvar.IsEmpty() && Link(m_ltFormatLink, LT.fmtvar, 4786)) {
        ReadValue(m_ltFormatLink);
        SetFormatFromValue();
    }
    // Must follow the format, whose reading has replaced m_value.
    ReadValue(m_lt);
    ApplyLinkedText();
}

// Turns the format variable's value, already in m_value, into a format. An empty string leads back
// to the plain format, and an array leaves the present format in force.
void CDynamicDrawObj::SetFormatFromValue() {
    const VARIANT& v = m_value;
    if (v.vt == VT_BOOL) {
        m_ltFormat = v.boolVal ? u"x.x" : u"x";
    } else if (v.vt == VT_BSTR) {
        m_ltFormat = v.bstrVal ? CString(v.bstrVal) : CString();
    } else if (v.vt & VT_ARRAY) {
        return;
    } else {
        // A number gives the count of decimals, its sign ignored and at most 40: 3 becomes "x.xxx"
        // and 0 becomes "x".
        const int n = std::min(std::abs(static_cast<int>(static_cast<SHORT>(VariantToDouble(v, 0)))), 40);
        m_ltFormat = n == 0 ? CString(u"x") : CString(u"x.") + CString(u'x', n);
    }
}

void CDynamicDrawObj::ApplyLinkedText() {
    CDrawObj& o = *m_pOwner;
    o.NoteShownQuality(m_lt.Variable);
    // A text value looks only at the kind's own format, not at the format variable. A format
    // without a text conversion does not apply to text, so the value is shown as it is.
    if (m_value.vt == VT_BSTR) {
        const CString value = m_value.bstrVal ? CString(m_value.bstrVal) : CString();
        FormatArg arg;
        arg.kind = FormatArg::Text;
        arg.s = value;
        if (LT.Format.IsEmpty()) {
            m_ltText = value;
            o.SetText(m_ltText);
        } else if (HasTextConversion(LT.Format)) {
            m_ltText = FormatWithSpec(LT.Format, arg);
            o.SetText(m_ltText);
        } else {
            o.SetText(value);
        }
    } else {
        const CString f = !m_ltFormat.IsEmpty() ? m_ltFormat : m_ltPlainFormat;
        const double value = ValueAsDouble();
        const int type = m_lt.Variable ? int(m_lt.Variable->Type) : int(enum_VAR_TYPE_DOUBLE);
        if (!f.IsEmpty()) {
            if (HasTextConversion(f)) {
                FormatArg arg;
                arg.kind = FormatArg::Text;
                char buf[64];
                std::snprintf(buf, sizeof buf, "%g", value);
                arg.s = CString(buf);
                m_ltText = FormatWithSpec(f, arg);
            } else if (f[0] == u'x') {
                // Every type other than float and double counts as integer here, so the decimals
                // of the picture shift its point.
                m_ltText = FormatPicture(f, value, type != enum_VAR_TYPE_FLOAT && type != enum_VAR_TYPE_DOUBLE);
            } else {
                FormatArg arg;
                // Clamping comes first because casting a double beyond the 64-bit range is
                // undefined. The casts below then narrow to the variable's width, so 65535 in a
                // signed word shows as -1.
                const double t = std::trunc(std::clamp(value, -9.2e18, 9.2e18));
                bool ok = true;
                switch (type) {
                case enum_VAR_TYPE_BIT:
                case enum_VAR_TYPE_SIGNBYTE:
                case enum_VAR_TYPE_SIGNWORD:
                    arg.kind = FormatArg::Signed;
                    arg.i = static_cast<SHORT>(static_cast<long long>(t));
                    break;
                case enum_VAR_TYPE_BYTE:
                case enum_VAR_TYPE_WORD:
                    arg.kind = FormatArg::Unsigned;
                    arg.u = static_cast<WORD>(static_cast<long long>(t));
                    break;
                case enum_VAR_TYPE_SIGNDWORD:
                    arg.kind = FormatArg::Signed;
                    arg.i = static_cast<int32_t>(static_cast<long long>(t));
                    break;
                case enum_VAR_TYPE_DWORD:
                    arg.kind = FormatArg::Unsigned;
                    arg.u = static_cast<uint32_t>(static_cast<long long>(t));
                    break;
                case enum_VAR_TYPE_FLOAT: arg.d = static_cast<float>(value); break;
                case enum_VAR_TYPE_DOUBLE: arg.d = value; break;
                // A type not listed keeps the text shown before.
                default: ok = false; break;
                }
                if (ok) m_ltText = FormatWithSpec(f, arg);
            }
        }
        o.SetText(m_ltText);
    }
    FireChange(kChangeText);
    o.InvalidateInside();
}

// ---- bitmap list -----------------------------------------------------------------------------

void CDynamicDrawObj::AttachBitmapList() {
    m_blistLinked = false;
    if (!BList.enabled || !Link(m_blist, BList.Var, 4717)) return;
    m_blistLinked = true;
    CDrawObj& o = *m_pOwner;
    m_savedImage = o.ImageID;
    m_savedImageStyle = o.ImageStyle;
    m_savedTransparent = o.TransparentColor;
    // Resetting both markers makes the first pass apply its picture. A text variable that is empty
    // at the start equals the emptied name, so the object keeps the picture it has.
    m_lastTextImage.Empty();
    m_bmpLast = -1;
    for (CDynBitmapObj& item : BList.list) {
        item.VarLink = item.SliceLink = nullptr;
        if (!item.Var.IsEmpty()) {
            item.VarLink = o.GetVariable(item.Var, item.VarBit);
            if (!item.VarLink)
                o.ReportVariableNotFound(4717, item.Var);
            else if (!Contains(m_bmpItemVars, item.VarLink))
                m_bmpItemVars.push_back(item.VarLink);
        }
        // This variable supplies the time per frame. It shares the list with the threshold
        // variables, so a change of either kind makes Update run the selection again.
        if (!item.VarSlice.IsEmpty()) {
            item.SliceLink = o.GetVariable(item.VarSlice, item.SliceBit);
            if (!item.SliceLink)
                o.ReportVariableNotFound(4717, item.VarSlice);
            else if (!Contains(m_bmpItemVars, item.SliceLink))
                m_bmpItemVars.push_back(item.SliceLink);
        }
    }
    ReadValue(m_blist);
    ApplyBitmapList(false);
}

void CDynamicDrawObj::ApplyBitmapList(bool) {
    CDrawObj& o = *m_pOwner;
    // Every picture shown stays loaded while the animation runs.
    if (!o.ImageID.IsEmpty() && o.ImageHandle.IsBound()) m_imageCache[o.ImageID.Str()] = o.ImageHandle;
    // A text value names the picture directly and the list is not consulted. The same name again
    // is ignored, which spares a repaint.
    if (m_value.vt == VT_BSTR) {
        const CString name = m_value.bstrVal ? CString(m_value.bstrVal) : CString();
        if (name == m_lastTextImage) return;
        m_lastTextImage = name;
        o.ImageID = name;
        o.Invalidate();
        FireChange(kChangeBitmap);
        return;
    }
    if (BList.list.empty()) return;
    const double v = ValueAsDouble();
    // Chooses as the colours do: the first threshold not below the value, or the last entry when
    // the value exceeds them all.
    size_t index = BList.list.size() - 1;
    for (size_t i = 0; i < BList.list.size(); ++i) {
        const CDynBitmapObj& item = BList.list[i];
        const double threshold = item.VarLink ? ReadDouble(item.VarLink, item.VarBit, item.Value) : item.Value;
        if (v <= threshold) {
            index = i;
            break;
        }
    }
    CDynBitmapObj& item = BList.list[index];
    // The time is clamped to the 32-bit range before the cast, because a negative or larger double
    // cannot be converted: -5 becomes 0.
    auto slice = [&]() -> DWORD {
        if (!item.SliceLink) return item.Slice;
        return static_cast<DWORD>(static_cast<uint32_t>(
            std::max(0.0, std::min(4294967295.0, ReadDouble(item.SliceLink, item.SliceBit, item.Slice)))));
    };
    if (m_bmpCycle.on && item.SliceLink) {
        const DWORD period = slice();
        if (period != m_bmpCycle.period) {
            const DWORD old = m_bmpCycle.period, now = Now();
            // The next frame moves by the difference of the periods: due at 5000 with 1000 changed
            // to 400, it becomes 4400. The second test keeps the unsigned subtraction from falling
            // below zero; otherwise the clock is aligned anew.
            if (old < period || old - period < m_bmpCycle.next)
                m_bmpCycle.next = m_bmpCycle.next - old + period;
            else
                m_bmpCycle.next = period ? now - now % period : now;
            m_bmpCycle.period = period;
            // The timer is requested again because its argument depends on the new period.
            m_pOwner->ReleaseTimer();
            m_pOwner->RequestTimer(period >= GetGlobalData().m_nBlinkTypeMedium);
        }
    }
    if (static_cast<int>(index) == m_bmpLast) {
        if (m_bmpCycle.on && BlinkDue(m_bmpCycle)) {
            // m_bmpFrame is the index of the next frame. With three pictures it starts at 1, shows
            // 1 and 2, and at 3 either wraps to 0 or stops the clock, leaving the last picture on
            // show.
            if (m_bmpFrame >= item.BmpList.size()) {
                if (!item.Cyclic) {
                    StopBlink(m_bmpCycle);
                    return;
                }
                m_bmpFrame = 0;
            }
            if (m_bmpFrame < item.BmpList.size()) o.ImageID = item.BmpList[m_bmpFrame++];
            o.Invalidate();
        }
        return;
    }
    m_bmpLast = static_cast<int>(index);
    StopBlink(m_bmpCycle);
    // An entry without pictures keeps the present one and changes only its style and transparent
    // colour.
    if (!item.BmpList.empty()) {
        o.ImageID = item.BmpList[0];
        m_bmpFrame = 1;
    }
    o.ImageStyle = item.Style;
    o.TransparentColor = item.TranClr;
    // A single picture needs no clock. With more, the first is already shown and the clock brings
    // on the second.
    if (item.BmpList.size() > 1) StartBlink(m_bmpCycle, slice());
    o.Invalidate();
    FireChange(kChangeBitmap);
}
