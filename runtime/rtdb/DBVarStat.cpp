// Running statistics of a value: samples, reset, period roll-over, and the
// statistics XML of a variable.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarStat.h"

#include "runtime/rtdb/LocalClock.h"

#include "runtime/foundation/ValueFormat.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <mutex>

namespace {

// Owners outside the variable database share one lock.
CRITICAL_SECTION& OwnerlessLock() {
    static CRITICAL_SECTION cs;
    static std::once_flag once;
    std::call_once(once, [] { InitializeCriticalSection(&cs); });
    return cs;
}

// Holds the value lock for one scope. A set with a variable uses the lock of that variable's root,
// the same kind UpdateStatisticPeriods enters; a critical section may be entered again by its
// owning thread, so the nested Reset there does not block.
class CStatLock {
public:
    explicit CStatLock(CDBVariableObj* v) : m_cs(v ? v->GetRoot()->ValueLock : OwnerlessLock()) {
        EnterCriticalSection(&m_cs);
    }
    ~CStatLock() { LeaveCriticalSection(&m_cs); }
    CStatLock(const CStatLock&) = delete;
    CStatLock& operator=(const CStatLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

// VT_BOOL is handled by hand because VariantChangeType would turn VARIANT_TRUE into -1, which
// would rank below false as a minimum. A value that cannot be converted counts as 0.
double AsDouble(const VARIANT& value) {
    VARIANT v;
    VariantInit(&v);
    if (value.vt == VT_BOOL) return value.boolVal ? 1.0 : 0.0;
    double x = 0.0;
    if (SUCCEEDED(VariantChangeType(&v, &value, 0, VT_R8))) x = v.dblVal;
    VariantClear(&v);
    return x;
}

// Stores x in target, converted to target's own type.
void StoreAs(VARIANT& target, const VARIANT& source) {
    VARTYPE vt = target.vt;
    VARIANT v;
    VariantInit(&v);
    // A true is stored as 1, not -1, in a numeric target.
    if (source.vt == VT_BOOL && source.boolVal) {
        v.vt = VT_I4;
        v.lVal = 1;
    } else {
        VariantCopy(&v, &source);
    }
    if (vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&v, &v, 0, vt))) {
        VariantClear(&target);
        // A bitwise hand-over: v is not cleared afterwards, because target now owns whatever it
        // points to.
        target = v;
        return;
    }
    // An untyped target takes v as it is. A typed one whose conversion failed falls through and
    // keeps its old value.
    if (vt == VT_EMPTY) {
        VariantClear(&target);
        target = v;
        return;
    }
    VariantClear(&v);
}

bool IsZeroDate(const COleDateTime& d) { return d.m_dt == 0; }

}  // namespace

CStatisticDataValue::~CStatisticDataValue() {
    VariantClear(&MinValue);
    VariantClear(&MaxValue);
    VariantClear(&AveValue);
}

// Variable is not copied either, so the target goes on using its own lock. A failed VariantCopy
// throws with the fields before it already replaced.
CStatisticDataValue& CStatisticDataValue::operator=(const CStatisticDataValue& other) {
    if (this == &other) return *this;
    ValueType = other.ValueType;
    TotAverage = other.TotAverage;
    for (auto [target, source] : {std::pair{&MinValue, &other.MinValue}, std::pair{&MaxValue, &other.MaxValue},
                                  std::pair{&AveValue, &other.AveValue}}) {
        HRESULT hr = VariantCopy(target, source);
        if (FAILED(hr)) AfxThrowOleException(hr);
    }
    Updates = other.Updates;
    return *this;
}

