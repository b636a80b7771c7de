// CReportCtrl: the multi-column list of the alarm, log, trace, data-logger,
// recipe and list-box objects. Its fields (sub-items) are defined once and
// any of them shown as columns of a header, in any order; its rows (items)
// hold one packed cell per field. It runs flat, as a tree, or in owner-data
// mode, and tells its owner everything through IReportCtrlInterface (or,
// without an owner, its parent through WM_NOTIFY). It paints as a window or
// into the owner's device context, with scroll bars of its own.
//
// Item data values and tree-node handles are 32-bit numbers of ours: a
// tree node is an index into the control's node table (never a pointer),
// and owners keep indexes of their own rows in the data value.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/ui/GdiObjects.h"
#include "platform/ui/Wnd.h"
#include "runtime/shell/reportctrl/ReportHeaderCtrl.h"

#include <memory>
#include <string_view>
#include <vector>

class CImageList;
class CReportSubItemListCtrl;
struct ReportCellView;

// ---- Styles (low word of the window style) ------------------------------------
#define RCS_SINGLESELECT 0x0001
#define RCS_SHOWSELALWAYS 0x0002
#define RCS_KEEPTEXTCOLOUR 0x0004
#define RCS_ALTERNATEROWS 0x0008
#define RCS_HGRID 0x0010
#define RCS_VGRID 0x0020
#define RCS_NOHEADER 0x0040
#define RCS_NOSORT 0x0080
#define RCS_COLUMNREMOVAL 0x0100
#define RCS_EDITROW 0x0200
#define RCS_GRIDFILL 0x0400
#define RCS_OWNERDATA 0x0800
#define RCS_SUBITEMFOCUS 0x1000
#define RCS_RESERVED 0x2000
#define RCS_TREELIKE 0x4000
#define RCS_TREE 0x8000

// ---- Item record masks and state bits -------------------------------------------
#define RCIF_TEXT 0x001
#define RCIF_TEXTCOLOR 0x002
#define RCIF_IMAGE 0x004
#define RCIF_CHECK 0x008
#define RCIF_BACKCOLOR 0x010
#define RCIF_PREVIEW 0x020
#define RCIF_STATE 0x040
#define RCIF_DATA 0x080
#define RCIF_INDENT 0x100
#define RCIF_EXTRA 0x200

#define RCIS_FOCUSED 0x01
#define RCIS_SELECTED 0x02
#define RCIS_BOLD 0x04
#define RCIS_READONLY 0x08
#define RCIS_OWNERDRAW 0x10
#define RCIS_COLLAPSEDPARENT 0x20
#define RCIS_EXPANDEDPARENT 0x40
// The bits that belong to the control: SetItem keeps them.
#define RCIS_CONTROLBITS (RCIS_FOCUSED | RCIS_SELECTED | RCIS_COLLAPSEDPARENT | RCIS_EXPANDEDPARENT)

// Sub-item format bits beyond the header's (bits 16-23 go to the header).
#define RCSF_HEADERTEXTFORMAT 0x80000
#define RCSF_NOREMOVE 0x100000
#define RCSF_NOAUTOWIDTH 0x40000
#define RCSF_RESERVEIMAGE 0x1000000
#define RCSF_NOFOCUS 0x4000000

// ---- Tree handles --------------------------------------------------------------
typedef DWORD HREPORTNODE;
#define RCTI_ROOT 0xFFFF0000u
#define RCTI_FIRST 0xFFFF0001u
#define RCTI_LAST 0xFFFF0002u
#define RCTI_SORT 0xFFFF0003u

