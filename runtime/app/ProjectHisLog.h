// The historical log of a running project: the start of its writer thread
// (database check, settings), the hand-over of events from the event log
// with the thread pinned, and the stop.
#pragma once

#include "runtime/logging/HisLogThread.h"

#include <atomic>

class CWdeDoc;

class CProjectHisLog : public IHisLogProject, public IHisLogQueue {
public:
    explicit CProjectHisLog(CWdeDoc* project);
    ~CProjectHisLog() override;
    CProjectHisLog(const CProjectHisLog&) = delete;
    CProjectHisLog& operator=(const CProjectHisLog&) = delete;

    // Starts the writer unless it runs, the project does not run or the
    // historical log is off. FALSE when no writer runs afterwards.
    BOOL Start();
    // Stops the writer (it writes or files what waits, for a bounded time).
    void Stop();
    CHisLogThread* GetThread() const { return m_thread.load(); }
    // The settings of the project's "HisLogSett" element as the writer takes them.
    CHisLogSettings MakeSettings() const;

    // ---- IHisLogQueue: the event log's hand-over, with the thread pinned.
    bool AddEntry(CHisLogEntry&& entry) override;
    // ---- IHisLogProject.
    void ServeEntry(const CHisLogEntry& entry) override;
    void AddSysLogMessage(const CString& text, UINT targets) override;
    bool FindUserPassword(const CString& user, CString& password) override;

private:
    CWdeDoc* m_project;
    std::atomic<CHisLogThread*> m_thread{nullptr};
};
