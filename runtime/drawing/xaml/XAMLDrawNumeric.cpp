// The XAML numeric field: its digit visuals, the value formatted and
// refreshed from its variable, the entry pad, and both stored forms.
#include "platform/platform.h"

#include "runtime/drawing/controls/LinkDouble.h"

#include "runtime/drawing/xaml/XAMLDrawNumeric.h"

#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Shows a variable's value as a row of digit images cut from one rendered strip, and writes back
// values entered in the numeric pad. RecalcLayout builds three visuals on first use and sizes
// them: a face drawn first, the digit strip, and a cover drawn last. StartRuntime resolves
// VariableName into Link; from then on RefreshValue turns a change into CurrentValue and
// DisplayText, the string the digits are drawn from. Clicks, keys and the screen's text entry all
// end in EditValue. Both stored forms keep the settings, not CurrentValue.
IMPLEMENT_SERIAL(CXAMLDrawNumeric, CDrawObj, 0)

namespace {

// The strip is one column of equal cells, a character each. The count, CellOf's order and the
// strip's picture must agree, since cell heights are found by dividing by it.
constexpr int kCells = 13;
// Share of the glyph width and of the cell height by which a separator is moved right and down: a
// glyph 28 wide gives 10 pixels.
constexpr double kSeparatorShift = 0.35714287;

// Row of a character in the strip: '7' is row 7, '-' row 12. Whatever is not listed, '0' as well
// as a blank or a letter, falls through to row 0 and shows as a zero.
int CellOf(char16_t c) {
    if (c >= u'1' && c <= u'9') return c - u'0';
    if (c == u'.') return 10;
    if (c == u',') return 11;
    if (c == u'-') return 12;
    return 0;
}

}  // namespace

CXAMLDrawNumeric::CXAMLDrawNumeric() : CXAMLDrawNumeric(RECT{0, 0, 120, 36}) {}

CXAMLDrawNumeric::CXAMLDrawNumeric(const RECT& rect) : CDrawObj(rect) {
    // The colours below carry an alpha in their top byte, 0xFF being opaque.
    ArgbColors = 1;
    Brush.lbColor = 0xFF202830;
    Pen.lopnColor = 0xFF40F070;
}

CXAMLDrawNumeric::~CXAMLDrawNumeric() = default;

// The three visuals get the same state and differ in their variant. This runs once, as the built
// flag is not cleared again here; colours and transparency set later have to go through the
// setters below.
void CXAMLDrawNumeric::BuildVisuals() {
    XAMLObjectState s{};
    s.kind = Style;
    s.x = DrawRect.left;
    s.y = DrawRect.top;
    s.width = std::abs(DrawRect.right - DrawRect.left);
    s.height = std::abs(DrawRect.bottom - DrawRect.top);
    s.alpha = AlphaLevel;
    s.backColour = Brush.lbColor;
    s.foreColour = Pen.lopnColor;
    s.gradientColour = ExtFillGradColor;
    s.gradientStyle = ExtFillGrad;
    for (int v = 0; v < 3; ++v) {
        s.variant = v;
        m_visuals[v] = std::make_unique<CXAMLNumericObject>(XamlCanvasOf(Screen));
        m_visuals[v]->Initialize(s);
    }
    m_visualsBuilt = true;
}

