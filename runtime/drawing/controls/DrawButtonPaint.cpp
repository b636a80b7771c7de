// Button layout and painting: frames, marks, style pictures, captions.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawButton.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/DC.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/StackedLines.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/shell/drawing/VOImage.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Lays out and paints a button of any kind, from plain push buttons to radio groups and group
// boxes. RecalcLayout divides DrawRect into InnerRect for the caption, FaceRect for marks or the
// style picture, and ImageRect for state images. Draw and DrawText then only read those
// rectangles, so a change to the position, border, font, text or kind needs a new layout before
// the next paint. Both sides take the caption from GetCaption, which keeps the measured text and
// the drawn text the same. Decoded style pictures are shared by the whole process under a lock,
// while everything else belongs to the button.
struct FontDC {
    // Takes ownership of the font. A null font selects the stock system font, which the destructor
    // leaves alone.
    FontDC(HFONT font) : dc(CreateCompatibleDC(nullptr)), font(font) {
        old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    }
    // The old font goes back first, because GDI does not delete an object that is still selected
    // into a DC.
    ~FontDC() {
        SelectObject(dc, old);
        if (font) DeleteObject(font);
        DeleteDC(dc);
    }
    // The height of one digit serves as the line height for the whole layout.
    int TextHeight() {
        SIZE size{};
        GetTextExtentPoint32W(dc, u"8", 1, &size);
        return size.cy;
    }
    // Lines and width of the text wrapped to the given width.
    void Wrap(const CString& text, int width, int lineHeight, int& lines, int& widest) {
        // The width is at least 1, so a face squeezed to nothing still gives DrawTextW a usable
        // rectangle.
        RECT r{0, 0, std::max(width, 1), 0};
        ::DrawTextW(dc, text.GetString(), text.GetLength(), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        // Rounds up to whole lines: 33 pixels of text at a line height of 16 give (33 + 15) / 16 =
        // 3. The result is at least 1, also when the line height is zero.
        lines = std::max(1, lineHeight > 0 ? static_cast<int>((r.bottom - r.top + lineHeight - 1) / lineHeight) : 1);
        widest = r.right - r.left;
    }
    HDC dc;
    HFONT font;
    HGDIOBJ old;
};

// Gives the side of a check or radio mark. A face 120 wide yields 12, 20 or 30 for kinds 0, 1 and
// 2. Other kinds use the custom size times the zoom, held between 0 and the face width, so 40 at
// zoom 1.5 gives 60.
int MarkSize(BYTE kind, DWORD custom, int faceWidth, double zoom) {
    switch (kind) {
    case 0: return faceWidth / 10;
    case 1: return faceWidth / 6;
    case 2: return faceWidth / 4;
    default:
        return static_cast<int>(
            std::clamp(RoundHalfAway(custom * zoom), 0.0, static_cast<double>(std::max(faceWidth, 0))));
    }
}

// Style pictures are decoded once per process, shared by every screen thread.
std::mutex g_pictureLock;
std::map<int, std::unique_ptr<CVOImage>>& Pictures() {
    static std::map<int, std::unique_ptr<CVOImage>> pictures;
    return pictures;
}

// Returns a pointer that the map keeps owning, or null if neither resource loads. The lock is held
// while decoding, so two threads cannot load the same picture twice.
CVOImage* StylePicture(int number) {
    std::lock_guard<std::mutex> lock(g_pictureLock);
    auto& pictures = Pictures();
    auto it = pictures.find(number);
    if (it != pictures.end()) return it->second.get();
    auto image = std::make_unique<CVOImage>();
    // A state without a picture of its own shows the one numbered below it.
    if (!image->LoadFromResource(static_cast<WORD>(number)) && !image->LoadFromResource(static_cast<WORD>(number - 1)))
        image.reset();
    // A failed load is stored as null too, so later paints find the entry and do not try the
    // resource again.
    return (pictures[number] = std::move(image)).get();
}

}  // namespace

