// The report control's data model: creation, fields and columns, the item
// store with its packed cells, owner-data items and their cache, the
// notifications, the item-to-row map and the palette.
#include "platform/platform.h"

#include "runtime/shell/reportctrl/ReportCtrl.h"

#include "platform/ui/ImageList.h"
#include "platform/ui/ui.h"
#include "runtime/shell/reportctrl/ReportSubItemListCtrl.h"

#include <algorithm>
#include <cstring>

// Stores a report's rows as packed strings and keeps them in step with the header control that
// shows the columns. An item has one cells string with a field per defined sub-item, and readers
// and writers reach it through GetItemStruct, which in owner-data mode fills a cache by asking the
// owner. Three numberings are in use: items are places in the store, rows are places on screen,
// and columns are places in the header's display order. Code that changes one of them has to
// repair the maps, the selection list and the focus that refer to it. The special index -1 means
// the edit row and -2 means none.
IMPLEMENT_DYNCREATE(CReportCtrl, CWnd)

namespace {

constexpr char16_t kClassName[] = u"MFCReportCtrl";
constexpr char16_t kNumberSeparator = u'\x01';

// One field taken apart. Stored form, with | for the number separator: "(3|-1|1|-1|3)Abc" and then
// the cell separator, which is image 3, no extra, check 1, no colour and three characters of text.
// A value of -1 means not set, and length -1 (no text) differs from length 0 (empty text).
struct Cell {
    int image = -1, extra = -1, check = -1, textColour = -1, length = -1;
    // Being a view, it is valid only until the cells string is changed or freed.
    std::u16string_view text;  // into the cells string
};

// The start of a sub-item's field: after `subItem` separators.
size_t FieldStart(const std::u16string& cells, int subItem) {
    size_t at = 0;
    for (int i = 0; i < subItem; ++i) {
        const size_t sep = cells.find(kReportCellSeparator, at);
        // Too few separators give the end of the string, which ParseCell sees as an empty field
        // and rejects. An index equal to the number of cells also lands on the end, so inserting
        // there appends.
        if (sep == std::u16string::npos) return cells.size();
        at = sep + 1;
    }
    return at;
}

// Returns the position behind the field's separator, so that erasing or replacing from start to
// end takes the separator along and leaves the neighbouring cells intact.
size_t FieldEnd(const std::u16string& cells, size_t start) {
    const size_t sep = cells.find(kReportCellSeparator, start);
    return sep == std::u16string::npos ? cells.size() : sep + 1;
}

// One decimal number of a field's framing, up to `stop`.
int ParseNumber(const char16_t* p, const char16_t* stop) {
    bool negative = false;
    if (p < stop && *p == u'-') {
        negative = true;
        ++p;
    }
    // Accumulates in 64 bits and caps at 0xFFFFFFFF, so a long run of digits cannot overflow. For
    // example 4294967295 comes out as -1 and "-1" as -1 too; no digits at all give 0.
    long long v = 0;
    for (; p < stop && *p >= u'0' && *p <= u'9'; ++p) v = std::min<long long>(v * 10 + (*p - u'0'), 0xFFFFFFFFLL);
    // Colours above 0x7FFFFFFF were written as unsigned values of the same bits.
    return static_cast<int>(static_cast<uint32_t>(negative ? -v : v));
}

// Sorting parses a cell for every comparison: no allocation here.
bool ParseCell(const std::u16string& cells, int subItem, Cell& cell) {
    const size_t start = FieldStart(cells, subItem);
    const size_t end = FieldEnd(cells, start);
    if (start >= end || cells[start] != u'(') return false;
    // The first closing parenthesis ends the framing, because only numbers and their separators
    // stand before it. Parentheses in the text come later and do no harm.
    const size_t close = cells.find(u')', start);
    if (close == std::u16string::npos || close >= end) return false;
    int numbers[5] = {-1, -1, -1, -1, -1};
    const char16_t* base = cells.data();
    size_t p = start + 1;
    for (int k = 0; k < 5 && p < close; ++k) {
        size_t q = p;
        while (q < close && base[q] != kNumberSeparator) ++q;
        numbers[k] = ParseNumber(base + p, base + q);
        p = q + 1;
    }
    // A cell with all five values at -1 is a blank one and counts as not filled. GetItemStruct
    // relies on this to know which cells of a cached row it still has to request.
    if (numbers[0] == -1 && numbers[1] == -1 && numbers[2] == -1 && numbers[3] == -1 && numbers[4] == -1) return false;
    cell.image = numbers[0];
    cell.extra = numbers[1];
    cell.check = numbers[2];
    cell.textColour = numbers[3];
    cell.length = numbers[4];
    size_t textEnd = end;
    // The last cell's text may run to the end of the string without a separator, so one is cut off
    // only if it is there.
    if (textEnd > close + 1 && cells[textEnd - 1] == kReportCellSeparator) --textEnd;
    if (cell.length >= 0)
        cell.text = std::u16string_view(base + close + 1,
                                        std::min<size_t>(textEnd - close - 1, static_cast<size_t>(cell.length)));
    return true;
}

// The counterpart of ParseCell. A null text writes length -1, an empty text writes length 0, and
// both end in the cell separator. The text must not contain that separator, so callers cut it
// there first; otherwise it would split the field and shift the cells behind it.
std::u16string FormatCell(int image, int extra, int check, int textColour, const std::u16string* text) {
    std::u16string f = u"(";
    const int length = text ? static_cast<int>(text->size()) : -1;
    const int numbers[5] = {image, extra, check, textColour, length};
    for (int k = 0; k < 5; ++k) {
        if (k) f += kNumberSeparator;
        f += plat::FromUtf8(std::to_string(numbers[k]));
    }
    f += u')';
    if (text) f += *text;
    f += kReportCellSeparator;
    return f;
}

// Built once and shared, since the insertion of a row or field needs this same string for each
// blank cell.
const std::u16string& BlankCell() {
    static const std::u16string blank = FormatCell(-1, -1, -1, -1, nullptr);
    return blank;
}

CString BlankCells(int count) {
    std::u16string s;
    s.reserve(BlankCell().size() * static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) s += BlankCell();
    return CString(s);
}

void InsertBlankCell(CString& cells, int position) {
    std::u16string& s = cells.Str();
    s.insert(FieldStart(s, position), BlankCell());
}

void RemoveCell(CString& cells, int position) {
    std::u16string& s = cells.Str();
    const size_t start = FieldStart(s, position);
    s.erase(start, FieldEnd(s, start) - start);
}

// Runs once per process. If registration throws, the once flag stays unset and the next control
// constructed tries again. A class that already exists under the name is used as it is.
void RegisterReportClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW existing{};
        if (GetClassInfoW(nullptr, kClassName, &existing)) return;
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = kClassName;
        if (!RegisterClassW(&wc)) throw new CResourceException();
    });
}

}  // namespace

