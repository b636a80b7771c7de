// CSynopticView: objects and their input categories, the timers, the
// frame's close queries and suspensions, and painting of a screen.
#include "platform/platform.h"

#include "runtime/screens/SynopticView.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjInput.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/DisplayEdit.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/ScreenStrings.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <algorithm>

#ifndef WM_ENDSESSION
#define WM_ENDSESSION 0x0016
#endif
#ifndef WM_SYSCOLORCHANGE
#define WM_SYSCOLORCHANGE 0x0015
#endif

// Shows a screen and drives it while the project runs. OnInitialUpdate starts the objects and
// sorts them into lists by the input and events they want; the timers then work off the screen's
// changes, and OnDraw paints through a memory bitmap or a temporary one. Ticks, painting and
// posted work share m_bBusy: a tick that finds it set does no more than a refresh behind the
// log-on box. The frame asks through WM_QUERYENDSESSION whether the view may go, and hides or
// resumes it through WM_ENDSESSION. OnDestroyView stops what was started.
IMPLEMENT_DYNCREATE(CSynopticView, CScrollView)

namespace {
// Event numbers of the drawing objects' script events.
enum : int {
    EV_KEYDOWN = 3,
    EV_KEYPRESS = 4,
    EV_KEYUP = 5,
    EV_DBLCLICK = 6,
    EV_CLICK = 7,
    EV_MOUSEDOWN = 8,
    EV_MOUSEMOVE = 9,
    EV_MOUSEUP = 10,
    EV_WHEEL = 11,
    EV_GESTURE = 12,
    EV_TIMER = 17,
    EV_TEXTCHANGED = 19,
};

bool ProjectRuns() { return GetGlobalData().m_bRunning.load(); }

// Discards the waiting messages of one kind for one window. The null test matters: PeekMessageW
// with a null window would take messages of every window of the thread.
void RemoveQueued(HWND hwnd, UINT message) {
    MSG msg;
    while (hwnd && PeekMessageW(&msg, hwnd, message, message, PM_REMOVE)) {}
}
}  // namespace

CSynopticView::CSynopticView() = default;

CSynopticView::~CSynopticView() {
    ReleaseMemoryBitmap();
    if (m_rgnUpdate) DeleteObject(m_rgnUpdate);
    // The back pointer is cleared only while it names this view, since another view may have been
    // set on the screen meanwhile.
    if (CResourceSynoptic* screen = GetSynoptic())
        if (screen->GetSynopticView() == this) screen->SetSynopticView(nullptr);
}

CResourceSynoptic* CSynopticView::GetSynoptic() const {
    // A screen that went before its view leaves it without a document.
    CDocument* doc = GetDocument();
    if (!doc) return nullptr;
    // Cached by OnInitialUpdate; before that the document's class is checked each time. The
    // document is tested first, so the cached pointer is not handed out once the document is gone.
    if (m_pScreen) return m_pScreen;
    return doc && doc->IsKindOf(RUNTIME_CLASS(CResourceSynoptic)) ? static_cast<CResourceSynoptic*>(doc) : nullptr;
}

// ---- Initial update

void CSynopticView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return;
    m_pScreen = screen;
    screen->SetSynopticView(this);
    screen->m_zoomX = screen->m_zoomY = 1.0;
    screen->m_savedZoomX = screen->m_savedZoomY = 1.0;
    UpdateDrawingSize();
    if (!screen->IsClientCopy() && !screen->GetParameterFile().IsEmpty()) screen->LoadParameterFile();
    m_bRunning = m_bWasRunning = true;
    const bool running = ProjectRuns();
    // Without a running project the screen is shown but not started: the objects only register
    // their global names, and m_pRegistered stays null, which makes OnDestroyView skip the stop
    // sequence.
    if (running) {
        screen->RegisterOpenScreen();
        m_pRegistered = screen;
        screen->StartRuntime();
        // Walked as a copy, so a change to the screen's list during OnPreLoad cannot break the
        // loop. The list is read afresh for the start loop below, which therefore takes up such
        // changes.
        const std::vector<CDrawObj*> objects = screen->GetObjects();
        for (CDrawObj* object : objects) object->OnPreLoad();
        screen->UpdateFromPublicSymbols();
        screen->ReleasePublicSymbols();
    }
    const std::vector<CDrawObj*> objects = screen->GetObjects();
    for (CDrawObj* object : objects) {
        object->DesignRectTaken = 0;
        object->RecalcPosition(dynamic_cast<CDrawGroup*>(object) ? object : nullptr, FALSE);
        if (!running) {
            object->RegisterGlobalName();
            continue;
        }
        object->ApplyAliases();
        object->StartRuntime(TRUE);
        if (!object->IsVisible()) screen->QueueVisibilityChange(object);
        RegisterObject(object, false);
    }
    // Fired once the objects are started and listed, so a handler of the event finds them ready.
    screen->FireEvent(SYNEVENT_LOADING);
    if (!screen->SynapsisVisibled) screen->SetSynapsisVisible(FALSE);
    if (screen->ExecuteSynapse) screen->ExecuteSynapseLogic();
    StartTimers();
    m_bGestures = screen->GetGestureThreshold() > 0;
    if (GetSafeHwnd()) {
        RECT client{};
        GetClientRect(&client);
        // Sends the view its present size, for instance 800 by 600 packed as low and high word, to
        // bring about the first layout: at once for a client copy, otherwise through a posted
        // WM_SYNOPTIC_RECALC_LAYOUT.
        SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    }
    // Until this is set OnDraw fills the clip box with the window colour only, and ResumeView does
    // nothing.
    m_bInitialised = true;
    InvalidateScreenRect(m_rcDrawing);
    if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    if (IScreenProject* host = GetScreenProject())
        if (screen->GetProject()) host->MarkScreenShown(screen->GetProject());
}

