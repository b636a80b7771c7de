// CSchedulerCmdTarget: the automation object through which scripts read and
// drive a scheduler (interface ISchedulerCmdTarget).
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

#include <atomic>

// Declares the script-facing side of a scheduler as an automation object that holds a plain
// pointer to it and no plan data of its own. The scheduler calls Orphan when it goes, after which
// the object may live on in a script but refuses calls. In the other direction, OnFinalRelease
// tells a living scheduler that the object is going.
class CSchedulerObject;

// {A6FF3E07-B74B-4361-AA03-12146E481D8A}
DEFINE_GUID(IID_ISchedulerCmdTarget, 0xA6FF3E07, 0xB74B, 0x4361, 0xAA, 0x03, 0x12, 0x14, 0x6E, 0x48, 0x1D, 0x8A);

class CSchedulerCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CSchedulerCmdTarget)
public:
    // One reference, the scheduler's.
    explicit CSchedulerCmdTarget(CSchedulerObject* scheduler);

    // The scheduler is gone: every later call is refused.
    void Orphan();

    void OnFinalRelease() override;
    // Runs ahead of a dispatched member; the members count on its answer and don't test the
    // pointer again.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"ISchedulerCmdTarget"; }

    std::atomic<bool> Orphaned{false};
    // Not owned. Atomic, like the flag, so that a call on one thread sees what Orphan stored on
    // another.
    std::atomic<CSchedulerObject*> Scheduler;

    // ---- Members.
    BSTR GetName();
    SHORT GetType();
    void SetType(SHORT type);
    BSTR GetXMLSettings();
    DATE GetTimeAndDate();
    void SetTimeAndDate(DATE date);
    BSTR GetCommandList();
    void SetCommandList(LPCTSTR xml);
    BOOL GetEnabled();
    void SetEnabled(BOOL on);
    VARIANT GetPlan();
    void SetPlan(const VARIANT& value);
    BSTR GetCommandListOff();
    void SetCommandListOff(LPCTSTR xml);
    BSTR GetEnableVariable();
    void SetEnableVariable(LPCTSTR name);
    BOOL GetHasHolidays();
    void SetHasHolidays(BOOL on);
    BOOL AddHoliday(DATE date);
    BOOL RemoveHoliday(DATE date);
    BOOL IsHoliday(DATE date);
    VARIANT GetHolidaysPlan();
    void SetHolidaysPlan(const VARIANT& value);
    BSTR GetHolidaysString(LPCTSTR separator);
    BOOL SaveRetentive();
    BOOL GetTreatHolidaysAsSunday();
    void SetTreatHolidaysAsSunday(BOOL on);
    BOOL Reset();

    DECLARE_DISPATCH_MAP()

private:
    CSchedulerObject& Target();
    VARIANT PlanValue(bool holidays);
    // Both plan helpers choose between the weekly and the holiday plan by the flag, so the two
    // property pairs share one conversion.
    void StorePlan(const VARIANT& value, bool holidays);
};
