// The IL logic thread: round-robin slices of the registered programs.
#include "platform/platform.h"

#include "runtime/logic/il/ILLogicThread.h"

#include "platform/win32/Thread.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/il/ILInterpreter.h"
#include "runtime/logic/il/ILStrings.h"

#include <algorithm>

// Shares one thread among several IL programs by running one slice in each idle pass that has
// work. m_lock guards the list, the turn position and m_executing, but it is not held during a
// slice, so programs can be added or removed meanwhile. RemoveLogic therefore unlists a program
// first and then polls until its slice is over.
IMPLEMENT_DYNCREATE(CILLogicThread, CSafeWinThreadPointer)

CILLogicThread::~CILLogicThread() = default;

BOOL CILLogicThread::InitInstance() {
    RegisterILStrings();
    plat::SetThreadName(ProjectThread ? "shmi-ilproject" : "shmi-ilobjects");
    {
        std::lock_guard guard(m_lock);
        m_position = 0;
        m_executing = nullptr;
    }
    return CSafeWinThreadPointer::InitInstance();
}

void CILLogicThread::AddLogic(CILCode* program) {
    if (!program) return;
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        if (std::find(m_programs.begin(), m_programs.end(), program) != m_programs.end()) return;
        m_programs.push_back(program);
        wake = m_programs.size() == 1;
    }
    // Only the step from an empty list to one program needs a wake-up; it is posted after the lock
    // is released.
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

BOOL CILLogicThread::RemoveLogic(CILCode* program, DWORD timeoutMs) {
    {
        std::lock_guard guard(m_lock);
        // Unlisting comes before the wait, so no new slice of this program can begin while the
        // loop polls.
        m_programs.erase(std::remove(m_programs.begin(), m_programs.end(), program), m_programs.end());
        m_position = 0;
    }
    const DWORD start = GetTickCount();
    for (;;) {
        {
            std::lock_guard guard(m_lock);
            if (m_executing != program) return TRUE;
        }
        if (GetTickCount() - start >= timeoutMs) break;
        Sleep(10);
    }
    CString name, type;
    program->GetOwnerInfo(name, type);
    GetGlobalData().LogSystemMessage(IDS_IL_REMOVE_TIMEOUT, LOG_COLOUR_ALARM, name, type, timeoutMs);
    return FALSE;
}

bool CILLogicThread::IsListed(CILCode* program) {
    std::lock_guard guard(m_lock);
    return std::find(m_programs.begin(), m_programs.end(), program) != m_programs.end();
}

size_t CILLogicThread::GetProgramCount() {
    std::lock_guard guard(m_lock);
    return m_programs.size();
}

BOOL CILLogicThread::RunNextSlice() {
    CILCode* program;
    {
        std::lock_guard guard(m_lock);
        if (m_programs.empty()) return FALSE;
        if (m_position >= m_programs.size()) m_position = 0;
        program = m_programs[m_position++];
        // Set under the same lock as the choice; otherwise RemoveLogic could report the program
        // idle just before its slice starts.
        m_executing = program;
    }
    RunILSlice(*program);
    // Read while m_executing still names the program; once that is cleared, a waiting RemoveLogic
    // returns and its caller may free it.
    if (const uint32_t scan = program->Machine.time) CycleTime = scan;
    {
        std::lock_guard guard(m_lock);
        m_executing = nullptr;
    }
    return TRUE;
}

BOOL CILLogicThread::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() <= 0) return base;
    if (ProjectThread && !(Project && Project->IsILProjectRunning())) return base;
    if (!RunNextSlice()) return base;
    Sleep(GetGlobalData().m_nILSleep);
    // TRUE asks for another idle pass, which runs the next program.
    return TRUE;
}
