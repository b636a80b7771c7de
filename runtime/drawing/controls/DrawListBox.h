// CDrawListBox: a list of text rows from which the operator picks one; the
// selection is written to a variable as the row's number or its text. Stored
// under the type name "ListBox"; also the drop-down list of the edit box's
// combo style.
#pragma once

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/shell/reportctrl/ReportCtrl.h"

#include <memory>

#include <vector>

class CDrawEditObj;
class CListBoxCmdTarget;

class CDrawListBox : public CDrawObj, public IReportCtrlInterface {
    DECLARE_SERIAL(CDrawListBox)

public:
    // From the "DrawListbox" pool when DrawListBoxhHeap sets a limit; derived kinds take
    // the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    CDrawListBox();
    explicit CDrawListBox(const RECT& rect);
    ~CDrawListBox() override;

    // The list box's own automation object ("ListBoxInterface",
    // GaugeCmdTargets.cpp), beside the generic one.
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    // Its interface with a reference for the caller.
    IDispatch* GetListBoxInterface();
    void ReleaseKindAutomation();
    CListBoxCmdTarget* KindAutomationObject = nullptr;
    IDispatch* KindAutomationDispatch = nullptr;

    struct Row {
        CString text;
        DWORD data = 0;  // the row's position in the list text when it was added
    };

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 116; }
    BOOL GetUsedVariables(CStringList& list) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetName(CString& name) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    BOOL WantsKeyboard() override { return Clickable; }
    BOOL HasChildWindow() override { return TRUE; }
    BOOL WantsMouseButtons() override { return Clickable; }
    BOOL WantsGestures() override { return TRUE; }
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    RECT GetInsideRect() override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    BOOL SyncChildWindow(BOOL value) override;
    BOOL UsesLinks(DWORD) override { return TRUE; }
    void UpdateVisibility(BOOL hideOnly) override;
    void SetVisible(BOOL show) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void SetRuntimeActive(BOOL suspend) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    // Drags scroll the rows a line at a time; a flick faster than the
    // screen's threshold goes on scrolling, slower at every line.
    BOOL FireGestureEvent(int button, int shift, int x1, int y1, int x2, int y2, float seconds) override;
    // One line of a flick when its interval has passed; false once it ends.
    BOOL KineticScrollStep();
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;

    // The report control that shows the rows while the screen has a view.
    LRESULT OnReportNotify(NMHDR* notification) override;
    void InvalidateReport(const RECT* rect) override;
    void OnReportDestroy() override {}
    void OnReportSetFocus() override;
    void OnReportKillFocus() override;
    void FireSetFocus() override;
    CReportCtrl* GetControl() const { return Control.get(); }

    int AddString(const CString& text);
    BOOL RemoveString(const CString& text);
    void RefillList();
    void ResortRows();
    void SelectFromVariable();
    // Writes the selected row (when there is one) to the selection variable.
    void WriteSelectionToVariable();
    BOOL GetSelectedText(CString& text) const;
    // The operator picks a row: selected, then handed to the owner edit box
    // or written to the variable.
    void ChooseRow(int row);
    // Selects the row (shown in the control, scrolled into view) without
    // choosing it; -1 clears the selection.
    void SelectRow(int row);
    // The first row with the text selected as SelectRow does; false when no
    // row has it.
    bool SelectText(const CString& text);
    // The height the rows take in the control, with the object's frame.
    int RowsHeight() const;
    int RowAt(POINT point) const;
    int RowHeight() const;

    // ---- settings ----
    BYTE Border = 2;
    bool ShowControl = true;
    bool Clickable = true;
    bool SortItems = false;
    bool InvertSelection = false;
    CString ListData;
    CString Variable;
    CString ListVariable;
    LOGFONTW ListFont{};

    // ---- run-time state ----
    CDBVariablePlusBit SelectionLink, ListLink;
    CDrawEditObj* OwnerEdit = nullptr;
    CString LastListText;
    bool Filled = false;
    std::vector<Row> Rows;
    int Selected = -1;
    int TopRow = 0;
    RECT ControlRect{}, CaptionRect{};
    enum { kineticNone = -1, kineticLeft = 0, kineticRight = 1, kineticUp = 2, kineticDown = 3 };
    int KineticDirection = kineticNone;
    DWORD KineticTick = 0;  // of the last line scrolled
    DWORD KineticInterval = 0;  // ms between lines
    double GestureSpeed = 0;  // of the last drag, pixels per second

protected:
    void SetDefaults();
    void CreateControlWindow();
    // Puts the rows, the selection and the visibility into the control.
    void SyncControl();
    // While the object and every group above it are visible.
    bool ControlShown();
    std::unique_ptr<CReportCtrl> Control;
    // The rows' font as the control has it: ListFont at the zoom.
    HFONT ControlFont = nullptr;
    void ApplyControlFont();
    // The one column as wide as the control, or as the widest row.
    void FitColumn();
    bool Syncing = false;
    // The control's own focus gain is being passed to the screen.
    bool FocusFromControl = false;
    void WriteRow(int row);
    // The rows are not at the end the direction goes to yet.
    bool CanScroll(int direction) const;
    // One line towards the direction when they are not.
    bool ScrollLine(int direction);
};
