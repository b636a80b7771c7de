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

// The head the framed windows' XML opens with: the element (its data the
// kind's word where given) carrying the rectangle, fill, stroke, arrow where
// the kind has one and extended fill, then the border element.
struct FramedHeadXML {
    const char16_t* element;
    const char16_t* word = nullptr;
    bool arrow = true;
    const char16_t* borderElement = u"Border";
};
void WriteFramedHead(markup::CMarkupArchive& ar, CDrawObj& object, const FramedHeadXML& head, BYTE border);
// The head's element with its settings, its data into word where given;
// false when it is missing.
bool ReadFramedHead(markup::CMarkupArchive& ar, CDrawObj& object, const FramedHeadXML& head, CString* word = nullptr);
// The border element's number; missing or not a number: unchanged.
void ReadFramedBorder(markup::CMarkupArchive& ar, const FramedHeadXML& head, BYTE& border);
}  // namespace drawxml
