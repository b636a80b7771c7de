// The station run cycle: wait for work, take dynamic task requests and
// in-use changes, write what the host changed, run condition sets, then at
// most one due periodic transaction.
#include "platform/platform.h"

#include "driver/lib/StationRuntime.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/InUseManager.h"
#include "driver/lib/Transaction.h"

#include <algorithm>

namespace shmi_driver_lib {

void StationRuntime::Cycle() {
    WaitForWork();
    if (stopRequested) return;
    if (!taskQueue.Empty() && system.GetTime() > taskQueueDeadline) ProcessTaskQueue();
    if (inUse.IsDue()) ApplyInUseChanges();
    ProcessWriteQueue();
    ProcessConditionQueue();
    if (!pollingSchedule.Empty() && pollingSchedule.FirstDue() <= system.GetTime()) RunDuePollingEntry();
}

void StationRuntime::WaitForWork() {
    uint64_t now = system.GetTime();
    bool haveTimeout = false;
    uint64_t timeout = 0;
    auto candidate = [&](uint64_t ms) {
        timeout = haveTimeout ? std::min(timeout, ms) : ms;
        haveTimeout = true;
    };
    // Queued dynamic tasks are taken once their deadline has passed; waiting
    // until just after it saves the thread from spinning meanwhile.
    if (!taskQueue.Empty()) {
        uint64_t deadline = taskQueueDeadline;
        candidate(deadline >= now ? deadline - now + 1 : 0);
    }
    if (!pollingSchedule.Empty()) {
        uint64_t due = pollingSchedule.FirstDue();
        candidate(due > now ? due - now : 0);
    }
    uint64_t inUseMs = 0;
    if (inUse.TimeToDeadline(now, inUseMs)) candidate(inUseMs);
    if (!haveTimeout)
        wakeEvent.Wait();
    else if (timeout > 0)
        wakeEvent.Wait(uint32_t(std::min<uint64_t>(timeout, 0xFFFFFFFEu)));
    wakeEvent.Reset();
}

void StationRuntime::VariableChanged(const std::string& name) {
    TagValue* value = FindTagValue(name);
    if (!value) return;
    bool condition = value->Tag()->IsConditionVariable;
    bool wasZero = condition && value->IsZero();
    WriteRequest request;
    request.value = value;
    value->ReadFromHost(request.bytes);
    // The condition set is queued by the station thread once it has taken
    // this value: queued from here, it could run before the value arrives and
    // the value would then overwrite the 0 the set leaves behind.
    request.raisesCondition = condition && wasZero &&
                              std::any_of(request.bytes.begin(), request.bytes.end(), [](uint8_t b) { return b != 0; });
    const size_t bytes = sizeof(request) + request.bytes.size();
    if (writeQueue.Push(std::move(request), bytes)) wakeEvent.Set();
}

void StationRuntime::QueueStartupOutputs() {
    std::vector<std::string> names;
    {
        CriticalSectionLock guard(*valueLock);
        for (auto& [name, value] : tagValues)
            if (value->Tag()->WriteAtStart) names.push_back(name);
    }
    for (const std::string& name : names) {
        inUse.SetInUse(name, true);
        VariableChanged(name);
    }
    if (!names.empty()) inUse.ApplyNow();
}

void StationRuntime::ProcessWriteQueue() {
    if (writeQueue.Empty()) return;
    std::deque<WriteRequest> requests;
    writeQueue.TakeAll(requests);
    // A change marks its variable in use, but the mark waits for the batch
    // of in-use changes; the write transaction exists only after it. Apply
    // the batch now rather than drop the operator's value.
    bool missing =
        std::any_of(requests.begin(), requests.end(), [&](const WriteRequest& r) { return !writeMap.count(r.value); });
    if (missing && inUse.HasPending()) ApplyInUseChanges();
    for (size_t i = 0; i < requests.size(); ++i) {
        WriteRequest& r = requests[i];
        r.value->SwapCurrent(r.bytes);
        if (r.raisesCondition) conditionQueue.Push(r.value);
        if (!writeMap.count(r.value)) {
            if (!r.value->Tag()->IsConditionVariable && reportedUnwritable.insert(r.value).second)
                HostLog::Instance().Write("Write of tag " + r.value->Tag()->Name +
                                          " not sent: no write task serves it : station " +
                                          GetStationName(this->station.Settings));
            continue;
        }
        try {
            ExecuteWriteSet(*r.value);
            reportedUnsent.erase(r.value);
        } catch (const TransactionFailedException&) {
            // The link failed: this write and the ones taken with it are not
            // sent. Say so, so that no write is lost silently.
            std::string station = GetStationName(this->station.Settings);
            for (size_t j = i; j < requests.size(); ++j)
                if (reportedUnsent.insert(requests[j].value).second)
                    HostLog::Instance().Write("Write of tag " + requests[j].value->Tag()->Name +
                                              " not sent: communication error : station " + station);
            throw;
        }
    }
}

void StationRuntime::ExecuteWriteSet(TagValue& value) {
    auto it = writeMap.find(&value);
    if (it == writeMap.end()) return;
    // A copy: a transaction never changes the map, but the set must not be
    // walked while a rebuild could replace it.
    std::vector<Transaction*> set(it->second.begin(), it->second.end());
    for (Transaction* t : set) t->Process();
}

void StationRuntime::ProcessConditionQueue() {
    if (conditionQueue.Empty()) return;
    std::deque<TagValue*> values;
    conditionQueue.TakeAll(values);
    for (TagValue* v : values) ExecuteConditionSet(*v);
}

void StationRuntime::ExecuteConditionSet(TagValue& condition) {
    auto it = conditionMap.find(&condition);
    if (it != conditionMap.end()) {
        std::vector<Transaction*> set(it->second.begin(), it->second.end());
        std::set<TagEntry*> readTags;
        std::vector<Transaction*> reads;
        std::vector<Transaction*> writes;
        for (Transaction* t : set) {
            if (dynamic_cast<ReadTransaction*>(t)) {
                reads.push_back(t);
                for (const auto& [value, converter] : t->tagMap) readTags.insert(value->Tag());
            } else {
                writes.push_back(t);
            }
        }
        for (Transaction* t : writes) {
            bool needed = false;
            for (const auto& [value, converter] : t->tagMap) {
                if (value->Current() != value->Pending() || !readTags.count(value->Tag())) {
                    ByteVector fresh;
                    value->ReadFromHost(fresh);
                    value->SwapPending(fresh);
                    needed = true;
                }
            }
            if (needed) t->Process();
        }
        for (Transaction* t : reads) t->Process();
    } else {
        return;
    }
    condition.Clear();
    condition.Publish();
    ExecuteWriteSet(condition);
}

void StationRuntime::RunDuePollingEntry() {
    PollingEntry entry = pollingSchedule.TakeFirst();
    auto reschedule = [&] {
        entry.due = system.GetTime() + uint64_t(entry.task->first.Period);
        pollingSchedule.Insert(entry);
    };
    try {
        entry.transaction->Process();
    } catch (...) {
        reschedule();
        throw;
    }
    reschedule();
}

}  // namespace shmi_driver_lib
