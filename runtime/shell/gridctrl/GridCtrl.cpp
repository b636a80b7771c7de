// The grid control's model: rows, columns and cells, sizes, focus and
// selection, sorting.
#include "platform/platform.h"

#include "runtime/shell/gridctrl/GridCtrl.h"

#include "platform/ui/ui.h"

#include <algorithm>
#include <cwchar>
#include <mutex>

namespace {

constexpr char16_t kClassName[] = u"KivXGridCtrl";
constexpr int kCellMargin = 3;

void RegisterGridClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW existing{};
        if (GetClassInfoW(nullptr, kClassName, &existing)) return;
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    });
}

// A text that is a whole decimal number, for sorting by value.
bool AsNumber(const CString& s, double& v) {
    const std::string u = plat::ToUtf8(std::u16string(s.GetString(), s.GetLength()));
    if (u.empty()) return false;
    char* end = nullptr;
    v = std::strtod(u.c_str(), &end);
    return end && *end == 0;
}

}  // namespace

CGridCtrl::CGridCtrl()
    : m_crGridBk(::GetSysColor(COLOR_WINDOW)), m_crGridLine(::GetSysColor(COLOR_3DSHADOW)),
      m_crText(::GetSysColor(COLOR_WINDOWTEXT)), m_crBk(::GetSysColor(COLOR_WINDOW)),
      m_crAlternateBk(::GetSysColor(COLOR_WINDOW)), m_crFixedText(::GetSysColor(COLOR_BTNTEXT)),
      m_crFixedBk(::GetSysColor(COLOR_3DFACE)) {}

CGridCtrl::~CGridCtrl() {
    EndEdit(FALSE);
    if (m_hWnd) DestroyWindow();
}

BOOL CGridCtrl::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style) {
    RegisterGridClass();
    if (!CWnd::Create(kClassName, u"", style, rect, parent, id)) return FALSE;
    ResetScrollBars();
    return TRUE;
}

// ---- Rows and columns -------------------------------------------------------------------------

GridCell* CGridCtrl::Cell(int row, int col) {
    return IsValid(row, col) ? &m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(col)] : nullptr;
}

const GridCell* CGridCtrl::Cell(int row, int col) const {
    return IsValid(row, col) ? &m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(col)] : nullptr;
}

BOOL CGridCtrl::SetRowCount(int rows) {
    if (rows < 0) return FALSE;
    EndEdit(FALSE);
    Row fresh;
    fresh.height = m_nDefaultHeight;
    fresh.cells.resize(m_cols.size());
    m_rows.resize(static_cast<size_t>(rows), fresh);
    m_bHeightDirty = true;
    m_nFixedRows = std::min(m_nFixedRows, rows);
    if (m_focus.row >= rows) m_focus = CCellID();
    if (m_selection.IsValid() && m_selection.maxRow >= rows) m_selection = CCellRange();
    ResetScrollBars();
    Invalidate(nullptr);
    return TRUE;
}

BOOL CGridCtrl::SetColumnCount(int cols) {
    if (cols < 0) return FALSE;
    EndEdit(FALSE);
    m_cols.resize(static_cast<size_t>(cols));
    for (Row& r : m_rows) r.cells.resize(static_cast<size_t>(cols));
    m_nFixedCols = std::min(m_nFixedCols, cols);
    if (m_focus.col >= cols) m_focus = CCellID();
    if (m_selection.IsValid() && m_selection.maxCol >= cols) m_selection = CCellRange();
    ResetScrollBars();
    Invalidate(nullptr);
    return TRUE;
}

BOOL CGridCtrl::SetFixedRowCount(int rows) {
    if (rows < 0) return FALSE;
    if (rows > GetRowCount()) SetRowCount(rows);
    m_nFixedRows = rows;
    ResetScrollBars();
    Invalidate(nullptr);
    return TRUE;
}

BOOL CGridCtrl::SetFixedColumnCount(int cols) {
    if (cols < 0) return FALSE;
    if (cols > GetColumnCount()) SetColumnCount(cols);
    m_nFixedCols = cols;
    ResetScrollBars();
    Invalidate(nullptr);
    return TRUE;
}

