// CSystemVariableThread: binding of the declared system variables, the
// 125 ms cycle with its once-a-second and once-a-minute work, the value-file
// queue and the key state.
#include "platform/platform.h"

#include "runtime/rtdb/SystemVariableThread.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/rtdb/RealTimeODBCThread.h"
#include "runtime/rtdb/SystemVariableProject.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/ProjectLink.h"
#include "platform/ui/WinUser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

IMPLEMENT_DYNCREATE(CSystemVariableThread, CSafeWinThreadPointer)

BEGIN_THREAD_MESSAGE_MAP(CSystemVariableThread, CSafeWinThreadPointer)
ON_THREAD_MESSAGE(WM_SYSVAR_KEYSTATE, OnKeyState)
END_THREAD_MESSAGE_MAP()

struct CSystemVariableThread::Bound {
    CDBVariableObj *SimSinDouble = nullptr, *SimSinInt = nullptr, *SimCosDouble = nullptr, *SimCosInt = nullptr,
                   *SimRampDouble = nullptr, *SimRampInt = nullptr, *SimRandDouble = nullptr, *SimRandInt = nullptr,
                   *SimRandString = nullptr, *ToggleBits = nullptr;
    CDBVariableObj *ActTimeHour = nullptr, *ActTimeMin = nullptr, *ActTimeSec = nullptr, *ActTimeDay = nullptr,
                   *ActTimeMonth = nullptr, *ActTimeYear = nullptr, *ActTimeString = nullptr, *ActDateString = nullptr,
                   *CommDriverStatus = nullptr, *MouseMove = nullptr;
    CDBVariableObj *StrobeExitApp = nullptr, *StrobeEmptyDispatcher = nullptr;
    CDBVariableObj *ProjectRunning = nullptr, *PeekInUseByte = nullptr, *TotalInUseByte = nullptr,
                   *NumInUseVar = nullptr, *NumDynVar = nullptr, *StartUpTime = nullptr;
    CDBVariableObj *FreeSpaceDataUserPath = nullptr, *FreeSpaceResourcePath = nullptr, *IntColumnSep = nullptr,
                   *IntTimeSep = nullptr, *IntDateSep = nullptr;
    CDBVariableObj *LastKeyPressed = nullptr, *ControlKeyDown = nullptr, *AltKeyDown = nullptr, *ShiftKeyDown = nullptr,
                   *StrobeLoadScreen = nullptr, *ScreenToLoad = nullptr;
    CDBVariableObj *MemoryLoad = nullptr, *MemoryTotalPhys = nullptr, *MemoryAvailPhys = nullptr,
                   *MemoryTotalPageFile = nullptr, *MemoryAvailPageFile = nullptr, *MemoryTotalVirtual = nullptr,
                   *MemoryAvailVirtual = nullptr;
    CDBVariableObj *FreeSpaceAlarmPath = nullptr, *FreeSpaceImagePath = nullptr, *FreeSpaceLogPath = nullptr,
                   *FreeSpaceDLRPath = nullptr, *FreeSpaceNetworkUserPath = nullptr;
    CDBVariableObj *HostIP = nullptr, *TimeZoneBias = nullptr, *ShortDateFmt = nullptr, *TimeFmt = nullptr,
                   *StrobeLocalTime = nullptr, *NumActiveUsers = nullptr;
    CDBVariableObj *PendingTraceEntries = nullptr, *TraceODBCStatus = nullptr;
    CDBVariableObj *LastAlarmText = nullptr, *NumberNotAckAlarms = nullptr, *AlarmsActive = nullptr,
                   *AlarmsSoundState = nullptr, *InputAckAlarms = nullptr, *InputResetAlarms = nullptr,
                   *NumActiveAlarms = nullptr, *NumActiveAlarmsON = nullptr, *NumActiveAlarmsOFF = nullptr,
                   *NumActiveSubscribedAlarms = nullptr, *NumExpressions = nullptr;
    CDBVariableObj *PendingLogEntries = nullptr, *HisLogODBCStatus = nullptr, *RealTimeODBCStatus = nullptr,
                   *PendingDLREntries = nullptr, *NumLoadedScriptRes = nullptr, *NumLoadedScreenRes = nullptr,
                   *NumLoadedAcceleratorRes = nullptr, *NumLoadedMenuRes = nullptr;
    CDBVariableObj *NumTCPClient = nullptr, *NumUDPClient = nullptr, *NumHTTPClient = nullptr,
                   *NumLocalClient = nullptr, *NumTCPOutgoingMessages = nullptr, *NumUDPOutgoingMessages = nullptr,
                   *NumHTTPOutgoingMessages = nullptr, *NumLocalOutgoingMessages = nullptr,
                   *NumWebClientConnected = nullptr;
    CDBVariableObj *ILLogicCycleTime = nullptr, *IMDBLocalMemoryUsed = nullptr, *IMDBSharedMemoryUsed = nullptr,
                   *IMDBLocalMemoryReserved = nullptr, *IMDBSharedMemoryReserved = nullptr;

    // The bound variables the thread keeps an in-use mark on.
    std::vector<CDBVariableObj*> marked;
};

