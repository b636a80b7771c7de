// CSynopticView: timers, queue messages and painting of a screen.
#include "platform/platform.h"

#include "runtime/screens/synopticview.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/shell/frames/ScreenFrames.h"

#ifndef WM_ENDSESSION
// Connects one window to one screen document: it starts and stops the screen's runtime, drives its
// queues from two timers and posted messages, and paints it. OnInitialUpdate starts the runtime
// and WM_DESTROY undoes that in reverse order. Invalidated areas gather in m_rcDirty until
// RenderDirty repaints them into the memory bitmap, from which OnDraw copies the clip area to the
// window. Without the off-screen setting, or when the bitmap cannot be made, OnDraw has the screen
// paint straight into the window.
#define WM_ENDSESSION 0x0016
#endif

IMPLEMENT_DYNCREATE(CSynopticView, CScrollView)

CSynopticView::CSynopticView() = default;

// Covers a view destroyed without WM_DESTROY; after that message the handles are already null and
// nothing happens.
CSynopticView::~CSynopticView() { ReleaseMemoryBitmap(); }

// The kind is tested before the static_cast, so a document of another class gives null, which the
// callers have to expect.
CResourceSynoptic* CSynopticView::GetSynoptic() const {
    CDocument* doc = GetDocument();
    return doc && doc->IsKindOf(RUNTIME_CLASS(CResourceSynoptic)) ? static_cast<CResourceSynoptic*>(doc) : nullptr;
}

void CSynopticView::OnInitialUpdate() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return;
    SetScrollSizes(MM_TEXT, CSize(screen->SizeX, screen->SizeY));
    m_bInitialised = true;
    m_rcDirty = RECT{0, 0, screen->SizeX, screen->SizeY};
    // The view goes live only if the project is running at this moment; otherwise it still paints,
    // but has no timers and no registration.
    if (GetGlobalData().m_bRunning.load()) {
        screen->RegisterOpenScreen();
        // Remembered so that WM_DESTROY stops and unregisters this very screen without asking for
        // the document again.
        m_pRegistered = screen;
        screen->StartRuntime();
        // Must be set before StartTimers, which does nothing while it is false.
        m_bRunning = true;
        StartTimers();
    }
}

void CSynopticView::OnUpdate(CView*, LPARAM hint, CObject* what) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return;
    // The whole screen is the fallback: it stays in force for an unknown hint, a missing object or
    // one that is no drawing object.
    RECT r{0, 0, screen->SizeX, screen->SizeY};
    if (hint == DRAW_HINT_OBJECT && what) {
        if (CDrawObj* object = DrawObjFromCObject(what)) r = object->GetBoundingRect();
    } else if (hint == DRAW_HINT_RECT && what) {
        r = static_cast<CSynopticUpdater*>(what)->Rect;
    }
    InvalidateScreenRect(r);
}

// The area is both added to m_rcDirty, for the memory bitmap, and invalidated in the window.
// Without the first, OnDraw would copy old pixels; without the second, no paint message would
// come. Before the window exists only the first happens.
void CSynopticView::InvalidateScreenRect(const RECT& rect) {
    RECT r = rect;
    InflateRect(&r, 2, 2);
    if (IsRectEmpty(&m_rcDirty)) m_rcDirty = r;
    else UnionRect(&m_rcDirty, &m_rcDirty, &r);
    if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), &r, FALSE);
}

void CSynopticView::StartTimers() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!m_bRunning || !screen || !GetSafeHwnd()) return;
    // Periods under 10 ms are raised to 10, so a setting of 0 gives 10 while 250 stays. Setting a
    // timer that already runs just replaces it, so a repeated call is harmless.
    SetTimer(kSynopticFastTimer, std::max<DWORD>(screen->FastTimerFreq, 10));
    SetTimer(kSynopticSlowTimer, std::max<DWORD>(screen->SlowTimerFreq, 10));
}

void CSynopticView::StopTimers() {
    if (!GetSafeHwnd()) return;
    KillTimer(kSynopticFastTimer);
    KillTimer(kSynopticSlowTimer);
}

void CSynopticView::OnFastTick() {
    CResourceSynoptic* screen = GetSynoptic();
    // The flag is shared by both ticks: if the processing pumps messages, a timer arriving
    // meanwhile returns at once and its work waits for a later tick.
    if (m_bBusy || !screen) return;
    m_bBusy = true;
    screen->ProcessFastTimedObjects();
    screen->ProcessChangedObjects();
    screen->ProcessChangedVariables();
    m_bBusy = false;
}

void CSynopticView::OnSlowTick() {
    CResourceSynoptic* screen = GetSynoptic();
    if (m_bBusy || !screen) return;
    m_bBusy = true;
    screen->ProcessSlowTimedObjects();
    screen->ProcessVisibilityChanges();
    m_bBusy = false;
}

