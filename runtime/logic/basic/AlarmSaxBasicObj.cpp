// The alarm threshold's engine wrapper and its per-thread pool.
#include "platform/platform.h"

#include "runtime/logic/basic/AlarmSaxBasicObj.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logic/basic/PooledBasicObj.h"
#include "platform/ui/WinUser.h"
#include "platform/win32/MessageQueue.h"

#include "runtime/logic/objects/CodeFile.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

// The table goes to the shared string registry, so its text can be fetched by number. The
// placeholders take, in order, a text, two numbers and a text: the code's name, line, offset and
// error text.
const StringResource kAlarmScriptStrings[] = {
    {365, u"Error executing Basic Script '%s' (line %d, offset %d) : \n\n\n\t%s"},
};

// Each engine's constructor calls this on whatever thread makes it; call_once lets the table be
// registered a single time and makes a second thread wait until that is done.
void RegisterAlarmScriptStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kAlarmScriptStrings); });
}

CFixedHeapClass& AlarmScriptHeap() {
    static CFixedHeapClass heap(u"AlarmSaxBasicObj", false, 16552);
    return heap;
}

// Thread id -> that thread's idle engines. Each thread touches only its own
// entry; the lock guards the map itself.
std::mutex g_poolLock;
// Callers hold g_poolLock. The lists are held by pointer and outlive the lock, so the owning
// thread goes on using its list while other threads add entries to the map.
std::unordered_map<DWORD, std::list<CAlarmSaxBasicObj*>*>& PoolMap() {
    static std::unordered_map<DWORD, std::list<CAlarmSaxBasicObj*>*> map;
    return map;
}

// The first tick of the Escape key held down, shared by every alarm engine.
std::atomic<DWORD> g_escapeFirstTick{0};
std::atomic<BOOL (*)(CAlarmThresholdObject&)> g_administratorLogOn{nullptr};

// Null for an engine without an owner, as it is while idle in the pool, so callers test the
// result.
IAlarmProject* ProjectOf(CAlarmThresholdObject* owner) { return owner ? owner->GetProject() : nullptr; }

}  // namespace

void SetAlarmScriptAdministratorLogOn(BOOL (*logOn)(CAlarmThresholdObject& owner)) { g_administratorLogOn = logOn; }

CAlarmSaxBasicObj::CAlarmSaxBasicObj() { RegisterAlarmScriptStrings(); }

CAlarmSaxBasicObj::~CAlarmSaxBasicObj() { ReleaseHandlers(); }

// The limit is read from the settings when no engine is alive. A changed setting therefore takes
// effect with the first engine made after the last one is gone, not while some are in use.
void* CAlarmSaxBasicObj::operator new(size_t size) {
    CFixedHeapClass& heap = AlarmScriptHeap();
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nAlarmScriptHeap);
    return heap.Allocate(size);
}

void CAlarmSaxBasicObj::operator delete(void* p) {
    if (p) AlarmScriptHeap().Release(p);
}

UINT CAlarmSaxBasicObj::GetLiveCount() { return AlarmScriptHeap().LiveCount(); }
UINT CAlarmSaxBasicObj::GetPeakCount() { return AlarmScriptHeap().PeakCount(); }

// The handler maps are left alone here; ReleaseThreshold empties them before the engine goes back
// to the pool.
void CAlarmSaxBasicObj::Reset(CAlarmThresholdObject* owner) {
    m_reserved1 = m_reserved2 = 0;
    m_outputTargets = 0;
    m_running = m_paused = m_inErrorAlert = false;
    m_uiFreeDefault = m_modalDialog = m_uiFree = false;
    m_escapeCount = 0;
    m_flag = true;
    m_lineOffset = 1;
    m_owner = owner;
}

// Clearing the maps destroys the dispatch drivers, and each driver releases the COM object it
// holds.
void CAlarmSaxBasicObj::ReleaseHandlers() {
    m_eventHandlers.clear();
    m_variableHandlers.clear();
}

// m_uiFree goes back to its default here, so a release by Escape, Pause or Pending lasts until the
// next Begin.
void CAlarmSaxBasicObj::Begin() {
    m_uiFree = m_uiFreeDefault;
    m_running = true;
    m_paused = false;
    m_inErrorAlert = false;
}

