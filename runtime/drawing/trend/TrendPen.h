// One curve of a trend (CTrendObj): its settings and stored forms, its value
// and point arrays, and the statistics and history points it keeps.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class CArchive;
namespace markup {
class CMarkupArchive;
}

// Minimum, maximum, average and count of the values a pen has seen.
struct CTrendStatistics {
    double Min = 0.0;
    double Max = 0.0;
    double Average = 0.0;
    DWORD Count = 0;
    void Reset() { *this = CTrendStatistics(); }
    void Add(double value);
};

// A loaded history point of the data-analysis kind.
struct CTrendHistoryPoint {
    DATE time = 0.0;
    double value = 0.0;
    WORD quality = 192;
    WORD msec = 0;
};

// One curve of a trend.
class CTrendObj : public CObject {
    DECLARE_SERIAL(CTrendObj)
public:
    enum PlotType : BYTE {
        polyline = 0,
        polyrectangle = 1,
        polyarea = 2,
        polylineAndLine = 3,
        polylineStep = 4,
        polyareaStep = 5
    };

    CTrendObj();
    CTrendObj(const CTrendObj& other);
    CTrendObj& operator=(const CTrendObj& other);
    ~CTrendObj() override;

    void InitDefaults();
    void Serialize(CArchive& ar) override;
    virtual void SerializeXML(markup::CMarkupArchive& ar, BOOL saveAll, BOOL expanded);

    // The text of a value in the pen's format.
    void FormatValue(CString& text, double value) const;
    void ReadVariableValue();
    void ResizeValues(DWORD count);
    void ResizePausedValues(DWORD count);
    void ResizePoints(DWORD count);
    BOOL ResetCurveBuffers(BOOL frozen);
    void FreeBuffers();
    // The value shown at a sample index, of the live or the frozen set.
    double ValueAt(DWORD index, bool frozen) const;

    CString name;
    mutable std::recursive_mutex Lock;  // the point arrays while they change
    std::vector<POINT> Points;
    std::vector<double> Values;
    std::vector<double> PausedValues;
    std::vector<double> SavedValues;
    std::vector<POINT> SavedPoints;
    CDBVariablePlusBit VariableLink;
    CString var;
    DWORD PointCount = 0;
    DWORD ValueCount = 0;
    LOGPEN stroke{};
    LOGBRUSH fill{};
    LONG LoadCount = 0x7FFFFFFF;
    BYTE StatStarted = 0;
    BYTE scale = 1, rb = 0, log = 0, showmin = 0, showmax = 0, showav = 0, visible = 1;
    BYTE VisibleLegend = 1, ssv = 0, sps = 0, spl = 0, edit = 1, DialogOpen = 0, autoScale = 0, KeptAuto = 0;
    BYTE KeptScale = 1, PlTS = 0;
    double min = -100.0;
    double max = 100.0;
    double ScaleMin = -100.0;
    double ScaleMax = 100.0;
    CTrendStatistics LiveStatistics;
    CTrendStatistics PausedStatistics;
    double CurrentValue = 0.0;
    // Written by the notifying thread, copied by the sampling thread: one
    // atomic double carries the hand-over (the variant stays on its thread).
    std::atomic<double> LatestValue{0.0};
    double SampledValue = 0.0;
    CString DLCol;
    CString eng;
    CString fmt;
    BYTE ConversionKind = 0;
    LOGPEN MinLine{};
    LOGPEN MaxLine{};
    LOGPEN AverageLine{};
    DWORD rpc = 0xFFFFFFFF, rbc = 0xFFFFFFFF, rpmc = 0xFFFFFFFF, rpac = 0xFFFFFFFF, rpxc = 0xFFFFFFFF;
    RECT ScaleRect{};
    BYTE type = polyline;
    // Samples taken by the sampling thread, not yet moved into Values.
    std::deque<double> NewValues;
    // Set when the value mask scales an integer variable (its decimals).
    bool IntegerVariable = false;
    // Data-analysis kind: the loaded points, one plot point each in Points,
    // and the time-axis coordinate of every placed point (to its index).
    std::vector<CTrendHistoryPoint> HistoryPoints;
    std::map<int, DWORD> TimePositions;
    // The history point and the plot point at a time-axis coordinate, or null.
    const CTrendHistoryPoint* SampleAt(int position) const;
    const POINT* PointAt(int position) const;
};
