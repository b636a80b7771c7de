// Alarm banner: settings, their XML and compiled forms, copies, the pool,
// the layout of title, line and spin buttons, and the painting.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawAlarmBanner.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"
#include "runtime/drawing/viewers/ViewerStrings.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/drawing/GradientFill.h"

#include <algorithm>
#include <mutex>

using namespace drawxml;
using namespace drawarchive;

IMPLEMENT_SERIAL(CDrawAlarmBanner, CDrawAlarmWnd, 0)

void RegisterAlarmBannerKind() {
    // Repeated or concurrent calls register the type just once. The name is the one banners are
    // stored under, so changing it would cut off existing screens.
    static std::once_flag once;
    std::call_once(once, [] { RegisterDrawObjectType(u"AlarmBanner", RUNTIME_CLASS(CDrawAlarmBanner)); });
}

// ---- the pool ------------------------------------------------------------------------------

namespace {
// The heap is built on first use, so a banner created during static initialisation still finds it
// ready.
CFixedHeapClass& BannerHeap() {
    // Both alarm classes report under the same tag.
    static CFixedHeapClass heap(u"AlarmWndObj", false, 16553);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawAlarmBanner, BannerHeap, m_nDrawBannerhHeap)

UINT CDrawAlarmBanner::GetLiveCount() { return BannerHeap().LiveCount(); }

// ---- construction ------------------------------------------------------------------------

CDrawAlarmBanner::CDrawAlarmBanner() { SetBannerDefaults(); }
// SetBannerDefaults() runs after the base constructor and so has the last word on the colours.
CDrawAlarmBanner::CDrawAlarmBanner(const RECT& rect) : CDrawAlarmWnd(rect) { SetBannerDefaults(); }
CDrawAlarmBanner::~CDrawAlarmBanner() = default;

// The pen colour serves as the text colour and the brush colour as the background: red on black by
// default.
void CDrawAlarmBanner::SetBannerDefaults() {
    Pen.lopnColor = RGB(255, 0, 0);
    Brush.lbColor = RGB(0, 0, 0);
    OwnColours();
}

// CurrentBack and CurrentText are the colours being painted and can differ from the object's own.
// Code that replaces Pen or Brush has to call this afterwards, or the banner goes on painting with
// the old pair.
void CDrawAlarmBanner::OwnColours() {
    CurrentBack = Brush.lbColor;
    CurrentText = Pen.lopnColor;
}

// The returned 138 is the same number as GetStateImage() gives; keep the two in step.
int CDrawAlarmBanner::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = LoadStringResource(IDS_ALARMBANNER_TYPE);
    return 138;
}

void CDrawAlarmBanner::GetName(CString& name) {
    name = Name;
    // An unnamed banner is called by its type text and object number, so number 7 gives the type
    // text followed by 7. The stored Name stays empty.
    if (name.IsEmpty()) name = LoadStringResource(IDS_ALARMBANNER_TYPE) + CString(plat::Format(u"%d", ObjectNumber));
}

// ---- copies --------------------------------------------------------------------------------

void CDrawAlarmBanner::CopyBannerFrom(const CDrawAlarmBanner& s) {
    // Copies settings, not run-time state: the alarm lists, the shown entry and the line text are
    // not among the fields taken over below.
    CopyAlarmSettingsFrom(s);
    WindowKind = s.WindowKind;
    LogicalRect = s.LogicalRect;
    Brush = s.Brush;
    Pen = s.Pen;
    ScrollTime = s.ScrollTime;
    SpinSize = s.SpinSize;
    UseScroll = s.UseScroll;
    ShowHigherSeverity = s.ShowHigherSeverity;
    ShowDateTime = s.ShowDateTime;
    HasSpinButton = s.HasSpinButton;
    SpinButtonHor = s.SpinButtonHor;
    Pos = s.Pos;
    // The copy starts in its own colours, not in those of an alarm the source may be showing.
    OwnColours();
}

