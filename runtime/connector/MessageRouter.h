// An invisible top-level window that turns registered window messages into
// calls of handler objects, and the server that runs its message loop on a
// thread of its own.
#pragma once

#include "platform/ui/WinUser.h"
#include "runtime/connector/KovelThreads.h"

#include <string>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace kovel {

class MESSAGEHANDLER {
public:
    virtual ~MESSAGEHANDLER() = default;
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

class MessageRouter {
public:
    MessageRouter();
    ~MessageRouter();
    MessageRouter(const MessageRouter&) = delete;
    MessageRouter& operator=(const MessageRouter&) = delete;

    // Makes the window once; throws std::runtime_error on failure.
    void Create(const std::u16string& className);
    // Runs the window's loop on the calling thread until it ends.
    void RunMessageLoop();
    // Replaces the handler of the message (not owned).
    void SetHandler(UINT message, MESSAGEHANDLER* handler);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND Window() const { return m_window; }
    DWORD LoopThreadId() const { return m_loopThreadId; }
    HANDLE StoppedEvent() const { return m_stopped; }
    bool IsRunning() const { return m_running != 0; }

private:
    HWND m_window = nullptr;
    // Read by the stopping thread while the loop's thread sets them.
    std::atomic<LONG> m_running{0};
    std::atomic<LONG> m_created{0};
    HANDLE m_stopped = nullptr;
    ICriticalSection* m_lifecycleLock;
    ICriticalSection* m_stateLock;
    ICriticalSection* m_handlerLock;
    std::unordered_map<UINT, MESSAGEHANDLER*> m_handlers;
    std::u16string m_className;
    std::atomic<DWORD> m_loopThreadId{0};
};

}  // namespace kovel

class SHMIConnectorServer : public IRunnable {
public:
    SHMIConnectorServer();
    ~SHMIConnectorServer() override;
    // Creates the "SHMIConnector" window and runs its loop.
    void Run() override;
    // Closes the window and waits (bounded) for the loop's end.
    void Stop() override;
    kovel::MessageRouter& Router() { return *m_router; }

private:
    // A stop may come before the loop's thread has made its window: the
    // lock orders the window's making against the stop's look at it.
    std::mutex m_startLock;
    bool m_stopRequested = false;  // under m_startLock
    kovel::MessageRouter* m_router;
};
