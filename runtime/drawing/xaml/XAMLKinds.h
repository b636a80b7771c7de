// The XAML screen objects in the type registry ("XAMLDrawButton",
// "XAMLDrawText"), and the conversions of the classic kinds into them.
// The application calls it once at start, after the built-in kinds.
#pragma once

class IDrawScreen;
class CDrawObj;

void RegisterXamlKinds();

// The canvas slot of a screen's XAML visuals, made on first use and kept for
// the run (null screen: one shared slot).
struct XAMLCanvasSlot;
XAMLCanvasSlot* XamlCanvasOf(const IDrawScreen* screen);

// 0xFF alpha on a classic colour word; its system-colour and palette forms stay.
unsigned long XamlOpaque(unsigned long colour);

// The colours of an object's colour animations as XAML colours (opaque,
// with alpha) or, converting back, as classic colour words.
void XamlAnimationColours(CDrawObj& object, bool toXaml);
