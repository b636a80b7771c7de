// The automation objects of alarms and thresholds, their creation by the
// owner and the hand-over of an owner destroyed while a script holds them.
#include "platform/platform.h"

#include "runtime/alarms/AlarmAutomation.h"

#include "platform/com/OleException.h"
#include "platform/win32/DateNumber.h"
#include "platform/win32/Time.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"

#include <cmath>
#include <mutex>

// Exposes live alarms and thresholds to scripts as OLE automation objects, with one wrapper per
// owner, made on first request and then reused. A script call passes IsInvokeAllowed, goes through
// the dispatch map and ends in an accessor that works directly on the owner's fields. Threshold
// texts, command lists and state are changed under the threshold's StateLock, while settings that
// affect evaluation are followed by a refresh of the owner's road. Lifetime runs both ways: a
// wrapper that goes first clears the owner's pointers, and an owner that goes first is either
// detached from its wrapper or handed over to it through Owns.
IMPLEMENT_DYNAMIC(CAlarmCmdTarget, CCmdTarget)
IMPLEMENT_DYNAMIC(CAlarmThresholdCmdTarget, CCmdTarget)

namespace {

// One lock per kind of owner, shared by the instances of that kind. They guard only the creation
// of a wrapper in GetIDispatch, not the fields behind it.
std::mutex g_alarmLock, g_thresholdLock;

// Returns a newly allocated BSTR that belongs to the caller, as automation expects of a returned
// string.
BSTR Text(const CString& text) { return SysAllocString(text.GetString()); }

// Reports a rejected property value to the script as a dispatch exception. It does not return, so
// the setters that call it go on only with a value in range.
[[noreturn]] void ThrowInvalid() { AfxThrowOleDispatchException(87, FormatResourceString(2501)); }

// An unset time becomes DATE 0. The milliseconds are cut off first, so the DATE carries whole
// seconds and the rest is read through GetTimeMs: 10:20:30.250 gives 10:20:30 here and 250 there.
DATE ToDate(const SYSTEMTIME& time) {
    if (!IsTimeSet(time)) return 0;
    SYSTEMTIME whole = time;
    whole.wMilliseconds = 0;
    DATE date = 0;
    plat::SystemTimeToDateMs(whole, date);
    return date;
}

// The reverse of ToDate, with the time as both input and output: its old milliseconds survive a
// new date. With 10:20:30.250 stored, writing 11:00:00 gives 11:00:00.250. DATE 0, or one that
// cannot be converted, clears the whole time including the milliseconds, so a script that sets
// both parts must write the date first if it may have been cleared.
void FromDate(DATE date, SYSTEMTIME& time) {
    const WORD ms = time.wMilliseconds;
    SYSTEMTIME parts{};
    if (date != 0 && plat::DateToParts(date, parts, true)) {
        parts.wMilliseconds = ms;
        time = parts;
    } else {
        time = SYSTEMTIME{};
    }
}

// Maps the template index of the time properties to a field; any index other than 0 to 2 selects
// timeReset. The result refers into the given state, so a change reaches the threshold only once
// that state is passed to SetState.
SYSTEMTIME& TimeOf(ThresholdState& state, int which) {
    switch (which) {
    case 0: return state.timeOn;
    case 1: return state.timeOff;
    case 2: return state.timeAck;
    default: return state.timeReset;
    }
}

// The settings of an object inside a root element "XMLSettings".
template <class T>
BSTR SettingsText(T& object) {
    return Text(markup::SettingsDocument([&](markup::CMarkupArchive& ar) { object.SerializeXML(ar); }));
}

}  // namespace

// ---- Creation and hand-over ---------------------------------------------------------------

IDispatch* CAlarmObject::GetIDispatch(BOOL addRef) {
    // Held over the test and the creation, so two threads asking at once cannot make two wrappers
    // for one alarm.
    std::lock_guard guard(g_alarmLock);
    if (!AutomationDispatch) {
        auto* object = new CAlarmCmdTarget(this);
        AutomationObject = object;
        // FALSE adds no reference: the one the new object starts with becomes the owner's, and it
        // is given back by ExternalRelease in the detach or in Destroy.
        AutomationDispatch = object->GetIDispatch(FALSE);
    }
    // With addRef set the caller gets a reference of its own and must release it. Without it the
    // pointer is only borrowed and lasts no longer than the wrapper.
    if (addRef) AutomationDispatch->AddRef();
    return AutomationDispatch;
}

// Works as for the alarm but under its own lock, so a script walking from threshold to alarm and
// back takes the two locks one after the other, not nested.
IDispatch* CAlarmThresholdObject::GetIDispatch(BOOL addRef) {
    std::lock_guard guard(g_thresholdLock);
    if (!AutomationDispatch) {
        auto* object = new CAlarmThresholdCmdTarget(this);
        AutomationObject = object;
        AutomationDispatch = object->GetIDispatch(FALSE);
    }
    if (addRef) AutomationDispatch->AddRef();
    return AutomationDispatch;
}

// The owner's reference goes; an object still held refuses every call.
void DetachAlarmAutomation(CAlarmObject* alarm) {
    // Null if no script ever asked for the object, or if Destroy has already handed the alarm
    // over; there is then no owner's reference to give back.
    auto* object = static_cast<CAlarmCmdTarget*>(alarm->AutomationObject);
    if (!object) return;
    alarm->AutomationObject = nullptr;
    alarm->AutomationDispatch = nullptr;
    // Must come before the release. OnFinalRelease and the destructor then find no alarm and leave
    // it alone, and a wrapper that lives on refuses calls through IsInvokeAllowed.
    object->Alarm = nullptr;
    // May delete the wrapper if this was the last reference, so nothing may use it afterwards.
    object->ExternalRelease();
}

