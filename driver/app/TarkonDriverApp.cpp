// The framework application's identity, version answers and the driver
// operations that a driver without jobs and stations gives.
#include "platform/platform.h"

#include "driver/app/TarkonDriverApp.h"

#include "driver/app/ConnectingDlg.h"

#include "driver/app/FrameworkHelpers.h"
#include "driver/app/Job.h"
#include "driver/app/Station.h"
#include "driver/app/WorkThread.h"
#include "platform/mfc/Exception.h"
#include "driver/lib/DriverLibrary.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Holds a plain pointer that SetDriverApp overwrites without deleting the earlier object, so
// ownership stays with the caller. It is null until the first SetDriverApp call.
CTarkonDriverApp* g_app = nullptr;

}  // namespace

CTarkonDriverApp* GetDriverApp() { return g_app; }

void SetDriverApp(CTarkonDriverApp* app) { g_app = app; }

// The event delivery of the framework: waits for the first collected name,
// then the event delay, then delivers (the window timer of the platform the
// framework was written for).
class CEventSinkThread : public tarkon::CSafeWinThreadPointer {
public:
    explicit CEventSinkThread(CTarkonDriverApp& app) : m_app(app) {
        // m_arm resets itself when a wait consumes it, so several Arm calls before the next wait
        // count as one. m_stop is a manual-reset event and stays signalled, so both waits in Run
        // see the same Stop call.
        m_arm = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~CEventSinkThread() override {
        CloseHandle(m_arm);
        CloseHandle(m_stop);
    }
    BOOL InitInstance() override { return TRUE; }
    int Run() override {
        plat::SetThreadName("DriverEventSink");
        const HANDLE both[2] = {m_stop, m_arm};
        for (;;) {
            // m_stop comes first in the array because the wait reports the lowest signalled index:
            // when both events are set, the stop wins. A failed wait also ends the loop.
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
            // This wait is the event delay itself. A timeout after eventDelay milliseconds (100 by
            // default) means that no stop came and the names can be delivered; a stop cuts the
            // delay short.
            if (WaitForSingleObject(m_stop, m_app.eventDelay) != WAIT_TIMEOUT) break;
            m_app.DeliverEvents();
        }
        return 0;
    }
    void Arm() { SetEvent(m_arm); }
    void Stop() { SetEvent(m_stop); }

private:
    CTarkonDriverApp& m_app;
    HANDLE m_arm;
    HANDLE m_stop;
};

CTarkonDriverApp::CTarkonDriverApp() = default;

CTarkonDriverApp::~CTarkonDriverApp() {
    // The event thread calls back into this object, so it is joined before any member goes. Jobs
    // go before stations, which leaves RemoveAllStations no job to detach.
    StopEventSink();
    RemoveAllJobs();
    RemoveAllStations();
}

// Derives the driver name from the module path: "C:\drv.v2\plc.dll" gives "plc". The dot is cut
// only when it lies behind the last separator, so "C:\drv.v2\plc" also gives "plc" and the
// folder's dot does no harm.
BOOL CTarkonDriverApp::InitInstance(const std::u16string& modulePath) {
    m_modulePath = modulePath;
    std::u16string name = modulePath;
    size_t dot = name.rfind(u'.');
    size_t slash = name.find_last_of(u"\\/");
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) name.erase(dot);
    slash = name.find_last_of(u"\\");
    if (slash == std::u16string::npos) slash = name.find_last_of(u"/");
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    m_driverName = name;
    // The driver's dialog resources, for the windows its stations open (the
    // module's own copy of the window system has no other).
    plat::SetDialogTemplateResolver(&tarkon::DriverDialogTemplate);
    return TRUE;
}

int CTarkonDriverApp::ExitInstance() {
    ShutDown();
    return 0;
}

// No separator is inserted, so a folder must end with one: "C:\cfg\" with driver name "plc" and
// ".drvsettings" gives "C:\cfg\plc.drvsettings". An empty folder gives a relative path.
std::u16string CTarkonDriverApp::BuildPath(const std::u16string& folder, const std::u16string& extension) const {
    return folder + m_driverName + extension;
}

DWORD CTarkonDriverApp::GetVersionNumber() const {
    shmi_driver_lib::ModuleVersionInfo info;
    if (!shmi_driver_lib::FindModuleVersion(plat::ToLatin1LowByte(m_driverName), info)) return 0;
    DWORD ms = DWORD(info.version[0]) << 16 | info.version[1];
    DWORD ls = DWORD(info.version[2]) << 16 | info.version[3];
    return ms * 256 + ls;
}