CReportCtrl::CReportCtrl() {
    RegisterReportClass();
    // The root stands above the top-level tree nodes: it counts as expanded and has no item of its
    // own, hence -2.
    m_root.expanded = TRUE;
    m_root.item = -2;
    m_header.m_pReport = this;
}

CReportCtrl::~CReportCtrl() {
    if (m_hWnd && !m_bDestroying) {
        // No owner call from the destructor.
        m_pOwner = nullptr;
        // The header has its own owner pointer, which must be cleared along with the control's
        // before the window goes down.
        m_header.m_pOwner = nullptr;
        DestroyWindow();
    }
    if (m_header.GetSafeHwnd()) m_header.DestroyWindow();
}

// ---- Creation ------------------------------------------------------------------------------

BOOL CReportCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // Must be set before the window is created: PreSubclassWindow runs during creation, and
    // without the flag it would call Initialize itself, so the header would be created twice.
    m_bCreatedByCreate = TRUE;
    m_bVerticalBarKept = (style & WS_VSCROLL) != 0;
    if (!CWnd::Create(kClassName, u"", style, rect, parent, id)) return FALSE;
    return Initialize();
}

void CReportCtrl::PreSubclassWindow() {
    CWnd::PreSubclassWindow();
    if (!m_bCreatedByCreate) m_bVerticalBarKept = (GetStyle() & WS_VSCROLL) != 0;
    // This is the path for a window that was not made by Create, such as one attached to an
    // existing handle. There is no return value to report a failure with, so it throws.
    if (!m_bCreatedByCreate && !Initialize()) throw new CResourceException();
}

BOOL CReportCtrl::Initialize() {
    // The row metrics depend on the grid style.
    m_dwStyle = GetStyle();
    // The header is a child of the control and starts with an empty rectangle; Layout below gives
    // it its place once the fonts are set.
    DWORD headerStyle = WS_CHILD | WS_VISIBLE | CCS_TOP | HDS_BUTTONS;
    if (m_bColumnDrag) headerStyle |= HDS_DRAGDROP | HDS_FULLDRAG;
    if (!m_header.Create(headerStyle, CRect(0, 0, 0, 0), this, 0)) return FALSE;
    HFONT parentFont = nullptr;
    // The control starts with its parent's font and falls back to the system font when there is no
    // parent or the parent reports none. OnSetFont comes before the header's SetFont because the
    // header shares m_font.
    if (CWnd* parent = GetParent()) parentFont = parent->GetFont();
    if (!parentFont) parentFont = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    OnSetFont(parentFont, FALSE);
    m_header.SetFont(m_font, FALSE);
    m_dwStyle = GetStyle();
    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height());
    LoadColours();
    return TRUE;
}

// Returns FALSE when the style would stay the same, in which case nothing is laid out again. An
// edit in progress is committed before anything changes.
BOOL CReportCtrl::ModifyStyle(DWORD remove, DWORD add) {
    CommitEdit();
    const DWORD before = GetStyle();
    const DWORD after = (before & ~remove) | add;
    if (after == before) return FALSE;
    CWnd::ModifyStyle(remove, add);
    // The horizontal grid line takes one pixel of each row, so the height moves only when the bit
    // really changes: 17 becomes 18 when it is switched on and 17 again when it is switched off. A
    // call that both removes and adds the bit leaves it set, and the last test then leaves the
    // height alone.
    if ((add & RCS_HGRID) && !(before & RCS_HGRID)) ++m_nRowHeight;
    if ((remove & RCS_HGRID) && (before & RCS_HGRID) && !(after & RCS_HGRID)) --m_nRowHeight;
    m_dwStyle = GetStyle();
    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height());
    return TRUE;
}

BOOL CReportCtrl::SetHorizontalScrollBar(BOOL on) {
    m_bHorizontalScroll = on;
    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height());
    return TRUE;
}

BOOL CReportCtrl::SetImageList(CImageList* images) {
    m_pImageList = images;
    if (m_header.GetSafeHwnd())
        m_header.SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images ? images->GetSafeHandle() : nullptr));
    if (images) {
        int cx = 0, cy = 0;
        if (!ImageList_GetIconSize(*images, &cx, &cy)) return FALSE;
        m_nImageWidth = cx;
        m_nImageHeight = cy;
        // The row height only grows here: rows of 17 with images 32 high become 33, one pixel more
        // than the image. A smaller list set later, or none, does not shrink them again.
        m_nRowHeight = std::max(m_nRowHeight, cy + 1);
    }
    Invalidate(nullptr);
    return TRUE;
}

BOOL CReportCtrl::InsertColor(COLORREF colour) {
    // A new colour goes to the front, so the colours already inserted each move up by one index.
    m_arrayColours.InsertAt(0, colour);
    m_palette.DeleteObject();
    std::vector<COLORREF> colours(m_arrayColours.GetData(), m_arrayColours.GetData() + m_arrayColours.GetSize());
    if (m_bitmapBackground.GetSafeHandle()) {
        DIBSECTION ds{};
        // GetObject fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns
        // a smaller size and the colour table is skipped. Bitmaps above 8 bits per pixel have no
        // table to read.
        if (m_bitmapBackground.GetObject(sizeof ds, &ds) == static_cast<int>(sizeof ds) && ds.dsBm.bmBitsPixel <= 8) {
            HDC mem = CreateCompatibleDC(nullptr);
            // GetDIBColorTable reads the table of the bitmap selected into the device context, so
            // the bitmap has to be selected first, and taken out again before the context is
            // deleted.
            HGDIOBJ old = SelectObject(mem, m_bitmapBackground);
            RGBQUAD table[256];
            const UINT n = GetDIBColorTable(
                mem, 0, ds.dsBmih.biClrUsed ? ds.dsBmih.biClrUsed : (1u << ds.dsBm.bmBitsPixel), table);
            for (UINT i = 0; i < n; ++i) colours.push_back(RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue));
            SelectObject(mem, old);
            DeleteDC(mem);
        }
    }
    // The inserted colours come first and the background's table follows: 3 colours and a 16-entry
    // table make 19 entries. Above 256 no palette is created, and the old one is already gone.
    if (colours.size() <= 256) {
        std::vector<BYTE> buf(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * colours.size(), 0);
        auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = static_cast<WORD>(colours.size());
        for (size_t i = 0; i < colours.size(); ++i)
            lp->palPalEntry[i] = {GetRValue(colours[i]), GetGValue(colours[i]), GetBValue(colours[i]), 0};
        m_palette.CreatePalette(lp);
    }
    return FALSE;
}

