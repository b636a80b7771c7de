// The report kinds of drawing objects and their registration.
#include "platform/platform.h"

#include "runtime/reports/ReportObjects.h"

#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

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
}

#define SHMI_REPORT_KIND_BODY(Report, Screen)                                             \
    IMPLEMENT_SERIAL(Report, Screen, 0)                                                   \
    void Report::SerializeXML(markup::CMarkupArchive& ar) {                               \
        Screen::SerializeXML(ar);                                                         \
        if (!ar.IsStoring()) PrepareForReport(*this);                                     \
    }                                                                                     \
    CDrawObj* Report::Clone(IDrawScreen* screen) { return CloneAs<Report>(screen); }

SHMI_REPORT_KIND_BODY(CDrawERRect, CDrawRect)
SHMI_REPORT_KIND_BODY(CDrawEREditObj, CDrawEditObj)
SHMI_REPORT_KIND_BODY(CDrawERPoly, CDrawPoly)
SHMI_REPORT_KIND_BODY(CDrawERButton, CDrawButton)
SHMI_REPORT_KIND_BODY(CDrawERGroup, CDrawGroup)
SHMI_REPORT_KIND_BODY(CDrawERTrendObj, CDrawTrendObj)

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