// Works out the drawing's size from the screen's size and zoom: SizeX 1000 at zoom 1.5 gives a
// width of 1500. A screen fitted to its window takes the client area instead, unless that is
// empty. Client copies get no scroll sizes.
void CSynopticView::UpdateDrawingSize() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return;
    RECT client{};
    if (GetSafeHwnd()) GetClientRect(&client);
    RECT drawing{0, 0, static_cast<LONG>(screen->SizeX * screen->m_zoomX),
                 static_cast<LONG>(screen->SizeY * screen->m_zoomY)};
    if (screen->IsFitToWindow() && !IsRectEmpty(&client)) drawing = client;
    if (!EqualRect(&drawing, &m_rcDrawing)) {
        m_rcDrawing = drawing;
        // A memory bitmap of the old size is made again at the next paint.
        if (!IsRectEmpty(&m_rcDrawing)) {
            ReleaseMemoryBitmap();
            InvalidateScreenRect(m_rcDrawing, TRUE);
        }
    }
    if (GetSafeHwnd() && !screen->IsClientCopy())
        SetScrollSizes(MM_TEXT, CSize(m_rcDrawing.right - m_rcDrawing.left, m_rcDrawing.bottom - m_rcDrawing.top));
}

// ---- Objects and input categories

template <class F>
void CSynopticView::ForEachChild(CDrawObj* object, F&& f) {
    // Visits the direct children only. RegisterObject, ForgetObject and HideWithScreen call
    // themselves from f to reach deeper levels.
    if (auto* group = dynamic_cast<CDrawGroup*>(object)) {
        // A copy: a handler may change the group.
        std::vector<CDrawObj*> children;
        for (POSITION pos = group->Children.GetHeadPosition(); pos;) children.push_back(group->Children.GetNext(pos));
        for (CDrawObj* child : children) f(child);
    } else if (auto* embedded = dynamic_cast<CDrawWholeSynObj*>(object)) {
        // The children of an embedded screen take their input from this view.
        const std::vector<CDrawObj*> children = embedded->GetChildren();
        for (CDrawObj* child : children) f(child);
    } else if (auto* host = dynamic_cast<IObjectPages*>(object)) {
        // The started pages of a tab control, and through them their objects.
        std::vector<CDrawObj*> pages;
        host->GetPageObjects(pages);
        for (CDrawObj* page : pages) f(page);
    }
}

// Enters an object in each list whose script event it handles or whose input it asks for. One that
// only wants mouse buttons lands in key-down, double-click, mouse-down, mouse-move, mouse-up and
// the general input list. Nothing looks for an earlier entry, so registering an object twice lists
// it twice; RebuildObjectLists clears the lists first for that reason.
void CSynopticView::RegisterObject(CDrawObj* object, bool atFront) {
    if (!object) return;
    auto add = [&](eObjectList list) {
        auto& v = m_lists[list];
        if (atFront)
            v.insert(v.begin(), object);
        else
            v.push_back(object);
    };
    const bool buttons = object->WantsMouseButtons() != FALSE;
    const bool keyboard = object->WantsKeyboard() != FALSE;
    const bool characters = object->WantsCharacters() != FALSE;
    auto has = [&](int event) { return object->HasEventHandler(event) != FALSE; };
    bool input = false;
    auto inputList = [&](eObjectList list, bool match) {
        if (!match) return;
        add(list);
        input = true;
    };
    inputList(LIST_KEYDOWN, has(EV_KEYDOWN) || buttons || keyboard);
    inputList(LIST_KEYUP, has(EV_KEYUP));
    inputList(LIST_DBLCLICK, has(EV_DBLCLICK) || buttons);
    inputList(LIST_CLICK, has(EV_CLICK) || characters);
    inputList(LIST_MOUSEDOWN, has(EV_MOUSEDOWN) || has(EV_TEXTCHANGED) || buttons);
    inputList(LIST_MOUSEMOVE, has(EV_MOUSEMOVE) || buttons);
    inputList(LIST_MOUSEUP, has(EV_MOUSEUP) || buttons);
    inputList(LIST_WHEEL, has(EV_WHEEL) || object->WantsWheel());
    // Gestures and timer events do not count as input: an object with no other interest stays out
    // of LIST_INPUT and keeps InputObject at 0.
    if (has(EV_GESTURE) || object->WantsGestures()) add(LIST_GESTURE);
    if (has(EV_TIMER)) add(LIST_TIMER);
    inputList(LIST_TEXTCHANGED, has(EV_TEXTCHANGED));
    // A key-press handler has no list of its own; this general list is where such an object is
    // found.
    if (input || has(EV_KEYPRESS) || characters) add(LIST_INPUT), input = true;
    object->InputObject = input ? 1 : 0;
    object->Highlighted = 0;
    // At the back, a parent is followed by its children in their order. With atFront each one is
    // put before the last, so the children stand ahead of their parent and the last child comes
    // first.
    ForEachChild(object, [&](CDrawObj* child) { RegisterObject(child, atFront); });
}

// Takes an object and its children out of the lists by setting their entries to null. Erasing
// would shift the entries under a loop that is walking the list, so whoever walks a list must skip
// nulls. The holes are counted until CompactLists or a rebuild removes them.
void CSynopticView::ForgetObject(CDrawObj* object) {
    if (!object) return;
    m_designRounding.erase(object);
    m_designPoints.erase(object);
    for (int i = 0; i < LIST_COUNT; ++i) {
        auto it = std::find(m_lists[i].begin(), m_lists[i].end(), object);
        if (it == m_lists[i].end()) continue;
        *it = nullptr;
        ++m_mapListHoles[i];
    }
    m_nTimerEventIndex = 0;
    ForEachChild(object, [&](CDrawObj* child) { ForgetObject(child); });
    if (CResourceSynoptic* screen = GetSynoptic()) screen->RemoveRuntimeObject(object);
}

int CSynopticView::GetHoleCount(eObjectList list) const {
    auto it = m_mapListHoles.find(list);
    return it == m_mapListHoles.end() ? 0 : it->second;
}

