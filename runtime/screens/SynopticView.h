// CSynopticView: the window that shows one open screen. It sorts the
// screen's objects into input categories, runs the refresh clock (a fast, a
// slow and a list-compaction timer, each tick draining a bounded number of
// queued objects), answers its frame's close queries and paints through a
// memory bitmap where the objects and the screen reported changes.
#pragma once

#include "platform/ui/ScrollView.h"

#include <atomic>
#include <climits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CResourceSynoptic;
class CDrawObj;
class CDisplayEdit;
namespace RCImage {
class BitmapEncoder;
class IFrameStream;
}  // namespace RCImage

inline constexpr UINT_PTR kSynopticFastTimer = 1112;
inline constexpr UINT_PTR kSynopticSlowTimer = 1113;
inline constexpr UINT_PTR kSynopticCacheTimer = 1114;

// The close query's answers beyond 1 (close) and 0 (keep).
inline constexpr LRESULT kSynopticKeepAndStopAsking = -1;

class CSynopticView : public CScrollView {
    DECLARE_DYNCREATE(CSynopticView)
public:
    // The input categories, in the order of the object lists.
    enum eObjectList : int {
        LIST_KEYDOWN,
        LIST_KEYUP,
        LIST_DBLCLICK,
        LIST_CLICK,
        LIST_MOUSEDOWN,
        LIST_MOUSEMOVE,
        LIST_MOUSEUP,
        LIST_WHEEL,
        LIST_GESTURE,
        LIST_TIMER,
        LIST_TEXTCHANGED,
        LIST_INPUT,
        LIST_COUNT
    };

    CSynopticView();
    ~CSynopticView() override;
    // The screen shown, or null when the document is no screen.
    CResourceSynoptic* GetSynoptic() const;
    void OnDraw(CDC* pDC) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;
    void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;
    // The frame's activation (state 0: deactivated).
    void OnActivateFrame(UINT state, CFrameWnd* frame);

    // Every object of the screen in list order onto the device context,
    // each inside its own guard.
    virtual void PrintObjects(HDC dc, BOOL printing);
    virtual void OnActivateScreen(bool active);

    // ---- Objects and their input categories.
    void RegisterObject(CDrawObj* object, bool atFront);
    void ForgetObject(CDrawObj* object);
    void RebuildObjectLists();
    void InvalidateObject(CDrawObj* object);
    const std::vector<CDrawObj*>& GetObjectList(eObjectList list) const { return m_lists[list]; }
    int GetHoleCount(eObjectList list) const;

    // ---- The clock. The ticks are public for callers that drive the view
    // without a message loop.
    void StartTimers();
    void StopFastTimer();
    void OnFastTick();
    void OnSlowTick();
    void OnCacheTick();
    bool IsFastTimerRunning() const { return m_nFastTimer != 0; }
    bool IsSlowTimerRunning() const { return m_nSlowTimer != 0; }
    bool IsCacheTimerRunning() const { return m_nCacheTimer != 0; }
    void ResumeView();
    void ApplyScreenMenu(bool reload);

    // ---- Answers to the frame.
    LRESULT OnQueryEndSession(WPARAM closing, LPARAM memoryCheck);
    void OnEndSession(BOOL ending);

    bool IsInitialised() const { return m_bInitialised; }
    bool IsRunning() const { return m_bRunning; }
    bool IsSuspended() const { return m_bSuspended; }
    bool IsActiveScreen() const { return m_bActive; }
    bool IsBusy() const { return m_bBusy; }
    CDrawObj* GetFocusObject() const { return m_pFocusObject; }
    CDrawObj* GetHoverObject() const { return m_pHoverObject; }
    void SetHoverObject(CDrawObj* object) { m_pHoverObject = object; }

    // ---- Painting: the parts to repaint, and the memory bitmap.
    // (The recording and the client frames are in SynopticCapture.cpp.)
    // A local view gathers changes in one region; a network client's view
    // keeps a list of tiles that fit the client's packet size.
    void InvalidateScreenRect(const RECT& rect, BOOL split = TRUE);
    void InvalidateViewRect(const RECT* rect);
    // Paints the next change into the memory bitmap (a local view: all of
    // it; a client's view: one tile) and keeps its area in m_rcUpdate.
    void RenderNextUpdate();
    const RECT& GetLastUpdate() const { return m_rcUpdate; }
    // The client's tiles, in recording order (another thread may read them).
    std::vector<RECT> GetDirtyRects() const;
    size_t GetDirtyRectCount() const;
    void SetReferencePoint(POINT point) { m_ptReference = point; }
    bool IsLowQualityNext() const { return m_bLowQualityNext; }
    // A server thread's request for the client's next frame: true when one
    // is ready (in the encoder, or a PNG image in the stream).
    bool RenderClientFrame(RCImage::BitmapEncoder* encoder, RCImage::IFrameStream* stream);
    void FillOutsideDrawing(HDC dc);
    // Capture options: keep the aspect, width and height in millimetres
    // (below 1: the screen's own size).
    struct CaptureOptions {
        BOOL keepAspect = FALSE;
        int widthMm = -1;
        int heightMm = -1;
    };
    // The screen as a bitmap file; the image type (0..3) changes nothing of
    // what is written.
    BOOL CaptureToFile(const CString& path, const CaptureOptions* options, int imageType);

