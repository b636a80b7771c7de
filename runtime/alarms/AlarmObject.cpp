// The alarm: its XML form, its start, the samples its variables hand it,
// and the evaluation of its thresholds on the alarm thread.
#include "platform/platform.h"

#include "runtime/alarms/AlarmObject.h"

#include "platform/com/OleDate.h"
#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/alarms/ThresholdTransitions.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PackedHeap.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_DYNCREATE(CAlarmObject, CObject)

namespace {

// A sample of a number as the work queues keep it.
CAlarmEntry NumberSample(const SYSTEMTIME& time, DWORD quality, double number) {
    CAlarmEntry entry;
    entry.Time = time;
    entry.Quality = quality;
    entry.Value.vt = VT_R8;
    entry.Value.dblVal = number;
    return entry;
}

bool FindAtLevel(markup::CMarkupArchive& ar, const char16_t* name) {
    ar.ResetMainPos();
    return ar.FindElem(name);
}

void ReadTextAttrib(markup::CMarkupArchive& ar, const char16_t* name, CString& value) {
    for (int i = 0;; ++i) {
        const CString n = ar.GetAttribName(i);
        if (n.IsEmpty()) return;
        if (n == name) {
            value = ar.GetAttrib(name);
            return;
        }
    }
}

SYSTEMTIME ToSystemTime(const COleDateTime& date) {
    SYSTEMTIME t{};
    if (date.m_dt != 0.0) VariantTimeToSystemTime(date.m_dt, &t);
    t.wMilliseconds = 0;
    return t;
}

bool IsRate(BYTE condition) { return condition == enum_AC_RATECHANGEMINOR || condition == enum_AC_RATECHANGEMAJOR; }

CAlarmThread* AlarmThreadOf(CAlarmManager* manager) { return manager ? manager->GetAlarmThread() : nullptr; }

// Holds a variable's recursive critical section for a scope.
class CSectionLock {
public:
    explicit CSectionLock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~CSectionLock() { LeaveCriticalSection(&m_section); }
    CSectionLock(const CSectionLock&) = delete;
    CSectionLock& operator=(const CSectionLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

}  // namespace

CAlarmEntry::CAlarmEntry(const CAlarmEntry& other) : Time(other.Time), Quality(other.Quality) {
    VariantInit(&Value);
    const HRESULT hr = VariantCopy(&Value, &other.Value);
    if (FAILED(hr)) AfxThrowOleException(hr);
}

CAlarmEntry& CAlarmEntry::operator=(const CAlarmEntry& other) {
    if (this == &other) return *this;
    Time = other.Time;
    Quality = other.Quality;
    const HRESULT hr = VariantCopy(&Value, &other.Value);
    if (FAILED(hr)) AfxThrowOleException(hr);
    return *this;
}

CAlarmEntry::CAlarmEntry(CAlarmEntry&& other) noexcept : Time(other.Time), Value(other.Value), Quality(other.Quality) {
    VariantInit(&other.Value);
}

CAlarmEntry& CAlarmEntry::operator=(CAlarmEntry&& other) noexcept {
    if (this == &other) return *this;
    Time = other.Time;
    Quality = other.Quality;
    VariantClear(&Value);
    Value = other.Value;
    VariantInit(&other.Value);
    return *this;
}

// ---- Construction -------------------------------------------------------------------------

namespace {
// Never destroyed: an alarm may still be released after the statics' end.
// Small blocks first: a project of a few alarms holds no huge page for them.
CPackedHeap& AlarmHeap() {
    static CPackedHeap* const heap = new CPackedHeap(CPackedHeap::kSmallFirstBlock);
    return *heap;
}
}  // namespace

void* CAlarmObject::operator new(size_t size) { return AlarmHeap().Allocate(size); }

void CAlarmObject::operator delete(void* p) { AlarmHeap().Release(p); }

CAlarmObject::CAlarmObject() { CommonInit(); }

CAlarmObject::CAlarmObject(CAlarmManager* manager) : Manager(manager) { CommonInit(); }

void CAlarmObject::CommonInit() { RegisterAlarmStrings(); }

void DetachAlarmAutomation(CAlarmObject* alarm);

CAlarmObject::~CAlarmObject() {
    DetachAlarmAutomation(this);
    ReleaseLinks();
}

void CAlarmObject::ReleaseLinks() {
    Manager = nullptr;
    RemoveAllThresholds();
    VariableLink.ReleaseInUse();
    EnableLink.ReleaseInUse();
    DispatchLink.ReleaseInUse();
}

int CAlarmObject::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_strName;
    typeText = FormatResourceString(IDS_ALARM_KIND);
    return OBJECT_TYPE_ALARM;
}

IAlarmProject* CAlarmObject::GetProject() const { return Manager ? Manager->GetProject() : nullptr; }

CWdeDoc* CAlarmObject::GetProjectDoc() {
    IAlarmProject* project = GetProject();
    return project ? project->GetDocument() : nullptr;
}

void CAlarmObject::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (!keepInOwner && Manager) Manager->RemoveAlarm(this);
    if (!keepObject) Destroy(this);
}

