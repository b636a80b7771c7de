// The GDI interface: device contexts, bitmaps and transfers, regions, pens,
// brushes and shapes, fonts and text, and the surface DCs of the window
// manager. Not part of the precompiled header; include it where used.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/Draw.h"
#include "platform/gdi/FontResource.h"
#include "platform/gdi/Palette.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/SurfaceDC.h"
#include "platform/gdi/Text.h"
