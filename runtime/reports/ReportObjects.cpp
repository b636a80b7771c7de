// The report kinds of drawing objects and their registration.
#include "platform/platform.h"

#include "runtime/reports/ReportObjects.h"

#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"

#include <mutex>

void PrepareForReport(CDrawObj& object) {
    object.Anchors = object.SnapTies = object.GlobalName = 0;
    object.FocusRect = object.HiliteRect = 0;
    object.AutoLoadExtFile = object.AutoSaveExtFile = 0;
    object.TabSel = object.SwapColor = object.StatusShowRedSign = object.StatusChangeEnableState = 0;
    object.Layer = 0;
    object.ID = 0;
    object.AccessLevel = 0;
    object.acr = object.acw = 0xFFFF0000;
    object.PubName.Empty();
    object.ExtFile.Empty();
    object.EnableVariable.Empty();
    object.StatusVariable.Empty();
    delete object.ListProperties;
    object.ListProperties = nullptr;
    delete object.ListCommands;
    object.ListCommands = nullptr;
    object.DeleteScript();
    // The animation stays, with nothing left to animate: a printed page
    // shows the object as designed.
    if (CDynamicDrawObj* d = object.Dynamics) {
        d->Visible.enabled = false;
        d->Visible.Var.Empty();
        for (CDynamicDrawObj::ColorKind* kind : {&d->BG, &d->EG}) {
            kind->enabled = kind->VisA = false;
            kind->Var.Empty();
        }
        for (CDynamicDrawObj::MoveKind* kind : {&d->MX, &d->MY, &d->SX, &d->SY, &d->EX, &d->EY}) {
            kind->enabled = false;
            kind->Var.Empty();
        }
        d->Scale.enabled = false;
        d->Scale.Var.Empty();
        d->FC.enabled = false;
        for (CString* var : {&d->FC.Var, &d->FC.VarL, &d->FC.VarLL, &d->FC.VarLH}) var->Empty();
        d->BList.enabled = false;
        d->BList.Var.Empty();
        d->LT.enabled = false;
        d->LT.Var.Empty();
        d->LT.fmtvar.Empty();
        d->CM.enabled = false;
        d->CM.Var.Empty();
        std::vector<POINT>().swap(d->CM.points);
        std::vector<double>().swap(d->CM.lengths);
    }
}

#define SHMI_REPORT_KIND_BODY(Report, Screen)                                                                          \
    IMPLEMENT_SERIAL(Report, Screen, 0)                                                                                \
    void Report::SerializeXML(markup::CMarkupArchive& ar) {                                                            \
        if (ar.IsStoring()) PrepareForPrinting();                                                                      \
        Screen::SerializeXML(ar);                                                                                      \
        if (!ar.IsStoring()) PrepareForPrinting();                                                                     \
    }                                                                                                                  \
    CDrawObj* Report::Clone(IDrawScreen* screen) { return CloneAs<Report>(screen); }

SHMI_REPORT_KIND_BODY(CDrawERRect, CDrawRect)
SHMI_REPORT_KIND_BODY(CDrawERPoly, CDrawPoly)
SHMI_REPORT_KIND_BODY(CDrawERGroup, CDrawGroup)

void CDrawERRect::PrepareForPrinting() { PrepareForReport(*this); }
void CDrawERPoly::PrepareForPrinting() { PrepareForReport(*this); }
void CDrawERGroup::PrepareForPrinting() {
    PrepareForReport(*this);
    PIn = 0;
}

// ---- Display boxes

IMPLEMENT_SERIAL(CDrawEREditObj, CDrawEditObj, 0)

