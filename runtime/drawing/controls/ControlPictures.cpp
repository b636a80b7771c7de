// The controls' pictures drawn by code: a painter per knob and per button
// style, each result entered as a bitmap resource under its number.
#include "platform/platform.h"

#include "runtime/drawing/controls/ControlPictures.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Resources.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/shell/drawing/VOImage.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// Draws the pictures of buttons and gauge knobs with GDI calls and draws the knobs for the gauges.
// RegisterControlPictures only enters a small maker function for each picture number; nothing is
// painted at that point. A maker turns its template index into a style and state, or into a knob
// index, and passes a painter to PaintedPicture, which supplies the bitmap and the DC. The
// gaugeknob functions load knobs by number into a cache shared under one lock, so registration has
// to come before the first lookup of a knob.
constexpr COLORREF kMagenta = 0xFF00FF, kWhite = 0xFFFFFF;

// ---- small drawing helpers ---------------------------------------------------------------------

COLORREF Shade(COLORREF c, int delta) {
    // Each channel is clamped by itself, since a plain cast to BYTE would wrap: 0x30 with delta
    // -80 is 48 - 80 = -32, which is held at 0 instead of becoming 224.
    auto channel = [&](int v) { return static_cast<BYTE>(v + delta < 0 ? 0 : v + delta > 255 ? 255 : v + delta); };
    return RGB(channel(GetRValue(c)), channel(GetGValue(c)), channel(GetBValue(c)));
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void Path(HDC dc, COLORREF colour, int width, const POINT* points, int count) {
    HPEN pen = CreatePen(PS_SOLID, width, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, points, count);
    // A pen must not be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Line(HDC dc, COLORREF colour, int x1, int y1, int x2, int y2, int width = 1) {
    const POINT points[2] = {{x1, y1}, {x2, y2}};
    Path(dc, colour, width, points, 2);
}

// A filled shape; edge == fill draws no outline.
template <class Shape>
void Filled(HDC dc, COLORREF fill, COLORREF edge, Shape&& shape) {
    HBRUSH brush = CreateSolidBrush(fill);
    // With equal colours the stock null pen is used. It belongs to the system, which is why only a
    // created pen is deleted at the end.
    HPEN pen = edge == fill ? static_cast<HPEN>(GetStockObject(NULL_PEN)) : CreatePen(PS_SOLID, 1, edge);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    shape();
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    if (edge != fill) DeleteObject(pen);
}

void Disc(HDC dc, COLORREF fill, COLORREF edge, int l, int t, int r, int b) {
    Filled(dc, fill, edge, [&] { Ellipse(dc, l, t, r, b); });
}

void Block(HDC dc, COLORREF fill, COLORREF edge, int l, int t, int r, int b, int round) {
    Filled(dc, fill, edge, [&] { RoundRect(dc, l, t, r, b, round, round); });
}

// A 32-bit picture of w x h painted by paint on the background colour.
template <class Paint>
HBITMAP Picture(int w, int h, COLORREF background, Paint&& paint) {
    return PaintedPicture(w, h, background, paint);
}

// ---- gauge knobs -------------------------------------------------------------------------------

constexpr COLORREF kKnobFaces[8] = {0xC0C0C0, 0xB07040, 0x40A040, 0x3030C0, 0x30C0E0, 0x404040, 0x2080F0, 0xE0C080};

// A raised block with a grip of three grooves across the way it travels:
// 1010 to 1013 stand upright (horizontal gauges), 1014 to 1017 lie flat.
HBITMAP LinearKnob(int index) {
    // Index 0 to 3 gives 20 x 32 and 4 to 7 gives 32 x 20. The outermost ring of pixels keeps the
    // magenta background and so stays transparent.
    const bool upright = index < 4;
    const int w = upright ? 20 : 32, h = upright ? 32 : 20;
    return Picture(w, h, kMagenta, [&](HDC dc) {
        const COLORREF face = kKnobFaces[index], light = Shade(face, 60), dark = Shade(face, -80);
        Fill(dc, RECT{1, 1, w - 1, h - 1}, face);
        const POINT lit[3] = {{1, h - 2}, {1, 1}, {w - 2, 1}};
        // GDI leaves out the last point of a polyline, so the dark edge is led on to x = 0 in
        // order to colour x = 1 as well.
        const POINT shaded[3] = {{w - 2, 1}, {w - 2, h - 2}, {0, h - 2}};
        Path(dc, light, 1, lit, 3);
        Path(dc, dark, 1, shaded, 3);
        // A groove is a dark line with a light one beside it. With w = 20 the dark lines stand at
        // x = 6, 10 and 14, the light ones at 7, 11 and 15.
        for (int k = -1; k <= 1; ++k) {
            if (upright) {
                Line(dc, dark, w / 2 + k * 4, 5, w / 2 + k * 4, h - 5);
                Line(dc, light, w / 2 + k * 4 + 1, 5, w / 2 + k * 4 + 1, h - 5);
            } else {
                Line(dc, dark, 5, h / 2 + k * 4, w - 5, h / 2 + k * 4);
                Line(dc, light, 5, h / 2 + k * 4 + 1, w - 5, h / 2 + k * 4 + 1);
            }
        }
    });
}

// A domed disc: a darker rim, the face and a highlight towards the top left.
HBITMAP RoundKnob(int index) {
    const int s = 32;
    return Picture(s, s, kWhite, [&](HDC dc) {
        const COLORREF face = kKnobFaces[index];
        Disc(dc, Shade(face, -60), Shade(face, -100), 0, 0, s, s);
        Disc(dc, face, face, 2, 2, s - 2, s - 2);
        Disc(dc, Shade(face, 70), Shade(face, 70), s / 5, s / 5, s / 2, s / 2);
    });
}

// ---- button style pictures ---------------------------------------------------------------------

// The styles with pictures; state 0 normal (or the first position), 1
// pressed (the second), 2 checked (the third).
constexpr BYTE kStyles[] = {2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,
                            18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,
                            34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  100, 101, 102, 103, 104,
                            105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120};
// 64 styles, 2 to 44 and 100 to 120; with three states each the makers use the indexes 0 to 191.
constexpr size_t kStyleCount = sizeof(kStyles) / sizeof(kStyles[0]);

// The colour a style's letter names: yellow, blue, green, red, neutral.
COLORREF StyleColour(int style) {
    // COLORREF keeps red in the low byte and blue in the high one, so 0x00D0F0 is yellow and
    // 0xD06020 is blue.
    static const COLORREF fourColours[4] = {0x00D0F0, 0xD06020, 0x30B040, 0x2020D0};  // y, b, g, r
    static const COLORREF fiveColours[5] = {0xD06020, 0x2020D0, 0x00D0F0, 0x30B040, 0xA0A0A0};  // b, r, y, g, n
    // The colours repeat in table order within a range: style 14 gives (14 - 5) % 4 = 1, blue, and
    // style 23 gives (23 - 21) % 5 = 2, yellow. The two tables differ in order, so an index from
    // one range means nothing in the other table.
    if (style >= 5 && style <= 20) return fourColours[(style - 5) % 4];
    if (style >= 21 && style <= 30) return fiveColours[(style - 21) % 5];
    if (style >= 33 && style <= 42) return fiveColours[(style - 33) % 5];
    if (style == 31 || style == 43) return 0x404040;
    return 0x909090;
}

void Emergency(HDC dc, int s, int state) {
    Disc(dc, 0x00D0F0, 0x006080, 1, 1, s - 1, s - 1);
    // A pressed head is drawn two pixels smaller on each side, 14 instead of 12 for s = 48, and
    // loses its highlight, so that it seems to lie deeper.
    const int inset = state == 1 ? s / 4 + 2 : s / 4;
    const COLORREF red = state == 2 ? 0x3030FF : 0x1010C0;
    Disc(dc, Shade(red, -60), Shade(red, -90), inset, inset, s - inset, s - inset);
    Disc(dc, red, red, inset + 2, inset + 2, s - inset - 2, s - inset - 2);
    if (state != 1) Disc(dc, Shade(red, 90), Shade(red, 90), inset + 4, inset + 4, s / 2, s / 2);
}

void Lamp(HDC dc, int s, int style, int state, bool led) {
    const COLORREF colour = StyleColour(style), lit = state == 2 ? Shade(colour, 40) : Shade(colour, -110);
    const int inset = led ? s / 4 : 2;
    Disc(dc, 0x303030, 0x101010, inset - 2, inset - 2, s - inset + 2, s - inset + 2);
    Disc(dc, lit, lit, inset, inset, s - inset, s - inset);
    if (state == 2) Disc(dc, Shade(lit, 100), Shade(lit, 100), s / 3, s / 3, s / 2, s / 2);
}

// A raised (or, pressed, sunken) face; checked adds a lit strip.
void Face(HDC dc, int w, int h, COLORREF colour, int state, bool round) {
    const COLORREF light = Shade(colour, 70), dark = Shade(colour, -90);
    const bool sunken = state == 1;
    if (round) {
        // The edge comes from overlap: the second shape ends two pixels short at the right and the
        // bottom, so the first one shows there, and the third covers the middle. Swapping light
        // and dark turns a raised edge into a sunken one.
        Disc(dc, sunken ? light : dark, sunken ? light : dark, 1, 1, w - 1, h - 1);
        Disc(dc, sunken ? dark : light, sunken ? dark : light, 1, 1, w - 3, h - 3);
        Disc(dc, colour, colour, 4, 4, w - 4, h - 4);
    } else {
        Block(dc, sunken ? light : dark, sunken ? light : dark, 1, 1, w - 1, h - 1, 8);
        Block(dc, sunken ? dark : light, sunken ? dark : light, 1, 1, w - 3, h - 3, 8);
        Block(dc, colour, colour, 4, 4, w - 4, h - 4, 6);
    }
    if (state == 2) Block(dc, Shade(colour, 120), Shade(colour, 120), w / 4, h / 2 - 2, w - w / 4, h / 2 + 2, 4);
}

// A round selector with its lever at the left, the middle or the right.
void Selector(HDC dc, int s, int state, bool toggle) {
    Disc(dc, 0x606060, 0x202020, 1, 1, s - 1, s - 1);
    Disc(dc, 0xB0B0B0, 0xB0B0B0, 5, 5, s - 5, s - 5);
    // The angle is measured from straight up, so the sine goes to x, and the cosine is subtracted
    // from y, which grows downwards. With s = 48 the centre is 24 and the lever 17 long; it ends
    // at (12, 12), (24, 7) or (36, 12).
    const double angle = (state == 0 ? -45.0 : state == 1 ? 0.0 : 45.0) * 3.14159265358979 / 180.0;
    const int c = s / 2, len = s / 2 - 7;
    const int x = c + static_cast<int>(std::lround(len * std::sin(angle)));
    const int y = c - static_cast<int>(std::lround(len * std::cos(angle)));
    Line(dc, toggle ? 0x2020C0 : 0x202020, c, c, x, y, toggle ? 5 : 4);
    Disc(dc, 0x303030, 0x303030, c - 3, c - 3, c + 3, c + 3);
}

HBITMAP StylePicture(int style, int state) {
    // The wide styles all end in the last branch below, so the painters that take a single side
    // length get a square picture.
    const bool wide = (style >= 33 && style <= 44);
    const int w = wide ? 64 : 48, h = wide ? 32 : 48;
    return Picture(w, h, kMagenta, [&](HDC dc) {
        // The order of the tests counts: 100 and above must be caught before the last branch,
        // which takes what is left, 21 to 44.
        if (style >= 2 && style <= 4)
            Emergency(dc, w, state);
        else if (style >= 5 && style <= 12)
            Lamp(dc, w, style, state, style >= 9);
        else if (style >= 13 && style <= 20)
            Face(dc, w, h, StyleColour(style), state, true);
        else if (style >= 100)
            Selector(dc, w, state, style == 103 || style == 104);
        else
            Face(dc, w, h, StyleColour(style), state, false);
    });
}

// Each registered number gets a maker of its own: the resource table takes
// plain functions.
template <size_t I>
HBITMAP MakeStylePicture() {
    // Index 9 is style 5 in state 0, index 11 the same style in state 2. RegisterStylePictures
    // splits the index in the same way; if the two differed, a number would show another style's
    // picture.
    return StylePicture(kStyles[I / 3], static_cast<int>(I % 3));
}
template <size_t I>
HBITMAP MakeLinearKnob() {
    return LinearKnob(static_cast<int>(I));
}
template <size_t I>
HBITMAP MakeRoundKnob() {
    return RoundKnob(static_cast<int>(I));
}

template <size_t... I>
void RegisterStylePictures(std::index_sequence<I...>) {
    auto one = [](size_t index, plat::BitmapResourceMaker maker) {
        const int style = kStyles[index / 3], state = static_cast<int>(index % 3);
        // Lights and LEDs have no pressed picture: the normal one stands for it.
        if (state == 1 && style >= 5 && style <= 12) return;
        // Style 5 has the base 1471, so its normal picture is entered as 1471 and its lit one as
        // 1473, while 1472 is left out.
        plat::RegisterBitmapResource(static_cast<UINT>(CDrawButton::StylePictureBase(static_cast<BYTE>(style)) + state),
                                     maker);
    };
    (one(I, &MakeStylePicture<I>), ...);
}

template <size_t... I>
void RegisterKnobs(std::index_sequence<I...>) {
    (plat::RegisterBitmapResource(static_cast<UINT>(1010 + I), &MakeLinearKnob<I>), ...);
    (plat::RegisterBitmapResource(static_cast<UINT>(10010 + I), &MakeRoundKnob<I>), ...);
}

}  // namespace