BOOL CAlarmObject::GetUsedVariables(CStringList& list) {
    for (const CString* name : {&Variable, &EnableVariable, &EnableDispMsg})
        if (!name->IsEmpty() && !list.Find(*name)) list.AddTail(*name);
    return ReplaceAliasesInList(list);
}

void CAlarmThresholds::push_back(value_type threshold) {
    if (m_size == m_capacity) {
        const uint32_t capacity = m_capacity * 2;
        auto* grown = new value_type[capacity];
        std::copy(begin(), end(), grown);
        if (m_capacity > kInline) delete[] m_heap;
        m_heap = grown;
        m_capacity = capacity;
    }
    begin()[m_size++] = threshold;
}

CAlarmThresholds::iterator CAlarmThresholds::erase(iterator first, iterator last) {
    std::copy(last, end(), first);
    m_size -= uint32_t(last - first);
    return first;
}

void CAlarmObject::RemoveAllThresholds() {
    while (!Thresholds.empty()) Thresholds.front()->Remove(FALSE, FALSE);
}

void CAlarmObject::RefreshRoad() {
    uint32_t settings = 0;
    if (Thresholds.size() != 1 || !Thresholds.IsInline() || ThresholdExclusive || VariableDuration || !CacheActive)
        settings |= ROAD_SHAPE;
    if (!Thresholds.empty() && Thresholds.front()->TakesGeneralRoad()) settings |= ROAD_THRESHOLD;
    if (OnQualityGood) settings |= ROAD_GOOD_QUALITY;
    if (!Thresholds.empty()) {
        const CAlarmThresholdObject* first = Thresholds.front();
        m_firstCondition.store(first->Condition, std::memory_order_relaxed);
        m_firstOptions.store(first->Options, std::memory_order_relaxed);
        m_firstLogTargets.store(first->LogTargets, std::memory_order_relaxed);
        m_firstSeverity.store(first->Severity.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_firstLimit.store(first->Threshold.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_firstSound.store(first->SoundMark(), std::memory_order_relaxed);
        m_firstExtras.store(uint16_t(first->CommandLists() | (first->StatusLinked() ? FIRST_STATUS_LINKED : 0)),
                            std::memory_order_relaxed);
    }
    // The road's exchange below publishes the copy before the road opens.
    uint32_t road = m_road.load();
    while (!m_road.compare_exchange_weak(road, (road & ~uint32_t(ROAD_SETTINGS)) | settings)) {}
}

void CAlarmObject::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto* other = dynamic_cast<const CAlarmObject*>(&source);
    if (!other || other == this) return;
    m_strName = other->m_strName;
    Device = other->Device;
    Variable = other->Variable;
    Area = other->Area;
    EnableVariable = other->EnableVariable;
    EnableDispMsg = other->EnableDispMsg;
    Hysteresis = other->Hysteresis;
    EventsCache = other->EventsCache;
    ThresholdExclusive = other->ThresholdExclusive;
    SetEnabled(other->IsEnabled());
    OnQualityGood = other->OnQualityGood;
    VariableDuration = other->VariableDuration;
    RemoveAllThresholds();
    for (CAlarmThresholdObject* threshold : other->Thresholds) {
        auto* copy = new CAlarmThresholdObject(this);
        copy->CopyFrom(*threshold);
        Thresholds.push_back(copy);
    }
    RefreshRoad();
}

// ---- XML ----------------------------------------------------------------------------------

void CAlarmObject::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"Name", m_strName.GetString());
        ar.SetAttrib(u"Device", Device.GetString());
        ar.SetAttrib(u"Variable", Variable.GetString());
        ar.SetAttrib(u"Area", Area.GetString());
        ar.SetAttrib(u"ThresholdExclusive", ThresholdExclusive ? u"1" : u"0");
        ar.SetAttrib(u"Enabled", IsEnabled() ? u"1" : u"0");
        ar.SetAttrib(u"OnQualityGood", OnQualityGood ? u"1" : u"0");
        ar.SetAttrib(u"VariableDuration", VariableDuration ? u"1" : u"0");
        ar.SetAttrib(u"EnableVariable", EnableVariable.GetString());
        ar.SetAttrib(u"EnableDispMsg", EnableDispMsg.GetString());
        ar.SetDoubleAttrib(u"Hysteresis", Hysteresis);
        ar.SetDWordAttrib(u"EventsCache", EventsCache);
        if (Thresholds.empty()) return;
        ar.AddElem(u"ThresholdList");
        ar.IntoElem();
        for (CAlarmThresholdObject* threshold : Thresholds) {
            ar.AddElem(u"Threshold");
            ar.IntoElem();
            threshold->SerializeXML(ar);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        return;
    }
    if (FindAtLevel(ar, u"Name")) {
        m_strName = ar.GetData();
        ReadTextAttrib(ar, u"Device", Device);
        ReadTextAttrib(ar, u"Variable", Variable);
        ReadTextAttrib(ar, u"Area", Area);
        ar.ReadBoolAttrib(u"ThresholdExclusive", ThresholdExclusive);
        bool enabled = IsEnabled();
        ar.ReadBoolAttrib(u"Enabled", enabled);
        SetEnabled(enabled);
        ar.ReadBoolAttrib(u"OnQualityGood", OnQualityGood);
        ar.ReadBoolAttrib(u"VariableDuration", VariableDuration);
        ReadTextAttrib(ar, u"EnableVariable", EnableVariable);
        ReadTextAttrib(ar, u"EnableDispMsg", EnableDispMsg);
        ar.ReadDoubleAttrib(u"Hysteresis", Hysteresis);
        ar.ReadDWordAttrib(u"EventsCache", EventsCache);
    }
    RemoveAllThresholds();
    if (FindAtLevel(ar, u"ThresholdList")) {
        ar.IntoElem();
        while (ar.FindElem(u"Threshold")) {
            auto* threshold = new CAlarmThresholdObject(this);
            ar.IntoElem();
            threshold->SerializeXML(ar);
            ar.OutOfElem();
            Thresholds.push_back(threshold);
        }
        ar.OutOfElem();
    }
    RefreshRoad();
}