namespace {

std::atomic<ISystemVariableProject*> g_project{nullptr};

void AddOnce(std::vector<CAlarmThresholdObject*>& list, CAlarmThresholdObject* t) {
    if (std::find(list.begin(), list.end(), t) == list.end()) list.push_back(t);
}
void RemoveFrom(std::vector<CAlarmThresholdObject*>& list, CAlarmThresholdObject* t) {
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
}

ULONG GetFreeSpaceKB(const CString& path) {
    ULARGE_INTEGER available{};
    if (path.IsEmpty() || !GetDiskFreeSpaceExW(path, &available, nullptr, nullptr)) return 0;
    return ULONG(available.QuadPart >> 10);
}

// The memory figures are 32-bit variables: a figure above 4 GB reads as the
// largest value rather than its low bits.
ULONG Saturated(SIZE_T bytes) { return bytes > SIZE_T(0xFFFFFFFFu) ? 0xFFFFFFFFu : ULONG(bytes); }

// The address the host's name stands for: its first interface address that
// is not the loopback, else the loopback; "" without any. The interfaces
// stand for a name resolution, which could go out to the network.
CString HostAddress() {
    std::vector<std::u16string> addresses = plat::LocalIPv4Addresses();
    for (const std::u16string& a : addresses)
        if (a.rfind(u"127.", 0) != 0) return CString(a.c_str());
    return addresses.empty() ? CString() : CString(addresses.front().c_str());
}

// The message to the main window whose handler closes it.
constexpr UINT WM_CLOSE_MAIN_FOR_POWER_OFF = 0x850D;

const char16_t* const kRandomTexts[] = {
    u"The", u"folder", u"name",      u"cannot",        u"contain",
    u"any", u"of the", u"following", u"charachters: ", u"\\/:*?\"<>|",
};

}  // namespace

void InstallSystemVariableProject(ISystemVariableProject* project) { g_project.store(project); }
ISystemVariableProject* GetSystemVariableProject() { return g_project.load(); }

CSystemVariableThread::CSystemVariableThread() {
    Initialised = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InitializeCriticalSection(&QueueLock);
    InitializeCriticalSection(&AlarmLock);
    m_bAutoDelete = FALSE;
}

CSystemVariableThread::~CSystemVariableThread() {
    ValueFileQueue.RemoveAll();
    delete m_bound;
    DeleteCriticalSection(&AlarmLock);
    DeleteCriticalSection(&QueueLock);
    CloseHandle(Initialised);
}

int CSystemVariableThread::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = FormatResourceString(10016);
    typeText = name;
    return 50;
}

void CSystemVariableThread::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CSystemVariableThread::GetProjectDoc() { return Database ? Database->GetProjectDoc() : nullptr; }

CDBVariableObj* CSystemVariableThread::Find(const char16_t* word) const {
    return Database ? Database->FindVariable(CString(u"_SysVar_:") + word) : nullptr;
}

void CSystemVariableThread::WriteDouble(CDBVariableObj* v, double value) {
    if (v) v->SetValueDouble(value, this);
}
void CSystemVariableThread::WriteBit0(CDBVariableObj* v, double value) {
    if (v) v->SetValueOfBit(value, 0, this, 0);
}
void CSystemVariableThread::WriteVariant(CDBVariableObj* v, VARIANT& value) {
    if (v) v->SetValue(&value, this, FALSE);
    VariantClear(&value);
}
void CSystemVariableThread::WriteText(CDBVariableObj* v, const CString& text) {
    if (!v) return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    WriteVariant(v, value);
}
void CSystemVariableThread::WriteUI4(CDBVariableObj* v, ULONG n) {
    if (!v) return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI4;
    value.ulVal = n;
    WriteVariant(v, value);
}
void CSystemVariableThread::WriteI4(CDBVariableObj* v, LONG n) {
    if (!v) return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = n;
    WriteVariant(v, value);
}
void CSystemVariableThread::WriteBool(CDBVariableObj* v, bool b) {
    if (!v) return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    WriteVariant(v, value);
}

void CSystemVariableThread::SetInUseMarks(BOOL inUse) {
    for (CDBVariableObj* v : m_bound->marked) v->SetInUse(inUse, this, 1, nullptr, TRUE);
    for (POSITION pos = Database->ValueFileVariables.GetHeadPosition(); pos;)
        Database->ValueFileVariables.GetNext(pos)->SetInUse(inUse, this, 1, nullptr, TRUE);
}