// The return value does not depend on the buffer, so a null buffer asks for the number alone:
// version 2.5 gives 2 * 65536 + 5 = 131077. An unknown module gives 0 and an empty text.
INT CTarkonDriverApp::GetDriverVersion(LPWSTR buffer, INT capacity) {
    shmi_driver_lib::ModuleVersionInfo info;
    bool known = shmi_driver_lib::FindModuleVersion(plat::ToLatin1LowByte(m_driverName), info);
    if (buffer && capacity > 0) {
        std::u16string text;
        if (known)
            for (unsigned char c : info.productName) text.push_back(char16_t(c));
        // One character is kept for the terminator: with capacity 5, a six-letter name is cut to
        // four letters and a zero.
        size_t n = std::min(text.size(), size_t(capacity - 1));
        std::copy(text.begin(), text.begin() + n, buffer);
        buffer[n] = 0;
    }
    return known ? INT(DWORD(info.version[0]) << 16 | info.version[1]) : 0;
}

INT CTarkonDriverApp::SetLogMessageCallback(DriverLogMessageCallback callback) {
    logCallback = callback;
    return 0;
}

// Answers 1 as soon as one station is in error, and 0 when none is or when there are no stations.
INT CTarkonDriverApp::RW() {
    std::lock_guard<std::recursive_mutex> guard(m_stationLock);
    for (auto& [name, station] : m_stations)
        if (station->IsInError()) return 1;
    return 0;
}