// ---- Start --------------------------------------------------------------------------------

bool CAlarmObject::ResolveVariable() {
    VariableLink.ReleaseInUse();
    VariableLink.Variable = nullptr;
    VariableLink.Bit = 255;
    IAlarmProject* project = GetProject();
    CDBVariableDoc* database = project ? project->GetDatabase() : nullptr;
    rtdb::VariableReference reference;
    if (database) {
        reference = database->GetVariableReference(Variable);
        if (!reference.variable && Variable.IsEmpty()) reference = database->GetVariableReference(m_strName);
    }
    VariableLink.Variable = reference.variable;
    VariableLink.Bit = reference.bit;
    CDBVariableObj::SoundFilesChanged();  // the thresholds' sound follows this variable's now
    if (!reference.variable) {
        GetGlobalData().LogSystemMessage(IDS_ALARM_VARIABLE_MISSING, LOG_COLOUR_ALARM, Variable, m_strName);
        return false;
    }
    return true;
}

bool CAlarmObject::ReadLinkBool(CDBVariablePlusBit& link, bool& value) {
    if (!link.Variable) return false;
    value = (link.Bit == 255 ? link.Variable->GetValueAsDouble() : link.Variable->GetBitAsDouble(link.Bit)) != 0.0;
    return true;
}

BOOL CAlarmObject::StartRuntime() {
    if (Thresholds.empty()) return FALSE;
    SetRoadBit(ROAD_STOPPED, true);
    const CString variableText = Variable;
    if (!ResolveVariable()) return FALSE;
    CDBVariableObj* variable = VariableLink.Variable;
    {
        CSectionLock lock(variable->GetRoot()->InUseLock);
        if (!variable->RunningAlarms) variable->RunningAlarms = new CMapStringToPtr();
        variable->RunningAlarms->SetAt(m_strName.GetString(), static_cast<CPropertyBaseUpdater*>(this));
    }
    for (CAlarmThresholdObject* threshold : Thresholds) {
        threshold->Owner = this;
        if (threshold->Area.IsEmpty()) threshold->Area = Area;
        threshold->StartRuntime();
    }
    CacheActive = !VariableDuration && EventsCache > 1;
    if (Variable != variableText && !ResolveVariable()) return FALSE;
    variable = VariableLink.Variable;
    if (VariableDuration && !variable->StatisticData) {
        GetGlobalData().LogSystemMessage(IDS_ALARM_DURATION_NO_STATISTICS, LOG_COLOUR_ALARM, m_strName, Variable);
        return FALSE;
    }
    IAlarmProject* project = GetProject();
    CDBVariableDoc* database = project ? project->GetDatabase() : nullptr;
    auto bind = [&](CDBVariablePlusBit& link, const CString& name) {
        const rtdb::VariableReference reference =
            database ? database->GetVariableReference(name) : rtdb::VariableReference{};
        link.Variable = reference.variable;
        link.Bit = reference.bit;
        if (!reference.variable)
            GetGlobalData().LogSystemMessage(IDS_ALARM_VARIABLE_MISSING, LOG_COLOUR_ALARM, name, m_strName);
        return reference.variable != nullptr;
    };
    if (!EnableVariable.IsEmpty() && bind(EnableLink, EnableVariable)) {
        bool on = IsEnabled();
        ReadLinkBool(EnableLink, on);
        SetEnabled(on);
    }
    DispatchingEnabled = true;
    if (!EnableDispMsg.IsEmpty() && bind(DispatchLink, EnableDispMsg)) {
        bool on = true;
        ReadLinkBool(DispatchLink, on);
        DispatchingEnabled = on;
    }
    const bool restored =
        std::any_of(Thresholds.begin(), Thresholds.end(), [](CAlarmThresholdObject* t) { return t->GetStatus() != 0; });
    // An input's value is the device's only once the device gave one: until
    // then an alarm on it acts on nothing either (its commands could
    // acknowledge another alarm's restored state on a value never read).
    const bool unreadInput = variable->Shared && variable->AreaType == enum_VAR_AREA_INPUT &&
                             !variable->DeviceFed.load(std::memory_order_acquire);
    m_holdTick = GetTickCount();
    m_changedSinceStart = false;
    SetRoadBit(ROAD_HOLD, (restored || unreadInput) && !VariableDuration);
    SortThresholds();
    RefreshRoad();
    SetRoadBit(ROAD_STOPPED, false);
    VariableLink.AcquireInUse(this);
    EnableLink.AcquireInUse(this);
    DispatchLink.AcquireInUse(this);
    return TRUE;
}

