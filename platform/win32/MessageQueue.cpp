// Per-thread message queues and the thread message functions.
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace plat {
namespace {

// A queue that nobody empties must not eat the machine: the platform's own
// limit of posted messages per queue.
constexpr size_t kMaxPosted = 10000;

// Null until the hooks are set, so each user tests the pointer and then the single hook. The
// release store pairs with the acquire loads: a thread that sees the pointer also sees the filled
// table.
std::atomic<const MessageQueueHooks*> g_hooks{nullptr};

// The numbers run down, up, double click for each button, so a remainder of 1 is a release. 0x0205
// gives 4 % 3 = 1, not a press; 0x0206 gives 5 % 3 = 2, a double click, which counts as a press.
bool IsButtonPress(UINT message) {
    // WM_LBUTTONDOWN .. WM_MBUTTONDBLCLK, every other one a release.
    return message >= 0x0201 && message <= 0x0209 && (message - 0x0201) % 3 != 1;
}

// The QS_* kind of a hardware input message.
DWORD InputKind(UINT message) {
    // The same key range is tested in Peek() when keys are routed; the two must agree. Whatever is
    // neither a key nor a move, the wheel included, counts as a button.
    if (message >= 0x0100 && message <= 0x0108) return QS_KEY;
    if (message == 0x0200) return QS_MOUSEMOVE;
    return QS_MOUSEBUTTON;
}

// The lock guards the map only. The contents of a queue are guarded by WaitLock().
struct QueueRegistry {
    std::mutex lock;
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;
};

// Allocated and not freed, so that the destructor of a thread-local holder can still use it while
// the process shuts down.
QueueRegistry& Registry() {
    static QueueRegistry* r = new QueueRegistry;
    return *r;
}

// Keeps the calling thread's queue; a thread that did not come from
// CreateThread loses its queue here when it ends.
struct CurrentQueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~CurrentQueueHolder() {
        if (!queue) return;
        QueueRegistry& r = Registry();
        bool ended = false;
        {
            std::lock_guard<std::mutex> guard(r.lock);
            auto it = r.queues.find(queue->ThreadId());
            // The entry is erased only if it is still this very queue: the id may by now be
            // registered for another one. The hook runs only when the entry was erased here, and
            // after the registry lock is released.
            if (it != r.queues.end() && it->second == queue) {
                r.queues.erase(it);
                ended = true;
            }
        }
        const MessageQueueHooks* hooks = g_hooks.load(std::memory_order_acquire);
        if (ended && hooks && hooks->threadEnded) hooks->threadEnded(queue->ThreadId());
    }
};
thread_local CurrentQueueHolder t_queue;
thread_local LONG t_messageTime = 0;
thread_local POINT t_messagePos{0, 0};
// The hardware input this thread took last (message 0: the last message
// taken was posted by code).
thread_local MSG t_lastInput{};

}  // namespace

// The table is copied into static storage, so the caller's object need not outlive the call.
void SetMessageQueueHooks(const MessageQueueHooks& hooks) {
    static MessageQueueHooks stored;
    stored = hooks;
    g_hooks.store(&stored, std::memory_order_release);
}

// Once registered, the queue accepts posts even before its thread has asked for it. An older queue
// under the same id is replaced, but lives on while someone holds a pointer to it.
void CreateThreadQueue(DWORD tid) {
    QueueRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.queues[tid] = std::make_shared<MessageQueue>(tid);
}

// Must run on the ending thread itself, because it also drops the calling thread's cached pointer.
// With that pointer gone, the holder's destructor returns at once and threadEnded is not called a
// second time.
void DestroyThreadQueue(DWORD tid) {
    std::shared_ptr<MessageQueue> victim;
    {
        QueueRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.queues.find(tid);
        if (it == r.queues.end()) return;
        // Moved out so that the queue is not destroyed while the registry lock is held.
        victim = std::move(it->second);
        r.queues.erase(it);
    }
    t_queue.queue.reset();
    const MessageQueueHooks* hooks = g_hooks.load(std::memory_order_acquire);
    if (hooks && hooks->threadEnded) hooks->threadEnded(tid);
}

