// CSynopticView: the window that shows one open screen. Its fast and slow
// timers drain the screen's queues of changed variables and objects; it
// paints through a memory bitmap of the screen's size.
#pragma once

#include "platform/ui/ScrollView.h"

class CResourceSynoptic;

inline constexpr UINT_PTR kSynopticFastTimer = 1112;
inline constexpr UINT_PTR kSynopticSlowTimer = 1113;

class CSynopticView : public CScrollView {
    DECLARE_DYNCREATE(CSynopticView)
public:
    CSynopticView();
    ~CSynopticView() override;
    // The screen shown, or null when the document is no screen.
    CResourceSynoptic* GetSynoptic() const;
    void OnDraw(CDC* pDC) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;

    // One tick of each timer (the timers call them; tests too).
    void OnFastTick();
    void OnSlowTick();
    bool IsRunning() const { return m_bRunning; }
    bool IsActiveScreen() const { return m_bActive; }
    void OnActivateScreen(bool active);
    // Paints the screen into the memory bitmap where it was invalidated.
    void InvalidateScreenRect(const RECT& rect);
    // The view lives on a screen thread of its own: its end ends the thread.
    void SetOwnThread(bool on) { m_bOwnThread = on; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void StartTimers();
    void StopTimers();
    void RenderDirty(HDC target);
    void ReleaseMemoryBitmap();

    bool m_bInitialised = false;
    bool m_bRunning = false;
    bool m_bActive = false;
    bool m_bBusy = false;
    bool m_bOwnThread = false;
    HDC m_dcMemory = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    RECT m_rcDirty{};
    CResourceSynoptic* m_pRegistered = nullptr;
};
