// The grid box's automation object: settings, cells, selection, columns,
// the text file and the data operations, all passed to the box and its grid.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/GridWndCmdTarget.h"

#include "runtime/drawing/core/KindAutomation.h"
#include "runtime/drawing/datawnd/DrawGridBox.h"

// Lets scripts drive a grid box through OLE automation. The dispatch map at the end ties each name
// and number to a handler, and IsInvokeAllowed refuses calls once the box is gone, which is why
// the handlers use Owner without a test. Settings are stored straight in the box's fields, and
// RecalcLayout hands them on to the grid. Cell calls go to the grid control, which may not exist,
// so they ask GetGrid each time and fall back to an empty, zero or -1 result. Row and column
// numbers are the grid's own and include the fixed heading cells, while GetRowCount and
// GetColCount leave these out.
IMPLEMENT_DYNAMIC(CGridWndCmdTarget, CCmdTarget)

using namespace drawauto;

namespace {

// The order of the array must follow the GRIDBTN_ constants, as the index picks the entry without
// a range check. Returning a pointer into the box lets the getter and the setter share this one
// table.
bool* ShownFlag(CDrawGridBox& g, int b) {
    bool* flags[GRIDBTN_COUNT] = {&g.RefreshBtn, &g.UpdateBtn, &g.SaveBtn, &g.SelectAllBtn, &g.InsertBtn, &g.DeleteBtn};
    return flags[b];
}

// Same button order as in ShownFlag, so that one constant reaches the flag and the caption of the
// same button. A new button needs an entry in both.
CString* CaptionOf(CDrawGridBox& g, int b) {
    CString* texts[GRIDBTN_COUNT] = {&g.RefreshTxt,   &g.UpdateTxt, &g.SaveTxt,
                                     &g.SelectAllTxt, &g.InsertTxt, &g.DeleteTxt};
    return texts[b];
}

}  // namespace

// EnableAutomation must have run before anyone asks for the object's IDispatch. Owner is a plain
// pointer; this object does not delete the box.
CGridWndCmdTarget::CGridWndCmdTarget(CDrawGridBox* owner) : Owner(owner) { EnableAutomation(); }
CGridWndCmdTarget::~CGridWndCmdTarget() = default;

// MFC asks this before it carries out a call on the object. The handlers rely on it: without the
// test, a script still holding the object after its box has gone would make them follow a dead
// pointer.
BOOL CGridWndCmdTarget::IsInvokeAllowed(DISPID) { return Owner && !Orphaned; }

void CGridWndCmdTarget::OnFinalRelease() {
    // Must come before the base call, which deletes this object.
    ForgetOwner(this);
    CCmdTarget::OnFinalRelease();
}

// ---- settings ----