void CAlarmSaxBasicObj::End() {
    m_running = false;
    m_paused = false;
}

void CAlarmSaxBasicObj::DebugPrint(LPCTSTR text) {
    if (!m_outputTargets) return;
    if (IAlarmProject* project = ProjectOf(m_owner)) project->AddSysLogMessage(CString(text), m_outputTargets);
}

// The window pointer is loaded once, so the test and the call use the same value even if another
// thread changes it in between.
void CAlarmSaxBasicObj::DebugTrace(LPCTSTR text) {
    CGlobalData& g = GetGlobalData();
    if (!g.m_bBasicScriptTrace) return;
    if (IOutputWindow* out = g.m_pOutputWnd.load()) out->AddPageLine(IDS_PAGE_SCRIPT_TRACE, CString(text), -1);
}

// Works in two states. With m_uiFree set it runs the thread's idle work and pumps messages.
// Otherwise it watches the Escape key, if the settings allow it, and sets m_uiFree after enough
// calls found the key down; pumping then starts with the next call.
void CAlarmSaxBasicObj::DoEvents() {
    if (m_uiFree) {
        if (CWinThread* thread = AfxGetThread()) thread->OnIdle(0);
        PumpScriptMessages();
        return;
    }
    if (!GetGlobalData().m_bEscapeKeyDownFreeUI) return;
    if (GetAsyncKeyState(VK_ESCAPE) & 0x8000) {
        const DWORD now = GetTickCount();
        DWORD first = g_escapeFirstTick.load();
        // 0 means that no press is being timed, so a tick count of exactly 0 is stored as 1.
        if (first == 0) g_escapeFirstTick = first = now ? now : 1;
        // Unsigned subtraction stays right when the tick count wraps: first 0xFFFFFF00 and now
        // 0x00000100 give 512 ms. Past 1000 ms the count starts again, and the present call counts
        // as 1.
        if (now - first > 1000) {
            g_escapeFirstTick = 0;
            m_escapeCount = 0;
        }
        // The fifth counted call releases the user interface: calls at ticks 5000, 5200, 5400,
        // 5600 and 5800 with the key down count 1 to 5, and the last one gets past this test.
        if (++m_escapeCount > 4) {
            IAlarmProject* project = ProjectOf(m_owner);
            if (project && project->IsPasswordManagementOn()) {
                auto logOn = g_administratorLogOn.load();
                // Under password management a missing log-on function, a missing owner or a
                // refused log-on leaves m_uiFree false.
                if (!logOn || !m_owner || !logOn(*m_owner)) return;
            }
            m_uiFree = true;
        }
    } else if (m_escapeCount > 0) {
        // A call that finds the key up takes one count back, so short taps spread over many calls
        // do not add up.
        --m_escapeCount;
    }
}

// While m_inErrorAlert is set, Usable refuses the engine, so no further handler is started on it
// during the report. The old value is put back at the end, which keeps a nested alert from
// clearing the flag of the outer one.
void CAlarmSaxBasicObj::ErrorAlert() {
    const bool saved = m_inErrorAlert;
    m_inErrorAlert = true;
    try {
        CString text;
        GetErrorText(text);
        if (!text.IsEmpty()) {
            // A cancel by the user is not reported as an error; the engine is enabled again so
            // that later events can run.
            if (text.Find(u"User pressed cancel.") >= 0) {
                SetEnabled(TRUE);
            } else {
                CString caption;
                GetCaption(caption);
                const SHORT offset = GetErrorOffset();
                if (offset != -1) {
                    const LONG line = GetErrorLine() - m_lineOffset;
                    const CString message =
                        FormatScriptErrorText(caption, GetCodeFileOf(m_owner), line, LONG(offset), text);
                    DebugPrint(message);
                    // A script error always reaches the System page, also
                    // when the code's own output is switched off there.
                    if (!(m_outputTargets & 4)) GetGlobalData().LogSystemText(message, LOG_COLOUR_ALARM);
                }
            }
        }
    } catch (CException* e) {
        // A failure while reading the error details is dropped here, so the flag below is still
        // restored.
        e->Delete();
    }
    m_inErrorAlert = saved;
}

