// The router window: its class registration, the map from window to router
// that the window procedure looks up, and the loop thread the server runs.
#include "platform/platform.h"

#include "runtime/connector/MessageRouter.h"

#include "platform/win32/Module.h"

#include <map>
#include <stdexcept>

namespace kovel {
namespace {
// Written and read only on the threads that own router windows.
std::map<HWND, MessageRouter*>& WindowMap() {
    static std::map<HWND, MessageRouter*> map;
    return map;
}
}  // namespace

MessageRouter::MessageRouter()
    : m_stopped(CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_lifecycleLock(CreateCriticalSection()),
      m_stateLock(CreateCriticalSection()), m_handlerLock(CreateCriticalSection()) {}

MessageRouter::~MessageRouter() {
    {
        ScopedLock lifecycle(m_lifecycleLock);
        ScopedLock state(m_stateLock);
        if (m_running) {
            PostMessageW(m_window, WM_CLOSE, 0, 0);
            if (m_loopThreadId && m_loopThreadId != GetCurrentThreadId()) WaitForSingleObject(m_stopped, kStopWait);
        }
        if (m_created) {
            if (m_window && IsWindow(m_window)) DestroyWindow(m_window);
            if (!m_className.empty()) UnregisterClassW(m_className.c_str(), GetModuleHandleW(nullptr));
            m_created = 0;
        }
        CloseHandle(m_stopped);
    }
    delete m_lifecycleLock;
    delete m_stateLock;
    delete m_handlerLock;
}

void MessageRouter::Create(const std::u16string& className) {
    ScopedLock lifecycle(m_lifecycleLock);
    if (m_created) return;
    m_created = 1;
    m_className = className;
    try {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &MessageRouter::WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = m_className.c_str();
        if (!RegisterClassW(&wc)) {
            m_className.clear();
            throw std::runtime_error("Failed to register message only window class");
        }
        HWND window = CreateWindowExW(0, m_className.c_str(), nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                      CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
        if (!window) throw std::runtime_error("Failed to create message only window");
        m_window = window;
    } catch (...) {
        if (m_window) DestroyWindow(m_window);
        m_window = nullptr;
        if (!m_className.empty()) UnregisterClassW(m_className.c_str(), GetModuleHandleW(nullptr));
        m_className.clear();
        m_created = 0;
        throw;
    }
}

void MessageRouter::RunMessageLoop() {
    {
        ScopedLock state(m_stateLock);
        if (m_running) throw std::runtime_error("Message loop already running");
        m_running = 1;
        ResetEvent(m_stopped);
    }
    try {
        if (!m_created) Create(u"KelmoraRouterClass");
    } catch (...) {
        SetEvent(m_stopped);
        m_running = 0;
        throw;
    }
    m_loopThreadId = GetCurrentThreadId();
    MSG msg;
    while (GetMessageW(&msg, m_window, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (msg.message == WM_QUIT || msg.message == WM_CLOSE) break;
    }
    m_loopThreadId = 0;
    m_running = 0;
    // The last touch of the router: a waiter may free it at once.
    SetEvent(m_stopped);
}

void MessageRouter::SetHandler(UINT message, MESSAGEHANDLER* handler) {
    ScopedLock l(m_handlerLock);
    m_handlers[message] = handler;
}

LRESULT CALLBACK MessageRouter::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create && create->lpCreateParams) WindowMap()[window] = static_cast<MessageRouter*>(create->lpCreateParams);
    }
    auto it = WindowMap().find(window);
    if (it == WindowMap().end()) return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = it->second->HandleWindowMessage(window, message, wParam, lParam);
    // A handle may be given again to a later window: the destroyed one's
    // entry must not send that window to this router.
    if (message == WM_NCDESTROY) WindowMap().erase(window);
    return result;
}

LRESULT MessageRouter::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ScopedLock l(m_handlerLock);
    if (!m_window) m_window = window;
    auto it = m_handlers.find(message);
    if (it != m_handlers.end() && it->second) return it->second->HandleMessage(m_window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kovel

// ---------------------------------------------------------------------------
SHMIConnectorServer::SHMIConnectorServer() : m_router(new kovel::MessageRouter) {}

SHMIConnectorServer::~SHMIConnectorServer() {
    Stop();
    delete m_router;
}

void SHMIConnectorServer::Run() {
    try {
        {
            std::lock_guard<std::mutex> lock(m_startLock);
            // Stopped before it began: no window, no loop.
            if (m_stopRequested) return;
            m_router->Create(u"SHMIConnector");
        }
        // A stop from now on finds the window and posts its close, which
        // the loop finds queued however late it starts.
        m_router->RunMessageLoop();
    } catch (const std::exception&) {
        // Without its window the link is unavailable; the program runs on.
    }
}

void SHMIConnectorServer::Stop() {
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_startLock);
        if (m_stopRequested) return;
        m_stopRequested = true;
        window = m_router->Window();
    }
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    const DWORD loop = m_router->LoopThreadId();
    if (loop && loop != GetCurrentThreadId()) WaitForSingleObject(m_router->StoppedEvent(), kovel::kStopWait);
}
