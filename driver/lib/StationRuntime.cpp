// The station runtime's record: construction and destruction in their fixed
// order, tag lookup, the queues, the polling schedule, the connection around
// the run cycles, and the application of in-use changes.
#include "platform/platform.h"

#include "driver/lib/StationRuntime.h"
#include "driver/lib/Cluster.h"
#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/InUseManager.h"
#include "driver/lib/RunningHelper.h"
#include "driver/lib/Transaction.h"

#include <algorithm>
#include <sstream>

namespace shmi_driver_lib {

PollingSchedule::~PollingSchedule() {
    for (auto& [due, entry] : m_entries) delete entry.transaction;
}

PollingEntry PollingSchedule::TakeFirst() {
    PollingEntry e = m_entries.begin()->second;
    m_entries.erase(m_entries.begin());
    return e;
}

void PollingSchedule::AddTaskTransactions(const std::set<Transaction*>& transactions, Task& task) {
    for (Transaction* t : transactions) Insert(PollingEntry{t, &task, 0});
}

size_t PollingSchedule::CountOf(const Task& task) const {
    size_t n = 0;
    for (const auto& [due, entry] : m_entries) n += entry.task == &task;
    return n;
}

void PollingSchedule::DeleteTaskTransactions(Task& task) {
    DriverLog& log = DriverLog::Instance();
    bool logging = log.WritesAnywhere();
    std::ostringstream text;
    if (logging) {
        text << "[Delete transactions " << log.FormatTimeStamp() << "] ";
        WriteTaskKind(task.first, text, std::string());
        if (m_entries.empty()) text << "\nNo transactions to delete";
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (logging) it->second.transaction->Describe(text, "\nTransaction : ", true);
        if (it->second.task == &task) {
            delete it->second.transaction;
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    if (logging) {
        text << "\n";
        log.WriteStream(text);
    }
}

StationRuntime::StationRuntime(ISystem& system, InUseManager& inUse, StationSettings& station, IPlcIo* plcIo,
                               IEvent& wakeEvent, std::atomic<int32_t>& stateWord)
    : system(system), inUse(inUse), station(station), plcIo(plcIo), wakeEvent(wakeEvent),
      valueLock(system.CreateCriticalSection()), writeQueue(system, u"the station's writes"),
      conditionQueue(system, u"the station's condition sets"), taskQueue(system, u"the station's dynamic tasks") {
    taskQueueDeadline = system.GetTime();
    station.Runtime = this;
    {
        CriticalSectionLock guard(*valueLock);
        for (auto& [name, tag] : station.Tags)
            tagValues.emplace(name, std::make_unique<TagValue>(tag.get(), valueLock.get()));
    }
    wakeEvent.Reset();
    communication = std::make_unique<CommunicationState>(*this, system, station, stateWord);
    inUseOffsetTime = GetInt64Setting(station.Settings, "GeneralSettings.InUseOffsetTime", 50);
}

StationRuntime::~StationRuntime() {
    if (station.Runtime == this) station.Runtime = nullptr;
    for (auto& [task, set] : taskMap)
        for (Transaction* t : set) delete t;
    taskMap.clear();
    clusterUseCount.clear();
    writeMap.clear();
    conditionMap.clear();
}

TagValue* StationRuntime::FindTagValue(const std::string& name) {
    if (name.empty()) return nullptr;
    CriticalSectionLock guard(*valueLock);
    auto it = tagValues.find(name);
    return it == tagValues.end() ? nullptr : it->second.get();
}

TagValue& StationRuntime::EnsureTagValue(TagEntry& tag) {
    CriticalSectionLock guard(*valueLock);
    auto it = tagValues.find(tag.Name);
    if (it == tagValues.end())
        it = tagValues.emplace(tag.Name, std::make_unique<TagValue>(&tag, valueLock.get())).first;
    return *it->second;
}

void ReportQueueFull(const plat::QueueBound& limit, const char16_t* what) {
    const std::u16string text = limit.FullText(what);
    HostLog::Instance().Write(std::string(text.begin(), text.end()));
}

void ReportQueueDrained(const char16_t* what, uint64_t dropped) {
    const std::u16string text = plat::QueueBound::DrainedText(what, dropped);
    HostLog::Instance().Write(std::string(text.begin(), text.end()));
}

void StationRuntime::QueueDynamicTask(const DynamicTaskRequest& request) {
    taskQueue.Push(request, sizeof(request) + request.tagName.size() + request.description.size());
    taskQueueDeadline = system.GetTime() + inUseOffsetTime;
}

void StationRuntime::QueueCondition(const std::string& name) {
    if (TagValue* v = FindTagValue(name)) conditionQueue.Push(v);
}

void StationRuntime::SetAllBad() {
    for (auto& [name, value] : tagValues) value->SetBad();
}

bool StationRuntime::IsServed(TagEntry* tag) const {
    auto it = station.TagClusters.find(tag);
    return it != station.TagClusters.end() &&
           std::any_of(it->second.begin(), it->second.end(), [](const Cluster* c) { return c->task != nullptr; });
}

bool StationRuntime::IsReadTag(TagEntry* tag) const {
    auto it = station.TagClusters.find(tag);
    if (it == station.TagClusters.end()) return false;
    for (const Cluster* c : it->second)
        if (c->task && c->task->first.Direction == INPUT) return true;
    return false;
}

void StationRuntime::SetAllQuality(WORD quality) {
    DriverLibrary& lib = DriverLibrary::Instance();
    for (auto& [name, value] : tagValues) {
        if (quality != DRIVER_QUALITY_GOOD) {
            value->SetBad();
        } else if (!IsServed(value->Tag())) {
            // A tag whose address the driver refused is neither read nor
            // written: the link says nothing of it, and its value stays the
            // host's own.
            value->SetBad();
            continue;
        } else if (IsReadTag(value->Tag())) {
            // A link that is up says nothing of a value not read yet: the
            // host's value (its initial one, or the last before the link
            // went) would be taken as the PLC's. Its first read publishes
            // it with good quality.
            continue;
        } else {
            value->SetGood();
        }
        lib.SetVariableQualityOnHost(name, quality);
    }
}

void StationRuntime::RunConnection() {
    if (!plcIo || !plcIo->Connect()) {
        communication->Update(true);
        SetAllQuality(DRIVER_QUALITY_BAD);
        return;
    }
    communication->exchanged = false;
    if (communication->unproven) {
        communication->announcePending = true;
    } else {
        SetAllQuality(DRIVER_QUALITY_GOOD);
        communication->Update(false);
    }
    connectionFlag = true;
    QueueStartupOutputs();
    wakeEvent.Set();
    while (!stopRequested) Cycle();
    plcIo->Disconnect();
}

void StationRuntime::ApplyTagInUse(TagValue& value, bool inUseFlag, std::map<Cluster*, int32_t>& counts) {
    int flag = inUseFlag ? 1 : 0;
    if (value.GetInUse() == flag) return;
    value.SetInUse(flag);
    auto it = station.TagClusters.find(value.Tag());
    if (it == station.TagClusters.end()) return;
    for (Cluster* c : it->second) {
        auto [pos, fresh] = counts.try_emplace(c, 0);
        if (fresh) pos->second = clusterUseCount[c];
        pos->second += flag ? 1 : -1;
    }
}

void StationRuntime::ApplyInUseChanges() {
    std::map<std::string, uint8_t> pending;
    inUse.TakePending(pending);
    std::map<Cluster*, int32_t> counts;
    for (const auto& [name, flag] : pending)
        if (TagValue* v = FindTagValue(name)) ApplyTagInUse(*v, flag != 0, counts);
    std::set<Task*> tasks;
    for (const auto& [cluster, count] : counts) {
        int32_t& old = clusterUseCount[cluster];
        if ((count == 0) != (old == 0) && cluster->task) tasks.insert(cluster->task);
        old = count;
    }
    for (Task* t : tasks) RebuildTask(*t);
}

void StationRuntime::SelectUsedClusters(const std::deque<Cluster*>& clusters, ClusterSet& out) {
    out.clear();
    for (Cluster* c : clusters)
        if (clusterUseCount[c] != 0) out.insert(c);
}

}  // namespace shmi_driver_lib
