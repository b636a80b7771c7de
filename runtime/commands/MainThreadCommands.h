// The root project's list of commands handed to the main thread: other
// threads append copies of user-interface commands, the main frame's timer
// runs them on the main thread, and each caller learns the result of its own.
#pragma once

#include "platform/win32/QueueBound.h"
#include "platform/win32/Types.h"

#include <deque>
#include <mutex>

class CCommandInterpreter;

class CMainThreadCommands {
public:
    CMainThreadCommands() = default;
    ~CMainThreadCommands();
    CMainThreadCommands(const CMainThreadCommands&) = delete;
    CMainThreadCommands& operator=(const CMainThreadCommands&) = delete;

    // Takes the command over; TRUE when the list now holds just this one
    // (the caller then wakes the main frame). A list at its bound (a main
    // thread held up) drops the command, which its caller learns as FALSE.
    BOOL Append(CCommandInterpreter* command);
    // On the main thread: binds, executes and deletes each command in order,
    // the list locked only while one is taken.
    void Run();
    // Deletes the commands not run yet; their callers get FALSE.
    void Clear();
    size_t GetCount();

    // Under the lock; tests use a small bound.
    plat::QueueBound Limit;

private:
    static size_t Bytes(const CCommandInterpreter* command);
    std::mutex m_lock;
    std::deque<CCommandInterpreter*> m_commands;
};