int CGridCtrl::InsertColumn(const CString& heading, UINT format, int position) {
    EndEdit(FALSE);
    if (position < 0 || position > GetColumnCount()) position = GetColumnCount();
    Column c;
    c.format = format;
    m_cols.insert(m_cols.begin() + position, c);
    // The first column of an empty grid brings its heading row.
    if (m_rows.empty()) {
        Row r;
        r.height = m_nDefaultHeight;
        m_rows.push_back(r);
        m_bHeightDirty = true;
    }
    for (Row& r : m_rows) r.cells.insert(r.cells.begin() + position, GridCell());
    GridCell& head = m_rows[0].cells[static_cast<size_t>(position)];
    head.text = heading;
    head.format = format;
    head.formatSet = true;
    if (m_focus.col >= position) m_focus = CCellID();
    m_selection = CCellRange();
    AutoSizeColumn(position);
    ResetScrollBars();
    Invalidate(nullptr);
    return position;
}

int CGridCtrl::InsertRow(const CString& heading, int position) {
    EndEdit(FALSE);
    if (position < 0 || position > GetRowCount()) position = GetRowCount();
    Row r;
    r.height = m_nDefaultHeight;
    r.cells.resize(m_cols.size());
    for (size_t c = 0; c < m_cols.size(); ++c) r.cells[c].format = m_cols[c].format;
    if (!r.cells.empty()) r.cells[0].text = heading;
    if (!m_bHeightDirty) m_nTotalHeight += m_nDefaultHeight;
    m_rows.insert(m_rows.begin() + position, std::move(r));
    if (m_focus.row >= position) m_focus = CCellID();
    m_selection = CCellRange();
    ResetScrollBars();
    Invalidate(nullptr);
    return position;
}

BOOL CGridCtrl::DeleteColumn(int col) {
    if (col < 0 || col >= GetColumnCount()) return FALSE;
    EndEdit(FALSE);
    m_cols.erase(m_cols.begin() + col);
    for (Row& r : m_rows) r.cells.erase(r.cells.begin() + col);
    if (col < m_nFixedCols) --m_nFixedCols;
    m_focus = CCellID();
    m_selection = CCellRange();
    ResetScrollBars();
    Invalidate(nullptr);
    return TRUE;
}

BOOL CGridCtrl::DeleteRow(int row) {
    if (row < 0 || row >= GetRowCount()) return FALSE;
    EndEdit(FALSE);
    m_rows.erase(m_rows.begin() + row);
    m_bHeightDirty = true;
    if (row < m_nFixedRows) --m_nFixedRows;
    m_focus = CCellID();
    m_selection = CCellRange();
    ResetScrollBars();
    Invalidate(nullptr);
    return TRUE;
}

void CGridCtrl::DeleteNonFixedRows() {
    EndEdit(FALSE);
    m_rows.resize(static_cast<size_t>(m_nFixedRows));
    m_bHeightDirty = true;
    m_focus = CCellID();
    m_selection = CCellRange();
    ResetScrollBars();
    Invalidate(nullptr);
}

void CGridCtrl::DeleteAllItems() {
    EndEdit(FALSE);
    m_rows.clear();
    m_bHeightDirty = true;
    m_cols.clear();
    m_nFixedRows = m_nFixedCols = 0;
    m_focus = CCellID();
    m_selection = CCellRange();
    m_scrollX = m_scrollY = 0;
    ResetScrollBars();
    Invalidate(nullptr);
}

// ---- Cells -------------------------------------------------------------------------------------

BOOL CGridCtrl::SetItemText(int row, int col, const CString& text) {
    GridCell* c = Cell(row, col);
    if (!c) return FALSE;
    c->text = text;
    return TRUE;
}

CString CGridCtrl::GetItemText(int row, int col) const {
    const GridCell* c = Cell(row, col);
    return c ? c->text : CString();
}

BOOL CGridCtrl::SetItemFgColour(int row, int col, COLORREF colour) {
    GridCell* c = Cell(row, col);
    if (!c) return FALSE;
    c->textColour = colour;
    return TRUE;
}

BOOL CGridCtrl::SetItemBkColour(int row, int col, COLORREF colour) {
    GridCell* c = Cell(row, col);
    if (!c) return FALSE;
    c->backColour = colour;
    return TRUE;
}

COLORREF CGridCtrl::GetItemFgColour(int row, int col) const {
    const GridCell* c = Cell(row, col);
    return c ? c->textColour : 0;
}

COLORREF CGridCtrl::GetItemBkColour(int row, int col) const {
    const GridCell* c = Cell(row, col);
    return c ? c->backColour : 0;
}

