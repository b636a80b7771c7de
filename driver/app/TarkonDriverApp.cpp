// The framework application's identity, version answers and the driver
// operations that a driver without jobs and stations gives.
#include "platform/platform.h"

#include "driver/app/TarkonDriverApp.h"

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

CTarkonDriverApp* g_app = nullptr;

}  // namespace

CTarkonDriverApp* GetDriverApp() { return g_app; }

void SetDriverApp(CTarkonDriverApp* app) { g_app = app; }

// The event delivery of the framework: waits for the first collected name,
// then the event delay, then delivers (the window timer of the platform the
// framework was written for).
class CEventSinkThread : public tarkon::CSafeWinThreadPointer {
public:
    explicit CEventSinkThread(CTarkonDriverApp& app) : app_(app) {
        arm_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~CEventSinkThread() override {
        CloseHandle(arm_);
        CloseHandle(stop_);
    }
    BOOL InitInstance() override { return TRUE; }
    int Run() override {
        plat::SetThreadName("DriverEventSink");
        const HANDLE both[2] = {stop_, arm_};
        for (;;) {
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
            if (WaitForSingleObject(stop_, app_.eventDelay) != WAIT_TIMEOUT) break;
            app_.DeliverEvents();
        }
        return 0;
    }
    void Arm() { SetEvent(arm_); }
    void Stop() { SetEvent(stop_); }

private:
    CTarkonDriverApp& app_;
    HANDLE arm_;
    HANDLE stop_;
};

CTarkonDriverApp::CTarkonDriverApp() = default;

CTarkonDriverApp::~CTarkonDriverApp() {
    StopEventSink();
    RemoveAllJobs();
    RemoveAllStations();
}

BOOL CTarkonDriverApp::InitInstance(const std::u16string& modulePath) {
    modulePath_ = modulePath;
    std::u16string name = modulePath;
    size_t dot = name.rfind(u'.');
    size_t slash = name.find_last_of(u"\\/");
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) name.erase(dot);
    slash = name.find_last_of(u"\\");
    if (slash == std::u16string::npos) slash = name.find_last_of(u"/");
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    driverName_ = name;
    return TRUE;
}

int CTarkonDriverApp::ExitInstance() {
    ShutDown();
    return 0;
}

std::u16string CTarkonDriverApp::BuildPath(const std::u16string& folder, const std::u16string& extension) const {
    return folder + driverName_ + extension;
}

DWORD CTarkonDriverApp::GetVersionNumber() const {
    shmi_driver_lib::ModuleVersionInfo info;
    if (!shmi_driver_lib::FindModuleVersion(plat::ToLatin1LowByte(driverName_), info)) return 0;
    DWORD ms = DWORD(info.version[0]) << 16 | info.version[1];
    DWORD ls = DWORD(info.version[2]) << 16 | info.version[3];
    return ms * 256 + ls;
}

