// The project's IL logic threads and its own IL program: creation of the
// threads on demand, adding and removing programs, and the document's start,
// run and stop steps for them.
#include "platform/platform.h"

#include "runtime/app/ProjectIL.h"

#include "platform/win32/Thread.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/StartupProject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/il/ILCodeHost.h"
#include "runtime/logic/il/ILStrings.h"

// Registers the IL strings first, so they are in place before this object reads a program or
// starts a thread.
CProjectIL::CProjectIL(CWdeDoc* document) : m_document(document) { RegisterILStrings(); }

// The threads go before the program: once DestroyThreads has emptied both slots, DeleteCode finds
// no project thread to ask and frees the program directly.
CProjectIL::~CProjectIL() {
    DestroyThreads();
    DeleteCode();
}

int CProjectIL::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_document ? m_document->GetProjectName() : CString();
    typeText = u"Project";
    return 0;
}

CString CProjectIL::GetCodeFileName() {
    return m_document ? CWdeDoc::GetSectionPath(m_document->GetPathName(), SECTION_LOGICANDSCRIPTS) : CString();
}

CDBVariableDoc* CProjectIL::GetILDatabase() { return m_document ? m_document->GetDatabase() : nullptr; }

LONG CProjectIL::GetILProjectBuild() { return m_document ? m_document->Build : -1; }

bool CProjectIL::IsILProjectRunning() { return m_document && m_document->IsRunningFlagSet(); }

// The lock makes check and creation one step: of two callers at the same time, the second finds
// the slot filled and gets TRUE instead of making a second thread. FALSE means that the project is
// not running or the thread could not be created.
BOOL CProjectIL::StartThread(bool projectThread) {
    std::lock_guard guard(m_lock);
    std::atomic<CILLogicThread*>& slot = projectThread ? m_projectThread : m_objectThread;
    if (slot.load()) return TRUE;
    if (!m_document || m_document->RunningWord() == 0) return FALSE;
    auto* thread = new CILLogicThread();
    thread->Project = this;
    thread->ProjectThread = projectThread;
    // Created suspended, so that the priority is set and the slot filled before the thread
    // executes anything.
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemMessage(IDS_IL_THREAD_FAILED, LOG_COLOUR_NORMAL);
        return FALSE;
    }
    // The CE scale runs from 0 (most urgent) to 255, with 251 as normal, so the default of 250
    // lies one step above normal. The object thread keeps the priority it was created with.
    if (projectThread)
        CeSetThreadPriority(thread->m_hThread, int(GetKivXCEApp().GetProfileInt(u"General", u"ILLogicPriority", 250)));
    slot = thread;
    thread->ResumeThread();
    // A thread created on demand in a project that is already fully started gets its work signal
    // here. With either bit still missing it is left unsignalled, and SignalThreads can wake it
    // later.
    const BYTE state = m_document->GetRunState();
    if ((state & RUNSTATE_STARTED) && (state & RUNSTATE_MANAGERS_RUNNING)) thread->SignalWork(TRUE);
    return TRUE;
}

void CProjectIL::SignalThreads() {
    for (bool project : {true, false}) {
        CLockThreadPointer pin(GetThread(project));
        if (pin.IsPinned()) pin.Get()->SignalWork(TRUE);
    }
}

// Asks both threads to quit and returns at once; WaitThreadsStopped collects them afterwards. The
// pin keeps each thread object alive during the call.
void CProjectIL::RequestStopThreads() {
    for (bool project : {true, false}) {
        CLockThreadPointer pin(GetThread(project));
        if (!pin.IsPinned()) continue;
        if (m_document) m_document->ShowStatus(project ? IDS_IL_STOPPING_PROJECT : IDS_IL_STOPPING);
        pin.Get()->PostQuit();
    }
}