// The result tells only whether a CException was thrown. When fn returns false the walk stops
// early but the result is still true, so a caller that must know about an early stop keeps its own
// flag, as StopThreads does with allStopped.
template <class Fn>
bool CTarkonDriverApp::ForEachThreadInterface(bool includeSelf, Fn fn) {
    // A platform exception ends the loop of a step.
    try {
        for (tarkon::CThreadInterface* t : m_threadInterfaces) {
            if (!includeSelf && t == this) continue;
            if (!fn(*t)) return true;
        }
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    return true;
}

INT CTarkonDriverApp::Init(LPBYTE inputArea, LPBYTE outputArea, DWORD inputSize, DWORD outputSize, INT_PTR, INT_PTR,
                           LPCWSTR settingsFolder, INT_PTR silent, DriverVariableInfoCallback variableInfo) {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    if (m_initialised) {
        LogMessage(u"Error ! Driver has already been initialized !");
        return 0;
    }
    if (variableInfo) variableInfoCallback = variableInfo;
    // A null area or zero size keeps the value from before. Terminate leaves these members alone,
    // so an Init after it can omit them, whereas ShutDown clears them.
    if (inputArea) m_inputArea = inputArea;
    if (outputArea) m_outputArea = outputArea;
    if (inputSize) m_inputSize = inputSize;
    if (outputSize) m_outputSize = outputSize;
    m_silent = silent != 0;
    m_settingsFolder = settingsFolder ? std::u16string(settingsFolder) : std::u16string();
    const std::u16string path = BuildPath(m_settingsFolder, u".drvsettings");
    // A missing settings file is no failure and the defaults stay; only a file that exists but
    // does not load ends Init. m_initialised is still false on that return, so Init can be called
    // again.
    if (!LoadSettings(path) && tarkon::FileExists(path)) {
        LogMessage(u"Failure loading driver settings");
        return 0;
    }
    for (auto& list : m_collected) list.clear();
    // The sink exists before any job thread starts, because CollectEvent arms the delay only when
    // m_eventSink is set.
    StartEventSink();
    m_threadInterfaces.clear();
    // The application comes first in the list, so its work thread starts before the stations'
    // threads. Jobs are attached before either, so the work thread takes over jobs that already
    // know their stations.
    m_threadInterfaces.push_back(this);
    AttachJobsToStations();
    for (CStation* station : Stations()) m_threadInterfaces.push_back(station);
    // The "|| true" keeps the walk going: a FALSE from one ThreadStart neither skips the remaining
    // interfaces nor changes ok. Only a CException makes ok false, and m_initialised is set in
    // both cases.
    bool ok = ForEachThreadInterface(true, [](tarkon::CThreadInterface& t) { return t.ThreadStart(0, 0) || true; });
    m_initialised = true;
    m_shuttingDown = false;
    m_firstDynamicLoadPending = true;
    const DWORD v = GetVersionNumber();
    char version[32];
    // Undoes the byte order of GetVersionNumber by swapping the middle bytes back: 0x01030204
    // prints as 1.2.3.4. Four bytes need at most 15 characters, so the buffer suffices.
    std::snprintf(version, sizeof version, "%u.%u.%u.%u", unsigned(v >> 24 & 0xFF), unsigned(v >> 8 & 0xFF),
                  unsigned(v >> 16 & 0xFF), unsigned(v & 0xFF));
    LogMessage(m_driverName + u" version " + plat::FromLatin1(version));
    return ok ? 1 : 0;
}

INT CTarkonDriverApp::Startup() {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    ForEachThreadInterface(true, [](tarkon::CThreadInterface& t) { return t.ThreadRun(0, 0) || true; });
    m_started = true;
    return 0;
}

INT CTarkonDriverApp::LongOperation(INT flag) {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    ForEachThreadInterface(true, [flag](tarkon::CThreadInterface& t) { return t.ThreadLongOperation(flag) || true; });
    return 0;
}

// Stops the stations' threads first and the application's work thread last, because JobReleased
// hands jobs back to the work thread while the others wind down. The call blocks without a time
// limit until each has stopped or a CException ends the wait.
void CTarkonDriverApp::StopThreads(BOOL& success) {
    success = TRUE;
    if (!ForEachThreadInterface(false, [&](tarkon::CThreadInterface& t) {
            t.ThreadStopRequest(0, 0, 0, 0, success);
            return true;
        }))
        success = FALSE;
    // Every pass asks each thread in turn; one still running ends the pass.
    for (;;) {
        // Each pass begins again at the first interface, so ThreadStopAndCleanUp is called again
        // on those that have already stopped and must answer TRUE then.
        bool allStopped = true;
        if (!ForEachThreadInterface(false, [&](tarkon::CThreadInterface& t) {
                if (t.ThreadStopAndCleanUp(0, 0, 0, 0, success)) return true;
                allStopped = false;
                return false;
            })) {
            success = FALSE;
            break;
        }
        Sleep(10);
        if (allStopped) break;
    }
    try {
        // The application is asked directly, outside ForEachThreadInterface, and so needs its own
        // handler for CException.
        ThreadStopRequest(0, 0, 0, 0, success);
        while (!ThreadStopAndCleanUp(0, 0, 0, 0, success)) Sleep(10);
    } catch (CException* e) {
        e->Delete();
        success = FALSE;
    }
}

INT CTarkonDriverApp::ShutDown() {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    m_started = false;
    if (m_shuttingDown) return 0;
    // Must be set before StopEventSink. This call holds m_appLock while it waits for the event
    // thread, and DeliverEvents may be trying for that lock; it gives up only when it sees this
    // flag. Without it the two would wait for each other.
    m_shuttingDown = true;
    StopEventSink();
    BOOL success = TRUE;
    StopThreads(success);
    // The list holds plain pointers to the stations, so it is emptied before they are deleted. The
    // jobs themselves stay in m_jobs, detached.
    m_threadInterfaces.clear();
    RemoveAllStations();
    m_initialised = false;
    // Only this callback is dropped; the value, in-use and log callbacks stay set, and Init takes
    // the variable-info callback anew.
    variableInfoCallback = nullptr;
    {
        std::lock_guard<std::mutex> events(m_eventLock);
        for (auto& list : m_collected) list.clear();
    }
    m_inputArea = m_outputArea = nullptr;
    m_inputSize = m_outputSize = 0;
    m_rememberedInUseJobs.clear();
    m_shuttingDown = false;
    return 0;
}

void CTarkonDriverApp::Terminate() {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    {
        // The names are taken before StopThreads, which deletes the work thread that knows them.
        // ShutDown clears this list, while here it survives for the next start.
        tarkon::CLockThreadPointer pin(m_workThread, TRUE);
        if (pin.IsLocked()) m_workThread->RememberJobsInUse(m_rememberedInUseJobs);
    }
    if (m_shuttingDown) return;
    m_shuttingDown = true;
    StopEventSink();
    BOOL success = TRUE;
    StopThreads(success);
    m_threadInterfaces.clear();
    RemoveAllStations();
    m_initialised = false;
    {
        std::lock_guard<std::mutex> events(m_eventLock);
        for (auto& list : m_collected) list.clear();
    }
    m_shuttingDown = false;
}

// Does nothing when a sink already runs. If the thread cannot be created, m_eventSink stays null:
// CollectEvent then still gathers names, but no delivery is armed.
void CTarkonDriverApp::StartEventSink() {
    if (m_eventSink) return;
    auto* sink = new CEventSinkThread(*this);
    if (!sink->CreateThread()) {
        delete sink;
        return;
    }
    m_eventSink = sink;
}

void CTarkonDriverApp::StopEventSink() {
    if (!m_eventSink) return;
    m_eventSink->Stop();
    // The thread uses the sink's handles and this object, so the delete waits for its end. For the
    // same reason this must not be called on the event thread, which would wait for itself.
    WaitForSingleObject(m_eventSink->m_hThread, INFINITE);
    delete m_eventSink;
    m_eventSink = nullptr;
    for (auto& list : m_pendingEvents) list.clear();
    std::lock_guard<std::mutex> events(m_eventLock);
    // A stop during the delay leaves the flag set. Without this reset CollectEvent would take a
    // delivery as already on its way and never arm the next sink.
    m_eventTimerRunning = false;
}

// Kinds 1 to 3 map to lists 0 to 2. A job that reports new data three times within one delay is
// listed once and fires one event. Without a registered target nothing is collected.
void CTarkonDriverApp::CollectEvent(int kind, CJob* job) {
    if (!m_eventTarget || !job) return;
    std::lock_guard<std::mutex> events(m_eventLock);
    auto& list = m_collected[kind - 1];
    if (std::find(list.begin(), list.end(), job->name) != list.end()) return;
    list.push_back(job->name);
    // One delay serves all three kinds: the first name of a second kind finds the timer running
    // and joins the same delivery.
    if (list.size() == 1 && !m_eventTimerRunning && m_eventSink) {
        m_eventTimerRunning = true;
        m_eventSink->Arm();
    }
}

void CTarkonDriverApp::OnNewData(CJob* job) { CollectEvent(NewData, job); }

void CTarkonDriverApp::OnDataSent(CJob* job) { CollectEvent(DataSent, job); }

void CTarkonDriverApp::OnQualityChanged(CJob* job) { CollectEvent(QualityChanged, job); }

// Only one target can be registered at a time; a second call is refused, even with the same
// target. Names left from before are dropped, so a new target starts with none.
bool CTarkonDriverApp::RegisterEventTarget(IDriverEventTarget* target) {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    if (m_eventTarget || !target) return false;
    m_eventTarget = target;
    std::lock_guard<std::mutex> events(m_eventLock);
    for (auto& list : m_collected) list.clear();
    return true;
}

void CTarkonDriverApp::UnregisterEventTarget(IDriverEventTarget* target) {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    if (!target || m_eventTarget != target) return;
    // Unregistering shuts the driver down. The target is cleared only afterwards, when the event
    // thread has been joined and can no longer be inside FireJobEvent. A pointer that is not the
    // registered target is ignored.
    ShutDown();
    m_eventTarget = nullptr;
}

void CTarkonDriverApp::DeliverEvents() {
    if (m_shuttingDown) return;
    {
        std::lock_guard<std::mutex> events(m_eventLock);
        // Cleared before the events are fired, so a name collected meanwhile arms the next
        // delivery. Moving the names to m_pendingEvents lets jobs go on collecting while the
        // target runs, since m_eventLock is not held then.
        m_eventTimerRunning = false;
        for (int k = 0; k < 3; ++k) {
            m_pendingEvents[k].insert(m_pendingEvents[k].end(), m_collected[k].begin(), m_collected[k].end());
            m_collected[k].clear();
        }
    }
    for (int k = 0; k < 3; ++k) {
        for (const std::u16string& name : m_pendingEvents[k]) {
            // A shutdown holds the application lock while it waits for
            // this thread: give way to it.
            while (!m_appLock.try_lock()) {
                if (m_shuttingDown) return;
                Sleep(1);
            }
            // The target is read under the lock but called after its release, so a slow target
            // does not hold up operations that need m_appLock.
            IDriverEventTarget* target = m_eventTarget;
            m_appLock.unlock();
            if (!target) break;
            target->FireJobEvent(k + 1, name);
        }
        m_pendingEvents[k].clear();
    }
}

// A derived application can name another class here, but it must derive from CDirtyWorkThread;
// otherwise the cast in ThreadStart gives null and the start fails.
CRuntimeClass* CTarkonDriverApp::GetWorkThreadClass() { return RUNTIME_CLASS(CDirtyWorkThread); }

BOOL CTarkonDriverApp::ThreadStart(DWORD, DWORD) {
    m_nRunning = 1;
    CRuntimeClass* type = GetWorkThreadClass();
    auto* thread = type ? dynamic_cast<CDirtyWorkThread*>(type->CreateObject()) : nullptr;
    if (!thread) return FALSE;
    // Created suspended so that the jobs are handed over and m_workThread is set before the thread
    // runs its first instruction.
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        return FALSE;
    }
    thread->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    thread->TakeJobs(m_jobs);
    m_workThread = thread;
    thread->ResumeThread();
    return TRUE;
}