// The threshold's counterpart of DetachAlarmAutomation, with the same order: cut both directions
// first, release last.
void DetachAlarmThresholdAutomation(CAlarmThresholdObject* threshold) {
    auto* object = static_cast<CAlarmThresholdCmdTarget*>(threshold->AutomationObject);
    if (!object) return;
    threshold->AutomationObject = nullptr;
    threshold->AutomationDispatch = nullptr;
    object->Threshold = nullptr;
    object->ExternalRelease();
}

// Ends an alarm, at once or later. With a count of 2, one reference is the owner's and one a
// script's: the alarm gives up its links, the wrapper takes ownership and the count drops to 1.
// When the script lets go, the count reaches 0 and the wrapper's destructor deletes the alarm.
// With a count of 1, or no wrapper, nobody else is holding on and the alarm is deleted here.
void CAlarmObject::Destroy(CAlarmObject* alarm) {
    if (!alarm) return;
    auto* object = static_cast<CAlarmCmdTarget*>(alarm->AutomationObject);
    if (object && object->ReferenceCount() > 1) {
        // Nothing outside the alarm is reached after this.
        alarm->ReleaseLinks();
        // Cleared so that the alarm no longer points at a wrapper that will outlive this call and
        // later delete it; a detach of this alarm then finds nothing to do.
        alarm->AutomationObject = nullptr;
        alarm->AutomationDispatch = nullptr;
        // Set before the release, because the script may drop its reference in the meantime and
        // make this release the final one. The destructor must then already see that it has to
        // delete the alarm.
        object->Owns = TRUE;
        object->ExternalRelease();
        return;
    }
    delete alarm;
}

// Follows the same hand-over as CAlarmObject::Destroy. The caller must treat the threshold as gone
// in either case, even though its memory may stay until the last script reference is released.
void CAlarmThresholdObject::Destroy(CAlarmThresholdObject* threshold) {
    if (!threshold) return;
    auto* object = static_cast<CAlarmThresholdCmdTarget*>(threshold->AutomationObject);
    if (object && object->ReferenceCount() > 1) {
        // Done while the threshold is still whole and before ownership passes, since the later
        // delete happens at a time chosen by the script, when the objects it was linked to may no
        // longer exist.
        threshold->ReleaseLinks();
        threshold->AutomationObject = nullptr;
        threshold->AutomationDispatch = nullptr;
        object->Owns = TRUE;
        object->ExternalRelease();
        return;
    }
    delete threshold;
}

// ---- CAlarmCmdTarget ----------------------------------------------------------------------

CAlarmCmdTarget::CAlarmCmdTarget(CAlarmObject* alarm) : Alarm(alarm) { EnableAutomation(); }

// Deletes the alarm only after a hand-over. Otherwise the alarm belongs to its creator and this
// object merely pointed at it.
CAlarmCmdTarget::~CAlarmCmdTarget() {
    if (Owns && Alarm) {
        CAlarmObject* alarm = Alarm;
        // Cleared before the delete, so nothing that runs during the alarm's destruction can reach
        // it again through this object.
        Alarm = nullptr;
        delete alarm;
    }
}

// Runs when the count reaches 0. If the alarm still lives and points here, its pointers are
// cleared, so the next GetIDispatch makes a new wrapper instead of returning a deleted one. The
// test against this protects a different wrapper the alarm may have by then.
void CAlarmCmdTarget::OnFinalRelease() {
    if (Alarm && !Owns && Alarm->AutomationObject == this) {
        Alarm->AutomationObject = nullptr;
        Alarm->AutomationDispatch = nullptr;
    }
    // Must stay last, as the base class deletes the object here.
    CCmdTarget::OnFinalRelease();
}

// The gate for script calls: the accessors below use Alarm without a null test and rely on it. It
// refuses after a detach, when Alarm is null, and after a hand-over, when the alarm still exists
// but has given up its links.
BOOL CAlarmCmdTarget::IsInvokeAllowed(DISPID) { return Alarm != nullptr && !Owns; }

BOOL CAlarmCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_IAlarmCmdTarget;
    return TRUE;
}

