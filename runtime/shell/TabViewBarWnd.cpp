// The output window on screen: the top-level "Output" window, its tab
// container with one tab per page along the bottom, and the page windows
// that show a page's visible lines in their colours, newest at the bottom.
#include "platform/platform.h"

#include "runtime/shell/TabViewBar.h"

#include "platform/ui/ui.h"

#include <algorithm>

namespace {

// The output window is built as three nested layers: the bar, a container that draws the tabs, and
// one child window per page. Each window procedure finds its object through the window's user data
// and leaves messages to the default handling until the stored handle matches. A resize of the bar
// flows down to the container and the pages, while a tab click or a menu command flows back to the
// bar object. Code that walks the page tables holds m_pagesLock shared, because other threads read
// them too.
const char16_t kBarClass[] = u"SolvaneHMIOutput";
const char16_t kTabsClass[] = u"SolvaneHMIOutputTabs";
const char16_t kPageClass[] = u"SolvaneHMIOutputPage";
constexpr int kTabsId = 0xE900;
constexpr int kBarId = 0xE838;
constexpr int kTabStripHeight = 18;
constexpr int kTabPadding = 6;

HFONT BarFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Never returns less than 1, even when the metrics call fails and leaves zeros, because PageProc
// divides by the result.
int LineHeight(HDC dc) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    return std::max<int>(1, tm.tmHeight);
}

// Gives null before CreateWnd has stored the pointer and again once DestroyWnd has cleared it, so
// callers must test the result.
CTabViewBar* BarOf(HWND h) { return reinterpret_cast<CTabViewBar*>(GetWindowLongPtrW(h, GWLP_USERDATA)); }

}  // namespace