void CAlarmObject::StopRuntime() {
    SetRoadBit(ROAD_STOPPED, true);
    if (CDBVariableObj* variable = VariableLink.Variable) {
        CSectionLock lock(variable->GetRoot()->InUseLock);
        if (variable->RunningAlarms) variable->RunningAlarms->RemoveKey(m_strName.GetString());
    }
    VariableLink.ReleaseInUse();
    EnableLink.ReleaseInUse();
    DispatchLink.ReleaseInUse();
    for (CAlarmThresholdObject* threshold : Thresholds) threshold->StopRuntime();
}

// ---- Samples ------------------------------------------------------------------------------

void CAlarmObject::AppendSample(CDBVariableObj* variable) {
    VARIANT value;
    VariantInit(&value);
    WORD quality = 0;
    COleDateTime stamp;
    variable->GetValue(&value, FALSE, &quality, &stamp);
    const SYSTEMTIME time = ToSystemTime(stamp);
    double number = 0.0;
    if (VariableLink.Bit != 255) {
        number = variable->GetBitAsDouble(VariableLink.Bit);
    } else if (value.vt == VT_BOOL) {
        number = value.boolVal ? 1.0 : 0.0;
    } else {
        VARIANT converted;
        VariantInit(&converted);
        number = SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_R8)) ? converted.dblVal : 0.0;
        VariantClear(&converted);
    }
    VariantClear(&value);
    bool full = false;
    {
        std::lock_guard guard(m_queueLock);
        // The samples that came in: the slot's, unless the alarm thread gave
        // it back or it was dropped, and the queue behind it.
        if (m_incoming.size() + (m_slotState.load(std::memory_order_acquire) == SLOT_FULL ? 1 : 0) > EventsCache) {
            // The oldest goes: the slot's if the alarm thread has not taken
            // it by now, else the queue's first.
            int expected = SLOT_FULL;
            if (m_slotState.compare_exchange_strong(expected, SLOT_DROPPED, std::memory_order_acq_rel)) {
                full = true;
            } else if (m_incoming.size() > EventsCache) {
                full = true;
                m_incoming.pop_front();
            }
        }
        if (m_incoming.empty() && m_slotState.load(std::memory_order_acquire) == SLOT_EMPTY) {
            m_slotTime = alarmtime::Pack(time);
            m_slotQuality = quality;
            m_slotValue = number;
            m_slotState.store(SLOT_FULL, std::memory_order_release);
        } else {
            m_incoming.push_back(NumberSample(time, quality, number));
            m_incomingCount.store(uint32_t(std::min<size_t>(m_incoming.size(), UINT32_MAX)), std::memory_order_release);
        }
    }
    if (full) {
        const CString text = FormatResourceString(IDS_ALARM_CACHE_FULL, m_strName);
        GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM);
        if (IAlarmProject* project = GetProject()) project->AddSysLogMessage(text, 7);
    }
}