BOOL CXAMLDrawNumeric::RecalcLayout(BOOL value) {
    const BOOL r = CDrawObj::RecalcLayout(value);
    if (!m_visualsBuilt) BuildVisuals();
    double top = 0, bottom = 0;
    // The results come back as top, left, bottom, right. The right margin is what DrawDigits keeps
    // free beside the last digit; top and bottom are dropped.
    m_visuals[0]->GetElementMargins("Margins", top, m_marginLeft, bottom, m_marginRight);
    const int w = std::abs(DrawRect.right - DrawRect.left), h = std::abs(DrawRect.bottom - DrawRect.top);
    // Face and cover fill the whole object; the strip gets a size of its own below.
    for (int v : {0, 2}) {
        m_visuals[v]->SetPosition(DrawRect.left, DrawRect.top);
        m_visuals[v]->SetSize(w, h, 0);
    }
    // Taken once, at the first layout with a height, so that later widths are measured against the
    // original proportions.
    if (m_aspect == 0 && h > 0) m_aspect = double(w) / h;
    const XAMLObjectState& strip = m_visuals[1]->GetState();
    int g = 0;
    if (strip.naturalHeight >= kCells && m_aspect > 0) {
        // Glyph width from the natural proportions of one cell. A strip of 20 x 520 has cells of
        // 20 x 40, so a is 0.5; an object first laid out at 120 x 40 has aspect 3 and gets glyphs
        // of 0.5 * (120 / 3) = 20. Widened to 240 at the same height it gets 40: digits widen with
        // the object. If the guard fails, g stays 0 and no digits are drawn.
        const double a = strip.naturalWidth / (strip.naturalHeight / double(kCells));
        g = static_cast<int>(a * (w / m_aspect));
    }
    m_visuals[1]->SetPosition(DrawRect.left, DrawRect.top);
    // Each cell is as high as the object, so the strip is 13 times as high; DrawDigits cuts single
    // cells out of it.
    m_visuals[1]->SetSize(g, kCells * h, 0);
    FormatKind = static_cast<BYTE>(XamlFormatKind(FormatText));
    return r;
}

void CXAMLDrawNumeric::Draw(HDC dc) {
    if (!IsVisible()) return;
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!RectVisible(dc, &bounds) || !FirePrePaint(dc)) return;
    // An object may be painted before its first layout; without this the visuals would still be
    // null.
    if (!m_visualsBuilt) RecalcLayout(TRUE);
    m_visuals[0]->Draw(dc);
    DrawDigits(dc);
    m_visuals[2]->Draw(dc);
    // The focus shows as on the XAML button: a dotted frame inside the face.
    DrawFocusRect(dc);
}

// Places the characters from right to left, so the number stays right-aligned whatever its length.
// The host lock is held from rendering to the last blend, so that no other holder of it changes
// the strip in between.
void CXAMLDrawNumeric::DrawDigits(HDC dc) {
    CXAMLNumericObject& strip = *m_visuals[1];
    std::lock_guard<std::recursive_mutex> g(CXAMLHost::Lock());
    if (!strip.RenderIfDirty()) return;
    const XAMLObjectState& s = strip.GetState();
    const int cell = s.height / kCells, glyph = s.width;
    if (cell <= 0 || glyph <= 0) return;
    RECT clip{};
    const RECT stripRect{s.x, s.y, s.x + s.width, s.y + s.height};
    RECT object = DrawRect;
    if (object.left > object.right) std::swap(object.left, object.right);
    if (object.top > object.bottom) std::swap(object.top, object.bottom);
    // Limits the cell height to the part of the object the strip covers. The corners were swapped
    // into order first because a mirrored object's rectangle would count as empty here.
    if (!IntersectRect(&clip, &object, &stripRect)) return;
    const int clipHeight = clip.bottom - clip.top;
    CString text = DisplayText;
    // Until a value arrives DisplayText is the format itself, so a format "xx.x" appears as 00.0.
    text.Replace(u"x", u"0");
    const BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(std::clamp(s.alpha, 0.0f, 255.0f)), AC_SRC_ALPHA};
    int separators = 0;
    const int n = text.GetLength();
    for (int k = 0; k < n; ++k) {
        const char16_t c = text[n - 1 - k];
        const bool sep = c == u'.' || c == u',';
        // A separator takes 0.4 of a glyph: each one already passed gives 0.6 back to the
        // characters on its left. With right edge 200, glyph 20, margin 4 and text "1.5", the 5
        // starts at 176, the point at 156 + 7 = 163 and the 1 at 200 - 60 - 4 + 12 = 148.
        int left = static_cast<int>(object.right - (k + 1) * glyph - m_marginRight + 0.6 * glyph * separators);
        int dy = 0;
        if (sep) {
            left += static_cast<int>(glyph * kSeparatorShift);
            dy = static_cast<int>(cell * kSeparatorShift);
        }
        int srcX = 0, width = glyph;
        if (left < object.left) {  // cut at the object's left edge
            // Skips as many source columns as lie outside: a glyph of 20 starting 5 pixels too far
            // left is copied from column 5 with width 15. Characters wholly outside end with a
            // width of 0 or less and are not blended.
            srcX = object.left - left;
            width -= srcX;
            left = object.left;
        }
        // A lowered separator loses the same number of rows, so it does not reach below the
        // digits. Source and target sizes are equal, so nothing is stretched.
        const int height = std::min(clipHeight, cell) - dy;
        if (width > 0 && height > 0)
            AlphaBlend(dc, left, clip.top + dy, width, height, strip.MemoryDC(), srcX, CellOf(c) * cell, width, height,
                       bf);
        // Counted after placing, as a separator must not be shifted by its own narrowing.
        if (sep) ++separators;
    }
}

