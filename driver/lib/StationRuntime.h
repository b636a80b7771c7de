// StationRuntime: the state of one station while its thread runs: tag
// values, transactions per task, the polling schedule and the three locked
// queues through which host threads hand work to the station thread; with
// the run cycle, the making of transactions and the dynamic task requests.
#pragma once

#include "driver/lib/Platform.h"
#include "driver/lib/PlugIn.h"
#include "driver/lib/TagValue.h"
#include "platform/win32/QueueBound.h"

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace shmi_driver_lib {

class CommunicationState;
class InUseManager;
class Transaction;

// The host log's lines of a queue's bound (outside the queue's lock).
void ReportQueueFull(const plat::QueueBound& limit, const char16_t* what);
void ReportQueueDrained(const char16_t* what, uint64_t dropped);

// A first-in-first-out queue whose lock is held only for one append or for
// the exchange that takes every item. Bounded in entries and bytes (Limit,
// tests use a small one): while the station thread is held up (a device
// that does not answer), newer items are dropped and counted.
template <typename T>
class LockedQueue {
public:
    LockedQueue(ISystem& system, const char16_t* what) : m_lock(system.CreateCriticalSection()), m_what(what) {}
    // FALSE when the item was dropped at the bound.
    bool Push(T item, size_t bytes = sizeof(T)) {
        bool first;
        {
            CriticalSectionLock guard(*m_lock);
            if (Limit.Admit(bytes)) {
                m_items.push_back(std::move(item));
                return true;
            }
            first = Limit.TakeFirstDrop();
        }
        if (first) ReportQueueFull(Limit, m_what);
        return false;
    }
    void TakeAll(std::deque<T>& out) {
        uint64_t dropped;
        {
            CriticalSectionLock guard(*m_lock);
            out.swap(m_items);
            Limit.Cleared();
            dropped = Limit.TakeDrained();
        }
        if (dropped) ReportQueueDrained(m_what, dropped);
    }
    plat::QueueBound Limit;
    bool Empty() {
        CriticalSectionLock guard(*m_lock);
        return m_items.empty();
    }

private:
    std::unique_ptr<ICriticalSection> m_lock;
    const char16_t* m_what;
    std::deque<T> m_items;
};

struct WriteRequest {
    TagValue* value = nullptr;
    ByteVector bytes;
    // The host raised a condition variable from zero: its condition set runs
    // once this value is in its current bytes.
    bool raisesCondition = false;
};

struct DynamicTaskRequest {
    bool alreadyDynamic = false;
    std::string tagName;
    std::string description;
    DynamicTaskSettings settings;
    // Filled while processing.
    Task* task = nullptr;
    TagGroup* group = nullptr;
    Cluster* cluster = nullptr;
    TagEntry* tag = nullptr;
    bool newTag = false;
};

struct PollingEntry {
    Transaction* transaction = nullptr;  // owned
    Task* task = nullptr;
    uint64_t due = 0;
};

// Entries ordered by due time; equal due times keep their insertion order.
class PollingSchedule {
public:
    ~PollingSchedule();
    void Insert(PollingEntry entry) { m_entries.emplace(entry.due, entry); }
    bool Empty() const { return m_entries.empty(); }
    uint64_t FirstDue() const { return m_entries.begin()->first; }
    PollingEntry TakeFirst();
    void AddTaskTransactions(const std::set<Transaction*>& transactions, Task& task);
    void DeleteTaskTransactions(Task& task);
    size_t Size() const { return m_entries.size(); }
    size_t CountOf(const Task& task) const;

private:
    std::multimap<uint64_t, PollingEntry> m_entries;
};

struct StationRuntime {
    StationRuntime(ISystem& system, InUseManager& inUse, StationSettings& station, IPlcIo* plcIo, IEvent& wakeEvent,
                   std::atomic<int32_t>& stateWord);
    ~StationRuntime();
    StationRuntime(const StationRuntime&) = delete;
    StationRuntime& operator=(const StationRuntime&) = delete;

    TagValue* FindTagValue(const std::string& name);
    void QueueDynamicTask(const DynamicTaskRequest& request);
    void QueueCondition(const std::string& name);

    // Run cycle.
    void Cycle();
    void WaitForWork();
    void VariableChanged(const std::string& name);
    void QueueStartupOutputs();
    void ProcessWriteQueue();
    void ExecuteWriteSet(TagValue& value);
    void ProcessConditionQueue();
    void ExecuteConditionSet(TagValue& value);
    void RunDuePollingEntry();

    // Connection.
    void RunConnection();
    void SetAllBad();
    void SetAllQuality(WORD quality);
    // True when a task of the station serves the tag.
    bool IsServed(TagEntry* tag) const;
    // True when a read task of the station serves the tag.
    bool IsReadTag(TagEntry* tag) const;

    // In use.
    void ApplyInUseChanges();
    void ApplyTagInUse(TagValue& value, bool inUse, std::map<Cluster*, int32_t>& counts);
    void SelectUsedClusters(const std::deque<Cluster*>& clusters, ClusterSet& out);

    // Making transactions.
    void RebuildTask(Task& task);
    void MakeTransactions(Task& task, std::set<Transaction*>& out);
    void MakeReadTransactions(Task& task, std::set<Transaction*>& out);
    void MakeWriteTransactions(Task& task, std::set<Transaction*>& out);
    void RebuildPeriodicTask(Task& task);
    void RebuildValueChangedTask(Task& task);
    void RebuildConditionTask(Task& task);
    void ProcessTaskQueue();
    int ChangeDynamicAddress(DynamicTaskRequest& request);
    int AddDynamicCluster(DynamicTaskRequest& request);
    // A tag value for the entry unless one exists (under the value lock).
    TagValue& EnsureTagValue(TagEntry& tag);

    ISystem& system;
    InUseManager& inUse;
    StationSettings& station;
    std::unique_ptr<IPlcIo> plcIo;
    std::unique_ptr<CommunicationState> communication;
    IEvent& wakeEvent;
    // Guards tagValues and the current bytes against host-thread lookups.
    std::unique_ptr<ICriticalSection> valueLock;
    std::map<std::string, std::unique_ptr<TagValue>> tagValues;
    std::atomic<bool> stopRequested{false};
    PollingSchedule pollingSchedule;
    LockedQueue<WriteRequest> writeQueue;
    LockedQueue<TagValue*> conditionQueue;
    LockedQueue<DynamicTaskRequest> taskQueue;
    // Set while a connection is established, so that a queued dynamic
    // variable wakes the station thread.
    std::atomic<bool> connectionFlag{false};
    std::map<TagValue*, std::set<Transaction*>> conditionMap;
    std::map<TagValue*, std::set<Transaction*>> writeMap;
    // Tags whose change found no write task, reported once each.
    std::set<TagValue*> reportedUnwritable;
    // Writes said lost to a failed link, until one of the tag goes through:
    // a link that fails at every connect would repeat its start-up outputs.
    std::set<TagValue*> reportedUnsent;
    std::map<Cluster*, int32_t> clusterUseCount;
    std::map<Task*, std::set<Transaction*>> taskMap;
    std::atomic<uint64_t> taskQueueDeadline{0};
    uint64_t inUseOffsetTime = 50;
};

}  // namespace shmi_driver_lib
