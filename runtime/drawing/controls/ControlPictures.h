// The program's pictures of the controls: the button style pictures (1401
// to 1717, by the button's style, see CDrawButton::GetStylePictureNumber),
// the linear gauge knobs 1010 to 1017 (magenta shows through) and the round
// knobs 10010 to 10017 (white shows through). The program carries no picture
// files: each is drawn by code, registered as a bitmap resource under its
// number and made on its first load.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"

#include <functional>

// Registers every picture; once per process (later calls do nothing).
void RegisterControlPictures();
// The command icons of the windows' button bars (part of the above).
void RegisterButtonIcons();
// A top-down 32-bit picture of w x h filled with background, then painted
// by paint on a memory DC; null when it cannot be made.
HBITMAP PaintedPicture(int w, int h, COLORREF background, const std::function<void(HDC)>& paint);

namespace gaugeknob {
// True when a knob picture of that number exists.
bool Exists(int number);
// Draws knob picture number stretched into rect with its transparent colour
// left out; false when there is no such picture. Knob pictures are decoded
// once per number for the life of the program, under one lock.
bool Draw(HDC dc, int number, const RECT& rect);
}  // namespace gaugeknob
