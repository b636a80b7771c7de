// The base object's stored forms: the XML settings and the binary archive,
// both read and written from the one settings table, and the shared XML
// pieces (fill, stroke, text, extended fill, arrows) that the kinds reuse.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/CodeBlocks.h"
#include "runtime/drawing/core/DynamicDrawObj.h"

#include "runtime/drawing/core/DrawObjXML.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/BmpObject.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/SettingsTable.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/OXMDCCryptor.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/GlobalDrawing.h"

#include <cstdio>
#include <cstring>

using markup::CMarkupArchive;

// ---- attribute helpers ---------------------------------------------------------

namespace {

CString Ascii(const char* text) { return CString(std::string(text)); }

using drawxml::D;
using drawxml::U;

// A missing attribute and one with empty text count as the same here, so the readers built on this
// cannot tell them apart.
bool Has(const CMarkupArchive& ar, const char16_t* name, CString& value) {
    value = ar.GetAttrib(name);
    return !value.IsEmpty();
}

// Leaves field as it was when the attribute is missing or empty, so a caller's preset acts as the
// default. Text that does not start with a number reads as 0, and the cast to T cuts silently:
// "300" read into a BYTE gives 44.
template <class T>
void ReadNumber(const CMarkupArchive& ar, const char16_t* name, T& field) {
    CString v;
    if (!Has(ar, name, v)) return;
    field = static_cast<T>(std::strtoll(plat::ToAscii(v.Str()).c_str(), nullptr, 10));
}

// Unlike ReadNumber this assigns without a test, so an attribute with empty text clears the field
// instead of keeping its old value.
void ReadText(const CMarkupArchive& ar, const char16_t* name, CString& field) { field = ar.GetAttrib(name); }

// The length test comes first so that memcmp stays inside text. The count is n * 2 because a
// char16_t takes two bytes. The comparison is case-sensitive.
bool StartsWith(const CString& text, const char16_t* prefix) {
    const size_t n = std::char_traits<char16_t>::length(prefix);
    return static_cast<size_t>(text.GetLength()) >= n && std::memcmp(text.GetString(), prefix, n * 2) == 0;
}

}  // namespace

CString drawxml::U(DWORD value) { return Ascii(std::to_string(value).c_str()); }
CString drawxml::D(int value) { return Ascii(std::to_string(value).c_str()); }

// The answer tells whether the attribute had text, not whether the text was a number: "abc"
// answers true with value 0. On false, value is untouched.
bool drawxml::ReadInt(const CMarkupArchive& ar, const char16_t* name, long long& value) {
    CString v;
    if (!Has(ar, name, v)) return false;
    value = std::strtoll(plat::ToAscii(v.Str()).c_str(), nullptr, 10);
    return true;
}

// The XML holds a position and a size, while the RECT holds two corners. With x=10 and width=30,
// left becomes 10 and right 10 + 30 = 40. prefix goes in front of the four attribute names, so one
// element can carry several rectangles.
void drawxml::ReadRect(const CMarkupArchive& ar, RECT& rect, const char16_t* prefix) {
    auto read = [&](const char16_t* what, LONG& side, LONG base) {
        long long v = 0;
        const CString name = CString(prefix) + what;
        // A missing attribute leaves its side alone. If x is given but width is not, right keeps
        // its old absolute place and the width changes with it.
        if (ReadInt(ar, name.GetString(), v)) side = base + static_cast<LONG>(v);
    };
    read(u"x", rect.left, 0);
    read(u"y", rect.top, 0);
    // The base is taken at the time of the call, so left and top must have been read before right
    // and bottom.
    read(u"width", rect.right, rect.left);
    read(u"height", rect.bottom, rect.top);
}

void drawxml::WriteRect(CMarkupArchive& ar, const RECT& rect) {
    ar.SetAttrib(u"x", D(rect.left));
    ar.SetAttrib(u"y", D(rect.top));
    ar.SetAttrib(u"width", D(rect.right - rect.left));
    ar.SetAttrib(u"height", D(rect.bottom - rect.top));
}

// Text other than "true" (in any case) or "1" sets value to false and still answers true. Only a
// missing or empty attribute answers false, with value untouched.
bool drawxml::ReadBool(const CMarkupArchive& ar, const char16_t* name, bool& value) {
    CString v;
    if (!Has(ar, name, v)) return false;
    value = v.CompareNoCase(u"true") == 0 || v == u"1";
    return true;
}

// The order of calls decides where attributes land: SetAttrib works on the element added last. The
// rectangle, fill, stroke and arrow must therefore be written before SerializeXMLExtFill, which
// adds an element of its own. The border element comes after both.
void drawxml::WriteFramedHead(CMarkupArchive& ar, CDrawObj& object, const FramedHeadXML& head, BYTE border) {
    const bool argb = object.ArgbColors != 0;
    ar.AddElem(head.element, head.word);
    WriteRect(ar, object.LogicalRect);
    ::SerializeXMLFill(ar, object.Brush, argb);
    ::SerializeXMLStroke(ar, object.Pen, argb);
    if (head.arrow) object.SerializeXMLArrow(ar);
    object.SerializeXMLExtFill(ar);
    ar.AddElem(head.borderElement, U(border));
}

// Answers false without changing the object or word when the element is not there. The search
// starts at the archive's current position, so the caller must have placed it before the element.
bool drawxml::ReadFramedHead(CMarkupArchive& ar, CDrawObj& object, const FramedHeadXML& head, CString* word) {
    if (!ar.FindElem(head.element)) return false;
    // The element's text has to be taken now, because the extended fill further down moves the
    // position away from this element.
    if (word) *word = ar.GetData();
    const bool argb = object.ArgbColors != 0;
    ReadRect(ar, object.LogicalRect);
    ::SerializeXMLFill(ar, object.Brush, argb);
    ::SerializeXMLStroke(ar, object.Pen, argb);
    if (head.arrow) object.SerializeXMLArrow(ar);
    object.SerializeXMLExtFill(ar);
    return true;
}