BOOL CGridCtrl::SetItemFormat(int row, int col, UINT format) {
    GridCell* c = Cell(row, col);
    if (!c) return FALSE;
    c->format = format;
    c->formatSet = true;
    return TRUE;
}

UINT CGridCtrl::GetItemFormat(int row, int col) const {
    const GridCell* c = Cell(row, col);
    if (!c) return 0;
    return c->formatSet ? c->format : m_cols[static_cast<size_t>(col)].format;
}

void CGridCtrl::SetModified(BOOL modified, int row, int col) {
    if (row < 0 || col < 0) {
        m_bModified = modified;
        if (!modified)
            for (Row& r : m_rows)
                for (GridCell& c : r.cells) c.modified = false;
        return;
    }
    GridCell* c = Cell(row, col);
    if (!c) return;
    c->modified = modified != FALSE;
    if (modified) m_bModified = TRUE;
}

BOOL CGridCtrl::GetModified(int row, int col) const {
    if (row < 0 || col < 0) return m_bModified;
    const GridCell* c = Cell(row, col);
    return c && c->modified;
}

BOOL CGridCtrl::SetItemReadOnly(int row, int col, BOOL readOnly) {
    GridCell* c = Cell(row, col);
    if (!c) return FALSE;
    c->readOnly = readOnly != FALSE;
    return TRUE;
}

BOOL CGridCtrl::IsCellEditable(int row, int col) const {
    const GridCell* c = Cell(row, col);
    return m_bEditable && c && !c->readOnly;
}

void CGridCtrl::ResetCellColours() {
    for (Row& r : m_rows)
        for (GridCell& c : r.cells) c.textColour = c.backColour = GRID_DEFAULT_COLOUR;
    Invalidate(nullptr);
}

BOOL CGridCtrl::SortTextItems(int col, BOOL ascending) {
    if (col < 0 || col >= GetColumnCount()) return FALSE;
    EndEdit(FALSE);
    auto less = [col](const Row& a, const Row& b) {
        const CString& x = a.cells[static_cast<size_t>(col)].text;
        const CString& y = b.cells[static_cast<size_t>(col)].text;
        double u, v;
        if (AsNumber(x, u) && AsNumber(y, v)) return u < v;
        return x.Compare(y) < 0;
    };
    auto first = m_rows.begin() + std::min<size_t>(static_cast<size_t>(m_nFixedRows), m_rows.size());
    if (ascending)
        std::stable_sort(first, m_rows.end(), less);
    else
        std::stable_sort(first, m_rows.end(), [&](const Row& a, const Row& b) { return less(b, a); });
    m_focus = CCellID();
    m_selection = CCellRange();
    Invalidate(nullptr);
    return TRUE;
}

// ---- Sizes -------------------------------------------------------------------------------------

BOOL CGridCtrl::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= GetColumnCount() || width < 0) return FALSE;
    m_cols[static_cast<size_t>(col)].width = width;
    return TRUE;
}

int CGridCtrl::GetColumnWidth(int col) const {
    return col >= 0 && col < GetColumnCount() ? m_cols[static_cast<size_t>(col)].width : 0;
}

BOOL CGridCtrl::SetRowHeight(int row, int height) {
    if (row < 0 || row >= GetRowCount() || height < 0) return FALSE;
    m_rows[static_cast<size_t>(row)].height = height;
    m_bHeightDirty = true;
    return TRUE;
}

int CGridCtrl::GetRowHeight(int row) const {
    return row >= 0 && row < GetRowCount() ? m_rows[static_cast<size_t>(row)].height : 0;
}

void CGridCtrl::SetAllRowHeights(int height) {
    if (height < 0) return;
    m_nDefaultHeight = height;
    for (Row& r : m_rows) r.height = height;
    m_bHeightDirty = true;
    ResetScrollBars();
    Invalidate(nullptr);
}

void CGridCtrl::SetColumnAutoSize(int col, BOOL autoSize) {
    if (col >= 0 && col < GetColumnCount()) m_cols[static_cast<size_t>(col)].autoSize = autoSize != FALSE;
}

BOOL CGridCtrl::IsColumnAutoSize(int col) const {
    return col >= 0 && col < GetColumnCount() && m_cols[static_cast<size_t>(col)].autoSize;
}