BSTR CAlarmCmdTarget::GetName() { return Text(Alarm->m_strName); }
void CAlarmCmdTarget::SetName(LPCTSTR text) { Alarm->m_strName = text; }
BSTR CAlarmCmdTarget::GetDeviceName() { return Text(Alarm->Device); }
void CAlarmCmdTarget::SetDeviceName(LPCTSTR text) { Alarm->Device = text; }
BSTR CAlarmCmdTarget::GetVariableName() { return Text(Alarm->Variable); }
void CAlarmCmdTarget::SetVariableName(LPCTSTR text) { Alarm->Variable = text; }
BSTR CAlarmCmdTarget::GetEnableVariableName() { return Text(Alarm->EnableVariable); }
void CAlarmCmdTarget::SetEnableVariableName(LPCTSTR text) { Alarm->EnableVariable = text; }
DOUBLE CAlarmCmdTarget::GetIsterisis() { return Alarm->Hysteresis; }
void CAlarmCmdTarget::SetIsterisis(DOUBLE value) { Alarm->Hysteresis = value; }
BOOL CAlarmCmdTarget::GetThresholdExclusive() { return Alarm->ThresholdExclusive; }
// The comparison turns a non-zero value, such as the -1 of a VARIANT_TRUE, into a plain true. The
// road is refreshed after the field is stored, so that it is rebuilt from the new value.
void CAlarmCmdTarget::SetThresholdExclusive(BOOL value) {
    Alarm->ThresholdExclusive = value != FALSE;
    Alarm->RefreshRoad();
}
BOOL CAlarmCmdTarget::GetEnabled() { return Alarm->IsEnabled(); }
// Goes through the alarm's own method instead of a field, unlike most of its neighbours.
void CAlarmCmdTarget::SetEnabled(BOOL value) { Alarm->SetEnabled(value != FALSE); }
BOOL CAlarmCmdTarget::GetAlarmOnQualityGood() { return Alarm->OnQualityGood; }
void CAlarmCmdTarget::SetAlarmOnQualityGood(BOOL value) {
    Alarm->OnQualityGood = value != FALSE;
    Alarm->RefreshRoad();
}
BSTR CAlarmCmdTarget::GetEnableDispatchingVariableName() { return Text(Alarm->EnableDispMsg); }
void CAlarmCmdTarget::SetEnableDispatchingVariableName(LPCTSTR text) { Alarm->EnableDispMsg = text; }

// Finds the first threshold whose name matches exactly, including case; a null name looks for an
// empty one. The result carries a reference the caller must release, and no match gives null
// rather than an error.
LPDISPATCH CAlarmCmdTarget::GetAlarmThreshold(LPCTSTR name) {
    const CString wanted = name ? name : u"";
    for (CAlarmThresholdObject* threshold : Alarm->Thresholds)
        if (threshold->m_strName == wanted) return threshold->GetIDispatch(TRUE);
    return nullptr;
}

BSTR CAlarmCmdTarget::GetXMLSettings() { return SettingsText(*Alarm); }

// Scripts bind to these names and numbers, so both must stay as they are, including the spelling
// of Isterisis. The ids are explicit, so moving a row does not change its id, but a new row needs
// an unused one.
BEGIN_DISPATCH_MAP(CAlarmCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CAlarmCmdTarget, "Name", 1, GetName, SetName, VT_BSTR)
DISP_PROPERTY_EX_ID(CAlarmCmdTarget, "DeviceName", 2, GetDeviceName, SetDeviceName, VT_BSTR)
DISP_PROPERTY_EX_ID(CAlarmCmdTarget, "VariableName", 3, GetVariableName, SetVariableName, VT_BSTR)
DISP_PROPERTY_EX_ID(CAlarmCmdTarget, "EnableVariableName", 4, GetEnableVariableName, SetEnableVariableName, VT_BSTR)
DISP_PROPERTY_EX_ID(CAlarmCmdTarget, "Isterisis", 5, GetIsterisis, SetIsterisis, VT_R8)
DISP_PROPERTY_EX_ID(CAlarmCmdTarget, "ThresholdExclusive", 6, GetThresholdExclusive, SetThresholdExclusive, VT_BOOL)
DISP_PROPERTY_EX_ID(CAlarmCmdTarget, "Enabled", 7, GetEnabled, SetEnabled, VT_BOOL)
DISP_PROPERTY_EX_ID(CAlarmCmdTarget, "AlarmOnQualityGood", 8, GetAlarmOnQualityGood, SetAlarmOnQualityGood, VT_BOOL)
DISP_FUNCTION_ID(CAlarmCmdTarget, "GetAlarmThreshold", 9, GetAlarmThreshold, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CAlarmCmdTarget, "GetXMLSettings", 10, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_PROPERTY_EX_ID(CAlarmCmdTarget, "EnableDispatchingVariableName", 11, GetEnableDispatchingVariableName,
                    SetEnableDispatchingVariableName, VT_BSTR)
END_DISPATCH_MAP()

// ---- CAlarmThresholdCmdTarget -------------------------------------------------------------

CAlarmThresholdCmdTarget::CAlarmThresholdCmdTarget(CAlarmThresholdObject* threshold) : Threshold(threshold) {
    EnableAutomation();
}

// Takes part in the hand-over from CAlarmThresholdObject::Destroy: with Owns set, the last script
// reference takes the threshold with it.
CAlarmThresholdCmdTarget::~CAlarmThresholdCmdTarget() {
    if (Owns && Threshold) {
        CAlarmThresholdObject* threshold = Threshold;
        Threshold = nullptr;
        delete threshold;
    }
}

void CAlarmThresholdCmdTarget::OnFinalRelease() {
    // After a hand-over Owns is set and the threshold's pointers are already clear, so only a
    // threshold still in the hands of its creator needs this.
    if (Threshold && !Owns && Threshold->AutomationObject == this) {
        Threshold->AutomationObject = nullptr;
        Threshold->AutomationDispatch = nullptr;
    }
    CCmdTarget::OnFinalRelease();
}

// The accessors of this class use Threshold unchecked and depend on this test for calls that come
// from scripts.
BOOL CAlarmThresholdCmdTarget::IsInvokeAllowed(DISPID) { return Threshold != nullptr && !Owns; }

BOOL CAlarmThresholdCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_IAlarmThresholdCmdTarget;
    return TRUE;
}

template <CString CAlarmThresholdObject::*Field>
BSTR CAlarmThresholdCmdTarget::GetTextField() {
    // The copy into the BSTR is made while the lock is held, so a text being replaced by another
    // thread is not read halfway.
    std::lock_guard guard(Threshold->StateLock);
    return Text(Threshold->*Field);
}
template <CString CAlarmThresholdObject::*Field>
void CAlarmThresholdCmdTarget::SetTextField(LPCTSTR text) {
    std::lock_guard guard(Threshold->StateLock);
    // A null text is stored as an empty string.
    Threshold->*Field = text ? text : u"";
}