void CSynopticView::RebuildObjectLists() {
    // Done at the first tick after the work in hand: a message posted again
    // at every pass kept a modal loop of that work (the view's menu) from
    // ever taking a key or a click, or painting.
    if (m_bBusy) {
        m_bRebuildPending = true;
        return;
    }
    m_bRebuildPending = false;
    BusyScope busy(m_bBusy, &m_nBusyModalDepth, false);
    // Clearing the lists removes their holes too, so the hole counts go with them.
    for (auto& list : m_lists) list.clear();
    m_mapListHoles.clear();
    if (CResourceSynoptic* screen = GetSynoptic())
        for (CDrawObj* object : std::vector<CDrawObj*>(screen->GetObjects())) RegisterObject(object, false);
}

void CSynopticView::InvalidateObject(CDrawObj* object) {
    if (!object || !object->IsVisible()) return;
    RECT r = object->GetBoundingRect();
    // InflateRect moves all four sides, so a selected object of 100 by 40 is repainted as 110 by
    // 50.
    if (std::find(m_listSelected.begin(), m_listSelected.end(), object) != m_listSelected.end()) InflateRect(&r, 5, 5);
    if (!IsRectEmpty(&r)) InvalidateViewRect(&r);
}

void CSynopticView::PrintObjects(HDC dc, BOOL) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return;
    // Drawn in the order of the screen's list, so a later object covers an earlier one.
    for (CDrawObj* object : std::vector<CDrawObj*>(screen->GetObjects())) {
        try {
            object->Draw(dc);
        } catch (...) {
            // One object's failure leaves the others drawn.
        }
    }
}

// ---- Update hints

void CSynopticView::OnUpdate(CView*, LPARAM hint, CObject* what) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return;
    CDrawObj* object = what && what->IsKindOf(RUNTIME_CLASS(CDrawObj)) ? static_cast<CDrawObj*>(what) : nullptr;
    switch (hint) {
    case DRAW_HINT_HIDDEN:
        if (object && m_pHoverObject == object) m_pHoverObject = nullptr;
        break;
    case DRAW_HINT_OBJECT:
        if (object) InvalidateObject(object);
        break;
    case DRAW_HINT_RECT:
        // The cast is unchecked: this hint must come with a CSynopticUpdater or with null.
        if (what)
            InvalidateViewRect(&static_cast<CSynopticUpdater*>(what)->Rect);
        else
            InvalidateViewRect(nullptr);
        break;
    case 3:
    case 4: {
        // A list of objects, or the selection.
        auto* list = what ? dynamic_cast<CObList*>(what) : nullptr;
        // Hint 4 without a list stands for the selection; hint 3 without one does nothing.
        if (!list) {
            if (hint == 4)
                for (CDrawObj* o : m_listSelected) InvalidateObject(o);
            break;
        }
        for (POSITION pos = list->GetHeadPosition(); pos;)
            if (CDrawObj* o = DrawObjFromCObject(list->GetNext(pos))) InvalidateObject(o);
        break;
    }
    case 5:
        if (!m_bRunning) break;
        UpdateDrawingSize();
        InvalidateViewRect(&m_rcDrawing);
        // Each object gets its own text set again. The text travels in a separate CString, as
        // SetText may write to the very member it came from.
        for (CDrawObj* o : std::vector<CDrawObj*>(screen->GetObjects())) o->SetText(CString(o->Text));
        if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        ApplyScreenMenu(true);
        break;
    case 6:
        if (!object) break;
        object->StartRuntime(TRUE);
        if (m_bRunning) RegisterObject(object, false);
        break;
    case DRAW_HINT_FORGET:
        if (!object) break;
        if (m_bRunning) {
            ForgetObject(object);
            object->OnRemovedFromView(TRUE);
        }
        if (m_pHoverObject == object) m_pHoverObject = nullptr;
        if (m_pLastFocusObject == object) m_pLastFocusObject = nullptr;
        if (m_pFocusObject == object) m_pFocusObject = nullptr;
        if (m_pEditObject == object) {
            m_pEditObject = nullptr;
            InvalidateViewRect(&m_rcDrawing);
            if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        }
        break;
    default: break;
    }
}

// ---- The clock

void CSynopticView::StartTimers() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!m_bRunning || !screen || !GetSafeHwnd()) return;
    // A timer already running is left alone, so OnInitialUpdate and ResumeView can both come here.
    // A period of 0 is raised to 1.
    if (!m_nFastTimer) m_nFastTimer = SetTimer(kSynopticFastTimer, std::max<DWORD>(screen->FastTimerFreq, 1));
    if (!m_nSlowTimer) m_nSlowTimer = SetTimer(kSynopticSlowTimer, std::max<DWORD>(screen->SlowTimerFreq, 1));
    // Holes in the lists are compacted only when the setting is not 0. The timer ticks every 10
    // seconds, but CompactLists lets a pass through only after more than five minutes.
    if (!m_nCacheTimer && GetGlobalData().m_nMaxObjectCacheOverSize != 0) {
        m_nCacheTimer = SetTimer(kSynopticCacheTimer, 10000);
        m_dwLastCachePass = GetTickCount();
    }
    m_nTimerEventCount = 0;
}

void CSynopticView::StopFastTimer() {
    if (GetSafeHwnd() && m_nFastTimer) KillTimer(kSynopticFastTimer);
    // Zero lets StartTimers set the timer again, and tells OnSlowTick to do the fast work
    // meanwhile.
    m_nFastTimer = 0;
    // KillTimer leaves a WM_TIMER that is already queued. The filter goes by message, not by
    // timer, so a waiting slow or cache tick is dropped as well and comes again after its period.
    for (int pass = 0; pass < 2; ++pass) RemoveQueued(GetSafeHwnd(), WM_TIMER);
}

// The screen is not tested here: the callers have done so and hold m_bBusy.
void CSynopticView::DoFastWork() {
    CResourceSynoptic* screen = GetSynoptic();
    screen->ProcessFastTimedObjects();
    screen->ProcessChangedObjects();
    screen->ProcessChangedVariables();
    // Timer events give way to input. They are left out of this tick if a key, mouse, posted or
    // sent message is waiting or has come since the queue was last looked at; timer and paint
    // messages do not count.
    if (GetQueueStatus(QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_SENDMESSAGE) == 0)
        FireTimerEvents();
    screen->SynapseStep();
}