void CDrawAlarmBanner::CopyFrom(const CPropertyBaseUpdater& source) {
    // The cast gives null when the source is not a banner.
    drawkind::CopyFromLike(*this, dynamic_cast<const CDrawAlarmBanner*>(&source));
}

void CDrawAlarmBanner::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    // The common part is copied from a drawing object of any kind; the banner's settings follow
    // just when the source is another banner.
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawAlarmBanner*>(&source);
    if (!s || s == this) return;
    CopyBannerFrom(*s);
}

CDrawObj* CDrawAlarmBanner::Clone(IDrawScreen* screen) {
    ValidateBrushStyles();
    auto* copy = new CDrawAlarmBanner(LogicalRect);
    return FinishClone(copy, screen);
}

// ---- XML -----------------------------------------------------------------------------------

namespace {

// Walks the attribute names until an empty one marks the end. This tells an absent attribute from
// one that is present with an empty value, which the value alone could not.
bool HasAttribute(const markup::CMarkupArchive& ar, const char16_t* name) {
    for (int n = 0;; ++n) {
        const CString found = ar.GetAttribName(n);
        if (found.IsEmpty()) return false;
        if (found == name) return true;
    }
}

// An absent attribute keeps the field's present value, while an empty one clears the field.
void ReadText(const markup::CMarkupArchive& ar, const char16_t* name, CString& field) {
    if (HasAttribute(ar, name)) field = ar.GetAttrib(name);
}

template <class T>
void ReadLimited(const markup::CMarkupArchive& ar, const char16_t* name, T& field, unsigned limit) {
    // The low byte is taken first and then capped. With a limit of 3, 300 becomes 44 and then 3,
    // 256 becomes 0, and -1 becomes 255 and then 3. A value that cannot be read leaves the field
    // alone.
    long long v = 0;
    if (!ReadInt(ar, name, v)) return;
    const unsigned byte = static_cast<unsigned>(v) & 0xFFu;
    field = static_cast<T>(std::min(byte, limit));
}

}  // namespace

// Stores or loads the settings, depending on the archive's direction. A new setting needs a line
// in both halves, under the same element and attribute name.
void CDrawAlarmBanner::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        StoreXMLHead(ar, KindText());
        ar.AddElem(u"style");
        ar.SetAttrib(u"Size", U(SpinSize));
        ar.SetAttrib(u"UseScroll", FlagText(UseScroll));
        ar.SetAttrib(u"ShowHigherSeverity", FlagText(ShowHigherSeverity));
        ar.SetAttrib(u"ShowDateTime", FlagText(ShowDateTime));
        ar.SetAttrib(u"HasSpinButton", FlagText(HasSpinButton));
        ar.SetAttrib(u"SpinButtonHor", FlagText(SpinButtonHor));
        ar.SetAttrib(u"FormatDateTime", FormatDateTime);
        ar.SetAttrib(u"Clickable", FlagText(Clickable));
        ar.SetAttrib(u"Pos", U(Pos));
        ar.SetAttrib(u"IncludeMilliseconds", FlagText(IncludeMilliseconds));
        ar.AddElem(u"execution");
        ar.SetAttrib(u"BlinkTime", U(BlinkTime));
        ar.SetAttrib(u"ScrollTime", U(ScrollTime));
        ar.SetAttrib(u"NetworkServer", NetworkServer);
        ar.SetAttrib(u"BackupServer", BackupServer);
        ar.SetAttrib(u"Refresh", U(RefreshTime));
        StoreXMLFilter(ar);
        SerializeXMLTail(ar);
        return;
    }
    if (CString kind; ReadXMLType(ar, &kind)) {
        // The comparison ignores case. Any other type text gives 0, the kind for which Draw()
        // paints a shadow when RelativeDepth is 0.
        WindowKind = kind.CompareNoCase(u"banner") == 0 ? 1 : 0;
        OwnColours();
    }
    ReadFramedBorder(ar, {u"type"}, Border);
    // An absent element leaves its whole group of settings at their present values.
    if (ar.FindElem(u"style")) {
        // Capped at 2, the highest size that RecalcLayout() tells apart.
        ReadLimited(ar, u"Size", SpinSize, 2);
        ReadBool(ar, u"UseScroll", UseScroll);
        ReadBool(ar, u"ShowHigherSeverity", ShowHigherSeverity);
        ReadBool(ar, u"ShowDateTime", ShowDateTime);
        ReadBool(ar, u"HasSpinButton", HasSpinButton);
        ReadBool(ar, u"SpinButtonHor", SpinButtonHor);
        ReadText(ar, u"FormatDateTime", FormatDateTime);
        ReadBool(ar, u"Clickable", Clickable);
        ReadLimited(ar, u"Pos", Pos, 3);
        ReadBool(ar, u"IncludeMilliseconds", IncludeMilliseconds);
    }
    if (ar.FindElem(u"execution")) {
        Read(ar, u"BlinkTime", BlinkTime);
        Read(ar, u"ScrollTime", ScrollTime);
        ReadText(ar, u"NetworkServer", NetworkServer);
        ReadText(ar, u"BackupServer", BackupServer);
        Read(ar, u"Refresh", RefreshTime);
    }
    if (ar.FindElem(u"Filter")) {
        ReadText(ar, u"Area", FilterArea);
        ReadText(ar, u"Alarm", FilterAlarmText);
        Read(ar, u"type", FilterType);
        Read(ar, u"severity", FilterSeverity);
        Read(ar, u"condition", FilterCondition);
    }
    SerializeXMLTail(ar);
}