template <BYTE Bit>
BOOL CAlarmThresholdCmdTarget::GetOption() {
    return Threshold->HasOption(Bit) ? TRUE : FALSE;
}
template <BYTE Bit>
void CAlarmThresholdCmdTarget::SetOption(BOOL value) {
    // Sets or clears one bit and leaves the others. ~ works on int, so the result is cast back to
    // BYTE: clearing 0x04 in 0x0D masks with 0xFB and leaves 0x09.
    if (value)
        Threshold->Options |= Bit;
    else
        Threshold->Options &= BYTE(~Bit);
    Threshold->RefreshOwnerRoad();
}

template <int Flag>
BOOL CAlarmThresholdCmdTarget::GetSendFlag() {
    // One index covers both arrays: 0 to 3 pick SendEmail and 4 to 7 pick SendSMS, with the
    // remainder as the position. Flag 6 is SendSMS[2], the RESET entry.
    return (Flag >= 4 ? Threshold->SendSMS : Threshold->SendEmail)[Flag % 4] ? TRUE : FALSE;
}
template <int Flag>
void CAlarmThresholdCmdTarget::SetSendFlag(BOOL value) {
    (Flag >= 4 ? Threshold->SendSMS : Threshold->SendEmail)[Flag % 4] = value != FALSE;
}

template <int Which>
DATE CAlarmThresholdCmdTarget::GetTime() {
    // Works on a copy of the state, so the time's fields belong to the same moment.
    ThresholdState state = Threshold->GetState();
    return ToDate(TimeOf(state, Which));
}
template <int Which>
void CAlarmThresholdCmdTarget::SetTime(DATE value) {
    // Held from reading the state to writing it back. Otherwise a change made by another thread in
    // between would be overwritten by the older copy.
    std::lock_guard guard(Threshold->StateLock);
    ThresholdState state = Threshold->GetState();
    FromDate(value, TimeOf(state, Which));
    Threshold->SetState(state);
}
template <int Which>
SHORT CAlarmThresholdCmdTarget::GetTimeMs() {
    ThresholdState state = Threshold->GetState();
    return SHORT(TimeOf(state, Which).wMilliseconds);
}
template <int Which>
void CAlarmThresholdCmdTarget::SetTimeMs(SHORT value) {
    std::lock_guard guard(Threshold->StateLock);
    ThresholdState state = Threshold->GetState();
    // Changes only the milliseconds; the date and time written through SetTime stay. The lock
    // covers the read and the write for the same reason as there.
    TimeOf(state, Which).wMilliseconds = WORD(value);
    Threshold->SetState(state);
}

// Builds a small XML document with the root Commands around the list, the same form that
// SetCommandList reads, so a script can copy a list from one threshold to another.
template <int List>
BSTR CAlarmThresholdCmdTarget::GetCommandList() {
    markup::CMarkupArchive ar(0x11);
    ar.AddElem(u"Commands");
    ar.IntoElem();
    {
        // Needed only while the list is read; building the final text works on the archive alone.
        std::lock_guard guard(Threshold->StateLock);
        WriteStringList(ar, u"CommandList", Threshold->Commands[List]);
    }
    ar.OutOfElem();
    return Text(ar.GetDoc());
}
template <int List>
void CAlarmThresholdCmdTarget::SetCommandList(LPCTSTR text) {
    markup::CMarkupArchive ar(3);
    ar.SetDoc(text ? text : u"");
    ar.ResetPos();
    // A text without the root Commands, such as a null or empty one, leaves the present list
    // untouched and raises no error.
    if (!ar.FindElem(u"Commands")) return;
    ar.IntoElem();
    // Parsed into a local list first, so the lock is not held during parsing and other threads see
    // either the old list or the new one.
    CStringList list;
    ReadStringList(ar, u"CommandList", list);
    std::lock_guard guard(Threshold->StateLock);
    Threshold->Commands[List].RemoveAll();
    // MFC string lists cannot be assigned, so the items are copied one by one. GetNext moves pos
    // on and makes it null after the last item, and an empty list starts with null.
    for (POSITION pos = list.GetHeadPosition(); pos;) Threshold->Commands[List].AddTail(list.GetNext(pos));
}

