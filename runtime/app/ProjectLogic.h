// CProjectLogic: the project document's events and scalings (definitions,
// run-time objects, their two worker threads) and the call points through
// which the expression evaluator and the schedulers start and stop with the
// project. The document owns one and drives it from its own steps.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/logic/objects/EventObject.h"
#include "runtime/logic/objects/ScalingObject.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CWdeDoc;
class CEventThread;
class CScalingThread;
namespace markup {
class CMarkupArchive;
}

// A manager of another logic part that starts and stops with the project:
// start (TRUE when it runs), one non-blocking stop step (TRUE once ended).
struct LogicManagerHooks {
    BOOL (*start)(CWdeDoc& project) = nullptr;
    BOOL (*stop)(CWdeDoc& project) = nullptr;
    // The run step's work signal (on) and the pre-stop step's (off).
    void (*signal)(CWdeDoc& project, BOOL on) = nullptr;
};

class CProjectLogic : public IEventProject, public IScalingProject {
public:
    explicit CProjectLogic(CWdeDoc* document);
    ~CProjectLogic() override;
    CProjectLogic(const CProjectLogic&) = delete;
    CProjectLogic& operator=(const CProjectLogic&) = delete;

    // ---- Definitions, read from the "Events" and "ListScaling" sections
    // (the archive inside the section's root).
    void LoadEvents(markup::CMarkupArchive& ar);
    // The run-time events as a list "EventList" of "Event" elements, the
    // form of the compiled events file; reading replaces them.
    void WriteRuntimeEvents(markup::CMarkupArchive& ar);
    void ReadRuntimeEvents(markup::CMarkupArchive& ar);
    void LoadScalings(markup::CMarkupArchive& ar);
    void DeleteContents();
    const std::vector<CEventObject*>& EventDefinitions() const { return m_eventDefinitions; }
    const std::vector<CScalingObject*>& ScalingDefinitions() const { return m_scalingDefinitions; }
    // Registers the section readers and the Event command; once per process.
    static void Install();

    // ---- The project's steps.
    // Builds and starts the run-time events and scalings, then the
    // evaluator and the schedulers. progress: show the progress texts.
    BOOL Start(bool progress);
    BOOL StartEvents(bool progress, bool createThread);
    // The run-time events made from the definitions, and their compiled file.
    std::vector<CEventObject*> CompileRunTimeEvents(bool progress);
    BOOL StartScalings(bool progress);
    // The run step raises the threads' work signal, the pre-stop step
    // withdraws it.
    void Run();
    void PreStop();
    // One non-blocking stop step: TRUE once every thread has ended.
    BOOL WaitStopped();

    // Queues the run-time event of that name; 1 when queued, else 0.
    LONG ExecuteEvent(const CString& name);
    CEventObject* FindRunTimeEvent(const CString& name);
    std::vector<CScalingObject*> GetRunTimeScalings() override;
    std::vector<CEventObject*> GetRunTimeEvents() override;

    // ---- Call points of the expression evaluator and the schedulers,
    // installed by the program once at start; without them nothing starts.
    static void SetExpressionEvaluatorHooks(const LogicManagerHooks& hooks);
    static void SetSchedulerHooks(const LogicManagerHooks& hooks);

    // ---- IEventProject, IScalingProject.
    CWdeDoc* GetDocument() override { return m_document; }
    CDBVariableDoc* GetDatabase() override;
    CEventThread* GetEventThread() override { return m_eventThread.load(); }
    CScalingThread* GetScalingThread() override { return m_scalingThread.load(); }
    void RemoveEventDefinition(CEventObject* event) override;
    void RemoveScalingDefinition(CScalingObject* scaling) override;

private:
    void DestroyRunTimeEvents();
    void DestroyRunTimeScalings();
    void ShowProgress(bool progress, UINT id);

    CWdeDoc* m_document;
    std::vector<CEventObject*> m_eventDefinitions, m_events;
    std::vector<CScalingObject*> m_scalingDefinitions, m_scalings;
    std::map<std::u16string, CEventObject*> m_eventMap;
    std::mutex m_listLock;  // the run-time lists as the threads' stops read them
    std::atomic<CEventThread*> m_eventThread{nullptr};
    std::atomic<CScalingThread*> m_scalingThread{nullptr};
    bool m_evaluatorStarted = false, m_schedulersStarted = false;
};
