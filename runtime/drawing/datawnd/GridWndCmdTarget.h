// The grid box's own automation object ("GridWndInterface", "_GridWnd"):
// its settings, single cells and the focus cell, selection, columns, the
// text file and the box's data operations. It keeps nothing but the link to
// its box.
#pragma once

#include "platform/com/CmdTarget.h"

// Gives scripts a dispatch object through which they drive one grid box. Getter and setter pairs
// have the shape of automation properties, and the remaining public members that of automation
// methods, with text passed out as BSTR and in as LPCTSTR. The object is built around one
// CDrawGridBox and reaches it through a plain pointer, so only a forward declaration of the box is
// needed here. Cells are addressed by row first, then column.
class CDrawGridBox;

class CGridWndCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CGridWndCmdTarget)
public:
    explicit CGridWndCmdTarget(CDrawGridBox* owner);
    ~CGridWndCmdTarget() override;
    CString GetDispatchInterfaceName() const override { return u"IGridWndCmdTarget"; }
    // Overrides the check that CCmdTarget makes before a call is dispatched, so one test can cover
    // each property and method instead of a test in each body.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    void OnFinalRelease() override;

    // A raw pointer with no default value: the constructor has to set it. Scripts hold counted
    // references to this object, so its lifetime is not tied to that of the box.
    CDrawGridBox* Owner;
    BYTE Orphaned = 0;

    // Settings.
    BOOL GetAutoLayout();
    void SetAutoLayout(BOOL v);
    BSTR GetDSN();
    void SetDSN(LPCTSTR v);
    BSTR GetUserName();
    void SetUserName(LPCTSTR v);
    BSTR GetQuery();
    void SetQuery(LPCTSTR v);
    BSTR GetTextFileName();
    void SetTextFileName(LPCTSTR v);
    BSTR GetTextSeparator();
    void SetTextSeparator(LPCTSTR v);
    BOOL GetClickable();
    void SetClickable(BOOL v);
    // One body serves several properties. A dispatch map entry carries a member pointer and no
    // extra argument, so B is fixed at compile time and each instantiation gets its own entry. A
    // getter and setter must use the same B to form one property.
    template <int B>
    BOOL GetShown();
    template <int B>
    void SetShown(BOOL v);
    template <int B>
    BSTR GetCaption();
    template <int B>
    void SetCaption(LPCTSTR v);
    BOOL GetFalse() { return 0; }
    // Accepts a write and keeps nothing; paired with GetFalse, a property still reads 0 after a
    // script sets it to 1.
    void SetIgnoredBool(BOOL) {}
    BSTR GetEmptyText();
    void SetIgnoredText(LPCTSTR) {}
    SHORT GetButtonSize();
    void SetButtonSize(SHORT v);
    SHORT GetButtonPos();
    void SetButtonPos(SHORT v);
    BOOL GetUpdateVariable();
    void SetUpdateVariable(BOOL v);
    BSTR GetExtSettingsFile();
    void SetExtSettingsFile(LPCTSTR v);
    BOOL GetPromptPad();
    void SetPromptPad(BOOL v);
    BOOL GetGraphicButtons();
    void SetGraphicButtons(BOOL v);
    BSTR GetColumnsWidth();
    void SetColumnsWidth(LPCTSTR v);

    // The focus cell.
    BSTR GetFocusCellText();
    void SetFocusCellText(LPCTSTR v);
    LONG GetFocusCellBkColor();
    void SetFocusCellBkColor(LONG v);
    LONG GetFocusCellFgColor();
    void SetFocusCellFgColor(LONG v);
    BOOL GetFocusCellModified();
    void SetFocusCellModified(BOOL v);
    LONG GetFocusCellRow();
    void SetFocusCellRow(LONG v);
    LONG GetFocusCellCol();
    void SetFocusCellCol(LONG v);
    BOOL GetFocusCellEditable();

    // Single cells.
    BSTR GetCellText(LONG row, LONG col);
    void SetCellText(LONG row, LONG col, LPCTSTR v);
    LONG GetCellBkColor(LONG row, LONG col);
    void SetCellBkColor(LONG row, LONG col, LONG v);
    LONG GetCellFgColor(LONG row, LONG col);
    void SetCellFgColor(LONG row, LONG col, LONG v);
    BOOL GetCellModified(LONG row, LONG col);
    void SetCellModified(LONG row, LONG col, BOOL v);
    BOOL GetCellEditable(LONG row, LONG col);

    // Methods.
    BOOL Refresh();
    void EditCopy() {}
    void SelectAll();
    void EnsureVisible(LONG row, LONG col);
    BOOL IsCellVisible(LONG row, LONG col);
    BOOL IsCellSelected(LONG row, LONG col);
    void SetSelectedRange(LONG minRow, LONG minCol, LONG maxRow, LONG maxCol);
    BOOL IsCellValid(LONG row, LONG col);
    BOOL LoadFromTextFile();
    BOOL SaveToTextFile();
    void RecalcLayout();
    void AddColumn(LPCTSTR name);
    BOOL DeleteColumn(LPCTSTR name);
    LONG GetRowCount();
    LONG GetColCount();
    BOOL UpdateDatabase();
    BOOL UpdateVariables();
    BOOL InsertRow();
    BOOL DeleteRow();
    BOOL LoadExtSettings();
    BOOL SaveExtSettings();
    // Hands back four numbers through pointers because an automation method has a single return
    // value.
    void GetSelectedRange(LONG* minRow, LONG* minCol, LONG* maxRow, LONG* maxCol);

    DECLARE_DISPATCH_MAP()
};