BOOL CTarkonDriverApp::ThreadRun(DWORD, DWORD) {
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    if (pin.IsLocked()) m_workThread->SignalWork(TRUE);
    return TRUE;
}

// Only asks the work thread to quit. Waiting for its end and deleting it is left to
// ThreadStopAndCleanUp.
BOOL CTarkonDriverApp::ThreadStopRequest(DWORD, DWORD, DWORD, DWORD, BOOL&) {
    m_nRunning = 0;
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    if (pin.IsLocked()) m_workThread->PostQuit();
    return TRUE;
}

// Never waits: FALSE means that the thread still runs and the caller must ask again, as
// StopThreads does every 10 ms. Once the thread is gone, further calls answer TRUE.
BOOL CTarkonDriverApp::ThreadStopAndCleanUp(DWORD w1, DWORD w2, DWORD w3, DWORD w4, BOOL& success) {
    if (!CThreadInterface::ThreadStopAndCleanUp(w1, w2, w3, w4, success)) return FALSE;
    if (!m_workThread) return TRUE;
    {
        // The inner scope ends the pin before the thread object is deleted below.
        tarkon::CLockThreadPointer pin(m_workThread, TRUE);
        if (pin.IsLocked()) m_workThread->PostQuit();
    }
    if (!m_workThread->IsTerminated()) return FALSE;
    delete m_workThread;
    m_workThread = nullptr;
    return TRUE;
}