BOOL CGridWndCmdTarget::GetAutoLayout() { return Bool(Owner->AutoLayout); }
void CGridWndCmdTarget::SetAutoLayout(BOOL v) { Owner->AutoLayout = v != 0; }
BSTR CGridWndCmdTarget::GetDSN() { return Text(Owner->DSN); }
// Only stores the name. The box does not reload until Refresh is called, so a script can set
// source, user and query one after the other and load once.
void CGridWndCmdTarget::SetDSN(LPCTSTR v) { Owner->DSN = Str(v); }
BSTR CGridWndCmdTarget::GetUserName() { return Text(Owner->User); }
void CGridWndCmdTarget::SetUserName(LPCTSTR v) { Owner->User = Str(v); }
BSTR CGridWndCmdTarget::GetQuery() { return Text(Owner->Query); }
void CGridWndCmdTarget::SetQuery(LPCTSTR v) { Owner->Query = Str(v); }
BSTR CGridWndCmdTarget::GetTextFileName() { return Text(Owner->TextFileName); }
void CGridWndCmdTarget::SetTextFileName(LPCTSTR v) { Owner->TextFileName = Str(v); }
BSTR CGridWndCmdTarget::GetTextSeparator() { return Text(Owner->Separator); }
void CGridWndCmdTarget::SetTextSeparator(LPCTSTR v) { Owner->Separator = Str(v); }
BOOL CGridWndCmdTarget::GetClickable() { return Bool(Owner->Clickable); }
void CGridWndCmdTarget::SetClickable(BOOL v) { Owner->Clickable = v != 0; }
// A dispatch map entry names a member function and cannot pass a button number along. The number
// is therefore a template argument, and each button in the map gets its own instance.
template <int B>
BOOL CGridWndCmdTarget::GetShown() {
    return Bool(*ShownFlag(*Owner, B));
}
template <int B>
void CGridWndCmdTarget::SetShown(BOOL v) {
    *ShownFlag(*Owner, B) = v != 0;
}
template <int B>
BSTR CGridWndCmdTarget::GetCaption() {
    return Text(*CaptionOf(*Owner, B));
}
template <int B>
void CGridWndCmdTarget::SetCaption(LPCTSTR v) {
    *CaptionOf(*Owner, B) = Str(v);
}
// Answers for CopyBtnText. The button tables above have no copy button, but the property name
// stays usable: reading gives an empty text and writing is ignored.
BSTR CGridWndCmdTarget::GetEmptyText() { return Text(CString()); }
SHORT CGridWndCmdTarget::GetButtonSize() { return Owner->Size; }
void CGridWndCmdTarget::SetButtonSize(SHORT v) {
    // Tested while the value is still a SHORT. After the cast to BYTE, 257 would have become 1 and
    // could pass for a valid size.
    if (v < enum_gbz_small || v > enum_gbz_large) InvalidParameter();
    Owner->Size = static_cast<BYTE>(v);
}
SHORT CGridWndCmdTarget::GetButtonPos() { return Owner->Pos; }
void CGridWndCmdTarget::SetButtonPos(SHORT v) {
    // The same order as for the size: first the range, then the narrowing cast.
    if (v < enum_gba_left || v > enum_gba_bottom) InvalidParameter();
    Owner->Pos = static_cast<BYTE>(v);
}
BOOL CGridWndCmdTarget::GetUpdateVariable() { return Bool(Owner->UpdateVariable); }
void CGridWndCmdTarget::SetUpdateVariable(BOOL v) { Owner->UpdateVariable = v != 0; }
BSTR CGridWndCmdTarget::GetExtSettingsFile() { return Text(Owner->ExtFile); }
void CGridWndCmdTarget::SetExtSettingsFile(LPCTSTR v) { Owner->ExtFile = Str(v); }
BOOL CGridWndCmdTarget::GetPromptPad() { return Bool(Owner->PromptPad); }
void CGridWndCmdTarget::SetPromptPad(BOOL v) { Owner->PromptPad = v != 0; }
BOOL CGridWndCmdTarget::GetGraphicButtons() { return Bool(Owner->IconBtn); }
void CGridWndCmdTarget::SetGraphicButtons(BOOL v) { Owner->IconBtn = v != 0; }
BSTR CGridWndCmdTarget::GetColumnsWidth() { return Text(Owner->ColumnsWidths); }
void CGridWndCmdTarget::SetColumnsWidth(LPCTSTR v) { Owner->ColumnsWidths = Str(v); }

// ---- the focus cell ----