// The order of the tests sets the priority: disabled beats everything, then the tristate position,
// then pressed, then checked. For a radio group, PressedOption equal to NumOptBtn means that no
// option is held down.
CString CDrawButton::GetStateImageName() const {
    if (!Clickable || !Enabled) return Images[imageDisable];
    if (IsTristate()) return Images[Position == 0 ? imageUp : Position == 1 ? imageDown : imageChecked];
    if (ButtonKind == radio ? PressedOption != NumOptBtn : Pressed) return Images[imageDown];
    if (Checked) return Images[imageChecked];
    return Images[imageUp];
}

// Returns the part of the text that belongs in InnerRect. A radio group keeps its title and option
// labels in one string, so "Mode|Auto|Manual" gives "Mode" here, and DrawText cuts out the rest.
CString CDrawButton::GetCaption() {
    if (ButtonKind == hotregion || Text.IsEmpty()) return CString();
    CString caption = NoTranslate || !Screen ? Text : GetTranslatedText(Text);
    if (ButtonKind == radio) {
        const int bar = caption.Find(u'|');
        if (bar >= 0) caption = caption.Left(bar);
    }
    return caption;
}

// Adds the state to the first picture number of the style. For a tristate button with CentralZero,
// positions 0, 1 and 2 add 1, 0 and 2; without it they add 0, 1 and 2. Other buttons add 1 when
// pressed, else 2 when checked.
int CDrawButton::GetStylePictureNumber() const {
    const int base = StylePictureBase(PushStyleEx2);
    if (!base) return 0;
    if (IsTristate()) {
        const bool first = CentralZero ? Position == 0 : Position == 1;
        return base + (first ? 1 : Position == 2 ? 2 : 0);
    }
    return base + (Pressed ? 1 : Checked ? 2 : 0);
}

void CDrawButton::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    // Layout starts from DrawRect, so it has to follow the base class's handling of the new
    // position.
    RecalcLayout(TRUE);
}

void CDrawButton::SetPosition(const RECT& rect) {
    // Compared before the base call, which may already store the new rectangle in LogicalRect.
    const bool changed = !EqualRect(&rect, &LogicalRect);
    CDrawObj::SetPosition(rect);
    if (changed) RecalcLayout(TRUE);
}

void CDrawButton::SetLogicalRect(const RECT& rect) {
    if (EqualRect(&rect, &LogicalRect)) return;
    CDrawObj::SetLogicalRect(rect);
    RecalcLayout(TRUE);
}