BOOL CTarkonDriverApp::ThreadLongOperation(BOOL flag) {
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    // The meaning is inverted: a non-zero flag, the start of a long operation, takes the work
    // signal away, and zero gives it back.
    if (pin.IsLocked()) m_workThread->SignalWork(flag ? FALSE : TRUE);
    return TRUE;
}

// A null array asks for the count alone; otherwise it needs room for one handle.
int CTarkonDriverApp::ThreadGetHandles(HANDLE* handles) {
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    if (!pin.IsLocked()) return 0;
    if (handles) handles[0] = m_workThread->m_hThread;
    return 1;
}

// An ordinary job returns to the work thread and lives on. An AutoDelete job is deleted here, so
// the caller must not touch the pointer afterwards.
void CTarkonDriverApp::JobReleased(CJob* job) {
    if (!job) return;
    if (!(job->state & CJob::AutoDelete)) {
        tarkon::CLockThreadPointer pin(m_workThread, TRUE);
        if (pin.IsLocked()) m_workThread->ReturnJob(job);
        return;
    }
    job->queued = 0;
    {
        tarkon::CLockThreadPointer pin(m_workThread, TRUE);
        // The work thread forgets the job before the delete, as does m_jobs below, so neither
        // keeps a dangling pointer.
        if (pin.IsLocked()) m_workThread->ForgetDynamicJob(job);
    }
    m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
    delete job;
}

void CTarkonDriverApp::PollStations() {
    // Stations() returns a copy of the list, so m_stationLock is not held while OnWorkPass runs.
    for (CStation* station : Stations()) station->OnWorkPass();
}

// Without SynchroStart the answer is 1 from Init on, whether or not Startup has run. With it, the
// answer stays 0 until the work thread reports all jobs ready, and also when there is no work
// thread.
INT CTarkonDriverApp::IsStarted() {
    if (!m_initialised) return 0;
    if (!SynchroStart) return 1;
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    return pin.IsLocked() && m_workThread->AreAllJobsReady() ? 1 : 0;
}

