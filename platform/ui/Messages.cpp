// Window messages: SendMessage within and across threads, posting,
// dispatching, registered message ids, broadcasts, and the hooks through
// which the thread queues deliver sent messages, paints and timers.
#include "platform/platform.h"

#include "platform/ui/WindowTable.h"

#include <algorithm>
#include <chrono>
#include <thread>

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_TIMEOUT
#define ERROR_TIMEOUT 1460L
#endif
#ifndef ERROR_MESSAGE_SYNC_ONLY
#define ERROR_MESSAGE_SYNC_ONLY 1159L
#endif

namespace plat::ui {

void RegisterControlClasses();  // Controls.cpp
void OnDispatchInput(const MSG& msg);  // Input.cpp: activation on clicks, key state
void AfterDispatchInput(const MSG& msg);  // Input.cpp: a press handled
// Input.cpp: hardware mouse input for a window whose top level is disabled (and
// that does not hold the capture), no lock held.
bool MouseForDisabledWindow(const MSG& msg);
bool HoldsKeys(DWORD tid);  // Input.cpp, under Lock()
void ForwardKey(DWORD from, const MSG& msg);  // Input.cpp, no lock held

namespace {

void HookDeliverSent(MessageQueue& q) { DeliverSent(q.ThreadId()); }

bool HookSynthesize(MessageQueue& q, MSG* msg, HWND filter, UINT lo, UINT hi, bool remove) {
    const bool all = lo == 0 && hi == 0;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        // Thread messages only: thread timers still count.
        if ((all || (WM_TIMER >= lo && WM_TIMER <= hi))) {
            bool more = false;
            if (NextTimer(q.ThreadId(), msg, filter, remove, &more)) return true;
        }
        return false;
    }
    if ((all || (WM_PAINT >= lo && WM_PAINT <= hi)) && NextPaint(q.ThreadId(), msg, filter)) {
        q.KeepWake(QS_PAINT);
        return true;
    }
    if (all || (WM_TIMER >= lo && WM_TIMER <= hi)) {
        bool more = false;
        if (NextTimer(q.ThreadId(), msg, filter, remove, &more)) {
            if (more || !remove) q.KeepWake(QS_TIMER);
            return true;
        }
    }
    return false;
}

bool HookRouteKey(DWORD tid, MSG* msg) {
    std::lock_guard<std::mutex> g(Lock());
    ThreadState& ts = StateOf(tid);
    HWND to = Find(ts.focus) ? ts.focus : (Find(ts.active) ? ts.active : nullptr);
    if (to) msg->hwnd = to;
    return HoldsKeys(tid);
}

bool HookWindowMatches(HWND filter, HWND target) {
    std::lock_guard<std::mutex> g(Lock());
    return IsDescendant(filter, target);
}

// A sent message whose receiver is this thread: run it and hand the answer
// back.
void Handle(const std::shared_ptr<SentMessage>& sm) {
    const DWORD me = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> g(Lock());
        StateOf(me).handling.push_back(sm);
    }
    const LRESULT r = CallProc(sm->hwnd, sm->message, sm->wParam, sm->lParam);
    bool signal = false;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto& h = StateOf(me).handling;
        h.erase(std::find(h.begin(), h.end(), sm));
        if (!sm->done) {
            sm->done = true;
            sm->result = r;
            sm->answered.store(true, std::memory_order_release);
            signal = sm->wantsReply;
        }
    }
    if (signal) SetEvent(sm->doneEvent);
}

bool ThreadAlive(DWORD tid) { return MessageQueueOfThread(tid) != nullptr; }