// A missing border element leaves border as the caller set it. FindElem goes on from the current
// position, so this belongs after ReadFramedHead, in the order WriteFramedHead wrote the elements.
void drawxml::ReadFramedBorder(CMarkupArchive& ar, const FramedHeadXML& head, BYTE& border) {
    if (ar.FindElem(head.borderElement)) border = static_cast<BYTE>(drawarchive::ParseUnsigned(ar.GetData(), border));
}

// The colour grammar: "syscolor(name)", "rgb(r,g,b)", "argb(a,r,g,b)".
CString FormatDrawColor(COLORREF colour, bool argb) {
    // Each component is masked to 0..255, so the longest text, "argb(255,255,255,255)", fits
    // easily.
    char buffer[64];
    if (argb) {
        // A COLORREF holds red in the lowest byte and blue in the third, and the fourth carries
        // alpha here. 0x80FF0000 becomes "argb(128,0,0,255)", which is a half-transparent blue.
        std::snprintf(buffer, sizeof buffer, "argb(%u,%u,%u,%u)", (colour >> 24) & 0xFF, colour & 0xFF,
                      (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        return Ascii(buffer);
    }
    // Without alpha the top bit marks a system colour. The test has to follow the argb branch,
    // where the same bit is simply part of alpha.
    if (colour & 0x80000000u) {
        CString name = GetGlobalDrawing().SysColorName(colour);
        CString text(u"syscolor(");
        text += name;
        text += u")";
        return text;
    }
    // For example 0x00102030 gives "rgb(48,32,16)".
    std::snprintf(buffer, sizeof buffer, "rgb(%u,%u,%u)", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return Ascii(buffer);
}

// Returns 0 for a text of none of the three forms; 1 rgb, 2 argb, 3 syscolor.
int ParseDrawColor(const CString& text, COLORREF& colour) {
    // The prefixes are case-sensitive. When the answer is 0, colour is unchanged, so callers can
    // preset it with their fallback. Components are cut to their low 8 bits, not limited: 300
    // becomes 44.
    unsigned a = 0, r = 0, g = 0, b = 0;
    if (StartsWith(text, u"rgb")) {
        if (std::sscanf(plat::ToAscii(text.Str()).c_str(), "rgb(%u,%u,%u)", &r, &g, &b) != 3) return 0;
        colour = (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
        return 1;
    }
    if (StartsWith(text, u"argb")) {
        if (std::sscanf(plat::ToAscii(text.Str()).c_str(), "argb(%u,%u,%u,%u)", &a, &r, &g, &b) != 4) return 0;
        colour = (a & 0xFF) << 24 | (b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF);
        return 2;
    }
    if (StartsWith(text, u"syscolor")) {
        // Mid(8) drops the word "syscolor", and removing the brackets leaves the bare name to look
        // up.
        CString name = text.Mid(8);
        name.Remove(u'(');
        name.Remove(u')');
        // A name that gives no reference leaves colour at the caller's preset, yet the form is
        // still reported as 3. What an unknown name means is thus decided by the preset: the fill
        // and the stroke keep their current colour, the extended fill gets 0xFFFFFFFF.
        if (DWORD ref = GetGlobalDrawing().SysColorRef(name)) colour = ref;
        return 3;
    }
    return 0;
}

// ---- shared grammars -------------------------------------------------------------

void SerializeXMLFill(CMarkupArchive& ar, LOGBRUSH& brush, bool argb) {
    if (ar.IsStoring()) {
        // A hollow brush is stored as the word alone. Its colour and hatch are not written and so
        // do not survive a write and a read.
        if (brush.lbStyle == BS_HOLLOW) {
            ar.SetAttrib(u"fill", u"none");
            return;
        }
        if (brush.lbStyle != BS_SOLID) ar.SetAttrib(u"hatch", u"hatch(" + U(static_cast<DWORD>(brush.lbHatch)) + u")");
        ar.SetAttrib(u"fill", FormatDrawColor(brush.lbColor, argb));
        return;
    }
    CString fill = ar.GetAttrib(u"fill");
    // Starting from the brush's own colour keeps it when a system colour name is unknown. A
    // missing or unreadable fill matches neither branch below and leaves colour and style as they
    // were.
    COLORREF colour = brush.lbColor;
    if (fill.CompareNoCase(u"none") == 0) {
        brush.lbStyle = BS_HOLLOW;
    } else if (ParseDrawColor(fill, colour)) {
        brush.lbColor = colour;
        brush.lbStyle = BS_SOLID;
    }
    CString hatch = ar.GetAttrib(u"hatch");
    if (!hatch.IsEmpty()) {
        unsigned index = 0;
        brush.lbStyle = BS_SOLID;
        if (std::sscanf(plat::ToAscii(hatch.Str()).c_str(), "hatch(%u)", &index) == 1) brush.lbHatch = index;
    }
}

void SerializeXMLStroke(CMarkupArchive& ar, LOGPEN& pen, bool argb) {
    if (ar.IsStoring()) {
        // The mask picks the line style out of lopnStyle, so bits above the low four do not hide a
        // PS_NULL pen. The width is not written for such a pen.
        if ((pen.lopnStyle & 0x0F) == PS_NULL) {
            ar.SetAttrib(u"stroke", u"none");
            return;
        }
        // A dashed line is recognised on reading by exactly this text "2,2", so both places must
        // change together.
        if (pen.lopnStyle == PS_DASH) ar.SetAttrib(u"stroke-dasharray", u"2,2");
        ar.SetAttrib(u"stroke", FormatDrawColor(pen.lopnColor, argb));
        ar.SetAttrib(u"stroke-width", D(pen.lopnWidth.x));
        return;
    }
    // Read before the test for "none", so a given width is taken over even when the pen turns out
    // to be null.
    ReadNumber(ar, u"stroke-width", pen.lopnWidth.x);
    CString stroke = ar.GetAttrib(u"stroke");
    if (stroke.CompareNoCase(u"none") == 0) {
        pen.lopnStyle = PS_NULL;
        return;
    }
    COLORREF colour = pen.lopnColor;
    // Unlike the fill, a stroke that is missing or cannot be parsed does not keep the old style:
    // the pen becomes PS_NULL.
    if (ParseDrawColor(stroke, colour)) {
        pen.lopnColor = colour;
        pen.lopnStyle = PS_SOLID;
    } else {
        pen.lopnStyle = PS_NULL;
    }
    // Has to come last, as it replaces the PS_SOLID set just above.
    if (ar.GetAttrib(u"stroke-dasharray").CompareNoCase(u"2,2") == 0) pen.lopnStyle = PS_DASH;
}

// The order of the tests settles combinations. DT_RIGHT without DT_VCENTER is "end" even with
// DT_BOTTOM set, and DT_BOTTOM is asked before plain DT_CENTER because "bottom" carries the centre
// bit as well. Each word written here gives, through AnchorBits, bits that lead to the same word
// again: "bottom" reads as 0x29, which has no DT_RIGHT or DT_VCENTER and so answers "bottom".
static const char16_t* TextAnchor(UINT format) {
    const bool right = format & DT_RIGHT, centre = format & DT_CENTER, vcentre = format & DT_VCENTER;
    if (right && !vcentre) return u"end";
    if (centre && vcentre) return u"middle";
    if (format & DT_BOTTOM) return u"bottom";
    if (centre) return u"top";
    if (!vcentre) return u"start";
    if (right) return u"middle-end";
    return u"middle-start";
}

// The numbers are sums of DT_ flags: 0x25 is DT_SINGLELINE (0x20) + DT_VCENTER (0x04) + DT_CENTER
// (0x01), and 0x29 has DT_BOTTOM (0x08) in place of DT_VCENTER. An unknown or missing anchor gives
// 0x05, centred both ways but without DT_SINGLELINE.
static UINT AnchorBits(const CString& anchor) {
    if (anchor.CompareNoCase(u"start") == 0) return 0;
    if (anchor.CompareNoCase(u"middle") == 0) return 0x25;
    if (anchor.CompareNoCase(u"end") == 0) return 0x02;
    if (anchor.CompareNoCase(u"top") == 0) return 0x01;
    if (anchor.CompareNoCase(u"bottom") == 0) return 0x29;
    if (anchor.CompareNoCase(u"middle-end") == 0) return 0x26;
    if (anchor.CompareNoCase(u"middle-start") == 0) return 0x24;
    return 0x05;
}

// With element null this handles the object's main "text" element, which carries the text itself
// and f3D. With a name it handles only a font style: text stays untouched and f3D is neither
// written nor read. The anchor and the offsets belong to the object in both cases.
void SerializeXMLTextElement(CDrawObj& object, CMarkupArchive& ar, CString& text, LOGFONTW& font,
                             const char16_t* element) {
    // Falls back to 96 when no resolution is known, which also keeps the divisions below from
    // dividing by zero.
    const int dpi = GetGlobalData().m_nLogPixelsY > 0 ? GetGlobalData().m_nLogPixelsY : 96;
    if (ar.IsStoring()) {
        ar.AddElem(element ? element : u"text", element ? u"" : text.GetString());
        ar.SetAttrib(u"font-family", CString(font.lfFaceName));
        // A size read becomes a truncated height; the size written is the
        // smallest that gives this height again, so a write and a read keep it.
        const int size = font.lfHeight < 0 ? int((-font.lfHeight * 72LL + dpi - 1) / dpi) : font.lfHeight;
        // At 96 dpi a height of -13 gives (13 * 72 + 95) / 96 = 10, and reading 10 gives -960 / 72
        // = -13 again.
        ar.SetAttrib(u"font-size", D(size));
        ar.SetAttrib(u"text-anchor", TextAnchor(object.TextFormat));
        // From here on, zero values are left out. Reading leaves such fields alone, and italic,
        // underline and strike-out are set there but not cleared, so the caller must hand in a
        // font that already holds the defaults.
        if (font.lfEscapement) ar.SetAttrib(u"rotation", D(font.lfEscapement));
        if (font.lfItalic) ar.SetAttrib(u"font-style", u"italic");
        if (font.lfUnderline || font.lfStrikeOut) {
            CString decoration;
            if (font.lfUnderline) decoration = u"underline";
            // Strike-out is stored under the word "overline" and read back from it. With both
            // flags the text is "underline,overline".
            if (font.lfStrikeOut) decoration += decoration.IsEmpty() ? u"overline" : u",overline";
            ar.SetAttrib(u"text-decoration", decoration);
        }
        if (font.lfWeight) ar.SetAttrib(u"font-weight", D(font.lfWeight));
        if (font.lfCharSet) ar.SetAttrib(u"cs", U(font.lfCharSet));
        if (font.lfOutPrecision) ar.SetAttrib(u"op", U(font.lfOutPrecision));
        if (font.lfClipPrecision) ar.SetAttrib(u"cp", U(font.lfClipPrecision));
        if (font.lfQuality) ar.SetAttrib(u"qu", U(font.lfQuality));
        if (font.lfPitchAndFamily) ar.SetAttrib(u"pf", U(font.lfPitchAndFamily));
        if (!element) ar.SetAttrib(u"f3D", U(object.f3D));
        ar.SetAttrib(u"XOffset", U(object.XOffset));
        ar.SetAttrib(u"YOffset", U(object.YOffset));
        return;
    }
    ar.ResetMainPos();
    const bool found = ar.FindElem(element ? element : u"text");
    if (found && !element) text = ar.GetData();
    // Without the element, an object that has no text style keeps its format, font and offsets
    // exactly as they are.
    if (!found && !object.HasTextStyle) return;
    // 0x2F covers the alignment bits and DT_SINGLELINE, the ones AnchorBits can give. They are
    // cleared first because the new ones are OR-ed in. Other flags, such as DT_WORDBREAK (0x10),
    // survive.
    object.TextFormat &= ~0x2Fu;
    CString face = ar.GetAttrib(u"font-family");
    if (!face.IsEmpty()) {
        // The whole array is cleared, not just terminated, because DefaultFont and ZeroFont
        // compare every byte of the structure. Copying at most 31 characters keeps the last of the
        // 32 as terminator.
        std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
        for (int i = 0; i < face.GetLength() && i < 31; ++i) font.lfFaceName[i] = face.GetString()[i];
    }
    LONG size = 0;
    CString v;
    if (Has(ar, u"font-size", v)) {
        ReadNumber(ar, u"font-size", size);
        // A positive size is in points and becomes a negative height, which Windows takes as
        // character height. Zero or a negative size is used as the height directly.
        font.lfHeight = size > 0 ? (-dpi * size) / 72 : size;
    }
    object.TextFormat |= AnchorBits(ar.GetAttrib(u"text-anchor"));
    ReadNumber(ar, u"rotation", font.lfEscapement);
    if (ar.GetAttrib(u"font-style").CompareNoCase(u"italic") == 0) font.lfItalic = 1;
    CString decoration = ar.GetAttrib(u"text-decoration");
    decoration.MakeLower();
    if (decoration.Find(u"underline") >= 0) font.lfUnderline = 1;
    if (decoration.Find(u"overline") >= 0) font.lfStrikeOut = 1;
    ReadNumber(ar, u"font-weight", font.lfWeight);
    ReadNumber(ar, u"cs", font.lfCharSet);
    ReadNumber(ar, u"op", font.lfOutPrecision);
    ReadNumber(ar, u"cp", font.lfClipPrecision);
    ReadNumber(ar, u"qu", font.lfQuality);
    ReadNumber(ar, u"pf", font.lfPitchAndFamily);
    if (!element) ReadNumber(ar, u"f3D", object.f3D);
    ReadNumber(ar, u"XOffset", object.XOffset);
    ReadNumber(ar, u"YOffset", object.YOffset);
}

// ---- the base's helpers ------------------------------------------------------------

void CDrawObj::SerializeXMLFill(CMarkupArchive& ar) { ::SerializeXMLFill(ar, Brush, ArgbColors != 0); }
void CDrawObj::SerializeXMLStroke(CMarkupArchive& ar) { ::SerializeXMLStroke(ar, Pen, ArgbColors != 0); }

// Works on a local copy of the font, so a font read here would not reach the object. That is why
// the loading half of SerializeXML calls SerializeXMLTextElement itself and installs the font
// later.
void CDrawObj::SerializeXMLText(CMarkupArchive& ar) {
    LOGFONTW font{};
    if (Font)
        font = *Font;
    else
        InitDefaultLogFont(font);
    SerializeXMLTextElement(*this, ar, Text, font, nullptr);
}

// Writing leaves out values equal to their defaults unless SaveAll is set. On reading, most
// numbers keep the field when their attribute is missing, while the image name and the transparent
// colour are set anew each time the element is found.
void CDrawObj::SerializeXMLExtFill(CMarkupArchive& ar) {
    const bool argb = ArgbColors != 0;
    if (ar.IsStoring()) {
        ar.AddElem(u"ExtFill", U(ExtFill));
        // The detour over LONG extends the sign: -1 is written as 4294967295, and the narrowing in
        // ReadNumber turns that back into -1.
        if (ExtFillValue || SaveAll) ar.SetAttrib(u"value", U(static_cast<DWORD>(static_cast<LONG>(ExtFillValue))));
        if (ExtFillGrad || SaveAll) ar.SetAttrib(u"grad", U(ExtFillGrad));
        // 0xFFFFFFFF stands for "no colour" without alpha, but with alpha it is plain opaque
        // white. The attribute is therefore written in every case when argb is set.
        if (argb || ExtFillGradColor != 0xFFFFFFFF || SaveAll)
            ar.SetAttrib(u"gcolor", FormatDrawColor(ExtFillGradColor, argb));
        if (!ImageID.IsEmpty() || SaveAll) ar.SetAttrib(u"ImageID", ImageID);
        if (ImageStyle != 1 || SaveAll) ar.SetAttrib(u"Style", U(ImageStyle));
        if (XImage || SaveAll) ar.SetAttrib(u"XImage", D(XImage));
        if (YImage || SaveAll) ar.SetAttrib(u"YImage", D(YImage));
        // SaveAll has no say here, as 0xFFFFFFFF means there is no transparent colour to name. The
        // text is written without alpha even for an object with ARGB colours.
        if (TransparentColor != 0xFFFFFFFF) ar.SetAttrib(u"tcolor", FormatDrawColor(TransparentColor, false));
        ::SerializeXMLFill(ar, ExtFillBrush, argb);
        return;
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"ExtFill")) {
        ExtFill = static_cast<BYTE>(std::strtoul(plat::ToAscii(ar.GetData().Str()).c_str(), nullptr, 10));
        ReadNumber(ar, u"value", ExtFillValue);
        ReadNumber(ar, u"grad", ExtFillGrad);
        // Values above 11 fall back to 0. SerializeExtFill applies the same limit, so the two must
        // change together.
        if (ExtFillGrad > 11) ExtFillGrad = 0;
        CString v = ar.GetAttrib(u"gcolor");
        COLORREF colour = 0xFFFFFFFF;
        const int form = ParseDrawColor(v, colour);
        // The form has to suit the object. With ARGB colours any form but argb(...) is ignored and
        // the old colour stays. Without them, argb(...) or unreadable text resets the colour to
        // 0xFFFFFFFF.
        if (argb)
            ExtFillGradColor = form == 2 ? colour : ExtFillGradColor;
        else
            ExtFillGradColor = (form == 1 || form == 3) ? colour : 0xFFFFFFFF;
        ReadText(ar, u"ImageID", ImageID);
        CString style;
        if (Has(ar, u"Style", style)) {
            ReadNumber(ar, u"Style", ImageStyle);
            // A given Style gets bit 0x02 added, so "1" is read as 3. A missing one leaves
            // ImageStyle alone.
            ImageStyle |= 0x02;
        }
        ReadNumber(ar, u"XImage", XImage);
        ReadNumber(ar, u"YImage", YImage);
        v = ar.GetAttrib(u"tcolor");
        colour = 0xFFFFFFFF;
        const int tform = ParseDrawColor(v, colour);
        TransparentColor = (tform == 1 || tform == 3) ? colour : 0xFFFFFFFF;
    }
    ::SerializeXMLFill(ar, ExtFillBrush, argb);
}

// Neither adds nor looks up an element: the attributes belong to whichever one is current, so call
// it while the kind's own element is. Since 0 and 8 are not written without SaveAll, the fields
// must hold these defaults before reading.
void CDrawObj::SerializeXMLArrow(CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        if (Arrow || SaveAll) ar.SetAttrib(u"Arrow", U(Arrow));
        if (ArrowHeight != 8 || SaveAll) ar.SetAttrib(u"ArrowHeight", U(ArrowHeight));
        return;
    }
    ReadNumber(ar, u"Arrow", Arrow);
    ReadNumber(ar, u"ArrowHeight", ArrowHeight);
}

// The binary form has no names or tags, so every field is written whatever its value, and the
// reading half must follow the same order and widths. A change to one side alone shifts everything
// behind it in the stream.
void CDrawObj::SerializeExtFill(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << ExtFill << static_cast<WORD>(ExtFillValue) << ExtFillGrad << static_cast<DWORD>(ExtFillGradColor)
           << ImageID << ImageStyle << static_cast<DWORD>(XImage) << static_cast<DWORD>(YImage)
           << static_cast<DWORD>(TransparentColor);
        // Fixed to 32 bits each, since lbHatch is as wide as a pointer and would otherwise make
        // the format depend on the build.
        ar << static_cast<DWORD>(ExtFillBrush.lbStyle) << static_cast<DWORD>(ExtFillBrush.lbColor)
           << static_cast<DWORD>(ExtFillBrush.lbHatch);
        return;
    }
    // The locals have the widths used in the stream; they are converted to the fields' own types
    // afterwards. The cast to SHORT restores the sign of ExtFillValue.
    WORD value = 0;
    DWORD gcolor = 0, x = 0, y = 0, tcolor = 0, style = 0, colour = 0, hatch = 0;
    ar >> ExtFill >> value >> ExtFillGrad >> gcolor >> ImageID >> ImageStyle >> x >> y >> tcolor;
    ar >> style >> colour >> hatch;
    ExtFillValue = static_cast<SHORT>(value);
    if (ExtFillGrad > 11) ExtFillGrad = 0;
    ExtFillGradColor = gcolor;
    XImage = static_cast<int>(x);
    YImage = static_cast<int>(y);
    TransparentColor = tcolor;
    ExtFillBrush.lbStyle = style;
    ExtFillBrush.lbColor = colour;
    ExtFillBrush.lbHatch = hatch;
    ValidateBrushStyles();
}

void CDrawObj::SerializeArrow(CArchive& ar) {
    if (ar.IsStoring())
        ar << Arrow << ArrowHeight;
    else
        ar >> Arrow >> ArrowHeight;
}

// ---- the base part in XML -------------------------------------------------------------

static CString Md5Key(const CString& text) {
    // The digest runs over the UTF-16 bytes, two per character, so upper and lower case give
    // different keys. The result is 32 lowercase hex digits; a byte 0x3F adds "3f".
    auto digest = md5::Digest(text.GetString(), static_cast<size_t>(text.GetLength()) * 2);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return Ascii(out.c_str());
}

// Compares raw bytes, including what lies behind the terminator of the face name. Two fonts with
// the same name but different leftovers there count as different.
static bool DefaultFont(const LOGFONTW& font) {
    LOGFONTW def{};
    InitDefaultLogFont(def);
    return std::memcmp(&font, &def, sizeof font) == 0;
}

static bool ZeroFont(const LOGFONTW& font) {
    LOGFONTW zero{};
    return std::memcmp(&font, &zero, sizeof font) == 0;
}

// ---- the base's settings ------------------------------------------------------------

namespace {

// The places in the binary form of the runs the table holds.
constexpr int kNameFirst = 0, kNameLast = 39;  // the name and its attributes
constexpr int kShadowFirst = 40, kShadowLast = 44;  // after the text
constexpr int kLateFirst = 45, kLateLast = 46;  // after the code blocks

#define FIELD(member) SHMI_SETTING(CDrawObj, member)
// The first number of a row is its place in the binary form, while the order of the rows is
// independent of it: 45 and 46 stand after 18, and 44 among the attributes of "Name". The places 0
// to 46 are each used once and are covered by the three runs above. Renumbering a row or inserting
// one in the middle changes the binary layout.
const settings::Table<CDrawObj>& BaseSettings() {
    using settings::Bin;
    using settings::When;
    using settings::Xml;
    constexpr When kAll = When::ChangedOrAll;
    static const settings::Table<CDrawObj> table{
        {0, u"Name", nullptr, Xml::Text, When::Always, Bin::Str, 0, FIELD(Name)},
        {1, u"Name", u"Layer", Xml::Unsigned, kAll, Bin::U8, 0, FIELD(Layer)},
        {2, u"Name", u"ZLV", Xml::Flag, kAll, Bin::Flag, 0, FIELD(ZLV)},
        {3, u"Name", u"EZS", Xml::Flag, kAll, Bin::Flag, 1, FIELD(EZS)},
        {4, u"Name", u"PSV", Xml::Unsigned, kAll, Bin::U16, 0, FIELD(PSV)},
        {5, u"Name", u"Anchors", Xml::Flag, kAll, Bin::Flag, 0, FIELD(Anchors)},
        {6, u"Name", u"SnapTies", Xml::Flag, kAll, Bin::Flag, 0, FIELD(SnapTies)},
        {7, u"Name", u"DefStruct", Xml::Text, kAll, Bin::Str, 0, FIELD(DefStruct)},
        {8, u"Name", u"ExtFile", Xml::Text, kAll, Bin::Str, 0, FIELD(ExtFile)},
        {9, u"Name", u"AutoLoadExtFile", Xml::Flag, When::ChangedUnlessAll, Bin::Flag, 1, FIELD(AutoLoadExtFile)},
        {10, u"Name", u"AutoSaveExtFile", Xml::Flag, When::ChangedUnlessAll, Bin::Flag, 0, FIELD(AutoSaveExtFile)},
        {11, u"Name", u"Locked", Xml::Flag, When::Changed, Bin::Flag, 0, FIELD(Locked)},
        {12, u"Name", u"ID", Xml::Unsigned, kAll, Bin::U32, 0, FIELD(ID)},
        {13, u"Name", u"PubName", Xml::Text, kAll, Bin::Str, 0, FIELD(PubName)},
        {14, u"Name", u"PresSize", Xml::Flag, kAll, Bin::Flag, 1, FIELD(PresSize)},
        {15, u"Name", u"PresDyn", Xml::Flag, kAll, Bin::Flag, 0, FIELD(PresDyn)},
        {16, u"Name", u"PresCode", Xml::Flag, kAll, Bin::Flag, 0, FIELD(PresCode)},
        {17, u"Name", u"PresText", Xml::Flag, kAll, Bin::Flag, 1, FIELD(PresText)},
        {18, u"Name", u"PresCol", Xml::Flag, kAll, Bin::Flag, 0, FIELD(PresCol)},
        {45, u"Name", u"PresCom", Xml::Flag, kAll, Bin::Flag, 0, FIELD(PresCom)},
        {46, u"Name", u"PresVar", Xml::Flag, kAll, Bin::Flag, 1, FIELD(PresVar)},
        {19, u"Name", u"StyleSourceBack", Xml::Flag, kAll, Bin::Flag, 0, FIELD(StyleSourceBack)},
        {20, u"Name", u"StyleSourceFore", Xml::Flag, kAll, Bin::Flag, 0, FIELD(StyleSourceFore)},
        {21, u"Name", u"StyleSourceFont", Xml::Flag, kAll, Bin::Flag, 1, FIELD(StyleSourceFont)},
        {22, u"Name", u"GlobalName", Xml::Flag, kAll, Bin::Flag, 0, FIELD(GlobalName)},
        {23, u"Name", u"InvCol", Xml::Flag, kAll, Bin::Flag, 0, FIELD(InvCol)},
        {24, u"Name", u"FocusRect", Xml::Flag, kAll, Bin::Flag, 1, FIELD(FocusRect)},
        {25, u"Name", u"HiliteRect", Xml::Flag, kAll, Bin::Flag, 1, FIELD(HiliteRect)},
        {26, u"Name", u"AdaptFont", Xml::Flag, kAll, Bin::Flag, 0, FIELD(AdaptFont)},
        {44, u"Name", u"AlphaLevel", Xml::Unsigned, kAll, Bin::U8, 255, FIELD(AlphaLevel)},
        {27, u"Name", u"SPC", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(SPC)},
        {28, u"Name", u"SBC", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(SBC)},
        {29, u"Name", u"acr", Xml::Unsigned, kAll, Bin::U32, 0xFFFF0000, FIELD(acr)},
        {30, u"Name", u"acw", Xml::Unsigned, kAll, Bin::U32, 0xFFFF0000, FIELD(acw)},
        {31, u"Name", u"AccessLevel", Xml::Unsigned, kAll, Bin::U16, 0, FIELD(AccessLevel)},
        {32, u"Name", u"EnableVariable", Xml::Text, kAll, Bin::Str, 0, FIELD(EnableVariable)},
        {33, u"Name", u"StatusVariable", Xml::Text, kAll, Bin::Str, 0, FIELD(StatusVariable)},
        {34, u"Name", u"StatusShowRedSign", Xml::Flag, kAll, Bin::Flag, 0, FIELD(StatusShowRedSign)},
        {35, u"Name", u"StatusChangeEnableState", Xml::Flag, kAll, Bin::Flag, 0, FIELD(StatusChangeEnableState)},
        {36, u"Name", u"VisibleWC", Xml::Flag, kAll, Bin::Flag, 1, FIELD(VisibleWC)},
        {37, u"Name", u"TabSel", Xml::Flag, kAll, Bin::Flag, 1, FIELD(TabSel)},
        {38, u"Name", u"AvCE", Xml::Flag, kAll, Bin::Flag, 1, FIELD(AvCE)},
        {39, u"Name", u"SwapColor", Xml::Flag, kAll, Bin::Flag, 0, FIELD(SwapColor)},
        {40, u"Shadow", nullptr, Xml::Flag, When::Always, Bin::Flag, 0, FIELD(Shadow)},
        {41, u"Shadow", u"Color", Xml::Unsigned, kAll, Bin::U32, 0x808080, FIELD(ShadowColor)},
        {42, u"Shadow", u"OX", Xml::Signed, kAll, Bin::U32, 5, FIELD(ShadowOX)},
        {43, u"Shadow", u"OY", Xml::Signed, kAll, Bin::U32, 5, FIELD(ShadowOY)},
    };
    return table;
}
#undef FIELD

}  // namespace

// Writes or reads depending on the archive's direction. The loading half resets the position
// before each lookup, so it does not rely on the order in which the parts were stored.
void CDrawObj::SerializeXML(CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        const bool all = SaveAll != 0;
        ar.AddElem(u"Name", Name);
        BaseSettings().Write(ar, *this, u"Name", all);
        // The text element may be missing from what is stored. Loading then starts from a default
        // font and ends without a Font of its own.
        if (!Text.IsEmpty() || HasTextStyle || HasAnimations() || all) SerializeXMLText(ar);
        ar.AddElem(u"Shadow", Shadow ? u"1" : u"0");
        BaseSettings().Write(ar, *this, u"Shadow", all);
        if (ListImages && ListImages->GetCount()) {
            ar.AddElem(u"ListImages");
            for (POSITION pos = ListImages->GetStartPosition(); pos;) {
                CString key;
                CBmpObject* image = nullptr;
                ListImages->GetNextAssoc(pos, key, image);
                ar.AddElem(u"Item");
                ar.SetAttrib(u"Key", key);
                if (image) {
                    image->SerializeXML(ar);
                    // Saving also renews ImageKey and registers the name mapping. With several
                    // images ImageKey ends up belonging to the last one the map lists.
                    ImageKey = Md5Key(image->Url);
                    RCImage::AddImageNameMapping(ImageKey.Str(), image->Url.Str());
                }
            }
        }
        if (ListProperties && ListProperties->GetCount()) WriteStringMap(ar, u"ListProperties", *ListProperties);
        if (AliasesList && AliasesList->GetCount()) WriteStringMap(ar, u"AliasesList", *AliasesList);
        if (ListCommands && ListCommands->GetCount()) WriteStringList(ar, u"ListCommands", *ListCommands);
        if (Dynamics && !Dynamics->IsEmpty()) Dynamics->SerializeXML(ar, all);
        SerializeXMLAnchors(ar);
        SerializeScriptXML(ar, false);
        SerializeILXML(ar, false);
        return;
    }

    // Loading: every element is looked up from the start of the object's level.
    ar.ResetMainPos();
    if (ar.FindElem(u"Name")) {
        Name = ar.GetData();
        BaseSettings().Read(ar, *this, u"Name");
    }
    // Starts from the defaults because zero values and unset flags are not in the XML. The
    // object's Font is not touched before the end of this method.
    LOGFONTW font{};
    InitDefaultLogFont(font);
    SerializeXMLTextElement(*this, ar, Text, font, nullptr);

    ar.ResetMainPos();
    if (ar.FindElem(u"Shadow")) {
        Shadow = ar.GetData() == u"1" || ar.GetData().CompareNoCase(u"true") == 0;
        BaseSettings().Read(ar, *this, u"Shadow");
    }

    // The old images go first, so an archive without the element leaves the object with no list.
    ReleaseImageList();
    ar.ResetMainPos();
    if (ar.FindElem(u"ListImages")) {
        ListImages = new CDrawImageMap;
        while (ar.FindElem(u"Item")) {
            CString key = ar.GetAttrib(u"Key");
            // An item without a key ends the list. The test comes before the image is created, so
            // nothing has to be deleted.
            if (key.IsEmpty()) break;
            auto* image = new CBmpObject;
            image->SerializeXML(ar);
            // While the project runs, the name registered is the object's ImageID as it stands at
            // this moment; otherwise it is the image's own Url.
            const CString& registered = GetGlobalData().m_bRunning ? ImageID : image->Url;
            ImageKey = Md5Key(registered);
            RCImage::AddImageNameMapping(ImageKey.Str(), registered.Str());
            // The map holds plain pointers and does not delete a value it replaces. For a
            // duplicate key the earlier image is deleted here and the later one wins.
            CBmpObject* previous = nullptr;
            if (ListImages->Lookup(key, previous)) delete previous;
            ListImages->SetAt(key, image);
        }
        if (!ListImages->GetCount()) ReleaseImageList();
    }

    auto readMap = [&](const char16_t* element, CMapStringToString*& map) {
        ar.ResetMainPos();
        if (ar.FindElem(element)) {
            // Reuses an existing map but empties it, so old entries do not mix with those read.
            // The position is reset again afterwards because ReadStringMap is given the element
            // name and the lookup above has already moved past it.
            if (!map) map = new CMapStringToString;
            map->RemoveAll();
            ar.ResetMainPos();
            ReadStringMap(ar, element, *map);
        }
        // An empty map is not kept: after loading, a null pointer stands for "no entries".
        if (map && !map->GetCount()) {
            delete map;
            map = nullptr;
        }
        if (!map) return;
    };
    // A missing element deletes the map or list.
    ar.ResetMainPos();
    if (!ar.FindElem(u"ListProperties")) {
        delete ListProperties;
        ListProperties = nullptr;
    } else {
        readMap(u"ListProperties", ListProperties);
    }
    ar.ResetMainPos();
    if (!ar.FindElem(u"AliasesList")) {
        delete AliasesList;
        AliasesList = nullptr;
    } else {
        readMap(u"AliasesList", AliasesList);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"ListCommands")) {
        CStringList& list = EnsureCommands();
        list.RemoveAll();
        ar.ResetMainPos();
        ReadStringList(ar, u"ListCommands", list);
    }
    // The comma expression resets the position before the lookup. The list goes when it came out
    // empty, or when it is left from earlier and the archive has no such element.
    if (ListCommands && (!ListCommands->GetCount() || !(ar.ResetMainPos(), ar.FindElem(u"ListCommands")))) {
        delete ListCommands;
        ListCommands = nullptr;
    }
    ar.ResetMainPos();
    // The element "Visible" serves as the sign that animations were stored; without it the
    // object's existing ones are deleted.
    if (ar.FindElem(u"Visible")) {
        if (!Dynamics) Dynamics = new CDynamicDrawObj(this);
        // The test has moved the position past "Visible", so it goes back to let the animations
        // find their elements from the start.
        ar.ResetMainPos();
        Dynamics->SerializeXML(ar, false);
        if (Dynamics->IsEmpty()) {
            delete Dynamics;
            Dynamics = nullptr;
        }
    } else {
        delete Dynamics;
        Dynamics = nullptr;
    }
    ar.ResetMainPos();
    SerializeScriptXML(ar, true);
    ar.ResetMainPos();
    SerializeILXML(ar, true);

    // Decided only here because the condition asks for both the text and the animations, which are
    // loaded above. A font equal to the default, or all zero, is not kept: a null Font means the
    // default, as SerializeXMLText shows.
    if ((!Text.IsEmpty() || HasTextStyle || HasAnimations()) && !DefaultFont(font) && !ZeroFont(font)) {
        if (!Font) Font = new LOGFONTW;
        *Font = font;
    } else {
        delete Font;
        Font = nullptr;
    }
    ar.ResetMainPos();
    SerializeXMLAnchors(ar);
    ar.ResetMainPos();
}

