// The colour effects, restyling and the inside rectangle of the trend: they
// reach the area fills, the grid and time colours and every pen's five
// colours.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <functional>

namespace {

// Every colour with its kept copy (0xFFFFFFFF: nothing kept).
void ForEachColour(CDrawTrendObj& t, const std::function<void(COLORREF&, DWORD&)>& visit) {
    // Each colour is passed by reference next to its own kept copy, so a visitor changes the trend
    // in place. The rpc of the trend goes with PenBrush, while the rpc of a pen goes with its
    // stroke. A colour left out here would take part in no effect and in no restore.
    visit(t.TrendBrush.lbColor, t.rtc);
    visit(t.PenBrush.lbColor, t.rpc);
    visit(t.TimeBrush.lbColor, t.rtimecol);
    visit(t.LegendBrush.lbColor, t.rlc);
    visit(t.ttcol, t.rttc);
    visit(t.xcol, t.rxc);
    visit(t.ycol, t.ryc);
    for (CTrendObj& p : t.Pens) {
        visit(p.stroke.lopnColor, p.rpc);
        visit(p.fill.lbColor, p.rbc);
        visit(p.MinLine.lopnColor, p.rpmc);
        visit(p.AverageLine.lopnColor, p.rpac);
        visit(p.MaxLine.lopnColor, p.rpxc);
    }
}

}  // namespace

// Saving has to come before an effect, because the effects overwrite the colours in place. A
// restore leaves the kept copies filled, so it can be repeated, and a colour with nothing kept
// stays as it is.
void CDrawTrendObj::SaveRestoreColors(BOOL save) {
    CDrawObj::SaveRestoreColors(save);
    ForEachColour(*this, [&](COLORREF& colour, DWORD& kept) {
        if (save) {
            // A second effect keeps the first originals.
            if (kept == 0xFFFFFFFF) kept = colour;
        } else if (kept != 0xFFFFFFFF) {
            colour = kept;
        }
    });
}

void CDrawTrendObj::SetGrayColors() {
    CDrawObj::SetGrayColors();
    ForEachColour(*this, [](COLORREF& colour, DWORD&) {
        // The grey is the plain average of the three channels, cut to a whole number. Pure red
        // 0x0000FF gives 255 / 3 = 85, which is 0x55.
        const DWORD g = ((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF)) / 3;
        // The multiplication writes the same byte into all three channels: 0x55 becomes 0x555555.
        colour = static_cast<COLORREF>(g * 0x010101);
    });
}

void CDrawTrendObj::LightenColors(int delta) {
    CDrawObj::LightenColors(delta);
    ForEachColour(*this, [&](COLORREF& colour, DWORD&) { AdjustColorLightness(colour, delta); });
}

void CDrawTrendObj::DarkenColors(int delta) {
    CDrawObj::DarkenColors(delta);
    ForEachColour(*this, [&](COLORREF& colour, DWORD&) { AdjustColorSaturation(colour, delta); });
}

RECT CDrawTrendObj::GetInsideRect() {
    RECT r = CDrawObj::GetInsideRect();
    // Border kinds 1 to 4 take two pixels from each side; other values leave the rectangle as the
    // base class gives it.
    if (borders >= 1 && borders <= 4) InflateRect(&r, -2, -2);
    RECT inside{};
    // The object's text is written into the title area.
    if (!IntersectRect(&inside, &r, &TitleRect)) return RECT{};
    return inside;
}

namespace {

// The first pen of the source with the pen's name, or null.
const CTrendObj* SameNamed(const CDrawTrendObj& source, const CTrendObj& pen) {
    // Pens are matched by name and not by index, so the two trends may hold them in a different
    // order or number. Callers leave a pen without a match unchanged.
    for (const CTrendObj& p : source.Pens)
        if (p.name == pen.name) return &p;
    return nullptr;
}

}  // namespace

