// The XML grammars the drawing kinds share: colours, fills, strokes, texts,
// and the typed attribute helpers over the XML archive.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"

class CDrawObj;
namespace markup {
class CMarkupArchive;
}

// "syscolor(name)", "rgb(r,g,b)" or, with argb, "argb(a,r,g,b)".
CString FormatDrawColor(COLORREF colour, bool argb);
// 0 when the text is none of the forms; 1 rgb, 2 argb, 3 syscolor.
int ParseDrawColor(const CString& text, COLORREF& colour);

void SerializeXMLFill(markup::CMarkupArchive& ar, LOGBRUSH& brush, bool argb);
void SerializeXMLStroke(markup::CMarkupArchive& ar, LOGPEN& pen, bool argb);
// The text element ("text" with the object's text, or the given element
// with the font only).
void SerializeXMLTextElement(CDrawObj& object, markup::CMarkupArchive& ar, CString& text, LOGFONTW& font,
                             const char16_t* element);

namespace drawxml {
CString U(DWORD value);
CString D(int value);
// A missing or empty attribute leaves the field unchanged.
bool ReadInt(const markup::CMarkupArchive& ar, const char16_t* name, long long& value);
template <class T>
void Read(const markup::CMarkupArchive& ar, const char16_t* name, T& field) {
    long long v = 0;
    if (ReadInt(ar, name, v)) field = static_cast<T>(v);
}
// The rectangle of the attributes "<prefix>x", "<prefix>y",
// "<prefix>width", "<prefix>height"; a missing one leaves its side as it is.
void ReadRect(const markup::CMarkupArchive& ar, RECT& rect, const char16_t* prefix = u"");
// The object rectangle's attributes "x", "y", "width" and "height" of the
// current element.
void WriteRect(markup::CMarkupArchive& ar, const RECT& rect);
// "true" or "1" is true, other non-empty text false; missing: unchanged.
bool ReadBool(const markup::CMarkupArchive& ar, const char16_t* name, bool& value);
}  // namespace drawxml