// True when a modal loop deeper than the one the busy work began in is running, which means that
// the box was opened from within that work. m_bBoxTick keeps a refresh from starting a second one
// inside itself.
bool CSynopticView::BoxOpenInHandler() const {
    // Only the log-on box: the operator may take long over it, and it only
    // takes a name and a password. A pad or a script's message box keeps
    // the ticks out, since what they serve may open the next pad or box
    // inside it.
    return m_bBusy && !m_bBoxTick && DrawAccessLogOnOpen() && plat::ModalLoopDepth() > m_nBusyModalDepth;
}

// Does display work only. Changed variables, timer events, visibility changes and the synapse step
// wait until the handler that opened the box has returned.
void CSynopticView::RefreshBehindBox(bool slow) {
    CResourceSynoptic* screen = GetSynoptic();
    m_bBoxTick = true;
    screen->ProcessFastTimedObjects();
    screen->ProcessChangedObjects();
    if (slow) screen->ProcessSlowTimedObjects();
    m_bBoxTick = false;
}

void CSynopticView::OnFastTick() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen || screen->AreTimersBlocked()) return;
    if (BoxOpenInHandler()) return RefreshBehindBox(false);
    if (m_bBusy) return;
    // Has to come before the scope below: RebuildObjectLists would find the view busy and merely
    // put itself off again.
    if (m_bRebuildPending) RebuildObjectLists();
    BusyScope busy(m_bBusy, &m_nBusyModalDepth, false);
    DoFastWork();
}

void CSynopticView::OnSlowTick() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen || screen->AreTimersBlocked()) return;
    if (BoxOpenInHandler()) return RefreshBehindBox(true);
    if (m_bBusy) return;
    if (m_bRebuildPending) RebuildObjectLists();
    BusyScope busy(m_bBusy, &m_nBusyModalDepth, false);
    screen->ProcessSlowTimedObjects();
    screen->ProcessVisibilityChanges();
    // With the fast timer stopped, as in a hidden screen, the slow tick does its work too. The
    // counter is preset so that timer events need not wait for several slow ticks: with a setting
    // of 3 it goes to 4, which passes the divider at once.
    if (!m_nFastTimer) {
        m_nTimerEventCount = GetGlobalData().m_nTimerEventFrequence;
        DoFastWork();
    }
}

void CSynopticView::FireTimerEvents() {
    // The divider: 10 / TimerEventFrequence, the settings keep the quotient.
    const unsigned divider = std::clamp<unsigned>(GetGlobalData().m_nTimerEventFrequence, 1, 10);
    // With a divider of 3 the counter runs 1, 2, 3 without effect; the fourth call fires and
    // starts again from 0. A setting of 0 counts as 1, one above 10 as 10.
    if (++m_nTimerEventCount <= divider) return;
    m_nTimerEventCount = 0;
    auto& list = m_lists[LIST_TIMER];
    const unsigned most = std::max<unsigned>(GetGlobalData().m_nMaxNumTimerEvents, 1);
    if (list.empty()) m_nTimerEventIndex = 0;
    // One round serves a limited number of entries and the next goes on where it stopped: 10
    // objects with a limit of 4 are served 4, 4 and 2. A round ends at the end of the list instead
    // of wrapping round, and a null entry uses up a turn.
    for (unsigned fired = 0; fired < most && !list.empty(); ++fired) {
        // Tested before each access, since a handler may have changed the list and CompactLists
        // may have shortened it since the last round.
        if (m_nTimerEventIndex >= list.size()) {
            m_nTimerEventIndex = 0;
            break;
        }
        CDrawObj* object = list[m_nTimerEventIndex++];
        if (object) object->FireTimerEvent();
        if (m_nTimerEventIndex >= list.size()) {
            m_nTimerEventIndex = 0;
            break;
        }
    }
    // The screen's own timer event comes once in each round, even if no object has a handler.
    if (CResourceSynoptic* screen = GetSynoptic()) screen->FireEvent(SYNEVENT_TIMER);
    // A held press on an object with an auto-repeat clicks it again.
    if (CDrawObj* focus = m_pFocusObject;
        focus && m_bPressActive && focus->AutoRepeat > 0 && ++focus->RepeatCounter >= focus->AutoRepeat) {
        // The repeat is counted in rounds of timer events, not in milliseconds: AutoRepeat 5 gives
        // a click in every fifth round while the press lasts.
        focus->RepeatCounter = 0;
        focus->FireEvent(DRAWEVENT_CLICK);
    }
}

void CSynopticView::OnCacheTick() {
    if (m_bBusy) return;
    BusyScope busy(m_bBusy, &m_nBusyModalDepth, false);
    CompactLists();
}

void CSynopticView::CompactLists() {
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when GetTickCount wraps to 0: now at 100 and the last
    // pass at 0xFFFFFF00 give 356.
    if (now - m_dwLastCachePass <= 300000) return;
    m_dwLastCachePass = now;
    // The mask leaves 22 bits, so the product fits 32 bits. A setting of 2 tolerates 512 holes in
    // a list; the 513th gets it compacted.
    const unsigned limit = 256u * (GetGlobalData().m_nMaxObjectCacheOverSize & 0x003FFFFFu);
    for (int i = 0; i < LIST_COUNT; ++i) {
        auto it = m_mapListHoles.find(i);
        if (it == m_mapListHoles.end() || static_cast<unsigned>(it->second) <= limit) continue;
        auto& list = m_lists[i];
        // This moves entries to new places, so it must not happen while a loop walks the list;
        // OnCacheTick stays away when the view is busy.
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
        m_mapListHoles.erase(it);
    }
}

// ---- Activation and focus

void CSynopticView::OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) {
    CScrollView::OnActivateView(activate, activateView, deactiveView);
    OnActivateScreen(activate != FALSE);
}

void CSynopticView::OnActivateFrame(UINT state, CFrameWnd*) { OnActivateScreen(state != 0); }

