// CSystemVariableThread: binding of the declared system variables, the
// 125 ms cycle with its once-a-second and once-a-minute work, the value-file
// queue and the key state.
#include "platform/platform.h"

#include "runtime/rtdb/SystemVariableThread.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/DriverLink.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"

#include <cmath>
#include <cstdlib>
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
                   *ActTimeMonth = nullptr, *ActTimeYear = nullptr, *ActTimeString = nullptr,
                   *ActDateString = nullptr, *CommDriverStatus = nullptr, *MouseMove = nullptr;
    CDBVariableObj *StrobeExitApp = nullptr, *StrobeEmptyDispatcher = nullptr;
    CDBVariableObj *ProjectRunning = nullptr, *PeekInUseByte = nullptr, *TotalInUseByte = nullptr,
                   *NumInUseVar = nullptr, *NumDynVar = nullptr, *StartUpTime = nullptr;
    CDBVariableObj *FreeSpaceDataUserPath = nullptr, *FreeSpaceResourcePath = nullptr, *IntColumnSep = nullptr,
                   *IntTimeSep = nullptr, *IntDateSep = nullptr;
    CDBVariableObj *LastKeyPressed = nullptr, *ControlKeyDown = nullptr, *AltKeyDown = nullptr,
                   *ShiftKeyDown = nullptr, *StrobeLoadScreen = nullptr, *ScreenToLoad = nullptr;

    // The bound variables the thread keeps an in-use mark on.
    std::vector<CDBVariableObj*> marked;
};

namespace {

ULONG GetFreeSpaceKB(const CString& path) {
    ULARGE_INTEGER available{};
    if (path.IsEmpty() || !GetDiskFreeSpaceExW(path, &available, nullptr, nullptr)) return 0;
    return ULONG(available.QuadPart >> 10);
}

const char16_t* const kRandomTexts[] = {
    u"The", u"folder", u"name", u"cannot", u"contain", u"any", u"of the", u"following", u"charachters: ",
    u"\\/:*?\"<>|",
};

} // namespace

CSystemVariableThread::CSystemVariableThread() {
    Initialised = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InitializeCriticalSection(&QueueLock);
    m_bAutoDelete = FALSE;
}

CSystemVariableThread::~CSystemVariableThread() {
    ValueFileQueue.RemoveAll();
    delete m_bound;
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
        {&b.SimSinDouble, u"SimSinDouble"},   {&b.SimSinInt, u"SimSinInt"},
        {&b.SimCosDouble, u"SimCosDouble"},   {&b.SimCosInt, u"SimCosInt"},
        {&b.SimRampDouble, u"SimRampDouble"}, {&b.SimRampInt, u"SimRampInt"},
        {&b.SimRandDouble, u"SimRandDouble"}, {&b.SimRandInt, u"SimRandInt"},
        {&b.SimRandString, u"SimRandString"}, {&b.ToggleBits, u"ToggleBits"},
        {&b.ActTimeHour, u"ActTimeHour"},     {&b.ActTimeMin, u"ActTimeMin"},
        {&b.ActTimeSec, u"ActTimeSec"},       {&b.ActTimeDay, u"ActTimeDay"},
        {&b.ActTimeMonth, u"ActTimeMonth"},   {&b.ActTimeYear, u"ActTimeYear"},
        {&b.ActTimeString, u"ActTimeString"}, {&b.ActDateString, u"ActDateString"},
        {&b.CommDriverStatus, u"CommDriverStatus"}, {&b.MouseMove, u"MouseMove"},
        {&b.StrobeExitApp, u"StrobeExitApp"}, {&b.StrobeEmptyDispatcher, u"StrobeEmptyDispatcher"},
        {&b.ProjectRunning, u"ProjectRunning"}, {&b.PeekInUseByte, u"PeekInUseByte"},
        {&b.TotalInUseByte, u"TotalInUseByte"}, {&b.NumInUseVar, u"NumInUseVar"},
        {&b.NumDynVar, u"NumDynVar"},         {&b.StartUpTime, u"StartUpTime"},
        {&b.FreeSpaceDataUserPath, u"FreeSpaceDataUserPath"}, {&b.FreeSpaceResourcePath, u"FreeSpaceResourcePath"},
        {&b.IntColumnSep, u"IntColumnSep"},   {&b.IntTimeSep, u"IntTimeSep"},
        {&b.IntDateSep, u"IntDateSep"},       {&b.LastKeyPressed, u"LastKeyPressed"},
        {&b.ControlKeyDown, u"ControlKeyDown"}, {&b.AltKeyDown, u"AltKeyDown"},
        {&b.ShiftKeyDown, u"ShiftKeyDown"},   {&b.StrobeLoadScreen, u"StrobeLoadScreen"},
        {&b.ScreenToLoad, u"ScreenToLoad"},
    };
    for (auto& n : names) {
        *n.slot = Find(n.word);
        if (*n.slot && *n.slot != b.MouseMove) b.marked.push_back(*n.slot);
    }

    std::srand(GetTickCount());
    SimTime = -1.0;
    SimulationOn = 0;
    for (CDBVariableObj* v : {b.SimSinDouble, b.SimSinInt, b.SimCosDouble, b.SimCosInt, b.SimRampDouble,
                              b.SimRampInt, b.SimRandDouble, b.SimRandInt, b.SimRandString}) {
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
    WriteText(Find(u"SMSPhoneNumber"), CString());
    WriteText(Find(u"SMSMsgText"), CString());
    WriteI4(Find(u"RemoteAccessServiceConnected"), 0);
    WriteI4(Find(u"RemoteAccessSessionCount"), 0);

    SetInUseMarks(TRUE);
    UpdateSlowVariables();
    SecondCount = 0;
    SetEvent(Initialised);
    return TRUE;
}

