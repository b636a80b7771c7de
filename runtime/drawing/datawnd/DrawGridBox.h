// CDrawGridBox: the grid box, a screen object that shows a table of text
// cells in a grid control, from an SQL query or a separated text file, with
// a title band and a bar of up to six buttons (Refresh, Update, Save, Select
// All, Insert, Delete). Stored under the type name "GridBox". This file
// holds its settings, their stored forms and the set-up of the grid's
// columns.
#pragma once

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/shell/gridctrl/GridCtrl.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CReport;
class CSQLDatabase;
class CImdbHandle;
class CSQLRecordset;
struct CSQLException;

// Button size and place.
enum eGridBtnSize : BYTE { enum_gbz_small = 0, enum_gbz_medium = 1, enum_gbz_large = 2 };
enum eGridBtnAlign : BYTE { enum_gba_left = 0, enum_gba_top = 1, enum_gba_right = 2, enum_gba_bottom = 3 };

// The pending change of one row: the row's texts when it first changed (an
// update or a delete; none for a row the operator inserted), the texts
// entered since by data column (grid column - 1), and what the commit does.
struct CCommitUpdate {
    enum Kind : int { update = 0, insert = 1, remove = 2 };
    std::vector<CString> prior;
    std::map<int, CString> changed;
    int kind = update;
};

// The grid box's script events, after the common ones.
enum : int {
    GRIDBOX_EVENT_QUERYSTART = 28,
    GRIDBOX_EVENT_QUERYNEXT,
    GRIDBOX_EVENT_QUERYEND,
    GRIDBOX_EVENT_UPDATINGDSN,
    GRIDBOX_EVENT_SQLERROR,
    GRIDBOX_EVENT_SELCHANGING,
    GRIDBOX_EVENT_SELCHANGED,
};

// The six buttons, in bar order.
enum : int {
    GRIDBTN_REFRESH = 0,
    GRIDBTN_UPDATE,
    GRIDBTN_SAVE,
    GRIDBTN_SELECTALL,
    GRIDBTN_INSERT,
    GRIDBTN_DELETE,
    GRIDBTN_COUNT
};

class CGridWndCmdTarget;

class CDrawGridBox : public CDrawObj, public IGridCtrlInterface {
    DECLARE_SERIAL(CDrawGridBox)
public:
    // Its own automation object ("GridWndInterface", "_GridWnd"), beside
    // the generic one.
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    CGridWndCmdTarget* KindAutomationObject = nullptr;
    IDispatch* KindAutomationDispatch = nullptr;