// Links the control and the list in both directions. The former list is unhooked first, so that it
// no longer points at this control and the header no longer drops onto its window. Passing null
// just detaches.
BOOL CReportCtrl::SetSubItemList(CReportSubItemListCtrl* list) {
    if (m_pSubItemList) {
        m_header.SetDropTarget(nullptr);
        m_pSubItemList->m_pReport = nullptr;
    }
    m_pSubItemList = list;
    if (list) {
        m_header.SetDropTarget(list->GetSafeHwnd());
        list->m_pReport = this;
        list->SendMessage(LB_RESETCONTENT);
        list->FillSubItemList();
    }
    return TRUE;
}

void CReportCtrl::LoadColours() {
    m_crColours[RC_WINDOW] = GetSysColor(COLOR_WINDOW);
    m_crColours[RC_HIGHLIGHT] = GetSysColor(COLOR_HIGHLIGHT);
    m_crColours[RC_UNFOCUSEDSEL] = GetSysColor(COLOR_3DFACE);
    m_crColours[RC_TEXT] = GetSysColor(COLOR_WINDOWTEXT);
    m_crColours[RC_HIGHLIGHTTEXT] = GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_crColours[RC_UNFOCUSEDSELTEXT] = GetSysColor(COLOR_WINDOWTEXT);
    m_crColours[RC_GRID] = GetSysColor(COLOR_3DFACE);
    m_crColours[RC_DISABLED] = GetSysColor(COLOR_3DFACE);
    m_crColours[RC_3DLIGHT] = GetSysColor(COLOR_3DLIGHT);
    m_crColours[RC_3DSHADOW] = GetSysColor(COLOR_3DSHADOW);
    m_crColours[RC_3DHILIGHT] = GetSysColor(COLOR_3DHILIGHT);
    m_crColours[RC_3DDKSHADOW] = GetSysColor(COLOR_3DDKSHADOW);
    const COLORREF hilight = m_crColours[RC_3DHILIGHT];
    // The tracking colour is the 3D highlight, unless that would vanish against the window
    // background. If both are black, for instance, the disabled colour is taken instead; if both
    // are white, the highlight stays.
    m_crColours[RC_TRACK] =
        (hilight == m_crColours[RC_WINDOW] && hilight != RGB(255, 255, 255)) ? m_crColours[RC_DISABLED] : hilight;
    m_crColours[RC_TRACK2] = GetSysColor(COLOR_SCROLLBAR);
}

// ---- Notifications -------------------------------------------------------------------------

LRESULT CReportCtrl::ForwardNotify(NMHDR* nm) {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return 0;
    // Codes count down from RCN_FIRST, so RCN_FIRST - 3 is governed by bit 3 of the mask. Codes 32
    // or more away have no bit and pass unfiltered, as do codes above RCN_FIRST, because the
    // unsigned difference wraps to a large number.
    const UINT n = RCN_FIRST - nm->code;
    if (n < 32 && !(m_nNotifyMask & (1u << n))) return 0;
    // The owner object takes the place of the parent window: a notification goes to one of them,
    // not to both. Without a window neither is called and the result is 0.
    if (m_pOwner) return m_pOwner->OnReportNotify(nm);
    HWND parent = ::GetParent(m_hWnd);
    return parent ? ::SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(nm))
                  : 0;
}

void CReportCtrl::FillNotify(ReportNotifyInfo& info, UINT code) {
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = static_cast<UINT_PTR>(m_hWnd ? GetDlgCtrlID() : 0);
    info.hdr.code = code;
}

void CReportCtrl::FillEditHeader(ReportEditNotifyInfo& info, UINT code) {
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = static_cast<UINT_PTR>(m_hWnd ? GetDlgCtrlID() : 0);
    info.hdr.code = code;
}

LRESULT CReportCtrl::Notify(UINT code, int item, int subItem, UINT state, DWORD data) {
    ReportNotifyInfo info;
    FillNotify(info, code);
    info.item = item;
    info.subItem = subItem;
    info.state = state;
    info.data = data;
    // The tree node can be looked up only for an item still in the store; with -1 or -2 as the
    // item the field keeps its default.
    if ((m_dwStyle & RCS_TREE) && item >= 0 && item < GetItemCount()) info.treeNode = m_arrayItems[item].treeNode;
    return ForwardNotify(&info.hdr);
}

LRESULT CReportCtrl::NotifyHeader(UINT code, int subItem) {
    ReportHeaderNotifyInfo info;
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    info.hdr.code = code;
    info.subItem = subItem;
    return ForwardNotify(&info.hdr);
}

// The repaint request goes to the control's own window, if there is one, and also to the owner
// object. A null rectangle means the whole area.
void CReportCtrl::Invalidate(const RECT* rect) {
    if (m_hWnd) ::InvalidateRect(m_hWnd, rect, FALSE);
    if (m_pOwner) m_pOwner->InvalidateReport(rect);
}

// ---- Fields and columns --------------------------------------------------------------------

int CReportCtrl::DefineSubItem(int position, const ReportSubItemInfo& info) {
    position = std::clamp(position, 0, GetSubItemCount());
    structSUBITEM sub;
    sub.format = info.format;
    sub.width = info.width == -1 ? m_nDefaultWidth : info.width;
    sub.minWidth = info.minWidth;
    sub.maxWidth = info.maxWidth;
    sub.image = (info.format & HDF_IMAGE) ? info.image : 0;
    sub.caption = info.caption;
    m_arraySubItems.InsertAt(position, sub);
    if (m_header.GetSafeHwnd()) {
        const int n = static_cast<int>(m_header.SendMessage(HDM_GETITEMCOUNT));
        for (int i = 0; i < n; ++i) {
            HDITEMW it{};
            it.mask = HDI_LPARAM;
            m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
            // Each header item carries its sub-item index in lParam, so columns at or behind the
            // new field must move up. Inserting at 1 among fields 0 to 3 turns 1, 2 and 3 into 2,
            // 3 and 4.
            if (it.lParam >= position) {
                ++it.lParam;
                m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
            }
        }
    }
    // Every stored cells string must hold one cell per defined field, in the same order, so a
    // blank one goes in at the same place. Owner-data rows are not stored; their cache slots are
    // dropped below and filled afresh on demand.
    InsertBlankCell(m_itemEditRow.cells, position);
    if (!IsOwnerData())
        for (INT_PTR i = 0; i < m_arrayItems.GetSize(); ++i) InsertBlankCell(m_arrayItems[i].cells, position);
    for (CacheEntry& c : m_cache) c.key = -2;
    if (m_pSubItemList) m_pSubItemList->FillSubItemList();
    return position;
}