INT CTarkonDriverApp::GetDriverVersion(LPWSTR buffer, INT capacity) {
    shmi_driver_lib::ModuleVersionInfo info;
    bool known = shmi_driver_lib::FindModuleVersion(plat::ToLatin1LowByte(driverName_), info);
    if (buffer && capacity > 0) {
        std::u16string text;
        if (known)
            for (unsigned char c : info.productName) text.push_back(char16_t(c));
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

INT CTarkonDriverApp::RW() {
    std::lock_guard<std::recursive_mutex> guard(stationLock_);
    for (auto& [name, station] : stations_)
        if (station->IsInError()) return 1;
    return 0;
}

template <class Fn>
bool CTarkonDriverApp::ForEachThreadInterface(bool includeSelf, Fn fn) {
    // A platform exception ends the loop of a step.
    try {
        for (tarkon::CThreadInterface* t : threadInterfaces_) {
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
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    if (initialised_) {
        LogMessage(u"Error ! Driver has already been initialized !");
        return 0;
    }
    if (variableInfo) variableInfoCallback = variableInfo;
    if (inputArea) inputArea_ = inputArea;
    if (outputArea) outputArea_ = outputArea;
    if (inputSize) inputSize_ = inputSize;
    if (outputSize) outputSize_ = outputSize;
    silent_ = silent != 0;
    settingsFolder_ = settingsFolder ? std::u16string(settingsFolder) : std::u16string();
    const std::u16string path = BuildPath(settingsFolder_, u".drvsettings");
    if (!LoadSettings(path) && tarkon::FileExists(path)) {
        LogMessage(u"Failure loading driver settings");
        return 0;
    }
    for (auto& list : collected_) list.clear();
    StartEventSink();
    threadInterfaces_.clear();
    threadInterfaces_.push_back(this);
    AttachJobsToStations();
    for (CStation* station : Stations()) threadInterfaces_.push_back(station);
    bool ok = ForEachThreadInterface(true, [](tarkon::CThreadInterface& t) { return t.ThreadStart(0, 0) || true; });
    initialised_ = true;
    shuttingDown_ = false;
    firstDynamicLoadPending_ = true;
    const DWORD v = GetVersionNumber();
    char version[32];
    std::snprintf(version, sizeof version, "%u.%u.%u.%u", unsigned(v >> 24 & 0xFF), unsigned(v >> 8 & 0xFF),
                  unsigned(v >> 16 & 0xFF), unsigned(v & 0xFF));
    LogMessage(driverName_ + u" version " + plat::FromLatin1(version));
    return ok ? 1 : 0;
}

INT CTarkonDriverApp::Startup() {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    ForEachThreadInterface(true, [](tarkon::CThreadInterface& t) { return t.ThreadRun(0, 0) || true; });
    started_ = true;
    return 0;
}

INT CTarkonDriverApp::LongOperation(INT flag) {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    ForEachThreadInterface(true, [flag](tarkon::CThreadInterface& t) { return t.ThreadLongOperation(flag) || true; });
    return 0;
}

void CTarkonDriverApp::StopThreads(BOOL& success) {
    success = TRUE;
    if (!ForEachThreadInterface(false, [&](tarkon::CThreadInterface& t) {
            t.ThreadStopRequest(0, 0, 0, 0, success);
            return true;
        }))
        success = FALSE;
    // Every pass asks each thread in turn; one still running ends the pass.
    for (;;) {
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
        ThreadStopRequest(0, 0, 0, 0, success);
        while (!ThreadStopAndCleanUp(0, 0, 0, 0, success)) Sleep(10);
    } catch (CException* e) {
        e->Delete();
        success = FALSE;
    }
}

INT CTarkonDriverApp::ShutDown() {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    started_ = false;
    if (shuttingDown_) return 0;
    shuttingDown_ = true;
    StopEventSink();
    BOOL success = TRUE;
    StopThreads(success);
    threadInterfaces_.clear();
    RemoveAllStations();
    initialised_ = false;
    variableInfoCallback = nullptr;
    {
        std::lock_guard<std::mutex> events(eventLock_);
        for (auto& list : collected_) list.clear();
    }
    inputArea_ = outputArea_ = nullptr;
    inputSize_ = outputSize_ = 0;
    rememberedInUseJobs_.clear();
    shuttingDown_ = false;
    return 0;
}

void CTarkonDriverApp::Terminate() {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    {
        tarkon::CLockThreadPointer pin(workThread_, TRUE);
        if (pin.IsLocked()) workThread_->RememberJobsInUse(rememberedInUseJobs_);
    }
    if (shuttingDown_) return;
    shuttingDown_ = true;
    StopEventSink();
    BOOL success = TRUE;
    StopThreads(success);
    threadInterfaces_.clear();
    RemoveAllStations();
    initialised_ = false;
    {
        std::lock_guard<std::mutex> events(eventLock_);
        for (auto& list : collected_) list.clear();
    }
    shuttingDown_ = false;
}

void CTarkonDriverApp::StartEventSink() {
    if (eventSink_) return;
    auto* sink = new CEventSinkThread(*this);
    if (!sink->CreateThread()) {
        delete sink;
        return;
    }
    eventSink_ = sink;
}

void CTarkonDriverApp::StopEventSink() {
    if (!eventSink_) return;
    eventSink_->Stop();
    WaitForSingleObject(eventSink_->m_hThread, INFINITE);
    delete eventSink_;
    eventSink_ = nullptr;
    for (auto& list : pendingEvents_) list.clear();
    std::lock_guard<std::mutex> events(eventLock_);
    eventTimerRunning_ = false;
}

void CTarkonDriverApp::CollectEvent(int kind, CJob* job) {
    if (!eventTarget_ || !job) return;
    std::lock_guard<std::mutex> events(eventLock_);
    auto& list = collected_[kind - 1];
    if (std::find(list.begin(), list.end(), job->name) != list.end()) return;
    list.push_back(job->name);
    if (list.size() == 1 && !eventTimerRunning_ && eventSink_) {
        eventTimerRunning_ = true;
        eventSink_->Arm();
    }
}

void CTarkonDriverApp::OnNewData(CJob* job) { CollectEvent(NewData, job); }

void CTarkonDriverApp::OnDataSent(CJob* job) { CollectEvent(DataSent, job); }

void CTarkonDriverApp::OnQualityChanged(CJob* job) { CollectEvent(QualityChanged, job); }

bool CTarkonDriverApp::RegisterEventTarget(IDriverEventTarget* target) {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    if (eventTarget_ || !target) return false;
    eventTarget_ = target;
    std::lock_guard<std::mutex> events(eventLock_);
    for (auto& list : collected_) list.clear();
    return true;
}

void CTarkonDriverApp::UnregisterEventTarget(IDriverEventTarget* target) {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    if (!target || eventTarget_ != target) return;
    ShutDown();
    eventTarget_ = nullptr;
}

void CTarkonDriverApp::DeliverEvents() {
    if (shuttingDown_) return;
    {
        std::lock_guard<std::mutex> events(eventLock_);
        eventTimerRunning_ = false;
        for (int k = 0; k < 3; ++k) {
            pendingEvents_[k].insert(pendingEvents_[k].end(), collected_[k].begin(), collected_[k].end());
            collected_[k].clear();
        }
    }
    for (int k = 0; k < 3; ++k) {
        for (const std::u16string& name : pendingEvents_[k]) {
            // A shutdown holds the application lock while it waits for
            // this thread: give way to it.
            while (!appLock_.try_lock()) {
                if (shuttingDown_) return;
                Sleep(1);
            }
            IDriverEventTarget* target = eventTarget_;
            appLock_.unlock();
            if (!target) break;
            target->FireJobEvent(k + 1, name);
        }
        pendingEvents_[k].clear();
    }
}

CRuntimeClass* CTarkonDriverApp::GetWorkThreadClass() { return RUNTIME_CLASS(CDirtyWorkThread); }

BOOL CTarkonDriverApp::ThreadStart(DWORD, DWORD) {
    m_nRunning = 1;
    CRuntimeClass* type = GetWorkThreadClass();
    auto* thread = type ? dynamic_cast<CDirtyWorkThread*>(type->CreateObject()) : nullptr;
    if (!thread) return FALSE;
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        return FALSE;
    }
    thread->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    thread->TakeJobs(jobs_);
    workThread_ = thread;
    thread->ResumeThread();
    return TRUE;
}

BOOL CTarkonDriverApp::ThreadRun(DWORD, DWORD) {
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    if (pin.IsLocked()) workThread_->SignalWork(TRUE);
    return TRUE;
}

BOOL CTarkonDriverApp::ThreadStopRequest(DWORD, DWORD, DWORD, DWORD, BOOL&) {
    m_nRunning = 0;
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    if (pin.IsLocked()) workThread_->PostQuit();
    return TRUE;
}

BOOL CTarkonDriverApp::ThreadStopAndCleanUp(DWORD w1, DWORD w2, DWORD w3, DWORD w4, BOOL& success) {
    if (!CThreadInterface::ThreadStopAndCleanUp(w1, w2, w3, w4, success)) return FALSE;
    if (!workThread_) return TRUE;
    {
        tarkon::CLockThreadPointer pin(workThread_, TRUE);
        if (pin.IsLocked()) workThread_->PostQuit();
    }
    if (!workThread_->IsTerminated()) return FALSE;
    delete workThread_;
    workThread_ = nullptr;
    return TRUE;
}

BOOL CTarkonDriverApp::ThreadLongOperation(BOOL flag) {
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    if (pin.IsLocked()) workThread_->SignalWork(flag ? FALSE : TRUE);
    return TRUE;
}

int CTarkonDriverApp::ThreadGetHandles(HANDLE* handles) {
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    if (!pin.IsLocked()) return 0;
    if (handles) handles[0] = workThread_->m_hThread;
    return 1;
}

void CTarkonDriverApp::JobReleased(CJob* job) {
    if (!job) return;
    if (!(job->state & CJob::AutoDelete)) {
        tarkon::CLockThreadPointer pin(workThread_, TRUE);
        if (pin.IsLocked()) workThread_->ReturnJob(job);
        return;
    }
    job->queued = 0;
    {
        tarkon::CLockThreadPointer pin(workThread_, TRUE);
        if (pin.IsLocked()) workThread_->ForgetDynamicJob(job);
    }
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
    delete job;
}

void CTarkonDriverApp::PollStations() {
    for (CStation* station : Stations()) station->OnWorkPass();
}

INT CTarkonDriverApp::IsStarted() {
    if (!initialised_) return 0;
    if (!SynchroStart) return 1;
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    return pin.IsLocked() && workThread_->AreAllJobsReady() ? 1 : 0;
}

INT CTarkonDriverApp::VariableInUse(LPCWSTR name, INT inUse) {
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    if (pin.IsLocked()) workThread_->VariableInUse(name, inUse != 0);
    return 0;
}

INT CTarkonDriverApp::RemoveDynSettings(LPCWSTR folder) {
    if (!folder) return 0;
    settingsFolder_ = folder;
    // Only the XML declaration stays: an archive with no element.
    try {
        markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
        if (ar.Open(GetDynSettingsPath().c_str(), false)) ar.Close();
    } catch (...) {}
    return 0;
}

std::u16string CTarkonDriverApp::GetDynSettingsPath() const { return BuildPath(settingsFolder_, u".dynsettings"); }

INT CTarkonDriverApp::ProbeDynamicVar(LPCWSTR text, BYTE* type) {
    // Probing parses the text with a scratch job of the protocol.
    std::unique_ptr<CJob> job(text ? CreateJob() : nullptr);
    return job && job->ParseDynamicSettings(text, -1, type) ? 1 : 0;
}

INT CTarkonDriverApp::ChangeUpdateRate(INT, INT) {
    // The entry's 32-bit words cannot carry a variable's name in a 64-bit
    // process; the work thread's ChangeUpdateRate takes the name directly.
    return 0;
}

INT CTarkonDriverApp::DeviceRead(INT) { return 0; }

INT CTarkonDriverApp::VariableChanged(LPCWSTR name) {
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    if (pin.IsLocked() && name) workThread_->VariableChanged(name);
    return 1;
}

INT CTarkonDriverApp::SetNewCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                      DriverSetInUseCallback setInUse) {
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
    if (text.size() >= DRIVER_VARINFO_NAME_CAPACITY) return 0;
    char16_t buffer[DRIVER_VARINFO_NAME_CAPACITY + 1] = {};
    std::copy(text.begin(), text.end(), buffer);
    LONG t = type;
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
    std::lock_guard<std::recursive_mutex> guard(stationLock_);
    auto it = stations_.find(name);
    station = it == stations_.end() ? nullptr : it->second;
    return station != nullptr;
}

CStation* CTarkonDriverApp::FindStationOfJob(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(stationLock_);
    auto it = stations_.find(name);
    if (it != stations_.end()) return it->second;
    return name.empty() && stations_.size() == 1 ? stations_.begin()->second : nullptr;
}

CStation* CTarkonDriverApp::GetOrCreateStation(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(stationLock_);
    auto it = stations_.find(name);
    if (it != stations_.end()) return it->second;
    CStation* station = CreateStation(name);
    if (station) stations_[name] = station;
    return station;
}

bool CTarkonDriverApp::IsStationName(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(stationLock_);
    return stations_.count(name) != 0;
}

std::vector<CStation*> CTarkonDriverApp::Stations() {
    std::lock_guard<std::recursive_mutex> guard(stationLock_);
    std::vector<CStation*> list;
    for (auto& [name, station] : stations_) list.push_back(station);
    return list;
}

void CTarkonDriverApp::RemoveAllJobs() {
    while (!jobs_.empty()) {
        CJob* job = jobs_.front();
        jobs_.erase(jobs_.begin());
        delete job;
    }
}

void CTarkonDriverApp::RemoveAllStations() {
    std::lock_guard<std::recursive_mutex> guard(stationLock_);
    // Jobs keep no dangling station.
    for (CJob* job : jobs_)
        if (job->station) job->DetachFromStation();
    for (auto& [name, station] : stations_) delete station;
    stations_.clear();
}

void CTarkonDriverApp::AttachJobs(const std::vector<CJob*>& list, bool computeLayout) {
    for (CJob* job : list) {
        if (!job->Initialize(computeLayout)) {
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

void CTarkonDriverApp::AttachJobsToStations() { AttachJobs(jobs_, true); }
