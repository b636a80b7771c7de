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

#include <vector>

// Removes from a loaded object what only a live screen uses: links to other
// objects and files, public names, access limits, commands, scripts.
void PrepareForReport(CDrawObj& object);

// Enters the report kinds in the drawing-object registry; once per process.
void RegisterReportObjectTypes();

#define SHMI_REPORT_KIND(Report, Screen)                                                                               \
    class Report : public Screen {                                                                                     \
        DECLARE_SERIAL(Report)                                                                                         \
    public:                                                                                                            \
        Report() = default;                                                                                            \
        explicit Report(const RECT& rect) : Screen(rect) {}                                                            \
        void PrepareForPrinting();                                                                                     \
        void SerializeXML(markup::CMarkupArchive& ar) override;                                                        \
        CDrawObj* Clone(IDrawScreen* screen) override;                                                                 \
    };

SHMI_REPORT_KIND(CDrawERRect, CDrawRect)
SHMI_REPORT_KIND(CDrawERPoly, CDrawPoly)
SHMI_REPORT_KIND(CDrawERGroup, CDrawGroup)

// A display box of a report: it shows a column of the row it stands for
// ("[DF:column]") or one of the report's own values, by its internal type.
class CDrawEREditObj : public CDrawEditObj {
    DECLARE_SERIAL(CDrawEREditObj)
public:
    CDrawEREditObj();
    explicit CDrawEREditObj(const RECT& rect);

    // 0 as configured, 1 time, 2 user, 3 pages, 4 statement, 5 period,
    // 6 duration, 7 from, 8 to; types 1 to 8 show their "[SP:...]" value.
    BYTE InternalType = 0;
    void SetInternalType(BYTE type);
    static const char16_t* TypeText(BYTE type);
    void PrepareForPrinting();

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    void GetName(CString& name) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawEditObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    BOOL WantsKeyboard() override { return FALSE; }
    BOOL WantsMouseButtons() override { return FALSE; }
    BOOL WantsCharacters() override { return FALSE; }

private:
    void ReportDefaults();
};

// A button of a report: a hot region or a check box whose state is read
// from a value; the texts that mean checked and unchecked are its own.
class CDrawERButton : public CDrawButton {
    DECLARE_SERIAL(CDrawERButton)
public:
    CDrawERButton();
    explicit CDrawERButton(const RECT& rect);

    CString CloseStr, OpenStr;
    // Of the screen kinds a report keeps a hot region and a check box.
    void ApplyKindRule() {
        if (ButtonKind != hotregion && ButtonKind != check) ButtonKind = hotregion;
    }
    void PrepareForPrinting();

    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawButton::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    // The check state from the value: the open and close texts (else "Off"
    // and "On"), a boolean, or a number (above 255: 255).
    void UpdateFromCheckVariable() override;
    BOOL WantsKeyboard() override { return FALSE; }
    BOOL WantsMouseButtons() override { return FALSE; }
};

#undef SHMI_REPORT_KIND

class CResourceEmbReport;

// The chart of a report: a trend whose pens are filled from the rows of a
// statement (its own, else the one the report ran) instead of from live
// variables, as a time trend or as bars with one category per row. Nothing
// interactive or continuous of the screen trend runs: no buttons,
// sampling, recording, network or worker thread.
class CDrawERTrendObj : public CDrawTrendObj {
    DECLARE_SERIAL(CDrawERTrendObj)
public:
    CDrawERTrendObj();
    explicit CDrawERTrendObj(const RECT& rect);

    BYTE BarGraph = 0;  // bars, one category per row
    BYTE ShowLabel = 1;  // a category label under each group of bars
    BYTE SideBySide = 1;  // the pens' bars of a category next to each other
    DWORD ShowLabelEvery = 0;  // every n-th label only; 0 all
    CString XDataSource;  // the column of the labels; empty: the time column
    std::vector<CString> Labels;
    int BarWidth = 0;
    // The rows of the last time-mode load (0 before any): they, not the
    // report's row limit, span the time axis.
    DWORD RowsRead = 0;

    // Takes away what only a live screen trend uses.
    void PrepareForPrinting();
    // The rows of the statement into the pens; TRUE when rows were read.
    BOOL LoadReportData();
    CResourceEmbReport* GetReport() const;

    void GetName(CString& name) override;
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    BOOL WantsKeyboard() override { return FALSE; }
    BOOL WantsMouseButtons() override { return FALSE; }
    BOOL WantsWheel() override { return FALSE; }
    CDrawObj* Clone(IDrawScreen* screen) override;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void Draw(HDC dc) override;
    void DrawPen(HDC dc, CTrendObj& pen, BOOL selected, CTrendObj* partner) override;
    void DrawTrendArea(HDC dc) override;
    void DrawTimeArea(HDC dc) override;
    void CalcLayout(BOOL now) override;
    void CalcTimeScale() override;
    void CalcPoints() override;

private:
    void ReportDefaults();
    void LinkToReportLogger();
    void ClearButtonFlags();
};