void CSynopticView::WriteActiveScreen() {
    CResourceSynoptic* screen = GetSynoptic();
    // A screen whose ID is 0 or less is not reported as the active one.
    if (!screen || screen->ID <= 0) return;
    IScreenProject* host = GetScreenProject();
    CDBVariableDoc* db = host && screen->GetProject() ? host->GetDatabase(screen->GetProject()) : nullptr;
    if (!db) return;
    if (CDBVariableObj* v = db->LookupVariable(u"_SysVar_:ActiveScreen"))
        v->SetValueDouble(static_cast<double>(screen->ID), screen->GetRequester());
}

void CSynopticView::OnActivateScreen(bool active) {
    // Activation of the view and of the frame both end here, and resuming and hiding do too.
    // m_bActive lets only a change through, so the screen gets one event for each switch.
    if (!m_bRunning || active == m_bActive) return;
    m_bActive = active;
    if (!ProjectRuns()) return;
    CResourceSynoptic* screen = GetSynoptic();
    if (screen) screen->FireActivate(active);
    if (active) {
        WriteActiveScreen();
        ApplyScreenMenu(false);
    } else {
        CancelInput();
    }
}

void CSynopticView::CancelInput() {
    m_bPressActive = false;
    // Capture held by another window is left alone.
    if (GetSafeHwnd() && ::GetCapture() == GetSafeHwnd()) ReleaseCapture();
    // Objects that want the mouse buttons are in this list, so a pressed one is found here; null
    // entries are holes.
    for (CDrawObj* object : m_lists[LIST_MOUSEUP])
        if (object && object->Pressed) object->OnCancelMode();
    m_pEditObject = nullptr;
}

void CSynopticView::ApplyScreenMenu(bool reload) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!ProjectRuns() || !screen || screen->SeparateThread || screen->IsClientCopy()) return;
    if (IScreenProject* host = GetScreenProject())
        if (screen->GetProject()) host->ApplyScreenMenu(screen->GetProject(), screen, reload);
}

void CSynopticView::ClearFocusFields() {
    m_pLastFocusObject = m_pFocusObject = m_pHoverObject = m_pEditObject = nullptr;
}

// ---- The frame's questions

LRESULT CSynopticView::OnQueryEndSession(WPARAM closing, LPARAM memoryCheck) {
    // The answer 1 lets the view go and 0 keeps it. Work in hand still uses the objects, so a busy
    // view refuses.
    if (m_bBusy) return 0;
    CResourceSynoptic* screen = GetSynoptic();
    IScreenProject* host = GetScreenProject();
    CWdeDoc* project = screen ? screen->GetProject() : nullptr;
    const bool runs = ProjectRuns();
    const bool ending = host && project && host->IsClosingOrStopping(project);
    // Such a screen stays unless the project is closing or stopping. When the caller asks for the
    // memory check and memory is low, the mark is removed and the screen goes through the
    // questions below like others. If it stays and closing is 0, its bitmap is freed; OnDraw makes
    // a new one.
    if (screen && runs && screen->IsNonDestroyable()) {
        if (memoryCheck && IsMemoryLow()) {
            screen->NonDestroyable = false;
            GetGlobalData().LogSystemMessage(IDS_SCREEN_LOW_MEMORY, LOG_COLOUR_ALARM, screen->GetScreenTitle());
        } else if (!ending) {
            if (!closing) ReleaseMemoryBitmap();
            return 0;
        }
    }
    if (screen && runs) {
        // The screen's event is fired on the first query only. A refusal resets the count, so the
        // next attempt asks again; it has no effect while the project is ending or for a client
        // copy.
        const int before = m_nCloseQueries++;
        if (before == 0 && !screen->FireQueryEndSession() && !ending && !screen->IsClientCopy()) {
            m_nCloseQueries = 0;
            return closing ? 0 : kSynopticKeepAndStopAsking;
        }
    }
    ++m_nCloseQueries;
    // Tested before the script sites are released, as running code may still use them.
    if (screen && screen->IsScriptExecuting()) return 0;
    if (screen) {
        for (CDrawObj* object : screen->GetObjects()) object->ReleaseScriptSite();
        screen->CloseLongOperationDialog();
        // A screen that others use as well is kept, except one built in memory.
        if (!screen->IsBuiltInMemory() && screen->GetUserCount() > 1) return 0;
    }
    m_listSelected.clear();
    if (!closing) ReleaseMemoryBitmap();
    if (screen && screen->IsClientCopy()) {
        m_bInitialised = false;
        // No frame is to be painted for the client after the view has agreed to go, so waiting
        // repaint requests are dropped.
        RemoveQueued(GetSafeHwnd(), WM_SYNOPTIC_REPAINT);
    }
    return 1;
}

void CSynopticView::HideWithScreen(CDrawObj* object) {
    if (!object) return;
    object->OnScreenHidden();
    ForEachChild(object, [&](CDrawObj* child) { HideWithScreen(child); });
}

// A nonzero argument hides the screen and suspends the view, zero resumes it. The window and the
// runtime stay alive in between.
void CSynopticView::OnEndSession(BOOL ending) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!ending) {
        // The frame posts the resume of its showing and sends the hiding: a
        // resume that a later hide overtook (screens changed twice in one
        // turn of the loop) finds the frame hidden, and the view stays
        // suspended until the frame shows it again.
        if (m_bSuspended && !FrameShown()) return;
        ResumeView();
        m_bSuspended = false;
        return;
    }
    // Hidden again before the resume came: what ran before the first hide
    // is what the next resume restores; taken from the suspended view it
    // would be "not running", and the screen would take no input for good.
    if (m_bSuspended) return;
    m_bSuspended = true;
    // A screen with synapse logic keeps its fast timer while hidden, because its steps are run
    // from there. Others are left to the slow tick.
    if (ProjectRuns() && m_bRunning && screen && !screen->HasSynapseLogic()) StopFastTimer();
    if (m_bRunning) {
        // Must come before m_bRunning is cleared: OnActivateScreen ignores a view that is not
        // running, and neither the event nor the cancelling of input would happen.
        OnActivateScreen(false);
        ClearFocusFields();
    }
    if (screen)
        for (CDrawObj* object : std::vector<CDrawObj*>(screen->GetObjects())) HideWithScreen(object);
    m_bWasRunning = m_bRunning;
    m_bRunning = false;
}

