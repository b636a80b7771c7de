// The connector's critical section and the thread that runs a runnable;
// a stop that does not end within the limit is given up.
#include "platform/platform.h"

#include "runtime/connector/KovelThreads.h"

#include <new>

namespace kovel {
ICriticalSection* CreateCriticalSection() { return new (std::nothrow) WindowsCriticalSection; }
}  // namespace kovel

void WindowsThread::Start(IRunnable* runnable) {
    m_runnable = runnable;
    m_thread = CreateThread(nullptr, 0, &WindowsThread::ThreadProc, runnable, 0, &m_threadId);
}

DWORD WINAPI WindowsThread::ThreadProc(LPVOID parameter) {
    static_cast<IRunnable*>(parameter)->Run();
    return 0;
}

void WindowsThread::Stop() {
    if (m_runnable) m_runnable->Stop();
    // A body that does not end keeps the program from unloading: give up.
    if (m_thread) WaitForSingleObject(m_thread, kovel::kStopWait);
}

bool WindowsThread::Ended() const { return !m_thread || WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0; }

WindowsThread::~WindowsThread() {
    if (m_thread) CloseHandle(m_thread);
}