void CAlarmObject::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    if (!variable) return;
    if (Stopping) return;
    if (variable == VariableLink.Variable) {
        m_changedSinceStart = true;
        if (CacheActive) AppendSample(variable);
    } else if (variable == EnableLink.Variable) {
        bool on = false;
        ReadLinkBool(EnableLink, on);
        if (on && !IsEnabled()) {
            if (CacheActive && VariableLink.Variable) {
                {
                    std::lock_guard guard(m_queueLock);
                    int expected = SLOT_FULL;
                    m_slotState.compare_exchange_strong(expected, SLOT_DROPPED, std::memory_order_acq_rel);
                    m_incoming.clear();
                    m_incomingCount.store(0, std::memory_order_release);
                }
                AppendSample(VariableLink.Variable);
            }
            // The rate reference restarts from the value at the next evaluation.
            SetRoadBit(ROAD_RESTART, true);
        }
        SetEnabled(on);
    } else if (variable == DispatchLink.Variable) {
        bool on = true;
        ReadLinkBool(DispatchLink, on);
        DispatchingEnabled = on;
        return;
    } else {
        return;
    }
    CLockThreadPointer pin(AlarmThreadOf(Manager));
    if (pin.IsPinned()) static_cast<CAlarmThread*>(pin.Get())->QueueAlarm(this);
}

bool CAlarmObject::HasQueuedSamples() {
    std::lock_guard guard(m_queueLock);
    return m_slotState.load(std::memory_order_acquire) == SLOT_FULL || !m_incoming.empty() || !m_processing.empty();
}

SYSTEMTIME CAlarmObject::GetSampleTime() {
    if (CacheActive) return alarmtime::Unpack(m_sampleTime);
    CDBVariableObj* v = VariableLink.Variable;
    if (!v) return SYSTEMTIME{};
    VARIANT value;
    VariantInit(&value);
    COleDateTime stamp;
    v->GetValue(&value, FALSE, nullptr, &stamp);
    VariantClear(&value);
    return ToSystemTime(stamp);
}

// ---- Evaluation ---------------------------------------------------------------------------

bool CAlarmObject::TakeSample(bool& more) {
    if (m_processing.empty()) {
        more = false;
        return false;
    }
    const CAlarmEntry& entry = m_processing.front();
    m_sampleTime = alarmtime::Pack(entry.Time);
    m_sampleQuality = WORD(entry.Quality);  // a variable's quality (AppendSample)
    m_sampleValue = entry.Value.vt == VT_R8     ? entry.Value.dblVal
                    : entry.Value.vt == VT_BOOL ? (entry.Value.boolVal ? 1.0 : 0.0)
                                                : 0.0;
    m_processing.pop_front();
    more = m_working = !m_processing.empty();
    return true;
}

inline bool CAlarmObject::TakeIncoming(bool& more, WORD& quality, double& value) {
    more = false;
    bool taken = false;
    // Only this thread changes it: read once.
    const bool working = m_working;
    // The slot holds the oldest that came in. It is read, then given back
    // by a plain release store, not an exchange (whose fence waited for
    // every store before it, the last transition's among them: a third of
    // an evaluation). Only this thread empties a full or dropped slot, and
    // the variable's side fills only an empty one, so the store meets a full
    // slot or one a full cache marked dropped after the read: the sample was
    // taken before that drop, and is evaluated (the cache's message then
    // names one sample more than it lost).
    const int slot = m_slotState.load(std::memory_order_acquire);
    if (__builtin_expect(slot == SLOT_FULL, 1) && !working) {
        const uint64_t time = m_slotTime;
        quality = m_slotQuality;
        value = m_slotValue;
        m_slotState.store(SLOT_EMPTY, std::memory_order_release);
        m_sampleTime = time;
        m_sampleQuality = quality;
        m_sampleValue = value;
        taken = true;
    } else if (slot == SLOT_DROPPED && !working) {
        m_slotState.store(SLOT_EMPTY, std::memory_order_release);
    }
    if (m_incomingCount.load(std::memory_order_acquire) == 0 && !working) return taken;
    const unsigned queued = TakeQueued(taken);
    more = (queued & 2) != 0;
    quality = m_sampleQuality;
    value = m_sampleValue;
    return (queued & 1) != 0;
}

unsigned CAlarmObject::TakeQueued(bool taken) {
    bool more = false;
    const bool any = TakeQueuedInto(taken, more);
    return (any ? 1u : 0u) | (more ? 2u : 0u);
}

bool CAlarmObject::TakeQueuedInto(bool taken, bool& more) {
    // More than one came in: they join the work queue in their order under
    // the queue lock. A slot filled since the look above is older than the
    // queue behind it, and a filled slot changes only here while the lock is
    // held.
    std::lock_guard guard(m_queueLock);
    if (m_slotState.load(std::memory_order_acquire) == SLOT_FULL) {
        m_processing.push_back(NumberSample(alarmtime::Unpack(m_slotTime), m_slotQuality, m_slotValue));
        m_slotState.store(SLOT_EMPTY, std::memory_order_release);
    } else if (m_slotState.load(std::memory_order_acquire) == SLOT_DROPPED) {
        m_slotState.store(SLOT_EMPTY, std::memory_order_release);
    }
    for (CAlarmEntry& entry : m_incoming) m_processing.push_back(std::move(entry));
    m_incoming.clear();
    m_incomingCount.store(0, std::memory_order_release);
    m_working = !m_processing.empty();
    if (taken) {
        more = m_working;
        return true;
    }
    return TakeSample(more);
}