BSTR CAlarmThresholdCmdTarget::GetName() {
    std::lock_guard guard(Threshold->StateLock);
    return Text(Threshold->m_strName);
}
void CAlarmThresholdCmdTarget::SetName(LPCTSTR text) {
    std::lock_guard guard(Threshold->StateLock);
    Threshold->m_strName = text ? text : u"";
}
// Automation has the signed LONG here while the field is unsigned. The casts keep the bits, so -1
// is stored as 0xFFFFFFFF and reads back as -1. The colours below are converted in the same way.
LONG CAlarmThresholdCmdTarget::GetReadAccessLevel() { return LONG(Threshold->ReadAccessLevel); }
void CAlarmThresholdCmdTarget::SetReadAccessLevel(LONG value) { Threshold->ReadAccessLevel = DWORD(value); }
LONG CAlarmThresholdCmdTarget::GetWriteAccessLevel() { return LONG(Threshold->WriteAccessLevel); }
void CAlarmThresholdCmdTarget::SetWriteAccessLevel(LONG value) { Threshold->WriteAccessLevel = DWORD(value); }
LONG CAlarmThresholdCmdTarget::GetBackColor() { return LONG(Threshold->BackColor); }
void CAlarmThresholdCmdTarget::SetBackColor(LONG value) { Threshold->BackColor = COLORREF(value); }
LONG CAlarmThresholdCmdTarget::GetTextColor() { return LONG(Threshold->TextColor); }
void CAlarmThresholdCmdTarget::SetTextColor(LONG value) { Threshold->TextColor = COLORREF(value); }
LONG CAlarmThresholdCmdTarget::GetBlinkBackColor() { return LONG(Threshold->BlinkBackColor); }
void CAlarmThresholdCmdTarget::SetBlinkBackColor(LONG value) { Threshold->BlinkBackColor = COLORREF(value); }
LONG CAlarmThresholdCmdTarget::GetBlinkTextColor() { return LONG(Threshold->BlinkTextColor); }
void CAlarmThresholdCmdTarget::SetBlinkTextColor(LONG value) { Threshold->BlinkTextColor = COLORREF(value); }
LONG CAlarmThresholdCmdTarget::GetSeverity() { return LONG(Threshold->Severity.load()); }
// The new value is stored before the refresh, which would otherwise work with the old one. The
// same order holds for the delay and the two limits below.
void CAlarmThresholdCmdTarget::SetSeverity(LONG value) {
    Threshold->Severity = DWORD(value);
    Threshold->RefreshOwnerRoad();
}
LONG CAlarmThresholdCmdTarget::GetSecDelay() { return LONG(Threshold->SecDelay); }
void CAlarmThresholdCmdTarget::SetSecDelay(LONG value) {
    Threshold->SecDelay = DWORD(value);
    Threshold->RefreshOwnerRoad();
}
DOUBLE CAlarmThresholdCmdTarget::GetThreshold() { return Threshold->Threshold.load(); }
void CAlarmThresholdCmdTarget::SetThreshold(DOUBLE value) {
    Threshold->Threshold = value;
    Threshold->RefreshOwnerRoad();
}
DOUBLE CAlarmThresholdCmdTarget::GetThresholdLow() { return Threshold->ThresholdLow.load(); }
void CAlarmThresholdCmdTarget::SetThresholdLow(DOUBLE value) {
    Threshold->ThresholdLow = value;
    Threshold->RefreshOwnerRoad();
}

namespace {
// Stores the new variable name and rebinds its link unless it is the same.
template <void (CAlarmThresholdObject::*Rebind)(const CString&)>
void SetVariableName(CAlarmThresholdObject& t, CString& field, LPCTSTR text) {
    CString previous;
    {
        // Covers only the exchange of the names. The rebind runs after the lock is released and
        // receives the previous name, which is no longer in the field by then.
        std::lock_guard guard(t.StateLock);
        previous = field;
        field = text ? text : u"";
    }
    (t.*Rebind)(previous);
}
}  // namespace

BSTR CAlarmThresholdCmdTarget::GetVariableThreshold() { return GetTextField<&CAlarmThresholdObject::ThresholdVar>(); }
void CAlarmThresholdCmdTarget::SetVariableThreshold(LPCTSTR text) {
    SetVariableName<&CAlarmThresholdObject::SetThresholdVariable>(*Threshold, Threshold->ThresholdVar, text);
}
BSTR CAlarmThresholdCmdTarget::GetVariableThresholdLow() {
    return GetTextField<&CAlarmThresholdObject::ThresholdVarLow>();
}
void CAlarmThresholdCmdTarget::SetVariableThresholdLow(LPCTSTR text) {
    SetVariableName<&CAlarmThresholdObject::SetThresholdLowVariable>(*Threshold, Threshold->ThresholdVarLow, text);
}
BSTR CAlarmThresholdCmdTarget::GetStatusVariable() { return GetTextField<&CAlarmThresholdObject::VariableStatus>(); }
void CAlarmThresholdCmdTarget::SetStatusVariable(LPCTSTR text) {
    SetVariableName<&CAlarmThresholdObject::SetStatusVariable>(*Threshold, Threshold->VariableStatus, text);
}
BSTR CAlarmThresholdCmdTarget::GetVariableSeverity() { return GetTextField<&CAlarmThresholdObject::SeverityVar>(); }
void CAlarmThresholdCmdTarget::SetVariableSeverity(LPCTSTR text) {
    SetVariableName<&CAlarmThresholdObject::SetSeverityVariable>(*Threshold, Threshold->SeverityVar, text);
}

LONG CAlarmThresholdCmdTarget::GetCondition() { return Threshold->Condition; }
void CAlarmThresholdCmdTarget::SetCondition(LONG value) {
    // Accepts 0 up to and including enum_AC_BETWEEN and throws before anything is changed. Without
    // the test the cast to BYTE would turn 256 into 0, a valid condition.
    if (value < 0 || value > enum_AC_BETWEEN) ThrowInvalid();
    Threshold->Condition = BYTE(value);
    Threshold->RefreshOwnerRoad();
}

namespace {
void RecomputeLogTargets(CAlarmThresholdObject& t) {
    // Derives the targets from the option bits: 4 is set in each case, printing adds 1 and logging
    // adds 2. Printing alone gives 5, logging alone 6, both 7 and neither 4.
    t.LogTargets = WORD(4 | (t.HasOption(ALARM_OPT_PRINT) ? 1 : 0) | (t.HasOption(ALARM_OPT_LOG) ? 2 : 0));
    t.RefreshOwnerRoad();
}
}  // namespace

