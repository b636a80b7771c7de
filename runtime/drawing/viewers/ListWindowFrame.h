// CListWindowFrame: what the alarm, historical-log and trace windows share.
// Each is a screen object that shows its records as rows of a report
// control (a child window of the screen's view), under an optional title
// and beside a bar of operator buttons. The frame owns the control, its
// fields and columns, the split of the object into title, bar and list,
// the painting (also of a hidden control, for network-client copies),
// mouse, keys, focus, gestures and the control's owner callbacks. A kind
// says what its fields and buttons are and what its buttons and hot keys
// do; it keeps its own data source.
//
// Everything runs on the thread of the screen that owns the object.
#pragma once

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"
#include "runtime/shell/reportctrl/FieldChoose.h"
#include "runtime/shell/reportctrl/ReportCtrl.h"
#include "runtime/shell/reportctrl/ReportSubItemListCtrl.h"

#include "platform/ui/ImageList.h"

#include <initializer_list>
#include <memory>
#include <vector>

class CViewerCmdTarget;

// One field kind's column settings.
struct ListColumnSetting {
    CString caption;  // empty: the kind's default caption
    int position = -1;  // display index; -1 not shown
    int width = -1;  // unzoomed pixels; -1 the control's default
};

// One button of the bar.
struct ListButtonSetting {
    bool show = true;
    CString caption;  // empty: the default caption
};

class CListWindowFrame : public CDrawObj, public IReportCtrlInterface, public IFieldChooseOwner {
public:
    enum { kMaxShownPosition = 13 };
    // The frame's names of the bar's positions (eFrameBtnAlign); the
    // auto-scroll directions.
    enum { barLeft = enum_fba_left, barTop = enum_fba_top, barRight = enum_fba_right, barBottom = enum_fba_bottom };
    enum { scrollNone = -1, scrollLeft = 0, scrollRight = 1, scrollUp = 2, scrollDown = 3 };

    CListWindowFrame();
    explicit CListWindowFrame(const RECT& rect);
    ~CListWindowFrame() override;

    // ---- What a kind says about itself.
    virtual CString GetDefaultFieldCaption(int kind) const = 0;
    virtual CString GetDefaultButtonCaption(int button) const = 0;
    virtual UINT GetReportControlId() const = 0;
    // The source file named by the control-creation error ("..\DrawAlarmWnd").
    virtual const char16_t* GetSourceFileName() const = 0;
    // The button takes a place in the bar (default: its show flag).
    virtual bool IsButtonLaidOut(int button);
    // The button's icons for its state, largest first, shown in place of
    // its caption with IconBtn; false: the caption stays.
    virtual bool GetButtonIcons(int button, bool enabled, UINT (&ids)[3]) const {
        (void)button, (void)enabled, (void)ids;
        return false;
    }
    // The button's action, run when a press is released on it.
    virtual void RunButtonAction(int button) { (void)button; }
    // The bits of the buttons that are enabled only while a row is selected.
    virtual DWORD GetSelectionButtons() const { return 0; }
    // The kind's hot keys (OnKeyDown of a focused, clickable, running
    // window); false: the key goes to the control.
    virtual bool OnHotKey(UINT key, bool ctrl) {
        (void)key, (void)ctrl;
        return false;
    }
    // The sort callback's comparison; the frame's is the generic one.
    virtual int CompareRows(int item1, int kind, int item2);
    // Notifications the frame leaves to the kind.
    virtual LRESULT OnListNotify(NMHDR* notification) {
        (void)notification;
        return FALSE;
    }
    // Reloads the whole list (F5).
    virtual void Refresh() {}
    // Called once a control window was created and its fields defined.
    virtual void OnControlCreated() {}
    // The starting width, in unzoomed pixels, of a field whose width setting
    // is -1 (default: the control's 200).
    virtual int GetDefaultFieldWidth(int kind) {
        (void)kind;
        return 200;
    }
    // Whether the field holds a free text (an alarm's text, a description)
    // rather than one its texts size (a time, a user, a number). Under
    // AutoLayout the free texts give up room first: down to their captions,
    // then, where even that does not fit, further, before another field is
    // cut. Default: every field is free, and all share alike.
    virtual bool IsFreeTextField(int kind) {
        (void)kind;
        return true;
    }
    // The width, in unzoomed pixels, below which AutoLayout does not squeeze
    // a field while the free texts can give up room: a free text's caption,
    // another field's default width.
    int GetLeastFieldWidth(int kind) {
        return IsFreeTextField(kind) ? FittedFieldWidth(kind, {}) : GetDefaultFieldWidth(kind);
    }
    // Whether the kind draws some rows in bold (default: none).
    virtual bool HasBoldRows() const { return false; }
    // Shows the kind's columns beyond its fields (ApplyColumnSettings, after
    // the fields are shown and before AutoLayout shares the width).
    virtual void ApplyKindColumns() {}
    // Takes the colours of the screen's style source of this kind (default:
    // fill and stroke).
    virtual void TakeStyleColors(const CListWindowFrame& style, bool back, bool fore);