BOOL CSystemVariableThread::OnIdle(LONG count) {
    BOOL more = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() >= 1) {
        // The cycle's pace; messages are handled between two cycles.
        Sleep(CyclePeriod);
        UpdateCycle();
        return TRUE;
    }
    return more;
}

int CSystemVariableThread::ExitInstance() {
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

void CSystemVariableThread::OnKeyState(WPARAM, LPARAM) {
    if (KeyDown) WriteI4(m_bound->LastKeyPressed, KeyCode);
    WriteI4(m_bound->ControlKeyDown, KeyControl);
    WriteI4(m_bound->AltKeyDown, KeyAlt);
    WriteI4(m_bound->ShiftKeyDown, KeyShift);
}

void CSystemVariableThread::UpdateCycle() {
    Bound& b = *m_bound;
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
    WriteBit0(b.MouseMove, MouseMoveCount);
    MouseMoveCount = 0;
    Commands();
    Database->SaveRetentiveAreas();
    if (++SecondCount >= 60) {
        UpdateSlowVariables();
        SecondCount = 0;
    }
    ProcessValueFileQueue();
}

void CSystemVariableThread::Commands() {
    Bound& b = *m_bound;
    if (b.StrobeExitApp && b.StrobeExitApp->GetValueAsDouble() != 0) {
        GetGlobalData().LogSystemMessage(576, LOG_COLOUR_NORMAL);
        GetGlobalData().m_bPowerOffRequest = true;
        WriteDouble(b.StrobeExitApp, 0.0);
    }
    if (b.StrobeEmptyDispatcher && b.StrobeEmptyDispatcher->GetValueAsDouble() != 0)
        WriteDouble(b.StrobeEmptyDispatcher, 0.0);
}

void CSystemVariableThread::UpdateStatusVariables() {
    Bound& b = *m_bound;
    WriteBool(b.ProjectRunning, Database->DatabaseRunning != 0);
    WriteUI4(b.PeekInUseByte, InUseIOPeakBytes.load());
    WriteUI4(b.TotalInUseByte, ULONG(InUseIOBytes.load() + (InUseIOBits.load() + 7) / 8));
    if (b.NumInUseVar) {
        EnterCriticalSection(&Database->PendingInUseLock);
        ULONG pending = ULONG(Database->PendingInUse.GetCount());
        LeaveCriticalSection(&Database->PendingInUseLock);
        WriteUI4(b.NumInUseVar, pending);
    }
    if (b.NumDynVar) {
        EnterCriticalSection(&Database->DynamicTagsLock);
        ULONG dynamic = ULONG(Database->DynamicTagsByReference.GetCount());
        LeaveCriticalSection(&Database->DynamicTagsLock);
        WriteUI4(b.NumDynVar, dynamic);
    }
    if (b.StartUpTime) {
        COleDateTimeSpan running = COleDateTime::GetCurrentTime() - StartTime;
        WriteText(b.StartUpTime, running.Format(u"%H:%M:%S"));
    }
}

void CSystemVariableThread::UpdateSlowVariables() {
    Bound& b = *m_bound;
    if (b.FreeSpaceDataUserPath) WriteUI4(b.FreeSpaceDataUserPath, GetFreeSpaceKB(Database->GetDataPath()));
    if (b.FreeSpaceResourcePath)
        WriteUI4(b.FreeSpaceResourcePath, GetFreeSpaceKB(GetPathFolder(Database->GetProjectPath())));
    CGlobalData& g = GetGlobalData();
    WriteText(b.IntColumnSep, CString(g.m_chDecimalSep.load()));
    WriteText(b.IntTimeSep, CString(g.m_chTimeSep.load()));
    WriteText(b.IntDateSep, CString(g.m_chDateSep.load()));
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
