// CAlarmObject: an alarm on one variable with its ordered thresholds. Each
// change of the variable is queued as a sample and the alarm thread
// evaluates it; an enable variable switches the whole alarm, a dispatching
// variable the messages to the outside dispatcher, and in exclusive mode at
// most one threshold is on at a time.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Sync.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/com/Variant.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class CAlarmThresholdObject;
class CAlarmManager;
struct TransitionSettings;
class IAlarmProject;
namespace markup {
class CMarkupArchive;
}

// One sample of the alarm's variable.
class CAlarmEntry {
public:
    CAlarmEntry() { VariantInit(&Value); }
    CAlarmEntry(const CAlarmEntry& other);
    CAlarmEntry& operator=(const CAlarmEntry& other);
    // The value changes hands; the source is left empty.
    CAlarmEntry(CAlarmEntry&& other) noexcept;
    CAlarmEntry& operator=(CAlarmEntry&& other) noexcept;
    virtual ~CAlarmEntry() { VariantClear(&Value); }
    SYSTEMTIME Time{};
    VARIANT Value;
    DWORD Quality = 0;
};

// An alarm's thresholds. Most alarms have one or two: those lie in the list
// itself, inside the alarm's evaluation lines, so an evaluation goes from the
// alarm straight to its threshold without a heap buffer read in between (one
// dependent miss fewer). More move to the heap. The size of a vector.
class CAlarmThresholds {
public:
    using value_type = CAlarmThresholdObject*;
    using iterator = value_type*;
    using const_iterator = value_type const*;

    CAlarmThresholds() = default;
    CAlarmThresholds(const CAlarmThresholds&) = delete;
    CAlarmThresholds& operator=(const CAlarmThresholds&) = delete;
    ~CAlarmThresholds() {
        if (m_capacity > kInline) delete[] m_heap;
    }

    iterator begin() { return m_capacity > kInline ? m_heap : m_inline; }
    iterator end() { return begin() + m_size; }
    const_iterator begin() const { return m_capacity > kInline ? m_heap : m_inline; }
    const_iterator end() const { return begin() + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    value_type& operator[](size_t i) { return begin()[i]; }
    value_type operator[](size_t i) const { return begin()[i]; }
    value_type& front() { return *begin(); }
    value_type front() const { return *begin(); }
    // The first while the list lies in itself (no heap buffer): the
    // one-threshold road's, whose road word says so.
    bool IsInline() const { return m_capacity <= kInline; }
    value_type InlineFront() const { return m_inline[0]; }
    void push_back(value_type threshold);
    iterator erase(iterator first, iterator last);
    void clear() { m_size = 0; }

private:
    static constexpr uint32_t kInline = 2;
    union {
        value_type m_inline[kInline] = {};
        value_type* m_heap;
    };
    uint32_t m_size = 0;
    uint32_t m_capacity = kInline;
};

class alignas(64) CAlarmObject : public CPropertyBaseUpdater, public CObject, public CObjectNameHolder {
    DECLARE_DYNCREATE(CAlarmObject)
public:
    CAlarmObject();
    explicit CAlarmObject(CAlarmManager* manager);
    ~CAlarmObject() override;

    // Packed in the order they are made, aligned (see the thresholds').
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // ---- What an evaluation touches, together at the head of the object
    // (aligned, so it takes the fewest lines): the road word, the sample
    // slot, the sample's quality and the hysteresis (an OFF's) on the first
    // line; the thresholds, the manager, the sample and the current value on
    // the second; the rate reference and the variable on the third.

