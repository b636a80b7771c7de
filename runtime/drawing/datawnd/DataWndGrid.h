// The grid control as the grid box and the hour selector's list show it:
// painted by the window while the control is hidden (a screen served to a
// network client), and its scroll state, which tells whether a change
// repaints the whole object or only the cells.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/ui/Controls.h"

class CGridCtrl;

// The grid's cells and its scroll bars (in the state last read) at the
// rectangle of the object.
void PaintHiddenGrid(HDC dc, CGridCtrl& grid, const RECT& at, const SCROLLINFO& lastH, const SCROLLINFO& lastV);
// The grid window's horizontal and vertical scroll state, all of it.
void ReadGridScroll(CGridCtrl& grid, SCROLLINFO& h, SCROLLINFO& v);