BSTR CGridWndCmdTarget::GetFocusCellText() {
    CGridCtrl* g = Owner->GetGrid();
    // Without a grid or a focus cell the text is empty, so a script cannot tell this case from an
    // empty cell; GetFocusCellRow can help there.
    if (!g || !g->GetFocusCell().IsValid()) return Text(CString());
    return Text(g->GetItemText(g->GetFocusCell().row, g->GetFocusCell().col));
}
void CGridWndCmdTarget::SetFocusCellText(LPCTSTR v) {
    CGridCtrl* g = Owner->GetGrid();
    if (!g || !g->GetFocusCell().IsValid()) return;
    // The operator's path: the edit is recorded for the commit.
    Owner->LastSelected = g->GetFocusCell();
    // Only the text is passed, so LastSelected has to name the cell beforehand. SetCellText, in
    // contrast, writes to the grid alone.
    Owner->FireTextChanged(Str(v));
}
LONG CGridWndCmdTarget::GetFocusCellBkColor() {
    CGridCtrl* g = Owner->GetGrid();
    // -1 lies outside the RGB colours, which run from 0 to 0xFFFFFF, and so marks a missing focus
    // cell. GetCellBkColor and GetCellFgColor return 0 instead.
    if (!g || !g->GetFocusCell().IsValid()) return -1;
    return static_cast<LONG>(g->GetItemBkColour(g->GetFocusCell().row, g->GetFocusCell().col));
}
void CGridWndCmdTarget::SetFocusCellBkColor(LONG v) {
    CGridCtrl* g = Owner->GetGrid();
    if (!g || !g->GetFocusCell().IsValid()) return;
    g->SetItemBkColour(g->GetFocusCell().row, g->GetFocusCell().col, static_cast<COLORREF>(v));
    // The colour is changed first and then the grid redrawn, so the script sees the effect at
    // once.
    g->Refresh();
}
LONG CGridWndCmdTarget::GetFocusCellFgColor() {
    CGridCtrl* g = Owner->GetGrid();
    if (!g || !g->GetFocusCell().IsValid()) return -1;
    return static_cast<LONG>(g->GetItemFgColour(g->GetFocusCell().row, g->GetFocusCell().col));
}
void CGridWndCmdTarget::SetFocusCellFgColor(LONG v) {
    CGridCtrl* g = Owner->GetGrid();
    if (!g || !g->GetFocusCell().IsValid()) return;
    g->SetItemFgColour(g->GetFocusCell().row, g->GetFocusCell().col, static_cast<COLORREF>(v));
    g->Refresh();
}
BOOL CGridWndCmdTarget::GetFocusCellModified() {
    CGridCtrl* g = Owner->GetGrid();
    if (!g || !g->GetFocusCell().IsValid()) return 0;
    return Bool(g->GetModified(g->GetFocusCell().row, g->GetFocusCell().col) != FALSE);
}
void CGridWndCmdTarget::SetFocusCellModified(BOOL v) {
    CGridCtrl* g = Owner->GetGrid();
    if (g && g->GetFocusCell().IsValid()) g->SetModified(v != 0, g->GetFocusCell().row, g->GetFocusCell().col);
}
LONG CGridWndCmdTarget::GetFocusCellRow() {
    CGridCtrl* g = Owner->GetGrid();
    if (!g) return -1;
    const CCellRange s = g->GetSelectedRange();
    // A selection of several cells goes before the focus cell. With row 3 and columns 1 to 4
    // selected, the row is 3 and GetFocusCellCol gives -1, as there is no single column. A
    // selection of one cell falls through to the focus cell.
    if (s.IsValid() && s.Count() > 1) return s.minRow != s.maxRow ? -1 : s.minRow;
    return g->GetFocusCell().row;
}
void CGridWndCmdTarget::SetFocusCellRow(LONG v) {
    // Keeps the column. A script that moves from row 2, column 3 to row 5, column 1 by setting the
    // row and then the column passes through row 5, column 3.
    if (CGridCtrl* g = Owner->GetGrid()) g->SetFocusCell(static_cast<int>(v), g->GetFocusCell().col);
}
LONG CGridWndCmdTarget::GetFocusCellCol() {
    CGridCtrl* g = Owner->GetGrid();
    if (!g) return -1;
    const CCellRange s = g->GetSelectedRange();
    // Mirrors GetFocusCellRow: several columns give -1, a selection inside one column gives that
    // column.
    if (s.IsValid() && s.Count() > 1) return s.minCol != s.maxCol ? -1 : s.minCol;
    return g->GetFocusCell().col;
}
void CGridWndCmdTarget::SetFocusCellCol(LONG v) {
    if (CGridCtrl* g = Owner->GetGrid()) g->SetFocusCell(g->GetFocusCell().row, static_cast<int>(v));
}
BOOL CGridWndCmdTarget::GetFocusCellEditable() {
    CGridCtrl* g = Owner->GetGrid();
    if (!g || !g->GetFocusCell().IsValid()) return 0;
    return Bool(g->IsCellEditable(g->GetFocusCell().row, g->GetFocusCell().col) != FALSE);
}

// ---- single cells ----