    CDrawGridBox();
    explicit CDrawGridBox(const RECT& rect);
    ~CDrawGridBox() override;
    // From the pool tagged "DrawGridBox" (General setting DrawGridBoxhHeap;
    // 0 the ordinary heap).
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 119; }
    void GetName(CString& name) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    // The grid shows while the box and every group above it do; shown again,
    // it reloads what it skipped while hidden.
    BOOL SyncChildWindow(BOOL value) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CDrawObj* Clone(IDrawScreen* screen) override;

    // ---- the grid's columns ----
    // Every column anew: one fixed row of headings and one fixed column of
    // row numbers, then one column per ColumnList entry (its project string
    // when the object is on a screen and the entry names one).
    void InitColumns(CGridCtrl& grid) const;
    // The width ColumnsWidths gives column col: tokens split by '|', token k
    // for column k; below 1 auto-sized, 1 or more that many pixels; the walk
    // stops at the first token that is not a number. Column 0 is always
    // auto-sized.
    void ApplyColumnWidth(CGridCtrl& grid, int col) const;
    // Colours, sizing, editability and visibility into the grid, its owner
    // detached meanwhile: the grid's lines and the default cell's text in
    // the stroke colour, backgrounds in the fill colour (alternate rows a
    // highlight of it when the grid colours them); shown only on a local
    // screen while the object is visible in all its containers.
    void ApplyGridSettings(CGridCtrl& grid);
    // The heading of a ColumnList entry.
    CString ColumnHeading(const CString& entry) const;

    // ---- run time ----
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    void SetVisible(BOOL show) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    void SetLogicalRect(const RECT& rect) override;
    void SetPosition(const RECT& rect) override;
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) override;
    BOOL GetUsedVariables(CStringList& list) override;

    // Reloads the grid from the text file or the query; TRUE when the file
    // was read or the loading started.
    BOOL Refresh();
    // The operator's refresh (its button, F5): changes not saved yet are
    // dropped only when the operator agrees.
    BOOL RefreshAsked();
    // One row of a running load; TRUE when a row was read.
    BOOL LoadNextRow();
    // Writes the pending commits, each as one statement; a failed one is
    // dropped, those not reached stay pending.
    BOOL CommitChanges();
    void SaveGrid();
    void InsertGridRow();
    void DeleteGridRow();
    BOOL CopyRowToVariables();
    void RecordCellEdit(int row, int col, const CString& text);
    // The table the commits write: the name after "FROM " or "from " in
    // the query, a bracketed name whole; empty when there is none.
    static CString TableNameOf(const CString& query);
    bool IsLoading() const { return Loading; }
    // Lets the next Refresh start again while a load runs.
    void StopLoading() { Loading = false; }
    CGridCtrl* GetGrid() { return Grid && Grid->GetSafeHwnd() ? Grid.get() : nullptr; }
    const std::map<std::u16string, CCommitUpdate>& GetPendingCommits() const { return Pending; }
    // The text file's place on the host: below the data folders only.
    CString ResolveTextFile() const;

    // ---- input ----
    BOOL WantsKeyboard() override { return Clickable; }
    BOOL WantsMouseButtons() override { return Clickable; }
    BOOL HasChildWindow() override { return TRUE; }
    BOOL WantsWheel() override { return Clickable; }
    BOOL WantsCharacters() override { return Clickable; }
    // Its cells are edited through its grid: a click never opens the
    // screen's editor on the box itself.
    BOOL HitTestAt(POINT) override { return FALSE; }
    BOOL UsesOwnEntry() override { return PromptPad; }
    BOOL BeginEdit(BOOL value) override;
    // The focused cell edited through the alphanumeric pad, starting with
    // the character typed, or with the cell's text for none.
    BOOL OpenEntryPad(char16_t first = 0);
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    void OnMouseWheel(int button, int shift, int delta, POINT point) override;
    BOOL OnLButtonDblClk(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void FireSetFocus() override;
    void OnCancelMode() override;
    CString GetText() override;
    // While the screen's entry edits a cell, its text is the cell's, which
    // FireTextChanged records; the caption stays.
    void SetText(const CString& text) override {
        if (!Editing) CDrawObj::SetText(text);
    }
    RECT GetInsideRect() override;
    void FireTextChanged(const CString& text) override;
    void GetScaledLogFont(LOGFONTW& font) override;
    // The cell an edit is stored into.
    CCellID LastSelected{-1, -1};
    // Runs the action of a button (bar order).
    void RunButton(int button);
    bool IsButtonShown(int button) const;
    const RECT& GetButtonRect(int button) const { return ButtonRects[button]; }
    const RECT& GetGridRect() const { return GridRect; }
    const RECT& GetTitleRect() const { return TitleRect; }
    bool IsButtonPressed(int button) const { return BtnPressed[button]; }
    bool IsButtonArmed(int button) const { return BtnArmed[button]; }

    // ---- layout and drawing ----
    BOOL RecalcLayout(BOOL value) override;
    void FitGridWindow();
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;

    // ---- IGridCtrlInterface ----
    int OnGridNotify(GridNotifyInfo* info) override;
    void InvalidateGrid(const RECT* rect) override;
    void OnGridDestroy() override;
    void OnGridSetFocus() override;
    void OnGridKillFocus() override {}
    void OnGridTabOut(bool backwards) override;

    // ---- settings ----
    BYTE Border = 4;
    bool ShowControl = true;
    bool AutoLayout = false;
    bool Clickable = true;
    bool ReadOnly = false;
    bool PromptPad = false;
    bool IconBtn = false;
    bool RefreshBtn = true, UpdateBtn = true, SaveBtn = true, SelectAllBtn = true, InsertBtn = true, DeleteBtn = true;
    BYTE Size = enum_gbz_small;
    BYTE Pos = enum_gba_bottom;
    CString ColumnsWidths;
    CString RefreshTxt, UpdateTxt, SaveTxt, SelectAllTxt, InsertTxt, DeleteTxt;
    CString DSN, User, Query, TextFileName, Separator;
    bool UpdateVariable = false;
    CStringArray ColumnList;
    LOGFONTW GridFont{};
    // The field names of the current result (copied with the settings).
    CStringArray FieldNames;

protected:
    void SetDefaults();
    void CreateGridWindow();
    void CloseDatabase();
    bool DatabaseConnected() const;
    void EndOfLoading();
    void ReportDatabaseFailure(CSQLException* e);
    // The query reads the data logger's own table, which the open database
    // does not hold yet.
    bool LoggerTableMissing(CReport& logger);
    bool FireBool(int event, const CString* text = nullptr);
    void FireText(int event, const CString& text);
    void FireCell(int event, int row, int col);
    void Report(const CString& text);
    CString RowKey(int row) const;
    std::vector<CString> RowTexts(int row) const;
    // The row of the key shows the prior values of the record's changes.
    void ShowPriorValues(const CString& key, const CCommitUpdate& record);
    // The row's pending change, made with the row's texts as they stand
    // before its first change.
    CCommitUpdate& PendingRecord(int row);
    CString ColumnName(int col) const;
    // The value of data column col (1-based) in a statement; false when
    // the text is no number for a numeric column.
    bool ValueText(int col, const CString& text, CString& out) const;
    bool StoresDayNumbers() const;
    bool DateDays(const CString& text, double& days) const;
    // The statement of a record and the terms that find its row (none for
    // an insert); false when the record writes nothing.
    bool BuildStatement(const CString& table, const CString& key, const CCommitUpdate& record, CString& statement,
                        CString& where);
    void DrawButtons(HDC dc);
    // The pointer forwarded to a hidden grid window; false when the point
    // is not over the grid's client area.
    bool Forward(UINT message, UINT flags, POINT point, bool windowRect = false);

    std::unique_ptr<CGridCtrl> Grid;
    std::unique_ptr<CSQLDatabase> Database;
    // The instance the database runs on while DSN names a data logger kept
    // in the in-memory database.
    std::unique_ptr<CImdbHandle> Imdb;
    std::unique_ptr<CSQLRecordset> Recordset;
    std::vector<int> FieldTypes;
    DWORD RowCounter = 0;
    std::map<std::u16string, CCommitUpdate> Pending;
    bool Loading = false;
    bool ChainShown = true;  // as SyncChildWindow last found it
    DWORD LoadStart = 0;
    int InsertedRow = -1;
    DWORD InsertedAt = 0;
    bool BeginEditGuard = false;
    bool PadOpen = false;
    // The character that opened the cell's edit, for the entry it goes on to.
    char16_t EntryChar = 0;
    bool BtnArmed[GRIDBTN_COUNT] = {};
    bool BtnPressed[GRIDBTN_COUNT] = {};
    RECT TitleRect{}, GridRect{};
    RECT ButtonRects[GRIDBTN_COUNT] = {};
    SCROLLINFO LastHScroll{}, LastVScroll{};
};

// Enters "GridBox" into the drawing-object type registry (once).
void RegisterGridBoxKind();