CString CXAMLDrawNumeric::FormatValue(double value) const {
    XAMLFormatParams p;
    p.formatKind = FormatKind;
    p.variableType = Link.Variable ? Link.Variable->Type : 0;
    return FormatXamlValue(FormatText, value, p);
}

// When the variable can't be read, the last value and text stay; the repaint is asked for either
// way.
void CXAMLDrawNumeric::RefreshValue() {
    if (Link.Variable) {
        double v = 0;
        if (LinkDouble(Link, v)) {
            CurrentValue = v;
            DisplayText = FormatValue(v);
        }
    }
    Invalidate();
}

BOOL CXAMLDrawNumeric::StartRuntime(BOOL firstStart) {
    BOOL r = CDrawObj::StartRuntime(firstStart);
    // Cleared first so that a restart with an emptied name does not keep the earlier variable.
    Link.Variable = nullptr;
    Link.Bit = 255;
    if (!VariableName.IsEmpty()) Link.Variable = GetVariable(VariableName, Link.Bit);
    if (Link.Variable) {
        // FormatValue reads FormatKind, so it must be set before the refresh.
        FormatKind = static_cast<BYTE>(XamlFormatKind(FormatText));
        RefreshValue();
        // An empty command list puts the field in the views' pointer lists;
        // the pending-change list brings it the variable's changes.
        if (!r) {
            EnsureCommands();
            EnsurePendingChanges();
        }
        r = TRUE;
    }
    // Paired with ReleaseInUse in StopRuntime; called with or without a variable found.
    Link.AcquireInUse(this);
    return r;
}

void CXAMLDrawNumeric::StopRuntime() {
    Link.ReleaseInUse();
    CDrawObj::StopRuntime();
}

BOOL CXAMLDrawNumeric::OnVariableValueChanged(CDBVariableObj* variable) {
    const BOOL r = CDrawObj::OnVariableValueChanged(variable);
    // A null variable stands for a change of unknown origin and refreshes the field too.
    if (Link.Variable && (variable == Link.Variable || variable == nullptr)) RefreshValue();
    return r;
}

void CXAMLDrawNumeric::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    // The map serves as a set of names: the key counts, the value is empty, and a name used twice
    // takes one entry.
    if (!VariableName.IsEmpty()) map.SetAt(VariableName, CString());
}

void CXAMLDrawNumeric::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    ReplaceFromMap(map, VariableName);
}

BOOL CXAMLDrawNumeric::UsesLinks(DWORD mask) { return CDrawObj::UsesLinks(mask) || !VariableName.IsEmpty(); }

