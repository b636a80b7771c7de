// The small readers and writers of the log and trace windows' stored forms.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/String.h"

namespace logwndarchive {

// Fixed-width reads and writes on an archive, so a stored record has the same layout whatever the
// size of the in-memory type. Values go through 8-bit or 32-bit integers, and a load function must
// read its fields in the order the matching store function wrote them. The text parser at the end
// works on a string alone and uses no archive.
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
    // The casts pin each field to 32 bits; changing a width or the order here without LoadBrush
    // would shift all that follows in the archive.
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
// An unsigned decimal text; anything else keeps the fallback.
inline unsigned ParseUnsigned(const CString& text, unsigned fallback) {
    unsigned long long value = 0;
    int i = 0;
    const int n = text.GetLength();
    while (i < n && text[i] == u' ') ++i;
    // Leading spaces are skipped, but a sign is not a digit, so "-1" gives the fallback.
    if (i == n || text[i] < u'0' || text[i] > u'9') return fallback;
    // Reading stops at the first non-digit and what follows is ignored: "42px" gives 42.
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - u'0');
        // Checked after each digit, so the 64-bit value can't wrap: 4294967295 is accepted,
        // 4294967296 gives the fallback.
        if (value > 0xFFFFFFFFull) return fallback;
    }
    return static_cast<unsigned>(value);
}

}  // namespace logwndarchive