// Rebuilds all the layout rectangles from DrawRect and returns the argument unchanged. The caption
// is measured with the scaled font, so the result depends on the zoom as well.
BOOL CDrawButton::RecalcLayout(BOOL value) {
    RECT r = DrawRect;
    if (Border) InflateRect(&r, -4, -4);
    FontDC fdc(CreateScaledFont());
    const int h = fdc.TextHeight();
    InnerRect = r;
    DeflateTextMargins(InnerRect);
    ImageRect = RECT{};
    FaceRect = r;
    RowHeight = 0;
    const CString caption = GetCaption();
    // Measures against the current width of InnerRect, so each case must narrow that rectangle
    // before calling this. An empty caption counts as one line of width 0.
    auto wrap = [&](int& lines, int& widest) {
        lines = 1;
        widest = 0;
        if (!caption.IsEmpty()) fdc.Wrap(caption, InnerRect.right - InnerRect.left, h, lines, widest);
    };
    const int faceHeight = r.bottom - r.top;
    switch (ButtonKind) {
    case push: {
        InflateRect(&InnerRect, -6, -4);
        // Looks at the names for all states rather than the current one, so the caption keeps its
        // place when the state changes.
        const bool anyImage =
            std::any_of(std::begin(Images), std::end(Images), [](const CString& s) { return !s.IsEmpty(); });
        if (anyImage) {
            ImageRect = r;
            // With both a picture and a caption, and no overlap allowed, the picture gets the left
            // half and the caption the right.
            if (!BtnImageOverlap && !Text.IsEmpty()) {
                const int middle = InnerRect.left + (InnerRect.right - InnerRect.left) / 2;
                ImageRect.right = middle;
                InnerRect.left = middle;
            }
        }
        // These styles show a picture in FaceRect, so the caption takes its own band and the
        // picture keeps what is left.
        if (PushStyleEx2 >= 2 && PushStyleEx2 != 255 && !Text.IsEmpty()) {
            int lines = 1, widest = 0;
            wrap(lines, widest);
            // Two lines at height 16 need 2 * (16 + 4) = 40 pixels. The band never exceeds the
            // face height.
            const int band = std::min(lines * (h + 4), faceHeight);
            switch (GetTextAlign()) {
            case 1:
            case 3:
            case 4:
                InnerRect.bottom = InnerRect.top + band;
                FaceRect.top = InnerRect.top + band;
                break;
            case 2:
                InnerRect.top = InnerRect.bottom - band;
                FaceRect.bottom = InnerRect.bottom - band;
                break;
            case 5:
            case 6: {
                // Alignments 5 and 6 centre the band vertically and put the picture beside the
                // text. With InnerRect.left at 10 and a widest line of 60, alignment 5 starts the
                // picture at 74. The limits in both branches stop the picture's edges from
                // crossing when the text is too wide.
                const int mid = (InnerRect.top + InnerRect.bottom) / 2;
                InnerRect.top = mid - band / 2;
                InnerRect.bottom = InnerRect.top + band;
                if (GetTextAlign() == 5)
                    FaceRect.left = std::min(FaceRect.right, static_cast<LONG>(InnerRect.left + widest + 4));
                else
                    FaceRect.right = std::max(FaceRect.left, static_cast<LONG>(InnerRect.right - (widest + 4)));
                break;
            }
            default: break;
            }
        }
        break;
    }
    case check: {
        const int s = MarkSize(RadioCheckSize, CustomRadioCheckSize, FaceRect.right - FaceRect.left, ZoomX);
        // FaceRect shrinks to the column for the mark, and the caption begins two pixels to its
        // right.
        FaceRect.right = FaceRect.left + s;
        InnerRect.left = FaceRect.right + 2;
        break;
    }
    case radio: {
        if (!Text.IsEmpty()) {
            int lines = 1, widest = 0;
            wrap(lines, widest);
            const int band = std::min(lines * h + 4, faceHeight);
            // The title sits in a band on top, and the options share the height below it.
            InnerRect.bottom = InnerRect.top + band;
            FaceRect.top = InnerRect.top + band;
        } else {
            InnerRect = RECT{};
        }
        // Integer division leaves the remainder unused at the bottom: 100 pixels for 3 options
        // give rows of 33. The lower limit of 1 avoids dividing by zero when there are no options.
        RowHeight = (FaceRect.bottom - FaceRect.top) / std::max<int>(NumOptBtn, 1);
        const int s = MarkSize(RadioCheckSize, CustomRadioCheckSize, FaceRect.right - FaceRect.left, ZoomX);
        // Narrowed only after the mark size was taken from the full width. DrawText starts the
        // option labels at this new right edge.
        FaceRect.right = FaceRect.left + s;
        break;
    }
    case groupbox: {
        InflateRect(&InnerRect, -2, -2);
        FaceRect = r;
        InflateRect(&FaceRect, -2, -2);
        int lines = 1, widest = 0;
        wrap(lines, widest);
        const int band = std::min(lines * h, static_cast<int>(FaceRect.bottom - FaceRect.top));
        InnerRect.bottom = InnerRect.top + band;
        // The frame's top line runs through the middle of the caption: a band of 16 lowers it by
        // 8. DrawText paints this caption on an opaque background, which interrupts the line
        // behind the words.
        FaceRect.top += band / 2;
        IntersectRect(&InnerRect, &InnerRect, &DrawRect);
        break;
    }
    default: break;
    }
    return value;
}