BSTR CGridWndCmdTarget::GetCellText(LONG row, LONG col) {
    CGridCtrl* g = Owner->GetGrid();
    return Text(g ? g->GetItemText(row, col) : CString());
}
// The grid only: no pending change, no edit mark.
void CGridWndCmdTarget::SetCellText(LONG row, LONG col, LPCTSTR v) {
    if (CGridCtrl* g = Owner->GetGrid()) g->SetItemText(row, col, Str(v));
}
LONG CGridWndCmdTarget::GetCellBkColor(LONG row, LONG col) {
    CGridCtrl* g = Owner->GetGrid();
    // The cell is checked before its colour is read; a number outside the grid, or no grid at all,
    // gives 0.
    return g && g->IsValid(row, col) ? static_cast<LONG>(g->GetItemBkColour(row, col)) : 0;
}
void CGridWndCmdTarget::SetCellBkColor(LONG row, LONG col, LONG v) {
    CGridCtrl* g = Owner->GetGrid();
    // A refused cell changes nothing, so the redraw is skipped.
    if (!g || !g->SetItemBkColour(row, col, static_cast<COLORREF>(v))) return;
    g->Refresh();
}
LONG CGridWndCmdTarget::GetCellFgColor(LONG row, LONG col) {
    CGridCtrl* g = Owner->GetGrid();
    return g && g->IsValid(row, col) ? static_cast<LONG>(g->GetItemFgColour(row, col)) : 0;
}
void CGridWndCmdTarget::SetCellFgColor(LONG row, LONG col, LONG v) {
    CGridCtrl* g = Owner->GetGrid();
    if (!g || !g->SetItemFgColour(row, col, static_cast<COLORREF>(v))) return;
    g->Refresh();
}
BOOL CGridWndCmdTarget::GetCellModified(LONG row, LONG col) {
    CGridCtrl* g = Owner->GetGrid();
    return g ? Bool(g->GetModified(row, col) != FALSE) : 0;
}
void CGridWndCmdTarget::SetCellModified(LONG row, LONG col, BOOL v) {
    CGridCtrl* g = Owner->GetGrid();
    if (!g) return;
    // Only a pair of non-negative numbers has to name an existing cell. In a grid of ten rows, row
    // 999 is dropped here, while a row or column of -1 is passed on to SetModified as it stands.
    if (row >= 0 && col >= 0 && !g->IsValid(row, col)) return;
    g->SetModified(v != 0, row, col);
}
BOOL CGridWndCmdTarget::GetCellEditable(LONG row, LONG col) {
    CGridCtrl* g = Owner->GetGrid();
    return g ? Bool(g->IsCellEditable(row, col) != FALSE) : 0;
}

// ---- methods ----

