// Small readers and writers of the drawing objects' stored forms: the
// controls, the viewer windows, the data windows and the XAML visuals share
// them, so a rectangle, a fill or a stroke has one layout in every compiled
// screen. Counts read from a compiled screen are checked against what is
// left of the stream before anything is allocated.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

namespace drawarchive {

inline void StoreBool(CArchive& ar, bool value) { ar << static_cast<BYTE>(value ? 1 : 0); }
inline bool LoadBool(CArchive& ar) {
    BYTE b = 0;
    ar >> b;
    return b != 0;
}
inline int32_t LoadInt(CArchive& ar) {
    int32_t v = 0;
    ar >> v;
    return v;
}
inline void StoreRect(CArchive& ar, const RECT& r) {
    ar << static_cast<int32_t>(r.left) << static_cast<int32_t>(r.top) << static_cast<int32_t>(r.right)
       << static_cast<int32_t>(r.bottom);
}
inline void LoadRect(CArchive& ar, RECT& r) {
    int32_t v[4] = {};
    ar >> v[0] >> v[1] >> v[2] >> v[3];
    r = RECT{v[0], v[1], v[2], v[3]};
}
// The fill record: kind, colour, hatch.
inline void StoreBrush(CArchive& ar, const LOGBRUSH& b) {
    ar << static_cast<uint32_t>(b.lbStyle) << static_cast<uint32_t>(b.lbColor) << static_cast<uint32_t>(b.lbHatch);
}
inline void LoadBrush(CArchive& ar, LOGBRUSH& b) {
    uint32_t style = 0, colour = 0, hatch = 0;
    ar >> style >> colour >> hatch;
    b = LOGBRUSH{style, colour, hatch};
}
// The stroke record: style, width (x, y), colour.
inline void StorePen(CArchive& ar, const LOGPEN& p) {
    ar << static_cast<uint32_t>(p.lopnStyle) << static_cast<int32_t>(p.lopnWidth.x)
       << static_cast<int32_t>(p.lopnWidth.y) << static_cast<uint32_t>(p.lopnColor);
}
inline void LoadPen(CArchive& ar, LOGPEN& p) {
    uint32_t style = 0, colour = 0;
    int32_t x = 0, y = 0;
    ar >> style >> x >> y >> colour;
    p.lopnStyle = style;
    p.lopnWidth = POINT{x, y};
    p.lopnColor = colour;
}
// The font record: the LOGFONTW as it lies in memory, its face name cut
// at the last place on the way in.
static_assert(sizeof(LOGFONTW) == 92, "the font record is stored raw");
inline void StoreFont(CArchive& ar, const LOGFONTW& font) { ar.Write(&font, sizeof font); }
inline void LoadFont(CArchive& ar, LOGFONTW& font) {
    if (ar.Read(&font, sizeof font) != sizeof font)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName.GetString());
    font.lfFaceName[LF_FACESIZE - 1] = 0;
}
// The head the framed windows' records open with: rectangle, fill, stroke
// and font.
inline void StoreFramedHead(CArchive& ar, const RECT& r, const LOGBRUSH& b, const LOGPEN& p, const LOGFONTW& font) {
    StoreRect(ar, r);
    StoreBrush(ar, b);
    StorePen(ar, p);
    StoreFont(ar, font);
}
inline void LoadFramedHead(CArchive& ar, RECT& r, LOGBRUSH& b, LOGPEN& p, LOGFONTW& font) {
    LoadRect(ar, r);
    LoadBrush(ar, b);
    LoadPen(ar, p);
    LoadFont(ar, font);
}
inline void StoreList(CArchive& ar, const CStringList& list) {
    ar << static_cast<uint32_t>(list.GetCount());
    for (POSITION pos = list.GetHeadPosition(); pos;) ar << list.GetNext(pos);
}
inline void LoadList(CArchive& ar, CStringList& list) {
    uint32_t count = 0;
    ar >> count;
    // Every string takes at least one byte of the stream.
    if (count > ar.GetRemainingBytes())
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    list.RemoveAll();
    for (uint32_t i = 0; i < count; ++i) {
        CString text;
        ar >> text;
        list.AddTail(text);
    }
}

// A flag as the stored forms write it.
inline const char16_t* FlagText(bool value) { return value ? u"1" : u"0"; }
// An unsigned decimal text; anything else keeps the fallback.
inline unsigned ParseUnsigned(const CString& text, unsigned fallback) {
    unsigned long long value = 0;
    int i = 0;
    const int n = text.GetLength();
    while (i < n && text[i] == u' ') ++i;
    if (i == n || text[i] < u'0' || text[i] > u'9') return fallback;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - u'0');
        if (value > 0xFFFFFFFFull) return fallback;
    }
    return static_cast<unsigned>(value);
}
inline bool ParseBool(const CString& text, bool fallback) {
    if (text.IsEmpty()) return fallback;
    return text.CompareNoCase(u"true") == 0 || text == u"1";
}
// A missing or empty attribute leaves the text as it is.
inline void ReadNonEmptyText(const markup::CMarkupArchive& ar, const char16_t* name, CString& field) {
    const CString value = ar.GetAttrib(name);
    if (!value.IsEmpty()) field = value;
}

}  // namespace drawarchive