// ---- the binary form -------------------------------------------------------------------

namespace {

// A count read from a foreign or damaged stream must fit what is left of it:
// every entry takes at least minBytes. No entries fit always: most maps are
// empty, and asking the file what is left costs a seek and a size.
DWORD ReadCount(CArchive& ar, ULONGLONG minBytes) {
    // For example, a count of 1000 with minBytes 2 needs at least 2000 bytes left, otherwise an
    // archive exception is thrown before the caller allocates or deletes anything. A minBytes of 0
    // switches the test off.
    DWORD count = 0;
    ar >> count;
    if (count && minBytes && static_cast<ULONGLONG>(count) * minBytes > ar.GetRemainingBytes())
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    return count;
}

// A null map and an empty one are both stored as count 0, and LoadMap turns both into null.
void StoreMap(CArchive& ar, const CMapStringToString* map) {
    ar << static_cast<DWORD>(map ? map->GetCount() : 0);
    if (!map) return;
    for (POSITION pos = map->GetStartPosition(); pos;) {
        CString key, value;
        map->GetNextAssoc(pos, key, value);
        ar << key << value;
    }
}

void LoadMap(CArchive& ar, CMapStringToString*& map) {
    // Read before the old map is deleted, so a bad count throws with the old map still in place.
    // The 2 stands for one byte at least for each of the two strings.
    const DWORD count = ReadCount(ar, 2);
    delete map;
    map = nullptr;
    if (!count) return;
    map = new CMapStringToString;
    for (DWORD i = 0; i < count; ++i) {
        CString key, value;
        ar >> key >> value;
        // A key that appears twice keeps its last value.
        map->SetAt(key, value);
    }
}

}  // namespace