BOOL CAlarmThresholdCmdTarget::GetPrint() { return GetOption<ALARM_OPT_PRINT>(); }
// The option must be changed first, as the targets are computed from it. The refresh inside
// SetOption still sees the old targets, so RecomputeLogTargets refreshes once more.
void CAlarmThresholdCmdTarget::SetPrint(BOOL value) {
    SetOption<ALARM_OPT_PRINT>(value);
    RecomputeLogTargets(*Threshold);
}
BOOL CAlarmThresholdCmdTarget::GetLog() { return GetOption<ALARM_OPT_LOG>(); }
void CAlarmThresholdCmdTarget::SetLog(BOOL value) {
    SetOption<ALARM_OPT_LOG>(value);
    RecomputeLogTargets(*Threshold);
}
BOOL CAlarmThresholdCmdTarget::GetBeep() { return Threshold->BeepEnabled; }
void CAlarmThresholdCmdTarget::SetBeep(BOOL value) { Threshold->BeepEnabled = value != FALSE; }
BOOL CAlarmThresholdCmdTarget::GetCommentOnAck() { return Threshold->CommentOnAck; }
void CAlarmThresholdCmdTarget::SetCommentOnAck(BOOL value) { Threshold->CommentOnAck = value != FALSE; }
// Returns an allocated empty string that the caller frees like that of any other text property.
BSTR CAlarmThresholdCmdTarget::GetUnsupportedText() { return SysAllocString(u""); }

LONG CAlarmThresholdCmdTarget::GetStatus() { return Threshold->GetStatus(); }
// Writes the status straight into the state, within the limits enum_NOALARM to enum_ALARMACK. It
// does not go through the alarm manager as AckAlarm and ResetAlarm do.
void CAlarmThresholdCmdTarget::SetStatus(LONG value) {
    if (value < enum_NOALARM || value > enum_ALARMACK) ThrowInvalid();
    {
        std::lock_guard guard(Threshold->StateLock);
        ThresholdState state = Threshold->GetState();
        state.status = int(value);
        Threshold->SetState(state);
    }
    // Called after the lock block has ended, so the variable is updated from the stored status
    // without this method holding StateLock.
    Threshold->UpdateStatusVariable();
}

BSTR CAlarmThresholdCmdTarget::GetXMLSettings() { return SettingsText(*Threshold); }

// Returns the owner's wrapper with a reference for the caller, creating it if needed, or null for
// a threshold without an owner.
LPDISPATCH CAlarmThresholdCmdTarget::GetAlarmObject() {
    return Threshold->Owner ? Threshold->Owner->GetIDispatch(TRUE) : nullptr;
}

namespace {
// Null if the threshold has no owner or the owner has no manager. The three commands below then do
// nothing and report no error.
CAlarmManager* ManagerOf(CAlarmThresholdObject& t) { return t.Owner ? t.Owner->GetManager() : nullptr; }
}  // namespace

void CAlarmThresholdCmdTarget::AckAlarm() {
    if (CAlarmManager* manager = ManagerOf(*Threshold))
        manager->AckAlarms({Threshold}, false, nullptr, nullptr, false, nullptr);
}
void CAlarmThresholdCmdTarget::ResetAlarm() {
    if (CAlarmManager* manager = ManagerOf(*Threshold)) manager->ResetAlarms({Threshold}, false, nullptr, nullptr);
}
void CAlarmThresholdCmdTarget::ResetAlarmStatistics() {
    if (CAlarmManager* manager = ManagerOf(*Threshold))
        manager->ResetAlarmStatistics({Threshold}, false, nullptr, nullptr);
}

// Returns seconds: the sum of finished periods plus the one still running, if any. With 0.5 days
// stored and a period begun 90.4 seconds ago, 43200 + 90.4 rounds to 43290. Both values come from
// one snapshot, so a period that ends meanwhile is not counted twice.
DOUBLE CAlarmThresholdCmdTarget::GetTotalTimeOn() {
    const ThresholdState state = Threshold->GetState();
    double days = state.totalTimeOn.m_span;
    // A start of 0 means that no period is running, and the stored sum is the whole answer.
    if (state.onPeriodStart.m_dt != 0) {
        SYSTEMTIME now{};
        // The difference is right only if the period's start is local time too, which also applies
        // to a start written through SetLastTotalTimeOn.
        GetLocalTime(&now);
        DATE current = 0;
        plat::SystemTimeToDateMs(now, current);
        // Both times are turned into milliseconds before they are subtracted, and the result is
        // divided by the 86400000 milliseconds of a day to match the unit of the stored sum.
        days +=
            double(plat::DateToMilliseconds(current) - plat::DateToMilliseconds(state.onPeriodStart.m_dt)) / 86400000.0;
    }
    return std::round(days * 86400.0);
}

// Despite its name this is the start of the running period, not a duration.
DATE CAlarmThresholdCmdTarget::GetLastTotalTimeOn() { return Threshold->GetState().onPeriodStart.m_dt; }
// Moves the start from which GetTotalTimeOn counts: one hour earlier adds 3600 seconds to a
// running period, and 0 leaves just the stored sum.
void CAlarmThresholdCmdTarget::SetLastTotalTimeOn(DATE value) {
    std::lock_guard guard(Threshold->StateLock);
    ThresholdState state = Threshold->GetState();
    state.onPeriodStart = COleDateTime(value);
    state.onPeriodStart.SetStatus(COleDateTime::valid);
    Threshold->SetState(state);
}