    // ---- In-place editing of an object's text (SynopticEdit.cpp). The
    // character is kEditAtPointer, kEditSelectAll or one that replaces the text.
    static constexpr char16_t kEditAtPointer = 0xFFFF;
    static constexpr char16_t kEditSelectAll = 0xFFFE;
    void StartInPlaceEdit(char16_t character, CDrawObj* object);
    void OnEndInPlaceEdit(WPARAM event, LPARAM child);
    // A network client's answer to the copy's input request: taken by the
    // view's thread when it receives WM_SYNOPTIC_END_EDIT with wParam 2.
    void SetClientInputAnswer(const CString& text);
    static constexpr WPARAM kClientInputAnswered = 2;
    CDisplayEdit* GetInPlaceEditor() const { return m_pEdit.get(); }
    CDrawObj* GetEditObject() const { return m_pEditObject; }
    // An object goes away: no input, focus, hover or edit pointer keeps it.
    void ForgetInputObject(CDrawObj* object);
    HDC GetMemoryDC() const { return m_dcMemory; }
    const RECT& GetDrawingRect() const { return m_rcDrawing; }
    void UpdateDrawingSize();
    void ReleaseMemoryBitmap();
    // The view lives on a screen thread of its own: its end ends the thread.
    void SetOwnThread(bool on) { m_bOwnThread = on; }

    // ---- Input (SynopticViewInput.cpp): routing of mouse and keys to the
    // objects of their input lists and to the screen's events, and focus.
    void SetFocusObject(CDrawObj* object);
    void ClearSkipNextChar() { m_bSkipNextChar = false; }
    void KillFocusObject();
    void NextFocusObject(bool backwards);
    // The focus object gives the keys to a window of its own (a grid): it
    // stays the focus object while that window has them.
    void HandKeysToWindow(CDrawObj* object, HWND window);
    // The object's own window took the keys by itself (a click into it):
    // the object becomes the focus object and the keys stay in that window.
    void FocusFromObjectWindow(CDrawObj* object, HWND window);
    // The first visible, enabled tab stop that is a window of its own (a
    // list, a data window): it takes the keys when the screen first gets
    // the focus. Null when the screen has none.
    CDrawObj* FirstFocusWindow();
    BOOL IsPointCoveredAbove(CDrawObj* object, POINT point);
    void RoutePress(UINT flags, POINT point);
    void RouteRelease(UINT flags, POINT point);
    void RouteWheel(UINT flags, SHORT delta, POINT point);
    void ProcessClick(POINT point);
    void RouteDoubleClick(POINT point);
    void RouteMouseMove(UINT flags, POINT point);
    // One gesture step of a drag (button down) or of its end; true when the
    // screen took it, and the move or release then goes no further.
    bool GestureStep(UINT flags, POINT point);
    void RouteKeyDown(UINT key);
    void RouteKeyUp(UINT key);
    void RouteChar(UINT character);
    // The text entry on the focus object: starting with a character typed,
    // else its whole text selected.
    void EditFocusObject(UINT character = 0);
    // Zoom: every object's design rectangle times the factors, moved by
    // (dx, dy); nothing for a negative factor or a view that never ran.
    virtual void ApplyZoom(double zx, double zy, int dx, int dy);
    void ResetZoom();
    // "Zoom to": the band from a press while armed, drawn while the button
    // is held; the release zooms to it.
    void BeginZoomBand(POINT point);
    void DragZoomBand(POINT point);
    void EndZoomBand(POINT point);
    bool IsZoomBandActive() const { return m_bBanding; }
    bool IsZoomRectArmed() const { return m_bZoomRectArmed; }
    // The view's context menu at a client point; the chosen command is
    // posted to the view.
    void ShowContextMenu(POINT point);
    void FitToWindow();
    void SaveZoomAndReset();
    // ---- Printing through the print library (SynopticPrint.cpp): the
    // dialog, the printer's page, and the screen drawn onto it by clones of
    // its objects at the page's scale.
    void PrintScreen();
    void OnPrint(HDC printer, const RECT& drawing);
    void RestorePrintedObjects();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // For views that lay their document out themselves (embedded reports).
    void MarkInitialised() { m_bInitialised = true; }
    // The input messages; false when the message is not one of them.
    bool HandleInputMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    // Sets the busy flag for a scope and restores the previous value. The
    // outermost scope of an input handler notes how many modal loops ran
    // when it began; that of a tick, a paint or a queue message notes none,
    // since the work it is in the middle of must not be entered again.
    struct BusyScope {
        BusyScope(bool& flag, int* modalDepth, bool input) : m_flag(flag), m_previous(flag) {
            if (!m_previous) *modalDepth = input ? plat::ModalLoopDepth() : INT_MAX;
            m_flag = true;
        }
        explicit BusyScope(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
        ~BusyScope() { m_flag = m_previous; }
        bool& m_flag;
        bool m_previous;
    };
    // The log-on box that an input handler of this view opened runs its own
    // loop on the view's thread while the handler waits in it.
    bool BoxOpenInHandler() const;
    // Behind it the objects keep showing their variables and the alarm and
    // log windows their rows; the screen's scripts, timer events and input
    // wait for the handler to end.
    void RefreshBehindBox(bool slow);
    void DoFastWork();
    void FireTimerEvents();
    void CompactLists();
    void CreateMemoryBitmap(HDC dc);
    void RecalcLayout();
    void OnUserOrLanguageChanged();
    void OnDestroyView();
    bool FrameShown() const;
    void ClearFocusFields();
    void CancelInput();
    // Tells the object and those inside it (groups, embedded screens,
    // pages) that the screen is hidden.
    void HideWithScreen(CDrawObj* object);
    void WriteActiveScreen();
    template <class F>
    void ForEachChild(CDrawObj* object, F&& f);

