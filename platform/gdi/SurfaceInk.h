// Which part of a surface DC's bitmap holds ink, for a device that writes
// only that part out (a printer's page).
#pragma once

#include "platform/gdi/GdiTypes.h"

namespace plat {

// The ink of a surface DC's bitmap: from TrackSurfaceInk on, the box of the
// pixels drawn into it (through any DC) other than in plain white, so that
// a white pixel outside the box is still white. TakeSurfaceInk answers the box
// since the last take, empty (right <= left) when nothing was drawn, the
// whole bitmap when it is not tracked, and starts a new one.
BOOL TrackSurfaceInk(HDC dc, BOOL on);
BOOL TakeSurfaceInk(HDC dc, RECT* box);

}  // namespace plat