// ---- Notifications (code -2048 - n; bit n of the notify mask) -------------------
#define RCN_FIRST (0U - 2048U)
#define RCN_DRAWPREVIEW (RCN_FIRST - 0)
#define RCN_ITEMCLICK (RCN_FIRST - 1)
#define RCN_ITEMDBLCLICK (RCN_FIRST - 2)
#define RCN_SELECTIONCHANGING (RCN_FIRST - 3)
#define RCN_SELECTIONCHANGED (RCN_FIRST - 4)
#define RCN_HEADERCLICK (RCN_FIRST - 5)
#define RCN_COLUMNCHANGED (RCN_FIRST - 6)
#define RCN_ITEMDELETED (RCN_FIRST - 7)
#define RCN_GETITEM (RCN_FIRST - 8)
#define RCN_BEGINEDIT (RCN_FIRST - 9)
#define RCN_ENDEDIT (RCN_FIRST - 10)
#define RCN_KEYDOWN (RCN_FIRST - 11)
#define RCN_DIVIDERDBLCLICK (RCN_FIRST - 12)
#define RCN_RIGHTCLICK (RCN_FIRST - 13)
#define RCN_EDITBUTTON (RCN_FIRST - 14)
#define RCN_DRAWCELL (RCN_FIRST - 15)
#define RCN_ITEMEXPANDING (RCN_FIRST - 16)
#define RCN_ITEMEXPANDED (RCN_FIRST - 17)
#define RCN_HEADERRCLICK (RCN_FIRST - 18)
#define RCN_BEGINDRAG (RCN_FIRST - 19)
#define RCN_ENDDRAG (RCN_FIRST - 20)
#define RCN_HOLD (RCN_FIRST - 21)

// ---- Hit test ---------------------------------------------------------------------
#define RCHT_NOWHERE 0x001
#define RCHT_ONITEMIMAGE 0x002
#define RCHT_ONITEMCHECK 0x004
#define RCHT_ONITEMTEXT 0x008
#define RCHT_ONITEMPREVIEW 0x010
#define RCHT_ONITEMTREEBUTTON 0x020
#define RCHT_ONITEMEDITROW 0x040
#define RCHT_ABOVE 0x100
#define RCHT_BELOW 0x200
#define RCHT_TORIGHT 0x400
#define RCHT_TOLEFT 0x800

// ---- Find flags ---------------------------------------------------------------------
#define RCFI_TEXT 0x001
#define RCFI_PARTIAL 0x002
#define RCFI_IMAGE 0x004
#define RCFI_CHECK 0x008
#define RCFI_DATA 0x010
#define RCFI_WRAP 0x100
#define RCFI_UP 0x200

// The caller's view of one cell and its row.
struct ReportItemInfo {
    UINT mask = 0;
    int item = 0;  // stored order; -1 the edit row
    int subItem = 0;
    LPTSTR text = nullptr;
    int textMax = 0;
    int textColour = -1;
    int image = -1;
    int check = -1;
    int backColour = -1;
    int previewHeight = 0;
    int indent = -1;
    UINT state = 0;
    DWORD data = 0;
    int extra = -1;
};

struct ReportSubItemInfo {
    UINT format = HDF_LEFT | HDF_STRING;
    int width = -1;  // -1: the default width
    int minWidth = 0;
    int maxWidth = 0;
    int image = 0;
    CString caption;
};

struct ReportNotifyInfo {
    NMHDR hdr{};
    UINT keys = 0;  // mouse key flags, or the virtual key of RCN_KEYDOWN
    int x = 0, y = 0;
    int x2 = 0, y2 = 0;  // RCN_HOLD: where the step ends (x, y: where it began)
    UINT hitFlags = 0;
    HREPORTNODE treeNode = 0;
    int item = -2;
    int subItem = -1;
    UINT state = 0;  // or the duration of RCN_HOLD's step in ms
    DWORD data = 0;
};

struct ReportHeaderNotifyInfo {
    NMHDR hdr{};
    int subItem = -1;
};

struct ReportEditNotifyInfo {
    NMHDR hdr{};
    int zero = 0;
    int item = 0;
    int subItem = 0;
    BOOL wantButton = FALSE;
    HWND editor = nullptr;
    RECT cell{};
    UINT endKey = 0;
    LPTSTR text = nullptr;
    DWORD data = 0;
};

struct ReportDrawInfo {
    NMHDR hdr{};
    ReportItemInfo* item = nullptr;
    HDC dc = nullptr;
    RECT cell{};
};

struct ReportPreviewInfo {
    NMHDR hdr{};
    int unset = 0;
    int item = 0;
    UINT state = 0;
    HDC dc = nullptr;
    RECT preview{};
    DWORD data = 0;
};

struct ReportItemRequest {
    NMHDR hdr{};
    ReportItemInfo item;
};

struct ReportHitTestInfo {
    POINT point{};
    UINT flags = 0;
    HREPORTNODE treeNode = 0;
    int item = -2;
    int subItem = -1;
    int row = -2;
    int column = -1;
    RECT cell{};
};