bool CSynopticView::FrameShown() const {
    const CFrameWnd* frame = GetParentFrame();
    const HWND hwnd = frame ? frame->GetSafeHwnd() : nullptr;
    // A missing frame counts as shown, so it never holds back a resume. The style bit is read
    // instead of calling IsWindowVisible, which would also require the frame's parents to be
    // visible.
    return !hwnd || (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

void CSynopticView::ResumeView() {
    if (!m_bInitialised) return;
    m_nCloseQueries = 0;
    if (ProjectRuns()) {
        // Restored first, since StartTimers and OnActivateScreen both return at once while
        // m_bRunning is false.
        m_bRunning = m_bWasRunning;
        StartTimers();
        ApplyScreenMenu(false);
        OnActivateScreen(true);
    }
    // Forgets the last layout, so RecalcLayout does not skip a window that came back at the same
    // size.
    m_sizeLastLayout = SIZE{0, 0};
    CResourceSynoptic* screen = GetSynoptic();
    if (screen && screen->IsClientCopy())
        RecalcLayout();
    else if (GetSafeHwnd() && !m_bRecalcPosted) {
        // Keeps a single request in the queue; RecalcLayout clears the flag.
        m_bRecalcPosted = true;
        ::PostMessageW(GetSafeHwnd(), WM_SYNOPTIC_RECALC_LAYOUT, 0, 0);
    }
    InvalidateViewRect(&m_rcDrawing);
    if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CSynopticView::RecalcLayout() {
    m_bRecalcPosted = false;
    if (!m_bRunning && !m_bWasRunning) return;
    RECT client{};
    if (GetSafeHwnd()) GetClientRect(&client);
    const SIZE size{client.right - client.left, client.bottom - client.top};
    // A repeated request for the same size ends here, so the screen's size event does not fire
    // again for it.
    if (size.cx == m_sizeLastLayout.cx && size.cy == m_sizeLastLayout.cy) return;
    m_sizeLastLayout = size;
    FitToWindow();
    UpdateDrawingSize();
    // The old drawing size may have shown scroll bars that the fitted size
    // takes away again: the screen is fitted once more to the wider area.
    if (GetSafeHwnd() && GetSynoptic() && GetSynoptic()->IsFitToWindow()) {
        GetClientRect(&client);
        const SIZE now{client.right - client.left, client.bottom - client.top};
        // A client area of 783 by 600 beside a scroll bar may become 800 by 600 when the bar goes.
        // This is done once and not in a loop, so bars that come and go cannot keep it running.
        if (now.cx != size.cx || now.cy != size.cy) {
            m_sizeLastLayout = now;
            FitToWindow();
            UpdateDrawingSize();
        }
    }
    if (CResourceSynoptic* screen = GetSynoptic())
        if (ProjectRuns()) screen->FireSize(m_sizeLastLayout.cx, m_sizeLastLayout.cy);
}

void CSynopticView::OnUserOrLanguageChanged() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen || !ProjectRuns()) return;
    screen->LoadStyleSource();
    for (CDrawObj* object : std::vector<CDrawObj*>(screen->GetObjects())) {
        object->RefreshVisibilityAndStyle();
        object->RecalcLayout(TRUE);
    }
    if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    OnUpdate(nullptr, 5, nullptr);
}

void CSynopticView::OnDestroyView() {
    HWND hwnd = GetSafeHwnd();
    // Requests still in the queue are dropped first, as they would work on a screen that is being
    // stopped.
    RemoveQueued(hwnd, WM_SYNOPTIC_CHANGED_VARIABLES);
    RemoveQueued(hwnd, WM_SYNOPTIC_CHANGED_OBJECTS);
    RemoveQueued(hwnd, WM_SYNOPTIC_VISIBILITY);
    if (CResourceSynoptic* screen = GetSynoptic()) {
        ClearFocusFields();
        m_bRunning = m_bWasRunning = false;
        m_listSelected.clear();
        // Set only if the project ran at the initial update, so a runtime that this view never
        // started is not stopped here.
        if (m_pRegistered) {
            // The event comes first, while the objects still run and the script object exists.
            // After it the script object, the timers, the objects and the screen's runtime go in
            // that order.
            screen->FireEvent(SYNEVENT_UNLOADING);
            screen->ReleaseScriptObject();
            StopFastTimer();
            if (hwnd && m_nSlowTimer) KillTimer(kSynopticSlowTimer);
            if (hwnd && m_nCacheTimer) KillTimer(kSynopticCacheTimer);
            m_nSlowTimer = m_nCacheTimer = 0;
            for (CDrawObj* object : std::vector<CDrawObj*>(screen->GetObjects())) object->StopRuntime();
            screen->StopRuntime();
            screen->UnregisterOpenScreen();
            m_pRegistered = nullptr;
        }
        if (screen->GetSynopticView() == this) screen->SetSynopticView(nullptr);
    }
    // Covers a view that never registered its screen. After the sequence above the timer fields
    // are 0 and no timer is killed twice.
    StopFastTimer();
    if (hwnd && m_nSlowTimer) KillTimer(kSynopticSlowTimer);
    if (hwnd && m_nCacheTimer) KillTimer(kSynopticCacheTimer);
    m_nSlowTimer = m_nCacheTimer = 0;
    m_bRebuildPending = false;
    for (auto& list : m_lists) list.clear();
    m_mapListHoles.clear();
    ReleaseMemoryBitmap();
    // Done last, because the steps above may have asked for a repaint.
    RemoveQueued(hwnd, WM_SYNOPTIC_REPAINT);
}

// ---- Painting

void CSynopticView::ReleaseMemoryBitmap() {
    if (m_dcMemory) {
        // GDI does not delete a bitmap while it is selected into a device context, so the old one
        // is put back first. The fields end up null, which makes a second call harmless.
        if (m_hOldBitmap) SelectObject(m_dcMemory, m_hOldBitmap);
        DeleteDC(m_dcMemory);
    }
    if (m_hBitmap) DeleteObject(m_hBitmap);
    m_dcMemory = nullptr;
    m_hBitmap = nullptr;
    m_hOldBitmap = nullptr;
}

// May leave m_dcMemory null, when the setting is off, the drawing is empty or GDI fails; OnDraw
// then paints through its temporary bitmap.
void CSynopticView::CreateMemoryBitmap(HDC dc) {
    ReleaseMemoryBitmap();
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen || (!GetGlobalData().m_bUseOffScreenMem && !screen->IsClientCopy())) return;
    const int w = m_rcDrawing.right - m_rcDrawing.left, h = m_rcDrawing.bottom - m_rcDrawing.top;
    if (w <= 0 || h <= 0) return;
    m_dcMemory = CreateCompatibleDC(dc);
    // Made to match the window's context and not the new memory one: that starts with a monochrome
    // bitmap, and a bitmap compatible with it would be monochrome too.
    m_hBitmap = screen->NumColors == 1 ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(dc, w, h);
    if (!m_dcMemory || !m_hBitmap) {
        ReleaseMemoryBitmap();
        return;
    }
    m_hOldBitmap = SelectObject(m_dcMemory, m_hBitmap);
}