BOOL CReportCtrl::UndefineSubItem(int subItem) {
    if (subItem < 0 || subItem >= GetSubItemCount()) return FALSE;
    // The column must go while the index still names this field; after the removal below the same
    // number belongs to its successor.
    DeactivateSubItem(subItem);
    m_arraySubItems.RemoveAt(subItem);
    if (m_header.GetSafeHwnd()) {
        const int n = static_cast<int>(m_header.SendMessage(HDM_GETITEMCOUNT));
        for (int i = 0; i < n; ++i) {
            HDITEMW it{};
            it.mask = HDI_LPARAM;
            m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
            // Indexes above the removed field close the gap: without field 1, columns 2 and 3
            // become 1 and 2.
            if (it.lParam > subItem) {
                --it.lParam;
                m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
            }
        }
    }
    RemoveCell(m_itemEditRow.cells, subItem);
    if (!IsOwnerData())
        for (INT_PTR i = 0; i < m_arrayItems.GetSize(); ++i) RemoveCell(m_arrayItems[i].cells, subItem);
    for (CacheEntry& c : m_cache) c.key = -2;
    if (m_pSubItemList) m_pSubItemList->FillSubItemList();
    return TRUE;
}

// Shows a defined field as a column and returns its header index, or -1 if the field does not
// exist, is already shown or cannot be inserted.
int CReportCtrl::ActivateSubItem(int subItem, int column) {
    if (subItem < 0 || subItem >= GetSubItemCount() || FindSubItemColumn(subItem) >= 0) return -1;
    structSUBITEM& sub = m_arraySubItems[subItem];
    HDITEMW it{};
    it.mask = HDI_WIDTH | HDI_FORMAT | HDI_LPARAM | HDI_ORDER;
    it.cxy = sub.width;
    // The low 16 bits of the format are the header control's own flags. Bits 16 to 23 are this
    // control's flags and go into the HDITEMEX below.
    it.fmt = static_cast<int>(sub.format & 0xFFFF);
    it.lParam = subItem;
    it.iOrder = column;
    if (sub.format & HDF_IMAGE) {
        it.mask |= HDI_IMAGE;
        it.iImage = sub.image;
    }
    if (sub.format & HDF_STRING) {
        it.mask |= HDI_TEXT;
        it.pszText = const_cast<LPWSTR>(sub.caption.GetString());
    }
    const int count = static_cast<int>(m_header.SendMessage(HDM_GETITEMCOUNT));
    // The item is appended to the header's index order, while iOrder sets where it appears. The
    // two orders therefore differ, and m_arrayColumns translates a display column into a header
    // index.
    const int index = static_cast<int>(
        m_header.SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&it)));
    if (index < 0) return -1;
    try {
        m_nTotalWidth += sub.width;
        HDITEMEX ex;
        ex.flags = (sub.format >> 16) & 0xFF;
        ex.minWidth = sub.minWidth;
        ex.maxWidth = sub.maxWidth;
        if (sub.format & RCSF_HEADERTEXTFORMAT)
            ex.text.Format(m_strHeaderTextFormat.GetString(), sub.caption.GetString());
        m_header.SetItemEx(index, ex);
        HDITEMW back{};
        back.mask = HDI_WIDTH;
        m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&back));
        // The width the header really holds is read back and the total corrected by the
        // difference. If 50 was asked for and the header has 80, the total grows by 50 and then by
        // 30.
        m_nTotalWidth += back.cxy - sub.width;
        sub.width = back.cxy;
        GetColumnOrder();
        UpdateScrollBar(0, m_nHorzPos);
    } catch (...) {
        m_header.SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(index));
        return -1;
    }
    return index;
}

BOOL CReportCtrl::DeactivateSubItem(int subItem) {
    const int column = FindSubItemColumn(subItem);
    if (column < 0) return FALSE;
    const int index = m_arrayColumns[column];
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    // The width has to be read before the deletion, since the total is reduced by it afterwards.
    m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
    const BOOL ok = static_cast<BOOL>(m_header.SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(index)));
    if (ok) m_nTotalWidth -= it.cxy;
    // Deleting a header item renumbers the ones behind it, so the column array is stale until it
    // is read again.
    GetColumnOrder();
    UpdateScrollBar(0, m_nHorzPos);
    return ok;
}

BOOL CReportCtrl::DeactivateAllSubItems() {
    // Goes through the fields and not the columns, because column positions shift with each
    // removal while field indexes stay put.
    for (int sub = 0; sub < GetSubItemCount(); ++sub)
        if (FindSubItemColumn(sub) >= 0 && !DeactivateSubItem(sub)) return FALSE;
    return TRUE;
}

BOOL CReportCtrl::SetSubItemWidth(int subItem, int width) {
    if (subItem < 0 || subItem >= GetSubItemCount()) return FALSE;
    structSUBITEM& sub = m_arraySubItems[subItem];
    if (width == -1) width = m_nDefaultWidth;
    // The minimum is applied first and the maximum last, so the maximum wins if they conflict. A
    // maximum of 0 means no limit: with limits 20 and 200, a request for 500 gives 200.
    width = std::max(width, sub.minWidth);
    if (sub.maxWidth) width = std::min(width, sub.maxWidth);
    const int column = FindSubItemColumn(subItem);
    // A hidden field just remembers the width, and ActivateSubItem uses it when the column is
    // shown.
    if (column < 0) {
        sub.width = width;
        return TRUE;
    }
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    if (!m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(m_arrayColumns[column]), reinterpret_cast<LPARAM>(&it)))
        return FALSE;
    it.cxy = width;
    // The header's change notification brings the total along.
    m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(m_arrayColumns[column]), reinterpret_cast<LPARAM>(&it));
    sub.width = width;
    return TRUE;
}

int CReportCtrl::SetSubItemCaption(int subItem, const CString& caption) {
    const int column = FindSubItemColumn(subItem);
    if (column < 0) return -1;
    HDITEMW it{};
    it.mask = HDI_TEXT;
    it.pszText = const_cast<LPWSTR>(caption.GetString());
    return static_cast<int>(
        m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(m_arrayColumns[column]), reinterpret_cast<LPARAM>(&it)));
}

// Returns the display column, not the header index, or -1 for a field that is not shown. It
// searches m_arrayColumns, so GetColumnOrder has to run after a change in the header before the
// answer can be relied on.
int CReportCtrl::FindSubItemColumn(int subItem) {
    if (!m_header.GetSafeHwnd()) return -1;
    for (INT_PTR c = 0; c < m_arrayColumns.GetSize(); ++c) {
        HDITEMW it{};
        it.mask = HDI_WIDTH | HDI_LPARAM;
        m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(m_arrayColumns[c]), reinterpret_cast<LPARAM>(&it));
        if (it.lParam == subItem) return static_cast<int>(c);
    }
    return -1;
}

