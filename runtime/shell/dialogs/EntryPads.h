// What the operator's entry pads share: the pad font from the settings
// (face and size keys of section General, the size by the keypad's size
// class) and the template of a pad built with that font.
#pragma once

#include "platform/mfc/String.h"
#include "platform/ui/DialogBox.h"

#include <vector>

struct PadFont {
    CString face;
    WORD points = 14;
};

// 8 points for size class 1, 20 for 2, else 14, unless the size key is set.
PadFont ReadPadFont(const char16_t* faceKey, const char16_t* sizeKey, int sizeClass);

// A pad's template with the pad font, kept in store; the dialog's
// position, size and caption in dialog units.
LPCDLGTEMPLATE BuildPadTemplate(std::vector<WORD>& store, short x, short y, short cx, short cy, const char16_t* caption,
                                const PadFont& font, const std::vector<plat::DialogItemSpec>& items);

// A push button of a pad (13 dialog units high).
plat::DialogItemSpec PadKey(WORD id, short x, short y, short cx, const char16_t* caption, DWORD extraStyle = 0);
plat::DialogItemSpec PadStatic(WORD id, short x, short y, short cx, short cy, const char16_t* caption);
// The value field: border, horizontal auto-scroll, tab stop.
plat::DialogItemSpec PadField(WORD id, short x, short y, short cx, short cy);

// The caret at pos, scrolled into view, and the focus on the field.
void PlaceCaret(HWND field, int pos);
// The keyboard back on the value field after a pad key's click took it: a
// key typed next goes into the text, never to the pad key or to the letter
// of another one (Enter's E, Clear's C).
void FocusPadField(HWND pad, int field);