// 255 stands for no type and leaves the set untouched, as does a type that has no VARIANT
// equivalent. Otherwise the three values are wiped to zeros of the new type; the sums stay.
void CStatisticDataValue::SetValueType(BYTE type) {
    if (type == 255) return;
    VARTYPE vt = VarTypeOfType(type);
    if (vt == VT_EMPTY) {
        ReportRecordInternalError(u"DBVarStat", __LINE__);
        return;
    }
    ValueType = type;
    for (VARIANT* v : {&MinValue, &MaxValue, &AveValue}) {
        VariantClear(v);
        v->vt = vt;
        v->llVal = 0;
    }
}

// The caller holds the lock. LastTimeReference stays as it is; the roll-over sets it itself.
void CStatisticDataValue::ResetLocked(const COleDateTime& now) {
    Updates = 0;
    TotAverage = 0;
    VariantClear(&MinValue);
    VariantClear(&MaxValue);
    VariantClear(&AveValue);
    TotTimeOn = COleDateTimeSpan();
    // A value that is on at the reset goes on counting from now; one that is off keeps its zero
    // date.
    if (!IsZeroDate(LastTimeOn)) LastTimeOn = now;
    // Clearing left the values VT_EMPTY; this gives them typed zeros again, except under type 255,
    // where the next sample sets the type.
    SetValueType(ValueType);
}

void CStatisticDataValue::Reset() {
    CStatLock lock(Variable);
    ResetLocked(rtdb::LocalNow());
}

void CStatisticDataValue::AddSample(const VARIANT& value) { AddSample(value, rtdb::LocalNow()); }

void CStatisticDataValue::AddSample(const VARIANT& value, const COleDateTime& now) {
    CStatLock lock(Variable);
    Updates += 1;
    // The first sample goes through AveValue to take on the set's type and is then copied, so the
    // typed zeros never count as a minimum or maximum. Samples 4, 10 and 1 give minimum 1, maximum
    // 10, TotAverage 15 and average 5.
    if (Updates == 1) {
        StoreAs(AveValue, value);
        VariantClear(&MaxValue);
        VariantClear(&MinValue);
        VariantCopy(&MaxValue, &AveValue);
        VariantCopy(&MinValue, &AveValue);
    } else {
        const double x = AsDouble(value);
        if (x > AsDouble(MaxValue)) StoreAs(MaxValue, value);
        if (x < AsDouble(MinValue)) StoreAs(MinValue, value);
    }
    const double x = AsDouble(value);
    // Time on is added only when a zero sample ends the stretch: 5 at 10:00, 7 at 10:05 and 0 at
    // 10:10 add ten minutes at the last one. A zero LastTimeOn means off.
    if (x == 0) {
        if (!IsZeroDate(LastTimeOn)) {
            TotTimeOn += now - LastTimeOn;
            LastTimeOn = COleDateTime();
        }
    } else if (IsZeroDate(LastTimeOn)) {
        LastTimeOn = now;
    }
    TotAverage += x;
    VARIANT average;
    VariantInit(&average);
    average.vt = VT_R8;
    // Taken from the full double sum each time, so rounding AveValue to an integer type does not
    // build up. Updates is at least 1 here.
    average.dblVal = TotAverage / Updates;
    StoreAs(AveValue, average);
}

// ---- Period roll-over -----------------------------------------------------------

namespace {
long WholeDays(const COleDateTime& d) { return static_cast<long>(std::floor(d.m_dt)); }
}  // namespace