    // The evaluation's one look: each bit that is set sends it the general
    // way, past the one-threshold road (EvaluateSingle). Whether the alarm is
    // enabled, running, holding a restored state or restarting its rate
    // reference are bits of it and nowhere else; the settings' bits (the
    // alarm's shape, its threshold's) are set again by RefreshRoad wherever
    // one of those settings changes.
    enum : uint32_t {
        // Above a quality's 16 bits, which so clear none of them.
        ROAD_DISABLED = 1u << 16,
        ROAD_STOPPED = 1u << 17,  // not running
        ROAD_HOLD = 1u << 18,  // a restored state held (m_holdTick)
        ROAD_RESTART = 1u << 19,  // the rate reference restarts from the next value
        ROAD_SHAPE = 1u << 20,  // not one threshold in the list itself, exclusive, a duration, no cache
        ROAD_THRESHOLD = 1u << 21,  // its threshold: a rate, code, a delay, a script's request
        ROAD_GOOD_QUALITY = 1u << 6,  // not a road bit: only a good sample counts
        ROAD_SETTINGS = ROAD_SHAPE | ROAD_THRESHOLD | ROAD_GOOD_QUALITY,
    };

private:
    std::atomic<uint32_t> m_road{ROAD_STOPPED | ROAD_SHAPE | ROAD_GOOD_QUALITY};

public:
    bool CacheActive = false;

private:
    // The work queue holds samples (alarm thread's; its lines stay untouched
    // while it is empty).
    bool m_working = false;
    // A copy of the first threshold's settings that the one-threshold road
    // and its ON and OFF read, on the alarm's two lines (here, further on
    // and at the end of the second), so that the road reads no line of the
    // threshold beside its state's. RefreshRoad takes it, so it follows
    // every setter that calls RefreshRoad or the threshold's
    // RefreshOwnerRoad; the sound mark's look stores it as well.
    std::atomic<BYTE> m_firstCondition{0};
    std::atomic<BYTE> m_firstOptions{0};
    // The oldest sample that came in, handed to the alarm thread without a
    // lock: the variable's side fills it (queue lock held) when it and the
    // queue behind it are empty and publishes it by the state; the alarm
    // thread reads it and gives it back by a plain store. A full cache may
    // mark a full slot dropped (the only other change of a full slot, made
    // under the queue lock); one the alarm thread has read by then is
    // evaluated all the same.
    enum : int { SLOT_EMPTY, SLOT_FULL, SLOT_DROPPED };
    std::atomic<int> m_slotState{SLOT_EMPTY};
    // Qualities are a variable's 16 bits.
    WORD m_slotQuality = 0;
    // The sample being evaluated (alarm thread's): samples are numbers.
    WORD m_sampleQuality = 0;
    // How many wait in the queue behind the slot, for the alarm thread's
    // look without the lock (beside the slot: one line for both); held at
    // its largest rather than wrapped to none.
    std::atomic<uint32_t> m_incomingCount{0};
    std::atomic<DWORD> m_firstSeverity{0};
    // Times in 8 bytes (alarmtime).
    uint64_t m_slotTime = 0;
    double m_slotValue = 0.0;

public:
    double Hysteresis = 0.0;

private:
    std::atomic<double> m_firstLimit{0.0};

public:
    CAlarmThresholds Thresholds;  // owned, sorted by Threshold from the start on
    CAlarmManager* Manager = nullptr;

private:
    uint64_t m_sampleTime = 0;
    double m_sampleValue = 0.0;

public:
    double CurrentValue = 0.0;

private:
    std::atomic<uint32_t> m_firstSound{0};
    std::atomic<WORD> m_firstLogTargets{0};
    std::atomic<uint16_t> m_firstExtras{0};  // FirstExtras

public:
    double ReferenceValue = 0.0;
    CDBVariablePlusBit VariableLink;

    // Run-time flags.
    std::atomic<bool> DispatchingEnabled{true};
    // Set while the project stops: no more samples are queued.
    std::atomic<bool> Stopping{false};
    // Settings: after a change at run time, RefreshRoad.
    bool OnQualityGood = true, VariableDuration = false;
    bool ThresholdExclusive = false;

private:
    // A threshold that came back from its status file in a state other than
    // 0, and every threshold on an input no device has given a value yet,
    // keeps its state (ROAD_HOLD) until the variable changes after the start or
    // its driver's first read is stored (the same value as before tells no
    // change), or until RestoredHoldMs have passed: the value the variable
    // starts with is not the plant's, and acting on it would write an OFF
    // and a new ON into the history.
    std::atomic<bool> m_changedSinceStart{false};
    std::mutex m_queueLock;  // the alarm lock: the two sample queues, the slot's filling and dropping
    std::deque<CAlarmEntry> m_processing;
    std::deque<CAlarmEntry> m_incoming;  // the samples behind the slot, newer than it

public:
    CDBVariablePlusBit EnableLink, DispatchLink;

    // ---- Property-owner operations.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 0; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    BOOL GetUsedVariables(CStringList& list) override;
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    virtual void SerializeXML(markup::CMarkupArchive& archive);
    int GetObjectType() const { return 60; }

    void RemoveAllThresholds();
    BOOL StartRuntime();
    // Releases the three variable links and stops the thresholds (the alarm
    // thread's end).
    void StopRuntime();
    // The alarm thread's evaluation of the queued samples.
    void Evaluate();
    void SortThresholds();
    void ComputeValue();
    int EvaluateThresholds();
    int TryActivate(CAlarmThresholdObject* threshold);
    int TryDeactivate(CAlarmThresholdObject* threshold, bool hysteresisCheck);
    BOOL IsOutsideHysteresis(CAlarmThresholdObject* threshold);
    // The queued samples, for the stop check.
    bool HasQueuedSamples();