struct ReportFindInfo {
    UINT flags = 0;
    LPCTSTR text = nullptr;
    int image = -1;
    int check = -1;
    DWORD data = 0;
};

// The owner's side: the window drawing objects that embed a report control.
class IReportCtrlInterface {
public:
    virtual LRESULT OnReportNotify(NMHDR* notification) = 0;
    // rect in control client coordinates, or null for the whole control.
    virtual void InvalidateReport(const RECT* rect) = 0;
    virtual void OnReportDestroy() = 0;
    virtual void OnReportSetFocus() = 0;
    virtual void OnReportKillFocus() = 0;

protected:
    ~IReportCtrlInterface() = default;
};

// A comparison of two cells that replaces the built-in one.
typedef int (*ReportCompareFunc)(int item1, int subItem1, int item2, int subItem2, void* context);

struct structSUBITEM {
    UINT format = 0;
    int width = 0;
    int minWidth = 0;
    int maxWidth = 0;
    int image = 0;
    CString caption;
};

struct structITEM {
    CString cells;
    int backColour = -1;
    int textColour = -1;
    int previewHeight = 0;
    int indent = -1;
    UINT state = 0;
    DWORD data = 0;
    HREPORTNODE treeNode = 0;
    // A flat row shown as one text across the row (a tree row's is its
    // node's); -1: cell by cell.
    int captionSubItem = -1;
};

struct ReportTreeNode {
    HREPORTNODE parent = 0;
    HREPORTNODE firstChild = 0;
    HREPORTNODE next = 0;
    int item = -2;
    int captionSubItem = -1;
    BOOL expanded = FALSE;
    int level = 0;
};

// The colours, in this order.
enum ReportColour {
    RC_WINDOW,
    RC_HIGHLIGHT,
    RC_UNFOCUSEDSEL,
    RC_TEXT,
    RC_HIGHLIGHTTEXT,
    RC_UNFOCUSEDSELTEXT,
    RC_GRID,
    RC_DISABLED,
    RC_3DLIGHT,
    RC_3DSHADOW,
    RC_3DHILIGHT,
    RC_3DDKSHADOW,
    RC_TRACK,
    RC_TRACK2,
    RC_COLOURCOUNT
};

struct ReportScrollInfo {
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    int position = 0;
};

class CReportCtrl : public CWnd {
    DECLARE_DYNCREATE(CReportCtrl)
public:
    CReportCtrl();
    ~CReportCtrl() override;

    // ---- Creation and owner.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    virtual BOOL Initialize();
    BOOL ModifyStyle(DWORD remove, DWORD add);
    BOOL SetHorizontalScrollBar(BOOL on);
    BOOL SetImageList(CImageList* images);
    BOOL InsertColor(COLORREF colour);
    BOOL SetSubItemList(CReportSubItemListCtrl* list);
    IReportCtrlInterface* m_pOwner = nullptr;
    ReportCompareFunc m_pCompareFunction = nullptr;
    void* m_pCompareContext = nullptr;
    UINT m_nNotifyMask = 0xFFFFFFFF;
    DWORD m_dwHoldInterval = 0;  // ms; 0: no RCN_HOLD
    BOOL m_bForwardKeys = TRUE;
    BOOL m_bDoubleBuffer = TRUE;
    BOOL m_bRedrawOnSet = TRUE;
    BOOL m_bPreviewEnabled = TRUE;
    BOOL m_bColumnDrag = TRUE;
    CString m_strEmptyText;
    CString m_strHeaderTextFormat;
    int m_nGridPenStyle = PS_SOLID;
    int m_nImageMode = 0;
    BOOL m_bCacheEnabled = FALSE;
    CReportHeaderCtrl& Header() { return m_header; }

    // ---- Fields and columns.
    int DefineSubItem(int position, const ReportSubItemInfo& info);
    BOOL UndefineSubItem(int subItem);
    int ActivateSubItem(int subItem, int column);
    BOOL DeactivateSubItem(int subItem);
    BOOL DeactivateAllSubItems();
    BOOL SetSubItemWidth(int subItem, int width);
    int SetSubItemCaption(int subItem, const CString& caption);
    int FindSubItemColumn(int subItem);
    int GetColumnSubItem(int column);
    int GetSubItemCount() const { return static_cast<int>(m_arraySubItems.GetSize()); }
    const structSUBITEM& GetSubItem(int subItem) const { return m_arraySubItems[subItem]; }
    int GetColumnCount() const { return static_cast<int>(m_arrayColumns.GetSize()); }