bool CTabViewBar::CreateWnd(const RECT& rect, HWND owner) {
    // A window class is registered for the whole process and its name can be taken only once, so
    // later bars reuse the three classes.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpfnWndProc = &CTabViewBar::BarProc;
        wc.lpszClassName = kBarClass;
        bool ok = RegisterClassW(&wc) != 0;
        wc.lpfnWndProc = &CTabViewBar::TabsProc;
        wc.lpszClassName = kTabsClass;
        ok = ok && RegisterClassW(&wc) != 0;
        wc.lpfnWndProc = &CTabViewBar::PageProc;
        wc.lpszClassName = kPageClass;
        ok = ok && RegisterClassW(&wc) != 0;
        if (!ok) return false;
        registered = true;
    }
    m_uiThread = GetCurrentThreadId();
    // Messages sent while this call runs still find no user data and get the default handling. The
    // first WM_SIZE therefore lays nothing out, and the container below is given its size
    // explicitly.
    m_hWnd = CreateWindowExW(0, kBarClass, u"Output", 0, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, owner, nullptr, nullptr, this);
    if (!m_hWnd) return false;
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(m_hWnd, GWLP_ID, kBarId);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // The container sits one pixel inside the bar on each side, which leaves room for the line
    // PaintFrame draws. A client area of 300 by 200 gives a container of 298 by 198 at (1, 1).
    m_tabs = CreateWindowExW(0, kTabsClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 1, 1,
                             std::max<LONG>(0, client.right - 2), std::max<LONG>(0, client.bottom - 2), m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabsId)), nullptr, nullptr);
    if (!m_tabs) {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
        return false;
    }
    SetWindowLongPtrW(m_tabs, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongW(m_tabs, GWL_EXSTYLE, GetWindowLongW(m_tabs, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
    // The test has its own short lock scope: Create fills the page table, and a thread must not
    // lock a shared_mutex it already holds.
    bool empty;
    {
        std::shared_lock guard(m_pagesLock);
        empty = m_pages.empty();
    }
    if (empty) {
        Create();
    } else {
        // Pages made before the window get their windows now, in tab order.
        std::vector<CDynHistoryCtrl*> pages;
        {
            // Only the pointers are gathered under the lock; the windows are made after it is
            // released. Every name in m_order must have an entry in m_pages, otherwise at()
            // throws.
            std::shared_lock guard(m_pagesLock);
            for (const std::u16string& name : m_order) pages.push_back(m_pages.at(name).get());
        }
        // Ids start at 1 and advance only for pages that still need a window.
        UINT id = 0;
        for (CDynHistoryCtrl* page : pages)
            if (!page->m_hWnd) CreatePageWnd(*page, ++id);
    }
    // Page windows are created without WS_VISIBLE, so nothing of the active page shows until this
    // call.
    ShowActivePage();
    return true;
}

// Detaches first and destroys last: the page handles, the members and the user data are cleared
// before DestroyWindow, so messages sent during destruction reach the default handling and not
// this object. Windows destroys the container and the page windows along with the bar.
void CTabViewBar::DestroyWnd() {
    if (!m_hWnd) return;
    {
        std::shared_lock guard(m_pagesLock);
        for (auto& [name, page] : m_pages) page->m_hWnd = nullptr;
    }
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    m_tabs = nullptr;
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    // The handle may already be dead, since Windows destroys an owned window together with its
    // owner.
    if (IsWindow(h)) DestroyWindow(h);
}

bool CTabViewBar::CreatePageWnd(CDynHistoryCtrl& page, UINT id) {
    RECT r;
    GetClientRect(m_tabs, &r);
    // The strip at the bottom stays free for the tabs: a container 198 high leaves 180 for the
    // page.
    r.bottom = std::max<LONG>(0, r.bottom - kTabStripHeight);
    HWND h = CreateWindowExW(0, kPageClass, page.GetPageName().GetString(), WS_CHILD, 0, 0, r.right, r.bottom, m_tabs,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (!h) return false;
    // Unlike the bar and the container, a page window stores its page object here, which is what
    // PageProc casts back to.
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&page));
    page.m_hWnd = h;
    return true;
}

void CTabViewBar::ShowActivePage() {
    if (!m_tabs) return;
    // ShowWindow calls into PageProc while this lock is held, so the handlers there must not take
    // m_pagesLock themselves.
    std::shared_lock guard(m_pagesLock);
    for (auto& [name, page] : m_pages)
        if (page->m_hWnd) ShowWindow(page->m_hWnd, name == m_active ? SW_SHOW : SW_HIDE);
    InvalidateRect(m_tabs, nullptr, TRUE);
}

void CTabViewBar::LayoutTabs() {
    if (!m_hWnd || !m_tabs) return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    // The container is resized before the pages because their size is taken from its new client
    // area.
    SetWindowPos(m_tabs, nullptr, 1, 1, std::max<LONG>(0, client.right - 2), std::max<LONG>(0, client.bottom - 2),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r;
    GetClientRect(m_tabs, &r);
    const int pageHeight = std::max<int>(0, r.bottom - kTabStripHeight);
    std::shared_lock guard(m_pagesLock);
    for (auto& [name, page] : m_pages)
        if (page->m_hWnd) SetWindowPos(page->m_hWnd, nullptr, 0, 0, r.right, pageHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(m_tabs, nullptr, TRUE);
}

// A 1-pixel frame in the button shadow colour around the container.
void CTabViewBar::PaintFrame(HDC dc) {
    if (!m_tabs) return;
    RECT r;
    GetWindowRect(m_tabs, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(m_hWnd, &tl);
    ScreenToClient(m_hWnd, &br);
    // The container's rectangle, in the bar's client coordinates, is widened by one pixel on each
    // side: 1 to 299 becomes 0 to 300.
    RECT f{tl.x - 1, tl.y - 1, br.x + 1, br.y + 1};
    FrameRect(dc, &f, GetSysColorBrush(COLOR_BTNSHADOW));
}

// The tabs along the bottom: the active one in the window colour, joined to
// its page, the others in the button face colour.
void CTabViewBar::PaintTabs(HDC dc) {
    RECT r;
    GetClientRect(m_tabs, &r);
    RECT strip{0, std::max<LONG>(0, r.bottom - kTabStripHeight), r.right, r.bottom};
    FillRect(dc, &strip, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, BarFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ oldPen = SelectObject(dc, CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
    // This line runs along the whole strip. The active tab's fill starts at the same height and
    // covers it, which makes that tab look joined to its page.
    MoveToEx(dc, strip.left, strip.top, nullptr);
    LineTo(dc, strip.right, strip.top);
    std::shared_lock guard(m_pagesLock);
    int x = 2;
    for (const std::u16string& name : m_order) {
        SIZE sz{};
        GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &sz);
        // A name 40 pixels wide gives a tab from 2 to 54 (40 plus twice the padding), and the next
        // tab starts at 55. OnTabClick repeats this arithmetic, so both must change together.
        RECT tab{x, strip.top, x + sz.cx + 2 * kTabPadding, strip.bottom - 1};
        const bool active = name == m_active;
        if (active) {
            RECT fill{tab.left, tab.top, tab.right, tab.bottom};
            FillRect(dc, &fill, GetSysColorBrush(COLOR_WINDOW));
        }
        MoveToEx(dc, tab.left, active ? tab.top : tab.top + 2, nullptr);
        LineTo(dc, tab.left, tab.bottom);
        LineTo(dc, tab.right, tab.bottom);
        // LineTo leaves out its end point, so the target lies one pixel higher to have the top
        // pixel drawn.
        LineTo(dc, tab.right, (active ? tab.top : tab.top + 2) - 1);
        RECT text = tab;
        DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        x = tab.right + 1;
    }
    // Selecting the old pen back returns the one created above, which may be deleted only when no
    // device context holds it.
    DeleteObject(SelectObject(dc, oldPen));
    SelectObject(dc, oldFont);
}

void CTabViewBar::OnTabClick(POINT p) {
    RECT r;
    GetClientRect(m_tabs, &r);
    if (p.y < r.bottom - kTabStripHeight) return;
    HDC dc = GetDC(m_tabs);
    // The names must be measured in the font PaintTabs draws with, or the hit areas drift away
    // from the visible tabs.
    HGDIOBJ oldFont = SelectObject(dc, BarFont());
    std::u16string hit;
    {
        std::shared_lock guard(m_pagesLock);
        int x = 2;
        for (const std::u16string& name : m_order) {
            SIZE sz{};
            GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &sz);
            const int right = x + sz.cx + 2 * kTabPadding;
            // Both edges count as a hit and the next tab begins one pixel further on, so tabs
            // neither overlap nor leave gaps. With names 40 and 30 wide, the ranges are 2 to 54
            // and 55 to 97.
            if (p.x >= x && p.x <= right) {
                hit = name;
                break;
            }
            x = right + 1;
        }
    }
    SelectObject(dc, oldFont);
    ReleaseDC(m_tabs, dc);
    // Runs after the lock scope has ended, so SetActivePage is free to lock the table. A click
    // beyond the last tab changes nothing.
    if (!hit.empty()) SetActivePage(hit);
}

LRESULT CALLBACK CTabViewBar::BarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    CTabViewBar* bar = BarOf(h);
    if (!bar || bar->m_hWnd != h) return DefWindowProcW(h, message, wParam, lParam);
    switch (message) {
    case WM_SIZE: bar->LayoutTabs(); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        bar->PaintFrame(dc);
        EndPaint(h, &ps);
        return 0;
    }
    // The message is only a wake-up: it passes no name on, and the handler runs on the thread that
    // owns this window.
    case WM_TABVIEW_CREATEPAGE: bar->OnCreatePage(); return 0;
    case WM_TABVIEW_REMOVEPAGE: bar->OnRemovePage(); return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == ID_CLEAR_ALL_MESSAGES) {
            bar->ClearActivePage();
            return 0;
        }
        break;
    default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

LRESULT CALLBACK CTabViewBar::TabsProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    CTabViewBar* bar = BarOf(h);
    if (!bar || bar->m_tabs != h) return DefWindowProcW(h, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        bar->PaintTabs(dc);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(h, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_WINDOW));
        return 1;
    }
    case WM_LBUTTONDOWN:
        // The casts to SHORT keep the sign of the coordinates: 0xFFFF is read as -1, not 65535.
        bar->OnTabClick(POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
        return 0;
    default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

// A page: its visible lines, each on a band of its background colour; the
// newest line at the bottom once the lines fill the page.
LRESULT CALLBACK CTabViewBar::PageProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* page = reinterpret_cast<CDynHistoryCtrl*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!page || page->m_hWnd != h) return DefWindowProcW(h, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND: return 1;  // the paint fills everything
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT client;
        GetClientRect(h, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        HGDIOBJ oldFont = SelectObject(dc, BarFont());
        const int lh = LineHeight(dc);
        // The drawing works on its own copy of the lines, so the list may change meanwhile without
        // disturbing it.
        const std::vector<HistoryLine> lines = page->GetVisibleLines();
        const int rows = std::max(1, static_cast<int>(client.bottom) / lh);
        // Only whole rows count: a page 180 high with lines of 13 has 13 rows, so of 50 lines
        // drawing starts at index 37. With 5 lines it starts at 0 and the rest of the page stays
        // blank.
        const size_t first = lines.size() > static_cast<size_t>(rows) ? lines.size() - rows : 0;
        int y = 0;
        for (size_t i = first; i < lines.size(); ++i, y += lh) {
            const HistoryLine& line = lines[i];
            RECT band{0, y, client.right, y + lh};
            SetBkColor(dc, line.backColour);
            SetTextColor(dc, line.textColour);
            // ETO_OPAQUE fills the whole band with the line's background colour, also to the right
            // of a short text.
            ExtTextOutW(dc, 2, y, ETO_OPAQUE | ETO_CLIPPED, &band, line.text.GetString(),
                        static_cast<UINT>(line.text.GetLength()), nullptr);
        }
        SelectObject(dc, oldFont);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_RBUTTONDOWN:
    case WM_CONTEXTMENU: {
        // The page's menu: "Clear all Messages", answered to the bar.
        HWND barWnd = GetParent(GetParent(h));
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, ID_CLEAR_ALL_MESSAGES, u"Clear all Messages");
        POINT p;
        GetCursorPos(&p);
        // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed,
        // instead of sending a command.
        const int cmd = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD, p.x, p.y, 0, barWnd, nullptr));
        DestroyMenu(menu);
        // Posted and not sent, so the bar acts on it after this handler has returned.
        if (cmd) PostMessageW(barWnd, WM_COMMAND, static_cast<WPARAM>(cmd), 0);
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}