// Client copies, fields without PromptPad and fields without a variable refuse at once. The pad
// starts from the variable's present value, or from 0 when that can't be read.
bool CXAMLDrawNumeric::EditValue(char16_t typed) {
    if (Screen && Screen->IsClientCopy()) return false;
    if (!PromptPad || !Link.Variable) return false;
    CDBVariableObj* v = Link.Variable;
    double value = 0;
    LinkDouble(Link, value);
    const CString title = v->GetFullName();
    // The pad gets pointers to copies, so the field's own limits can't be altered through them.
    double maxValue = MaxValue, minValue = MinValue;
    const BOOL confirmed = typed ? NumericEntryTyped(value, typed, title.GetString(), &maxValue, &minValue,
                                                     FormatText.GetString(), v->Type)
                                 : GetGlobalData().NumericEntry(value, FALSE, title.GetString(), &maxValue, &minValue,
                                                                FormatText.GetString(), v->Type);
    if (!confirmed) return false;
    WriteLinkDouble(*v, Link.Bit, value, this);
    // Reads the variable again instead of showing the typed number, so the field displays what the
    // link now holds.
    RefreshValue();
    return true;
}

// TRUE means a value was confirmed and written; a press outside, one on a covered spot and a
// cancelled pad all give FALSE. The base class hears the press in each case.
BOOL CXAMLDrawNumeric::OnLButtonDown(UINT flags, POINT point) {
    CDrawObj::OnLButtonDown(flags, point);
    RECT r = DrawRect;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (!PtInRect(&r, point)) return FALSE;
    if (Screen && Screen->IsPointCoveredAbove(this, point)) return FALSE;
    return EditValue() ? TRUE : FALSE;
}

BOOL CXAMLDrawNumeric::OpenEntryPad() { return EditValue() ? TRUE : FALSE; }

BOOL CXAMLDrawNumeric::UsesOwnEntry() { return PromptPad && GetGlobalData().m_bRunning ? TRUE : FALSE; }

// The screen's text entry hands the field to its own pad.
BOOL CXAMLDrawNumeric::BeginEdit(BOOL value) {
    if (value) OpenEntryPad();
    // The pad has finished by now, so the field does not stay in the screen's editing state.
    Editing = 0;
    return FALSE;
}

// Transparency reaches the visuals also after they are built.
void CXAMLDrawNumeric::SetAlphaLevel(BYTE level) {
    CDrawObj::SetAlphaLevel(level);
    // Entries are null before the first layout; BuildVisuals then takes AlphaLevel from the base
    // part.
    for (auto& v : m_visuals)
        if (v) {
            v->SetTransparency(level);
            v->SetAlpha(level, 0);
        }
    Invalidate();
}
void CXAMLDrawNumeric::SetBrushColor(COLORREF c) {
    CDrawObj::SetBrushColor(c);
    if (m_visuals[0]) m_visuals[0]->SetBackColor(c, 0);
}
void CXAMLDrawNumeric::SetGradientColor(COLORREF c) {
    CDrawObj::SetGradientColor(c);
    // The visual takes base colour, gradient colour and kind together. They are read from the
    // members, so the base setter must have run first.
    if (m_visuals[0]) m_visuals[0]->SetGradient(Brush.lbColor, ExtFillGradColor, ExtFillGrad, 0);
}
void CXAMLDrawNumeric::SetGradient(BYTE kind) {
    CDrawObj::SetGradient(kind);
    if (m_visuals[0]) m_visuals[0]->SetGradient(Brush.lbColor, ExtFillGradColor, ExtFillGrad, 0);
}
void CXAMLDrawNumeric::SetPenColor(COLORREF c) {
    CDrawObj::SetPenColor(c);
    // The pen colour is the digits' colour and so goes to the strip alone.
    if (m_visuals[1]) m_visuals[1]->SetForeColor(c, 0);
}

// A source of another kind gives its base part alone. The link and the current value are not taken
// over: the copy shows the format until its own StartRuntime has found the variable.
void CXAMLDrawNumeric::CopyFrom(const CDrawObj& other, IDrawScreen* screen) {
    CDrawObj::CopyFrom(other, screen);
    if (auto* o = dynamic_cast<const CXAMLDrawNumeric*>(&other)) {
        VariableName = o->VariableName;
        Style = o->Style;
        PromptPad = o->PromptPad;
        FormatText = o->FormatText;
        DisplayText = o->FormatText;
        MinValue = o->MinValue;
        MaxValue = o->MaxValue;
    }
}

