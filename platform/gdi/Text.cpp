// Text output: glyph runs placed by the text alignment, opaque cells and
// rectangles, clipping, underline and strike-out, rotated runs, the
// formatting of DrawText (lines, word breaks, tabs, prefixes, ellipses,
// alignment, measuring), and the extent and metric queries.
#include "platform/platform.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/FontInternal.h"
#include "platform/gdi/SurfaceDC.h"
#include "platform/gdi/Text.h"

#include <algorithm>
#include <cmath>

namespace plat::gdi {

namespace {

// A logical rectangle in the DC's device units (the units of clip regions).
RECT DeviceBox(const DC& d, const RECT& r) {
    // The origin shift is done in 64 bits and clamped afterwards, so a rectangle near the int
    // limits cannot wrap. With a viewport origin of 10 and a window origin of 3, a left edge of 5
    // becomes 12.
    int64_t ox = int64_t(d.s.viewportOrg.x) - d.s.windowOrg.x, oy = int64_t(d.s.viewportOrg.y) - d.s.windowOrg.y;
    return RECT{ClampCoord(r.left + ox), ClampCoord(r.top + oy), ClampCoord(r.right + ox), ClampCoord(r.bottom + oy)};
}

// Same mapping as DeviceBox, as a region ready to be combined with d.s.clip. The clip is kept in
// device units, so SX and SY, which give surface pixels for drawing, would not fit here.
Rgn DeviceRect(const DC& d, const RECT& r) {
    int64_t ox = int64_t(d.s.viewportOrg.x) - d.s.windowOrg.x, oy = int64_t(d.s.viewportOrg.y) - d.s.windowOrg.y;
    return Rgn::FromRect(ClampCoord(r.left + ox), ClampCoord(r.top + oy), ClampCoord(r.right + ox),
                         ClampCoord(r.bottom + oy));
}

// Null when the DC has no font selected; the callers turn a null font into their failure result.
std::shared_ptr<RealFont> FontOf(DC& d) { return d.s.font ? Realize(*d.s.font) : nullptr; }

// Counts UTF-16 units, not characters. A negative count means the text ends at its zero unit, and
// a null text has length 0 whatever the count says.
size_t Length(LPCWSTR text, int count) {
    if (!text) return 0;
    if (count >= 0) return static_cast<size_t>(count);
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Advances of the characters of a run, with the DC's character extra.
std::vector<int> Advances(DC& d, RealFont& f, const std::u32string& s, const INT* dx) {
    std::vector<int> adv(s.size());
    // A given dx replaces both the font's advance and the character extra. It is indexed by
    // decoded character, so it needs s.size() entries.
    for (size_t i = 0; i < s.size(); ++i) adv[i] = dx ? dx[i] : f.Get(s[i]).advance + d.s.charExtra;
    return adv;
}

int Sum(const std::vector<int>& v) {
    int n = 0;
    for (int a : v) n += a;
    return n;
}

// Draws the glyphs of a run with their origin at the surface point (x,
// baseline); a rotated font runs along its escapement.
void DrawGlyphs(DC& d, RealFont& f, const std::u32string& s, const std::vector<int>& adv, int x, int baseline) {
    Paint ink = SolidPaint(*d.s.bitmap, d.s.textColor, R2_COPYPEN);
    // The pen position is kept in 64ths of a pixel, and adding 32 before the shift rounds to the
    // nearest pixel. A pen at 6400 moved by 650 stands at 7050 and draws at pixel 110; the
    // fraction is carried on, so rotated runs do not drift.
    long px = static_cast<long>(x) << 6, py = static_cast<long>(baseline) << 6;
    for (size_t i = 0; i < s.size(); ++i) {
        const Glyph& g = f.Get(s[i]);
        int ox = static_cast<int>((px + 32) >> 6), oy = static_cast<int>((py + 32) >> 6);
        for (int r = 0; r < g.rows; ++r) {
            int y = oy - g.top + r;
            int run = -1;
            // The loop goes one column past the glyph so that a run touching the right edge is
            // closed too. For the row 0111 the run starts at column 1 and is painted at c = 4 as
            // the span from 1 up to, but not including, 4.
            for (int c = 0; c <= g.width; ++c) {
                bool on = c < g.width && g.Bit(c, r);
                if (on && run < 0) run = c;
                if (!on && run >= 0) {
                    PaintSpan(d, y, ox + g.left + run, ox + g.left + c, ink);
                    run = -1;
                }
            }
        }
        // A rotated run steps by the glyph's own advance vector and does not read adv. advY counts
        // upwards while surface rows count downwards, hence the subtraction.
        if (f.escapement) {
            px += g.advX;
            py -= g.advY;
        } else {
            px += static_cast<long>(adv[i]) << 6;
        }
    }
}

// A device that keeps text as text (a PDF page) gets the run instead of
// the surface; true when it took it. Text that the clip cuts stays in the
// raster, which clips it; text wholly inside the clip is not cut at all.
bool TakenByDevice(DC& d, RealFont& f, const std::u32string& s, std::vector<int>& adv, int x, int baseline,
                   const RECT& box) {
    // Bitmap faces and empty runs stay with the raster. Run does not call this for rotated fonts,
    // so the box tested below is upright.
    if (!d.device || !f.outline || s.empty()) return false;
    // The box arrives in logical units and is converted to match the clip, while x and baseline
    // are already surface pixels.
    if (d.s.clip) {
        const RECT b = DeviceBox(d, box);
        if (!d.s.clip->Covers(b.left, b.top, b.right, b.bottom)) return false;
    }
    DeviceTextRun run;
    run.x = x;
    run.baseline = baseline;
    run.text = s;
    // The advances are moved, not copied, so adv is empty while the device looks at the run. They
    // must be moved back when it declines, because DrawGlyphs then indexes adv for each character.
    run.advances = std::move(adv);
    run.color = d.s.textColor;
    run.fontFile = f.filePath;
    run.fontIndex = f.fileIndex;
    run.fontData = f.data;
    run.pixelsPerEm = f.ppem;
    run.synthBold = f.synthBold;
    run.synthItalic = f.synthItalic;
    if (d.device->TakeTextRun(run, d.s.bitmap->ink)) return true;
    adv = std::move(run.advances);
    return false;
}

// A text run at a logical point with the DC's alignment; returns its width.
int Run(DC& d, RealFont& f, int x, int y, const std::u32string& s, const INT* dx, const RECT* opaque, bool clipped,
        bool fillCell) {
    // The width is taken before the advances can be moved into a device run; everything further
    // down uses width and not adv.
    std::vector<int> adv = Advances(d, f, s, dx);
    int width = ClampCoord(Sum(adv));
    x = ClampCoord(x);
    y = ClampCoord(y);
    UINT align = d.s.textAlign;
    // With TA_UPDATECP the passed point is ignored: the run starts at the DC's current position,
    // which is moved on at the end.
    bool useCp = align & TA_UPDATECP;
    if (useCp) {
        x = d.s.current.x;
        y = d.s.current.y;
    }
    // TA_CENTER contains the bit of TA_RIGHT, so it has to be compared as a whole and tested
    // first. For x = 100 and width 50, left is 75 when centred, 50 when right-aligned and 100
    // otherwise.
    int left = x;
    if ((align & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (align & TA_RIGHT)
        left = x - width;
    // TA_BASELINE likewise contains the bit of TA_BOTTOM and is tested first. With y = 10, ascent
    // 12 and descent 3, the baseline is 22 for top, 10 for baseline and 7 for bottom alignment.
    int base = y + f.ascent;
    if ((align & TA_BASELINE) == TA_BASELINE)
        base = y;
    else if (align & TA_BOTTOM)
        base = y - f.descent;
    int top = base - f.ascent;
    // Holds the caller's clip while the run is narrowed to the opaque rectangle. An empty optional
    // means no clip at all, in which case the rectangle alone becomes the clip. InvalidateClip has
    // to follow each change of d.s.clip, here and when it is put back.
    std::optional<Rgn> keep;
    if (clipped && opaque) {
        keep = d.s.clip;
        Rgn r = DeviceRect(d, *opaque);
        d.s.clip = keep ? Rgn::Combine(*keep, r, RGN_AND) : r;
        d.InvalidateClip();
    }
    // The cell behind the text: a fill of its own on a device that takes
    // shapes, so that it stays under the text there too.
    auto cell = [&](int l, int t, int r, int b) {
        // When the device takes the fill, nothing is painted into the surface for it.
        if (OfferSolidFill(d, l, t, r, b, d.s.bkColor)) return;
        PaintRect(d, l, t, r, b, SolidPaint(*d.s.bitmap, d.s.bkColor, R2_COPYPEN));
    };
    // The background goes down before the glyphs, which would otherwise be covered. An opaque
    // rectangle takes the place of the text cell, and a rotated run gets no cell, since the cell
    // is an upright box.
    if (opaque) {
        cell(d.SX(opaque->left), d.SY(opaque->top), d.SX(opaque->right), d.SY(opaque->bottom));
    } else if (fillCell && d.s.bkMode == OPAQUE && !f.escapement) {
        cell(d.SX(left), d.SY(top), d.SX(left + width), d.SY(top + f.ascent + f.descent));
    }
    if (f.escapement) {
        // The reference point is moved along the rotated axes: the run's
        // direction (cos, -sin) and its down direction (sin, cos).
        double a = f.escapement * 3.14159265358979323846 / 1800.0, ca = std::cos(a), sa = std::sin(a);
        // Escapement is in tenths of a degree, so 1800 is half a turn. For 900 with left and top
        // alignment and ascent 12, along is 0 and down is 12: the origin lands at (x + 12, y) and
        // the text runs upwards from there.
        double along = left - x, down = base - y;
        int ox = x + static_cast<int>(std::lround(along * ca + down * sa));
        int oy = y + static_cast<int>(std::lround(-along * sa + down * ca));
        DrawGlyphs(d, f, s, adv, d.SX(ox), d.SY(oy));
    } else if (!TakenByDevice(d, f, s, adv, d.SX(left), d.SY(base),
                              RECT{left, top, left + width, top + f.ascent + f.descent})) {
        DrawGlyphs(d, f, s, adv, d.SX(left), d.SY(base));
    }
    // Drawn into the surface even when the device took the glyphs, since the device run carries
    // neither line. underlinePos is measured down from the baseline and strikePos up from it.
    if (!f.escapement && (f.underline || f.strikeOut)) {
        Paint ink = SolidPaint(*d.s.bitmap, d.s.textColor, R2_COPYPEN);
        auto bar = [&](int y0) {
            for (int k = 0; k < f.underlineThick; ++k) PaintSpan(d, d.SY(y0 + k), d.SX(left), d.SX(left + width), ink);
        };
        if (f.underline) bar(base + f.underlinePos);
        if (f.strikeOut) bar(base - f.strikePos);
    }
    if (clipped && opaque) {
        d.s.clip = keep;
        d.InvalidateClip();
    }
    if (useCp) {
        // Centred text leaves the current position where it was. Right-aligned text moves it left
        // by the width, other text moves it right, so the next run joins on.
        if ((align & TA_CENTER) == TA_CENTER) {
        } else if (align & TA_RIGHT)
            d.s.current.x = x - width;
        else
            d.s.current.x = x + width;
    }
    return width;
}

// ---- DrawText ----------------------------------------------------------------

struct Line {
    // The text as drawn, with prefixes removed and any ellipsis added; width and prefixAt refer to
    // this form and must be updated whenever it is cut.
    std::u32string text;
    int width = 0;
    int prefixAt = -1;  // index of the character underlined by '&'
};

// Measures text with the font, the DC's character extra and the tab stops of one DrawText call. A
// tab of 0 turns expansion off, and a tab character then counts with its glyph's advance.
struct Measure {
    DC& d;
    RealFont& f;
    int tab;
    int Width(const std::u32string& s, size_t from = 0, size_t to = std::u32string::npos) const {
        int w = 0;
        to = std::min(to, s.size());
        for (size_t i = from; i < to; ++i) {
            // A tab goes to the next stop strictly beyond w: with stops every 40, both 0 and 10
            // lead to 40, and 40 leads to 80. Stops count from `from`, so a position within a line
            // has to be measured from the line's start.
            if (s[i] == U'\t' && tab > 0)
                w = (w / tab + 1) * tab;
            else
                w += f.Get(s[i]).advance + d.s.charExtra;
        }
        return w;
    }
};

// Removes the '&' prefixes: "&&" is an '&', "&x" underlines x.
std::u32string StripPrefix(const std::u32string& s, int& prefixAt) {
    std::u32string out;
    prefixAt = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        // "a&b&&c" becomes "ab&c" with prefixAt 1. With several marked characters the last one
        // wins, and a lone '&' at the end is dropped.
        if (s[i] == U'&' && i + 1 < s.size()) {
            ++i;
            if (s[i] != U'&') prefixAt = static_cast<int>(out.size());
        } else if (s[i] == U'&') {
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

// Cuts a line to fit the width with "..." at its end.
void Ellipsis(Line& l, const Measure& m, int width) {
    // With characters 10 wide and dots 5 wide, a text of six characters cut to 45 keeps three: 30
    // + 15. If not even the dots fit, the line becomes "..." and stays wider than the rectangle.
    if (l.width <= width) return;
    const std::u32string dots = U"...";
    int dw = m.Width(dots);
    std::u32string t = l.text;
    while (!t.empty() && m.Width(t) + dw > width) t.pop_back();
    l.text = t + dots;
    l.width = m.Width(l.text);
    // Compared with the length before the dots, so that an underline whose character was cut off
    // does not end up under a dot.
    if (l.prefixAt >= static_cast<int>(t.size())) l.prefixAt = -1;
}

// Splits the text into paragraphs at line ends, strips the prefixes of each, then wraps it if
// asked. There is at least one line in the result, even for an empty text.
std::vector<Line> Layout(const std::u32string& all, UINT fmt, int width, const Measure& m) {
    std::vector<std::u32string> paras;
    // Line ends are dropped without a space in their place, so "a\r\nb" becomes "ab".
    if (fmt & DT_SINGLELINE) {
        std::u32string one;
        for (char32_t c : all)
            if (c != U'\r' && c != U'\n') one.push_back(c);
        paras.push_back(std::move(one));
    } else {
        std::u32string cur;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == U'\r' || all[i] == U'\n') {
                // CR LF is one line end; a CR or LF alone is one as well.
                if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') ++i;
                paras.push_back(std::move(cur));
                cur.clear();
            } else {
                cur.push_back(all[i]);
            }
        }
        paras.push_back(std::move(cur));
    }
    std::vector<Line> lines;
    bool wrap = (fmt & DT_WORDBREAK) && !(fmt & DT_SINGLELINE);
    for (auto& p : paras) {
        Line base;
        // Prefixes go before wrapping, so that the '&' takes no room in the line. prefixAt is at
        // first an index into the whole paragraph.
        base.text = (fmt & DT_NOPREFIX) ? std::move(p) : StripPrefix(p, base.prefixAt);
        if (!wrap) {
            base.width = m.Width(base.text);
            lines.push_back(std::move(base));
            continue;
        }
        // Break at spaces; a word wider than the line stays whole.
        const std::u32string& t = base.text;
        size_t start = 0;
        while (true) {
            size_t end = start, lastBreak = std::u32string::npos;
            int w = 0;  // the width of [start, end), grown one character at a time
            while (end < t.size()) {
                // The same tab and advance rule as Measure::Width, and the two must stay in step.
                // Repeating it here avoids measuring the line again from its start for each
                // character.
                int nw = (t[end] == U'\t' && m.tab > 0) ? (w / m.tab + 1) * m.tab
                                                        : w + m.f.Get(t[end]).advance + m.d.s.charExtra;
                // A space is noted as a break and never ends the scan, so spaces may hang over the
                // edge. With width 50 and characters 10 wide, "aaa bbb" stops at the second b
                // (60), goes back to the space at 3 and gives "aaa" and "bbb".
                if (t[end] == U' ') lastBreak = end;
                if (nw > width && t[end] != U' ') break;
                w = nw;
                ++end;
            }
            size_t cut = end;
            if (end < t.size()) {
                if (lastBreak != std::u32string::npos && lastBreak > start) {
                    cut = lastBreak;
                } else {
                    // A single word wider than the line: up to the next space.
                    cut = t.find(U' ', start);
                    if (cut == std::u32string::npos) cut = t.size();
                }
            }
            Line l;
            l.text = t.substr(start, cut - start);
            while (!l.text.empty() && l.text.back() == U' ') l.text.pop_back();
            l.width = m.Width(l.text);
            // Turns the paragraph index into one within this line: a mark at 5 in a line starting
            // at 4 becomes 1. Other lines keep -1.
            if (base.prefixAt >= static_cast<int>(start) && base.prefixAt < static_cast<int>(cut))
                l.prefixAt = base.prefixAt - static_cast<int>(start);
            lines.push_back(std::move(l));
            // Besides dropping the spaces at the break, this keeps the loop moving: cut can equal
            // start only when a space stands there or the text is at its end. Trailing spaces
            // produce no extra line.
            start = cut;
            while (start < t.size() && t[start] == U' ') ++start;
            if (start >= t.size()) break;
        }
    }
    return lines;
}

// A piece of a line as its characters read once written out as UTF-16
// again: a high surrogate that came to stand before a low one (a prefix
// taken out between them) is one character from here on.
bool SplitPair(std::u32string_view piece) {
    for (size_t i = 0; i + 1 < piece.size(); ++i)
        if (piece[i] >= 0xD800 && piece[i] < 0xDC00 && piece[i + 1] >= 0xDC00 && piece[i + 1] < 0xE000) return true;
    return false;
}

// A pair parted by '&' is decoded as two lone surrogates, and stripping the prefix brings them
// together. Writing the piece out and decoding it again gives the one glyph meant.
std::u32string Rejoined(std::u32string_view piece) {
    if (!SplitPair(piece)) return std::u32string(piece);
    std::u16string u16;
    for (char32_t c : piece) {
        // 0x1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200 and gives the pair
        // D83D, DE00.
        if (c >= 0x10000) {
            u16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            u16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            u16.push_back(static_cast<char16_t>(c));
        }
    }
    return Chars(u16.data(), u16.size());
}

// A line's pieces, each where the tab stops put it: tabs are gaps.
void DrawPieces(DC& d, RealFont& f, const Measure& m, const Line& l, int x, int y) {
    const std::u32string_view text = l.text;
    size_t from = 0;
    // The index runs to text.size() inclusive, so the end of the line closes the last piece as a
    // tab would. Neighbouring tabs leave empty pieces, which are skipped.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != U'\t') continue;
        if (i > from)
            Run(d, f, x + m.Width(l.text, 0, from), y, Rejoined(text.substr(from, i - from)), nullptr, nullptr, false,
                true);
        from = i + 1;
    }
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

UINT SetTextAlign(HDC dc, UINT align) {
    auto d = LookupDC(dc);
    if (!d) return static_cast<UINT>(GDI_ERROR);
    UINT old = d->s.textAlign;
    d->s.textAlign = align;
    return old;
}

UINT GetTextAlign(HDC dc) {
    auto d = LookupDC(dc);
    return d ? d->s.textAlign : static_cast<UINT>(GDI_ERROR);
}

int SetTextCharacterExtra(HDC dc, int extra) {
    auto d = LookupDC(dc);
    if (!d) return static_cast<int>(0x80000000);
    int old = d->s.charExtra;
    d->s.charExtra = extra;
    return old;
}

int GetTextCharacterExtra(HDC dc) {
    auto d = LookupDC(dc);
    return d ? d->s.charExtra : static_cast<int>(0x80000000);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    // Must come before the cast, which would turn a negative count into a huge unsigned one.
    if (count < 0) return FALSE;
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
    auto d = LookupDC(dc);
    // A null text is accepted when count is 0, which lets a caller fill just the opaque rectangle.
    if (!d || (count && !text)) return FALSE;
    auto f = FontOf(*d);
    if (!f) return FALSE;
    std::u32string s = Chars(text, count);
    const RECT* opaque = (options & ETO_OPAQUE) ? rect : nullptr;
    // Run clips only to an opaque rectangle, so this case narrows the clip itself and restores it
    // afterwards. ETO_CLIPPED without a rectangle has no effect.
    if (!opaque && (options & ETO_CLIPPED) && rect) {
        // Clipped without opaque: clip to the rectangle, fill cells per the mode.
        std::optional<Rgn> keep = d->s.clip;
        Rgn r = DeviceRect(*d, *rect);
        d->s.clip = keep ? Rgn::Combine(*keep, r, RGN_AND) : r;
        d->InvalidateClip();
        Run(*d, *f, x, y, s, dx, nullptr, false, true);
        d->s.clip = keep;
        d->InvalidateClip();
        return TRUE;
    }
    // With an opaque rectangle the cell fill is switched off, as the rectangle is the background;
    // without one the background mode decides.
    Run(*d, *f, x, y, s, dx, opaque, (options & ETO_CLIPPED) != 0, opaque == nullptr);
    return TRUE;
}

// Lays the text out into lines, then either measures them or draws each through Run. The DC's clip
// and text alignment are changed during drawing and put back before returning.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT ioRect, UINT format) {
    auto d = LookupDC(dc);
    if (!d || !ioRect || (!text && count != 0)) return 0;
    // Works on a clamped copy, which keeps the differences of its edges in range; the caller's
    // rectangle is written only for DT_CALCRECT.
    RECT clamped{ClampCoord(ioRect->left), ClampCoord(ioRect->top), ClampCoord(ioRect->right),
                 ClampCoord(ioRect->bottom)};
    LPRECT rect = &clamped;
    auto f = FontOf(*d);
    if (!f) return 0;
    std::u32string all = Chars(text, Length(text, count));
    // DT_TABSTOP takes the stop distance, in average character widths, from the second byte of
    // format; 0 falls back to 8. A 4 there with an average width of 7 gives stops every 28, used
    // only with DT_EXPANDTABS.
    int tabChars = (format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) : 8;
    if (tabChars <= 0) tabChars = 8;
    Measure m{*d, *f, (format & DT_EXPANDTABS) ? tabChars * f->aveWidth : 0};
    int width = rect->right - rect->left;
    std::vector<Line> lines = Layout(all, format, width, m);
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
        for (auto& l : lines) Ellipsis(l, m, width);
    int lineH = f->ascent + f->descent + ((format & DT_EXTERNALLEADING) ? f->externalLeading : 0);
    int total = lineH * static_cast<int>(lines.size());
    // Measuring comes after the ellipses, so it reports the widths that would be drawn. Only right
    // and bottom change, and nothing is drawn.
    if (format & DT_CALCRECT) {
        int maxW = 0;
        for (auto& l : lines) maxW = std::max(maxW, l.width);
        ioRect->right = ClampCoord(int64_t(rect->left) + maxW);
        ioRect->bottom = ClampCoord(int64_t(rect->top) + total);
        return total;
    }
    int y = rect->top;
    bool single = (format & DT_SINGLELINE) != 0;
    // Vertical placement applies to single lines only. In a rectangle 40 high a line of 16 starts
    // 12 below the top, and the call returns 28, the distance from the top to the line's bottom.
    if (single && (format & DT_VCENTER))
        y = rect->top + (rect->bottom - rect->top - total) / 2;
    else if (single && (format & DT_BOTTOM))
        y = rect->bottom - total;
    std::optional<Rgn> keep = d->s.clip;
    if (!(format & DT_NOCLIP)) {
        Rgn r = DeviceRect(*d, *rect);
        d->s.clip = keep ? Rgn::Combine(*keep, r, RGN_AND) : r;
        d->InvalidateClip();
    }
    UINT align = d->s.textAlign;
    // Run must read x and yy as a top left corner. This also clears TA_UPDATECP, which would make
    // it ignore both and move the current position.
    d->s.textAlign = TA_LEFT | TA_TOP;
    int yy = y;
    for (auto& l : lines) {
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (width - l.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - l.width;
        if (l.text.find(U'\t') == std::u32string::npos && !SplitPair(l.text)) {
            if (!l.text.empty()) Run(*d, *f, x, yy, l.text, nullptr, nullptr, false, true);
        } else {
            DrawPieces(*d, *f, m, l, x, yy);
        }
        // The index can lie past the end when the marked character was a space trimmed off by the
        // wrapping.
        if (l.prefixAt >= 0 && l.prefixAt < static_cast<int>(l.text.size())) {
            // Measured from the start of the line, so tabs before the marked character count as
            // they do in DrawPieces.
            int ux = x + m.Width(l.text, 0, static_cast<size_t>(l.prefixAt));
            int uw = m.Width(l.text, static_cast<size_t>(l.prefixAt), static_cast<size_t>(l.prefixAt) + 1);
            Paint ink = SolidPaint(*d->s.bitmap, d->s.textColor, R2_COPYPEN);
            PaintSpan(*d, d->SY(yy + f->ascent + f->underlinePos), d->SX(ux), d->SX(ux + uw), ink);
        }
        yy += lineH;
    }
    d->s.textAlign = align;
    if (!(format & DT_NOCLIP)) {
        d->s.clip = keep;
        d->InvalidateClip();
    }
    return (single && (format & (DT_VCENTER | DT_BOTTOM))) ? (y - rect->top + total) : total;
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
    auto d = LookupDC(dc);
    if (!d || count < 0 || (count && !text)) return FALSE;
    auto f = FontOf(*d);
    if (!f) return FALSE;
    // Extents are per UTF-16 unit, as callers index them; a pair counts once.
    int w = 0, n = 0;
    // Once a character does not fit, counting stops for good, even if a negative character extra
    // later makes the extent smaller again.
    bool fitting = true;
    for (int i = 0; i < count; ++i) {
        char32_t c = text[i];
        bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < count;
        if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        w += f->Get(c).advance + d->s.charExtra;
        if (dx) dx[i] = w;
        // Both units of a pair get the extent after the whole character, and n counts both. A pair
        // 12 wide followed by a character of 6 gives 12, 12, 18; with maxExtent 15 the fit is 2.
        if (pair) {
            ++i;
            if (dx) dx[i] = w;
        }
        if (fitting && w <= maxExtent)
            n = i + 1;
        else
            fitting = false;
    }
    if (fit) *fit = n;
    if (size) *size = SIZE{w, f->ascent + f->descent};
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    if (!size) return FALSE;
    return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextExtentPointW(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    return GetTextExtentPoint32W(dc, text, count, size);
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW tm) {
    auto d = LookupDC(dc);
    if (!d || !tm) return FALSE;
    auto f = FontOf(*d);
    if (!f) return FALSE;
    *tm = TEXTMETRICW{};
    tm->tmHeight = f->ascent + f->descent;
    tm->tmAscent = f->ascent;
    tm->tmDescent = f->descent;
    tm->tmInternalLeading = f->internalLeading;
    tm->tmExternalLeading = f->externalLeading;
    tm->tmAveCharWidth = f->aveWidth;
    tm->tmMaxCharWidth = f->maxWidth;
    tm->tmWeight = f->weight;
    tm->tmOverhang = 0;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = f->italic ? 1 : 0;
    tm->tmUnderlined = f->underline ? 1 : 0;
    tm->tmStruckOut = f->strikeOut ? 1 : 0;
    // The low bit set means a variable pitch; 0x06 marks a TrueType outline
    // font (bitmap faces have neither bit).
    tm->tmPitchAndFamily =
        static_cast<BYTE>((f->fixedPitch ? 0 : 1) | (f->outline ? 0x06 : 0) | (f->fixedPitch ? FF_MODERN : FF_SWISS));
    tm->tmCharSet = ANSI_CHARSET;
    return TRUE;
}

BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC abc) {
    auto d = LookupDC(dc);
    // The order test comes before the subtraction, which is unsigned and would wrap. abc needs
    // last - first + 1 entries, at most 65536.
    if (!d || !abc || last < first || last - first > 0xFFFF) return FALSE;
    auto f = FontOf(*d);
    if (!f) return FALSE;
    for (UINT c = first; c <= last; ++c) {
        const Glyph& g = f->Get(c);
        ABC& a = abc[c - first];
        // A glyph without pixels, such as a space, reports a black box of 1, and abcC makes up the
        // rest: an advance of 5 gives 0, 1, 4. In both branches the three widths add up to the
        // advance.
        if (g.width == 0) {
            a.abcA = 0;
            a.abcB = 1;
            a.abcC = g.advance - 1;
        } else {
            a.abcA = g.left;
            a.abcB = static_cast<UINT>(g.width);
            a.abcC = g.advance - g.left - g.width;
        }
    }
    return TRUE;
}

BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths) {
    auto d = LookupDC(dc);
    if (!d || !widths || last < first || last - first > 0xFFFF) return FALSE;
    auto f = FontOf(*d);
    if (!f) return FALSE;
    // The font's own advances; the DC's character extra, which the extent queries add, is left
    // out.
    for (UINT c = first; c <= last; ++c) widths[c - first] = f->Get(c).advance;
    return TRUE;
}

int GetTextFaceW(HDC dc, int count, LPWSTR face) {
    auto d = LookupDC(dc);
    if (!d || !d->s.font) return 0;
    // The name comes from the logical font the caller asked for, not from the face that was
    // matched to it.
    const WCHAR* name = d->s.font->lf.lfFaceName;
    int n = 0;
    while (n < LF_FACESIZE && name[n]) ++n;
    // A null buffer asks for the size needed, terminator included; with a buffer the result leaves
    // the terminator out. "Arial" gives 6 for null, and with count 4 it stores "Ari" and returns
    // 3.
    if (!face) return n + 1;
    if (count <= 0) return 0;
    int k = std::min(n, count - 1);
    std::copy(name, name + k, face);
    face[k] = 0;
    return k;
}
