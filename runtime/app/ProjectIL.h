// The project's IL logic: its own program, the two logic threads that run
// IL programs (the project's thread and the thread of screens and drawing
// objects) and the lock under which they are created. The object speaks for
// the project document towards the programs: it names the project in their
// messages, resolves their variables in its database and is the changer of
// the project program's writes.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/logic/il/ILLogicThread.h"
#include "runtime/logic/il/ILOwner.h"
#include "runtime/logic/objects/CodeFile.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <mutex>

class CWdeDoc;
class CILCode;
namespace markup {
class CMarkupArchive;
}

class CProjectIL : public CPropertyBaseUpdater, public IILCodeOwner, public IILThreadProject, public ICodeFileOwner {
public:
    explicit CProjectIL(CWdeDoc* document);
    ~CProjectIL() override;
    CProjectIL(const CProjectIL&) = delete;
    CProjectIL& operator=(const CProjectIL&) = delete;

    // ---- Towards the programs.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return -1; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return m_document; }
    CDBVariableDoc* GetILDatabase() override;
    LONG GetILProjectBuild() override;
    // FindILLocalReference keeps its default: the project's programs have no
    // local variables, only the database's.
    bool IsILProjectRunning() override;
    // The project's logic file, which holds its programs.
    CString GetCodeFileName() override;

    // ---- The threads.
    // Created when missing and the project runs; FALSE without a thread.
    BOOL StartThread(bool projectThread);
    CILLogicThread* GetThread(bool projectThread) const {
        return projectThread ? m_projectThread.load() : m_objectThread.load();
    }
    // Tells both threads that work is pending (the project runs).
    void SignalThreads();
    // Stop request of both threads, with the stop texts.
    void RequestStopThreads();
    // TRUE once both threads have ended and are deleted; FALSE while one
    // runs on, for at most kThreadExitTimeoutMs. The stop asks again and
    // again: the wait text of a thread is said once per stop.
    BOOL WaitThreadsStopped();
    // Ends both threads for good: the stop, a bounded wait, the deletion.
    void DestroyThreads();

    // ---- The project's own program (null when the project has none).
    std::atomic<CILCode*> Code{nullptr};
    // LogicAndScripts: reads the program; an empty text keeps none.
    void ReadCode(markup::CMarkupArchive& ar);
    void DeleteCode();

    // How long the stop of the document waits for a thread that will not end.
    static constexpr DWORD kThreadExitTimeoutMs = 30000;

private:
    CWdeDoc* m_document;
    std::mutex m_lock;  // the IL logic lock: creation of the threads
    std::atomic<CILLogicThread*> m_projectThread{nullptr};
    std::atomic<CILLogicThread*> m_objectThread{nullptr};
    DWORD m_waitStart = 0;  // first tick of the current stop's wait
    bool m_waitShown[2] = {false, false};  // the wait text said: project, object thread
};

// The code-block host of screens and objects, their programs run on the
// project's object logic thread.
void InstallProjectCodeBlocks();