std::shared_ptr<MessageQueue> CurrentMessageQueue() {
    if (t_queue.queue) return t_queue.queue;
    const DWORD tid = GetCurrentThreadId();
    QueueRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // A queue that CreateThreadQueue() registered is adopted, together with what was posted to it
    // so far; a new one is made only for an empty slot. Later calls use the cached pointer without
    // locking.
    auto& slot = r.queues[tid];
    if (!slot) slot = std::make_shared<MessageQueue>(tid);
    t_queue.queue = slot;
    return slot;
}

// The shared pointer keeps the queue valid for the caller even if its thread ends meanwhile.
std::shared_ptr<MessageQueue> MessageQueueOfThread(DWORD tid) {
    QueueRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.queues.find(tid);
    return it == r.queues.end() ? nullptr : it->second;
}

std::shared_ptr<Waitable> QueueInputWaitable(DWORD wakeMask, bool inputAvailable) {
    auto q = CurrentMessageQueue();
    std::lock_guard<std::mutex> guard(WaitLock());
    // The queue holds a single mask, so each wait overwrites that of the wait before.
    q->SetWaitMask(wakeMask, inputAvailable);
    return q;
}

bool MessageQueue::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    std::lock_guard<std::mutex> guard(WaitLock());
    if (m_posted.size() >= kMaxPosted) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    m_posted.push_back(m);
    // Only the news is recorded here. That a message is still waiting follows from the non-empty
    // list, see CurrentBits().
    m_newBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    NotifyWaiters();
    return true;
}

// Only the queue's own thread asks itself to quit, so the request is not new
// input for its waits: a loop that peeks a WM_QUIT, renews the request and
// waits for input again must block, not spin. GetMessage finds it anyway.
void MessageQueue::PostQuit(int exitCode) {
    std::lock_guard<std::mutex> guard(WaitLock());
    m_quit = true;
    m_quitCode = exitCode;
}

// Only the message's wParam is masked, so the wanted value must have no bits outside the mask.
// With mask 0xFFFF, a stored 0x00120041 matches 0x0041.
bool MessageQueue::Holds(UINT message, WPARAM wParam, WPARAM wParamMask) const {
    std::lock_guard<std::mutex> guard(WaitLock());
    for (const std::vector<MSG>* list : {&m_posted, &m_input})
        for (const MSG& m : *list)
            if (m.message == message && (m.wParam & wParamMask) == wParam) return true;
    return false;
}

// A pending quit request is not included, as it is a flag and not a list entry.
std::vector<MSG> MessageQueue::Waiting() const {
    std::lock_guard<std::mutex> guard(WaitLock());
    std::vector<MSG> all(m_posted);
    all.insert(all.end(), m_input.begin(), m_input.end());
    return all;
}

size_t MessageQueue::Discard(const std::vector<MSG>& which) {
    const auto same = [](const MSG& a, const MSG& b) {
        return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam &&
               a.time == b.time && a.pt.x == b.pt.x && a.pt.y == b.pt.y;
    };
    std::lock_guard<std::mutex> guard(WaitLock());
    size_t gone = 0;
    for (std::vector<MSG>* list : {&m_posted, &m_input}) {
        const size_t before = list->size();
        // One entry of which removes all messages equal to it, duplicates included.
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&](const MSG& m) {
                                       return std::any_of(which.begin(), which.end(),
                                                          [&](const MSG& w) { return same(m, w); });
                                   }),
                    list->end());
        gone += before - list->size();
    }
    return gone;
}

bool MessageQueue::Matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax) const {
    // The value -1 selects messages without a window. Any other non-null filter rejects those, and
    // leaves it to windowMatches whether a different window passes.
    if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        if (m.hwnd) return false;
    } else if (hwnd && m.hwnd != hwnd) {
        const MessageQueueHooks* hooks = g_hooks.load(std::memory_order_acquire);
        if (!m.hwnd || !hooks || !hooks->windowMatches || !hooks->windowMatches(hwnd, m.hwnd)) return false;
    }
    // Both ends of the range are inclusive; a minimum above the maximum matches nothing.
    if (filterMin == 0 && filterMax == 0) return true;
    return m.message >= filterMin && m.message <= filterMax;
}