    CAlarmManager* GetManager() const { return Manager; }
    IAlarmProject* GetProject() const;
    CDBVariableObj* GetVariable() const { return VariableLink.Variable; }
    bool IsEnabled() const { return (m_road.load() & ROAD_DISABLED) == 0; }
    void SetEnabled(bool on) { SetRoadBit(ROAD_DISABLED, !on); }
    bool IsDispatchingEnabled() const { return DispatchingEnabled.load(); }
    bool IsRunning() const { return (m_road.load() & ROAD_STOPPED) == 0; }
    // The settings' bits of the road word from the settings as they stand
    // now (the alarm's, its thresholds' and the first one's script requests).
    void RefreshRoad();
    bool IsCacheActive() const { return CacheActive; }
    // The time stamp of the current sample (cache active) or the variable's.
    SYSTEMTIME GetSampleTime();
    // The copy of the first threshold's settings for a transition of the
    // one-threshold road (FirstSettingsView, ThresholdTransitions.h).
    BYTE FirstOptions() const { return m_firstOptions.load(std::memory_order_relaxed); }
    BYTE FirstCommandLists() const { return BYTE(m_firstExtras.load(std::memory_order_relaxed)); }
    bool FirstStatusLinked() const {
        return (m_firstExtras.load(std::memory_order_relaxed) & FIRST_STATUS_LINKED) != 0;
    }
    // The command lists (a bit each) and whether a status variable is bound,
    // in one word, so that a transition with neither makes one look for both.
    enum : uint16_t { FIRST_STATUS_LINKED = 0x100 };
    uint16_t FirstExtras() const { return m_firstExtras.load(std::memory_order_relaxed); }
    WORD FirstLogTargets() const { return m_firstLogTargets.load(std::memory_order_relaxed); }
    DWORD FirstSeverity() const { return m_firstSeverity.load(std::memory_order_relaxed); }
    uint32_t FirstSoundMark() const { return m_firstSound.load(std::memory_order_relaxed); }
    // The sound mark of threshold, into the copy when it is the first.
    void CopySoundMark(const CAlarmThresholdObject* threshold, uint32_t mark) {
        if (!Thresholds.empty() && Thresholds.front() == threshold) m_firstSound.store(mark, std::memory_order_relaxed);
    }

    // ---- Settings.
    CString Device, Variable, Area, EnableVariable, EnableDispMsg;
    DWORD EventsCache = 1024;
    // A template alarm's prefix of its project (child projects).
    CString ProjectPrefix;

    // Where the alarm waits on the alarm thread (under its evaluation lock).
    int QueueState = 0;
    // How long a restored state waits for a value written after the start
    // (read by the alarm thread; a test shortens it while the alarm runs).
    std::atomic<DWORD> RestoredHoldMs{10000};

    // ---- Automation (AlarmAutomation.cpp), as for thresholds.
    IDispatch* GetIDispatch(BOOL addRef) override;
    static void Destroy(CAlarmObject* alarm);
    IDispatch* AutomationDispatch = nullptr;
    void* AutomationObject = nullptr;
    // The thresholds and variable links given back (a hand-over does it early).
    void ReleaseLinks();

private:
    void CommonInit();
    bool ResolveVariable();
    void AppendSample(CDBVariableObj* variable);
    // The first sample of the work queue into the current sample (queue lock held).
    bool TakeSample(bool& more);
    // The samples that came in, in their order, as the work of one
    // evaluation: the first is the current sample (false when none came).
    // The taken sample's quality and value come back in place as well.
    bool TakeIncoming(bool& more, WORD& quality, double& value);
    // TakeIncoming's part when samples wait behind the slot (queue lock),
    // out of line: the slot's take alone is the common case.
    // Bit 0: a sample was taken; bit 1: more wait (so the caller's flag
    // stays in a register).
    [[gnu::noinline]] unsigned TakeQueued(bool taken);
    bool TakeQueuedInto(bool taken, bool& more);
    bool ReadLinkBool(CDBVariablePlusBit& link, bool& value);
    // Sets or clears one bit of the road word; true when it was set before.
    bool SetRoadBit(uint32_t bit, bool on) { return ((on ? m_road.fetch_or(bit) : m_road.fetch_and(~bit)) & bit) != 0; }
    // The evaluation of a sample taken from the slot for an alarm of one
    // plain threshold; false, having done nothing, for any other.
    bool EvaluateSingle(WORD sampleQuality, double sampleValue);
    // The rest of an evaluation: every sample of the work queue, any alarm
    // (out of line, so that the one-threshold road saves few registers and
    // keeps a small frame).
    [[gnu::noinline]] void EvaluateGeneral(bool taken, bool more);

    DWORD m_holdTick = 0;  // set before the flag
};