INT CTarkonDriverApp::VariableInUse(LPCWSTR name, INT inUse) {
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    if (pin.IsLocked()) m_workThread->VariableInUse(name, inUse != 0);
    return 0;
}

INT CTarkonDriverApp::RemoveDynSettings(LPCWSTR folder) {
    if (!folder) return 0;
    // The folder is kept, so later paths built from m_settingsFolder follow it too. Failures while
    // writing are swallowed and the answer is 0 in every case.
    m_settingsFolder = folder;
    // Only the XML declaration stays: an archive with no element.
    try {
        markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
        if (ar.Open(GetDynSettingsPath().c_str(), false)) ar.Close();
    } catch (...) {}
    return 0;
}

std::u16string CTarkonDriverApp::GetDynSettingsPath() const { return BuildPath(m_settingsFolder, u".dynsettings"); }

INT CTarkonDriverApp::ProbeDynamicVar(LPCWSTR text, BYTE* type) {
    // Probing parses the text with a scratch job of the protocol.
    std::unique_ptr<CJob> job(text ? CreateJob() : nullptr);
    // The scratch job never enters m_jobs and is deleted on return. A null text, or an application
    // whose CreateJob gives none, answers 0.
    return job && job->ParseDynamicSettings(text, -1, type) ? 1 : 0;
}

INT CTarkonDriverApp::ChangeUpdateRate(INT, INT) {
    // The entry's 32-bit words cannot carry a variable's name in a 64-bit
    // process; the work thread's ChangeUpdateRate takes the name directly.
    return 0;
}

INT CTarkonDriverApp::DeviceRead(INT) { return 0; }

INT CTarkonDriverApp::VariableChanged(LPCWSTR name) {
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    if (pin.IsLocked() && name) m_workThread->VariableChanged(name);
    return 1;
}

INT CTarkonDriverApp::SetNewCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                      DriverSetInUseCallback setInUse) {
    // The cookie is the first argument of each host callback, the log callback included, so
    // messages logged before this call carry cookie 0.
    hostCookie = cookie;
    getValueCallback = getValue;
    setValueCallback = setValue;
    setInUseCallback = setInUse;
    return 1;
}

INT CTarkonDriverApp::SetDriver(INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR) {
    // The driver has no settings dialogs; the operator is told so and the
    // answer is the acknowledgement.
    if (logCallback) logCallback(hostCookie, u"This driver does not contain any UI or setting dlgs !", 1, 1);
    return IDOK;
}

INT CTarkonDriverApp::SetVariableDriver(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5, INT_PTR) {
    SetDriver(w1, w2, w3, w4, w5);
    return 2;
}

CJob* CTarkonDriverApp::CreateJob() { return nullptr; }

CStation* CTarkonDriverApp::CreateStation(const std::u16string& name) { return new CStation(name); }

INT CTarkonDriverApp::SetValue(const char16_t* name, const VARIANT* value, DATE timeStamp, WORD quality) {
    return setValueCallback ? setValueCallback(hostCookie, name, value, &quality, &timeStamp) : 0;
}

INT CTarkonDriverApp::GetValue(const char16_t* name, VARIANT* value) {
    return getValueCallback ? getValueCallback(hostCookie, name, value) : 0;
}

INT CTarkonDriverApp::SetQuality(const char16_t* name, WORD quality) {
    // One host callback serves values, qualities and times: a null value pointer leaves the value
    // out, and a null time pointer leaves the time out. SetQualityAndTime omits only the value.
    return setValueCallback ? setValueCallback(hostCookie, name, nullptr, &quality, nullptr) : 0;
}

INT CTarkonDriverApp::SetQualityAndTime(const char16_t* name, DATE timeStamp, WORD quality) {
    return setValueCallback ? setValueCallback(hostCookie, name, nullptr, &quality, &timeStamp) : 0;
}

INT CTarkonDriverApp::SetInUse(const char16_t* name, bool inUse) {
    return setInUseCallback ? setInUseCallback(hostCookie, name, inUse ? 1 : 0) : 0;
}

