// CSystemVariableThread: the worker of a variable database that serves the
// "_SysVar_:" variables the project declares (clock, test signals, counters,
// runtime state, commands), writes the value files of retentive variables
// and saves the retentive byte areas once a second.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Sync.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/OleDateTime.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <vector>

class CDBVariableDoc;

// Posted by the project with the key state stored in the thread.
constexpr UINT WM_SYSVAR_KEYSTATE = 0x8001;

class CSystemVariableThread : public CSafeWinThreadPointer, public CPropertyBaseUpdater {
    DECLARE_DYNCREATE(CSystemVariableThread)
    DECLARE_THREAD_MESSAGE_MAP()
public:
    CSystemVariableThread();
    ~CSystemVariableThread() override;

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 50; }
    // A retentive variable changed: its value file is queued.
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    // The alarm observer, once the thread has joined the project's alarms.
    void OnAlarmStateChanged(CAlarmThresholdObject* threshold, int status) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;

    // One cycle of work; the thread runs it every CyclePeriod ms while it
    // has its work signal.
    void UpdateCycle();
    void UpdateEverySecond();
    void UpdateStatusVariables();
    void UpdateSlowVariables();
    void ProcessValueFileQueue();
    void QueueStatisticsRollover();

    BYTE MidnightDone = 0;
    UINT CyclePeriod = 125;
    // When the next cycle is due (tick count); 0 before the first.
    DWORD NextCycle = 0;
    UINT TickCount = 0;
    COleDateTime StartTime;
    UINT SimStringId = 20000;
    UINT DriverStatus = 0;
    UINT SimulationOn = 0;
    UINT MouseMoveCount = 0;
    double Pi = 3.141592653589793;
    double SimTime = -1.0;
    double SimSin = 0, SimCos = 0;
    UINT SecondCount = 0;
    CDBVariableDoc* Database = nullptr;
    CVariablePtrList ValueFileQueue{10};
    CRITICAL_SECTION QueueLock;
    std::atomic<int> KeyCode{0}, KeyControl{0}, KeyShift{0}, KeyAlt{0}, KeyDown{0};
    // Set when InitInstance has bound the variables and set its marks.
    HANDLE Initialised;

    // The last-alarm text and its observer state; AlarmLock guards the four
    // after it.
    BYTE ScrollLastAlarmText = 1;
    CRITICAL_SECTION AlarmLock;
    CAlarmThresholdObject* CurrentAlarm = nullptr;
    BYTE LastAlarmPending = 0;
    std::vector<CAlarmThresholdObject*> OnAlarms, OffAlarms;
    // The size of OffAlarms, read without the lock.
    std::atomic<size_t> OffAlarmCount{0};

private:
    void OnKeyState(WPARAM, LPARAM);
    CDBVariableObj* Find(const char16_t* word) const;
    void WriteDouble(CDBVariableObj* v, double value);
    void WriteBit0(CDBVariableObj* v, double value);
    void WriteVariant(CDBVariableObj* v, VARIANT& value);
    void WriteText(CDBVariableObj* v, const CString& text);
    void WriteUI4(CDBVariableObj* v, ULONG value);
    void WriteI4(CDBVariableObj* v, LONG value);
    void WriteBool(CDBVariableObj* v, bool value);
    void Commands();
    void SetClockFromStrobes();
    void SetInUseMarks(BOOL inUse);
    void JoinAlarms();
    void WriteAlarmCounts();
    void ShowLastAlarm(bool scroll);

    // The variables served every cycle, second or minute, bound once.
    struct Bound;
    Bound* m_bound = nullptr;
    // The project's alarms are joined with the first cycle, once every
    // manager of the project has started.
    bool m_alarmsJoined = false;
};
