// CSchedulerCmdTarget: the scheduler's automation object.
#include "platform/platform.h"

#include "runtime/logic/schedulers/SchedulerCmdTarget.h"
#include "runtime/logic/schedulers/SchedulerObject.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"
#include "runtime/rtdb/DBVarObjCmdTarget.h"

#include <algorithm>
#include <cstring>

// Turns script calls into reads and writes on the scheduler object it is bound to. IsInvokeAllowed
// is the gate: it refuses calls once the scheduler has gone, and the members rely on it because
// they reach the scheduler through Target without a check of their own. Texts leave as newly
// allocated BSTRs, command lists travel as small XML documents and plans as byte arrays in a
// VARIANT. Plan copies are made under the scheduler's ItemLock. The dispatch map at the end ties
// the members to their numeric ids.
IMPLEMENT_DYNAMIC(CSchedulerCmdTarget, CCmdTarget)

namespace {

// Allocates a new string for each call; whoever receives the BSTR has to free it.
BSTR Text(const CString& s) { return SysAllocString(s); }

// A command list as "<Commands><CommandList n0=... /></Commands>".
CString ListToXml(const CStringList& list) {
    markup::CMarkupArchive ar(0x01);
    ar.AddElem(u"Commands");
    ar.IntoElem();
    WriteStringList(ar, u"CommandList", list);
    ar.OutOfElem();
    return ar.GetDoc();
}

void XmlToList(const CString& xml, CStringList& list) {
    markup::CMarkupArchive ar(0);
    // Emptied before the text is parsed, so an empty text, malformed XML or another root element
    // leaves an empty list, not the old commands.
    list.RemoveAll();
    if (xml.IsEmpty() || !ar.SetDoc(xml.GetString()) || !ar.FindElem(u"Commands")) return;
    ar.IntoElem();
    ReadStringList(ar, u"CommandList", list);
    ar.OutOfElem();
}

}  // namespace

CSchedulerCmdTarget::CSchedulerCmdTarget(CSchedulerObject* scheduler) : Scheduler(scheduler) { EnableAutomation(); }

// Called from the scheduler's side. Either of the two changes is enough for IsInvokeAllowed to
// refuse a call, and OnFinalRelease then leaves the scheduler alone.
void CSchedulerCmdTarget::Orphan() {
    Orphaned = true;
    Scheduler = nullptr;
}

void CSchedulerCmdTarget::OnFinalRelease() {
    // A scheduler that is still bound must forget this object before it goes, or it would keep a
    // dangling pointer. The base call comes last because in MFC it deletes the object.
    if (CSchedulerObject* scheduler = Scheduler.load(); scheduler && !Orphaned) scheduler->DetachAutomationObject(this);
    CCmdTarget::OnFinalRelease();
}

BOOL CSchedulerCmdTarget::IsInvokeAllowed(DISPID) { return !Orphaned && Scheduler.load() != nullptr; }

BOOL CSchedulerCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_ISchedulerCmdTarget;
    return TRUE;
}

// Precondition: the scheduler is still bound. There is no null test here, so a new member that can
// run outside the dispatch gate needs its own.
CSchedulerObject& CSchedulerCmdTarget::Target() { return *Scheduler.load(); }

BSTR CSchedulerCmdTarget::GetName() { return Text(Target().Name); }

SHORT CSchedulerCmdTarget::GetType() { return SHORT(Target().Type.load()); }
void CSchedulerCmdTarget::SetType(SHORT type) {
    // Checked before the assignment, so a refused number leaves the type as it was.
    if (type < enum_ST_MINUTE || type > enum_ST_PLAN) ThrowInvalidParameter();
    Target().Type = type;
}

BSTR CSchedulerCmdTarget::GetXMLSettings() {
    // Uses the scheduler's own SerializeXML, so an attribute added there shows up in this text
    // too.
    return Text(markup::SettingsDocument([&](markup::CMarkupArchive& ar) { Target().SerializeXML(ar); }));
}

DATE CSchedulerCmdTarget::GetTimeAndDate() { return Target().GetTime().m_dt; }
void CSchedulerCmdTarget::SetTimeAndDate(DATE date) {
    Target().SetTime(COleDateTime(date));
    // The executed mark was earned under the previous time; left set, it would carry over to the
    // new one.
    Target().SetRunFlag(CSchedulerObject::RUN_EXECUTED, false);
}

BSTR CSchedulerCmdTarget::GetCommandList() { return Text(ListToXml(Target().Commands)); }
// A null text is treated as an empty one and so clears the list.
void CSchedulerCmdTarget::SetCommandList(LPCTSTR xml) { XmlToList(xml ? xml : u"", Target().Commands); }
BSTR CSchedulerCmdTarget::GetCommandListOff() { return Text(ListToXml(Target().CommandsOff)); }
void CSchedulerCmdTarget::SetCommandListOff(LPCTSTR xml) { XmlToList(xml ? xml : u"", Target().CommandsOff); }

BOOL CSchedulerCmdTarget::GetEnabled() { return Target().HasOption(CSchedulerObject::OPT_ENABLE); }
void CSchedulerCmdTarget::SetEnabled(BOOL on) { Target().SetOption(CSchedulerObject::OPT_ENABLE, on != 0); }

// Returns a copy in a byte array of SCHEDULER_PLAN_BYTES elements, which the caller owns and must
// clear. Later changes to the array don't reach the scheduler until it is set again.
VARIANT CSchedulerCmdTarget::PlanValue(bool holidays) {
    CSchedulerObject& s = Target();
    VARIANT value;
    VariantInit(&value);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, SCHEDULER_PLAN_BYTES);
    if (!array) AfxThrowMemoryException();
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    {
        // The lock covers just the copy, so that a plan being replaced on another thread is not
        // read half old and half new.
        std::lock_guard guard(s.ItemLock);
        std::memcpy(data, holidays ? s.HolidayPlan : s.Plan, SCHEDULER_PLAN_BYTES);
    }
    SafeArrayUnaccessData(array);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = array;
    return value;
}