BOOL CDrawTrendObj::CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags,
                                  int& counter, BOOL children) {
    if (!CDrawObj::CopyStyleFrom(symbol, keep, pubName, keepFlags, counter, children)) return FALSE;
    // The style comes from keep. If that is null or no trend, the trend's own part is skipped, but
    // the update and redraw below still run.
    const auto* s = dynamic_cast<const CDrawTrendObj*>(keep);
    if (s && s != this) {
        // A group is taken over when either the caller's flags or the source's own setting asks
        // for it; the same test guards the variables and the colours.
        if ((keepFlags & kPresText) || s->PresText) {
            ScaleFont = s->ScaleFont;
            LegendFont = s->LegendFont;
            TimeFont = s->TimeFont;
        }
        if ((keepFlags & kPresVar) || s->PresVar) {
            for (CTrendObj& p : Pens)
                if (const CTrendObj* from = SameNamed(*s, p)) {
                    p.var = from->var;
                    p.min = from->min;
                    p.max = from->max;
                }
            std::copy(std::begin(s->CommandVariables), std::end(s->CommandVariables), std::begin(CommandVariables));
        }
        if ((keepFlags & kPresCol) || s->PresCol) {
            for (CTrendObj& p : Pens)
                if (const CTrendObj* from = SameNamed(*s, p)) {
                    p.stroke.lopnColor = from->stroke.lopnColor;
                    p.fill.lbColor = from->fill.lbColor;
                    p.rpc = from->rpc, p.rbc = from->rbc, p.rpmc = from->rpmc, p.rpac = from->rpac, p.rpxc = from->rpxc;
                }
            // The trend's brushes are copied whole, with style and hatch, while a pen takes over
            // only the colour of its stroke and fill.
            TrendBrush = s->TrendBrush, PenBrush = s->PenBrush, TimeBrush = s->TimeBrush, LegendBrush = s->LegendBrush;
            ttcol = s->ttcol, xcol = s->xcol, ycol = s->ycol;
            // The kept copies travel with the colours. Otherwise a later restore would bring back
            // the colours this trend had before it was restyled.
            rtc = s->rtc, rpc = s->rpc, rtimecol = s->rtimecol, rlc = s->rlc, rttc = s->rttc, rxc = s->rxc,
            ryc = s->ryc;
            MeasureTextColor = s->MeasureTextColor;
            TimeFrameBtnColor = s->TimeFrameBtnColor;
            CompareTimeFrameBtnColor = s->CompareTimeFrameBtnColor;
        }
    }
    AfterUpdate();
    Invalidate();
    return TRUE;
}

void CDrawTrendObj::ApplyStyleSource() {
    CDrawObj::ApplyStyleSource();
    if ((!StyleSourceBack && !StyleSourceFore && !StyleSourceFont) || !Screen) return;
    auto* style = dynamic_cast<CDrawTrendObj*>(Screen->FindStyleTemplate(GetRuntimeClass()));
    // The template found may be this very trend, which then has nothing to take over.
    if (!style || style == this) return;
    if (StyleSourceFont) {
        ScaleFont = style->ScaleFont;
        LegendFont = style->LegendFont;
        TimeFont = style->TimeFont;
    }
    // The background flag covers the area brushes and the pens' fills; the foreground flag below
    // covers the strokes and the text and grid colours.
    if (StyleSourceBack) {
        for (CTrendObj& p : Pens)
            if (const CTrendObj* from = SameNamed(*style, p)) p.fill.lbColor = from->fill.lbColor;
        TrendBrush = style->TrendBrush, PenBrush = style->PenBrush, TimeBrush = style->TimeBrush;
        LegendBrush = style->LegendBrush;
    }
    if (StyleSourceFore) {
        for (CTrendObj& p : Pens)
            if (const CTrendObj* from = SameNamed(*style, p)) p.stroke.lopnColor = from->stroke.lopnColor;
        ttcol = style->ttcol, xcol = style->xcol, ycol = style->ycol;
    }
    AfterUpdate();
    Invalidate();
}

void CDrawTrendObj::AfterUpdate() {
    // Only the data-analysis kind has time frame points to work out again. Both restyling methods
    // call this before they invalidate, so the redraw finds the new points.
    if (DataAnalysis) CalcTimeFramePoints();
}
