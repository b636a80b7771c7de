// CScriptExecuterThread: the thread scripts run on: one shared by every
// script without a thread of its own, and one for each script that has it.
// It owns its executers' engines (made and called only on it) and does all
// its work in the idle processing of its message loop, one request per queue
// per pass, so that the scripts' windows keep getting their messages in
// between. Before it quits it shuts its scripts down in order: Unloading,
// then the engines disabled, cleared and closed.
#pragma once

#include "runtime/foundation/SafeWinThreadPointer.h"

#include <atomic>
#include <list>
#include <mutex>

class CScriptExecuter;

enum : UINT {
    WM_SCRIPT_QUIT_PROCESSING = 0x83E8,
    WM_SCRIPT_WORK_SWITCH = 0x83E9,
};

class CScriptExecuterThread : public CSafeWinThreadPointer {
    DECLARE_DYNAMIC(CScriptExecuterThread)
public:
    explicit CScriptExecuterThread(bool shared);
    ~CScriptExecuterThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL OnIdle(LONG count) override;
    // Refused (and the shutdown of the scripts started) until every engine
    // has stopped.
    BOOL PostQuit() override;
    LONG SignalWork(BOOL add) override;

    // ---- Queues (any thread).
    void Register(CScriptExecuter* executer);
    // FALSE when it was not registered.
    BOOL Unregister(CScriptExecuter* executer);
    bool IsRegistered(CScriptExecuter* executer);
    size_t RegisteredCount();
    void QueueRun(CScriptExecuter* executer);
    bool IsQueuedToRun(CScriptExecuter* executer);
    void QueueChangedVariables(CScriptExecuter* executer);
    void QueueSyncSwitch(CScriptExecuter* executer, BOOL value);
    void QueueSyncInput(CScriptExecuter* executer);
    void QueueForcedDisable(CScriptExecuter* executer);
    // Takes the executer out of every queue (it is going).
    void Forget(CScriptExecuter* executer);

    bool IsQuitting() const { return m_bQuitting; }
    bool IsShared() const { return m_bShared; }
    bool HasDoneSetup() const { return m_bSetupDone; }

private:
    void OnQuitProcessingMessage(WPARAM, LPARAM);
    void OnWorkSwitchMessage(WPARAM wParam, LPARAM);
    void QuitProcessing();
    bool Enqueue(std::list<CScriptExecuter*>& queue, CScriptExecuter* executer);
    CScriptExecuter* TakeFirst(std::list<CScriptExecuter*>& queue);
    CScriptExecuter* TakeFirstReadyToRun();
    std::list<CScriptExecuter*> RegisteredSnapshot();

    std::recursive_mutex m_registrationLock;
    std::list<CScriptExecuter*> m_registered;
    std::mutex m_workLock;
    std::list<CScriptExecuter*> m_active;
    std::list<CScriptExecuter*> m_syncSwitchQueue;
    std::list<BOOL> m_syncSwitchValues;
    std::list<CScriptExecuter*> m_syncInputQueue, m_setupQueue, m_runQueue, m_disableQueue;
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bQuitRequested{false};
    std::atomic<bool> m_bQuitting{false};
    const bool m_bShared;
    std::atomic<bool> m_bSetupDone{false};
    bool m_bComInitialized = false;

    DECLARE_THREAD_MESSAGE_MAP()
};
