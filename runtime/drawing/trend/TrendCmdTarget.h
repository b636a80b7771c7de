// CTrendCmdTarget: the trend's automation object (ITrendCmdTarget,
// "TrendInterface" in scripts). It keeps nothing but the link to its trend:
// every member checks its range, stores into the trend and asks it to lay
// out or repaint. Made on the first request; it may outlive the trend while
// scripts hold it, and then refuses every call.
#pragma once

#include "platform/com/CmdTarget.h"

// Turns a trend into something scripts can read and drive through dispatch calls. Settings that
// differ only in the field they touch share templates, whose arguments name the field, the bounds
// and the effect, while settings with a shape of their own have separate methods. Members that
// concern a single pen take its name as first argument, and Pen maps such a name to a CTrendObj
// pointer. The trend's data stays in the trend, so the members depend on Owner still pointing at a
// live one.
class CDrawTrendObj;
class CTrendObj;

class CTrendCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CTrendCmdTarget)
public:
    explicit CTrendCmdTarget(CDrawTrendObj* owner);
    ~CTrendCmdTarget() override;

    CString GetDispatchInterfaceName() const override { return u"ITrendCmdTarget"; }
    BOOL GetDispatchIID(IID* pIID) override;
    // The framework asks this before it runs a dispatched member, so one answer here covers the
    // whole dispatch table.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    // Called by the framework when the last outside reference is gone. Scripts decide that moment,
    // so it can come before or after the trend's own end.
    void OnFinalRelease() override;

    // Plain pointer without an initializer, so it has no usable value until the constructor sets
    // it. It does not keep the trend alive: a script's reference to this object does not extend
    // the trend's life.
    CDrawTrendObj* Owner;
    BYTE Orphaned = 0;

    // What a setter does after storing: the words of the interface tables.
    enum Effect { fxNone, fxRepaint, fxTrend, fxPen, fxTime, fxLegend, fxLayout, fxPeriod };

    // ---- settings of the trend as a whole (one template per value shape)
    template <auto Field, int E>
    BOOL GetFlag();
    // Field is a template argument, not a parameter, so each setting gets a function of its own
    // that takes just the value. A dispatch map needs this, because an entry holds a member
    // function and its parameter types and has no place for an extra argument.
    template <auto Field, int E>
    void SetFlag(BOOL v);
    template <auto Field, int E>
    LONG GetLong();
    template <auto Field, int E>
    void SetLong(LONG v);
    // Takes the same four arguments as SetShort, so a read and a write function can be named with
    // one argument list.
    template <auto Field, int E, int Lo, int Hi>
    SHORT GetShort();
    // Lo and Hi are int although the value is SHORT, so a bound may lie outside 16 bits. With 0
    // and 65535, for example, the type's own limit of 32767 is the one that counts.
    template <auto Field, int E, int Lo, int Hi>
    void SetShort(SHORT v);
    // Carries a lower bound only; upwards the range ends where LONG does. GetLong has the matching
    // type for reading such a field.
    template <auto Field, int E, LONG Lo>
    void SetLongMin(LONG v);
    // By COM convention the caller owns a returned BSTR and frees it with SysFreeString, so the
    // result has to be a fresh allocation and not a buffer the trend goes on using.
    template <auto Field>
    BSTR GetText();
    template <auto Field>
    void SetText(LPCTSTR v);
    template <int Index>
    BSTR GetButtonText();
    template <int Index>
    void SetButtonText(LPCTSTR v);
    template <int Index>
    BSTR GetCommandVariable();
    template <int Index>
    void SetCommandVariable(LPCTSTR v);
    template <int Area>
    BOOL GetBrushVisible();
    template <int Area>
    void SetBrushVisible(BOOL v);
    template <int Area>
    LONG GetBrushColor();
    template <int Area>
    void SetBrushColor(LONG v);
    template <int Font>
    BSTR GetFontName();
    template <int Font>
    void SetFontName(LPCTSTR v);
    template <int Font>
    SHORT GetFontHeight();
    template <int Font>
    void SetFontHeight(SHORT v);
    // A DATE is a double that counts days from midnight on 30 December 1899, with the time of day
    // as the fraction: 1.5 is noon on 31 December 1899.
    template <auto Field>
    DATE GetDate();
    template <auto Field>
    void SetDate(DATE v);
    template <auto Field>
    DATE GetCurrentDate();
    void SetIgnoredDate(DATE v);

    BOOL GetShiftGrid();
    void SetShiftGrid(BOOL v);
    BOOL GetVertical();
    void SetVertical(BOOL v);
    BOOL GetXY();
    void SetXY(BOOL v);
    LONG GetSamples();
    void SetSamples(LONG v);
    LONG GetViewSamples();
    SHORT GetTrendRunningType();
    SHORT GetTrendQualityFreezeMode();
    void SetTrendQualityFreezeMode(SHORT v);
    BOOL GetFreezed();
    void SetFreezed(BOOL v);
    BOOL GetRecording();
    void SetRecording(BOOL v);
    BOOL GetFalse();
    void SetIgnoredBool(BOOL v);
    BSTR GetEmptyText();
    void SetIgnoredText(LPCTSTR v);
    BSTR GetComposedFileName();
    SHORT GetColumnSeparator();
    void SetColumnSeparator(SHORT v);
    SHORT GetNumCacheRecordFile();
    void SetNumCacheRecordFile(SHORT v);
    BSTR GetNetworkServerName();
    void SetNetworkServerName(LPCTSTR v);
    BSTR GetNetworkBackupServerName();
    void SetNetworkBackupServerName(LPCTSTR v);
    BSTR GetExtSettingsFile();
    void SetExtSettingsFile(LPCTSTR v);
    SHORT GetButtonSize();
    void SetButtonSize(SHORT v);
    SHORT GetButtonPos();
    void SetButtonPos(SHORT v);
    LONG GetCurrentSelectedPen();
    void SetCurrentSelectedPen(LONG v);
    LONG GetCurrentTopPen();
    void SetCurrentTopPen(LONG v);
    LONG GetMaxLegendVisiblePen();
    void SetMaxLegendVisiblePen(LONG v);
    BYTE GetCurrentMultiplier();
    void SetCurrentMultiplier(BYTE v);
    BYTE GetTimeScale();
    void SetTimeScale(BYTE v);

    void Refresh();
    BOOL LoadExtSettings();
    BOOL SaveExtSettings();
    BOOL LinkToDataLogger(BOOL clean);
    BOOL Requery();
    BSTR GetDateTimeColumnName();
    BSTR GetCurrentDataLoggerName();
    SHORT GetTimeFontOrientation();
    void SetTimeFontOrientation(SHORT v);
    void CloseBackupLink();
    BOOL PrintTrend(BOOL defaultPrinter, BOOL background, SHORT startPage, SHORT endPage, LPCTSTR title);
    BOOL CopyLegendToClipboard();

    // ---- pens
    template <auto Field, int E>
    BOOL GetPenFlag(LPCTSTR pen);
    // Pen properties are indexed by name: the name comes first and the new value last, the order
    // in which a dispatch put passes index and value.
    template <auto Field, int E>
    void SetPenFlag(LPCTSTR pen, BOOL v);
    template <int Which, int E>
    LONG GetPenColour(LPCTSTR pen);
    template <int Which, int E>
    void SetPenColour(LPCTSTR pen, LONG v);
    template <int Which>
    double GetStat(LPCTSTR pen);
    template <int Which>
    void SetStat(LPCTSTR pen, double v);
    BSTR GetPenVariable(LPCTSTR pen);
    void SetPenVariable(LPCTSTR pen, LPCTSTR v);
    double GetPenMinValue(LPCTSTR pen);
    void SetPenMinValue(LPCTSTR pen, double v);
    double GetPenMaxValue(LPCTSTR pen);
    void SetPenMaxValue(LPCTSTR pen, double v);
    SHORT GetPenStyle(LPCTSTR pen);
    void SetPenStyle(LPCTSTR pen, SHORT v);
    SHORT GetPenWidth(LPCTSTR pen);
    void SetPenWidth(LPCTSTR pen, SHORT v);
    SHORT GetPenBackBrushPattern(LPCTSTR pen);
    void SetPenBackBrushPattern(LPCTSTR pen, SHORT v);
    SHORT GetPenPlotType(LPCTSTR pen);
    void SetPenPlotType(LPCTSTR pen, SHORT v);
    BSTR GetPenFormatScale(LPCTSTR pen);
    void SetPenFormatScale(LPCTSTR pen, LPCTSTR v);
    BOOL GetPenLogarithmicScale(LPCTSTR pen);
    void SetPenLogarithmicScale(LPCTSTR pen, BOOL v);
    BSTR GetPenDLColumnName(LPCTSTR pen);
    void SetPenDLColumnName(LPCTSTR pen, LPCTSTR v);
    BSTR GetPenDLRName(LPCTSTR pen);
    void SetPenDLRName(LPCTSTR pen, LPCTSTR v);

    BOOL AddPen(LPCTSTR name, LPCTSTR variable, double minValue, double maxValue, LONG penColor, LONG brushColor,
                SHORT plotType);
    BOOL RemovePen(LPCTSTR name);
    BOOL EditPenProperties(LPCTSTR pen);
    SHORT GetPensNumber();
    BSTR GetPenNameFromList(SHORT index);
    BOOL RestartStatistic(LPCTSTR pen);
    // The buffer comes by const reference, so the VARIANT is not copied for the call and stays the
    // caller's to clear.
    BOOL SetSamplesValue(LPCTSTR pen, LONG start, LONG count, const VARIANT& buffer);
    BOOL SaveCurrentValue(LPCTSTR pen);
    BOOL ClearSavedValues(LPCTSTR pen);
    BOOL SaveAllCurrentValue();
    BOOL ClearAllSavedValues();
    LONG GetLastValidValuePosition();
    DATE GetLastValidDateTime();
    DATE GetFirstValidDateTime();
    // The usual conversion from DATE to system time drops milliseconds, so they travel in a SHORT
    // of their own. A full stamp takes two calls, and both halves belong together only if the last
    // valid point has not moved in between.
    SHORT GetLastValidDateTimeMs();
    SHORT GetFirstValidDateTimeMs();

    // ---- samples
    double GetSampleValue(LPCTSTR pen, LONG position);
    void SetSampleValue(LPCTSTR pen, LONG position, double v);
    // Takes a position but no pen, because the time stamps belong to the trend and are shared by
    // its pens, while the values are kept in each pen.
    DATE GetSampleDateTime(LONG position);
    void SetSampleDateTime(LONG position, DATE v);
    SHORT GetSampleDateTimeMs(LONG position);
    void SetSampleDateTimeMs(LONG position, SHORT v);

    // ---- paging
    LONG GetPage();
    void SetPage(LONG v);
    LONG GetScrollPosition();
    LONG GetMaxPage();
    void PageNext();
    void PagePrev();
    void PageEnd();
    void PageStart();
    void ScrollPosNext(LONG step);
    void ScrollPosPrev(LONG step);

    // ---- cursor and pointer
    LONG GetCursorPos();
    void SetCursorPos(LONG v);
    BOOL MoveCursorToMousePos();
    DATE GetCursorDateTime();
    SHORT GetCursorDateTimeMsec();
    BSTR GetCursorDateTimeString();
    double GetCursorPenValue(LPCTSTR pen);
    BOOL IsCursorPosInTrendArea();
    BOOL IsCursorPosInLegendArea();
    BOOL IsCursorPosInTimeArea();
    BOOL IsCursorPosInPenArea();
    BOOL IsCursorPosInScaleArea(LPCTSTR pen);
    // Two coordinates do not fit one return value, so they go out through the pointers, each
    // limited to 16 bits.
    void GetCursorPosInTrendArea(SHORT* x, SHORT* y);
    void GetCursorPosInLegendArea(SHORT* x, SHORT* y);
    void GetCursorPosInTimeArea(SHORT* x, SHORT* y);
    void GetCursorPosInPenArea(SHORT* x, SHORT* y);
    void GetCursorPosInScaleArea(LPCTSTR pen, SHORT* x, SHORT* y);

    // ---- zoom and pan
    BOOL StartZoomMode();
    BOOL ResetZoom();
    BOOL StartPanMode();
    DATE GetZoomAreaDateTimeFrom();
    SHORT GetZoomAreaDateTimeMsecFrom();
    BSTR GetZoomAreaDateTimeStringFrom();
    DATE GetZoomAreaDateTimeTo();
    SHORT GetZoomAreaDateTimeMsecTo();
    BSTR GetZoomAreaDateTimeStringTo();
    double GetZoomAreaScaleValueFrom(LPCTSTR pen);
    double GetZoomAreaScaleValueTo(LPCTSTR pen);
    double GetZoomAreaPenValue(LPCTSTR pen);

    // ---- files and clipboard
    BOOL ExportToFile(LPCTSTR fileName, LONG start, LONG end);
    BOOL ImportFromFile(LPCTSTR fileName, LONG start, LONG end);
    BOOL ExportToClipboard(LONG start, LONG end);
    BOOL ImportFromClipboard(LONG start, LONG end);

    // Only declares the map. The table itself has to be defined in one source file, and a member
    // missing from it cannot be reached by scripts even though it is declared above.
    DECLARE_DISPATCH_MAP()

private:
    // Takes int because the template arguments E are int: an Effect converts to int by itself, but
    // an int would need a cast to become an Effect.
    void Apply(int effect);
    // The pointer refers to a pen held in the trend's own list, so it is good only until that list
    // changes. Look the pen up anew in each call and do not store the result.
    CTrendObj* Pen(LPCTSTR name);
    // The range the operator marks with a rubber band over the trend area;
    // start stays equal to end when the band is cancelled or leaves the area.
    void ChooseRange(LONG& start, LONG& end);
};
