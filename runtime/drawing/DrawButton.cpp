#include "platform/platform.h"

#include "runtime/drawing/DrawButton.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

using namespace drawxml;

IMPLEMENT_SERIAL(CDrawButton, CDrawObj, 0)

static const char16_t* const kButtonNames[] = {u"push", u"check", u"radio", u"groupbox", u"hotregion"};
static const char16_t* const kImageKeys[] = {u"Image", u"ImageDown", u"ImageDisabled", u"ImageChecked"};

CDrawButton::CDrawButton() = default;
CDrawButton::CDrawButton(const RECT& rect) : CDrawObj(rect) {}

void CDrawButton::SerializeXML(markup::CMarkupArchive& ar) {
    const bool argb = ArgbColors != 0;
    if (ar.IsStoring()) {
        ar.AddElem(u"type", kButtonNames[ButtonKind >= 0 && ButtonKind <= hotregion ? ButtonKind : 0]);
        ar.SetAttrib(u"x", D(LogicalRect.left));
        ar.SetAttrib(u"y", D(LogicalRect.top));
        ar.SetAttrib(u"width", D(LogicalRect.right - LogicalRect.left));
        ar.SetAttrib(u"height", D(LogicalRect.bottom - LogicalRect.top));
        for (int i = 0; i < 4; ++i)
            if (!Images[i].IsEmpty() || SaveAll) ar.SetAttrib(kImageKeys[i], Images[i]);
        if (BtnImageOverlap || SaveAll) ar.SetAttrib(u"BtnImageOverlap", BtnImageOverlap ? u"1" : u"0");
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ar.AddElem(u"Border", U(Border));
        ar.AddElem(u"Mechanic", U(Mechanic));
        if (!CheckVariable.IsEmpty() || SaveAll) ar.SetAttrib(u"CheckVariable", CheckVariable);
        if (PushStyle != 255) ar.SetAttrib(u"PushStyle", U(PushStyle));
        if (PushStyleEx != 255) ar.SetAttrib(u"PushStyleEx", U(PushStyleEx));
        if (PushStyleEx2 != 255) ar.SetAttrib(u"PushStyleEx2", U(PushStyleEx2));
        if (RoundLevel || SaveAll) ar.SetAttrib(u"3DRoundLevel", U(RoundLevel));
        CDrawObj::SerializeXML(ar);
        return;
    }
    ButtonKind = push;
    if (ar.FindElem(u"type")) {
        const CString name = ar.GetData();
        for (int i = 0; i <= hotregion; ++i)
            if (name.CompareNoCase(kButtonNames[i]) == 0) {
                ButtonKind = i;
                break;
            }
        ReadRect(ar, LogicalRect);
        for (int i = 0; i < 4; ++i) Images[i] = ar.GetAttrib(kImageKeys[i]);
        bool overlap = false;
        if (ReadBool(ar, u"BtnImageOverlap", overlap)) BtnImageOverlap = overlap;
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ValidateBrushStyles();
    }
    auto number = [](const CString& text) {
        unsigned value = 0;
        for (int i = 0; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9' && value < 100000; ++i)
            value = value * 10 + static_cast<unsigned>(text[i] - u'0');
        return value;
    };
    if (ar.FindElem(u"Border")) Border = static_cast<BYTE>(number(ar.GetData()));
    if (ar.FindElem(u"Mechanic")) {
        Mechanic = static_cast<BYTE>(number(ar.GetData()));
        CheckVariable = ar.GetAttrib(u"CheckVariable");
        Read(ar, u"PushStyle", PushStyle);
        Read(ar, u"PushStyleEx", PushStyleEx);
        Read(ar, u"PushStyleEx2", PushStyleEx2);
        Read(ar, u"3DRoundLevel", RoundLevel);
    }
    CDrawObj::SerializeXML(ar);
}

void CDrawButton::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (!GetGlobalData().m_bRunning) return;
    if (ar.IsStoring()) {
        ar << static_cast<BYTE>(ButtonKind) << LogicalRect.left << LogicalRect.top << LogicalRect.right
           << LogicalRect.bottom;
        ar << static_cast<DWORD>(Brush.lbStyle) << static_cast<DWORD>(Brush.lbColor) << static_cast<DWORD>(Brush.lbHatch);
        ar << static_cast<DWORD>(Pen.lopnStyle) << Pen.lopnWidth.x << Pen.lopnWidth.y << static_cast<DWORD>(Pen.lopnColor);
        for (const CString& image : Images) ar << image;
        ar << BtnImageOverlap << Border << Mechanic << CheckVariable << PushStyle << PushStyleEx << PushStyleEx2
           << RoundLevel;
        SerializeArrow(ar);
        SerializeExtFill(ar);
        return;
    }
    BYTE kind = 0;
    DWORD style = 0, colour = 0, hatch = 0, penStyle = 0, penColour = 0;
    ar >> kind >> LogicalRect.left >> LogicalRect.top >> LogicalRect.right >> LogicalRect.bottom;
    ar >> style >> colour >> hatch >> penStyle >> Pen.lopnWidth.x >> Pen.lopnWidth.y >> penColour;
    for (CString& image : Images) ar >> image;
    ar >> BtnImageOverlap >> Border >> Mechanic >> CheckVariable >> PushStyle >> PushStyleEx >> PushStyleEx2 >>
        RoundLevel;
    ButtonKind = kind <= hotregion ? int(kind) : int(push);
    Brush = LOGBRUSH{style, colour, hatch};
    Pen.lopnStyle = penStyle;
    Pen.lopnColor = penColour;
    SerializeArrow(ar);
    SerializeExtFill(ar);
    ValidateBrushStyles();
}

void CDrawButton::Draw(HDC dc) {
    if (!IsVisible() || ButtonKind == hotregion) return;
    DrawPen = Pen;
    DrawBrush = Brush;
    if (Shadow && RelativeDepth == 0) {
        RECT s = DrawRect;
        OffsetRect(&s, ShadowOX, ShadowOY);
        HBRUSH shadow = CreateSolidBrush(ResolveColor(ShadowColor) & 0x00FFFFFF);
        FillRect(dc, &s, shadow);
        DeleteObject(shadow);
    }
    DrawFrameText(dc, DrawRect, Pressed || State != 0);
}

CDrawObj* CDrawButton::Clone(IDrawScreen* screen) {
    ValidateBrushStyles();
    return FinishClone(new CDrawButton(LogicalRect), screen);
}

void CDrawButton::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    if (const auto* s = dynamic_cast<const CDrawButton*>(&source)) {
        ButtonKind = s->ButtonKind;
        Border = s->Border;
        Mechanic = s->Mechanic;
        CheckVariable = s->CheckVariable;
        PushStyle = s->PushStyle;
        PushStyleEx = s->PushStyleEx;
        PushStyleEx2 = s->PushStyleEx2;
        RoundLevel = s->RoundLevel;
        for (int i = 0; i < 4; ++i) Images[i] = s->Images[i];
        BtnImageOverlap = s->BtnImageOverlap;
    }
}
