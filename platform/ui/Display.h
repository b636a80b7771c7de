// The display: the desktop surface that all windows draw into, the dirty
// area that a back-end copies out, and the choice of back-end (headless,
// which only keeps the surface in memory, or an SDL2 window).
#pragma once

#include "platform/win32/Types.h"

#include <string>

namespace plat {

// The surface of the whole screen, a DIB section of the screen format
// (plat::SetScreenFormat), made on first use and filled with the desktop
// colour. Windows draw into it through their DCs.
HBITMAP GetDesktopSurface();
// The part of the surface drawn since the last call (bounding box); false
// when nothing was drawn.
bool TakeDirtyRect(RECT* r);
// Called (on the drawing thread) whenever a DC of a window was released
// after drawing.
void AddDirtyListener(void (*fn)());
// Dispatches the pending WM_PAINT messages of the calling thread.
void PaintAll();

enum class DisplayKind { Headless, Sdl };
// The setting: "headless", "sdl" or "auto" (SDL when a display is there,
// that is DISPLAY or WAYLAND_DISPLAY is set, otherwise headless). The
// environment variable SHMI_DISPLAY overrides it with the same words.
void SetDisplaySetting(const std::u16string& value);
DisplayKind ChosenDisplay();
// Starts the chosen back-end (once); false when SDL was asked for and
// could not start, in which case the display stays headless.
bool StartDisplay();
// Stops the SDL back-end and closes its window; the surface stays.
void StopDisplay();
// Whether the SDL window is showing, and the number of times it presented
// the surface (for tests waiting for a frame).
bool DisplayRunning();
unsigned DisplayFrames();
// Drawing that the SDL window has not shown yet (false when headless).
bool DisplayDirtyPending();

}  // namespace plat
