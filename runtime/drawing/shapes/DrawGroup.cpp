#include "platform/platform.h"

#include "runtime/drawing/shapes/DrawGroup.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

using namespace drawxml;

IMPLEMENT_SERIAL(CDrawGroup, CDrawObj, 0)

CDrawGroup::CDrawGroup() = default;
CDrawGroup::CDrawGroup(const RECT& rect) : CDrawObj(rect), OriginalRect(rect) {}
CDrawGroup::~CDrawGroup() { DeleteChildren(); }

void CDrawGroup::DeleteChildren() {
    while (!Children.IsEmpty()) delete Children.RemoveHead();
}

void CDrawGroup::AddChild(CDrawObj* child) {
    Children.AddTail(child);
    child->SetScreen(Screen);
    child->RelativeDepth = 1;
    child->Parent = this;
    child->Container = Container == this ? this : Container;
    child->VisibilityParent = this;
}

void CDrawGroup::AttachChildren() {
    for (POSITION pos = Children.GetHeadPosition(); pos;) {
        CDrawObj* child = Children.GetNext(pos);
        child->Parent = this;
        child->Container = Container == this || !Container ? this : Container;
        child->VisibilityParent = this;
        if (child->RelativeDepth == 0) child->RelativeDepth = 1;
    }
}

void CDrawGroup::SetScreen(IDrawScreen* screen) {
    CDrawObj::SetScreen(screen);
    for (POSITION pos = Children.GetHeadPosition(); pos;) Children.GetNext(pos)->SetScreen(screen);
}

int CDrawGroup::CountObjects() {
    int count = 1;
    for (POSITION pos = Children.GetHeadPosition(); pos;) count += Children.GetNext(pos)->CountObjects();
    return count;
}

void CDrawGroup::GetScale(double& sx, double& sy) const {
    const int ow = OriginalRect.right - OriginalRect.left, oh = OriginalRect.bottom - OriginalRect.top;
    sx = ow ? double(DrawRect.right - DrawRect.left) / ow : 1.0;
    sy = oh ? double(DrawRect.bottom - DrawRect.top) / oh : 1.0;
}

bool CDrawGroup::GetChildScale(double& sx, double& sy, POINT& origin) {
    GetScale(sx, sy);
    origin = POINT{DrawRect.left - static_cast<LONG>(OriginalRect.left * sx),
                   DrawRect.top - static_cast<LONG>(OriginalRect.top * sy)};
    return true;
}

void CDrawGroup::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    for (POSITION pos = Children.GetHeadPosition(); pos;) Children.GetNext(pos)->RecalcPosition(this, notify);
}

RECT CDrawGroup::GetBoundingRect() {
    RECT r = DrawRect;
    for (POSITION pos = Children.GetHeadPosition(); pos;) {
        RECT child = Children.GetNext(pos)->GetBoundingRect();
        UnionRect(&r, &r, &child);
    }
    return r;
}

void CDrawGroup::Draw(HDC dc) {
    if (!IsVisible()) return;
    if (Shadow && RelativeDepth == 0) {
        // The group casts one shadow: its children drawn offset in the
        // shadow colour would cost a second pass; the outline is enough.
    }
    for (POSITION pos = Children.GetHeadPosition(); pos;) Children.GetNext(pos)->Draw(dc);
    if (Border >= 1 && Border <= 4) DrawBorderEdge(dc, Border);
}

BOOL CDrawGroup::StartRuntime(BOOL firstStart) {
    BOOL links = CDrawObj::StartRuntime(firstStart);
    for (POSITION pos = Children.GetHeadPosition(); pos;) {
        CDrawObj* child = Children.GetNext(pos);
        child->Container = Container == this ? this : Container;
        child->VisibilityParent = this;
        child->RelativeDepth = 1;
        if (child->StartRuntime(firstStart)) links = TRUE;
    }
    return links;
}

void CDrawGroup::StopRuntime() {
    for (POSITION pos = Children.GetHeadPosition(); pos;) Children.GetNext(pos)->StopRuntime();
    CDrawObj::StopRuntime();
}

