// Window timers: SetTimer/KillTimer with and without a window. The timers
// of a thread show as WM_TIMER in its queue; one named service thread wakes
// the queues when a timer falls due, so that MsgWaitForMultipleObjects and
// GetMessage see timers like any other input.
#include "platform/platform.h"

#include "platform/ui/WindowTable.h"

#include <condition_variable>

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif

namespace plat::ui {
namespace {

// The shortest period the platform allows; shorter ones are raised to it.
constexpr UINT kMinElapse = 10;

struct Timer {
    DWORD tid = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    ULONGLONG due = 0;
    bool woken = false;  // the queue was told; cleared when WM_TIMER is taken
};

struct Timers {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Timer> list;
    UINT_PTR nextId = 1;
    bool serviceStarted = false;
};

Timers& S() {
    static Timers* s = new Timers;  // lives as long as the service thread
    return *s;
}

DWORD WINAPI Service(LPVOID) {
    SetThreadName("ui-timers");
    Timers& s = S();
    std::unique_lock<std::mutex> g(s.lock);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        ULONGLONG next = ~0ull;
        std::vector<DWORD> wake;
        for (Timer& t : s.list) {
            if (t.woken) continue;
            if (t.due <= now) {
                t.woken = true;
                wake.push_back(t.tid);
            } else {
                next = std::min(next, t.due);
            }
        }
        if (!wake.empty()) {
            g.unlock();
            for (DWORD tid : wake) WakeThread(tid, QS_TIMER);
            g.lock();
            continue;
        }
        if (next == ~0ull)
            s.changed.wait(g);
        else
            s.changed.wait_for(g, std::chrono::milliseconds(next - now));
    }
    return 0;
}

void StartService(Timers& s) {
    if (s.serviceStarted) return;
    s.serviceStarted = true;
    // Runs for the life of the process; nothing owns it to stop it.
    HANDLE h = ::CreateThread(nullptr, 0, &Service, nullptr, 0, nullptr);
    if (h) CloseHandle(h);
}

}  // namespace

bool NextTimer(DWORD tid, MSG* msg, HWND filter, bool remove, bool* moreDue) {
    Timers& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    const ULONGLONG now = GetTickCount64();
    Timer* hit = nullptr;
    *moreDue = false;
    for (Timer& t : s.list) {
        if (t.tid != tid || t.due > now) continue;
        bool match = !filter || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) ? true : t.hwnd == filter;
        if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) match = t.hwnd == nullptr;
        if (!match && filter && t.hwnd) {
            std::lock_guard<std::mutex> wl(Lock());
            match = IsDescendant(filter, t.hwnd);
        }
        if (!match) continue;
        // The timer that has waited longest goes first: a handler that runs
        // longer than its period must not starve the timers after it.
        if (!hit) {
            hit = &t;
        } else {
            *moreDue = true;
            if (t.due < hit->due) hit = &t;
        }
    }
    if (!hit) return false;
    *msg = MSG{};
    msg->hwnd = hit->hwnd;
    msg->message = WM_TIMER;
    msg->wParam = hit->id;
    msg->lParam = reinterpret_cast<LPARAM>(hit->proc);
    msg->time = GetTickCount();
    if (remove) {
        // A timer late by several periods gives one message, as on the
        // platform; the next one is a full period from now.
        hit->due = now + hit->elapse;
        hit->woken = false;
        s.changed.notify_all();
    }
    return true;
}

bool IsTimerProc(DWORD tid, HWND h, UINT_PTR id, LPARAM proc) {
    Timers& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    for (const Timer& t : s.list)
        if (t.tid == tid && t.hwnd == h && t.id == id && reinterpret_cast<LPARAM>(t.proc) == proc) return true;
    return false;
}

void ForgetTimers(HWND h) {
    Timers& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    std::erase_if(s.list, [h](const Timer& t) { return t.hwnd == h; });
}

}  // namespace plat::ui

using namespace plat::ui;

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    EnsureInit();
    DWORD tid = GetCurrentThreadId();
    if (h) {
        // The timer's messages go to the window's thread, whoever set it.
        const std::optional<DWORD> owner = WindowThreadOrFail(h);
        if (!owner) return 0;
        tid = *owner;
    }
    plat::CurrentMessageQueue();
    if (elapse < kMinElapse) elapse = kMinElapse;
    Timers& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    StartService(s);
    const ULONGLONG due = GetTickCount64() + elapse;
    if (h) {
        for (Timer& t : s.list) {
            if (t.hwnd == h && t.id == id) {
                t.elapse = elapse;
                t.proc = proc;
                t.due = due;
                t.woken = false;
                s.changed.notify_all();
                return id ? id : 1;
            }
        }
    } else {
        // A thread timer named by an id it already has is replaced;
        // otherwise a new id is chosen.
        if (id) {
            for (Timer& t : s.list) {
                if (!t.hwnd && t.tid == tid && t.id == id) {
                    t.elapse = elapse;
                    t.proc = proc;
                    t.due = due;
                    t.woken = false;
                    s.changed.notify_all();
                    return id;
                }
            }
        }
        id = s.nextId++;
        if (s.nextId == 0) s.nextId = 1;
    }
    Timer t;
    t.tid = tid;
    t.hwnd = h;
    t.id = id;
    t.elapse = elapse;
    t.proc = proc;
    t.due = due;
    s.list.push_back(t);
    s.changed.notify_all();
    return h ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND h, UINT_PTR id) {
    Timers& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    const DWORD me = GetCurrentThreadId();
    const size_t before = s.list.size();
    std::erase_if(s.list, [&](const Timer& t) { return t.hwnd == h && t.id == id && (h || t.tid == me); });
    if (s.list.size() == before) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
