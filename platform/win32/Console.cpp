// Console control events from the stop signals. The signal handler only
// writes the signal's number into a pipe; the "console-ctrl" thread reads it
// and calls the registered handlers, so no handler code runs in signal
// context.
#include "platform/platform.h"

#include "platform/win32/Console.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct ConsoleState {
    std::mutex lock;
    std::vector<PHANDLER_ROUTINE> handlers;  // in the order they were added; guarded by lock
    bool ignoreCtrlC = false;  // guarded by lock
    bool started = false;  // guarded by lock
    int pipeRead = -1, pipeWrite = -1;  // set once, before the signals are taken
};

ConsoleState& State() {
    static ConsoleState* state = new ConsoleState;  // the service thread outlives static destruction
    return *state;
}

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

DWORD EventOfSignal(int signal) {
    switch (signal) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGHUP: return CTRL_CLOSE_EVENT;
    default: return CTRL_SHUTDOWN_EVENT;
    }
}

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe means events are already waiting; one more adds nothing.
    [[maybe_unused]] const ssize_t n = write(State().pipeWrite, &byte, 1);
    errno = saved;
}

void UnblockSignal(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process the way the signal would have without a handler.
[[noreturn]] void DefaultAction(int signal) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    UnblockSignal(signal);
    raise(signal);
    _exit(128 + signal);
}

DWORD WINAPI ConsoleThread(LPVOID) {
    plat::SetThreadName("console-ctrl");
    ConsoleState& s = State();
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(s.pipeRead, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        const DWORD event = EventOfSignal(byte);
        std::vector<PHANDLER_ROUTINE> handlers;
        {
            std::lock_guard guard(s.lock);
            if (event == CTRL_C_EVENT && s.ignoreCtrlC) continue;
            handlers = s.handlers;
        }
        bool handled = false;
        for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it) handled = (*it)(event) != FALSE;
        if (!handled) DefaultAction(byte);
    }
}

// Called with the lock held, once: the pipe, the service thread, then the
// signals (in this order, so that no signal finds the pipe missing).
bool Start(ConsoleState& s) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    s.pipeRead = fds[0];
    s.pipeWrite = fds[1];
    HANDLE thread = CreateThread(nullptr, 0, &ConsoleThread, nullptr, 0, nullptr);
    if (!thread) {
        close(fds[0]);
        close(fds[1]);
        s.pipeRead = s.pipeWrite = -1;
        return false;
    }
    CloseHandle(thread);  // a service thread of the process, ending with it
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) {
        sigaction(signal, &action, nullptr);
        // A parent may have started the process with the signals blocked.
        UnblockSignal(signal);
    }
    s.started = true;
    return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
    ConsoleState& s = State();
    std::lock_guard guard(s.lock);
    if (!s.started && !Start(s)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!HandlerRoutine) {
        s.ignoreCtrlC = Add != FALSE;
        return TRUE;
    }
    if (Add) {
        s.handlers.push_back(HandlerRoutine);
        return TRUE;
    }
    auto it = std::find(s.handlers.rbegin(), s.handlers.rend(), HandlerRoutine);
    if (it == s.handlers.rend()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    s.handlers.erase(std::next(it).base());
    return TRUE;
}