// The two halves are one contract: the stream carries no tags, so a part added or moved in one
// must be added or moved at the same place in the other. The parts that may be missing in memory
// still leave a count or a block behind.
void CDrawObj::Serialize(CArchive& ar) {
    LOGFONTW font{};
    if (ar.IsStoring()) {
        BaseSettings().Store(ar, *this, kNameFirst, kNameLast);
        ar << Text;
        if (Font)
            font = *Font;
        else
            InitDefaultLogFont(font);
        // The font goes into the stream as raw memory, so its size is part of the format: five
        // LONGs (20), eight single bytes and 32 characters of two bytes (64) make 92.
        static_assert(sizeof(LOGFONTW) == 92);
        ar.Write(&font, sizeof font);
        ar << static_cast<DWORD>(TextFormat) << f3D << XOffset << YOffset;
        BaseSettings().Store(ar, *this, kShadowFirst, kShadowLast);
        const DWORD pictures = ListImages ? static_cast<DWORD>(ListImages->GetCount()) : 0;
        ar << pictures;
        if (pictures) {
            // However many pictures are counted, a single name follows: the Url of the first
            // image, or an empty text when that image is null. Loading likewise reads one string
            // for any count but zero.
            CString name;
            if (ListImages) {
                POSITION pos = ListImages->GetStartPosition();
                CString key;
                CBmpObject* image = nullptr;
                if (pos) ListImages->GetNextAssoc(pos, key, image);
                if (image) name = image->Url;
            }
            ar << name;
        }
        StoreMap(ar, ListProperties);
        ar << static_cast<DWORD>(ListCommands ? ListCommands->GetCount() : 0);
        if (ListCommands)
            for (POSITION pos = ListCommands->GetHeadPosition(); pos;) ar << ListCommands->GetNext(pos);
        // The animations' block is always there, empty settings or not.
        CDynamicDrawObj none(this);
        (Dynamics ? *Dynamics : none).Serialize(ar);
        SerializeScriptBlock(*this, Script, ar);
        SerializeILBlock(*this, ILCode, ar);
        // These two settings stand behind the code blocks, apart from the others of "Name", and
        // have to be loaded at the same point.
        BaseSettings().Store(ar, *this, kLateFirst, kLateLast);
        StoreMap(ar, AliasesList);
        SerializeAnchors(ar);
        return;
    }

    BaseSettings().Load(ar, *this, kNameFirst, kNameLast);
    ar >> Text;
    // Read reports a short read by its count instead of throwing, so the end of the stream is
    // turned into an exception here.
    if (ar.Read(&font, sizeof font) != sizeof font)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName.GetString());
    // The bytes come straight from the stream and need not hold a terminator. Setting the last
    // character ends the name within its array.
    font.lfFaceName[31] = 0;
    // The default font is stored like any other, but becomes a null Font again here.
    if (DefaultFont(font)) {
        delete Font;
        Font = nullptr;
    } else {
        if (!Font) Font = new LOGFONTW;
        *Font = font;
    }
    DWORD format = 0;
    ar >> format >> f3D >> XOffset >> YOffset;
    TextFormat = format;
    BaseSettings().Load(ar, *this, kShadowFirst, kShadowLast);
    ReleaseImageList();
    // No image list is built from the binary form: the old one is released, and only the key and
    // the name mapping are set up. Without pictures ImageKey keeps its value.
    if (ReadCount(ar, 1)) {
        CString name;
        ar >> name;
        ImageKey = Md5Key(name);
        RCImage::AddImageNameMapping(ImageKey.Str(), name.Str());
    }
    LoadMap(ar, ListProperties);
    // As in LoadMap, the count is checked before the old list goes.
    const DWORD commands = ReadCount(ar, 1);
    delete ListCommands;
    ListCommands = nullptr;
    if (commands) {
        CStringList& list = EnsureCommands();
        for (DWORD i = 0; i < commands; ++i) {
            CString text;
            ar >> text;
            list.AddTail(text);
        }
    }
    // The block is in the stream even for an object without animations, so an object is needed to
    // read it and keep the position right. It is deleted again when it came out empty.
    if (!Dynamics) Dynamics = new CDynamicDrawObj(this);
    Dynamics->Serialize(ar);
    if (Dynamics->IsEmpty()) {
        delete Dynamics;
        Dynamics = nullptr;
    }
    // The result is assigned because reading may answer a different pointer from the one passed
    // in. When storing, it is ignored.
    Script = SerializeScriptBlock(*this, Script, ar);
    ILCode = SerializeILBlock(*this, ILCode, ar);
    BaseSettings().Load(ar, *this, kLateFirst, kLateLast);
    LoadMap(ar, AliasesList);
    SerializeAnchors(ar);
}