int CReportCtrl::GetColumnSubItem(int column) {
    if (column < 0 || column >= GetColumnCount()) return -1;
    HDITEMW it{};
    it.mask = HDI_LPARAM;
    m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(m_arrayColumns[column]), reinterpret_cast<LPARAM>(&it));
    return static_cast<int>(it.lParam);
}

void CReportCtrl::GetColumnOrder() {
    const int count = m_header.GetSafeHwnd() ? static_cast<int>(m_header.SendMessage(HDM_GETITEMCOUNT)) : 0;
    if (count == 0) {
        m_arrayColumns.RemoveAll();
        m_nFocusColumn = -1;
    } else {
        if (m_nFocusColumn >= count) m_nFocusColumn = count - 1;
        // The focus stays with its field and not with its position, so the field is looked up
        // through the old order before the array is overwritten. If fields 0, 1, 2 are shown with
        // the focus on column 2 and that column is dragged to the front, the focus becomes column
        // 0.
        const int focusSub =
            m_nFocusColumn >= 0 && m_nFocusColumn < GetColumnCount() ? GetColumnSubItem(m_nFocusColumn) : -1;
        m_arrayColumns.SetSize(count);
        m_header.SendMessage(HDM_GETORDERARRAY, static_cast<WPARAM>(count),
                             reinterpret_cast<LPARAM>(m_arrayColumns.GetData()));
        m_nFocusColumn = focusSub >= 0 ? FindSubItemColumn(focusSub) : -1;
    }
    if (m_pSubItemList) m_pSubItemList->FillSubItemList();
    m_bOrderDirty = FALSE;
}

// ---- Item store ------------------------------------------------------------------------------

structITEM* CReportCtrl::GetItemStruct(int item, int subItem, UINT mask) {
    if (!IsOwnerData()) return item == -1 ? &m_itemEditRow : &m_arrayItems[item];
    int entry = m_bCacheEnabled ? LookupCache(item) : -1;
    structITEM* it;
    bool request = false;
    if (entry < 0) {
        // Not cached, or the cache is off: the slot is reset to blank before the request, so
        // nothing of the row that held it before shows through.
        entry = AllocateCache(item);
        it = entry == 128 ? &m_itemEditRow : &m_cache[entry].item;
        it->cells = BlankCells(GetSubItemCount());
        it->backColour = it->textColour = it->indent = -1;
        it->previewHeight = 0;
        it->state = 0;
        it->data = 0;
        request = true;
    } else {
        it = entry == 128 ? &m_itemEditRow : &m_cache[entry].item;
        Cell cell;
        // A cached row is filled cell by cell. A cell not asked for so far is still blank and
        // causes one request for it; with subItem -1 only the row's own values matter and the slot
        // is used as it is.
        if (subItem >= 0 && !ParseCell(it->cells.Str(), subItem, cell)) request = true;
    }
    if (request) RequestItem(item, subItem, mask, *it);
    return it;
}

// Nothing is left to store: SetItem has already changed the item through the reference it got from
// GetItemStruct.
void CReportCtrl::SetItemStruct(int, const structITEM&) {}

// A row has one possible slot, its number modulo 128, so rows 2 and 130 displace each other and
// the key must be compared. The result 128 stands for the edit row, which lies outside the array.
int CReportCtrl::LookupCache(int row) {
    if (row == -1) return m_bEditRowValid ? 128 : -1;
    if (row < 0) return -1;
    return m_cache[row % 128].key == row ? row % 128 : -1;
}

int CReportCtrl::AllocateCache(int row) {
    if (row == -1) {
        m_bEditRowValid = TRUE;
        return 128;
    }
    m_cache[row % 128].key = row;
    return row % 128;
}

// Row -2 drops all slots but not the edit row, which has its own flag. Another row is dropped only
// if its slot still holds it. The key -2 matches no row, as LookupCache turns negative rows away.
void CReportCtrl::InvalidateCache(int row) {
    if (row == -2) {
        for (CacheEntry& c : m_cache) c.key = -2;
    } else if (row == -1) {
        m_bEditRowValid = FALSE;
    } else if (row >= 0 && m_cache[row % 128].key == row) {
        m_cache[row % 128].key = -2;
    }
}

void CReportCtrl::RequestItem(int row, int subItem, UINT mask, structITEM& target) {
    ReportItemRequest req;
    req.hdr.hwndFrom = m_hWnd;
    req.hdr.idFrom = static_cast<UINT_PTR>(m_hWnd ? GetDlgCtrlID() : 0);
    req.hdr.code = RCN_GETITEM;
    char16_t buffer[256] = {};
    req.item.mask = mask;
    if (subItem >= 0) {
        // Text is requested along with any cell, whatever the caller's mask says, so that the cell
        // stored below does not lack its text for later readers.
        req.item.mask |= RCIF_TEXT;
        req.item.text = buffer;
        req.item.textMax = 256;
    }
    req.item.item = row;
    req.item.subItem = subItem;
    ForwardNotify(&req.hdr);
    // The mask that comes back decides what is taken. If RCIF_TEXT is left set and the buffer
    // untouched, an empty text of length 0 is stored; that counts as filled, so a cached cell is
    // not requested again.
    const ReportItemInfo& got = req.item;
    if (subItem >= 0 && subItem < GetSubItemCount()) {
        std::u16string text;
        const bool hasText = (got.mask & RCIF_TEXT) && got.text;
        if (hasText) {
            text = got.text;
            if (text.size() > 255) text.resize(255);
            // A separator within the text would end the field early and push the later cells out
            // of place, so the text stops there.
            const size_t sep = text.find(kReportCellSeparator);
            if (sep != std::u16string::npos) text.resize(sep);
        }
        std::u16string& cells = target.cells.Str();
        const size_t start = FieldStart(cells, subItem);
        cells.replace(start, FieldEnd(cells, start) - start,
                      FormatCell((got.mask & RCIF_IMAGE) ? got.image : -1, (got.mask & RCIF_EXTRA) ? got.extra : -1,
                                 (got.mask & RCIF_CHECK) ? got.check : -1,
                                 (got.mask & RCIF_TEXTCOLOR) ? got.textColour : -1, hasText ? &text : nullptr));
    }
    // Background, preview height, state and indent belong to the whole row and are replaced by
    // each answer, falling back to their defaults when not supplied. Text colour and data keep
    // their value unless the answer carries new ones.
    target.backColour = (got.mask & RCIF_BACKCOLOR) ? got.backColour : -1;
    target.previewHeight = (got.mask & RCIF_PREVIEW) ? got.previewHeight : 0;
    target.state = (got.mask & RCIF_STATE) ? got.state : 0;
    target.indent = (got.mask & RCIF_INDENT) ? got.indent : -1;
    if (got.mask & RCIF_TEXTCOLOR) target.textColour = got.textColour;
    if (got.mask & RCIF_DATA) target.data = got.data;
}