// Waits for the receiver's answer, serving messages that others send to
// this thread meanwhile (unless SMTO_BLOCK). A receiver thread that ends
// (or a window destroyed) fails the wait instead of hanging the sender.
bool AwaitReply(const std::shared_ptr<SentMessage>& sm, DWORD receiverTid, UINT flags, DWORD timeout, LRESULT* result) {
    const DWORD me = GetCurrentThreadId();
    const DWORD start = GetTickCount();
    auto q = CurrentMessageQueue();
    // Most answers come within a few microseconds: polling that long saves
    // the sender a sleep and a wake-up. Bounded, so a message sent to this
    // thread meanwhile waits no longer than that.
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (!sm->answered.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    for (;;) {
        if (!(flags & SMTO_BLOCK)) {
            q->Status(QS_SENDMESSAGE);
            DeliverSent(me);
        }
        {
            std::lock_guard<std::mutex> g(Lock());
            if (sm->done) {
                *result = sm->result;
                return true;
            }
        }
        DWORD slice = 250;  // to notice a receiver that went away
        if (timeout != INFINITE) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= timeout) break;
            slice = std::min(slice, timeout - spent);
        }
        if (flags & SMTO_BLOCK)
            WaitForSingleObject(sm->doneEvent, slice);
        else
            MsgWaitForMultipleObjectsEx(1, &sm->doneEvent, slice, QS_SENDMESSAGE, 0);
        if (!ThreadAlive(receiverTid)) break;
    }
    std::lock_guard<std::mutex> g(Lock());
    if (sm->done) {
        *result = sm->result;
        return true;
    }
    // The receiver may still run it later; nobody waits for the answer then.
    sm->wantsReply = false;
    return false;
}

// Sends to one window. Returns false on failure (bad window, time-out),
// with the last error set.
bool SendOne(HWND h, UINT m, WPARAM w, LPARAM l, UINT flags, DWORD timeout, LRESULT* result) {
    *result = 0;
    // The desktop has no thread of its own; it keeps its redraw switch.
    if (h == Desktop() && m == WM_SETREDRAW) {
        SetDesktopRedraw(w != 0);
        return true;
    }
    const std::optional<DWORD> owner = WindowThreadOrFail(h);
    if (!owner) return false;
    const DWORD tid = *owner;
    const DWORD me = GetCurrentThreadId();
    if (tid == me) {
        *result = CallProc(h, m, w, l);
        return true;
    }
    if (!ThreadAlive(tid)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = h;
    sm->message = m;
    sm->wParam = w;
    sm->lParam = l;
    sm->senderTid = me;
    sm->doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        std::lock_guard<std::mutex> g(Lock());
        StateOf(tid).incoming.push_back(sm);
    }
    WakeThread(tid, QS_SENDMESSAGE);
    if (AwaitReply(sm, tid, flags, timeout, result)) return true;
    SetLastError(ThreadAlive(tid) && IsWindow(h) ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

std::vector<HWND> TopLevelSnapshot() {
    std::lock_guard<std::mutex> g(Lock());
    return TopLevel();
}

struct Registered {
    std::mutex lock;
    std::vector<std::u16string> names;  // index + 0xC000 is the id
};
Registered& Reg() {
    static Registered* r = new Registered;
    return *r;
}

}  // namespace

void DeliverSent(DWORD tid) {
    for (;;) {
        std::shared_ptr<SentMessage> sm;
        {
            std::lock_guard<std::mutex> g(Lock());
            auto& in = StateOf(tid).incoming;
            if (in.empty()) return;
            sm = in.front();
            in.pop_front();
        }
        Handle(sm);
    }
}

void FailSentTo(HWND h) {
    std::vector<std::shared_ptr<SentMessage>> failed;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return;
        auto& in = StateOf(w->tid).incoming;
        for (auto it = in.begin(); it != in.end();) {
            if ((*it)->hwnd == h) {
                (*it)->done = true;
                (*it)->answered.store(true, std::memory_order_release);
                if ((*it)->wantsReply) failed.push_back(*it);
                it = in.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& sm : failed) SetEvent(sm->doneEvent);
}

void WakeThread(DWORD tid, DWORD bits) {
    if (auto q = MessageQueueOfThread(tid)) q->Wake(bits);
}

void EnsureInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        MessageQueueHooks hooks;
        hooks.deliverSent = &HookDeliverSent;
        hooks.synthesize = &HookSynthesize;
        hooks.windowMatches = &HookWindowMatches;
        hooks.routeKey = &HookRouteKey;
        hooks.forwardKey = &ForwardKey;
        hooks.threadEnded = &DestroyWindowsOfThread;
        SetMessageQueueHooks(hooks);
        SetWindowMessageDispatcher([](MSG* msg) {
            TranslateMessage(msg);
            DispatchMessageW(msg);
        });
        RegisterControlClasses();
    });
}

}  // namespace plat::ui

using namespace plat::ui;

LRESULT SendMessageW(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (h == HWND_BROADCAST) {
        for (HWND t : TopLevelSnapshot()) {
            LRESULT r;
            SendOne(t, m, w, l, SMTO_NORMAL, INFINITE, &r);
        }
        return 0;
    }
    LRESULT r;
    SendOne(h, m, w, l, SMTO_NORMAL, INFINITE, &r);
    return r;
}