    // The kind's own automation object (ViewerCmdTargets.cpp), made on the
    // first request; none by default.
    virtual CViewerCmdTarget* CreateKindAutomation() { return nullptr; }
    // Its interface and event-interface names.
    virtual const char16_t* GetKindInterfaceName() const { return u""; }
    virtual const char16_t* GetKindEventInterfaceName() const { return u""; }
    void ReleaseKindAutomation();
    CViewerCmdTarget* KindAutomationObject = nullptr;
    IDispatch* KindAutomationDispatch = nullptr;

    // ---- CDrawObj.
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    BOOL HasChildWindow() override { return TRUE; }
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    BOOL WantsKeyboard() override { return Clickable || ListCommands != nullptr; }
    BOOL WantsMouseButtons() override { return Clickable || ListCommands != nullptr; }
    BOOL WantsGestures() override { return TRUE; }
    BOOL WantsWheel() override { return Clickable; }
    void OnMouseWheel(int button, int shift, int delta, POINT point) override;
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    BOOL OnLButtonDblClk(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnCancelMode() override;
    void OnScreenHidden() override;
    void RefreshVisibilityAndStyle() override;
    RECT GetInsideRect() override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    // The list shows while the window and every group above it do; shown
    // again, it is refreshed.
    BOOL SyncChildWindow(BOOL value) override;
    void SetVisible(BOOL show) override;
    BOOL UsesLinks(DWORD mask) override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    void OnPreLoad() override;
    // The screen's style source of the window's own kind gives the colours
    // and the list font.
    void ApplyStyleSource() override;
    BOOL HitTestText(POINT point) const { return PointInRect(point, TitleRect); }
    BOOL FireGestureEvent(int button, int shift, int x1, int y1, int x2, int y2, float seconds) override;
    // The control's RCN_HOLD step as a gesture.
    BOOL OnControlGesture(const ReportNotifyInfo& step);
    void FireSetFocus() override;

    // ---- IReportCtrlInterface.
    LRESULT OnReportNotify(NMHDR* notification) override;
    void InvalidateReport(const RECT* rect) override;
    void OnReportDestroy() override;
    void OnReportSetFocus() override;
    void OnReportKillFocus() override;
    // ---- IFieldChooseOwner.
    void OnFieldChooseClosed() override;

    // ---- The frame's operations.
    void CreateReportControl();
    void ApplyColumnSettings();
    void MapColumnIndexes();
    void StoreColumnWidths();
    BOOL EditLayout();
    BOOL AutoScrollStep();
    CReportCtrl* GetControl() { return Control.GetSafeHwnd() ? &Control : nullptr; }
    // The control window exists and the screen is not a network-client copy.
    bool ControlWindowShown() const;
    bool IsClientCopy() const;
    // The row is a child row (a history row under a record row).
    BOOL IsChildRow(int row);
    // The caption of a field: its setting or default, translated.
    CString FieldCaption(int kind);
    CString ButtonCaption(int button);
    // The unzoomed width that shows the field's caption and each of the
    // texts whole in the list font (the texts in its bold where rows may be
    // bold), cell margins and sort mark included.
    int FittedFieldWidth(int kind, std::initializer_list<CString> texts);
    // Applies AutoLayout to the scroll bar and the column widths.
    void ApplyAutoLayout();
    // The buttons that depend on a selection follow whether one exists.
    void UpdateSelectionButtons();
    void InvalidateButton(int button);
    // Key state as the frame reads it (the platform's; tests may set them).
    static bool IsKeyDown(int virtualKey);
    // The field definitions are built for Columns.size() kinds.
    int GetFieldCount() const { return static_cast<int>(Columns.size()); }

    // ---- Settings.
    BYTE Border = 4;
    bool Clickable = true;
    bool AutoLayout = true;
    bool ShowControl = true;
    bool IconButtons = false;
    BYTE BarSize = enum_fbz_small;  // a tenth, a fifth, a third of the object
    BYTE BarPos = barBottom;
    LOGFONTW ListFont{};
    std::vector<ListColumnSetting> Columns;  // per field kind
    std::vector<ListButtonSetting> Buttons;  // in bar order

    // ---- Geometry (computed).
    RECT TitleRect{}, ControlRect{};
    std::vector<RECT> ButtonRects;

    // ---- Run-time state.
    // Until the run starts every button shows enabled.
    DWORD PressedBits = 0, PushedBits = 0, EnabledBits = 0xFF, CheckedBits = 0;
    ReportScrollInfo LastHScroll, LastVScroll;
    bool FocusGuard = false;
    bool RowInsertion = false;
    bool HeaderAutoFit = false;  // the widths are stretched to the control
    // GetLeastFieldWidth and IsFreeTextField per kind, as the columns were
    // last applied.
    std::vector<int> LeastWidths;
    std::vector<bool> FreeTexts;
    bool Printing = false;
    double GestureSpeed = 0;
    int AutoScrollDirection = scrollNone;
    DWORD AutoScrollInterval = 0, AutoScrollTick = 0;
    CString StatusText;

protected:
    void InitFrameDefaults();
    void CopyFrameFrom(const CListWindowFrame& source);
    // The stored forms' shared runs. The "type" element (its text the
    // window's kind where it has one: nullptr for none) with the "Border"
    // element; read back, the "type" element alone (each kind reads its
    // border its own way), false when it is missing.
    void StoreXMLHead(markup::CMarkupArchive& ar, const char16_t* typeText);
    bool ReadXMLType(markup::CMarkupArchive& ar, CString* typeText = nullptr);
    // The list font with the drawing object's own part.
    void SerializeXMLTail(markup::CMarkupArchive& ar);
    // The compiled record's shared runs: rectangle, brush, pen, list font
    // and border; and arrow, extended fill and the drawing object's own part.
    void SerializeHead(CArchive& ar);
    void SerializeTail(CArchive& ar);
    void DrawButtonBar(HDC dc);
    void DrawButton(HDC dc, int button);
    int ButtonAt(POINT point) const;
    // Forwards a mouse message to the header or the rows.
    void ForwardMouse(UINT message, UINT flags, POINT point);
    UINT KeyFlags() const;
    static int CompareCallback(int item1, int subItem1, int item2, int subItem2, void* context);
    bool CanScroll(int direction);
    bool ScrollLine(int direction);
    // The image list of row icons (made on first use).
    void EnsureImageList();

    CReportCtrl Control;
    std::unique_ptr<CFieldChoose> FieldChooser;
    CReportSubItemListCtrl SubItemList;
    CImageList Images;
    bool FieldsDefined = false;
    // Header column widths as set before an auto-fit stretched them.
    std::vector<int> FitBaseWidths;
};