// This and the getters below take a new snapshot per call, so values read one after another may
// come from different states.
LONG CAlarmThresholdCmdTarget::GetTransactionID() { return LONG(Threshold->GetState().transactionId); }
LONG CAlarmThresholdCmdTarget::GetUniqueID() { return LONG(Threshold->GetState().uniqueId); }
LONG CAlarmThresholdCmdTarget::GetTotNumReset() { return LONG(Threshold->GetState().totNumReset); }
LONG CAlarmThresholdCmdTarget::GetTotNumAck() { return LONG(Threshold->GetState().totNumAck); }
LONG CAlarmThresholdCmdTarget::GetTotNumOn() { return LONG(Threshold->GetState().totNumOn); }
BSTR CAlarmThresholdCmdTarget::GetLastComment() { return Text(Threshold->GetState().lastComment); }

void CAlarmThresholdCmdTarget::SetLastComment(LPCTSTR text) {
    // The threshold's script decides first, while the old comment is still stored. If it refuses,
    // the new comment is dropped without an error to the caller.
    if (!Threshold->FireCommentScript()) return;
    {
        std::lock_guard guard(Threshold->StateLock);
        ThresholdState state = Threshold->GetState();
        state.lastComment = text ? text : u"";
        Threshold->SetState(state);
    }
    CAlarmManager* manager = ManagerOf(*Threshold);
    // Keeps the alarm thread pinned while it is notified. Without a manager or a running thread
    // nothing is pinned: the comment stays stored and only the notification is left out.
    CLockThreadPointer pin(manager ? manager->GetAlarmThread() : nullptr);
    if (pin.IsPinned()) static_cast<CAlarmThread*>(pin.Get())->NotifyThresholdChanged(Threshold);
}

using T = CAlarmThresholdCmdTarget;
using O = CAlarmThresholdObject;