LRESULT SendMessageTimeoutW(HWND h, UINT m, WPARAM w, LPARAM l, UINT flags, UINT timeout, PDWORD_PTR result) {
    LRESULT r = 0;
    if (h == HWND_BROADCAST) {
        for (HWND t : TopLevelSnapshot()) SendOne(t, m, w, l, flags, timeout, &r);
        if (result) *result = 0;
        return TRUE;
    }
    const bool ok = SendOne(h, m, w, l, flags, timeout, &r);
    if (result) *result = ok ? static_cast<DWORD_PTR>(r) : 0;
    return ok ? TRUE : FALSE;
}

BOOL SendNotifyMessageW(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto notify = [&](HWND t) -> bool {
        const std::optional<DWORD> owner = WindowThread(t);
        if (!owner) return false;
        const DWORD tid = *owner;
        if (tid == GetCurrentThreadId()) {
            CallProc(t, m, w, l);
            return true;
        }
        auto sm = std::make_shared<SentMessage>();
        sm->hwnd = t;
        sm->message = m;
        sm->wParam = w;
        sm->lParam = l;
        sm->senderTid = GetCurrentThreadId();
        sm->wantsReply = false;
        {
            std::lock_guard<std::mutex> g(Lock());
            StateOf(tid).incoming.push_back(sm);
        }
        WakeThread(tid, QS_SENDMESSAGE);
        return true;
    };
    if (h == HWND_BROADCAST) {
        for (HWND t : TopLevelSnapshot()) notify(t);
        return TRUE;
    }
    if (!notify(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostMessageW(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (!h) return PostThreadMessageW(GetCurrentThreadId(), m, w, l);
    auto postTo = [&](HWND t) -> bool {
        const std::optional<DWORD> tid = WindowThreadOrFail(t);
        if (!tid) return false;
        auto q = plat::MessageQueueOfThread(*tid);
        if (!q) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        return q->Post(t, m, w, l);
    };
    if (h == HWND_BROADCAST) {
        for (HWND t : TopLevelSnapshot()) postTo(t);
        return TRUE;
    }
    return postTo(h) ? TRUE : FALSE;
}

BOOL InSendMessage() { return InSendMessageEx(nullptr) != ISMEX_NOSEND ? TRUE : FALSE; }

DWORD InSendMessageEx(LPVOID) {
    std::lock_guard<std::mutex> g(Lock());
    auto& h = StateOf(GetCurrentThreadId()).handling;
    return h.empty() ? ISMEX_NOSEND : ISMEX_SEND;
}

// Answers the innermost message another thread sent, so that the sender
// goes on while the receiver is still busy with it.
BOOL ReplyMessage(LRESULT result) {
    std::shared_ptr<SentMessage> sm;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto& h = StateOf(GetCurrentThreadId()).handling;
        if (h.empty() || h.back()->done) return FALSE;
        sm = h.back();
        sm->done = true;
        sm->result = result;
        sm->answered.store(true, std::memory_order_release);
        if (!sm->wantsReply) return TRUE;
    }
    SetEvent(sm->doneEvent);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a timer procedure that SetTimer was given is called: a posted
        // WM_TIMER cannot make the thread jump to an address of its choice.
        if (!IsTimerProc(GetCurrentThreadId(), msg->hwnd, msg->wParam, msg->lParam)) return 0;
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    const std::optional<DWORD> tid = WindowThreadOrFail(msg->hwnd);
    if (!tid || *tid != GetCurrentThreadId()) return 0;
    // A press or move that came before a modal loop disabled its window's
    // top level goes nowhere when it is taken, as it would have gone had it
    // come later: neither to that window nor bringing it over the dialog.
    if (MouseForDisabledWindow(*msg)) return 0;
    OnDispatchInput(*msg);
    const LRESULT r = CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    AfterDispatchInput(*msg);
    return r;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !name[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Registered& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    for (size_t i = 0; i < r.names.size(); ++i)
        if (plat::CompareNoCase(r.names[i], name) == 0) return static_cast<UINT>(0xC000 + i);
    if (r.names.size() >= 0x4000) return 0;
    r.names.emplace_back(name);
    return static_cast<UINT>(0xC000 + r.names.size() - 1);
}