SIZE CGridCtrl::TextExtent(const CString& text) const {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, m_hFont ? static_cast<HGDIOBJ>(m_hFont) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    if (text.IsEmpty())
        ::GetTextExtentPoint32W(dc, u"8", 1, &size), size.cx = 0;
    else
        ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return size;
}

void CGridCtrl::AutoSizeColumn(int col) {
    if (col < 0 || col >= GetColumnCount()) return;
    // One DC for the whole column: a long column is measured cell by cell.
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, m_hFont ? static_cast<HGDIOBJ>(m_hFont) : GetStockObject(DEFAULT_GUI_FONT));
    int width = 0;
    for (const Row& r : m_rows) {
        const CString& text = r.cells[static_cast<size_t>(col)].text;
        SIZE size{};
        if (!text.IsEmpty() && ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size))
            width = std::max<int>(width, size.cx);
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    m_cols[static_cast<size_t>(col)].width = width + 2 * kCellMargin + 1;
}

void CGridCtrl::FitColumnsToRow(int row) {
    if (row < 0 || row >= GetRowCount()) return;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, m_hFont ? static_cast<HGDIOBJ>(m_hFont) : GetStockObject(DEFAULT_GUI_FONT));
    bool grown = false;
    for (int c = 0; c < GetColumnCount(); ++c) {
        Column& column = m_cols[static_cast<size_t>(c)];
        const CString& text = m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(c)].text;
        SIZE size{};
        if (!column.autoSize || text.IsEmpty() ||
            !::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size))
            continue;
        const int width = size.cx + 2 * kCellMargin + 1;
        if (width <= column.width) continue;
        column.width = width;
        grown = true;
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    if (!grown) return;
    ResetScrollBars();
    Invalidate(nullptr);
}

void CGridCtrl::AutoSizeColumns() {
    for (int c = 0; c < GetColumnCount(); ++c)
        if (m_cols[static_cast<size_t>(c)].autoSize) AutoSizeColumn(c);
    ResetScrollBars();
    Invalidate(nullptr);
}

void CGridCtrl::AutoSizeRows() {
    const int height = TextExtent(u"8").cy + 2 * kCellMargin;
    for (Row& r : m_rows) r.height = height;
    m_bHeightDirty = true;
    m_nDefaultHeight = height;
    ResetScrollBars();
    Invalidate(nullptr);
}

void CGridCtrl::ExpandColumnsToFit(BOOL expandFixed) {
    if (!m_hWnd || m_cols.empty()) return;
    const int first = expandFixed ? 0 : m_nFixedCols;
    const int count = GetColumnCount() - first;
    if (count <= 0) return;
    const int room = ClientSize().cx - TotalWidth();
    if (room <= 0) return;
    // The remainder goes one pixel each to the first columns.
    for (int i = 0; i < count; ++i)
        m_cols[static_cast<size_t>(first + i)].width += room / count + (i < room % count ? 1 : 0);
    ResetScrollBars();
    Invalidate(nullptr);
}

int CGridCtrl::FixedWidth() const {
    int w = 0;
    for (int c = 0; c < m_nFixedCols && c < GetColumnCount(); ++c) w += m_cols[static_cast<size_t>(c)].width;
    return w;
}

int CGridCtrl::FixedHeight() const {
    int h = 0;
    for (int r = 0; r < m_nFixedRows && r < GetRowCount(); ++r) h += m_rows[static_cast<size_t>(r)].height;
    return h;
}

int CGridCtrl::TotalWidth() const {
    int w = 0;
    for (const Column& c : m_cols) w += c.width;
    return w;
}

// Kept, not summed: a load appends rows one by one and asks after each.
int CGridCtrl::TotalHeight() const {
    if (m_bHeightDirty) {
        long long h = 0;
        for (const Row& r : m_rows) h += r.height;
        m_nTotalHeight = static_cast<int>(std::min<long long>(h, 0x7FFFFFFF));
        m_bHeightDirty = false;
    }
    return m_nTotalHeight;
}

int CGridCtrl::ColumnLeft(int col) const {
    int x = 0;
    for (int c = 0; c < col && c < GetColumnCount(); ++c) x += m_cols[static_cast<size_t>(c)].width;
    return col >= m_nFixedCols ? x - m_scrollX : x;
}

int CGridCtrl::RowTop(int row) const {
    int y = 0;
    for (int r = 0; r < row && r < GetRowCount(); ++r) y += m_rows[static_cast<size_t>(r)].height;
    return row >= m_nFixedRows ? y - m_scrollY : y;
}