BOOL CGridWndCmdTarget::Refresh() {
    // A running load starts again.
    Owner->StopLoading();
    return Bool(Owner->Refresh() != FALSE);
}
void CGridWndCmdTarget::SelectAll() {
    if (CGridCtrl* g = Owner->GetGrid()) g->SelectAllCells();
}
void CGridWndCmdTarget::EnsureVisible(LONG row, LONG col) {
    if (CGridCtrl* g = Owner->GetGrid()) g->EnsureVisible(row, col);
}
BOOL CGridWndCmdTarget::IsCellVisible(LONG row, LONG col) {
    CGridCtrl* g = Owner->GetGrid();
    return g ? Bool(g->IsCellVisible(row, col) != FALSE) : 0;
}
BOOL CGridWndCmdTarget::IsCellSelected(LONG row, LONG col) {
    CGridCtrl* g = Owner->GetGrid();
    return g ? Bool(g->IsCellSelected(row, col) != FALSE) : 0;
}
void CGridWndCmdTarget::SetSelectedRange(LONG minRow, LONG minCol, LONG maxRow, LONG maxCol) {
    if (CGridCtrl* g = Owner->GetGrid()) g->SetSelectedRange(minRow, minCol, maxRow, maxCol);
}
BOOL CGridWndCmdTarget::IsCellValid(LONG row, LONG col) {
    CGridCtrl* g = Owner->GetGrid();
    return g ? Bool(g->IsValid(row, col) != FALSE) : 0;
}
BOOL CGridWndCmdTarget::LoadFromTextFile() {
    CGridCtrl* g = Owner->GetGrid();
    // No file name means failure before any path is worked out.
    if (!g || Owner->TextFileName.IsEmpty()) return 0;
    const CString path = Owner->ResolveTextFile();
    // Only the first character of the setting counts, so ";;" separates by a semicolon. An empty
    // setting means a comma.
    const char16_t separator = Owner->Separator.IsEmpty() ? u',' : Owner->Separator[0];
    // ResolveTextFile can come back empty; then the grid is not touched and the result is false.
    return Bool(!path.IsEmpty() && g->Load(path, separator, TRUE));
}
BOOL CGridWndCmdTarget::SaveToTextFile() {
    CGridCtrl* g = Owner->GetGrid();
    if (!g || Owner->TextFileName.IsEmpty()) return 0;
    const CString path = Owner->ResolveTextFile();
    // Must pick the separator just as LoadFromTextFile does, or a saved file would not split into
    // the same cells when it is loaded again.
    const char16_t separator = Owner->Separator.IsEmpty() ? u',' : Owner->Separator[0];
    return Bool(!path.IsEmpty() && g->Save(path, separator, TRUE));
}
void CGridWndCmdTarget::RecalcLayout() {
    // The settings go to the grid before the layout, which then works with the new state. Without
    // a grid the box is still laid out.
    if (CGridCtrl* g = Owner->GetGrid()) Owner->ApplyGridSettings(*g);
    Owner->RecalcLayout(TRUE);
}
void CGridWndCmdTarget::AddColumn(LPCTSTR name) {
    const CString entry = Str(name);
    // The list is extended even when there is no grid.
    Owner->ColumnList.Add(entry);
    CGridCtrl* g = Owner->GetGrid();
    if (!g) return;
    g->SetItemText(0, 0, u"      ");
    // The list keeps the entry as the script gave it, while the grid shows the heading that
    // ColumnHeading makes of it.
    g->InsertColumn(Owner->ColumnHeading(entry), Owner->TextFormat);
    g->Refresh();
}
BOOL CGridWndCmdTarget::DeleteColumn(LPCTSTR name) {
    const CString entry = Str(name);
    for (INT_PTR i = 0; i < Owner->ColumnList.GetSize(); ++i) {
        // The whole entry must match, not just the heading shown in the grid. Only the first match
        // is removed; a second equal entry stays until the next call.
        if (Owner->ColumnList[i] != entry) continue;
        Owner->ColumnList.RemoveAt(i);
        if (CGridCtrl* g = Owner->GetGrid()) {
            // The grid has one column in front of the listed ones, so entry 2 of the list is grid
            // column 3. The test covers a grid that has fewer columns than the list has entries.
            if (i + 1 < g->GetColumnCount()) g->DeleteColumn(static_cast<int>(i + 1));
            g->Refresh();
        }
        // True means the entry was found and removed from the list, with or without a grid.
        return Bool(true);
    }
    return 0;
}
LONG CGridWndCmdTarget::GetRowCount() {
    CGridCtrl* g = Owner->GetGrid();
    // With one fixed row and ten rows of data the grid counts 11 and the script gets 10. The data
    // then lies in rows 1 to 10, so a loop over CellText has to start after the fixed rows.
    return g ? g->GetRowCount() - g->GetFixedRowCount() : 0;
}
LONG CGridWndCmdTarget::GetColCount() {
    CGridCtrl* g = Owner->GetGrid();
    return g ? g->GetColumnCount() - g->GetFixedColumnCount() : 0;
}
BOOL CGridWndCmdTarget::UpdateDatabase() { return Bool(Owner->CommitChanges() != FALSE); }
BOOL CGridWndCmdTarget::UpdateVariables() { return Bool(Owner->CopyRowToVariables() != FALSE); }
BOOL CGridWndCmdTarget::InsertRow() {
    // InsertGridRow reports nothing back here, so the result is true whatever came of it.
    Owner->InsertGridRow();
    return Bool(true);
}
BOOL CGridWndCmdTarget::DeleteRow() {
    CGridCtrl* g = Owner->GetGrid();
    // Needs a focus cell or a selection to know which row is meant. A true result only says that
    // the request was passed on.
    if (!g || !(g->GetFocusCell().IsValid() || g->GetSelectedRange().IsValid())) return 0;
    Owner->DeleteGridRow();
    return Bool(true);
}
BOOL CGridWndCmdTarget::LoadExtSettings() { return LoadExtSettingsOf(Owner); }
BOOL CGridWndCmdTarget::SaveExtSettings() { return Bool(Owner->SaveExtSettings() != FALSE); }
void CGridWndCmdTarget::GetSelectedRange(LONG* minRow, LONG* minCol, LONG* maxRow, LONG* maxCol) {
    CGridCtrl* g = Owner->GetGrid();
    // Without a grid a default range stands in, so both cases take the same path below.
    const CCellRange s = g ? g->GetSelectedRange() : CCellRange();
    const bool valid = s.IsValid();
    // Each target may be null and is then skipped. The others receive the selection's bounds, or
    // -1 when nothing is selected.
    if (minRow) *minRow = valid ? s.minRow : -1;
    if (minCol) *minCol = valid ? s.minCol : -1;
    if (maxRow) *maxRow = valid ? s.maxRow : -1;
    if (maxCol) *maxCol = valid ? s.maxCol : -1;
}