BOOL CSystemVariableThread::InitInstance() {
    plat::SetThreadName("shmi-sysvar");
    CSafeWinThreadPointer::InitInstance();
    MidnightDone = 0;
    CyclePeriod = 125;
    TickCount = 0;
    DriverStatus = 0;
    MouseMoveCount = 0;
    delete m_bound;
    m_bound = new Bound;
    Bound& b = *m_bound;
    struct {
        CDBVariableObj** slot;
        const char16_t* word;
    } names[] = {
        {&b.SimSinDouble, u"SimSinDouble"},
        {&b.SimSinInt, u"SimSinInt"},
        {&b.SimCosDouble, u"SimCosDouble"},
        {&b.SimCosInt, u"SimCosInt"},
        {&b.SimRampDouble, u"SimRampDouble"},
        {&b.SimRampInt, u"SimRampInt"},
        {&b.SimRandDouble, u"SimRandDouble"},
        {&b.SimRandInt, u"SimRandInt"},
        {&b.SimRandString, u"SimRandString"},
        {&b.ToggleBits, u"ToggleBits"},
        {&b.ActTimeHour, u"ActTimeHour"},
        {&b.ActTimeMin, u"ActTimeMin"},
        {&b.ActTimeSec, u"ActTimeSec"},
        {&b.ActTimeDay, u"ActTimeDay"},
        {&b.ActTimeMonth, u"ActTimeMonth"},
        {&b.ActTimeYear, u"ActTimeYear"},
        {&b.ActTimeString, u"ActTimeString"},
        {&b.ActDateString, u"ActDateString"},
        {&b.CommDriverStatus, u"CommDriverStatus"},
        {&b.MouseMove, u"MouseMove"},
        {&b.StrobeExitApp, u"StrobeExitApp"},
        {&b.StrobeEmptyDispatcher, u"StrobeEmptyDispatcher"},
        {&b.ProjectRunning, u"ProjectRunning"},
        {&b.PeekInUseByte, u"PeekInUseByte"},
        {&b.TotalInUseByte, u"TotalInUseByte"},
        {&b.NumInUseVar, u"NumInUseVar"},
        {&b.NumDynVar, u"NumDynVar"},
        {&b.StartUpTime, u"StartUpTime"},
        {&b.FreeSpaceDataUserPath, u"FreeSpaceDataUserPath"},
        {&b.FreeSpaceResourcePath, u"FreeSpaceResourcePath"},
        {&b.IntColumnSep, u"IntColumnSep"},
        {&b.IntTimeSep, u"IntTimeSep"},
        {&b.IntDateSep, u"IntDateSep"},
        {&b.LastKeyPressed, u"LastKeyPressed"},
        {&b.ControlKeyDown, u"ControlKeyDown"},
        {&b.AltKeyDown, u"AltKeyDown"},
        {&b.ShiftKeyDown, u"ShiftKeyDown"},
        {&b.StrobeLoadScreen, u"StrobeLoadScreen"},
        {&b.ScreenToLoad, u"ScreenToLoad"},
        {&b.MemoryLoad, u"MemoryLoad"},
        {&b.MemoryTotalPhys, u"MemoryTotalPhys"},
        {&b.MemoryAvailPhys, u"MemoryAvailPhys"},
        {&b.MemoryTotalPageFile, u"MemoryTotalPageFile"},
        {&b.MemoryAvailPageFile, u"MemoryAvailPageFile"},
        {&b.MemoryTotalVirtual, u"MemoryTotalVirtual"},
        {&b.MemoryAvailVirtual, u"MemoryAvailVirtual"},
        {&b.FreeSpaceAlarmPath, u"FreeSpaceAlarmPath"},
        {&b.FreeSpaceImagePath, u"FreeSpaceImagePath"},
        {&b.FreeSpaceLogPath, u"FreeSpaceLogPath"},
        {&b.FreeSpaceDLRPath, u"FreeSpaceDLRPath"},
        {&b.FreeSpaceNetworkUserPath, u"FreeSpaceNetworkUserPath"},
        {&b.HostIP, u"HostIP"},
        {&b.TimeZoneBias, u"TimeZoneBias"},
        {&b.ShortDateFmt, u"ShortDateFmt"},
        {&b.TimeFmt, u"TimeFmt"},
        {&b.StrobeLocalTime, u"StrobeLocalTime"},
        {&b.NumActiveUsers, u"NumActiveUsers"},
        {&b.PendingTraceEntries, u"PendingTraceEntries"},
        {&b.TraceODBCStatus, u"TraceODBCStatus"},
        {&b.LastAlarmText, u"LastAlarmText"},
        {&b.NumberNotAckAlarms, u"NumberNotAckAlarms"},
        {&b.AlarmsActive, u"AlarmsActive"},
        {&b.AlarmsSoundState, u"AlarmsSoundState"},
        {&b.InputAckAlarms, u"InputAckAlarms"},
        {&b.InputResetAlarms, u"InputResetAlarms"},
        {&b.NumActiveAlarms, u"NumActiveAlarms"},
        {&b.NumActiveAlarmsON, u"NumActiveAlarmsON"},
        {&b.NumActiveAlarmsOFF, u"NumActiveAlarmsOFF"},
        {&b.NumActiveSubscribedAlarms, u"NumActiveSubscribedAlarms"},
        {&b.NumExpressions, u"NumExpressions"},
        {&b.PendingLogEntries, u"PendingLogEntries"},
        {&b.HisLogODBCStatus, u"HisLogODBCStatus"},
        {&b.RealTimeODBCStatus, u"RealTimeODBCStatus"},
        {&b.PendingDLREntries, u"PendingDLREntries"},
        {&b.NumLoadedScriptRes, u"NumLoadedScriptRes"},
        {&b.NumLoadedScreenRes, u"NumLoadedScreenRes"},
        {&b.NumLoadedAcceleratorRes, u"NumLoadedAcceleratorRes"},
        {&b.NumLoadedMenuRes, u"NumLoadedMenuRes"},
        {&b.NumTCPClient, u"NumTCPClient"},
        {&b.NumUDPClient, u"NumUDPClient"},
        {&b.NumHTTPClient, u"NumHTTPClient"},
        {&b.NumLocalClient, u"NumLocalClient"},
        {&b.NumTCPOutgoingMessages, u"NumTCPOutgoingMessages"},
        {&b.NumUDPOutgoingMessages, u"NumUDPOutgoingMessages"},
        {&b.NumHTTPOutgoingMessages, u"NumHTTPOutgoingMessages"},
        {&b.NumLocalOutgoingMessages, u"NumLocalOutgoingMessages"},
        {&b.NumWebClientConnected, u"NumWebClientConnected"},
        {&b.ILLogicCycleTime, u"ILLogicCycleTime"},
        {&b.IMDBLocalMemoryUsed, u"IMDBLocalMemoryUsed"},
        {&b.IMDBSharedMemoryUsed, u"IMDBSharedMemoryUsed"},
        {&b.IMDBLocalMemoryReserved, u"IMDBLocalMemoryReserved"},
        {&b.IMDBSharedMemoryReserved, u"IMDBSharedMemoryReserved"},
    };
    for (auto& n : names) {
        *n.slot = Find(n.word);
        const bool unmarked = *n.slot == b.MouseMove || *n.slot == b.NumberNotAckAlarms || *n.slot == b.AlarmsActive ||
                              *n.slot == b.AlarmsSoundState;
        if (*n.slot && !unmarked) b.marked.push_back(*n.slot);
    }
    LastAlarmPending = 0;
    m_alarmsJoined = false;
    ISystemVariableProject* project = GetSystemVariableProject();
    if (b.AlarmsSoundState) {
        const bool silenced = project && GetProjectDoc() && project->ReadProjectSilence(GetProjectDoc());
        WriteBit0(b.AlarmsSoundState, silenced ? 0.0 : 1.0);
    }
    WriteAlarmCounts();
    ScrollLastAlarmText = project && project->GetProfileInt(u"General", u"ScrollLastAlarmText", 1) == 0 ? 0 : 1;
    CurrentAlarm = nullptr;

    std::srand(GetTickCount());
    SimTime = -1.0;
    SimulationOn = 0;
    for (CDBVariableObj* v : {b.SimSinDouble, b.SimSinInt, b.SimCosDouble, b.SimCosInt, b.SimRampDouble, b.SimRampInt,
                              b.SimRandDouble, b.SimRandInt, b.SimRandString}) {
        if (v) SimulationOn = 1;
    }
    if (SimulationOn) SimStringId = 20000;

    WriteText(Find(u"HostType"), GetGlobalData().GetHostName());
    WriteI4(Find(u"PlatformVerMajor"), 2);
    WriteI4(Find(u"PlatformVerMinor"), 3);
    WriteI4(Find(u"PlatformVerBuild"), 1152);
    WriteText(Find(u"PlatformType"), u"SolvaneHMI CE");
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    WriteUI4(Find(u"CPUProcessorType"), info.dwProcessorType);
    StartTime = COleDateTime::GetCurrentTime();
    WriteText(Find(u"StartupTime"), StartTime.Format());
    WriteI4(Find(u"DisplayWidth"), GetSystemMetrics(SM_CXSCREEN));
    WriteI4(Find(u"DisplayHeight"), GetSystemMetrics(SM_CYSCREEN));
    WriteText(Find(u"SMSPhoneNumber"), CString());
    WriteText(Find(u"SMSMsgText"), CString());
    // The remote-access router is asked to publish its state again.
    const UINT remoteAccessMessage = RegisterWindowMessageW(u"SHMIKelmoraConnectorIPCMessage");
    for (auto [word, request] :
         {std::pair{u"RemoteAccessServiceConnected", 8}, std::pair{u"RemoteAccessSessionCount", 9}}) {
        CDBVariableObj* v = Find(word);
        if (!v) continue;
        WriteI4(v, 0);
        if (remoteAccessMessage) PostMessageW(HWND_BROADCAST, remoteAccessMessage, WPARAM(request), 0);
    }

    SetInUseMarks(TRUE);
    UpdateSlowVariables();
    SecondCount = 0;
    SetEvent(Initialised);
    return TRUE;
}

