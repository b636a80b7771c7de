// Per-thread message queues: posted thread messages, the quit request, and
// the hooks through which the window layer delivers window messages, sent
// messages and timers through the same queue.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Sync.h"

#define WM_NULL 0x0000
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_TIMER 0x0113
#define WM_KICKIDLE 0x036A
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif

namespace plat {

class MessageQueue;

// Set once by the window layer at start-up, before any window exists.
struct MessageQueueHooks {
    // Called by GetMessage/PeekMessage/WaitMessage of the queue's own thread
    // before posted messages are looked at: delivers messages other threads
    // sent to this thread's windows.
    void (*deliverSent)(MessageQueue& queue) = nullptr;
    // Called when no posted message matched: may produce a message that is
    // not kept in the posted list (WM_TIMER, WM_PAINT) into *msg, removing it
    // when remove is set. Returns true when it produced one.
    bool (*synthesize)(MessageQueue& queue, MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) = nullptr;
    // Does a message for window `target` pass the window filter `filter`
    // (not null and not -1)? Without the hook only the same window passes.
    bool (*windowMatches)(HWND filter, HWND target) = nullptr;
    // Key input goes to the window that has the focus when the thread takes
    // the message, not when the key was pressed: sets msg->hwnd of a key
    // message of the queue's thread (called under WaitLock()). False when
    // the keys belong to another thread by now (a click it took before the
    // key activated its window): the key leaves this queue for forwardKey.
    bool (*routeKey)(DWORD tid, MSG* msg) = nullptr;
    // Hands on a key that routeKey gave up (no lock held); `from` is the
    // thread whose queue held it.
    void (*forwardKey)(DWORD from, const MSG& msg) = nullptr;
    // Called when a thread's queue goes away with the thread (on that
    // thread, no lock held): the window layer drops the thread's windows.
    void (*threadEnded)(DWORD tid) = nullptr;
};
void SetMessageQueueHooks(const MessageQueueHooks& hooks);

// The queue of one thread. Its state is kept under WaitLock(), so that it is
// a waitable like the others for MsgWaitForMultipleObjects: signalled when
// input of the kinds the thread waits for has arrived.
class MessageQueue final : public Waitable {
public:
    explicit MessageQueue(DWORD tid) : m_tid(tid) {}
    const char* KindName() const override { return "MessageQueue"; }
    DWORD ThreadId() const { return m_tid; }

    // Appends a message (hwnd null for a thread message). False with
    // ERROR_NOT_ENOUGH_QUOTA when the queue holds too many.
    bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void PostQuit(int exitCode);
    // Takes (PM_REMOVE) or copies the first matching message. A window
    // filter of null matches every message, (HWND)-1 thread messages only.
    // Range 0..0 matches every message; the quit request is returned when
    // nothing else matches, whatever the range.
    bool Peek(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags);
    // Whether a posted message or input of this number, whose wParam masked
    // with wParamMask is wParam, waits. Unlike Peek it serves nothing (no
    // sent message, no hook): code that holds its thread may look safely.
    bool Holds(UINT message, WPARAM wParam, WPARAM wParamMask) const;
    // Copies of what waits, posted messages first, serving nothing as Holds.
    std::vector<MSG> Waiting() const;
    // Drops the waiting messages and input equal in every field to one of
    // `which` (a message answered otherwise); how many went.
    size_t Discard(const std::vector<MSG>& which);
    // Blocks until input arrives that is new since the thread last looked
    // at its queue.
    void WaitNewInput();
    // Marks input of the QS_* kinds as arrived and wakes the thread (the
    // window layer calls it for sent messages, timers and paints).
    void Wake(DWORD qsBits);
    // Marks input of the QS_* kinds as still waiting (for GetQueueStatus and
    // MWMO_INPUTAVAILABLE) without counting it as new: the window layer
    // calls it for a paint or timer it handed out and that stays due.
    void KeepWake(DWORD qsBits);
    // Appends hardware input (keys, mouse) with its time and cursor
    // position; the QS_* kind is taken from the message.
    bool PostInput(const MSG& msg);
    // HIWORD: kinds in the queue now; LOWORD: kinds new since the last look.
    DWORD Status(DWORD flags);

    // MsgWaitForMultipleObjects: what the thread waits for (under WaitLock()).
    void SetWaitMask(DWORD mask, bool inputAvailable);
    bool IsSignaledFor(DWORD tid) override;
    bool Acquire(DWORD) override { return false; }

private:
    DWORD CurrentBits() const;  // under WaitLock()
    bool Matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax) const;

    const DWORD m_tid;
    std::vector<MSG> m_posted;  // in order of posting
    std::vector<MSG> m_input;  // keys and mouse, after the posted ones
    bool m_quit = false;
    int m_quitCode = 0;
    DWORD m_newBits = 0;  // arrived since the last look
    DWORD m_wakeBits = 0;  // set by Wake() for kinds kept elsewhere
    DWORD m_waitMask = QS_ALLINPUT;
    bool m_waitAvailable = false;
};

// Whether msg is the hardware input (keys, mouse) the calling thread took
// last from its queue, not a message code posted.
bool TakenFromInput(const MSG& msg);

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentMessageQueue();
// The queue of a thread, or null when the thread has none.
std::shared_ptr<MessageQueue> MessageQueueOfThread(DWORD tid);

}  // namespace plat

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
inline BOOL PostThreadMessage(DWORD id, UINT m, WPARAM w, LPARAM l) { return PostThreadMessageW(id, m, w, l); }
// >0 for a message, 0 for WM_QUIT, -1 on error (bad MSG pointer).
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
inline BOOL GetMessage(LPMSG m, HWND h, UINT a, UINT b) { return GetMessageW(m, h, a, b); }
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
inline BOOL PeekMessage(LPMSG m, HWND h, UINT a, UINT b, UINT r) { return PeekMessageW(m, h, a, b, r); }
void PostQuitMessage(int nExitCode);
BOOL WaitMessage();
DWORD GetQueueStatus(UINT flags);
// The tick count at which the last message the thread retrieved was posted.
LONG GetMessageTime();
// The cursor position (screen, x in the low word) of that message.
DWORD GetMessagePos();