    CResourceSynoptic* m_pScreen = nullptr;
    CResourceSynoptic* m_pRegistered = nullptr;
    int m_nCloseQueries = 0;
    HDC m_dcMemory = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    RECT m_rcDrawing{};
    SIZE m_sizeLastLayout{};
    bool m_bInitialised = false, m_bRunning = false, m_bRecalcPosted = false, m_bWasRunning = false, m_bActive = false;
    bool m_bSuspended = false, m_bScreenHasFocus = false, m_bPressActive = false;
    bool m_bBusy = false, m_bPainting = false, m_bBoxTick = false;
    // A rebuild of the object lists asked for while busy.
    bool m_bRebuildPending = false;
    int m_nBusyModalDepth = 0;
    bool m_bFirstPaintDone = false;
    bool m_bOwnThread = false;
    // Input state.
    bool m_bButtonDown = false, m_bSkipNextChar = false;
    POINT m_ptPress{}, m_ptLast{};
    DWORD m_dwPressTick = 0, m_dwGestureTick = 0;
    // The screen's gesture interval is above 0.
    bool m_bGestures = false;
    int m_nButtonState = 0, m_nCharsSinceKeyUp = 0;
    // The key whose key down the focus object's silent check refused: the
    // character that follows asks for the log-on and then delivers it.
    UINT m_nRefusedKey = 0;
    bool m_bZoomRectArmed = false, m_bRectZoomed = false, m_bZoomSaved = false;
    bool m_bBanding = false;
    POINT m_ptBandStart{};
    RECT m_rcBand{};
    void DesignPoint(POINT point, float& x, float& y) const;
    bool Visible(CDrawObj* object) const;
    // A press takes the mouse: not on a network client's copy, nor while an
    // object shows a window of its own.
    bool CapturesPress();
    bool Listed(int list, CDrawObj* object) const;
    // Wants characters, or has a TextChanged handler: typing or a click
    // into it opens the in-place editor.
    bool TakesText(CDrawObj* object) const;
    DWORD m_dwWaitStart = 0;
    CDrawObj* m_pLastFocusObject = nullptr;
    // The focus object's own window that has the keys (HandKeysToWindow).
    HWND m_hObjectKeysWindow = nullptr;
    CDrawObj* m_pFocusObject = nullptr;
    CDrawObj* m_pHoverObject = nullptr;
    CDrawObj* m_pEditObject = nullptr;
    UINT_PTR m_nFastTimer = 0, m_nSlowTimer = 0, m_nCacheTimer = 0;
    DWORD m_dwLastCachePass = 0;
    unsigned m_nTimerEventCount = 0, m_nTimerEventIndex = 0;
    std::vector<CDrawObj*> m_lists[LIST_COUNT];
    std::map<int, int> m_mapListHoles;
    std::vector<CDrawObj*> m_listSelected;

    // ---- Changes to repaint and client frames (SynopticCapture.cpp).
    void RecordDirtyRect(const RECT& rect, bool merge);
    void PaintUpdateArea(HDC dc);
    void OnRepaintRequest();
    void NotifyClientScreenChanged();
    HRGN m_rgnUpdate = nullptr;
    std::list<RECT> m_listDirtyRects;
    mutable std::mutex m_csDirtyRects;
    RECT m_rcUpdate{};
    POINT m_ptReference{};
    // The server threads record full repaints too.
    std::atomic<bool> m_bLowQualityNext{false}, m_bLowQualityPending{false};
    std::atomic<bool> m_bRepaintRequested{false}, m_bRepaintDone{false};

    // ---- In-place editing (SynopticEdit.cpp).
    std::unique_ptr<CDisplayEdit> m_pEdit;
    std::mutex m_csInputAnswer;
    CString m_strInputAnswer;
    bool m_bInputAnswerGiven = false;

    // ---- Zoom of the shapes: corner radii and points at zoom 1.
    std::map<CDrawObj*, POINT> m_designRounding;
    std::map<CDrawObj*, std::pair<std::vector<POINT>, std::vector<POINT>>> m_designPoints;
    // ---- Printing: the clones drawn onto the page.
    std::vector<CDrawObj*> m_listPrintObjects;
};