BOOL CReportCtrl::GetItem(ReportItemInfo* info) {
    if (!info || info->item < -1) return FALSE;
    if (IsOwnerData() ? info->item >= m_nRowCount : info->item >= GetItemCount()) return FALSE;
    if (info->subItem < 0 || info->subItem >= GetSubItemCount()) return FALSE;
    // The mask works both ways: on entry it names what is wanted, on return it tells which values
    // are present. It is saved here because it is rebuilt from zero.
    const UINT requested = info->mask;
    structITEM* it = GetItemStruct(info->item, info->subItem, requested);
    info->mask = 0;
    info->backColour = it->backColour;
    if (info->backColour >= 0) info->mask |= RCIF_BACKCOLOR;
    info->previewHeight = it->previewHeight;
    if (info->previewHeight != 0) info->mask |= RCIF_PREVIEW;
    info->indent = it->indent;
    if (info->indent >= 0) info->mask |= RCIF_INDENT;
    if (!(requested & RCIF_TEXT)) info->text = nullptr;
    Cell cell;
    int textSize = -1;
    if (ParseCell(it->cells.Str(), info->subItem, cell)) {
        info->image = cell.image;
        info->extra = cell.extra;
        info->check = cell.check;
        if (cell.length >= 0 && info->text && info->textMax > 0) {
            // One place is kept for the terminator: "Hello" into a buffer of 4 gives "Hel".
            const size_t n = std::min(cell.text.size(), static_cast<size_t>(info->textMax - 1));
            std::copy_n(cell.text.data(), n, info->text);
            info->text[n] = 0;
            textSize = static_cast<int>(n);
        } else if (cell.length >= 0) {
            textSize = 0;
        }
    } else {
        info->image = info->extra = info->check = -1;
    }
    if (textSize < 0 && info->text && info->textMax > 0) info->text[0] = 0;
    if (info->text && textSize >= 0) info->mask |= RCIF_TEXT;
    if (info->image >= 0) info->mask |= RCIF_IMAGE;
    if (info->extra >= 0) info->mask |= RCIF_EXTRA;
    if (info->check >= 0) info->mask |= RCIF_CHECK;
    info->textColour = it->textColour;
    if (info->textColour >= 0) info->mask |= RCIF_TEXTCOLOR;
    info->mask |= RCIF_STATE | RCIF_DATA;
    info->state = it->state;
    info->data = it->data;
    return TRUE;
}

BOOL CReportCtrl::SetItem(ReportItemInfo* info) {
    if (IsOwnerData() || !info) return FALSE;
    if (info->item < -1 || info->item >= GetItemCount() || info->subItem < 0 || info->subItem >= GetSubItemCount())
        return FALSE;
    char16_t buffer[256] = {};
    // The present values are read first and those named in the caller's mask laid over them,
    // because the cell is rewritten as a whole. Setting just the image therefore keeps the text
    // and the check.
    ReportItemInfo cur;
    cur.mask = RCIF_TEXT | RCIF_STATE;
    cur.item = info->item;
    cur.subItem = info->subItem;
    cur.text = buffer;
    cur.textMax = 256;
    GetItem(&cur);
    std::u16string text;
    bool hasText = (cur.mask & RCIF_TEXT) != 0;
    if (hasText) text = buffer;
    if (info->mask & RCIF_TEXT) {
        // The text flag with a null pointer removes the text, which is stored as length -1; an
        // empty string stays a text of length 0.
        hasText = info->text != nullptr;
        if (hasText) {
            text = info->text;
            const size_t sep = text.find(kReportCellSeparator);
            if (sep != std::u16string::npos) text.resize(sep);
            if (text.size() > 255) text.resize(255);
        }
    }
    const int textColour = (info->mask & RCIF_TEXTCOLOR) ? info->textColour : cur.textColour;
    const int image = (info->mask & RCIF_IMAGE) ? info->image : cur.image;
    const int extra = (info->mask & RCIF_EXTRA) ? info->extra : cur.extra;
    const int check = (info->mask & RCIF_CHECK) ? info->check : cur.check;
    structITEM& it = *GetItemStruct(info->item, info->subItem, 0);
    std::u16string& cells = it.cells.Str();
    const size_t start = FieldStart(cells, info->subItem);
    cells.replace(start, FieldEnd(cells, start) - start,
                  FormatCell(image, extra, check, textColour, hasText ? &text : nullptr));
    if (info->mask & RCIF_BACKCOLOR) it.backColour = info->backColour;
    if (info->mask & RCIF_TEXTCOLOR) it.textColour = info->textColour;
    if (info->mask & RCIF_PREVIEW) it.previewHeight = info->previewHeight;
    if (info->mask & RCIF_INDENT) it.indent = info->indent;
    // The control's own state bits cannot be set or cleared through here; they are carried over
    // from the item.
    if (info->mask & RCIF_STATE) it.state = (info->state & ~RCIS_CONTROLBITS) | (it.state & RCIS_CONTROLBITS);
    if (info->mask & RCIF_DATA) it.data = info->data;
    SetItemStruct(info->item, it);
    if (m_bRedrawOnSet) RedrawItem(info->item);
    return TRUE;
}

// Hands out a cell without copying its text: the view points into the item's cells string and
// holds only until that item changes or its cache slot is taken by another row. A blank cell
// returns true and leaves the caller's view as it was.
bool CReportCtrl::ReadCellFast(int item, int subItem, ReportCellView& view) {
    if (item < -1 || subItem < 0 || subItem >= GetSubItemCount()) return false;
    if (IsOwnerData() ? item >= m_nRowCount : item >= GetItemCount()) return false;
    const structITEM* it = GetItemStruct(item, subItem, RCIF_TEXT | RCIF_IMAGE | RCIF_CHECK);
    Cell cell;
    if (!ParseCell(it->cells.Str(), subItem, cell)) return true;
    view.hasText = cell.length >= 0;
    view.text = cell.text.substr(0, 255);
    view.image = cell.image;
    view.check = cell.check;
    return true;
}