namespace {

struct InternalTypeInfo {
    const char16_t* text;
    const char16_t* reference;
};
const InternalTypeInfo kInternalTypes[9] = {
    {u"Standard Display", nullptr},
    {u"Time Display", u"[SP:time]"},
    {u"User Display", u"[SP:user]"},
    {u"Pages Display", u"[SP:pages]"},
    {u"Query Display", u"[SP:filterQuery]"},
    {u"Sel.Period Display", u"[SP:filterPeriod]"},
    {u"Duration Threshold Display", u"[SP:filterDuration]"},
    {u"Start Date-Time Display", u"[SP:filterFrom]"},
    {u"End Date-Time Display", u"[SP:filerTo]"},
};

}  // namespace

CDrawEREditObj::CDrawEREditObj() { ReportDefaults(); }
CDrawEREditObj::CDrawEREditObj(const RECT& rect) : CDrawEditObj(rect) { ReportDefaults(); }

void CDrawEREditObj::ReportDefaults() {
    Spin = Edit = false;
    ShowControlList = false;
    Border = 0;
}

const char16_t* CDrawEREditObj::TypeText(BYTE type) { return kInternalTypes[type <= 8 ? type : 0].text; }

void CDrawEREditObj::SetInternalType(BYTE type) {
    InternalType = type;
    if (type >= 1 && type <= 8) Var = kInternalTypes[type].reference;
}

void CDrawEREditObj::PrepareForPrinting() {
    PrepareForReport(*this);
    Spin = Edit = PromptPad = ButtonStyle = HasList = false;
    EditingPassword = false;
    ShowControlList = false;
}

int CDrawEREditObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = TypeText(InternalType);
    return 142 + (InternalType <= 8 ? InternalType : 0);
}

void CDrawEREditObj::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name.Format(u"%s%ld", TypeText(InternalType), static_cast<long>(ObjectNumber));
}

void CDrawEREditObj::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        PrepareForPrinting();
        CDrawEditObj::SerializeXML(ar);
        if (InternalType != 0) {
            ar.AddElem(u"ERPropGroup");
            CString type;
            type.Format(u"%u", unsigned(InternalType));
            ar.SetAttrib(u"InternalType", type);
        }
        return;
    }
    CDrawEditObj::SerializeXML(ar);
    PrepareForPrinting();
    ar.ResetMainPos();
    BYTE type = InternalType;
    if (ar.FindElem(u"ERPropGroup")) ar.ReadByteAttrib(u"InternalType", type);
    SetInternalType(type);
}

void CDrawEREditObj::Serialize(CArchive& ar) {
    CDrawEditObj::Serialize(ar);
    if (ar.IsStoring()) {
        ar << InternalType;
        return;
    }
    BYTE type = 0;
    ar >> type;
    PrepareForPrinting();
    SetInternalType(type);
}

CDrawObj* CDrawEREditObj::Clone(IDrawScreen* screen) { return CloneAs<CDrawEREditObj>(screen, CloneLayout::Recalc); }

void CDrawEREditObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawEditObj::CopyFrom(source, screen);
    if (const auto* box = dynamic_cast<const CDrawEREditObj*>(&source)) {
        InternalType = box->InternalType;
    } else {
        // A screen's box pasted into a report is a plain borderless display.
        InternalType = 0;
        ReportDefaults();
    }
}

// ---- Buttons

IMPLEMENT_SERIAL(CDrawERButton, CDrawButton, 0)

CDrawERButton::CDrawERButton() { ApplyKindRule(); }
CDrawERButton::CDrawERButton(const RECT& rect) : CDrawButton(rect) { ApplyKindRule(); }

void CDrawERButton::PrepareForPrinting() {
    PrepareForReport(*this);
    ApplyKindRule();
    Clickable = false;
    KeyCode = VirtualKey = 0;
    MechanicStyle = -1;
    Position = 0;
    CentralZero = false;
    for (CString& image : Images) image.Empty();
}