void CSchedulerCmdTarget::StorePlan(const VARIANT& value, bool holidays) {
    CByteArray bytes;
    // Converted before the lock is taken and before the old plan is cleared, which keeps the
    // locked part short.
    VariantArrayToBytes(value, bytes);
    CSchedulerObject& s = Target();
    std::lock_guard guard(s.ItemLock);
    BYTE* plan = holidays ? s.HolidayPlan : s.Plan;
    // Clearing first gives a short array a defined result: ten bytes set the first ten and leave
    // the rest zero. Bytes beyond the plan's size are ignored.
    std::memset(plan, 0, SCHEDULER_PLAN_BYTES);
    const size_t n = std::min<size_t>(size_t(bytes.GetSize()), SCHEDULER_PLAN_BYTES);
    if (n) std::memcpy(plan, bytes.GetData(), n);
}

VARIANT CSchedulerCmdTarget::GetPlan() { return PlanValue(false); }
void CSchedulerCmdTarget::SetPlan(const VARIANT& value) { StorePlan(value, false); }
VARIANT CSchedulerCmdTarget::GetHolidaysPlan() { return PlanValue(true); }
void CSchedulerCmdTarget::SetHolidaysPlan(const VARIANT& value) { StorePlan(value, true); }

BSTR CSchedulerCmdTarget::GetEnableVariable() { return Text(Target().EnableVar); }
void CSchedulerCmdTarget::SetEnableVariable(LPCTSTR name) { Target().EnableVar = name ? name : u""; }

BOOL CSchedulerCmdTarget::GetHasHolidays() { return Target().HasOption(CSchedulerObject::OPT_HAS_HOLIDAYS); }
void CSchedulerCmdTarget::SetHasHolidays(BOOL on) { Target().SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, on != 0); }
BOOL CSchedulerCmdTarget::GetTreatHolidaysAsSunday() {
    return Target().HasOption(CSchedulerObject::OPT_HOLIDAYS_AS_SUNDAY);
}
void CSchedulerCmdTarget::SetTreatHolidaysAsSunday(BOOL on) {
    Target().SetOption(CSchedulerObject::OPT_HOLIDAYS_AS_SUNDAY, on != 0);
}

BOOL CSchedulerCmdTarget::AddHoliday(DATE date) { return Target().AddHoliday(COleDateTime(date)); }
BOOL CSchedulerCmdTarget::RemoveHoliday(DATE date) { return Target().RemoveHoliday(COleDateTime(date)); }
BOOL CSchedulerCmdTarget::IsHoliday(DATE date) { return Target().IsHoliday(COleDateTime(date)); }
BSTR CSchedulerCmdTarget::GetHolidaysString(LPCTSTR separator) {
    return Text(Target().GetHolidaysString(separator ? separator : u""));
}
// Writes the plan file at once. FALSE means that there is no file name, which is also the case
// after an earlier failed write, or that this write failed.
BOOL CSchedulerCmdTarget::SaveRetentive() { return Target().SavePlanFile(); }
BOOL CSchedulerCmdTarget::Reset() { return Target().Reset(); }

// The numbers are the dispatch ids that callers may have bound to, so a new member takes a new
// number and existing ones stay put. Name has a getter but no working setter.
BEGIN_DISPATCH_MAP(CSchedulerCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "Name", 1, GetName, SetNotSupported, VT_BSTR)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "Type", 2, GetType, SetType, VT_I2)
DISP_FUNCTION_ID(CSchedulerCmdTarget, "GetXMLSettings", 3, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "TimeAndDate", 4, GetTimeAndDate, SetTimeAndDate, VT_DATE)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "CommandList", 5, GetCommandList, SetCommandList, VT_BSTR)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "Enabled", 6, GetEnabled, SetEnabled, VT_BOOL)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "Plan", 7, GetPlan, SetPlan, VT_VARIANT)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "CommandListOff", 8, GetCommandListOff, SetCommandListOff, VT_BSTR)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "EnableVariable", 9, GetEnableVariable, SetEnableVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "HasHolidays", 10, GetHasHolidays, SetHasHolidays, VT_BOOL)
DISP_FUNCTION_ID(CSchedulerCmdTarget, "AddHoliday", 11, AddHoliday, VT_BOOL, VTS_DATE)
DISP_FUNCTION_ID(CSchedulerCmdTarget, "RemoveHoliday", 12, RemoveHoliday, VT_BOOL, VTS_DATE)
DISP_FUNCTION_ID(CSchedulerCmdTarget, "IsHoliday", 13, IsHoliday, VT_BOOL, VTS_DATE)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "HolidaysPlan", 14, GetHolidaysPlan, SetHolidaysPlan, VT_VARIANT)
DISP_FUNCTION_ID(CSchedulerCmdTarget, "GetHolidaysString", 15, GetHolidaysString, VT_BSTR, VTS_BSTR)
DISP_FUNCTION_ID(CSchedulerCmdTarget, "SaveRetentive", 16, SaveRetentive, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CSchedulerCmdTarget, "TreatHolidaysAsSunday", 17, GetTreatHolidaysAsSunday,
                    SetTreatHolidaysAsSunday, VT_BOOL)
DISP_FUNCTION_ID(CSchedulerCmdTarget, "Reset", 18, Reset, VT_BOOL, VTS_NONE)
END_DISPATCH_MAP()