    // ---- Items.
    int InsertItem(ReportItemInfo* info);
    int AddItem(const CString& text);
    int DeleteItem(int item);
    BOOL DeleteAllItems();
    BOOL GetItem(ReportItemInfo* info);
    BOOL SetItem(ReportItemInfo* info);
    CString GetItemText(int item, int subItem);
    BOOL SetItemText(int item, int subItem, const CString& text);
    UINT GetItemState(int row);
    BOOL SetItemState(int row, UINT state, UINT mask);
    int GetItemIndex(int item);
    int GetRowItem(int row);
    int GetItemCount() const { return static_cast<int>(m_arrayItems.GetSize()); }
    int GetRowCount() const { return m_nRowCount; }
    void SetRowCount(int rows);  // owner-data mode
    int GetTopIndex();
    BOOL EnsureVisible(int item);
    BOOL RedrawItem(int item);
    BOOL MeasureItem(int item, int subItem, RECT* rect, BOOL textOnly);
    BOOL GetItemRect(int item, int subItem, RECT* rect, int part = 0);
    int GetRowHeight() const { return m_nRowHeight; }
    // What a top-level row of a tree gives its first column for the level:
    // one row height (nothing in a plain list).
    int GetTreeIndent() const { return IsTree() ? m_nRowHeight : 0; }
    int GetTotalWidth() const { return m_nTotalWidth; }

    // ---- Selection and search.
    int GetNextSelectedItem(int after);
    int GetSelectedItems(int* items, int size);
    void ClearSelection();
    // Adds the item to the selection (notified as the operator's would be);
    // with focus it also becomes the keyboard's row.
    void SelectItem(int item, BOOL focus);
    virtual void Select(int row, int anchor, BOOL select, BOOL toggle, BOOL keep, BOOL notify);
    int FindItem(ReportFindInfo* info, int start);
    BOOL SortItems(int subItem, BOOL ascending);
    BOOL CopyToClipboard();
    int HitTest(ReportHitTestInfo* info);
    int GetFocusRow() const { return m_nFocusRow; }
    int GetFocusColumn() const { return m_nFocusColumn; }

    // ---- Tree.
    HREPORTNODE InsertTreeItem(ReportItemInfo* info, HREPORTNODE parent, HREPORTNODE after);
    HREPORTNODE AddTreeItem(const CString& text);
    BOOL DeleteTreeItem(HREPORTNODE node);
    // Among its siblings, after another one (or RCTI_FIRST, RCTI_LAST).
    BOOL MoveTreeItem(HREPORTNODE node, HREPORTNODE after);
    BOOL Expand(HREPORTNODE node, int action);
    const ReportTreeNode* GetTreeNode(HREPORTNODE node) const;
    BOOL SetNodeCaptionSubItem(HREPORTNODE node, int subItem);
    // The same for a row of a flat list.
    BOOL SetItemCaptionSubItem(int item, int subItem);
    // The sub-item a row shows across its width, -1 for none.
    int GetCaptionSubItem(int item) const;

    // ---- Editing.
    virtual BOOL BeginEdit(int row, int column, UINT firstChar);
    virtual void EndEdit(BOOL commit, ReportEditNotifyInfo* end = nullptr);
    HWND GetEditWindow() const { return m_hEditWnd; }

    // ---- Painting (also into an owner's DC).
    virtual void DrawReport(CDC* dc, BOOL erase);
    virtual void DrawScrollBars(CDC* dc, const ReportScrollInfo* horizontal, const ReportScrollInfo* vertical,
                                BOOL frame);
    void Layout(int width, int height);
    void UpdateScrollBar(int bar, int position);
    // The vertical bar shows while rows lie beyond the page, as a window's
    // standard bar does once its range is set; one made with it keeps it.
    void ShowVerticalBar(bool needed);
    // A press on the shown vertical bar: its arrows step, the rest pages.
    bool PressOnVerticalBar(CPoint point);
    void EnsureColumnVisible(int column);
    int GetVisibleRows(int bar, int* first, int* last, BOOL backwards);
    void RedrawRows(int row, int row2 = -2);
    const RECT& GetRowsRect() const { return m_rectReport; }
    const RECT& GetHeaderRect() const { return m_rectHeader; }

