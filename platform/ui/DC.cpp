// CDC and the window DCs.
#include "platform/platform.h"

#include "platform/ui/DC.h"
#include "platform/ui/Wnd.h"

#include <memory>
#include <unordered_map>

namespace {
// Temporary CDCs of FromHandle, per thread; replaced when the handle is
// seen again, and dropped once their DC is gone (a caller further up may
// still hold one whose DC lives).
thread_local std::unordered_map<HDC, std::unique_ptr<CDC>> t_temporary;
}  // namespace

CDC::~CDC() {
    // A CDC made by CreateCompatibleDC owns its handle; Attach'ed ones are
    // detached by their owners first.
    if (m_hDC && m_owned) ::DeleteDC(m_hDC);
}

CDC* CDC::FromHandle(HDC dc) {
    if (!dc) return nullptr;
    if (t_temporary.size() > 64)
        std::erase_if(t_temporary, [](const auto& entry) { return ::GetObjectType(entry.first) == 0; });
    auto& slot = t_temporary[dc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = dc;
    }
    return slot.get();
}

BOOL CDC::Attach(HDC dc) {
    if (m_hDC || !dc) return FALSE;
    m_hDC = dc;
    m_owned = false;
    return TRUE;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    m_owned = false;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* other) {
    if (m_hDC) return FALSE;
    m_hDC = ::CreateCompatibleDC(other ? other->m_hDC : nullptr);
    m_owned = m_hDC != nullptr;
    return m_hDC ? TRUE : FALSE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    const BOOL r = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_owned = false;
    return r;
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
    HBRUSH b = ::CreateSolidBrush(c);
    ::FillRect(m_hDC, r, b);
    ::DeleteObject(b);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, c);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF tl, COLORREF br) {
    const int w = r->right - r->left, h = r->bottom - r->top;
    FillSolidRect(r->left, r->top, w - 1, 1, tl);
    FillSolidRect(r->left, r->top, 1, h - 1, tl);
    FillSolidRect(r->right - 1, r->top, 1, h, br);
    FillSolidRect(r->left, r->bottom - 1, w, 1, br);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    m_hDC = nullptr;
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }
CClientDC::~CClientDC() {
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetWindowDC(m_hWnd); }
CWindowDC::~CWindowDC() {
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}