// Made to be called repeatedly: FALSE means a thread is still ending and the caller must come
// back, TRUE that both slots are empty. The project thread is handled first, and the object thread
// is not looked at until that one is gone or given up.
BOOL CProjectIL::WaitThreadsStopped() {
    for (bool project : {true, false}) {
        std::atomic<CILLogicThread*>& slot = project ? m_projectThread : m_objectThread;
        CILLogicThread* thread = slot.load();
        if (!thread) continue;
        {
            // The quit request is repeated on each call, so the stop also works without an earlier
            // RequestStopThreads. The inner block releases the pin before the delete further down.
            CLockThreadPointer pin(thread);
            if (pin.IsPinned()) thread->PostQuit();
        }
        if (!thread->IsTerminated()) {
            const DWORD now = GetTickCount();
            // Zero stands for "no wait begun", so a tick count of 0 is stored as 1. The start time
            // is kept between calls and shared by both threads. The unsigned difference survives
            // the counter's wrap: from 0xFFFFFF00 to 0x00000100 gives 0x200, or 512 ms.
            if (m_waitStart == 0) m_waitStart = now ? now : 1;
            if (now - m_waitStart < kThreadExitTimeoutMs) {
                bool& shown = m_waitShown[project ? 0 : 1];
                if (!shown && m_document) m_document->ShowStatus(project ? IDS_IL_WAITING_PROJECT : IDS_IL_WAITING);
                shown = true;
                return FALSE;
            }
            // The stop goes on without it; the object is left to the process
            // end, as deleting it would pull its state from under it.
            GetGlobalData().LogSystemMessage(IDS_IL_THREAD_STUCK, LOG_COLOUR_ALARM, kThreadExitTimeoutMs);
            slot = nullptr;
            continue;
        }
        // Gives the system thread time to leave its last code before its object is deleted.
        WaitForSingleObject(thread->m_hThread, kThreadExitTimeoutMs);
        slot = nullptr;
        delete thread;
    }
    m_waitStart = 0;
    m_waitShown[0] = m_waitShown[1] = false;
    return TRUE;
}

// The blocking counterpart of WaitThreadsStopped. The exchange empties the slot before the wait,
// so later lookups get no pointer to a thread that is ending. Each thread has its own full time
// limit.
void CProjectIL::DestroyThreads() {
    for (bool project : {true, false}) {
        std::atomic<CILLogicThread*>& slot = project ? m_projectThread : m_objectThread;
        CILLogicThread* thread = slot.exchange(nullptr);
        if (!thread) continue;
        if (thread->WaitForExit(kThreadExitTimeoutMs, 250)) {
            delete thread;
        } else {
            // Deleting a thread object that still runs would pull its state
            // from under it; it is left to the process end instead.
            GetGlobalData().LogSystemMessage(IDS_IL_THREAD_STUCK, LOG_COLOUR_ALARM, kThreadExitTimeoutMs);
        }
    }
}

// An existing program object is refilled in place; a new one is published after it has loaded.
// Empty program text means the project has none, so a new object is dropped and an existing one
// goes through DeleteCode, which first takes it off the thread.
void CProjectIL::ReadCode(markup::CMarkupArchive& ar) {
    CILCode* code = Code.load();
    if (!code) code = new CILCode();
    // The program's elements come after the project script's; search from
    // the first element of the section.
    ar.ResetMainPos();
    code->SerializeXML(ar);
    if (code->ILCode.IsEmpty()) {
        if (code != Code.load())
            delete code;
        else
            DeleteCode();
        return;
    }
    Code = code;
}

void CProjectIL::DeleteCode() {
    CILCode* code = Code.load();
    if (!code) return;
    CLockThreadPointer pin(GetThread(true));
    if (pin.IsPinned() && !static_cast<CILLogicThread*>(pin.Get())->RemoveLogic(code)) return;  // still running: kept
    Code = nullptr;
    delete code;
}

// ---- The document's IL services ------------------------------------------------------------

CILCode* CWdeDoc::GetILCode() const { return m_pIL ? m_pIL->Code.load() : nullptr; }

// The recursion ends at the document without a parent, so a grandchild's programs also land on the
// topmost project's threads.
CWdeDoc* CWdeDoc::GetILHandlingDocument() {
    // The document keeps no record of whether a child project may start by
    // itself, so a child's programs run on its parent's threads.
    return m_pParent ? m_pParent->GetILHandlingDocument() : this;
}

BOOL CWdeDoc::StartProjectILLogicThread() { return m_pIL && m_pIL->StartThread(true); }

BOOL CWdeDoc::StartObjectILLogicThread() { return m_pIL && m_pIL->StartThread(false); }