BOOL CSystemVariableThread::OnIdle(LONG count) {
    BOOL more = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() >= 1) {
        // The cycle's pace. The wait ends early for a message, which is
        // handled before the rest of the wait: a quit ends the thread at once
        // instead of after the cycle's sleep.
        const DWORD now = GetTickCount();
        if (NextCycle == 0) NextCycle = now + CyclePeriod;
        const LONG left = LONG(NextCycle - now);
        if (left > 0 && MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left), QS_ALLINPUT) != WAIT_TIMEOUT)
            return TRUE;
        UpdateCycle();
        NextCycle = GetTickCount() + CyclePeriod;
        return TRUE;
    }
    return more;
}

int CSystemVariableThread::ExitInstance() {
    if (m_alarmsJoined) {
        if (ISystemVariableProject* project = GetSystemVariableProject(); project && GetProjectDoc())
            project->UnregisterAlarmObserver(GetProjectDoc(), this);
        m_alarmsJoined = false;
    }
    if (m_bound) SetInUseMarks(FALSE);
    // Whatever is still queued is written now, not lost with the thread.
    for (;;) {
        EnterCriticalSection(&QueueLock);
        CDBVariableObj* v = ValueFileQueue.IsEmpty() ? nullptr : ValueFileQueue.RemoveHead();
        LeaveCriticalSection(&QueueLock);
        if (!v) break;
        if (Database->ValueFileVariables.Find(v)) v->SaveVarFile();
    }
    return CSafeWinThreadPointer::ExitInstance();
}

void CSystemVariableThread::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    EnterCriticalSection(&QueueLock);
    if (!ValueFileQueue.Find(variable)) ValueFileQueue.AddTail(variable);
    LeaveCriticalSection(&QueueLock);
}