// Shorthands that fill in the class and always take an explicit number, so that moving a line in
// the map does not change the number a caller uses.
#define GRID_PROP(name, id, get, set, vt) DISP_PROPERTY_EX_ID(CGridWndCmdTarget, name, id, get, set, vt)
// Cell properties take a row and a column as extra arguments. The handlers receive these two
// first, and the setter gets the new value last.
#define GRID_CELL(name, id, get, set, vt)                                                                              \
    DISP_PROPERTY_PARAM_ID(CGridWndCmdTarget, name, id, get, set, vt, VTS_I4 VTS_I4)
#define GRID_FN(name, id, fn, vt, params) DISP_FUNCTION_ID(CGridWndCmdTarget, name, id, fn, vt, params)

// Callers may have stored the numbers, so an entry keeps its own and a new one takes the next free
// number. MFC calls the handlers by the types given here, so these must agree with the C++
// signatures. A property with SetNotSupported can only be read, and the copy button's two names
// are kept with setters that ignore the value.
BEGIN_DISPATCH_MAP(CGridWndCmdTarget, CCmdTarget)
GRID_PROP("AutoLayout", 1, GetAutoLayout, SetAutoLayout, VT_BOOL)
GRID_PROP("DSN", 2, GetDSN, SetDSN, VT_BSTR)
GRID_PROP("UserName", 3, GetUserName, SetUserName, VT_BSTR)
GRID_PROP("Query", 4, GetQuery, SetQuery, VT_BSTR)
GRID_FN("Refresh", 5, Refresh, VT_BOOL, VTS_NONE)
GRID_PROP("FocusCellText", 6, GetFocusCellText, SetFocusCellText, VT_BSTR)
GRID_PROP("FocusCellBkColor", 7, GetFocusCellBkColor, SetFocusCellBkColor, VT_I4)
GRID_PROP("FocusCellFgColor", 8, GetFocusCellFgColor, SetFocusCellFgColor, VT_I4)
GRID_PROP("FocusCellModified", 9, GetFocusCellModified, SetFocusCellModified, VT_BOOL)
GRID_CELL("CellText", 10, GetCellText, SetCellText, VT_BSTR)
GRID_CELL("CellBkColor", 11, GetCellBkColor, SetCellBkColor, VT_I4)
GRID_CELL("CellFgColor", 12, GetCellFgColor, SetCellFgColor, VT_I4)
GRID_CELL("CellModified", 13, GetCellModified, SetCellModified, VT_BOOL)
GRID_PROP("FocusCellRow", 14, GetFocusCellRow, SetFocusCellRow, VT_I4)
GRID_PROP("FocusCellCol", 15, GetFocusCellCol, SetFocusCellCol, VT_I4)
GRID_FN("EditCopy", 16, EditCopy, VT_EMPTY, VTS_NONE)
GRID_FN("SelectAll", 17, SelectAll, VT_EMPTY, VTS_NONE)
GRID_FN("EnsureVisible", 18, EnsureVisible, VT_EMPTY, VTS_I4 VTS_I4)
GRID_PROP("FocusCellEditable", 19, GetFocusCellEditable, SetNotSupported, VT_BOOL)
DISP_PROPERTY_PARAM_ID(CGridWndCmdTarget, "CellEditable", 20, GetCellEditable, SetNotSupported, VT_BOOL, VTS_I4 VTS_I4)
GRID_FN("IsCellVisible", 21, IsCellVisible, VT_BOOL, VTS_I4 VTS_I4)
GRID_FN("IsCellSelected", 22, IsCellSelected, VT_BOOL, VTS_I4 VTS_I4)
GRID_FN("SetSelectedRange", 23, SetSelectedRange, VT_EMPTY, VTS_I4 VTS_I4 VTS_I4 VTS_I4)
GRID_FN("IsCellValid", 24, IsCellValid, VT_BOOL, VTS_I4 VTS_I4)
GRID_PROP("TextFileName", 25, GetTextFileName, SetTextFileName, VT_BSTR)
GRID_PROP("TextSeparator", 26, GetTextSeparator, SetTextSeparator, VT_BSTR)
GRID_FN("LoadFromTextFile", 27, LoadFromTextFile, VT_BOOL, VTS_NONE)
GRID_FN("SaveToTextFile", 28, SaveToTextFile, VT_BOOL, VTS_NONE)
GRID_FN("RecalcLayout", 29, RecalcLayout, VT_EMPTY, VTS_NONE)
GRID_FN("AddColumn", 30, AddColumn, VT_EMPTY, VTS_BSTR)
GRID_FN("DeleteColumn", 31, DeleteColumn, VT_BOOL, VTS_BSTR)
GRID_FN("GetRowCount", 32, GetRowCount, VT_I4, VTS_NONE)
GRID_FN("GetColCount", 33, GetColCount, VT_I4, VTS_NONE)
GRID_FN("UpdateDatabase", 34, UpdateDatabase, VT_BOOL, VTS_NONE)
GRID_FN("UpdateVariables", 35, UpdateVariables, VT_BOOL, VTS_NONE)
GRID_PROP("Clickable", 36, GetClickable, SetClickable, VT_BOOL)
GRID_PROP("ShowUpdateBtn", 37, GetShown<GRIDBTN_UPDATE>, SetShown<GRIDBTN_UPDATE>, VT_BOOL)
GRID_PROP("ShowSaveBtn", 38, GetShown<GRIDBTN_SAVE>, SetShown<GRIDBTN_SAVE>, VT_BOOL)
GRID_PROP("ShowCopyBtn", 39, GetFalse, SetIgnoredBool, VT_BOOL)
GRID_PROP("ShowSelectAllBtn", 40, GetShown<GRIDBTN_SELECTALL>, SetShown<GRIDBTN_SELECTALL>, VT_BOOL)
GRID_PROP("UpdateBtnText", 41, GetCaption<GRIDBTN_UPDATE>, SetCaption<GRIDBTN_UPDATE>, VT_BSTR)
GRID_PROP("SaveBtnText", 42, GetCaption<GRIDBTN_SAVE>, SetCaption<GRIDBTN_SAVE>, VT_BSTR)
GRID_PROP("SelectAllBtnText", 43, GetCaption<GRIDBTN_SELECTALL>, SetCaption<GRIDBTN_SELECTALL>, VT_BSTR)
GRID_PROP("CopyBtnText", 44, GetEmptyText, SetIgnoredText, VT_BSTR)
GRID_PROP("ButtonSize", 45, GetButtonSize, SetButtonSize, VT_I2)
GRID_PROP("ButtonPos", 46, GetButtonPos, SetButtonPos, VT_I2)
GRID_PROP("UpdateVariable", 47, GetUpdateVariable, SetUpdateVariable, VT_BOOL)
GRID_PROP("ShowInsertBtn", 48, GetShown<GRIDBTN_INSERT>, SetShown<GRIDBTN_INSERT>, VT_BOOL)
GRID_PROP("ShowDeleteBtn", 49, GetShown<GRIDBTN_DELETE>, SetShown<GRIDBTN_DELETE>, VT_BOOL)
GRID_PROP("InsertBtnText", 50, GetCaption<GRIDBTN_INSERT>, SetCaption<GRIDBTN_INSERT>, VT_BSTR)
GRID_PROP("DeleteBtnText", 51, GetCaption<GRIDBTN_DELETE>, SetCaption<GRIDBTN_DELETE>, VT_BSTR)
GRID_FN("InsertRow", 52, InsertRow, VT_BOOL, VTS_NONE)
GRID_FN("DeleteRow", 53, DeleteRow, VT_BOOL, VTS_NONE)
GRID_PROP("ShowRefreshBtn", 54, GetShown<GRIDBTN_REFRESH>, SetShown<GRIDBTN_REFRESH>, VT_BOOL)
GRID_PROP("RefreshBtnText", 55, GetCaption<GRIDBTN_REFRESH>, SetCaption<GRIDBTN_REFRESH>, VT_BSTR)
GRID_FN("LoadExtSettings", 56, LoadExtSettings, VT_BOOL, VTS_NONE)
GRID_FN("SaveExtSettings", 57, SaveExtSettings, VT_BOOL, VTS_NONE)
GRID_PROP("ExtSettingsFile", 58, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)
GRID_PROP("PromptPad", 59, GetPromptPad, SetPromptPad, VT_BOOL)
GRID_PROP("GraphicButtons", 60, GetGraphicButtons, SetGraphicButtons, VT_BOOL)
GRID_FN("GetSelectedRange", 61, GetSelectedRange, VT_EMPTY, VTS_PI4 VTS_PI4 VTS_PI4 VTS_PI4)
GRID_PROP("ColumnsWidth", 62, GetColumnsWidth, SetColumnsWidth, VT_BSTR)
END_DISPATCH_MAP()