void CDrawGroup::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"g");
        if (!GroupID.IsEmpty() || SaveAll) ar.SetAttrib(u"id", GroupID);
        ar.SetAttrib(u"x", D(LogicalRect.left));
        ar.SetAttrib(u"y", D(LogicalRect.top));
        ar.SetAttrib(u"width", D(LogicalRect.right - LogicalRect.left));
        ar.SetAttrib(u"height", D(LogicalRect.bottom - LogicalRect.top));
        ar.SetAttrib(u"ox", D(OriginalRect.left));
        ar.SetAttrib(u"oy", D(OriginalRect.top));
        ar.SetAttrib(u"owidth", D(OriginalRect.right - OriginalRect.left));
        ar.SetAttrib(u"oheight", D(OriginalRect.bottom - OriginalRect.top));
        if (Border || SaveAll) ar.SetAttrib(u"Border", U(Border));
        if (PIn || SaveAll) ar.SetAttrib(u"PIn", PIn ? u"1" : u"0");
        SerializeXMLExtFill(ar);
        ar.AddElem(u"childs");
        ar.IntoElem();
        const int kind = GetObjectKind();
        for (POSITION pos = Children.GetHeadPosition(); pos;) {
            CDrawObj* child = Children.GetNext(pos);
            ar.AddElem(u"child");
            ar.IntoElem();
            ar.AddElem(u"type", GetDrawObjectTypeName(child->GetRuntimeClass(), kind));
            child->SerializeXML(ar);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ar.FindElem(u"g")) {
        GroupID = ar.GetAttrib(u"id");
        ReadRect(ar, LogicalRect);
        ReadRect(ar, OriginalRect, u"o");
        Read(ar, u"Border", Border);
        bool in = false;
        if (ReadBool(ar, u"PIn", in)) PIn = in;
        SerializeXMLExtFill(ar);
        ar.ResetMainPos();
        ar.FindElem(u"g");
        DeleteChildren();
        if (ar.FindElem(u"childs")) {
            ar.IntoElem();
            const int kind = GetObjectKind();
            while (ar.FindElem(u"child")) {
                ar.IntoElem();
                CDrawObj* child = nullptr;
                if (ar.FindElem(u"type")) child = CreateDrawObjectByName(ar.GetData(), kind);
                if (!child) {
                    ar.OutOfElem();
                    break;
                }
                child->SetScreen(Screen);
                child->SerializeXML(ar);
                ar.OutOfElem();
                AddChild(child);
            }
            ar.OutOfElem();
        }
    }
    CDrawObj::SerializeXML(ar);
}

void CDrawGroup::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (!GetGlobalData().m_bRunning) return;
    const int kind = GetObjectKind();
    if (ar.IsStoring()) {
        ar << GroupID << LogicalRect.left << LogicalRect.top << LogicalRect.right << LogicalRect.bottom;
        ar << OriginalRect.left << OriginalRect.top << OriginalRect.right << OriginalRect.bottom << Border << PIn;
        SerializeExtFill(ar);
        ar << static_cast<DWORD>(Children.GetCount());
        for (POSITION pos = Children.GetHeadPosition(); pos;) {
            CDrawObj* child = Children.GetNext(pos);
            ar << GetDrawObjectTypeName(child->GetRuntimeClass(), kind);
            child->Serialize(ar);
        }
        return;
    }
    ar >> GroupID >> LogicalRect.left >> LogicalRect.top >> LogicalRect.right >> LogicalRect.bottom;
    ar >> OriginalRect.left >> OriginalRect.top >> OriginalRect.right >> OriginalRect.bottom >> Border >> PIn;
    SerializeExtFill(ar);
    DWORD count = 0;
    ar >> count;
    // Every child takes at least its type name and a base part.
    if (static_cast<ULONGLONG>(count) * 16 > ar.GetRemainingBytes())
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    DeleteChildren();
    for (DWORD i = 0; i < count; ++i) {
        CString type;
        ar >> type;
        CDrawObj* child = CreateDrawObjectByName(type, kind);
        if (!child) AfxThrowArchiveException(CArchiveException::badClass, ar.m_strFileName.GetString());
        child->SetScreen(Screen);
        try {
            child->Serialize(ar);
        } catch (...) {
            delete child;
            throw;
        }
        AddChild(child);
    }
}

CDrawObj* CDrawGroup::Clone(IDrawScreen* screen) {
    ValidateBrushStyles();
    return FinishClone(new CDrawGroup(LogicalRect), screen);
}

void CDrawGroup::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawGroup*>(&source);
    if (!s) return;
    GroupID = s->GroupID;
    OriginalRect = s->OriginalRect;
    Border = s->Border;
    PIn = s->PIn;
    DeleteChildren();
    for (POSITION pos = s->Children.GetHeadPosition(); pos;) {
        CDrawObj* child = s->Children.GetNext(pos)->Clone(nullptr);
        AddChild(child);
    }
}