void CSystemVariableThread::OnAlarmStateChanged(CAlarmThresholdObject* threshold, int status) {
    EnterCriticalSection(&AlarmLock);
    if (status == enum_ALARMON) {
        if (!ScrollLastAlarmText) {
            LastAlarmPending = 1;
            CurrentAlarm = threshold;
        }
        AddOnce(OnAlarms, threshold);
    } else {
        RemoveFrom(OnAlarms, threshold);
    }
    LeaveCriticalSection(&AlarmLock);
    EnterCriticalSection(&AlarmLock);
    if (status == enum_ALARMOFF || status == enum_ALARMOFFACKED)
        AddOnce(OffAlarms, threshold);
    else
        RemoveFrom(OffAlarms, threshold);
    OffAlarmCount = OffAlarms.size();
    LeaveCriticalSection(&AlarmLock);
}

// Joins the project's alarm observers, with the thresholds active now.
void CSystemVariableThread::JoinAlarms() {
    m_alarmsJoined = true;
    ISystemVariableProject* project = GetSystemVariableProject();
    CWdeDoc* document = GetProjectDoc();
    if (!project || !document) return;
    const auto active = project->RegisterAlarmObserver(document, this);
    EnterCriticalSection(&AlarmLock);
    for (const auto& [threshold, status] : active) {
        if (status == enum_ALARMON) AddOnce(OnAlarms, threshold);
        if (status == enum_ALARMOFF || status == enum_ALARMOFFACKED) AddOnce(OffAlarms, threshold);
    }
    OffAlarmCount = OffAlarms.size();
    CurrentAlarm = OnAlarms.empty() ? nullptr : OnAlarms.front();
    LastAlarmPending = !ScrollLastAlarmText && !OnAlarms.empty();
    LeaveCriticalSection(&AlarmLock);
}

void CSystemVariableThread::WriteAlarmCounts() {
    Bound& b = *m_bound;
    if (!b.NumberNotAckAlarms && !b.AlarmsActive) return;
    ISystemVariableProject* project = GetSystemVariableProject();
    CWdeDoc* document = GetProjectDoc();
    WriteDouble(b.NumberNotAckAlarms, project && document ? project->GetNotAcknowledgedAlarmCount(document) : 0);
    WriteDouble(b.AlarmsActive, project && document ? project->GetActiveAlarmCount(document) : 0);
}

// The one-shot step shows the alarm that came last; the scrolling step moves
// on to the next ON alarm.
void CSystemVariableThread::ShowLastAlarm(bool scroll) {
    EnterCriticalSection(&AlarmLock);
    if (scroll) {
        auto at = std::find(OnAlarms.begin(), OnAlarms.end(), CurrentAlarm);
        if (at != OnAlarms.end() && at + 1 != OnAlarms.end())
            CurrentAlarm = *(at + 1);
        else
            CurrentAlarm = OnAlarms.empty() ? nullptr : OnAlarms.front();
    } else {
        LastAlarmPending = 0;
    }
    CAlarmThresholdObject* shown = CurrentAlarm;
    LeaveCriticalSection(&AlarmLock);
    // The text is read outside the lock: the alarm threads, which call the
    // observer under their own locks, may be needed to read it.
    ISystemVariableProject* project = GetSystemVariableProject();
    WriteText(m_bound->LastAlarmText, shown && project ? project->GetAlarmDisplayText(shown) : CString());
}

void CSystemVariableThread::OnKeyState(WPARAM, LPARAM) {
    if (KeyDown) WriteI4(m_bound->LastKeyPressed, KeyCode);
    WriteI4(m_bound->ControlKeyDown, KeyControl);
    WriteI4(m_bound->AltKeyDown, KeyAlt);
    WriteI4(m_bound->ShiftKeyDown, KeyShift);
}

void CSystemVariableThread::UpdateCycle() {
    Bound& b = *m_bound;
    if (!m_alarmsJoined && b.LastAlarmText) JoinAlarms();
    if (SimulationOn) {
        SimSin = std::sin(Pi * SimTime);
        SimCos = std::cos(Pi * SimTime);
        WriteDouble(b.SimSinDouble, SimSin);
        WriteDouble(b.SimSinInt, SimSin * 100);
        WriteDouble(b.SimCosDouble, SimCos);
        WriteDouble(b.SimCosInt, SimCos * 100);
        WriteDouble(b.SimRampDouble, SimTime * 10);
        WriteDouble(b.SimRampInt, SimTime * 10000);
        WriteDouble(b.SimRandDouble, std::rand());
        WriteDouble(b.SimRandInt, std::rand());
        SimTime += 0.02;
        if (SimTime > 1.0) SimTime = -1.0;
    }
    if (b.LastAlarmText && !ScrollLastAlarmText && LastAlarmPending) ShowLastAlarm(false);
    // Square waves of 125 ms, 250 ms, 500 ms, 1 s, 2.5 s, 5 s and 10 s.
    ++TickCount;
    auto toggle = [&](BYTE bit) {
        if (b.ToggleBits) b.ToggleBits->ToggleBit(bit, this);
    };
    toggle(0);
    if (TickCount % 2 != 0) return;
    toggle(1);
    if (TickCount % 4 != 0) return;
    toggle(2);
    if (TickCount % 20 == 0) toggle(4);
    if (TickCount % 8 != 0) return;
    toggle(3);
    if (TickCount % 40 == 0) {
        toggle(5);
        if (TickCount % 80 == 0) {
            toggle(6);
            TickCount = 0;
        }
    }
    UpdateEverySecond();
}

