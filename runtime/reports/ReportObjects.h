// The drawing-object kinds of embedded reports: each is its screen kind with
// what only a live screen uses taken away after loading. They are stored
// under their own names ("ERRect", "EREdit", ...), and a report reads a
// screen's kinds as these.
#pragma once

#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/trend/DrawTrend.h"

// Removes from a loaded object what only a live screen uses: links to other
// objects and files, public names, access limits, commands, scripts.
void PrepareForReport(CDrawObj& object);

// Enters the report kinds in the drawing-object registry; once per process.
void RegisterReportObjectTypes();

#define SHMI_REPORT_KIND(Report, Screen)                                       \
    class Report : public Screen {                                             \
        DECLARE_SERIAL(Report)                                                 \
    public:                                                                    \
        Report() = default;                                                    \
        explicit Report(const RECT& rect) : Screen(rect) {}                    \
        void SerializeXML(markup::CMarkupArchive& ar) override;                \
        CDrawObj* Clone(IDrawScreen* screen) override;                         \
    };

SHMI_REPORT_KIND(CDrawERRect, CDrawRect)
SHMI_REPORT_KIND(CDrawEREditObj, CDrawEditObj)
SHMI_REPORT_KIND(CDrawERPoly, CDrawPoly)
SHMI_REPORT_KIND(CDrawERButton, CDrawButton)
SHMI_REPORT_KIND(CDrawERGroup, CDrawGroup)
SHMI_REPORT_KIND(CDrawERTrendObj, CDrawTrendObj)

#undef SHMI_REPORT_KIND