    // ---- Overridable members, in the order of the control's own slots.
    virtual CString GetItemAsText(int item, char16_t separator);
    virtual void DrawCell(CDC* dc, RECT rect, ReportItemInfo* info);
    virtual BOOL DrawBackground(CDC* dc, const RECT& rect, COLORREF colour);
    virtual int CompareItems(int item1, int subItem1, int item2, int subItem2);
    virtual int CompareItemInfos(ReportItemInfo* a, ReportItemInfo* b);
    virtual LRESULT ForwardNotify(NMHDR* notification);
    virtual void LoadColours();
    virtual int LookupCache(int row);
    virtual int AllocateCache(int row);
    virtual void InvalidateCache(int row);
    virtual structITEM* GetItemStruct(int item, int subItem, UINT mask);
    virtual void SetItemStruct(int item, const structITEM& itemStruct);
    virtual void RequestItem(int row, int subItem, UINT mask, structITEM& target);
    virtual void DrawRow(CDC* dc, RECT row, RECT clip, int rowIndex, ReportItemInfo* info, BOOL odd);
    virtual int DrawTreeButton(CDC* dc, int left, int top, int right, int bottom, BOOL expanded);
    virtual int DrawImage(CDC* dc, RECT rect, ReportItemInfo* info);
    virtual void FillTrack(CDC* dc, const RECT& rect, COLORREF colour1, COLORREF colour2);
    virtual int DrawCellText(CDC* dc, RECT rect, ReportItemInfo* info);
    virtual void SortRows(int subItem, int low, int high, BOOL ascending);
    virtual void SortTree(int subItem, HREPORTNODE node, BOOL ascending, BOOL recursive);

    COLORREF m_crColours[RC_COLOURCOUNT] = {};
    CArray<COLORREF, COLORREF> m_arrayColours;  // the colour table (alternate rows)

    // The editor's end of editing (its RCN_ENDEDIT), handled as the WM_NOTIFY.
    LRESULT OnEditEnded(ReportEditNotifyInfo* info);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override {}

    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnSysColorChange();
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    // A wheel turn (WM_MOUSEWHEEL's delta, 120 a notch, up is positive).
    void OnWheel(int delta);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnSetFont(HFONT font, BOOL redraw);

    // Header notifications.
    LRESULT OnHeaderItemChanged(NMHEADERW* nm);
    LRESULT OnHeaderItemClick(NMHEADERW* nm);
    LRESULT OnHeaderBeginDrag(NMHEADERW* nm);
    LRESULT OnHeaderEndDrag(NMHEADERW* nm);
    LRESULT OnHeaderDividerDblClick(NMHEADERW* nm);

    // Helpers shared by the report's files.
    LRESULT Notify(UINT code, int item, int subItem, UINT state, DWORD data);
    LRESULT NotifyHeader(UINT code, int subItem);
    void FillNotify(ReportNotifyInfo& info, UINT code);
    void FillEditHeader(ReportEditNotifyInfo& info, UINT code);
    void ReadCell(int item, int subItem, ReportItemInfo& info, char16_t* buffer, UINT mask);
    void GetColumnOrder();
    void Invalidate(const RECT* rect);
    void SetRowMapDirty() { m_bRowMapDirty = TRUE; }
    int ClampFirst(int first) const;
    bool IsTree() const { return (m_dwStyle & (RCS_TREE | RCS_TREELIKE)) != 0; }
    bool IsOwnerData() const { return (m_dwStyle & RCS_OWNERDATA) != 0; }
    void CommitEdit();
    int RowPreviewHeight(int row);
    bool RowExists(int row) const;
    bool SetRowSelected(int row, bool toggle, bool select, bool notify);
    void FillNotifyFromHit(ReportNotifyInfo& info, UINT code, UINT keys, const ReportHitTestInfo& hit);
    void NotifyHold(UINT keys, POINT from, POINT to, DWORD elapsed);
    void OnKeyLeft();
    void OnKeyRight();
    int HeaderItemSubItem(int index);
    bool ReadCellFast(int item, int subItem, ReportCellView& cell);