void CSystemVariableThread::UpdateEverySecond() {
    Bound& b = *m_bound;
    GetGlobalData().RefreshLocaleSettings();
    UpdateStatusVariables();
    SYSTEMTIME now{};
    GetLocalTime(&now);
    if (now.wHour == 0 && now.wMinute == 0) {
        if (!MidnightDone) {
            MidnightDone = 1;
            QueueStatisticsRollover();
        }
    } else {
        MidnightDone = 0;
    }
    WriteDouble(b.ActTimeHour, now.wHour);
    WriteDouble(b.ActTimeMin, now.wMinute);
    WriteDouble(b.ActTimeSec, now.wSecond);
    WriteDouble(b.ActTimeDay, now.wDay);
    WriteDouble(b.ActTimeMonth, now.wMonth);
    WriteDouble(b.ActTimeYear, now.wYear);
    COleDateTime local(now);
    WriteText(b.ActTimeString, local.Format(VAR_TIMEVALUEONLY));
    WriteText(b.ActDateString, local.Format(VAR_DATEVALUEONLY));
    if (b.CommDriverStatus) {
        DriverStatus = 0;
        for (POSITION pos = Database->Drivers.GetHeadPosition(); pos;)
            DriverStatus |= Database->Drivers.GetNext(pos)->CallRW();
        WriteBit0(b.CommDriverStatus, DriverStatus);
    }
    if (b.SimRandString) {
        WriteText(b.SimRandString, kRandomTexts[SimStringId - 20000]);
        SimStringId = SimStringId >= 20009 ? 20000 : SimStringId + 1;
    }
    WriteAlarmCounts();
    WriteBit0(b.MouseMove, MouseMoveCount);
    MouseMoveCount = 0;
    Commands();
    Database->SaveRetentiveAreas();
    if (++SecondCount >= 60) {
        UpdateSlowVariables();
        SecondCount = 0;
        ISystemVariableProject* link = GetSystemVariableProject();
        if (CWdeDoc* document = GetProjectDoc(); link && document) link->WriteLastInteractionFile(document);
    }
    ProcessValueFileQueue();
    if (ScrollLastAlarmText && b.LastAlarmText && SecondCount % 3 == 0) ShowLastAlarm(true);
}

void CSystemVariableThread::Commands() {
    Bound& b = *m_bound;
    ISystemVariableProject* project = GetSystemVariableProject();
    CWdeDoc* document = GetProjectDoc();
    if (project && document) {
        if (b.AlarmsSoundState && !project->HasParentProject(document)) {
            const bool wanted = b.AlarmsSoundState->GetValueAsDouble() != 0;
            if (project->IsAlarmSoundOn(document) != wanted) project->ToggleAlarmSound(document);
        }
        if (b.InputAckAlarms && b.InputAckAlarms->GetValueAsDouble() != 0) {
            project->AckAllAlarms(document);
            WriteBit0(b.InputAckAlarms, 0.0);
        }
        if (b.InputResetAlarms && b.InputResetAlarms->GetValueAsDouble() != 0) {
            project->ResetAllAlarms(document);
            WriteBit0(b.InputResetAlarms, 0.0);
        }
    }
    if (b.StrobeExitApp && b.StrobeExitApp->GetValueAsDouble() != 0) {
        CGlobalData& g = GetGlobalData();
        g.LogSystemMessage(576, LOG_COLOUR_NORMAL);
        g.m_bPowerOffRequest = true;
        if (g.m_pMainWnd) PostMessageW(static_cast<HWND>(g.m_pMainWnd), WM_CLOSE_MAIN_FOR_POWER_OFF, 0, 0);
        WriteDouble(b.StrobeExitApp, 0.0);
    }
    if (b.StrobeLocalTime && b.StrobeLocalTime->GetValueAsDouble() > 0) SetClockFromStrobes();
    if (b.StrobeEmptyDispatcher && b.StrobeEmptyDispatcher->GetValueAsDouble() != 0)
        WriteDouble(b.StrobeEmptyDispatcher, 0.0);
}

// The platform refuses to move the machine's clock (it may only move this
// process's, where that is allowed): the strobe then stays set and the next
// second tries again, as for any failed setting of the clock.
void CSystemVariableThread::SetClockFromStrobes() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    now.wDayOfWeek = 0;
    now.wMilliseconds = 0;
    struct {
        const char16_t* name;
        WORD& field;
    } fields[] = {
        {u"_SysVar_:StrobeYearLocalTime", now.wYear},     {u"_SysVar_:StrobeMonthLocalTime", now.wMonth},
        {u"_SysVar_:StrobeDayLocalTime", now.wDay},       {u"_SysVar_:StrobeHourLocalTime", now.wHour},
        {u"_SysVar_:StrobeMinuteLocalTime", now.wMinute}, {u"_SysVar_:StrobeSecondLocalTime", now.wSecond},
    };
    for (auto& f : fields) {
        if (CDBVariableObj* v = Database->GetDynamicVariable(f.name, 255, TRUE)) {
            // Truncated to 16 bits as the clock fields are; a value outside
            // a double's integer range reads as 0.
            const double x = v->GetValueAsDouble();
            f.field = std::isfinite(x) && std::fabs(x) < 9.0e15 ? WORD(uint64_t(int64_t(x))) : WORD(0);
        }
    }
    if (SetLocalTime(&now)) WriteDouble(m_bound->StrobeLocalTime, 0.0);
}

