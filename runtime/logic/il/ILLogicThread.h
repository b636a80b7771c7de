// CILLogicThread: the worker that runs IL programs, one slice of one program
// per idle pass in turn, sleeping General/ILSleep between passes. A project
// has two: one for its own program, one for those of screens and drawing
// objects.
#pragma once

#include "runtime/foundation/SafeWinThreadPointer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CILCode;

// The project a logic thread belongs to, as the thread sees it.
class IILThreadProject {
public:
    virtual ~IILThreadProject() = default;
    // The project's running state: its own thread runs programs only then.
    virtual bool IsILProjectRunning() = 0;
};

class CILLogicThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CILLogicThread)
public:
    CILLogicThread() = default;
    ~CILLogicThread() override;

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;

    // Appends the program unless it is listed; wakes the thread when it is
    // the only one.
    void AddLogic(CILCode* program);
    // Takes the program out and waits, at most timeoutMs, until the thread
    // no longer executes it. FALSE when it is still executing: the caller
    // must then leave its links and memory alone.
    BOOL RemoveLogic(CILCode* program, DWORD timeoutMs = kRemoveTimeoutMs);
    bool IsListed(CILCode* program);
    size_t GetProgramCount();

    // One pass of OnIdle without the sleep: a slice of the next program.
    // FALSE when there was nothing to run.
    BOOL RunNextSlice();

    static constexpr DWORD kRemoveTimeoutMs = 10000;

    IILThreadProject* Project = nullptr;
    bool ProjectThread = false;
    // The scan time (ms) of the program that ran last: the time between its
    // last two scan starts; 0 until one has scanned twice.
    std::atomic<uint32_t> CycleTime{0};

private:
    std::mutex m_lock;
    std::vector<CILCode*> m_programs;
    size_t m_position = 0;
    CILCode* m_executing = nullptr;
};