HBITMAP PaintedPicture(int w, int h, COLORREF background, const std::function<void(HDC)>& paint) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    Fill(dc, RECT{0, 0, w, h}, background);
    paint(dc);
    // The bitmap has to leave the DC before it is handed out, since a bitmap can be selected into
    // only one DC at a time. From then on it belongs to the caller.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

void RegisterControlPictures() {
    static std::once_flag once;
    // A second thread that arrives during the first call waits here until everything is
    // registered.
    std::call_once(once, [] {
        RegisterStylePictures(std::make_index_sequence<kStyleCount * 3>{});
        RegisterKnobs(std::make_index_sequence<8>{});
        RegisterButtonIcons();
    });
}

namespace gaugeknob {
namespace {

std::mutex& Lock() {
    // Never deleted, so that a draw during the destruction of static objects still finds a live
    // mutex.
    static auto* const lock = new std::mutex;
    return *lock;
}

// Never destroyed: screens of static lifetime may still draw late.
CVOImage* Find(int number) {
    // The caller must hold Lock(), for the map has no protection of its own. Entries are not
    // removed, so a returned pointer stays valid.
    static auto* const cache = new std::map<int, std::unique_ptr<CVOImage>>;
    const bool linear = number >= 1010 && number <= 1017, round = number >= 10010 && number <= 10017;
    if (!linear && !round) return nullptr;
    auto it = cache->find(number);
    if (it != cache->end()) return it->second.get();
    auto image = std::make_unique<CVOImage>();
    // A failed load is kept as null and not tried again, so whatever the load needs must be in
    // place before the first lookup.
    if (!image->LoadFromResource(static_cast<WORD>(number))) image.reset();
    return ((*cache)[number] = std::move(image)).get();
}

}  // namespace

bool Exists(int number) {
    std::lock_guard<std::mutex> guard(Lock());
    // The question itself loads the picture, so the first one for a number costs as much as a
    // load.
    return Find(number) != nullptr;
}

bool Draw(HDC dc, int number, const RECT& rect) {
    std::lock_guard<std::mutex> guard(Lock());
    CVOImage* image = Find(number);
    if (!image) return false;
    // An empty or inverted rect draws nothing but still gives true, since the result only tells
    // whether the picture exists.
    if (rect.right > rect.left && rect.bottom > rect.top)
        image->Draw(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    number >= 10010 ? kWhite : kMagenta);
    return true;
}

}  // namespace gaugeknob
