// Colour and bitmap threshold items: settings and stored forms.
#include "platform/platform.h"

#include "runtime/drawing/core/DynItems.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

using namespace drawxml;

CDynColorObj& CDynColorObj::operator=(const CDynColorObj& other) {
    Color = other.Color;
    BlinkColor = other.BlinkColor;
    Value = other.Value;
    UseAlpha = other.UseAlpha;
    Var = other.Var;
    Type = other.Type;
    BlinkTime = other.BlinkTime;
    Text = other.Text;
    VarLink = nullptr;
    VarBit = 255;
    return *this;
}

void CDynColorObj::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        // Written against the defaults of an item without alpha.
        ar.AddElem(u"DynColor");
        ar.SetAttrib(u"UseAlpha", UseAlpha ? u"1" : u"0");
        if (Color != 0) ar.SetAttrib(u"Color", U(Color));
        if (BlinkColor != 0x00FFFFFF) ar.SetAttrib(u"BlinkColor", U(BlinkColor));
        if (Value != 0) ar.SetDoubleAttrib(u"Value", Value);
        if (Type != 0) ar.SetAttrib(u"Type", U(Type));
        if (BlinkTime != 500) ar.SetAttrib(u"BlinkTime", U(BlinkTime));
        if (!Text.IsEmpty()) ar.SetAttrib(u"Text", Text);
        if (!Var.IsEmpty()) ar.SetAttrib(u"Var", Var);
        return;
    }
    if (!ar.FindElem(u"DynColor")) return;
    Read(ar, u"Color", Color);
    Read(ar, u"BlinkColor", BlinkColor);
    ar.ReadDoubleAttrib(u"Value", Value);
    Read(ar, u"Type", Type);
    Read(ar, u"BlinkTime", BlinkTime);
    Text = ar.GetAttrib(u"Text");
    Var = ar.GetAttrib(u"Var");
    ReadBool(ar, u"UseAlpha", UseAlpha);
}

void CDynColorObj::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << Color << BlinkColor << Value << Type << BlinkTime << Text << Var << static_cast<BYTE>(UseAlpha ? 1 : 0);
        return;
    }
    BYTE alpha = 0;
    ar >> Color >> BlinkColor >> Value >> Type >> BlinkTime >> Text >> Var >> alpha;
    UseAlpha = alpha != 0;
}

void CDynColorObj::MakeOpaqueArgbColors() {
    // An ARGB item keeps its colour bytes; a colour reference (or a system
    // colour) is resolved first.
    auto opaque = [&](DWORD colour) {
        const COLORREF rgb = UseAlpha ? (colour & 0x00FFFFFF) : (TranslateColor(colour, 0) & 0x00FFFFFF);
        return rgb | 0xFF000000;
    };
    Color = opaque(Color);
    BlinkColor = opaque(BlinkColor);
    UseAlpha = true;
}

CDynBitmapObj& CDynBitmapObj::operator=(const CDynBitmapObj& other) {
    BmpList = other.BmpList;
    Style = other.Style;
    TranClr = other.TranClr;
    Value = other.Value;
    Cyclic = other.Cyclic;
    Var = other.Var;
    VarSlice = other.VarSlice;
    Slice = other.Slice;
    VarLink = SliceLink = nullptr;
    VarBit = SliceBit = 255;
    return *this;
}

void CDynBitmapObj::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"DynBmp");
        if (Style != 1) ar.SetAttrib(u"Style", U(Style));
        if (Value != 0) ar.SetDoubleAttrib(u"Value", Value);
        if (TranClr != 0x00FFFFFF) ar.SetAttrib(u"TranClr", U(TranClr));
        if (!Cyclic) ar.SetAttrib(u"Cyclic", u"0");
        if (Slice != 100) ar.SetAttrib(u"Slice", U(Slice));
        if (!Var.IsEmpty()) ar.SetAttrib(u"Var", Var);
        if (!VarSlice.IsEmpty()) ar.SetAttrib(u"VarSlice", VarSlice);
        CStringList names;
        for (const CString& name : BmpList) names.AddTail(name);
        WriteStringList(ar, u"BmpList", names);
        return;
    }
    if (!ar.FindElem(u"DynBmp")) return;
    Read(ar, u"Style", Style);
    ar.ReadDoubleAttrib(u"Value", Value);
    Read(ar, u"TranClr", TranClr);
    ReadBool(ar, u"Cyclic", Cyclic);
    Read(ar, u"Slice", Slice);
    Var = ar.GetAttrib(u"Var");
    VarSlice = ar.GetAttrib(u"VarSlice");
    CStringList names;
    ReadStringList(ar, u"BmpList", names);
    BmpList.clear();
    for (POSITION pos = names.GetHeadPosition(); pos;) BmpList.push_back(names.GetNext(pos));
}

void CDynBitmapObj::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << Style << Value << TranClr << static_cast<BYTE>(Cyclic ? 1 : 0) << Slice << Var << VarSlice;
        ar << static_cast<DWORD>(BmpList.size());
        for (const CString& name : BmpList) ar << name;
        return;
    }
    BYTE cyclic = 0;
    DWORD count = 0;
    ar >> Style >> Value >> TranClr >> cyclic >> Slice >> Var >> VarSlice >> count;
    Cyclic = cyclic != 0;
    if (count && count > ar.GetRemainingBytes())
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    BmpList.clear();
    for (DWORD i = 0; i < count; ++i) {
        CString name;
        ar >> name;
        BmpList.push_back(name);
    }
}
