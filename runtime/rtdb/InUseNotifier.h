// CInUseNotifier: the worker of one variable database that collects the
// variables going into or out of use, waits for half a second without new
// changes, and then tells the communication drivers, variable by variable,
// under every name they may know the variable by.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <atomic>

class CDBVariableDoc;
class CDBVariableObj;

class CInUseNotifier {
public:
    // inUseEvent is the database's wake-up event (not owned): producers set
    // it without knowing whether a notifier runs.
    CInUseNotifier(CDBVariableDoc* database, HANDLE inUseEvent);
    ~CInUseNotifier();
    CInUseNotifier(const CInUseNotifier&) = delete;
    CInUseNotifier& operator=(const CInUseNotifier&) = delete;

    // Creates and resumes the thread; false when it cannot be created.
    bool Start();
    // Sets the stop event and waits for the thread's end.
    void Stop();
    void RequestStop();
    bool HasEnded() const;
    // Asks for the answer after the next batch and waits for it; false on
    // time-out or when the thread is not running.
    bool Flush(DWORD timeoutMs);

    // The quiet time before a batch is delivered.
    static constexpr DWORD QuietPeriodMs = 500;

private:
    static DWORD WINAPI ThreadProc(LPVOID parameter);
    void Run();
    bool StopRequested() const;
    void Deliver(CDBVariableObj* variable);

    CDBVariableDoc* m_db;
    HANDLE m_thread = nullptr;
    HANDLE m_inUseEvent;
    HANDLE m_stopEvent;
    HANDLE m_endedEvent;
    HANDLE m_flushRequest;
    HANDLE m_flushDone;
};