void CSynopticView::OnDraw(CDC* pDC) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!pDC) return;
    if (GetSafeHwnd() && screen && !screen->IsClientCopy()) {
        MSG msg;
        // A layout still waiting is done before painting, so the picture is not painted at the old
        // size first and again at the new one.
        if (PeekMessageW(&msg, GetSafeHwnd(), WM_SYNOPTIC_RECALC_LAYOUT, WM_SYNOPTIC_RECALC_LAYOUT, PM_REMOVE))
            RecalcLayout();
    }
    RECT clip{};
    pDC->GetClipBox(&clip);
    // The wait for expressions applies only to the first real paint in a running project; once
    // m_bFirstPaintDone is set, it is not asked for again.
    if (!m_bInitialised || !screen ||
        (ProjectRuns() && !m_bFirstPaintDone && screen->WaitForExpressions(&m_dwWaitStart))) {
        FillRect(*pDC, &clip, GetSysColorBrush(COLOR_WINDOW));
        return;
    }
    m_bFirstPaintDone = true;
    BusyScope painting(m_bPainting);
    BusyScope busy(m_bBusy, &m_nBusyModalDepth, false);
    if (IsRectEmpty(&clip)) return;
    // A client copy's frames come from the memory bitmap: it always has one.
    if ((GetGlobalData().m_bUseOffScreenMem || screen->IsClientCopy()) && !m_dcMemory) {
        CreateMemoryBitmap(*pDC);
        // A new bitmap holds no picture yet, so the whole drawing is marked for painting before
        // anything is copied from it.
        InvalidateScreenRect(m_rcDrawing);
    }
    if (m_dcMemory) {
        // A client copy's changes are painted tile by tile for its client.
        if (!screen->IsClientCopy()) RenderNextUpdate();
        BitBlt(*pDC, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, m_dcMemory, clip.left,
               clip.top, SRCCOPY);
        FillOutsideDrawing(*pDC);
        return;
    }
    // Without the memory bitmap: the clip box through a temporary one (the
    // gathered changes are dropped, the clip box covers them).
    RenderNextUpdate();
    HDC temp = CreateCompatibleDC(*pDC);
    const int w = clip.right - clip.left, h = clip.bottom - clip.top;
    HBITMAP bmp =
        temp ? (screen->NumColors == 1 ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(*pDC, w, h))
             : nullptr;
    // If the temporary context or bitmap cannot be made, the target stays the window's own context
    // and the objects are drawn there directly.
    HDC target = *pDC;
    HGDIOBJ old = nullptr;
    if (temp && bmp) {
        old = SelectObject(temp, bmp);
        // Moves the origin so that objects keep their coordinates in a bitmap no larger than the
        // clip box: with clip.left at 200, x 250 falls on pixel 50.
        SetViewportOrgEx(temp, -clip.left, -clip.top, nullptr);
        target = temp;
    }
    // Saved after the origin was moved, so RestoreDC undoes the clipping and what the objects
    // changed but keeps the shift that the final BitBlt relies on.
    const int saved = SaveDC(target);
    IntersectClipRect(target, clip.left, clip.top, clip.right, clip.bottom);
    CDC* cdc = CDC::FromHandle(target);
    screen->FillBackground(cdc, m_rcDrawing);
    screen->DrawBackground(cdc);
    PrintObjects(target, FALSE);
    RestoreDC(target, saved);
    if (target == temp) BitBlt(*pDC, clip.left, clip.top, w, h, temp, clip.left, clip.top, SRCCOPY);
    FillOutsideDrawing(*pDC);
    if (old) SelectObject(temp, old);
    if (bmp) DeleteObject(bmp);
    if (temp) DeleteDC(temp);
}

// ---- Messages

