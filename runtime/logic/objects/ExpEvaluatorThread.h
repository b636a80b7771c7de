// CExpEvaluatorThread: the expression manager of a project. When the
// variable database finds no variable for a text, the manager makes a
// computed variable for it, evaluates the text once on its own thread, and
// from then on re-evaluates it whenever a variable it uses changes. An
// indexed expression ("Arr[Idx]") works both ways: it follows the element,
// and writing the computed variable writes the element.
#pragma once

#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CEvaluatorObj;
class CParserVarUsedObj;
class CWdeDoc;

enum : UINT {
    WM_EXP_EVALUATE_PLAIN = 0x800A,
    WM_EXP_EVALUATE_INDEXED = 0x800B,
};

class CExpEvaluatorThread : public CSafeWinThreadPointer, public CPropertyBaseUpdater {
    DECLARE_DYNCREATE(CExpEvaluatorThread)
public:
    CExpEvaluatorThread();
    CExpEvaluatorThread(CWdeDoc* document, CDBVariableDoc* database);
    ~CExpEvaluatorThread() override;

    // ---- any thread
    // The computed variable of an expression text, or null (not an
    // expression, failed, or rejected before). Blocks until the manager has
    // evaluated the text once, at most RegisterTimeoutMs.
    CDBVariableObj* RegisterExpression(const CString& text, CDBVariableObj* arrayTemplate);
    CString GetExpressionVariableName(const CString& text);
    // Changes are queued or being worked off.
    bool IsBusy();
    // An above-normal priority of the thread goes to normal until its queue
    // is empty again (a screen waits for the expressions meanwhile).
    void LowerPriorityWhileBusy();
    // The registered expressions now and at most so far.
    std::pair<UINT, UINT> ExpressionCounts();
    // A registrar is waiting for its answer.
    bool HasPendingRegistrations();
    // Waits (with a time-out) until the thread has made its engines.
    bool WaitReady(DWORD timeoutMs);

    // ---- the property-owner part
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 52; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return Document; }

    // ---- the thread
    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL OnIdle(LONG count) override;
    // Sets the stop flag and wakes the thread, which quits once its engines
    // are idle; refused while another thread pins it.
    BOOL PostQuit() override;

    CWdeDoc* Document = nullptr;
    CDBVariableDoc* Database = nullptr;
    DWORD RegisterTimeoutMs = 10000;
    // Pause before each re-evaluation.
    DWORD EvaluationPauseMs = 10;

    struct Request;

protected:
    void OnEvaluatePlain(WPARAM, LPARAM);
    void OnEvaluateIndexed(WPARAM, LPARAM);
    DECLARE_THREAD_MESSAGE_MAP()

private:
    void EvaluatePlain(Request& request);
    void EvaluateIndexed(Request& request);
    void Reevaluate(const CString& text, CDBVariableObj* changed);
    // Writes the evaluation of text into target; FALSE with the message
    // logged when it failed.
    BOOL EvaluateInto(const CString& text, CDBVariableObj* target, const WORD* quality, bool logAlways);
    BOOL EvaluateValue(const CString& text, VARIANT* result, bool logAlways);
    CDBVariableObj* ElementOf(const CString& arrayName, const CString& indexName, const CString& expression,
                              CDBVariableObj** indexVariable);
    void LogError(const CString& error, const CString& expression);
    void RestorePriority();
    void ReleaseAll();

    CEvaluatorObj* m_evaluator = nullptr;
    CParserVarUsedObj* m_parser = nullptr;
    std::mutex m_tableLock, m_rejectLock, m_queueLock, m_registerLock, m_readyLock, m_priorityLock;
    std::condition_variable m_readyChanged;
    bool m_ready = false;
    std::map<CString, std::vector<CDBVariableObj*>> m_usedVariables;
    std::map<CString, CDBVariableObj*> m_computedVariables;
    UINT m_peakExpressions = 0;
    std::map<CDBVariableObj*, CString> m_dependents;
    std::map<CString, CString> m_indexKeys;
    CStringList m_rejected;
    std::vector<CDBVariableObj*> m_changeQueue;
    bool m_queuePosted = false;
    int m_savedPriority = THREAD_PRIORITY_NORMAL;
    bool m_priorityLowered = false;
    std::atomic<bool> m_stopping{false};
    // Registrations waiting for an answer; a stop wakes them at once, so
    // that their pins do not hold the stop off while the thread is busy.
    std::mutex m_pendingLock;
    std::vector<std::shared_ptr<Request>> m_pending;
    bool m_refuseRegistrations = false;
    void CancelRegistrations();
    bool m_comInitialized = false;
};

// The project's logic start and stop of its expression manager: installs
// into the database the registrar that creates the manager on the first
// expression, and stops and deletes it (with its computed variables' marks)
// at project stop.
void StartExpressionEvaluator(CWdeDoc* document, CDBVariableDoc* database);
// A manager that does not end within timeoutMs is kept and deleted by a
// later start or stop once it has ended.
void StopExpressionEvaluator(CDBVariableDoc* database, DWORD timeoutMs = 10000);
// Managers that did not end at their stop and are not deleted yet.
size_t KeptExpressionManagers();
// The running manager of the database, or null (tests).
CExpEvaluatorThread* GetExpressionEvaluator(CDBVariableDoc* database);
// Calls work with the database's manager pinned, so that a stop meanwhile
// waits; false when there is none or it stops already.
bool WithExpressionEvaluator(CDBVariableDoc* database, const std::function<void(CExpEvaluatorThread&)>& work);
