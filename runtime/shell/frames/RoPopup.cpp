// CRoPopup: the read-only "Info Box" that shows a help text at the touch
// position.
#include "platform/platform.h"

#include "runtime/shell/frames/RoPopup.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/TabViewBar.h"

#include <algorithm>
#include <atomic>

namespace {

// Set once the window exists and cleared in PostNcDestroy, so it also covers the time between
// Close and the actual destruction.
std::atomic<bool> g_open{false};
constexpr UINT kFormat = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;

// Prefers the application's window class and registers the fallback class at first need. That
// class has no background brush, so Paint must fill the whole client area itself.
const char16_t* PopupClass() {
    const CString& own = GetGlobalData().m_strWndClassName;
    if (!own.IsEmpty()) return own.GetString();
    static const char16_t* const kClass = u"SolvaneHMIInfoBox";
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.lpszClassName = kClass;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        return ::RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return kClass;
}

}  // namespace

bool CRoPopup::IsOpen() { return g_open.load(); }

CRoPopup::CRoPopup(const CString& text) : m_strText(text) {
    if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, PopupClass(), u"Info Box", WS_POPUP, CRect(0, 0, 0, 0), nullptr,
                  0)) {
        RegisterShellStrings();
        ::MessageBoxW(nullptr, LoadStringResource(789).GetString(), nullptr, MB_OK | MB_ICONHAND);
        return;
    }
    g_open = true;
    ::SetCapture(m_hWnd);
    // CreateBitmap expects each row to fill whole words, hence WORD elements for rows of 8 pixels.
    // The brush is made from the bitmap, so the bitmap comes first.
    const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    m_patternBitmap.CreateBitmap(8, 8, 1, 1, rows);
    m_shadowBrush.CreatePatternBrush(m_patternBitmap);

    // Measure the text, at most half the screen wide.
    HDC dc = ::GetDC(m_hWnd);
    // Paint asks for the font in the same way; measuring with another one would make the text
    // overflow or wrap differently.
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    // With DT_CALCRECT the width is the limit for wrapping, and DrawText writes the size it needs
    // back into r.
    RECT r{0, 0, ::GetSystemMetrics(SM_CXSCREEN) / 2, 0};
    ::DrawTextW(dc, m_strText.GetString(), m_strText.GetLength(), &r, kFormat | DT_CALCRECT);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    m_nCharWidth = tm.tmAveCharWidth;
    m_nLineHeight = tm.tmHeight + tm.tmExternalLeading;

    // One character and one line of margin plus a pixel on each side, which Paint takes off again.
    // With a character width of 6 and a line height of 16, a text of 200 x 48 gives a box of 214 x
    // 82, and Paint's inset of 7 and 17 leaves 200 x 48.
    const int w = (r.right - r.left) + 2 * (m_nCharWidth + 1);
    const int h = (r.bottom - r.top) + 2 * (m_nLineHeight + 1);
    POINT at{};
    if (!::GetCursorPos(&at)) {
        // If the cursor can't be read, the position of the last message stands in. Its words are
        // signed, as screen coordinates may be negative.
        const DWORD pos = ::GetMessagePos();
        at = {static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
    }
    const int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
    int x = at.x - w / 2, y = at.y - h / 2;
    // The box is centred on the touch, then pushed back onto the screen. With a screen 800 wide, a
    // box of 214 and a touch at 790, x goes from 683 to 586. The outer max makes a box larger than
    // the screen start at 0, so its beginning is visible.
    x = std::max(0, std::min(x, sw - w));
    y = std::max(0, std::min(y, sh - h));
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, w, h, SWP_SHOWWINDOW);
    ::SetActiveWindow(m_hWnd);
    ::SetFocus(m_hWnd);
}

CRoPopup::~CRoPopup() = default;

// Because of the delete the object must come from new, and no member may be used after this call.
void CRoPopup::PostNcDestroy() {
    g_open = false;
    delete this;
}

void CRoPopup::Close() {
    // Another window may have taken the capture meanwhile; that one is left alone.
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    // Destroyed from the queue: the object deletes itself with its window,
    // which must not happen inside the handler of the input that closes it.
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CRoPopup::Paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT c;
    ::GetClientRect(m_hWnd, &c);
    HBRUSH back = ::CreateSolidBrush(::GetSysColor(COLOR_INFOBK));
    ::FillRect(dc, &c, back);
    ::DeleteObject(back);
    HPEN pen = ::CreatePen(PS_SOLID, 2, ::GetSysColor(COLOR_WINDOWFRAME));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    // The hollow brush keeps Rectangle from painting over the background just filled.
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, c.left + 1, c.top + 1, c.right, c.bottom);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
    ::SetTextColor(dc, ::GetSysColor(COLOR_INFOTEXT));
    ::SetBkMode(dc, TRANSPARENT);
    RECT t = c;
    ::InflateRect(&t, -(m_nCharWidth + 1), -(m_nLineHeight + 1));
    ::DrawTextW(dc, m_strText.GetString(), m_strText.GetLength(), &t, kFormat);
    if (oldFont) ::SelectObject(dc, oldFont);
    // The shadow: a strip along the bottom and right edges, darkened.
    HGDIOBJ oldShadow = ::SelectObject(dc, m_shadowBrush);
    ::PatBlt(dc, c.left + 2, c.bottom - 2, c.right - c.left - 2, 2, PATAND);
    ::PatBlt(dc, c.right - 2, c.top + 2, 2, c.bottom - c.top - 2, PATAND);
    ::SelectObject(dc, oldShadow);
    ::EndPaint(m_hWnd, &ps);
}

// The capture taken in the constructor brings presses outside the box here as well, so they close
// it too. Several of these messages can arrive for one closing; each merely posts a further
// WM_CLOSE.
LRESULT CRoPopup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSCOMMAND:
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_CANCELMODE:
    case WM_KILLFOCUS: Close(); return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            Close();
            return 0;
        }
        break;
    default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