// Serves the sources in a fixed order: sent messages, posted ones, hardware input, synthesized
// ones, then the quit request. Hooks other than routeKey and windowMatches are called without
// WaitLock() held.
bool MessageQueue::Peek(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags) {
    const MessageQueueHooks* hooks = g_hooks.load(std::memory_order_acquire);
    {
        // Cleared before the sent messages are served: a message sent while
        // they are served wakes the next wait instead of being lost.
        std::lock_guard<std::mutex> guard(WaitLock());
        m_newBits = 0;
        m_wakeBits = 0;  // the window layer wakes again for what is still due
    }
    // Runs before the lists are scanned, so what the handlers post is found by this same call.
    // They may use Post() or Wake(), which take WaitLock() themselves.
    if (hooks && hooks->deliverSent) hooks->deliverSent(*this);
    const bool remove = (flags & PM_REMOVE) != 0;
    std::vector<MSG> leaving;  // keys that belong to another thread by now
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        // Done before matching, because routeKey may change the window of a key and the window
        // filter must see the new one.
        if (hooks && hooks->routeKey) {
            // Input is taken in the order it came: a key behind a button
            // press waits for the press to act (it may move the focus or
            // the activation) before the thread it belongs to is settled.
            bool behindPress = false;
            for (auto it = m_input.begin(); it != m_input.end();) {
                if (IsButtonPress(it->message)) behindPress = true;
                if (it->message < 0x0100 || it->message > 0x0108) {
                    // routeKey is called first in the condition, so keys that stay behind a press
                    // are routed too. A key also stays when there is no forwardKey to hand it to.
                    ++it;
                } else if (hooks->routeKey(m_tid, &*it) || behindPress || !hooks->forwardKey) {
                    ++it;
                } else {
                    leaving.push_back(*it);
                    it = m_input.erase(it);
                }
            }
        }
        // Posted messages come before hardware input, as on the platform.
        for (std::vector<MSG>* list : {&m_posted, &m_input}) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if (!Matches(*it, hwnd, filterMin, filterMax)) continue;
                *msg = *it;
                if (remove) {
                    // Changed only on removal; a mere look leaves it alone. Taking a posted
                    // message clears it, so that TakenFromInput() cannot match an older input.
                    t_lastInput = list == &m_input ? *msg : MSG{};
                    list->erase(it);
                }
                t_messageTime = static_cast<LONG>(msg->time);
                t_messagePos = msg->pt;
                found = true;
                // The erase has invalidated the iterator, so the loop must end here.
                break;
            }
            if (found) break;
        }
    }
    // Forwarded only after the lock is released. The list can be filled only when both hooks and
    // forwardKey are set, so neither needs a test.
    for (const MSG& m : leaving) hooks->forwardKey(m_tid, m);
    if (found) return true;
    if (hooks && hooks->synthesize && hooks->synthesize(*this, msg, hwnd, filterMin, filterMax, remove)) return true;
    std::lock_guard<std::mutex> guard(WaitLock());
    // The request comes last, so matching messages are handed out before the thread is told to
    // quit. It ignores the filters, and a look without PM_REMOVE leaves it pending.
    if (m_quit) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(m_quitCode);
        msg->time = GetTickCount();
        if (remove) m_quit = false;
        t_messageTime = static_cast<LONG>(msg->time);
        return true;
    }
    return false;
}