void CDrawERButton::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        PrepareForPrinting();
        CDrawButton::SerializeXML(ar);
        if (!CloseStr.IsEmpty() || !OpenStr.IsEmpty()) {
            ar.AddElem(u"ERPropGroup");
            if (!CloseStr.IsEmpty()) ar.SetAttrib(u"CloseStr", CloseStr);
            if (!OpenStr.IsEmpty()) ar.SetAttrib(u"OpenStr", OpenStr);
        }
        return;
    }
    CDrawButton::SerializeXML(ar);
    PrepareForPrinting();
    ar.ResetMainPos();
    if (!ar.FindElem(u"ERPropGroup")) return;
    const CString close = ar.GetAttrib(u"CloseStr"), open = ar.GetAttrib(u"OpenStr");
    if (!close.IsEmpty()) CloseStr = close;
    if (!open.IsEmpty()) OpenStr = open;
}

void CDrawERButton::Serialize(CArchive& ar) {
    CDrawButton::Serialize(ar);
    if (ar.IsStoring()) {
        ar << CloseStr << OpenStr;
        return;
    }
    ar >> CloseStr >> OpenStr;
    PrepareForPrinting();
}

CDrawObj* CDrawERButton::Clone(IDrawScreen* screen) { return CloneAs<CDrawERButton>(screen); }

void CDrawERButton::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawButton::CopyFrom(source, screen);
    if (const auto* button = dynamic_cast<const CDrawERButton*>(&source)) {
        CloseStr = button->CloseStr;
        OpenStr = button->OpenStr;
    } else {
        ApplyKindRule();
    }
}

void CDrawERButton::UpdateFromCheckVariable() {
    if (!CheckLink.Variable) return;
    VARIANT v;
    VariantInit(&v);
    CheckLink.Variable->GetValueOfBit(&v, CheckLink.Bit);
    BYTE state = 0;
    if (v.vt == VT_BSTR) {
        const CString text(v.bstrVal ? v.bstrVal : u"");
        const CString open = OpenStr.IsEmpty() ? CString(u"Off") : OpenStr;
        const CString close = CloseStr.IsEmpty() ? CString(u"On") : CloseStr;
        if (text == open) {
            state = 0;
        } else if (text == close) {
            state = 1;
        } else {
            VARIANT b;
            VariantInit(&b);
            state = SUCCEEDED(VariantChangeType(&b, &v, 0, VT_BOOL)) && b.boolVal ? 1 : 0;
            VariantClear(&b);
        }
    } else if (v.vt == VT_BOOL) {
        state = v.boolVal ? 1 : 0;
    } else {
        VARIANT d;
        VariantInit(&d);
        if (SUCCEEDED(VariantChangeType(&d, &v, 0, VT_R8))) {
            // A negative number has no state byte: unchecked.
            const double x = d.dblVal;
            state = x > 255 ? 255 : x < 0 ? 0 : static_cast<BYTE>(static_cast<long long>(x) & 0xFF);
        }
        VariantClear(&d);
    }
    VariantClear(&v);
    Checked = state;
    Invalidate();
}

void RegisterReportObjectTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The screen kinds first: a report reads them as its own.
        RegisterDrawObjectKinds();
        RegisterReportObjectType(u"EREdit", RUNTIME_CLASS(CDrawEREditObj), RUNTIME_CLASS(CDrawEditObj));
        RegisterReportObjectType(u"ERTrend", RUNTIME_CLASS(CDrawERTrendObj), RUNTIME_CLASS(CDrawTrendObj));
        RegisterReportObjectType(u"ERRect", RUNTIME_CLASS(CDrawERRect), RUNTIME_CLASS(CDrawRect));
        RegisterReportObjectType(u"ERPoly", RUNTIME_CLASS(CDrawERPoly), RUNTIME_CLASS(CDrawPoly));
        RegisterReportObjectType(u"ERButton", RUNTIME_CLASS(CDrawERButton), RUNTIME_CLASS(CDrawButton));
        RegisterReportObjectType(u"ERgroup", RUNTIME_CLASS(CDrawERGroup), RUNTIME_CLASS(CDrawGroup));
    });
}