CString CReportCtrl::GetItemText(int item, int subItem) {
    char16_t buffer[256] = {};
    ReportItemInfo info;
    info.mask = RCIF_TEXT;
    info.item = item;
    info.subItem = subItem;
    info.text = buffer;
    info.textMax = 256;
    if (!GetItem(&info) || !(info.mask & RCIF_TEXT)) return CString();
    return CString(buffer);
}

BOOL CReportCtrl::SetItemText(int item, int subItem, const CString& text) {
    ReportItemInfo info;
    info.mask = RCIF_TEXT;
    info.item = item;
    info.subItem = subItem;
    info.text = const_cast<LPTSTR>(text.GetString());
    return SetItem(&info);
}

// Stores the new item and, if asked, enters it in the row order. A failure undoes both and gives
// -2. The caller still has to count the new row and mark the row map as out of date.
int CReportCtrl::InsertStoredItem(ReportItemInfo* info, bool intoRowOrder) {
    if (info->item < 0) return -2;
    const int at = info->item;
    const int count = GetItemCount();
    structITEM blank;
    blank.cells = BlankCells(GetSubItemCount());
    bool inserted = false;
    int rowsAdded = 0;
    try {
        if (at < count) {
            m_arrayItems.InsertAt(at, blank);
        } else {
            // An index beyond the end fills the gap with blank items: with 3 items, inserting at 5
            // adds items 3, 4 and 5.
            for (int g = count; g <= at; ++g) m_arrayItems.Add(blank);
        }
        inserted = true;
        // The row is painted once it is in the row order.
        const BOOL redraw = std::exchange(m_bRedrawOnSet, FALSE);
        try {
            SetItem(info);
        } catch (...) {
            m_bRedrawOnSet = redraw;
            throw;
        }
        m_bRedrawOnSet = redraw;
        if (intoRowOrder) {
            if (at < count) {
                // The placeholder -1 is not touched by the renumbering that follows. Rows 2, 0, 1
                // with a new item 1 become 2, -1, 0, 1, then 3, -1, 0, 2 and finally 3, 1, 0, 2.
                m_arrayRows.InsertAt(at, -1);
                rowsAdded = 1;
                for (INT_PTR r = 0; r < m_arrayRows.GetSize(); ++r)
                    if (m_arrayRows[r] >= at) ++m_arrayRows[r];
                m_arrayRows[at] = at;
            } else {
                // Items of a gap beyond the end are shown in rows of their own.
                for (int g = count; g <= at; ++g, ++rowsAdded) m_arrayRows.Add(g);
            }
        }
    } catch (...) {
        // Undoes the row order in reverse: the row is taken out first and the higher item numbers
        // then come down again. Rows appended for a gap are simply cut off the end.
        if (rowsAdded == 1 && at < count) {
            m_arrayRows.RemoveAt(at);
            for (INT_PTR r = 0; r < m_arrayRows.GetSize(); ++r)
                if (m_arrayRows[r] > at) --m_arrayRows[r];
        } else if (rowsAdded > 0) {
            m_arrayRows.RemoveAt(m_arrayRows.GetSize() - rowsAdded, rowsAdded);
        }
        if (inserted) m_arrayItems.RemoveAt(std::min(at, count), at < count ? 1 : at - count + 1);
        return -2;
    }
    // The gap rows count; the new row itself is counted by the caller.
    if (rowsAdded > 1) m_nRowCount += rowsAdded - 1;
    UpdateScrollBar(0, m_nHorzPos);
    // The selection holds item indexes, so those at or behind the new item move with their items.
    for (int& sel : m_listSelection)
        if (sel >= at) ++sel;
    return at;
}

int CReportCtrl::InsertItem(ReportItemInfo* info) {
    if (!info || (m_dwStyle & (RCS_OWNERDATA | RCS_TREE))) return -2;
    const int at = InsertStoredItem(info, true);
    if (at < 0) return -2;
    ++m_nRowCount;
    m_bRowMapDirty = TRUE;
    const int row = std::min(at, m_nRowCount - 1);
    // Keeps the focus on the same content when the new row comes in at or above it. A negative
    // focus, the edit row or none, stays as it is.
    if (m_nFocusRow >= 0 && row <= m_nFocusRow) ++m_nFocusRow;
    UpdateScrollBar(1, m_nVertPos);
    return at;
}

int CReportCtrl::AddItem(const CString& text) {
    ReportItemInfo info;
    info.mask = RCIF_TEXT;
    info.item = GetItemCount();
    info.subItem = 0;
    info.text = const_cast<LPTSTR>(text.GetString());
    return InsertItem(&info);
}

int CReportCtrl::DeleteStoredItem(int item) {
    // Taken before the removal, since the second notification carries it when the item no longer
    // exists.
    const DWORD data = m_arrayItems[item].data;
    // Listeners hear twice: first with the index while the item can still be read, then with -2
    // once the store and the selection are consistent again.
    Notify(RCN_ITEMDELETED, item, 0, 0, data);
    if (m_dwStyle & RCS_TREE) {
        for (auto& node : m_nodes)
            if (node && node->item > item) --node->item;
    }
    m_arrayItems.RemoveAt(item);
    if (!(m_dwStyle & RCS_TREE)) {
        // Runs from the end because RemoveAt shifts the later entries. Rows 3, 1, 0, 2 without
        // item 1 become 2, 0, 1.
        for (INT_PTR r = m_arrayRows.GetSize() - 1; r >= 0; --r) {
            if (m_arrayRows[r] == item)
                m_arrayRows.RemoveAt(r);
            else if (m_arrayRows[r] > item)
                --m_arrayRows[r];
        }
    }
    m_listSelection.erase(std::remove(m_listSelection.begin(), m_listSelection.end(), item), m_listSelection.end());
    for (int& s : m_listSelection)
        if (s > item) --s;
    Notify(RCN_ITEMDELETED, -2, 0, 0, data);
    return 1;
}

int CReportCtrl::DeleteItem(int item) {
    if (m_dwStyle & (RCS_OWNERDATA | RCS_TREE)) return -2;
    if (item < 0 || item >= GetItemCount()) return 0;
    // The row must be found before the deletion, while the item still has one.
    const int row = GetItemIndex(item);
    const int first = m_nVertPos;
    const int result = DeleteStoredItem(item);
    m_nRowCount = std::max(0, m_nRowCount - 1);
    m_bRowMapDirty = TRUE;
    // Deleting at or above the focus moves it up one row, except from row 0, where the next row
    // slides under it. If the only row goes, the focus passes from 0 to -1 in the next step and
    // ends as -2, none.
    if (m_nFocusRow >= 0 && row >= 0 && row <= m_nFocusRow && m_nFocusRow > 0) --m_nFocusRow;
    if (m_nFocusRow >= m_nRowCount) m_nFocusRow = m_nRowCount - 1;
    if (m_nFocusRow < 0 && m_nRowCount == 0) m_nFocusRow = -2;
    UpdateScrollBar(1, first);
    return result;
}