// Derives what is waiting from the lists and the quit flag; m_wakeBits adds the kinds that have no
// list here, such as timers and paints.
DWORD MessageQueue::CurrentBits() const {
    DWORD bits = m_wakeBits;
    if (!m_posted.empty() || m_quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    for (const MSG& m : m_input) bits |= InputKind(m.message);
    return bits;
}

void MessageQueue::SetWaitMask(DWORD mask, bool inputAvailable) {
    m_waitMask = mask;
    m_waitAvailable = inputAvailable;
}

// A message looked at with PM_NOREMOVE is no longer new but still listed: a plain wait then
// blocks, while one with m_waitAvailable set returns at once. The thread id is not needed, as the
// mask is kept in the queue.
bool MessageQueue::IsSignaledFor(DWORD) {
    DWORD mask = m_waitMask;
    if (m_newBits & mask) return true;
    return m_waitAvailable && (CurrentBits() & mask);
}

void MessageQueue::WaitNewInput() {
    HANDLE none = nullptr;
    // With no handles only the queue can end the wait, and with flags of 0 input already seen does
    // not count.
    MsgWaitForMultipleObjectsEx(0, &none, INFINITE, QS_ALLINPUT, 0);
}

void MessageQueue::Wake(DWORD qsBits) {
    std::lock_guard<std::mutex> guard(WaitLock());
    m_newBits |= qsBits;
    m_wakeBits |= qsBits;
    NotifyWaiters();
}

// Peek() clears m_wakeBits at its start, so a kind that stays due has to be set again afterwards.
// Nobody is notified, since nothing new has come.
void MessageQueue::KeepWake(DWORD qsBits) {
    std::lock_guard<std::mutex> guard(WaitLock());
    m_wakeBits |= qsBits;
}

bool MessageQueue::PostInput(const MSG& msg) {
    const DWORD kind = InputKind(msg.message);
    std::lock_guard<std::mutex> guard(WaitLock());
    // Input has its own count, so a full list of posted messages does not block keys and mouse.
    if (m_input.size() >= kMaxPosted) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    m_input.push_back(msg);
    m_newBits |= kind;
    NotifyWaiters();
    return true;
}

DWORD MessageQueue::Status(DWORD flags) {
    std::lock_guard<std::mutex> guard(WaitLock());
    DWORD now = CurrentBits() & flags;
    DWORD fresh = m_newBits & flags;
    // Only the kinds asked for lose their new mark, and a later wait no longer wakes for them.
    // With one unread key, a first call for QS_KEY gives 0x00010001 and a second 0x00010000.
    m_newBits &= ~flags;
    return (now << 16) | fresh;
}

}  // namespace plat

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto q = plat::MessageQueueOfThread(idThread);
    // No queue is made for the target here: a thread that has none yet is an error to the caller.
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return q->Post(nullptr, Msg, wParam, lParam) ? TRUE : FALSE;
}

// The queue is searched before each wait, so older messages are not missed. New input that fails
// the filter also ends the wait, hence the loop.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto q = plat::CurrentMessageQueue();
    while (!q->Peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE)) q->WaitNewInput();
    return lpMsg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return plat::CurrentMessageQueue()->Peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg) ? TRUE : FALSE;
}

void PostQuitMessage(int nExitCode) { plat::CurrentMessageQueue()->PostQuit(nExitCode); }

// Input that the thread has already looked at and left in the queue does not end this wait.
BOOL WaitMessage() {
    plat::CurrentMessageQueue()->WaitNewInput();
    return TRUE;
}

DWORD GetQueueStatus(UINT flags) { return plat::CurrentMessageQueue()->Status(flags); }

bool plat::TakenFromInput(const MSG& msg) {
    const MSG& last = t_lastInput;
    // A stored message number of 0 means that there is no last input, so nothing matches, not even
    // WM_NULL. The cursor position is not compared.
    return last.message != 0 && last.message == msg.message && last.hwnd == msg.hwnd && last.wParam == msg.wParam &&
           last.lParam == msg.lParam && last.time == msg.time;
}

LONG GetMessageTime() { return plat::t_messageTime; }

// Each coordinate is cut to 16 bits, so callers must sign-extend them: x = -5, y = 10 gives
// 0x000AFFFB.
DWORD GetMessagePos() {
    return static_cast<DWORD>(
        MAKELONG(static_cast<WORD>(plat::t_messagePos.x), static_cast<WORD>(plat::t_messagePos.y)));
}
