// The trend's stored settings (CTrendSettings): what the XML and binary
// forms, the settings file and the scripts read and write, apart from the
// base object's own. The trend object derives from it.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"
#include "runtime/drawing/trend/TrendPen.h"

#include <list>

// What the operator may do with a trend's running (the "style" element):
// run and freeze it at will, only watch it run, or only page a frozen one.
enum eTrendMode : BYTE { enum_TR_RUNFREEZABLE = 0, enum_TR_ONLYRUN = 1, enum_TR_ONLYFREEZE = 2 };
// The button bar's depth and the edge it lies along; the values are the
// stored and scripted ones.
enum eTrendBtnSize : BYTE { enum_trdz_small = 0, enum_trdz_medium = 1, enum_trdz_large = 2 };
enum eTrendBtnAlign : BYTE { enum_trda_left = 0, enum_trda_top = 1, enum_trda_right = 2, enum_trda_bottom = 3 };

struct CTrendSettings {
    // The slots of CommandVariables: the variables that command the trend.
    enum {
        VarEnable = 0,
        VarStartStop,
        VarCursorIn,
        VarCursorOut,
        VarScrollNext,
        VarScrollPrev,
        VarScrollStart,
        VarScrollEnd,
        VarScrollNextPage,
        VarScrollPrevPage,
        VarAddValue,
        VarReset,
        CommandVariableCount
    };

    std::list<CTrendObj> Pens;
    BYTE borders = 4;
    BYTE trendarea = 1, penarea = 1, timearea = 1, legendarea = 1;
    BYTE taraised = 0, paraised = 0, timeraised = 0, laraised = 0;
    BYTE X = 1, Y = 1, mX = 1, mY = 1, xnormal = 0, ynormal = 0, xLog = 0, yLog = 0;
    BYTE nxmainp = 5, nymainp = 5, nxminp = 3, nyminp = 3;
    double xOff = 0.0, yOff = 0.0;
    BYTE sg = 1;
    COLORREF xcol = 0x808080, ycol = 0x808080;
    BYTE DrawGridAfter = 0;
    BYTE TrendRunningType = enum_TR_RUNFREEZABLE;
    BYTE afm = 0;
    BYTE ShowBreakLines = 1, ShowLegend = 1, ShowPenArea = 1, ShowTimeArea = 1, ShowTitle = 0, AutoXScale = 0;
    BYTE vertical = 0;
    // Pens in pairs, the first of each drawn against the next in place of time.
    BYTE XYMode = 0;
    // The data-analysis kind: history loaded by time frames, with cursor,
    // measurements and point navigation.
    BYTE DataAnalysis = 0;
    BYTE ShowMsec = 0, ShowDate = 1;
    CString formatTime;
    // The spacing between the parts of the layout, and the depth of the pen
    // area (pixels).
    BYTE GeneralGap = 5, PenAreaSize = 10;
    WORD maxLegendPen = 4;
    COLORREF ttcol = 0x800000;
    DWORD rtc = 0xFFFFFFFF, rpc = 0xFFFFFFFF, rtimecol = 0xFFFFFFFF, rlc = 0xFFFFFFFF, rttc = 0xFFFFFFFF,
          rxc = 0xFFFFFFFF, ryc = 0xFFFFFFFF;
    DWORD page = 0;
    COLORREF MeasureTextColor = 0;
    COLORREF TimeFrameBtnColor = 0x00FF00, CompareTimeFrameBtnColor = 0xFF0000;
    BYTE ShowTimeFrameBtn = 1, ShowCompareTimeFrameBtn = 1;
    BYTE ShowPagePrevBtn = 0, ShowPrevBtn = 0, ShowPauseRunBtn = 0, ShowNextBtn = 0, ShowPageNextBtn = 0,
         ShowExpandBtn = 0, ShowZoomBtn = 0, ShowMeasureBtn = 1;
    BYTE TimeScale = 1;
    BYTE ShowFirstPointBtn = 0, ShowLastPointBtn = 0, ShowNextPointBtn = 0, ShowPrevPointBtn = 0;
    BYTE ButtonSize = enum_trdz_small, ButtonPos = enum_trda_bottom;
    // PagePrev, Prev, PauseRun, Next, PageNext, Expand, Zoom, Measure,
    // FirstPoint, LastPoint, NextPoint, PrevPoint, None, All, Sec, Min, Hour,
    // Day, Week, Month, Year.
    CString ButtonTexts[21];
    DWORD samples = 3600;
    BYTE rechour = 0, recmin = 0, recsec = 0;
    WORD recmsec = 250, spu = 4, vhour = 0;
    BYTE vmin = 10, vsec = 0;
    CString NetworkServer, BackupServer;
    DWORD MaxCount = 1000;
    LONG DateFrameQueryType = 4;
    BYTE LoadOnSeparateThread = 0;
    CString CommandVariables[CommandVariableCount];
    LOGBRUSH TrendBrush{}, PenBrush{}, TimeBrush{}, LegendBrush{};
    BYTE RecordOnFile = 0;
    CString file;
    DWORD cache = 100, filelength = 10, numfiles = 10;
    BYTE startnew = 1;
    WORD sep = 9;
    CString logger, query, filter, sort;
    LOGFONTW ScaleFont{}, LegendFont{}, TimeFont{};
    // The expanded state hides buttons and areas and keeps their flags here
    // (the twelve button-bar flags, the two time-frame rows, then legend,
    // pen, time and title); the settings are saved from the kept values.
    BYTE Expanded = 0;
    enum { KeptFlagCount = 18 };
    BYTE KeptFlags[KeptFlagCount]{};
    BYTE* ExpandFlag(int index);
};