BOOL CReportCtrl::DeleteAllItems() {
    if (IsOwnerData()) return FALSE;
    if (m_dwStyle & RCS_TREE) {
        while (m_root.firstChild) DeleteSubtree(m_root.firstChild);
    } else {
        // The notifications go out while all the items are still stored, so a listener can read
        // any of them; the store is emptied afterwards.
        for (INT_PTR i = 0; i < m_arrayItems.GetSize(); ++i)
            Notify(RCN_ITEMDELETED, static_cast<int>(i), 0, 0, m_arrayItems[i].data);
    }
    m_arrayRows.RemoveAll();
    m_arrayItems.RemoveAll();
    m_listSelection.clear();
    m_bRowMapDirty = TRUE;
    m_nRowCount = 0;
    m_nFocusRow = -2;
    UpdateScrollBar(1, 0);
    return TRUE;
}

UINT CReportCtrl::GetItemState(int row) {
    const int item = GetRowItem(row);
    if (item < -1 || (!IsOwnerData() && item >= GetItemCount())) return 0;
    if (IsOwnerData() && item >= m_nRowCount) return 0;
    return GetItemStruct(item, -1, RCIF_STATE)->state;
}

BOOL CReportCtrl::SetItemState(int row, UINT state, UINT mask) {
    const int item = GetRowItem(row);
    if (item < -1 || (!IsOwnerData() && item >= GetItemCount()) || (IsOwnerData() && item >= m_nRowCount)) return FALSE;
    structITEM* it = GetItemStruct(item, -1, RCIF_STATE);
    // Changes just the bits in the mask: old state 5 with state 2 and mask 3 gives 6.
    it->state = (it->state & ~mask) | (state & mask);
    // With owner data the cached row is dropped, so the next read asks the owner for the state
    // again.
    if (IsOwnerData() || m_bCacheEnabled) InvalidateCache(row);
    return TRUE;
}

void CReportCtrl::SetRowCount(int rows) {
    m_nRowCount = std::max(0, rows);
    // What the cache holds may no longer match the owner's data once the number of rows changes.
    InvalidateCache(-2);
    if (m_nFocusRow >= m_nRowCount) m_nFocusRow = m_nRowCount - 1;
    UpdateScrollBar(1, m_nVertPos);
}

// Gives the row that shows an item, or -2 if none does. The reverse map is rebuilt on the first
// call after a change, so code that alters m_arrayRows must set m_bRowMapDirty. Rows 3, 1, 0, 2
// give the map 2, 1, 3, 0.
int CReportCtrl::GetItemIndex(int item) {
    if (IsOwnerData() || item == -1) return item;
    if (m_bRowMapDirty) {
        m_mapItemToRow.assign(static_cast<size_t>(GetItemCount()), -2);
        for (INT_PTR r = 0; r < m_arrayRows.GetSize(); ++r) {
            const int i = m_arrayRows[r];
            if (i >= 0 && i < GetItemCount()) m_mapItemToRow[static_cast<size_t>(i)] = static_cast<int>(r);
        }
        m_bRowMapDirty = FALSE;
    }
    if (item < 0 || static_cast<size_t>(item) >= m_mapItemToRow.size()) return -2;
    return m_mapItemToRow[static_cast<size_t>(item)];
}

int CReportCtrl::GetRowItem(int row) {
    if (IsOwnerData() || row == -1 || row == -2) return row;
    if (row < 0 || row >= m_arrayRows.GetSize()) return -2;
    return m_arrayRows[row];
}

// Finds the smallest selected item above the given one, so passing in each result walks the
// unsorted selection in ascending order. With 7, 2, 5 selected, starting from -2 gives 2, 5, 7 and
// then -2 for the end.
int CReportCtrl::GetNextSelectedItem(int after) {
    int best = -2;
    for (int s : m_listSelection) {
        if (s <= after && after != -2) continue;
        if (best == -2 || s < best) best = s;
    }
    if (best == -2) return -2;
    return best;
}

int CReportCtrl::GetSelectedItems(int* items, int size) {
    std::vector<int> sorted = m_listSelection;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < size && i < static_cast<int>(sorted.size()); ++i) items[i] = sorted[static_cast<size_t>(i)];
    // The full number is returned even if the array was too small for it, so a call with size 0
    // tells how much room is needed.
    return static_cast<int>(sorted.size());
}

void CReportCtrl::ClearSelection() {
    // The list is emptied before the items are redrawn, so drawing code that looks at it finds
    // nothing selected.
    const std::vector<int> selected = std::exchange(m_listSelection, {});
    for (int item : selected) {
        if (!IsOwnerData() && (item < 0 || item >= GetItemCount())) continue;
        GetItemStruct(item, -1, RCIF_STATE)->state &= ~RCIS_SELECTED;
        RedrawItem(item);
    }
}

BOOL CReportCtrl::MeasureItem(int item, int subItem, RECT* rect, BOOL textOnly) {
    if (!rect) return FALSE;
    if (subItem == -1) {
        *rect = RECT{0, 0, m_nDefaultWidth, m_nRowHeight};
        return TRUE;
    }
    char16_t buffer[256] = {};
    ReportItemInfo info;
    info.mask = RCIF_TEXT | RCIF_IMAGE | RCIF_CHECK | RCIF_STATE;
    info.item = item;
    info.subItem = subItem;
    info.text = buffer;
    info.textMax = 256;
    GetItem(&info);
    // One margin comes first and one follows each part present: with margin 3, an image 16 wide
    // and text 40 wide the result is 3 + 16 + 3 + 40 + 3 = 65.
    int width = m_nCellMargin;
    if ((info.mask & RCIF_IMAGE) && !textOnly) width += m_nImageWidth + m_nCellMargin;
    if ((info.mask & RCIF_CHECK) && !textOnly) width += m_nCheckWidth + m_nCellMargin;
    if (info.mask & RCIF_TEXT) {
        CClientDC dc(this);
        // Bold items are measured in the bold font, whose text is usually wider. The former font
        // goes back in before the device context is released.
        HGDIOBJ old = dc.SelectObject((info.state & RCIS_BOLD) ? m_boldFont : m_font);
        width += dc.GetTextExtent(CString(buffer)).cx + m_nCellMargin;
        dc.SelectObject(old);
    }
    *rect = RECT{0, 0, width, m_nRowHeight};
    return TRUE;
}