void CSynopticView::OnActivateScreen(bool active) {
    if (!m_bRunning || active == m_bActive) return;
    m_bActive = active;
}

void CSynopticView::ReleaseMemoryBitmap() {
    if (m_dcMemory) {
        // The bitmap has to leave the DC before DeleteObject, since GDI does not delete a bitmap
        // that is still selected.
        if (m_hOldBitmap) SelectObject(m_dcMemory, m_hOldBitmap);
        DeleteDC(m_dcMemory);
    }
    if (m_hBitmap) DeleteObject(m_hBitmap);
    m_dcMemory = nullptr;
    m_hBitmap = nullptr;
    m_hOldBitmap = nullptr;
}

void CSynopticView::RenderDirty(HDC target) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return;
    if (!m_dcMemory) {
        m_dcMemory = CreateCompatibleDC(target);
        m_hBitmap = screen->NumColors == 1 ? CreateBitmap(screen->SizeX, screen->SizeY, 1, 1, nullptr)
                                           : CreateCompatibleBitmap(target, screen->SizeX, screen->SizeY);
        // Either handle may have been created alone; the release copes with both cases and leaves
        // m_dcMemory null, which sends OnDraw to direct painting.
        if (!m_dcMemory || !m_hBitmap) {
            ReleaseMemoryBitmap();
            return;
        }
        m_hOldBitmap = SelectObject(m_dcMemory, m_hBitmap);
        // A new bitmap holds nothing of the screen yet, so everything is marked for painting
        // whatever was dirty before.
        m_rcDirty = RECT{0, 0, screen->SizeX, screen->SizeY};
    }
    if (IsRectEmpty(&m_rcDirty)) return;
    // IntersectClipRect can only narrow the clip region. Without the save and restore, the next
    // dirty area would be cut by this one.
    const int saved = SaveDC(m_dcMemory);
    IntersectClipRect(m_dcMemory, m_rcDirty.left, m_rcDirty.top, m_rcDirty.right, m_rcDirty.bottom);
    screen->PaintScreen(m_dcMemory, m_rcDirty);
    RestoreDC(m_dcMemory, saved);
    m_rcDirty = RECT{};
}

void CSynopticView::OnDraw(CDC* pDC) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!pDC) return;
    RECT clip{};
    pDC->GetClipBox(&clip);
    // Before the first update, or without a screen document, the window just gets the system
    // background.
    if (!m_bInitialised || !screen) {
        FillRect(*pDC, &clip, GetSysColorBrush(COLOR_WINDOW));
        return;
    }
    if (IsRectEmpty(&clip)) return;
    if (GetGlobalData().m_bUseOffScreenMem) {
        RenderDirty(*pDC);
        if (m_dcMemory) {
            BitBlt(*pDC, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, m_dcMemory, clip.left,
                   clip.top, SRCCOPY);
            return;
        }
    }
    screen->PaintScreen(*pDC, clip);
}

LRESULT CSynopticView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kSynopticFastTimer) {
            OnFastTick();
            return 0;
        }
        if (wParam == kSynopticSlowTimer) {
            OnSlowTick();
            return 0;
        }
        break;
    case WM_SYNOPTIC_CHANGED_VARIABLES:
        if (CResourceSynoptic* screen = GetSynoptic()) screen->ProcessChangedVariables();
        return 0;
    case WM_SYNOPTIC_CHANGED_OBJECTS:
        if (CResourceSynoptic* screen = GetSynoptic()) screen->ProcessChangedObjects();
        return 0;
    case WM_SYNOPTIC_VISIBILITY:
        if (CResourceSynoptic* screen = GetSynoptic()) screen->ProcessVisibilityChanges();
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, which avoids a flash of it before OnDraw covers the
        // area.
        return 1;
    case WM_QUERYENDSESSION:
        return 1;
    case WM_ENDSESSION:
        // Hidden and shown again while the frame keeps the screen.
        if (wParam) StopTimers();
        else StartTimers();
        return 0;
    case WM_DESTROY:
        // The timers go first so that no further tick reaches a screen whose runtime is being
        // stopped.
        StopTimers();
        if (m_pRegistered) {
            m_pRegistered->StopRuntime();
            m_pRegistered->UnregisterOpenScreen();
            m_pRegistered = nullptr;
        }
        m_bRunning = false;
        ReleaseMemoryBitmap();
        // Ends the message loop of the view's own thread; on a shared thread it would end the loop
        // for the other windows too.
        if (m_bOwnThread) PostQuitMessage(0);
        break;
    default:
        break;
    }
    return CScrollView::WindowProc(message, wParam, lParam);
}