// As for the alarm, names and ids are fixed for scripts. Some names differ from their fields, such
// as Text for Title. The unsupported properties accept a write and ignore it, whereas TotalTimeOn
// uses SetNotSupported, which raises an error on a write. The indices must agree with the names: 0
// to 3 for times follow ON, OFF, ACK, RESET, but for send flags ON, ACK, RESET, OFF.
BEGIN_DISPATCH_MAP(CAlarmThresholdCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(T, "Name", 1, GetName, SetName, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "AlarmArea", 2, GetTextField<&O::Area>, SetTextField<&O::Area>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "ReadAccessLevel", 3, GetReadAccessLevel, SetReadAccessLevel, VT_I4)
DISP_PROPERTY_EX_ID(T, "WriteAccessLevel", 4, GetWriteAccessLevel, SetWriteAccessLevel, VT_I4)
DISP_PROPERTY_EX_ID(T, "BackColor", 5, GetBackColor, SetBackColor, VT_I4)
DISP_PROPERTY_EX_ID(T, "TextColor", 6, GetTextColor, SetTextColor, VT_I4)
DISP_PROPERTY_EX_ID(T, "BlinkBackColor", 7, GetBlinkBackColor, SetBlinkBackColor, VT_I4)
DISP_PROPERTY_EX_ID(T, "BlinkTextColor", 8, GetBlinkTextColor, SetBlinkTextColor, VT_I4)
DISP_PROPERTY_EX_ID(T, "Severity", 9, GetSeverity, SetSeverity, VT_I4)
DISP_PROPERTY_EX_ID(T, "SecDelay", 10, GetSecDelay, SetSecDelay, VT_I4)
DISP_PROPERTY_EX_ID(T, "Threshold", 11, GetThreshold, SetThreshold, VT_R8)
DISP_PROPERTY_EX_ID(T, "VariableThreshold", 12, GetVariableThreshold, SetVariableThreshold, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "Condition", 13, GetCondition, SetCondition, VT_I4)
DISP_PROPERTY_EX_ID(T, "Text", 14, GetTextField<&O::Title>, SetTextField<&O::Title>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "Help", 15, GetTextField<&O::Help>, SetTextField<&O::Help>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "Recipient", 16, GetTextField<&O::Recipient>, SetTextField<&O::Recipient>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "Attachment", 17, GetTextField<&O::Attachment>, SetTextField<&O::Attachment>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "SupportAcknowledge", 18, GetOption<ALARM_OPT_SUPPORT_ACK>, SetOption<ALARM_OPT_SUPPORT_ACK>,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SupportReset", 19, GetOption<ALARM_OPT_SUPPORT_RESET>, SetOption<ALARM_OPT_SUPPORT_RESET>,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(T, "BlinkOnNewAlarm", 20, GetOption<ALARM_OPT_BLINK_ON_NEW>, SetOption<ALARM_OPT_BLINK_ON_NEW>,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SpeechEnabled", 21, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "PlaysoundContinuosly", 22, GetOption<ALARM_OPT_SOUND_CONTINUOUSLY>,
                    SetOption<ALARM_OPT_SOUND_CONTINUOUSLY>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "Print", 23, GetPrint, SetPrint, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "Log", 24, GetLog, SetLog, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendMailEnabledON", 25, GetSendFlag<0>, SetSendFlag<0>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendMailEnabledACK", 26, GetSendFlag<1>, SetSendFlag<1>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendMailEnabledRESET", 27, GetSendFlag<2>, SetSendFlag<2>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendMailEnabledOFF", 28, GetSendFlag<3>, SetSendFlag<3>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendVoiceEnabledON", 29, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendVoiceEnabledACK", 30, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendVoiceEnabledRESET", 31, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendVoiceEnabledOFF", 32, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendSMSEnabledON", 33, GetSendFlag<4>, SetSendFlag<4>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendSMSEnabledACK", 34, GetSendFlag<5>, SetSendFlag<5>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendSMSEnabledRESET", 35, GetSendFlag<6>, SetSendFlag<6>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendSMSEnabledOFF", 36, GetSendFlag<7>, SetSendFlag<7>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendFaxEnabledON", 37, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendFaxEnabledACK", 38, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendFaxEnabledRESET", 39, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendFaxEnabledOFF", 40, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendAlertEnabledON", 41, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendAlertEnabledACK", 42, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendAlertEnabledRESET", 43, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendAlertEnabledOFF", 44, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendMessengerEnabledON", 45, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendMessengerEnabledACK", 46, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendMessengerEnabledRESET", 47, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "SendMessengerEnabledOFF", 48, GetUnsupported, SetUnsupported, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "DateTimeON", 49, GetTime<0>, SetTime<0>, VT_DATE)
DISP_PROPERTY_EX_ID(T, "DateTimeOnMs", 50, GetTimeMs<0>, SetTimeMs<0>, VT_I2)
DISP_PROPERTY_EX_ID(T, "DateTimeOFF", 51, GetTime<1>, SetTime<1>, VT_DATE)
DISP_PROPERTY_EX_ID(T, "DateTimeOFFMs", 52, GetTimeMs<1>, SetTimeMs<1>, VT_I2)
DISP_PROPERTY_EX_ID(T, "DateTimeACK", 53, GetTime<2>, SetTime<2>, VT_DATE)
DISP_PROPERTY_EX_ID(T, "DateTimeACKMs", 54, GetTimeMs<2>, SetTimeMs<2>, VT_I2)
DISP_PROPERTY_EX_ID(T, "DateTimeRESET", 55, GetTime<3>, SetTime<3>, VT_DATE)
DISP_PROPERTY_EX_ID(T, "DateTimeRESETMs", 56, GetTimeMs<3>, SetTimeMs<3>, VT_I2)
DISP_PROPERTY_EX_ID(T, "Status", 57, GetStatus, SetStatus, VT_I4)
DISP_FUNCTION_ID(T, "GetXMLSettings", 58, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(T, "GetAlarmObject", 59, GetAlarmObject, VT_DISPATCH, VTS_NONE)
DISP_PROPERTY_EX_ID(T, "DurationFormat", 60, GetTextField<&O::DurationFormat>, SetTextField<&O::DurationFormat>,
                    VT_BSTR)
DISP_FUNCTION_ID(T, "AckAlarm", 61, AckAlarm, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(T, "ResetAlarm", 62, ResetAlarm, VT_EMPTY, VTS_NONE)
DISP_PROPERTY_EX_ID(T, "CommandList", 63, GetCommandList<CMDLIST_GENERAL>, SetCommandList<CMDLIST_GENERAL>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "SupportResetWithConditionOn", 64, GetOption<ALARM_OPT_RESET_CONDITION_ON>,
                    SetOption<ALARM_OPT_RESET_CONDITION_ON>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "CommandListOn", 65, GetCommandList<CMDLIST_ON>, SetCommandList<CMDLIST_ON>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "CommandListAck", 66, GetCommandList<CMDLIST_ACK>, SetCommandList<CMDLIST_ACK>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "CommandListReset", 67, GetCommandList<CMDLIST_RESET>, SetCommandList<CMDLIST_RESET>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "CommandListOff", 68, GetCommandList<CMDLIST_OFF>, SetCommandList<CMDLIST_OFF>, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "Beep", 69, GetBeep, SetBeep, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "RepeatSpeechEverySec", 70, GetUnsupportedNumber, SetUnsupportedNumber, VT_I4)
DISP_PROPERTY_EX_ID(T, "SpeechEnableVariable", 71, GetUnsupportedText, SetUnsupportedText, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "TotalTimeOn", 72, GetTotalTimeOn, SetNotSupported, VT_R8)
DISP_PROPERTY_EX_ID(T, "DateTimeFromTimeStamp", 73, GetOption<ALARM_OPT_VAR_TIMESTAMP>,
                    SetOption<ALARM_OPT_VAR_TIMESTAMP>, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "LastTotalTimeOn", 74, GetLastTotalTimeOn, SetLastTotalTimeOn, VT_DATE)
DISP_FUNCTION_ID(T, "GetTransactionID", 75, GetTransactionID, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(T, "GetUniqueID", 76, GetUniqueID, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(T, "GetTotNumReset", 77, GetTotNumReset, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(T, "GetTotNumAck", 78, GetTotNumAck, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(T, "GetTotNumOn", 79, GetTotNumOn, VT_I4, VTS_NONE)
DISP_PROPERTY_EX_ID(T, "LastComment", 80, GetLastComment, SetLastComment, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "ThresholdLow", 81, GetThresholdLow, SetThresholdLow, VT_R8)
DISP_PROPERTY_EX_ID(T, "VariableThresholdLow", 82, GetVariableThresholdLow, SetVariableThresholdLow, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "CommentOnAck", 83, GetCommentOnAck, SetCommentOnAck, VT_BOOL)
DISP_PROPERTY_EX_ID(T, "StatusVariable", 84, GetStatusVariable, SetStatusVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(T, "VariableSeverity", 85, GetVariableSeverity, SetVariableSeverity, VT_BSTR)
DISP_FUNCTION_ID(T, "ResetAlarmStatistics", 86, ResetAlarmStatistics, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()