// ---- the compiled screen file ------------------------------------------------------------

void CDrawAlarmBanner::Serialize(CArchive& ar) {
    // The compiled form carries no names here: the order and width of the fields are the format.
    // The loading half has to mirror the storing half exactly, or each later field is read from
    // the wrong place.
    SerializeKindHead(ar);
    if (ar.IsStoring()) {
        ar << FormatDateTime;
        StoreBool(ar, Clickable);
        ar << Pos;
        // The cast fixes the width in the file at 32 bits, whatever the type of the field.
        ar << static_cast<uint32_t>(BlinkTime);
        ar << NetworkServer << BackupServer;
        ar << static_cast<uint16_t>(RefreshTime);
        SerializeFilter(ar);
        ar << static_cast<uint32_t>(ScrollTime);
        ar << SpinSize;
        // The order of this list is part of the format and must match the list of pointers in the
        // loading half.
        for (bool b : {UseScroll, ShowHigherSeverity, ShowDateTime, HasSpinButton, SpinButtonHor, IncludeMilliseconds})
            StoreBool(ar, b);
        SerializeTail(ar);
        return;
    }
    ar >> FormatDateTime;
    Clickable = LoadBool(ar);
    ar >> Pos;
    // A larger stored value is brought down to 3, the same limit as in the XML form.
    Pos = std::min<BYTE>(Pos, 3);
    // Temporaries of the stored width: reading straight into the fields would tie the file format
    // to their types.
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    ar >> u32;
    BlinkTime = u32;
    ar >> NetworkServer >> BackupServer;
    ar >> u16;
    RefreshTime = u16;
    SerializeFilter(ar);
    ar >> u32;
    ScrollTime = u32;
    ar >> SpinSize;
    SpinSize = std::min<BYTE>(SpinSize, 2);
    for (bool* b :
         {&UseScroll, &ShowHigherSeverity, &ShowDateTime, &HasSpinButton, &SpinButtonHor, &IncludeMilliseconds})
        *b = LoadBool(ar);
    SerializeTail(ar);
    // Comes last, so the colours are taken from the object once it is completely loaded.
    OwnColours();
}

// ---- layout ----------------------------------------------------------------------------------