// ---- Focus and selection -------------------------------------------------------------------------

void CGridCtrl::SetFocusCell(int row, int col) {
    const CCellID old = m_focus;
    m_focus = IsValid(row, col) ? CCellID(row, col) : CCellID();
    if (old != m_focus) {
        if (old.IsValid()) RedrawCell(old.row, old.col);
        if (m_focus.IsValid()) RedrawCell(m_focus.row, m_focus.col);
    }
}

void CGridCtrl::SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol) {
    if (!m_bSelectable) return;
    const CCellRange r(std::max(minRow, 0), std::max(minCol, 0), std::min(maxRow, GetRowCount() - 1),
                       std::min(maxCol, GetColumnCount() - 1));
    m_selection = r.IsValid() ? r : CCellRange();
    Invalidate(nullptr);
}

void CGridCtrl::ResetSelectedRange() {
    if (!m_selection.IsValid()) return;
    m_selection = CCellRange();
    Invalidate(nullptr);
}

void CGridCtrl::SelectAllCells() {
    if (!m_bSelectable) return;
    SetSelectedRange(m_nFixedRows, m_nFixedCols, GetRowCount() - 1, GetColumnCount() - 1);
}

void CGridCtrl::EnableSelection(BOOL on) {
    m_bSelectable = on;
    if (!on) ResetSelectedRange();
}

BOOL CGridCtrl::IsCellSelected(int row, int col) const { return m_selection.InRange(row, col); }

BOOL CGridCtrl::GetCellRect(int row, int col, RECT* rect) const {
    if (!rect || !IsValid(row, col)) return FALSE;
    rect->left = ColumnLeft(col);
    rect->top = RowTop(row);
    rect->right = rect->left + m_cols[static_cast<size_t>(col)].width;
    rect->bottom = rect->top + m_rows[static_cast<size_t>(row)].height;
    return TRUE;
}

BOOL CGridCtrl::IsCellVisible(int row, int col) const {
    RECT r;
    if (!GetCellRect(row, col, &r)) return FALSE;
    const SIZE client = ClientSize();
    const int left = col < m_nFixedCols ? 0 : FixedWidth();
    const int top = row < m_nFixedRows ? 0 : FixedHeight();
    return r.right > left && r.left < client.cx && r.bottom > top && r.top < client.cy;
}

void CGridCtrl::EnsureVisible(int row, int col) {
    if (!IsValid(row, col)) return;
    const SIZE client = ClientSize();
    int x = m_scrollX, y = m_scrollY;
    if (row >= m_nFixedRows) {
        const int top = RowTop(row) + m_scrollY - FixedHeight();  // in the scrolled part
        const int bottom = top + GetRowHeight(row);
        const int page = client.cy - FixedHeight();
        if (top < y)
            y = top;
        else if (bottom > y + page)
            y = std::min(top, bottom - page);
    }
    if (col >= m_nFixedCols) {
        const int left = ColumnLeft(col) + m_scrollX - FixedWidth();
        const int right = left + GetColumnWidth(col);
        const int page = client.cx - FixedWidth();
        if (left < x)
            x = left;
        else if (right > x + page)
            x = std::min(left, right - page);
    }
    ScrollTo(x, y);
}

CCellID CGridCtrl::GetCellFromPt(POINT p) const {
    if (p.x < 0 || p.y < 0) return CCellID();
    int col = -1, row = -1;
    for (int c = 0; c < GetColumnCount(); ++c) {
        const int l = ColumnLeft(c), r = l + GetColumnWidth(c);
        if (c >= m_nFixedCols && l < FixedWidth() && p.x < FixedWidth()) continue;  // under the fixed part
        if (p.x >= l && p.x < r) {
            col = c;
            break;
        }
    }
    int y = 0;
    for (int rr = 0; rr < GetRowCount(); ++rr) {
        if (rr == m_nFixedRows) y -= m_scrollY;
        const int t = y, b = t + GetRowHeight(rr);
        y = b;
        if (rr >= m_nFixedRows && t < FixedHeight() && p.y < FixedHeight()) continue;
        if (rr >= m_nFixedRows && t > p.y) break;
        if (p.y >= t && p.y < b) {
            row = rr;
            break;
        }
    }
    return row >= 0 && col >= 0 ? CCellID(row, col) : CCellID();
}