// Returns the part of the base area that also lies in the caption rectangle, or an empty rectangle
// if they do not meet.
RECT CDrawButton::GetInsideRect() {
    RECT r = CDrawObj::GetInsideRect();
    if (Border >= 1 && Border <= 4) InflateRect(&r, -2, -2);
    RECT out{};
    IntersectRect(&out, &r, &InnerRect);
    return out;
}

BOOL CDrawButton::HitTest(POINT point) { return PointInRect(point, DrawRect); }

void CDrawButton::DrawShadow(HDC dc) {
    // Limited to filled push buttons, as a shadow would show through a hollow face. DrawText
    // shadows the text of hollow check and radio buttons instead.
    if (!Shadow || DrawBrush.lbStyle == BS_HOLLOW || ButtonKind == hotregion || ButtonKind != push) return;
    RECT r = DrawRect;
    OffsetRect(&r, ShadowOX, ShadowOY);
    HBRUSH brush = CreateSolidBrush(TranslateColor(ShadowColor, 1));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    if (PushStyleEx2 == 1 && RoundLevel >= 1 && RoundLevel <= 3) {
        // The corner follows the shorter face side: for 80 pixels, levels 1, 2 and 3 give 10, 20
        // and 40.
        const int corner = std::min(FaceRect.right - FaceRect.left, FaceRect.bottom - FaceRect.top) >> (4 - RoundLevel);
        RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
    } else {
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

void CDrawButton::Draw(HDC dc) {
    if (!IsVisible()) return;
    const int saved = drawkind::SaveAndClip(*this, dc);
    auto [penColour, fillColour] = drawkind::TakePaintColours(*this);
    LOGBRUSH lb{DrawBrush.lbStyle, fillColour, DrawBrush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    // CreatePen draws a one-pixel line for width 0, so a width of zero has to become the null
    // style to give no outline.
    const UINT penStyle = DrawPen.lopnWidth.x == 0 ? PS_NULL : DrawPen.lopnStyle;
    HPEN pen = CreatePen(static_cast<int>(penStyle), DrawPen.lopnWidth.x, penColour);
    // Painted first, so that the face covers all but the offset part.
    if (RelativeDepth == 0) DrawShadow(dc);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const RECT& r = DrawRect;
    const UINT inactive = Enabled ? 0 : DFCS_INACTIVE;
    // Read once, so the whole paint works with the same state image.
    const CString stateImage = GetStateImageName();
    auto drawStateImage = [&] {
        if (stateImage.IsEmpty()) return;
        LastImageName = stateImage;
        DrawImage(dc, ImageRect, StateImages[stateImage.Str()], stateImage);
    };
    switch (ButtonKind) {
    case push:
        // Runs before the style is tested, so the branch below acts on the value it leaves behind.
        if (PushStyleEx2 > 254) MakeStylesConsistent();
        if (PushStyleEx2 <= 1) {
            RECT frame = FaceRect;
            InflateRect(&frame, -4, -4);
            DrawFrameControl(dc, &frame, DFC_BUTTON,
                             DFCS_BUTTONPUSH | inactive | ((Pressed || Checked) ? DFCS_PUSHED : 0));
            RECT inside = frame;
            // Keeps the fill inside the frame's raised or sunken edge, which the rectangle would
            // otherwise paint over.
            InflateRect(&inside, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
            // Held down, the face darkens by a quarter: the press shows beyond
            // the frame's thin sunken edge.
            HBRUSH held = nullptr;
            if ((Pressed || Checked) && DrawBrush.lbStyle == BS_SOLID) {
                // Only the three colour bytes are kept. A channel of 200 then becomes 150.
                const COLORREF c = fillColour & 0xFFFFFF;
                held = CreateSolidBrush(RGB(GetRValue(c) * 3 / 4, GetGValue(c) * 3 / 4, GetBValue(c) * 3 / 4));
                SelectObject(dc, held);
            }
            Rectangle(dc, inside.left, inside.top, inside.right, inside.bottom);
            if (held) {
                // The normal brush is selected again before the darker one is deleted.
                SelectObject(dc, brush);
                DeleteObject(held);
            }
            drawStateImage();
        } else {
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
            // An image set for the state replaces the picture of the style. If neither exists,
            // only the background shows.
            if (stateImage.IsEmpty()) {
                if (CVOImage* picture = StylePicture(GetStylePictureNumber())) {
                    RECT f = FaceRect;
                    InflateRect(&f, -2, -2);
                    picture->Draw(dc, f.left, f.top, f.right - f.left, f.bottom - f.top, 0xFF00FF);
                }
            } else {
                drawStateImage();
            }
        }
        break;
    case check: {
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        RECT mark = FaceRect;
        DrawFrameControl(dc, &mark, DFC_BUTTON,
                         DFCS_BUTTONCHECK | inactive | (Pressed ? DFCS_PUSHED : 0) | (Checked ? DFCS_CHECKED : 0));
        break;
    }
    case radio:
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        // PressedOption and Checked are option indexes here. A PressedOption of NumOptBtn matches
        // no row, so nothing is drawn as held.
        for (int i = 0; i < NumOptBtn; ++i) {
            RECT row{FaceRect.left, FaceRect.top + i * RowHeight, FaceRect.right, FaceRect.top + (i + 1) * RowHeight};
            DrawFrameControl(dc, &row, DFC_BUTTON,
                             DFCS_BUTTONRADIO | inactive | (i == PressedOption ? DFCS_PUSHED : 0) |
                                 (i == Checked ? DFCS_CHECKED : 0));
        }
        break;
    case groupbox: {
        // The null brush leaves the area inside the frame untouched. The two outlines, one pixel
        // apart, give the frame an etched look.
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        HPEN light = CreatePen(PS_SOLID, 1, fillColour);
        SelectObject(dc, light);
        Rectangle(dc, FaceRect.left, FaceRect.top, FaceRect.right, FaceRect.bottom);
        SelectObject(dc, pen);
        Rectangle(dc, FaceRect.left - 1, FaceRect.top - 1, FaceRect.right - 1, FaceRect.bottom - 1);
        SelectObject(dc, brush);
        DeleteObject(light);
        break;
    }
    default: break;
    }
    DrawExtFillImage(dc);
    DrawStatusMark(dc);
    // The caption comes after the fill image and the status mark, so it stays on top of them.
    this->DrawText(dc);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    // Inverts everything painted so far. The border edge is drawn afterwards and keeps its own
    // colours.
    if (InvCol) InvertRect(dc, &r);
    if (Border >= 1 && Border <= 4) DrawBorderEdge(dc, Border);
    if (saved) RestoreDC(dc, saved);
}

namespace {

// The text drawing places only single lines vertically: a caption drawn with
// word breaks under a vertically centred or bottom alignment (an XML caption
// without an anchor) is placed as a block in its rectangle.
RECT PlaceCaptionBlock(HDC dc, const CString& text, RECT r, UINT format) {
    // A top-aligned caption already starts where it should.
    if (!(format & (DT_VCENTER | DT_BOTTOM))) return r;
    RECT need = r;
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &need, (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
    const int height = need.bottom - need.top, room = r.bottom - r.top;
    // A block that fills or exceeds the rectangle keeps all of it. Moving it would push its first
    // lines out of view.
    if (height >= room) return r;
    // With 60 pixels of room and a block of 20, bottom alignment moves the top down by 40 and
    // centring by 20.
    if (format & DT_BOTTOM)
        r.top = r.bottom - height;
    else
        r.top += (room - height) / 2;
    r.bottom = r.top + height;
    return r;
}

}  // namespace

void CDrawButton::DrawText(HDC dc) {
    const CString caption = GetCaption();
    // A radio group without a title still has option labels to draw.
    if (caption.IsEmpty() && ButtonKind != radio) return;
    RECT r = InnerRect;
    // The caption moves with the pressed face by one pixel. Radio groups show the press on the
    // option's mark instead.
    if (Pressed && ButtonKind != radio) OffsetRect(&r, 1, 1);
    HFONT font = CreateScaledFont();
    HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    const int oldMode = SetBkMode(dc, ButtonKind == groupbox ? OPAQUE : TRANSPARENT);
    const COLORREF oldBack = SetBkColor(dc, ResolveColor(DrawBrush.lbColor) & 0x00FFFFFF);
    const COLORREF oldColour = GetTextColor(dc);
    const UINT format = TextFormat | DT_NOPREFIX;
    auto draw = [&](const CString& text, RECT box, UINT fmt) {
        if ((ButtonKind == check || ButtonKind == radio) && DrawBrush.lbStyle == BS_HOLLOW && Shadow) {
            RECT s = box;
            OffsetRect(&s, ShadowOX, ShadowOY);
            SetTextColor(dc, ResolveColor(ShadowColor) & 0x00FFFFFF);
            ::DrawTextW(dc, text.GetString(), text.GetLength(), &s, fmt);
        }
        DrawTextString(dc, text, box, fmt);
    };
    if (!caption.IsEmpty()) {
        if (IsSingleLine()) {
            // Wrapped here, each line single and the lines stacked.
            CStringArray lines;
            WrapTextToLines(CDC::FromHandle(dc), caption, r, lines);
            const int n = static_cast<int>(lines.GetSize());
            for (int i = 0; i < n; ++i) {
                // The lines are already broken to fit, so a further word break must not split them
                // again.
                UINT fmt = format & ~DT_WORDBREAK;
                SIZE extent{};
                // One line needs no stacking, so its height stays 0 and is not measured.
                if (n > 1) GetTextExtentPoint32W(dc, lines[i].GetString(), lines[i].GetLength(), &extent);
                draw(lines[i], StackedLineRect(r, n, i, extent.cy, fmt), fmt);
            }
        } else {
            draw(caption, PlaceCaptionBlock(dc, caption, r, format), format);
        }
    }
    if (HasFocus && FocusRect && ButtonKind != radio) ::DrawFocusRect(dc, &r);
    if (ButtonKind == radio) {
        CString all = NoTranslate || !Screen ? Text : GetTranslatedText(Text);
        // For "Mode|Auto|Manual" the first bar is at 4 and the next at 9, so the first label is
        // the 4 characters from 5, "Auto". The second pass finds no further bar, takes the rest,
        // and ends the loop with start at -1. Rows beyond the last label keep only their mark, and
        // surplus labels are not drawn.
        int start = all.Find(u'|');
        for (int i = 0; start >= 0 && i < NumOptBtn; ++i) {
            const int next = all.Find(u'|', start + 1);
            CString label = next >= 0 ? all.Mid(start + 1, next - start - 1) : all.Mid(start + 1);
            if (Screen && !NoTranslate) label = GetTranslatedText(label);
            // Uses the same row heights as the marks in Draw, so each label lines up with its
            // mark.
            RECT row{FaceRect.right, FaceRect.top + i * RowHeight, DrawRect.right, FaceRect.top + (i + 1) * RowHeight};
            draw(label, row, (format & ~DT_WORDBREAK) | DT_VCENTER | DT_SINGLELINE);
            if (HasFocus && FocusRect && i == Checked) ::DrawFocusRect(dc, &row);
            start = next;
        }
    }
    SetTextColor(dc, oldColour);
    SetBkColor(dc, oldBack);
    SetBkMode(dc, oldMode);
    // The font must leave the DC before it can be deleted.
    SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
}