BOOL CDrawAlarmBanner::RecalcLayout(BOOL value) {
    // The line starts with the whole rectangle. The title then takes its strip from the top and
    // the spin buttons theirs from the right, in that order, so the buttons stand beside the line
    // and not beside the title.
    LineRect = DrawRect;
    TitleRect = RECT{};
    if (!Text.IsEmpty()) {
        TitleRect = RECT{DrawRect.left, DrawRect.top, DrawRect.right, DrawRect.top + ScaledDigitHeight(*this) + 2};
        LineRect.top = TitleRect.bottom;
    }
    // Without spin buttons both rectangles stay empty, so no old positions remain from an earlier
    // layout.
    FirstButtonRect = SecondButtonRect = RECT{};
    if (HasSpinButton) {
        // For a width of 300, sizes 0, 1 and 2 give 30, 50 and 75 pixels. In the horizontal
        // arrangement the two buttons share that width.
        const int divisor = SpinSize == 1 ? 6 : SpinSize == 2 ? 4 : 10;
        const int w = (DrawRect.right - DrawRect.left) / divisor;
        if (!SpinButtonHor) {
            const int h = (LineRect.bottom - LineRect.top) / 2;
            FirstButtonRect = RECT{LineRect.right - w, LineRect.top, LineRect.right, LineRect.top + h};
            // Measured from the bottom, so an odd height leaves one free row between the buttons:
            // 21 rows give two buttons of 10.
            SecondButtonRect = RECT{LineRect.right - w, LineRect.bottom - h, LineRect.right, LineRect.bottom};
            // The extra pixel makes the line's frame share a column with the buttons' left edge,
            // since Rectangle() leaves out the right coordinate itself.
            LineRect.right = LineRect.right - w + 1;
        } else {
            const int x = LineRect.right - w, w2 = w / 2;
            FirstButtonRect = RECT{x, LineRect.top, x + w2, LineRect.bottom};
            // Measured from the right end, so an odd width leaves one free column in the middle:
            // 31 gives two buttons of 15.
            SecondButtonRect = RECT{x + w - w2, LineRect.top, x + w, LineRect.bottom};
            LineRect.right = x + 1;
        }
    }
    // The argument is handed back unchanged; it does not tell whether the layout differs from
    // before.
    return value;
}

// ---- painting --------------------------------------------------------------------------------