INT CTarkonDriverApp::GetVariableInfo(const char16_t* name, LONG& type, DWORD& size, DWORD sizeOverride) {
    if (!variableInfoCallback || !name) return 0;
    // The host may write a member's name into the buffer: it is ours, of
    // the size the host is told, and always terminated.
    std::u16string text(name);
    // The longest name accepted is one character shorter than the capacity; longer ones answer 0
    // without asking the host.
    if (text.size() >= DRIVER_VARINFO_NAME_CAPACITY) return 0;
    char16_t buffer[DRIVER_VARINFO_NAME_CAPACITY + 1] = {};
    std::copy(text.begin(), text.end(), buffer);
    LONG t = type;
    // Goes in as the buffer's capacity and comes back as the variable's size. The locals t and s
    // keep the caller's type and size unchanged when the host answers 0. With sizeOverride 4 and a
    // reported size of 2, size becomes 4.
    DWORD s = DRIVER_VARINFO_NAME_CAPACITY;
    UINT_PTR address = 0;
    INT ok = variableInfoCallback(hostCookie, buffer, &t, &s, &address);
    if (ok) {
        type = t;
        size = sizeOverride ? sizeOverride : s;
    }
    return ok;
}

void CTarkonDriverApp::LogMessage(const std::u16string& text) {
    if (logCallback) logCallback(hostCookie, text.c_str(), 1, 1);
}

bool CTarkonDriverApp::FindStation(const std::u16string& name, CStation*& station) {
    std::lock_guard<std::recursive_mutex> guard(m_stationLock);
    auto it = m_stations.find(name);
    station = it == m_stations.end() ? nullptr : it->second;
    return station != nullptr;
}

// An exact match comes first. An empty name falls back to the only station; with two or more
// stations it is ambiguous and gives null.
CStation* CTarkonDriverApp::FindStationOfJob(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_stationLock);
    auto it = m_stations.find(name);
    if (it != m_stations.end()) return it->second;
    return name.empty() && m_stations.size() == 1 ? m_stations.begin()->second : nullptr;
}

// The lock spans both lookup and insertion, so two callers asking for the same name get one
// station. The map owns the result; a null from CreateStation is returned but not stored.
CStation* CTarkonDriverApp::GetOrCreateStation(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_stationLock);
    auto it = m_stations.find(name);
    if (it != m_stations.end()) return it->second;
    CStation* station = CreateStation(name);
    if (station) m_stations[name] = station;
    return station;
}

bool CTarkonDriverApp::IsStationName(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_stationLock);
    return m_stations.count(name) != 0;
}

// The list is a copy but the stations are not: the pointers hold only until RemoveAllStations
// deletes them.
std::vector<CStation*> CTarkonDriverApp::Stations() {
    std::lock_guard<std::recursive_mutex> guard(m_stationLock);
    std::vector<CStation*> list;
    for (auto& [name, station] : m_stations) list.push_back(station);
    return list;
}

void CTarkonDriverApp::RemoveAllJobs() {
    while (!m_jobs.empty()) {
        CJob* job = m_jobs.front();
        // The job leaves the list before its delete, so m_jobs never holds a deleted pointer.
        m_jobs.erase(m_jobs.begin());
        delete job;
    }
}

void CTarkonDriverApp::RemoveAllStations() {
    std::lock_guard<std::recursive_mutex> guard(m_stationLock);
    // Jobs keep no dangling station.
    for (CJob* job : m_jobs)
        if (job->station) job->DetachFromStation();
    for (auto& [name, station] : m_stations) delete station;
    m_stations.clear();
}

// A job that fails only loses its Initialised bit; it stays in its list and the loop goes on with
// the next. computeLayout is passed through to Initialize.
void CTarkonDriverApp::AttachJobs(const std::vector<CJob*>& list, bool computeLayout) {
    for (CJob* job : list) {
        if (!job->Initialize(computeLayout)) {
            // The mask clears this one bit and keeps the others, such as AutoDelete, which
            // JobReleased reads later.
            job->state &= BYTE(~CJob::Initialised);
            continue;
        }
        CStation* station = FindStationOfJob(job->stationName);
        if (!station) {
            LogMessage(u"The Task " + job->FormatDynamicSettings() + u" for the Station " + job->stationName +
                       u" is invalid");
            job->state &= BYTE(~CJob::Initialised);
            continue;
        }
        job->AttachToStation(station);
    }
}

void CTarkonDriverApp::AttachJobsToStations() { AttachJobs(m_jobs, true); }