void CSystemVariableThread::UpdateStatusVariables() {
    Bound& b = *m_bound;
    if (b.ILLogicCycleTime) {
        ISystemVariableProject* link = GetSystemVariableProject();
        CWdeDoc* document = GetProjectDoc();
        // Left as it is while the project has no IL logic thread.
        if (const std::optional<ULONG> t = link && document ? link->GetILLogicCycleTime(document) : std::nullopt)
            WriteUI4(b.ILLogicCycleTime, *t);
    }
    WriteBool(b.ProjectRunning, Database->DatabaseRunning != 0);
    {
        ISystemVariableProject* link = GetSystemVariableProject();
        CWdeDoc* document = GetProjectDoc();
        const bool any = b.NumTCPClient || b.NumUDPClient || b.NumHTTPClient || b.NumLocalClient ||
                         b.NumTCPOutgoingMessages || b.NumUDPOutgoingMessages || b.NumHTTPOutgoingMessages ||
                         b.NumLocalOutgoingMessages || b.NumWebClientConnected;
        if (any && link && document) {
            const ISystemVariableProject::NetworkCounts n = link->GetNetworkCounts(document);
            WriteUI4(b.NumTCPClient, n.tcp);
            WriteUI4(b.NumUDPClient, n.udp);
            WriteUI4(b.NumHTTPClient, n.http);
            WriteUI4(b.NumLocalClient, n.local);
            // A transport that does not run leaves its count as it is.
            if (n.tcpOutgoing) WriteI4(b.NumTCPOutgoingMessages, LONG(*n.tcpOutgoing));
            if (n.udpOutgoing) WriteI4(b.NumUDPOutgoingMessages, LONG(*n.udpOutgoing));
            if (n.httpOutgoing) WriteI4(b.NumHTTPOutgoingMessages, LONG(*n.httpOutgoing));
            if (n.localOutgoing) WriteI4(b.NumLocalOutgoingMessages, LONG(*n.localOutgoing));
            WriteI4(b.NumWebClientConnected, LONG(n.web));
        }
    }
    WriteUI4(b.PeekInUseByte, InUseIOPeakBytes.load());
    WriteUI4(b.TotalInUseByte, ULONG(InUseIOBytes.load() + (InUseIOBits.load() + 7) / 8));
    ISystemVariableProject* sources = GetSystemVariableProject();
    CWdeDoc* project = GetProjectDoc();
    if (b.PendingLogEntries || b.HisLogODBCStatus) {
        WriteUI4(b.PendingLogEntries, sources && project ? sources->GetPendingLogEntries(project).value_or(0) : 0);
        WriteBool(b.HisLogODBCStatus, sources && project && sources->IsHisLogOpenFailed(project));
    }
    if (b.PendingTraceEntries || b.TraceODBCStatus) {
        CLockThreadPointer pin(Database->TraceManager.load());
        auto* trace = pin.IsPinned() ? dynamic_cast<rtdb::ITraceWriterStatus*>(pin.Get()) : nullptr;
        WriteUI4(b.PendingTraceEntries, trace ? trace->PendingTraceEntries() : 0);
        WriteBool(b.TraceODBCStatus, trace && trace->TraceOpenFailed());
    }
    if (b.RealTimeODBCStatus) {
        CLockThreadPointer pin(Database->RealTimeDBMSManager);
        auto* link = pin.IsPinned() ? dynamic_cast<CRealTimeODBCThread*>(pin.Get()) : nullptr;
        WriteBool(b.RealTimeODBCStatus, link && link->OpenFailed != 0);
    }
    if (b.PendingDLREntries)
        WriteUI4(b.PendingDLREntries,
                 sources && project ? sources->GetPendingDataLoggerEntries(project).value_or(0) : 0);
    if (b.NumInUseVar) {
        EnterCriticalSection(&Database->PendingInUseLock);
        ULONG pending = ULONG(Database->PendingInUse.size());
        LeaveCriticalSection(&Database->PendingInUseLock);
        WriteUI4(b.NumInUseVar, pending);
    }
    if (b.NumDynVar) {
        EnterCriticalSection(&Database->DynamicTagsLock);
        ULONG dynamic = ULONG(Database->DynamicTagsByReference.GetCount());
        LeaveCriticalSection(&Database->DynamicTagsLock);
        WriteUI4(b.NumDynVar, dynamic);
    }
    if (b.NumExpressions) {
        const std::optional<UINT> n = sources && project ? sources->GetExpressionCount(project) : std::nullopt;
        WriteUI4(b.NumExpressions, n.value_or(0));
    }
    if (b.NumActiveUsers) {
        IProjectLink* link = project ? GetProjectLink() : nullptr;
        WriteUI4(b.NumActiveUsers, link ? ULONG(link->GetNumActiveUsers(project)) : 0);
    }
    if (b.NumActiveAlarms || b.NumActiveAlarmsON || b.NumActiveAlarmsOFF) {
        const ULONG active = sources && project ? sources->GetActiveAlarmCount(project) : 0;
        const ULONG off = ULONG(OffAlarmCount.load());
        WriteUI4(b.NumActiveAlarms, active);
        WriteUI4(b.NumActiveAlarmsON, active >= off ? active - off : 0);
        WriteUI4(b.NumActiveAlarmsOFF, off);
    }
    if (b.NumActiveSubscribedAlarms)
        WriteUI4(b.NumActiveSubscribedAlarms, sources && project ? sources->GetSubscribedAlarmCount(project) : 0);
    using Loaded = ISystemVariableProject::Loaded;
    for (auto [variable, kind] :
         {std::pair{b.NumLoadedScriptRes, Loaded::Scripts}, std::pair{b.NumLoadedScreenRes, Loaded::Screens},
          std::pair{b.NumLoadedAcceleratorRes, Loaded::Accelerators}, std::pair{b.NumLoadedMenuRes, Loaded::Menus}})
        if (variable) WriteUI4(variable, sources && project ? sources->GetLoadedResourceCount(project, kind) : 0);
    if (b.StartUpTime) {
        COleDateTimeSpan running = COleDateTime::GetCurrentTime() - StartTime;
        WriteText(b.StartUpTime, running.Format(u"%H:%M:%S"));
    }
}