namespace {
// The condition of a threshold; the rate conditions move the reference
// when they do not hold.
[[gnu::always_inline]] inline bool ConditionHolds(CAlarmThresholdObject* t, double value, double& reference) {
    // The low limit lies on another line of the threshold: read for its one case.
    const double limit = t->Threshold;
    bool holds = false;
    switch (t->Condition) {
    case enum_AC_MAJOR: holds = value >= limit; break;
    case enum_AC_MINOR: holds = value <= limit; break;
    case enum_AC_EQUAL: holds = value == limit; break;
    case enum_AC_RATECHANGEMINOR: holds = reference - value <= limit; break;
    case enum_AC_RATECHANGEMAJOR: holds = value - reference <= limit; break;
    case enum_AC_DIFFERENT: holds = value != limit; break;
    case enum_AC_BETWEEN: holds = value <= limit && value >= t->ThresholdLow; break;
    default: break;
    }
    if (IsRate(t->Condition) && !holds) reference = value;
    return holds;
}

// The same for a condition that is not a rate (the one-threshold road's,
// whose condition and limit are its alarm's copy).
[[gnu::always_inline]] inline bool PlainConditionHolds(CAlarmThresholdObject* t, BYTE condition, double limit,
                                                       double value) {
    // The most common condition before the others' table.
    if (__builtin_expect(condition == enum_AC_MAJOR, 1)) return value >= limit;
    switch (condition) {
    case enum_AC_MAJOR: return value >= limit;
    case enum_AC_MINOR: return value <= limit;
    case enum_AC_EQUAL: return value == limit;
    case enum_AC_DIFFERENT: return value != limit;
    case enum_AC_BETWEEN: return value <= limit && value >= t->ThresholdLow;
    default: return false;
    }
}

// Whether value has left the hysteresis band of t's condition (an OFF needs
// it), as for the condition.
[[gnu::always_inline]] inline bool OutsideHysteresis(CAlarmThresholdObject* t, BYTE condition, double limit,
                                                     double value, double hyst) {
    if (__builtin_expect(condition == enum_AC_MAJOR, 1)) return value < limit - hyst;
    switch (condition) {
    case enum_AC_MAJOR: return value < limit - hyst;
    case enum_AC_MINOR: return value > limit + hyst;
    case enum_AC_EQUAL: return value > limit + hyst / 2 || value < limit - hyst / 2;
    case enum_AC_BETWEEN: return value > limit + hyst || value < t->ThresholdLow - hyst;
    default: return true;
    }
}

void ClearMarks(CAlarmThresholds& thresholds) {
    for (CAlarmThresholdObject* t : thresholds) t->ClearConditionMarks();
}
}  // namespace

// The common case of a busy plant: one sample, taken from the slot, for an
// alarm of one threshold that nothing holds back (no restored hold, rate,
// delay, script or exclusive choice): what the loop below and
// EvaluateThresholds make of it, without their walk. False, having changed
// nothing, for any other alarm.
[[gnu::always_inline]] inline bool CAlarmObject::EvaluateSingle(WORD sampleQuality, double sampleValue) {
    // Each look is cheap and nearly always passes: they are combined without
    // a branch each (| rather than ||).
    // One word says whether anything holds it back; a bad sample counts
    // only where good ones are wanted (| rather than ||: no branch each).
    // The good-quality bit of the road stands where a good sample's two
    // quality bits (0xC0) meet when one is shifted onto the other: both
    // set clear it.
    // The road's other bits lie above a quality's 16, so the meeting bits
    // need no mask.
    static_assert(ROAD_GOOD_QUALITY == 0x40, "the quality's lower good bit");
    static_assert(((ROAD_DISABLED | ROAD_STOPPED | ROAD_HOLD | ROAD_RESTART | ROAD_SHAPE | ROAD_THRESHOLD) & 0xFFFF) ==
                      0,
                  "the road's bits above a quality's");
    const uint32_t road = m_road.load(std::memory_order_relaxed);
    const uint32_t quality = sampleQuality;
    if (road & ~(quality & (quality >> 1))) return false;
    CAlarmThresholdObject* t = Thresholds.InlineFront();
    t->PrefetchTransitionState();
    CurrentValue = sampleValue;
    const BYTE condition = m_firstCondition.load(std::memory_order_relaxed);
    const double limit = m_firstLimit.load(std::memory_order_relaxed);
    if (PlainConditionHolds(t, condition, limit, CurrentValue)) {
        t->MarkCondition(true);
        const int status = t->GetStatus();
        if (status == enum_NOALARM || status == enum_ALARMOFF || status == enum_ALARMOFFACKED) t->RoadOn(this);
        return true;
    }
    t->MarkCondition(false);
    if (!OutsideHysteresis(t, condition, limit, CurrentValue, Hysteresis)) {
        // Within the hysteresis: looked at again later.
        if (CAlarmThread* thread = AlarmThreadOf(Manager)) {
            CLockThreadPointer pin(thread);
            if (pin.IsPinned()) thread->QueueAlarmForRecheck(this);
        }
        return true;
    }
    const int status = t->GetStatus();
    if (status == enum_ALARMON || status == enum_ALARMACK) t->RoadOff(this, status);
    t->SetDelayRunning(false);
    return true;
}

