// Which part of a surface DC's bitmap holds ink, for a device that writes
// only that part out (a printer's page).
#pragma once

#include "platform/gdi/GdiTypes.h"

#include <memory>

namespace plat {

// The ink of a surface DC's bitmap: from TrackSurfaceInk on, the box of the
// pixels drawn into it (through any DC) other than in plain white, so that
// a white pixel outside the box is still white. TakeSurfaceInk answers the box
// since the last take, empty (right <= left) when nothing was drawn, the
// whole bitmap when it is not tracked, and starts a new one.
BOOL TrackSurfaceInk(HDC dc, BOOL on);
BOOL TakeSurfaceInk(HDC dc, RECT* box);
// The box of every pixel written since the last take of it, white ones
// too (what a surface must clear to be as it was), the whole bitmap when it
// is not tracked.
BOOL TakeSurfaceWritten(HDC dc, RECT* box);

// A bitmap kept out of the handle table, for a device that keeps its page
// from one DC to the next: DetachBitmap lets go of the handle (as
// DeleteObject does; a DC keeps drawing into the bitmap) and returns the
// bitmap, null for no bitmap of one's own; AttachBitmap gives it a handle
// again. A bitmap held so counts as no GDI object.
std::shared_ptr<void> DetachBitmap(HBITMAP bitmap);
HBITMAP AttachBitmap(const std::shared_ptr<void>& bitmap);

}  // namespace plat