BOOL CDBVariableObj::UpdateStatisticPeriods(const COleDateTime& now) {
    if (!StatisticData || Type == enum_VAR_TYPE_STRING || Type == enum_VAR_TYPE_STRUCT || Type == enum_VAR_TYPE_ARRAY)
        return FALSE;
    CDBVariableObj* root = GetRoot();
    EnterCriticalSection(&root->ValueLock);
    BOOL any = FALSE;
    for (int i = STAT_DAY; i <= STAT_YEAR; ++i) {
        CStatisticDataValue* set = Statistics[i];
        if (!set) continue;
        // A set that never had a reference holds date 0, 30 December 1899, and so restarts at its
        // first check.
        const COleDateTime& ref = set->LastTimeReference;
        const bool dayDiffers = WholeDays(now) != WholeDays(ref);
        bool restart = false;
        switch (i) {
        case STAT_DAY: restart = dayDiffers; break;
        case STAT_WEEK:
            restart = (dayDiffers && now.GetDayOfWeek() == 2) || WholeDays(now) - WholeDays(ref) > 7 ||
                      (now.GetDayOfWeek() != 1 && now.GetDayOfWeek() < ref.GetDayOfWeek());
            break;
        case STAT_MONTH: restart = now.GetMonth() != ref.GetMonth() || now.GetYear() != ref.GetYear(); break;
        default: restart = now.GetYear() != ref.GetYear(); break;
        }
        if (restart) {
            set->Reset();
            set->LastTimeReference = now;
            any = TRUE;
        }
    }
    LeaveCriticalSection(&root->ValueLock);
    return any;
}

// A structure passes the request on to its members and returns FALSE if one of them refuses,
// though the rest are still reset. For other types only the total set is cleared; the period sets
// are left to roll over.
BOOL CDBVariableObj::ResetStatistics() {
    if (Type == enum_VAR_TYPE_STRUCT) {
        const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
        BOOL all = TRUE;
        if (StructCopy && db.GetStructMembers) {
            CVariablePtrList members;
            db.GetStructMembers(StructCopy, members);
            for (POSITION pos = members.GetHeadPosition(); pos;)
                if (!members.GetNext(pos)->ResetStatistics()) all = FALSE;
        }
        return all;
    }
    if (!Statistics[STAT_TOTAL]) return FALSE;
    Statistics[STAT_TOTAL]->Reset();
    SaveVarFile();
    return TRUE;
}

// ---- XML of one set -------------------------------------------------------------

void CStatisticDataValue::Write(markup::CMarkupArchive& ar, BOOL period) {
    // AveValue has to be written last of the three: the attributes that follow land on the element
    // written last, and Read looks for them on AveValue.
    ar.WriteVariant(u"MinValue", MinValue);
    ar.WriteVariant(u"MaxValue", MaxValue);
    ar.WriteVariant(u"AveValue", AveValue);
    ar.SetDoubleAttrib(u"TotAverage", TotAverage);
    ar.SetDoubleAttrib(u"Updates", Updates);
    ar.WriteTimeSpanAttrib(TotTimeOn);
    ar.WriteTimeAttrib(u"LastTimeOn", LastTimeOn.m_dt);
    if (period) ar.WriteTimeAttrib(u"LastTimeReference", LastTimeReference.m_dt);
}

void CStatisticDataValue::Read(markup::CMarkupArchive& ar, BOOL period) {
    VARIANT v;
    VariantInit(&v);
    for (auto [name, target] :
         {std::pair{u"MinValue", &MinValue}, std::pair{u"MaxValue", &MaxValue}, std::pair{u"AveValue", &AveValue}}) {
        // Searching from the start each time makes the order of the three elements irrelevant. A
        // missing one leaves its value as it was.
        ar.ResetMainPos();
        if (ar.ReadVariant(name, v)) {
            VariantClear(target);
            *target = v;
            VariantInit(&v);
        }
    }
    // The sums and times are attributes of the last value element.
    ar.ResetMainPos();
    if (!ar.FindElem(u"AveValue")) return;
    ar.ReadDoubleAttrib(u"TotAverage", TotAverage);
    ar.ReadDoubleAttrib(u"Updates", Updates);
    ar.ReadTimeSpanAttrib(TotTimeOn);
    DATE date = LastTimeOn.m_dt;
    ar.ReadTimeAttrib(u"LastTimeOn", date);
    LastTimeOn = COleDateTime(date);
    if (period) {
        date = LastTimeReference.m_dt;
        ar.ReadTimeAttrib(u"LastTimeReference", date);
        LastTimeReference = COleDateTime(date);
    }
}