LRESULT CSynopticView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    CResourceSynoptic* screen = GetSynoptic();
    // Input is offered here first; what HandleInputMessage takes never reaches the switch.
    if (LRESULT handled = 0; HandleInputMessage(message, wParam, lParam, handled)) return handled;
    switch (message) {
    case WM_TIMER:
        if (wParam == kSynopticFastTimer)
            OnFastTick();
        else if (wParam == kSynopticSlowTimer)
            OnSlowTick();
        else if (wParam == kSynopticCacheTimer)
            OnCacheTick();
        else
            break;
        return 0;
    case WM_SYNOPTIC_CHANGED_VARIABLES:
    case WM_SYNOPTIC_CHANGED_OBJECTS:
    case WM_SYNOPTIC_VISIBILITY:
        if (screen) {
            BusyScope busy(m_bBusy, &m_nBusyModalDepth, false);
            if (message == WM_SYNOPTIC_CHANGED_VARIABLES)
                screen->ProcessChangedVariables();
            else if (message == WM_SYNOPTIC_CHANGED_OBJECTS)
                screen->ProcessChangedObjects();
            else
                screen->ProcessVisibilityChanges();
        }
        return 0;
    case WM_SYNOPTIC_REPAINT: OnRepaintRequest(); return 0;
    case WM_PARENTNOTIFY:
    case WM_SYNOPTIC_END_EDIT:
        OnEndInPlaceEdit(wParam, lParam);
        // The notice from a child window goes on to the base class; the view's own message ends
        // here.
        if (message == WM_SYNOPTIC_END_EDIT) return 0;
        break;
    case WM_CTLCOLOREDIT:
        if (m_pEdit && reinterpret_cast<HWND>(lParam) == m_pEdit->GetSafeHwnd())
            return reinterpret_cast<LRESULT>(m_pEdit->CtlColor(reinterpret_cast<HDC>(wParam)));
        break;
    case WM_SYNOPTIC_CLIENT_SIZE:
        // At 0, 0, without repainting; the served view stays hidden.
        SetWindowPos(nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_HIDEWINDOW);
        return 0;
    case WM_SYNOPTIC_RECALC_LAYOUT: RecalcLayout(); return 0;
    case WM_SIZE: {
        LRESULT r = CScrollView::WindowProc(message, wParam, lParam);
        const int cx = LOWORD(lParam), cy = HIWORD(lParam);
        // A size of 0 by 0, as a minimised window reports, causes no layout.
        if ((cx || cy) && GetSafeHwnd()) {
            MSG msg;
            if (screen && screen->IsClientCopy())
                RecalcLayout();
            else if (!m_bRecalcPosted && !PeekMessageW(&msg, GetSafeHwnd(), WM_SIZE, WM_SIZE, PM_NOREMOVE)) {
                m_bRecalcPosted = true;
                ::PostMessageW(GetSafeHwnd(), WM_SYNOPTIC_RECALC_LAYOUT, 0, 0);
            }
        }
        return r;
    }
    case WM_SCREEN_USERCHANGED:
    case WM_SCREEN_LANGUAGECHANGED: OnUserOrLanguageChanged(); return 0;
    case WM_SYSCOLORCHANGE: {
        LRESULT r = CScrollView::WindowProc(message, wParam, lParam);
        OnUpdate(nullptr, 5, nullptr);
        return r;
    }
    // Reports the background as erased. OnDraw covers the clip box itself, and erasing before it
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS: {
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, false);
        // A key released while another window had the keys (a Tab that
        // moved them into a grid) never reached the view: the next
        // character is the first again.
        m_nCharsSinceKeyUp = 0;
        LRESULT r = CScrollView::WindowProc(message, wParam, lParam);
        // Nothing in the view has had the focus yet, so a first window or else the screen itself
        // gets it. The branches below restore the object that lost it in WM_KILLFOCUS, or return
        // the keys to the window of an object that kept it.
        if (screen && !m_pFocusObject && !m_pLastFocusObject && !m_bScreenHasFocus) {
            // A screen opened on a list or data window: its keys (F4, F5,
            // the arrows) work without a click first.
            if (CDrawObj* first = screen->IsClientCopy() ? nullptr : FirstFocusWindow()) {
                SetFocusObject(first);
            } else {
                m_bScreenHasFocus = true;
                screen->FireEvent(SYNEVENT_SETFOCUS);
            }
        } else if (!m_pFocusObject && m_pLastFocusObject) {
            // Focused again as by a click: its next click is a focused
            // object's (an edit box opens its pad again), and its next
            // character is its own (Space on the button that opened a pad
            // or a log-on box), as no key of this view moved the focus.
            SetFocusObject(m_pLastFocusObject);
            m_bSkipNextChar = false;
        } else if (HWND keys = m_hObjectKeysWindow;
                   m_pFocusObject && keys && ::IsChild(GetSafeHwnd(), keys) && ::IsWindowVisible(keys)) {
            // The focus object's own window has the keys while the object
            // has the focus: back from a box on top, or given to the view.
            if (m_pFocusObject->HasFocus) {
                ::SetFocus(keys);
            } else {
                m_pFocusObject->Invalidate();
                m_pFocusObject->FireSetFocus();
            }
        }
        // A suspended view may still be given the focus, but it must not name its hidden screen as
        // the active one.
        if (!m_bSuspended) WriteActiveScreen();
        return r;
    }
    case WM_KILLFOCUS:
        // The in-place editor edits the focus object: it keeps the focus. So
        // does the focus object's own window it handed the keys to (a grid).
        if (HWND to = reinterpret_cast<HWND>(wParam);
            to && ((::GetParent(to) == GetSafeHwnd() && ::GetDlgCtrlID(to) == kDisplayEditId) ||
                   (m_pFocusObject && to == m_hObjectKeysWindow)))
            break;
        m_hObjectKeysWindow = nullptr;
        if (m_pFocusObject) {
            // Remembered for the next WM_SETFOCUS, which gives this object the focus back.
            m_pLastFocusObject = m_pFocusObject;
            m_pFocusObject->FireKillFocus();
            m_pFocusObject = nullptr;
        }
        m_bScreenHasFocus = false;
        break;
    case WM_QUERYENDSESSION: return OnQueryEndSession(wParam, lParam);
    case WM_ENDSESSION: OnEndSession(static_cast<BOOL>(wParam)); return 0;
    case WM_DESTROY: {
        // Runs before the base class handles the message, while the window is still there for its
        // timers and for the screen's last events.
        OnDestroyView();
        LRESULT r = CScrollView::WindowProc(message, wParam, lParam);
        // Ends the message loop of a view with a thread of its own, which leads to
        // CSynopticThread::ExitInstance. On the main thread it would end the program's loop, hence
        // the test.
        if (m_bOwnThread) PostQuitMessage(0);
        return r;
    }
    default: break;
    }
    return CScrollView::WindowProc(message, wParam, lParam);
}