void CDrawAlarmBanner::Draw(HDC dc) {
    int saved = 0;
    // Pairs with EndFramePaint() at the end, which gets the same saved value. Nothing is painted
    // when this fails.
    if (!BeginFramePaint(*this, dc, saved)) return;
    DrawPen = Pen;
    DrawBrush = Brush;
    const auto [textColour, backColour] = drawkind::ResolvePaintColours(*this, CurrentText, CurrentBack);
    if (WindowKind == 0 && RelativeDepth == 0) DrawShadow(dc);
    LOGBRUSH lb{Brush.lbStyle, backColour, Brush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    const int penWidth = GetPenWidth();
    // A pen of width 0 would still draw a one-pixel line in GDI, so no border means PS_NULL.
    HPEN pen = CreatePen(penWidth == 0 ? PS_NULL : static_cast<int>(Pen.lopnStyle), penWidth, textColour);
    const bool gradient = ExtFillGrad >= 1 && ExtFillGrad <= 11 && Brush.lbStyle != BS_HOLLOW;
    if (gradient)
        FillGradientRegion(CDC::FromHandle(dc), nullptr, &DrawRect, backColour, ExtFillGrad,
                           TranslateColor(ExtFillGradColor, 0), 0, 0, 0);
    // After a gradient the rectangle is drawn with the null brush, so that it adds the border
    // without covering the fill.
    HGDIOBJ ob = SelectObject(dc, gradient ? GetStockObject(NULL_BRUSH) : brush), op = SelectObject(dc, pen);
    Rectangle(dc, LineRect.left, LineRect.top, LineRect.right, LineRect.bottom);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(brush);
    DeleteObject(pen);
    DrawExtFillImage(dc);
    // Follows the fill and its image, so that the text lies on top of them.
    DrawBannerLine(dc);
    if (!IsRectEmpty(&TitleRect)) {
        // The title keeps the object's own brush colour even while the line shows an alarm's
        // colours. The mask clears the top byte and leaves a plain RGB value.
        HBRUSH title = CreateSolidBrush(ResolveColor(Brush.lbColor) & 0x00FFFFFF);
        FillRect(dc, &TitleRect, title);
        DeleteObject(title);
        const int textSaved = SaveDC(dc);
        // The text painter takes its colour from DrawPen, so the title is written in the object's
        // own pen colour.
        DrawPen = Pen;
        this->DrawText(dc);
        RestoreDC(dc, textSaved);
        DrawTitleEdge(dc, Border);
    }
    if (HasSpinButton) {
        if (RectVisible(dc, &FirstButtonRect)) DrawSpinButton(dc, FirstButtonRect, true);
        if (RectVisible(dc, &SecondButtonRect)) DrawSpinButton(dc, SecondButtonRect, false);
    }
    EndFramePaint(*this, dc, Border, saved);
}

void CDrawAlarmBanner::DrawBannerLine(HDC dc) {
    // A status text takes precedence over the alarm line for as long as it is set.
    CString text = StatusText.IsEmpty() ? LineText : StatusText;
    if (text.IsEmpty() || !RectVisible(dc, &LineRect)) return;
    if (!NoTranslate && Screen) text = GetTranslatedText(text);
    LOGFONTW lf = ListFont;
    // The smaller zoom factor is used, so the text does not outgrow the tighter direction: a
    // height of -16 at zooms 1.5 and 2 becomes -24. The sign is kept, and the clamp keeps the cast
    // to LONG within range.
    lf.lfHeight = static_cast<LONG>(std::clamp(lf.lfHeight * std::min(ZoomX, ZoomY), -1e5, 1e5));
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    const int mode = SetBkMode(dc, TRANSPARENT);
    RECT r = LineRect;
    DeflateTextMargins(r);
    // The core's text painter takes the pen colour: the line's own for now.
    const LOGPEN keep = DrawPen;
    DrawPen.lopnColor = CurrentText;
    DrawTextString(dc, text, r, TextFormat);
    DrawPen = keep;
    SetBkMode(dc, mode);
    // The font has to be out of the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
}

void CDrawAlarmBanner::DrawTitleEdge(HDC dc, int border) {
    static const UINT edges[] = {0, EDGE_BUMP, EDGE_ETCHED, EDGE_RAISED, EDGE_SUNKEN};
    // Keeps the index inside the table. Border 0 draws no edge, so the table's first entry is a
    // mere placeholder.
    if (border < 1 || border > 4) return;
    RECT r = TitleRect;
    ::DrawEdge(dc, &r, edges[border], BF_RECT);
}

void CDrawAlarmBanner::DrawSpinButton(HDC dc, const RECT& rect, bool first) {
    const BYTE pushed = first ? kFirstPushed : kSecondPushed, enabled = first ? kFirstEnabled : kSecondEnabled;
    // A button looks usable when its own enabled bit is set and the whole object is enabled.
    const bool active = (ButtonState & enabled) && Enabled;
    const UINT state = ((ButtonState & pushed) ? DFCS_PUSHED : 0) | (active ? 0 : DFCS_INACTIVE);
    RECT r = rect;
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | state);
    const UINT arrow = first ? (SpinButtonHor ? DFCS_SCROLLLEFT : DFCS_SCROLLUP)
                             : (SpinButtonHor ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN);
    // DrawFrameControl() takes a writable rectangle, so the arrow starts from a fresh copy.
    r = rect;
    DrawFrameControl(dc, &r, DFC_SCROLL, arrow | state);
}

// Asks for a repaint of the two buttons and not of the whole banner. The rectangles are empty
// until RecalcLayout() has placed the buttons, and are then passed over.
void CDrawAlarmBanner::InvalidateSpinButtons() {
    if (!HasSpinButton) return;
    if (!IsRectEmpty(&FirstButtonRect)) InvalidateRect(&FirstButtonRect);
    if (!IsRectEmpty(&SecondButtonRect)) InvalidateRect(&SecondButtonRect);
}