namespace {
// The result of the start is not checked, because the pin below shows whether a thread exists.
// Returns 1 once the program is handed over, otherwise 0.
LONG AddTo(CWdeDoc& document, CProjectIL* il, bool project, CILCode* program) {
    if (!il || !program) return 0;
    if (project)
        document.StartProjectILLogicThread();
    else
        document.StartObjectILLogicThread();
    CLockThreadPointer pin(il->GetThread(project));
    if (!pin.IsPinned()) return 0;
    static_cast<CILLogicThread*>(pin.Get())->AddLogic(program);
    return 1;
}

// 0 covers both "no thread" and "the thread did not release it". Callers that must tell these
// apart need a further test, as in StopProjectIL, or TakeOffObjectILLogic.
LONG RemoveFrom(CProjectIL* il, bool project, CILCode* program) {
    if (!il || !program) return 0;
    CLockThreadPointer pin(il->GetThread(project));
    if (!pin.IsPinned()) return 0;
    return static_cast<CILLogicThread*>(pin.Get())->RemoveLogic(program) ? 1 : 0;
}
}  // namespace

LONG CWdeDoc::AddILLogic(CILCode* program) {
    CWdeDoc* handler = GetILHandlingDocument();
    return AddTo(*handler, handler->m_pIL, false, program);
}

LONG CWdeDoc::RemoveILLogic(CILCode* program) { return RemoveFrom(GetILHandlingDocument()->m_pIL, false, program); }

// Unlike RemoveILLogic, this counts a missing thread as success. FALSE means the thread refused to
// let the program go, so the caller must keep it.
BOOL CWdeDoc::TakeOffObjectILLogic(CILCode* program) {
    CProjectIL* il = GetILHandlingDocument()->m_pIL;
    if (!il || !program) return TRUE;
    CLockThreadPointer pin(il->GetThread(false));
    if (!pin.IsPinned()) return TRUE;
    return static_cast<CILLogicThread*>(pin.Get())->RemoveLogic(program);
}

LONG CWdeDoc::AddProjectILLogic(CILCode* program) {
    CWdeDoc* handler = GetILHandlingDocument();
    return AddTo(*handler, handler->m_pIL, true, program);
}

LONG CWdeDoc::RemoveProjectILLogic(CILCode* program) {
    return RemoveFrom(GetILHandlingDocument()->m_pIL, true, program);
}

CString CWdeDoc::GetILCodeText(int& start, int& length) const {
    const CILCode* code = GetILCode();
    start = code ? int(code->StartSel) : 0;
    length = code ? int(code->SelLength) : 0;
    return code ? code->ILCode : CString();
}

// The comparison has to come before the assignments. A changed selection counts as a change too:
// the same text with start moved from 10 to 12 marks the project modified and drops the compiled
// code.
BOOL CWdeDoc::SetILCodeText(const CString& text, int start, int length) {
    if (!m_pIL) return FALSE;
    CILCode* code = m_pIL->Code.load();
    if (!code) {
        code = new CILCode();
        m_pIL->Code = code;
    }
    if (code->ILCode != text || code->StartSel != start || code->SelLength != length) {
        m_bModified = true;
        code->FreeCompiledCode();
    }
    code->ILCode = text;
    code->StartSel = start;
    code->SelLength = length;
    return TRUE;
}

// Child projects and safe mode do not start the project's own program. It reaches the thread after
// PrepareRun has succeeded.
void CWdeDoc::StartProjectIL() {
    CILCode* code = GetILCode();
    if (m_pParent || GetGlobalData().m_bSafeMode || !code) return;
    ShowStatus(IDS_IL_LOADING_PROJECT);
    if (m_pDialog) m_pDialog->StepIt();
    if (code->PrepareRun(m_pIL)) AddProjectILLogic(code);
}

// The program is taken off before the threads are asked to quit. A result of 0 from the removal
// may just mean there is no thread, hence the second test: the links are then cleared as well.
void CWdeDoc::StopProjectIL() {
    if (!m_pIL) return;
    if (CILCode* code = GetILCode()) {
        // A program still executing after the time-out keeps its links; they
        // go with the program when the threads have ended.
        if (RemoveProjectILLogic(code) || !m_pIL->GetThread(true)) code->ClearVariableLinks();
    }
    m_pIL->RequestStopThreads();
}

// ---- The programs of screens and objects ---------------------------------------------------

namespace {
// Without a project, adding fails but removing succeeds, as there is no thread to take the program
// from.
class CProjectObjectIL : public IObjectILThread {
public:
    bool AddProgram(CWdeDoc* project, CILCode* program) override {
        return project && project->AddILLogic(program) != 0;
    }
    bool RemoveProgram(CWdeDoc* project, CILCode* program) override {
        return !project || project->TakeOffObjectILLogic(program);
    }
};
}  // namespace

// The object is static because the host is given its address, which must stay valid after this
// function returns.
void InstallProjectCodeBlocks() {
    static CProjectObjectIL threads;
    InstallCodeBlockHost(&threads);
}