void CAlarmObject::Evaluate() {
    // The samples that came in are this evaluation's work, in their order;
    // those that come in meanwhile are the next one's. Only this thread
    // fills or empties the work queue, so what the take saw of the rest
    // holds until the next take.
    bool more = false;
    WORD quality = 0;
    double value = 0.0;
    const bool taken = TakeIncoming(more, quality, value);
    // The one-threshold road makes at most one transition, which reads the
    // clock once: it needs no round of its own.
    if (taken && !more && EvaluateSingle(quality, value)) return;
    EvaluateGeneral(taken, more);
}

void CAlarmObject::EvaluateGeneral(bool taken, bool more) {
    bool pending = false;
    const CAlarmRound round;
    for (;;) {
        CDBVariableObj* variable = taken ? nullptr : VariableLink.Variable;
        // Looked at before the value is read: once the driver's first value
        // is stored, the read below sees it.
        const bool read = (m_road.load(std::memory_order_relaxed) & ROAD_HOLD) && VariableLink.Variable &&
                          VariableLink.Variable->DeviceFed.load(std::memory_order_acquire);
        if (variable) {
            VARIANT value;
            VariantInit(&value);
            WORD quality = 0;
            COleDateTime stamp;
            variable->GetValue(&value, FALSE, &quality, &stamp);
            m_sampleQuality = quality;
            if (CacheActive) {
                m_sampleTime = alarmtime::Pack(ToSystemTime(stamp));
                m_sampleValue =
                    VariableLink.Bit != 255 ? variable->GetBitAsDouble(VariableLink.Bit) : variable->GetValueAsDouble();
            }
            VariantClear(&value);
        }
        const auto holding = [&] { return (m_road.load(std::memory_order_relaxed) & ROAD_HOLD) != 0; };
        if (holding() && (m_changedSinceStart || read ||
                          GetTickCount() - m_holdTick >= RestoredHoldMs.load(std::memory_order_relaxed)))
            SetRoadBit(ROAD_HOLD, false);
        if (holding()) {
            pending = true;  // looked at again until the hold ends
        } else if (IsRunning() && (!OnQualityGood || (m_sampleQuality & 0xC0) == 0xC0)) {
            if (CacheActive && !VariableDuration)
                CurrentValue = m_sampleValue;  // ComputeValue's case for a sample, without the call
            else
                ComputeValue();
            // Looked at before it is taken: the exchange is a fence every
            // evaluation would pay.
            if ((m_road.load(std::memory_order_relaxed) & ROAD_RESTART) && SetRoadBit(ROAD_RESTART, false))
                ReferenceValue = CurrentValue;
            pending = EvaluateThresholds() == 0 || VariableDuration;
        }
        if (!more) break;
        Sleep(10);
        CAlarmRound::Restart();
        std::lock_guard guard(m_queueLock);
        bool next = false;  // the first take's flag stays out of memory
        taken = TakeSample(next);
        more = next;
    }
    if (pending) {
        CLockThreadPointer pin(AlarmThreadOf(Manager));
        if (pin.IsPinned()) static_cast<CAlarmThread*>(pin.Get())->QueueAlarmForRecheck(this);
    }
}

void CAlarmObject::ComputeValue() {
    CDBVariableObj* variable = VariableLink.Variable;
    if (VariableDuration) {
        double seconds = 0.0;
        if (variable && variable->Statistics[STAT_TOTAL]) {
            CSectionLock lock(variable->GetRoot()->ValueLock);
            const CStatisticDataValue* stat = variable->Statistics[STAT_TOTAL];
            COleDateTimeSpan total = stat->TotTimeOn;
            if (stat->LastTimeOn.m_dt != 0.0) total += COleDateTime::GetCurrentTime() - stat->LastTimeOn;
            const double s = total.GetTotalSeconds();
            seconds = s > 0 ? std::floor(s + 0.5) : std::ceil(s - 0.5);
        }
        CurrentValue = seconds;
        return;
    }
    if (CacheActive) {
        CurrentValue = m_sampleValue;
        return;
    }
    if (!variable) return;
    CurrentValue = VariableLink.Bit != 255 ? variable->GetBitAsDouble(VariableLink.Bit) : variable->GetValueAsDouble();
}

