// CGridCtrl: the editable grid of text cells under the grid box and the
// hour selector's list. Fixed rows and columns stay in place while the
// rest scrolls; every cell keeps its text, colours, DrawText format and a
// modified mark. The grid tells its owner everything through
// IGridCtrlInterface instead of messages to its parent, so an owner that
// keeps the window hidden (a screen served to a network client) can paint
// it into its own device context, scroll bars included, and forward the
// pointer to it.
#pragma once

#include "platform/mfc/String.h"
#include "platform/ui/GdiObjects.h"
#include "platform/ui/Wnd.h"

#include <vector>

// Notification codes (GridNotifyInfo::hdr.code).
#define GVN_SELCHANGING (-100)
#define GVN_SELCHANGED (-101)
#define GVN_CONTENTCHANGED (-103)
#define GVN_BEGINLABELEDIT (-175)
#define GVN_ENDLABELEDIT (-176)
#define GVN_SCROLLED 277

// A cell colour that follows the grid's default cell.
#define GRID_DEFAULT_COLOUR 0xFF000000u

// The grid's mouse mode while a button is down.
enum GridMouseMode {
    GRID_MOUSE_NOTHING = 0,
    GRID_MOUSE_SELECTING_CELLS,
    GRID_MOUSE_SELECTING_ROWS,
    GRID_MOUSE_SELECTING_COLUMNS,
    GRID_MOUSE_SIZING_COLUMN,
    GRID_MOUSE_SIZING_ROW,
};

struct GridNotifyInfo {
    NMHDR hdr{};
    int row = -1;
    int column = -1;
    int mouseMode = GRID_MOUSE_NOTHING;
    BOOL byKey = FALSE;  // begin-edit: a key started it
    UINT firstChar = 0;  // begin-edit: the character typed, 0 for none
};

// The owner's side. A negative OnGridNotify refuses the action; for
// GVN_BEGINLABELEDIT it keeps the grid's own editor closed.
class IGridCtrlInterface {
public:
    virtual int OnGridNotify(GridNotifyInfo* info) = 0;
    // rect in the control's window coordinates, or null for all of it.
    virtual void InvalidateGrid(const RECT* rect) = 0;
    virtual void OnGridDestroy() = 0;
    virtual void OnGridSetFocus() = 0;
    virtual void OnGridKillFocus() = 0;
    // Tab (Shift+Tab: backwards) typed in the grid where it moves the focus
    // cell no further: the owner hands the focus on to what follows it.
    virtual void OnGridTabOut(bool backwards) = 0;

protected:
    ~IGridCtrlInterface() = default;
};

struct CCellID {
    int row = -1;
    int col = -1;
    CCellID() = default;
    CCellID(int r, int c) : row(r), col(c) {}
    bool IsValid() const { return row >= 0 && col >= 0; }
    bool operator==(const CCellID& o) const { return row == o.row && col == o.col; }
    bool operator!=(const CCellID& o) const { return !(*this == o); }
};

struct CCellRange {
    int minRow = -1, minCol = -1, maxRow = -1, maxCol = -1;
    CCellRange() = default;
    CCellRange(int r1, int c1, int r2, int c2) : minRow(r1), minCol(c1), maxRow(r2), maxCol(c2) {}
    bool IsValid() const { return minRow >= 0 && minCol >= 0 && maxRow >= minRow && maxCol >= minCol; }
    bool InRange(int r, int c) const { return IsValid() && r >= minRow && r <= maxRow && c >= minCol && c <= maxCol; }
    int Count() const { return IsValid() ? (maxRow - minRow + 1) * (maxCol - minCol + 1) : 0; }
};

struct GridCell {
    CString text;
    COLORREF textColour = GRID_DEFAULT_COLOUR;
    COLORREF backColour = GRID_DEFAULT_COLOUR;
    UINT format = 0;
    bool formatSet = false;  // else the column's format
    bool modified = false;
    bool readOnly = false;
};

// Longest line of a separated text file, its LF not counted.
inline constexpr int kGridTextLineLimit = 4095;

class CGridCtrl : public CWnd {
public:
    CGridCtrl();
    ~CGridCtrl() override;