CDrawObj* CXAMLDrawNumeric::Clone(IDrawScreen* screen) {
    // Handed to the screen like every kind's copy, or a copied screen (a
    // screen thread's, a network client's, an embedded one) would lack it.
    return FinishClone(new CXAMLDrawNumeric(LogicalRect), screen);
}

// The keys of the focused field (every field of the screen hears the key):
// Return and Space open the pad on the value; a digit, a minus or a
// separator opens it with that key typed, as the pad runs modal inside the
// key down and the key's character posted behind it would not reach it.
BOOL CXAMLDrawNumeric::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    CDrawObj::OnKeyDown(key, repeat, flags);
    if (!HasFocus) return FALSE;
    if (key == VK_RETURN || key == VK_SPACE) return OpenEntryPad();
    const char16_t c = plat::KeyCharacter(key);
    if (!((c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u',')) return FALSE;
    return EditValue(c) ? TRUE : FALSE;
}

// Attributes at their default (pad off, format "x", limits 0 and 100) are left out unless SaveAll
// is set. Reading leaves a member as it was when its attribute is missing, so these defaults must
// stay equal to the initial values in the class.
void CXAMLDrawNumeric::SerializeXML(markup::CMarkupArchive& ar) {
    using namespace drawxml;
    const bool all = SaveAll != 0;
    if (ar.IsStoring()) {
        ar.AddElem(u"type", D(TypeCode));
        WriteRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, true);
        ::SerializeXMLStroke(ar, Pen, true);
        ar.AddElem(u"style");
        ar.SetAttrib(u"style", D(Style));
        if (PromptPad || all) ar.SetAttrib(u"promptpad", PromptPad ? u"1" : u"0");
        if (FormatText != CString(u"x") || all) ar.SetAttrib(u"ftmvar", FormatText);
        if (MinValue != 0 || all) ar.SetDoubleAttrib(u"min", MinValue);
        if (MaxValue != 100 || all) ar.SetDoubleAttrib(u"max", MaxValue);
        ar.AddElem(u"execution");
        if (!VariableName.IsEmpty() || all) ar.SetAttrib(u"var", VariableName);
        CDrawObj::SerializeXML(ar);
        return;
    }
    // FindElem searches onward from the current position; going back before each search makes the
    // order of the elements irrelevant.
    ar.ResetMainPos();
    if (ar.FindElem(u"type")) {
        ReadRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, true);
        ::SerializeXMLStroke(ar, Pen, true);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"style")) {
        Read(ar, u"style", Style);
        bool pad = PromptPad != 0;
        if (ReadBool(ar, u"promptpad", pad)) PromptPad = pad;
        const CString format = ar.GetAttrib(u"ftmvar");
        // An empty or missing format keeps the old one, and DisplayText changes with it, so no
        // text of the former format remains.
        if (!format.IsEmpty()) FormatText = DisplayText = format;
        ar.ReadDoubleAttrib(u"min", MinValue);
        ar.ReadDoubleAttrib(u"max", MaxValue);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"execution")) VariableName = ar.GetAttrib(u"var");
    ar.ResetMainPos();
    CDrawObj::SerializeXML(ar);
}

// The compiled form: after the base part, the field's own settings.
void CXAMLDrawNumeric::Serialize(CArchive& ar) {
    using namespace drawarchive;
    // This form has no names: both branches must keep the same fields in the same order and width,
    // base part first. That is why integers and the pad flag pass through 32-bit values.
    CDrawObj::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(TypeCode) << static_cast<int32_t>(Style);
        StoreRect(ar, LogicalRect);
        ar << VariableName << static_cast<int32_t>(PromptPad) << FormatText;
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        ar << MinValue << MaxValue;
        return;
    }
    int32_t type = 0, style = 0, pad = 0;
    ar >> type >> style;
    LoadRect(ar, LogicalRect);
    ar >> VariableName >> pad >> FormatText;
    LoadBrush(ar, Brush);
    LoadPen(ar, Pen);
    ar >> MinValue >> MaxValue;
    TypeCode = type;
    Style = style;
    PromptPad = pad != 0;
    DisplayText = FormatText;
    ValidateBrushStyles();
}