int CAlarmObject::EvaluateThresholds() {
    int result = 1;
    const bool enabled = IsEnabled();
    auto pendingRequests = [&](CAlarmThresholdObject* t) {
        if (t->OnRequested || t->OnConfirmed)
            TryActivate(t);
        else if (t->OffRequested || t->OffConfirmed)
            TryDeactivate(t, false);
    };
    if (!ThresholdExclusive) {
        for (size_t i = 0; i < Thresholds.size(); ++i) {
            CAlarmThresholdObject* t = Thresholds[i];
            pendingRequests(t);
            const bool rate = enabled && IsRate(t->Condition);
            const bool holds = enabled && ConditionHolds(t, CurrentValue, ReferenceValue);
            if (holds) {
                t->MarkCondition(true);
                const int activated = TryActivate(t);
                result = rate ? 0 : (result & activated);
            } else {
                t->MarkCondition(false);
                if (enabled && !IsOutsideHysteresis(t)) {
                    result = 0;
                } else {
                    const int status = t->GetStatus();
                    if (status == enum_ALARMON || status == enum_ALARMACK) t->SetAlarmOff();
                    t->SetDelayRunning(false);
                    if (rate) result = 0;
                }
            }
        }
        return result;
    }

    CAlarmThresholdObject* candidate = nullptr;
    double candidateDistance = 0.0;
    for (CAlarmThresholdObject* t : Thresholds) {
        pendingRequests(t);
        if (!enabled) continue;
        const bool rate = IsRate(t->Condition);
        const bool holds = ConditionHolds(t, CurrentValue, ReferenceValue);
        if (rate) result = 0;
        if (!holds) continue;
        const double distance = std::fabs(t->Threshold.load() - CurrentValue);
        if (!candidate) {
            candidate = t;
            candidateDistance = distance;
        } else if (!rate && distance < candidateDistance) {
            candidate = t;
            candidateDistance = distance;
        }
    }
    for (CAlarmThresholdObject* t : Thresholds) {
        if (t == candidate) continue;
        t->MarkCondition(false);
        result &= TryDeactivate(t, candidate == nullptr);
    }
    if (result == 1 && candidate) {
        candidate->MarkCondition(true);
        result &= TryActivate(candidate);
    }
    return result;
}

int CAlarmObject::TryActivate(CAlarmThresholdObject* t) {
    if (!IsEnabled()) return 0;
    if (t->SecDelay != 0) {
        if (!t->DelayRunning()) {
            t->SetDelayRunning(true);
            t->DelayStart = GetTickCount();
            return 0;
        }
        const LONG elapsed = LONG(GetTickCount() - t->DelayStart);
        if (DWORD(std::abs(elapsed / 1000)) < t->SecDelay) return 0;
    }
    const int status = t->GetStatus();
    if (status == enum_NOALARM || status == enum_ALARMOFF || status == enum_ALARMOFFACKED) t->SetAlarmOn();
    if (ThresholdExclusive) ClearMarks(Thresholds);
    return 1;
}

int CAlarmObject::TryDeactivate(CAlarmThresholdObject* t, bool hysteresisCheck) {
    if (IsEnabled() && hysteresisCheck && !IsOutsideHysteresis(t)) return 0;
    const int status = t->GetStatus();
    if (status == enum_ALARMON || status == enum_ALARMACK) t->SetAlarmOff();
    t->SetDelayRunning(false);
    if (ThresholdExclusive) ClearMarks(Thresholds);
    return 1;
}

BOOL CAlarmObject::IsOutsideHysteresis(CAlarmThresholdObject* t) {
    return OutsideHysteresis(t, t->Condition, t->Threshold, CurrentValue, Hysteresis);
}

void CAlarmObject::SortThresholds() {
    const size_t n = Thresholds.size();
    if (n < 2) return;
    const CAlarmThresholdObject* first = Thresholds.front();
    for (size_t pass = 0; pass < n; ++pass)
        for (size_t i = 0; i + 1 < n; ++i)
            if (Thresholds[i]->Threshold.load() > Thresholds[i + 1]->Threshold.load())
                std::swap(Thresholds[i], Thresholds[i + 1]);
    // The copy of the first one's settings follows a new first.
    if (Thresholds.front() != first) RefreshRoad();
}