    // Tree internals.
    ReportTreeNode* Node(HREPORTNODE h);
    HREPORTNODE NewNode();
    void FreeNode(HREPORTNODE h);
    void LinkNode(int subItem, HREPORTNODE parent, HREPORTNODE after, HREPORTNODE node, BOOL ascending);
    void RebuildRows();
    HREPORTNODE TakeFocus();
    void RestoreFocus(HREPORTNODE node);
    void DeleteSubtree(HREPORTNODE node);
    // Takes node h out of its parent's list of children.
    void UnlinkFromParent(HREPORTNODE h, ReportTreeNode& parent);
    bool IsBelow(HREPORTNODE node, HREPORTNODE ancestor);
    int DeleteStoredItem(int item);
    int InsertStoredItem(ReportItemInfo* info, bool intoRowOrder);

    // The stores.
    CReportHeaderCtrl m_header;
    BOOL m_bOrderDirty = FALSE;
    CArray<int, int> m_arrayColumns;
    CArray<structSUBITEM> m_arraySubItems;
    CArray<structITEM> m_arrayItems;
    CArray<int, int> m_arrayRows;
    BOOL m_bDestroying = FALSE;
    BOOL m_bCreatedByCreate = FALSE;
    int m_nCellMargin = 6;
    DWORD m_dwStyle = 0;
    BOOL m_bHorizontalScroll = TRUE;
    bool m_bVerticalBarKept = false;  // made with WS_VSCROLL
    bool m_bShowingVerticalBar = false;  // inside ShowVerticalBar (its frame change lays out again)
    // Mouse state.
    BOOL m_bButtonDown = FALSE;
    POINT m_ptDown{};
    POINT m_ptLast{};
    POINT m_ptLastReport{};  // where the last RCN_HOLD step ended
    DWORD m_dwDownTick = 0;
    DWORD m_dwLastReportTick = 0;
    CFont m_font;
    CFont m_boldFont;
    CImageList* m_pImageList = nullptr;
    int m_nImageWidth = 0, m_nImageHeight = 0;
    int m_nCheckWidth = 8, m_nCheckHeight = 8;
    CPalette m_palette;
    RECT m_rectHeader{}, m_rectEdit{}, m_rectReport{};
    RECT m_rectUp{}, m_rectDown{}, m_rectLeft{}, m_rectRight{};
    RECT m_rectHeaderPlaced{};  // where UpdateScrollBar last put the header
    bool m_bHeaderShown = false;
    int m_nDefaultWidth = 200;
    int m_nRowHeight = 10;
    int m_nTotalWidth = 0;
    int m_nRowCount = 0;
    int m_nHorzPos = 0;  // horizontal scroll position in pixels
    int m_nVertPos = 0;  // first visible row
    int m_nWheelRest = 0;  // wheel delta short of a row
    ReportTreeNode m_root;
    std::vector<std::unique_ptr<ReportTreeNode>> m_nodes;  // handle = index + 1
    std::vector<HREPORTNODE> m_freeNodes;
    BOOL m_bEditRowValid = FALSE;
    structITEM m_itemEditRow;
    struct CacheEntry {
        int key = -2;
        structITEM item;
    };
    CacheEntry m_cache[128];
    std::vector<int> m_listSelection;  // item indexes, in the order selected
    BOOL m_bFocus = FALSE;
    int m_nFocusRow = -1;
    int m_nFocusColumn = -1;
    int m_nAnchorRow = 0;
    BOOL m_bTypingStartsEdit = FALSE;
    BOOL m_bRowMapDirty = FALSE;
    std::vector<int> m_mapItemToRow;  // item index -> display row, -2 not shown
    int m_nEditItem = -2, m_nEditSubItem = -1;
    HWND m_hEditWnd = nullptr;
    HWND m_hKillFocusNext = nullptr;  // the window taking the focus, during WM_KILLFOCUS
    CReportSubItemListCtrl* m_pSubItemList = nullptr;
    CBitmap m_bitmapBackground;
    int m_nBackgroundWidth = 0, m_nBackgroundHeight = 0;
    char16_t m_paintBuffer[256] = {};

    friend class CReportEditCtrl;
    friend class CReportHeaderCtrl;
    friend class CReportSubItemListCtrl;
};

// The cell field separator and the packing of one cell.
inline constexpr char16_t kReportCellSeparator = u'\x02';

// One cell as a comparison reads it, the text not copied.
struct ReportCellView {
    bool hasText = false;
    std::u16string_view text;
    int image = -1;
    int check = -1;
};