    // ---- Window and owner.
    BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP);
    void SetOwnerInterface(IGridCtrlInterface* owner) { m_pOwner = owner; }
    IGridCtrlInterface* GetOwnerInterface() const { return m_pOwner; }
    int GetMouseMode() const { return m_mouseMode; }

    // ---- Rows and columns (counts include the fixed ones).
    BOOL SetRowCount(int rows);
    BOOL SetColumnCount(int cols);
    BOOL SetFixedRowCount(int rows);
    BOOL SetFixedColumnCount(int cols);
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const { return static_cast<int>(m_cols.size()); }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    // position -1: at the end. The heading goes into row 0, which the first
    // column of an empty grid brings. Returns the new index.
    int InsertColumn(const CString& heading, UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE, int position = -1);
    int InsertRow(const CString& heading, int position = -1);
    BOOL DeleteColumn(int col);
    BOOL DeleteRow(int row);
    void DeleteNonFixedRows();
    void DeleteAllItems();
    BOOL IsValid(int row, int col) const {
        return row >= 0 && row < GetRowCount() && col >= 0 && col < GetColumnCount();
    }

    // ---- Cells. A cell outside the grid reads empty and 0, and takes nothing.
    BOOL SetItemText(int row, int col, const CString& text);
    CString GetItemText(int row, int col) const;
    BOOL SetItemFgColour(int row, int col, COLORREF c);
    BOOL SetItemBkColour(int row, int col, COLORREF c);
    COLORREF GetItemFgColour(int row, int col) const;
    COLORREF GetItemBkColour(int row, int col) const;
    BOOL SetItemFormat(int row, int col, UINT format);
    UINT GetItemFormat(int row, int col) const;
    // Row or column negative: the grid's overall mark; clearing it clears
    // every cell's.
    void SetModified(BOOL modified, int row = -1, int col = -1);
    BOOL GetModified(int row = -1, int col = -1) const;
    BOOL SetItemReadOnly(int row, int col, BOOL readOnly);
    BOOL IsCellEditable(int row, int col) const;
    // Every cell's colours back to the default cell's.
    void ResetCellColours();
    // Sorts the non-fixed rows by a column's text (numbers by value).
    BOOL SortTextItems(int col, BOOL ascending);

    // ---- Sizes.
    BOOL SetColumnWidth(int col, int width);
    int GetColumnWidth(int col) const;
    BOOL SetRowHeight(int row, int height);
    int GetRowHeight(int row) const;
    void SetAllRowHeights(int height);
    void SetColumnAutoSize(int col, BOOL autoSize);
    BOOL IsColumnAutoSize(int col) const;
    // The columns marked auto-sized, to their widest text.
    void AutoSizeColumns();
    void AutoSizeColumn(int col);
    // The columns marked auto-sized grow to hold the row's texts (none
    // shrinks): a row added while the grid loads shows whole at once.
    void FitColumnsToRow(int row);
    void AutoSizeRows();
    // Widens the columns (the fixed ones too when asked) to fill the window.
    void ExpandColumnsToFit(BOOL expandFixed = TRUE);
    void ResetScrollBars();

    // ---- Focus and selection.
    CCellID GetFocusCell() const { return m_focus; }
    void SetFocusCell(int row, int col);
    CCellRange GetSelectedRange() const { return m_selection; }
    void SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol);
    void ResetSelectedRange();
    void SelectAllCells();
    BOOL IsCellSelected(int row, int col) const;
    BOOL IsCellVisible(int row, int col) const;
    void EnsureVisible(int row, int col);
    // In client coordinates; FALSE for a cell out of the grid.
    BOOL GetCellRect(int row, int col, RECT* rect) const;
    // Client point -> cell; (-1, -1) outside every cell.
    CCellID GetCellFromPt(POINT point) const;
    CPoint GetScrollOffset() const { return CPoint(m_scrollX, m_scrollY); }

    // ---- Look.
    void SetGridBkColour(COLORREF c) { m_crGridBk = c; }
    void SetGridLineColour(COLORREF c) { m_crGridLine = c; }
    void SetDefaultTextColour(COLORREF c) { m_crText = c; }
    void SetDefaultBkColour(COLORREF c) { m_crBk = c; }
    void SetAlternateBkColour(COLORREF c) { m_crAlternateBk = c; }
    void SetFixedTextColour(COLORREF c) { m_crFixedText = c; }
    void SetFixedBkColour(COLORREF c) { m_crFixedBk = c; }
    void EnableAlternateRows(BOOL on) { m_bAlternateRows = on; }
    COLORREF GetGridBkColour() const { return m_crGridBk; }
    COLORREF GetGridLineColour() const { return m_crGridLine; }
    COLORREF GetDefaultTextColour() const { return m_crText; }
    COLORREF GetDefaultBkColour() const { return m_crBk; }
    COLORREF GetAlternateBkColour() const { return m_crAlternateBk; }
    BOOL IsAlternateRows() const { return m_bAlternateRows; }
    void SetEditable(BOOL on) { m_bEditable = on; }
    BOOL IsEditable() const { return m_bEditable; }
    void EnableSelection(BOOL on);
    BOOL IsSelectable() const { return m_bSelectable; }
    void SetRowResize(BOOL on) { m_bRowResize = on; }
    void SetColumnResize(BOOL on) { m_bColumnResize = on; }
    BOOL GetRowResize() const { return m_bRowResize; }
    BOOL GetColumnResize() const { return m_bColumnResize; }

    // ---- Painting.
    void RedrawCell(int row, int col);
    void RedrawRow(int row);
    void Refresh();
    // Keeps the picture the grid shows now on screen, whatever happens to its
    // cells, until let go (which repaints): a reload that empties the grid and
    // fills it again row by row shows the old rows until the new ones come.
    void HoldPicture(BOOL hold);
    BOOL IsPictureHeld() const { return m_heldPicture.GetSafeHandle() != nullptr; }
    // The grid as its window shows it, the window's top-left corner at the
    // DC's origin: border and cells (not the scroll bars).
    void OnDraw(CDC* dc);
    // The scroll bars at their place in the window, from the given records
    // (null or an empty range: no bar).
    void DrawScrollBars(CDC* dc, const SCROLLINFO* horizontal, const SCROLLINFO* vertical);

    // ---- In-place editing (when the owner lets it open).
    BOOL BeginEdit(int row, int col, UINT firstChar, BOOL byKey);
    void EndEdit(BOOL commit);
    BOOL IsEditing() const { return m_pEdit != nullptr; }

    // ---- Separated text files: UTF-16 little-endian with its byte-order
    // mark, LF line ends, one row a line, no quoting. Load replaces the whole
    // grid (the first line gives the headings) and leaves no fixed row or
    // column; a file that is not such text, or has a line over the limit, is
    // refused whole and the grid stays as it was. Save refuses a grid whose
    // cells would not read back the same (a separator or line break in a
    // cell, a line over the limit). With report the failure is shown in a
    // message box; GetFileError tells it either way.
    BOOL Load(LPCTSTR path, TCHAR separator = u',', BOOL report = TRUE);
    BOOL Save(LPCTSTR path, TCHAR separator = u',', BOOL report = TRUE);
    const CString& GetFileError() const { return m_strFileError; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override {}

private:
    struct Column {
        int width = 60;
        UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
        bool autoSize = true;
    };
    struct Row {
        int height = 20;
        std::vector<GridCell> cells;
    };

    GridCell* Cell(int row, int col);
    const GridCell* Cell(int row, int col) const;
    int FixedWidth() const;
    int FixedHeight() const;
    int ColumnLeft(int col) const;  // client x, scrolling applied to non-fixed
    int RowTop(int row) const;
    int TotalWidth() const;
    int TotalHeight() const;
    SIZE ClientSize() const;
    SIZE TextExtent(const CString& text) const;
    void Invalidate(const RECT* rect);
    void ClampScroll();
    void ScrollTo(int x, int y);
    int Notify(int code, int row, int col, BOOL byKey = FALSE, UINT firstChar = 0);
    void MoveFocus(int row, int col, UINT keys);
    void DrawCell(CDC* dc, int row, int col, const RECT& rect);
    void DrawClient(CDC* dc);  // client coordinates
    void OnPaint();
    void OnSize();
    void OnScroll(int bar, UINT code);
    void OnLButtonDown(UINT keys, POINT p);
    void OnLButtonUp(UINT keys, POINT p);
    void OnMouseMove(UINT keys, POINT p);
    void OnLButtonDblClk(UINT keys, POINT p);
    // Whether the grid used the key.
    bool OnKeyDown(UINT key);
    void OnChar(UINT ch, LPARAM lParam);
    // A key of the keyboard that the grid has no use for and its owner may
    // (a function key, Insert, Delete, a Ctrl chord).
    static bool IsOwnersKey(UINT key, LPARAM lParam);
    int DividerAt(POINT p, bool columns) const;
    BOOL FileFailure(const CString& text, BOOL loading, BOOL report);

    IGridCtrlInterface* m_pOwner = nullptr;
    CBitmap m_heldPicture;  // client area, while held
    SIZE m_heldSize{};
    std::vector<Column> m_cols;
    std::vector<Row> m_rows;
    int m_nFixedRows = 0;
    int m_nFixedCols = 0;
    int m_nDefaultHeight = 20;
    mutable int m_nTotalHeight = 0;
    mutable bool m_bHeightDirty = false;
    int m_scrollX = 0, m_scrollY = 0;  // pixels of the non-fixed part
    CCellID m_focus;
    CCellRange m_selection;
    CCellID m_anchor;
    int m_mouseMode = GRID_MOUSE_NOTHING;
    int m_sizingIndex = -1;
    int m_sizingStart = 0;
    bool m_bInScrollBars = false;
    BOOL m_bModified = FALSE;
    BOOL m_bEditable = TRUE;
    BOOL m_bSelectable = TRUE;
    BOOL m_bRowResize = TRUE;
    BOOL m_bColumnResize = TRUE;
    BOOL m_bAlternateRows = FALSE;
    COLORREF m_crGridBk;
    COLORREF m_crGridLine;
    COLORREF m_crText;
    COLORREF m_crBk;
    COLORREF m_crAlternateBk;
    COLORREF m_crFixedText;
    COLORREF m_crFixedBk;
    HFONT m_hFont = nullptr;
    CWnd* m_pEdit = nullptr;  // the in-place editor, owned
    CCellID m_editCell;
    CString m_strFileError;
};