void CSystemVariableThread::UpdateSlowVariables() {
    Bound& b = *m_bound;
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatus(&memory);
    WriteUI4(b.MemoryLoad, memory.dwMemoryLoad);
    WriteUI4(b.MemoryTotalPhys, Saturated(memory.dwTotalPhys));
    WriteUI4(b.MemoryAvailPhys, Saturated(memory.dwAvailPhys));
    WriteUI4(b.MemoryTotalPageFile, Saturated(memory.dwTotalPageFile));
    WriteUI4(b.MemoryAvailPageFile, Saturated(memory.dwAvailPageFile));
    WriteUI4(b.MemoryTotalVirtual, Saturated(memory.dwTotalVirtual));
    WriteUI4(b.MemoryAvailVirtual, Saturated(memory.dwAvailVirtual));

    // The project document's folders, in the order of the table; the project
    // and DATA folders fall back to those the database was told while the
    // document has none.
    CWdeDoc* project = GetProjectDoc();
    IProjectLink* link = project ? GetProjectLink() : nullptr;
    auto folderOf = [project, link](ProjectFolder folder) {
        return link ? link->GetFolder(project, folder) : CString();
    };
    CString resources = folderOf(ProjectFolder::Project);
    if (resources.IsEmpty()) resources = GetPathFolder(Database->GetProjectPath());
    CString data = folderOf(ProjectFolder::Data);
    if (data.IsEmpty()) data = Database->GetDataPath();
    struct {
        CDBVariableObj* variable;
        CString folder;
    } folders[] = {
        {b.FreeSpaceAlarmPath, b.FreeSpaceAlarmPath ? folderOf(ProjectFolder::Alarms) : CString()},
        {b.FreeSpaceResourcePath, resources},
        {b.FreeSpaceImagePath, b.FreeSpaceImagePath ? folderOf(ProjectFolder::Drawing) : CString()},
        {b.FreeSpaceLogPath, b.FreeSpaceLogPath ? folderOf(ProjectFolder::Log) : CString()},
        {b.FreeSpaceDLRPath, b.FreeSpaceDLRPath ? folderOf(ProjectFolder::DataLoggerRecipe) : CString()},
        {b.FreeSpaceNetworkUserPath, b.FreeSpaceNetworkUserPath ? folderOf(ProjectFolder::NetworkUserLog) : CString()},
        {b.FreeSpaceDataUserPath, data},
    };
    for (auto& f : folders)
        if (f.variable) WriteUI4(f.variable, GetFreeSpaceKB(f.folder));
    if (b.IMDBLocalMemoryUsed || b.IMDBSharedMemoryUsed || b.IMDBLocalMemoryReserved || b.IMDBSharedMemoryReserved) {
        ISystemVariableProject* link = GetSystemVariableProject();
        // Left as they are while the process has no in-memory database.
        if (const auto m = link ? link->GetImdbMemory() : std::nullopt) {
            WriteUI4(b.IMDBLocalMemoryUsed, Saturated(m->localUsed));
            WriteUI4(b.IMDBSharedMemoryUsed, Saturated(m->sharedUsed));
            WriteUI4(b.IMDBLocalMemoryReserved, Saturated(m->localReserved));
            WriteUI4(b.IMDBSharedMemoryReserved, Saturated(m->sharedReserved));
        }
    }
    if (b.HostIP) WriteText(b.HostIP, HostAddress());

    CGlobalData& g = GetGlobalData();
    WriteI4(b.TimeZoneBias, g.m_nUTCOffsetMinutes.load());
    WriteText(b.IntColumnSep, CString(g.m_chDecimalSep.load()));
    WriteText(b.IntTimeSep, CString(g.m_chTimeSep.load()));
    WriteText(b.IntDateSep, CString(g.m_chDateSep.load()));
    WriteText(b.ShortDateFmt, g.ShortDateFormat());
    WriteText(b.TimeFmt, g.TimeFormat());
}

void CSystemVariableThread::ProcessValueFileQueue() {
    const UINT delay = Database->RetWriteDelay;
    if (delay != 0 && SecondCount % delay != 0) return;
    for (;;) {
        EnterCriticalSection(&QueueLock);
        CDBVariableObj* v = ValueFileQueue.IsEmpty() ? nullptr : ValueFileQueue.RemoveHead();
        LeaveCriticalSection(&QueueLock);
        if (!v) return;
        // The lock is not held while the file is written.
        if (Database->ValueFileVariables.Find(v)) v->SaveVarFile();
        if (delay != 0) return;
    }
}

void CSystemVariableThread::QueueStatisticsRollover() {
    COleDateTime now = COleDateTime::GetCurrentTime();
    CVariablePtrList rolled;
    for (POSITION pos = Database->StatisticsVariables.GetHeadPosition(); pos;) {
        CDBVariableObj* v = Database->StatisticsVariables.GetNext(pos);
        if (v->UpdateStatisticPeriods(now)) rolled.AddTail(v);
    }
    EnterCriticalSection(&QueueLock);
    for (POSITION pos = rolled.GetHeadPosition(); pos;) ValueFileQueue.AddTail(rolled.GetNext(pos));
    LeaveCriticalSection(&QueueLock);
}