void CAlarmSaxBasicObj::ModalDialog(BOOL entering) {
    m_modalDialog = entering != FALSE;
    // The window with the focus is told to give up mouse capture and similar modes before a dialog
    // takes over.
    if (entering)
        if (HWND focus = GetFocus()) SendMessage(focus, WM_CANCELMODE, 0, 0);
}

void CAlarmSaxBasicObj::OverrideModalWindowOwner(HWND& owner) { owner = nullptr; }

// m_uiFree is set as well, so that DoEvents pumps messages while the code is paused. Resume clears
// m_paused alone.
void CAlarmSaxBasicObj::Pause() {
    m_paused = true;
    m_uiFree = true;
}

void CAlarmSaxBasicObj::Pending() { m_uiFree = true; }
void CAlarmSaxBasicObj::Resume() { m_paused = false; }
HWND CAlarmSaxBasicObj::WindowHandle() { return nullptr; }

// Handles names that start with an asterisk: "*Common" looks up the script resource "Common" in
// the project's document. Returns 0 with the code filled in, or 1 with it empty.
SHORT CAlarmSaxBasicObj::ReadMacro(LPCTSTR name, CString& code) {
    code.Empty();
    if (!name || name[0] != u'*') return 1;
    IAlarmProject* project = ProjectOf(m_owner);
    CString text;
    if (!project || !LookupScriptResourceCode(project->GetDocument(), CString(name + 1), text)) return 1;
    code = text;
    return 0;
}

// The exception stays the caller's to delete. A null or a stop exception is ignored, since
// stopping a script is no error.
void CAlarmSaxBasicObj::HandleDispatchException(CException* exception) {
    if (!exception || IsBasicStopException(exception)) return;
    const SHORT saved = m_lineOffset;
    // With an offset of 0, a line number that ErrorAlert works out during the base call is not
    // shifted.
    m_lineOffset = 0;
    try {
        CWW_BasicBaseObj::HandleDispatchException(exception);
    } catch (CException* e) {
        e->Delete();
    }
    m_lineOffset = saved;
}

// ---- the per-thread pool ----------------------------------------------------------------------

std::list<CAlarmSaxBasicObj*>& GetThreadAlarmScriptPool() {
    std::lock_guard<std::mutex> guard(g_poolLock);
    // The reference is to the map's own slot, which is null when the thread is new, so the list
    // made below is stored in the map.
    auto*& list = PoolMap()[GetCurrentThreadId()];
    if (!list) list = new std::list<CAlarmSaxBasicObj*>;
    return *list;
}

bool HasThreadAlarmScriptPool() {
    std::lock_guard<std::mutex> guard(g_poolLock);
    // count is used because operator[] would create the entry being asked about.
    return PoolMap().count(GetCurrentThreadId()) != 0;
}

CAlarmSaxBasicObj* AcquireThreadAlarmScriptObject(CAlarmThresholdObject* owner) {
    std::list<CAlarmSaxBasicObj*>& pool = GetThreadAlarmScriptPool();
    if (pool.empty()) {
        auto* made = new CAlarmSaxBasicObj;
        made->Reset(nullptr);
        // The list owns the engine before it is set up, so ReleaseThreadBasicObjects still finds
        // it if the set-up throws.
        pool.push_back(made);
        PreparePooledEngine(*made);
    }
    // Engines are taken at the front and given back at the end, so the one idle longest is used
    // first.
    CAlarmSaxBasicObj* object = pool.front();
    pool.pop_front();
    object->Reset(owner);
    if (owner) {
        CString name, type;
        owner->GetObjectInfo(name, type, TRUE);
        // The caption names the threshold in error messages; failing to set it does not stop the
        // engine from being used.
        try {
            object->SetCaption(name);
        } catch (CException* e) {
            e->Delete();
        }
    }
    return object;
}

void ReleaseThreadBasicObjects() {
    std::list<CAlarmSaxBasicObj*>* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_poolLock);
        auto it = PoolMap().find(GetCurrentThreadId());
        if (it == PoolMap().end()) return;
        list = it->second;
        // The entry leaves the map under the lock, and the engines are deleted after it is
        // released, so other threads need not wait for that. Engines still held by a threshold are
        // not in this list and are not deleted here.
        PoolMap().erase(it);
    }
    if (!list) return;
    for (CAlarmSaxBasicObj* object : *list) DeleteBasicObject(object);
    delete list;
}
