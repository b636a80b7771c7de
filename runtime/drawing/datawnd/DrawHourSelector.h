// CDrawHourSelector: the screen object through which an operator edits the
// week plan of a scheduler as 7 day rows by 24 hour columns of quarter
// masks, with a title band and a bar of Save, Cancel and Holidays buttons.
// Stored under the type name "HourSelector" (XML element "HourSelector",
// pool tag "DrawHourSelector"). The schedulers live above this library:
// the application installs the link that reads and writes their plans.
#pragma once

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/datawnd/HourWeekPlan.h"

class CWdeDoc;

// What the hour selector needs of a scheduler of the week-plan kind.
class IHourSchedulerLink {
public:
    virtual ~IHourSchedulerLink() = default;
    // The packed plan (normal or holidays) under the scheduler's lock;
    // false when there is no week-plan scheduler of that name.
    virtual bool ReadPlan(CWdeDoc* project, const CString& name, bool holidays, BYTE* packed, bool& hasHolidays) = 0;
    // Merges the plan into the scheduler's under its lock (cells that are
    // not available keep the scheduler's bits) and writes its plan file;
    // false when the scheduler is gone or the file was not written.
    virtual bool WritePlan(CWdeDoc* project, const CString& name, bool holidays, const CHourWeekPlan& plan) = 0;
    // Whether the active user may write the scheduler's plan.
    virtual bool CanWrite(CWdeDoc* project, const CString& name) = 0;
    // The project whose schedulers the object edits: its own, or the child
    // project of that name (null when there is none).
    virtual CWdeDoc* SchedulerProject(CWdeDoc* project, const CString& child) {
        return child.IsEmpty() ? project : nullptr;
    }
};

enum : int { HOURBTN_SAVE = 0, HOURBTN_CANCEL, HOURBTN_HOLIDAYS, HOURBTN_COUNT };

class CHourSelectorCmdTarget;

class CDrawHourSelector : public CDrawObj {
    DECLARE_SERIAL(CDrawHourSelector)
public:
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    CHourSelectorCmdTarget* KindAutomationObject = nullptr;
    IDispatch* KindAutomationDispatch = nullptr;
    CDrawHourSelector();
    explicit CDrawHourSelector(const RECT& rect);
    ~CDrawHourSelector() override;
    static void* operator new(size_t size);
    static void operator delete(void* object);
    static void SetSchedulerLink(IHourSchedulerLink* link);

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 122; }
    void GetName(CString& name) override;
    int GetBorderType() override { return border; }
    void SetBorderType(int b) override { border = static_cast<BYTE>(b); }
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CDrawObj* Clone(IDrawScreen* screen) override;

    BOOL StartRuntime(BOOL firstStart) override;
    void SetVisible(BOOL show) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    BOOL WantsKeyboard() override { return TRUE; }
    BOOL WantsMouseButtons() override { return TRUE; }
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnCancelMode() override;

    // The plan of the attached scheduler (normal or holidays) into the grid.
    void LoadSchedulerPlan();
    // TRUE when the plan reached the scheduler and its file.
    BOOL Save();
    // The edits dropped: the scheduler's plan again.
    void ReloadFromScheduler();
    void SwitchHolidays();
    bool CanWriteScheduler() const;
    // The cell under the point (hour, day; -1 a label or header); false
    // outside the hour area.
    bool HitTestCell(POINT p, int& hour, int& day) const;
    void ToggleCells(int hour, int day, bool quarterMode);
    void SetModified(bool modified);
    bool IsModified() const { return Enabled[HOURBTN_SAVE]; }
    bool HasScheduler() const { return Attached; }
    const RECT& GetHourArea() const { return HourArea; }
    const RECT& GetButtonRect(int b) const { return Buttons[b]; }
    POINT CellOrigin(int hour, int day) const { return {X0 + hour * ColPitch, Y0 + day * RowPitch}; }

    // ---- settings ----
    BYTE border = 3;
    CString scheduler, Project;
    BYTE editmode = 0;
    bool ShowSaveBtn = true, ShowCancelBtn = true, ShowHolidaysBtn = false;
    BYTE ButtonSize = 0, ButtonPos = 3;
    CString SaveBtnText, CancelBtnText, HolidaysBtnText;
    CString Day[8];
    COLORREF CellColor = 0xC0000002, CellColorHolidays = 0xC0000003;
    LOGFONTW ListFont{};

    CHourWeekPlan Plan;
    int CurrentDay = 0;
    bool HolidaysMode = false;
    int FocusHour = -1, FocusDay = -1;

protected:
    void SetDefaults();
    void DrawHourArea(HDC dc);
    void DrawCell(HDC dc, const RECT& r, BYTE mask, COLORREF colour);
    void DrawButtons(HDC dc);
    bool IsButtonShown(int b) const;
    CString DayLabel(int row) const;
    CWdeDoc* SchedulerDocument() const;

    bool Attached = false;
    bool HasHolidays = false;
    RECT Title{}, HourArea{};
    RECT Buttons[HOURBTN_COUNT] = {};
    bool Armed[HOURBTN_COUNT] = {}, Look[HOURBTN_COUNT] = {};
    bool Enabled[HOURBTN_COUNT] = {false, false, false};
    int X0 = 0, ColPitch = 1, Y0 = 0, RowPitch = 1;
};

// Enters "HourSelector" into the drawing-object type registry (once).
void RegisterHourSelectorKind();
