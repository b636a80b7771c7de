// The colour effects and the inside rectangle of the trend: they reach the
// area fills, the grid and time colours and every pen's five colours.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "platform/gdi/gdi.h"
#include "runtime/shell/GlobalDrawing.h"

#include <functional>

namespace {

// Every colour with its kept copy (0xFFFFFFFF: nothing kept).
void ForEachColour(CDrawTrendObj& t, const std::function<void(COLORREF&, DWORD&)>& visit) {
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
        const DWORD g = ((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF)) / 3;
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
    if (borders >= 1 && borders <= 4) InflateRect(&r, -2, -2);
    RECT inside{};
    // The object's text is written into the title area.
    if (!IntersectRect(&inside, &r, &TitleRect)) return RECT{};
    return inside;
}
