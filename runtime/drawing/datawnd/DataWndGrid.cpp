// The grid control's painting by a data window and its scroll state.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DataWndGrid.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WinUser.h"
#include "runtime/shell/gridctrl/GridCtrl.h"

// Paints a grid control into a given device context and reads its scroll state. The clip is set
// before the origin moves, because the rectangle is in the caller's coordinates; the saved state
// is restored afterwards.
void PaintHiddenGrid(HDC dc, CGridCtrl& grid, const RECT& at, const SCROLLINFO& lastH, const SCROLLINFO& lastV) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, at.left, at.top, at.right, at.bottom);
    OffsetViewportOrgEx(dc, at.left, at.top, nullptr);
    CDC* cdc = CDC::FromHandle(dc);
    grid.OnDraw(cdc);
    grid.DrawScrollBars(cdc, &lastH, &lastV);
    RestoreDC(dc, saved);
}

void ReadGridScroll(CGridCtrl& grid, SCROLLINFO& h, SCROLLINFO& v) {
    h = SCROLLINFO{};
    v = SCROLLINFO{};
    // GetScrollInfo needs the size and mask filled in before the call.
    h.cbSize = v.cbSize = sizeof(SCROLLINFO);
    h.fMask = v.fMask = SIF_ALL;
    ::GetScrollInfo(grid.GetSafeHwnd(), SB_HORZ, &h);
    ::GetScrollInfo(grid.GetSafeHwnd(), SB_VERT, &v);
}
