// Making the transactions of a task from its clusters in use through the
// protocol plug-in, replacing them by trigger, and the dynamic task requests
// that reach a running station.
#include "platform/platform.h"

#include "driver/lib/StationRuntime.h"
#include "driver/lib/Cluster.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/LoadSettings.h"
#include "driver/lib/RunningHelper.h"
#include "driver/lib/Transaction.h"

#include <sstream>

namespace shmi_driver_lib {

// Turns the selected clusters of a task into Transaction objects: the plug-in fills a request
// list, and WrapRequests moves each request's info into a transaction bound to the station's
// TagValues. A rebuild takes the task's old transactions out of the polling schedule, writeMap or
// conditionMap, makes new ones and registers them there; the two map-driven triggers also keep
// their set in taskMap. ProcessTaskQueue drives this for queued requests: it first changes the
// settings and clusters, then rebuilds each affected task. The map-driven rebuilds delete the old
// transactions, so pointers taken before one must not be used after it.
void StationRuntime::MakeTransactions(Task& task, std::set<Transaction*>& out) {
    out.clear();
    if (task.first.Direction == OUTPUT)
        MakeWriteTransactions(task, out);
    else
        MakeReadTransactions(task, out);
}

namespace {

// Wraps the plug-in's requests into transactions over the station's tag
// values and lists them in the log.
template <typename TransactionT, typename InfoT>
void WrapRequests(StationRuntime& rt, Task& task, TransactionRequestList& requests, std::set<Transaction*>& out,
                  const char* title, const char* item) {
    DriverLog& log = DriverLog::Instance();
    // Read once, so that the heading, the items and the final write agree even if the log settings
    // change meanwhile.
    bool logging = log.WritesAnywhere();
    std::ostringstream text;
    if (logging) {
        text << title << log.FormatTimeStamp() << "] ";
        WriteTaskKind(task.first, text, std::string());
        if (requests.empty()) text << "\nNo transactions created";
    }
    for (TransactionRequest& r : requests) {
        auto* info = dynamic_cast<InfoT*>(r.Info);
        if (!info) {  // a request of the wrong kind cannot be run; drop it
            delete r.Info;
            r.Info = nullptr;
            continue;
        }
        // The transaction now uses the info. Clearing the pointer keeps the caller's RequestGuard,
        // which deletes whatever Info is left in the list, from freeing it as well.
        r.Info = nullptr;
        auto* t = new TransactionT(*rt.communication, info);
        // A tag without a TagValue is left out of tagMap, but the transaction is still made with
        // the remaining tags.
        for (const auto& [tag, converter] : r.Tags)
            if (TagValue* v = rt.FindTagValue(tag->Name)) t->tagMap.emplace(v, converter);
        if (task.first.AddressOffsetTag) t->offsetTag = rt.FindTagValue(task.first.AddressOffsetTag->Name);
        if (logging) t->Describe(text, item, true);
        out.insert(t);
    }
    if (logging) {
        text << "\n";
        log.WriteStream(text);
    }
}

// Frees requests that a failing step left unwrapped.
struct RequestGuard {
    TransactionRequestList& list;
    ~RequestGuard() {
        for (TransactionRequest& r : list) delete r.Info;
    }
};

}  // namespace

void StationRuntime::MakeReadTransactions(Task& task, std::set<Transaction*>& out) {
    ClusterSet used;
    SelectUsedClusters(task.second.Clusters, used);
    DriverLog& log = DriverLog::Instance();
    if (log.WritesPerformance()) log.Write("perf_makeread_begin;" + log.FormatTimeStamp() + ";\n");
    TransactionRequestList requests;
    // Declared after the list, so it is destroyed first and still finds the list alive. It also
    // covers a plug-in call that throws after adding some requests.
    RequestGuard guard{requests};
    plcIo->MakeReadTransactions(requests, task.first, used);
    if (log.WritesPerformance()) log.Write("perf_makeread_end;" + log.FormatTimeStamp() + ";\n");
    WrapRequests<ReadTransaction, IReadTransactionDriverInfo>(*this, task, requests, out, "[Make read transactions ",
                                                              "\nRead transaction : ");
}

void StationRuntime::MakeWriteTransactions(Task& task, std::set<Transaction*>& out) {
    ClusterSet used;
    SelectUsedClusters(task.second.Clusters, used);
    TransactionRequestList requests;
    RequestGuard guard{requests};
    plcIo->MakeWriteTransactions(requests, task.first, used);
    WrapRequests<WriteTransaction, IWriteTransactionDriverInfo>(*this, task, requests, out, "[Make write transactions ",
                                                                "\nWrite transaction : ");
}

// Returns without touching anything for a trigger other than these three.
void StationRuntime::RebuildTask(Task& task) {
    switch (task.first.Trigger) {
    case PERIODIC: RebuildPeriodicTask(task); break;
    case ON_VALUE_CHANGED: RebuildValueChangedTask(task); break;
    case ON_CONDITION_VAR: RebuildConditionTask(task); break;
    default: break;
    }
}

// Unlike the other two rebuilds this one does not use taskMap: the schedule alone is told which
// transactions go and which come.
void StationRuntime::RebuildPeriodicTask(Task& task) {
    pollingSchedule.DeleteTaskTransactions(task);
    std::set<Transaction*> fresh;
    MakeTransactions(task, fresh);
    pollingSchedule.AddTaskTransactions(fresh, task);
}

void StationRuntime::RebuildValueChangedTask(Task& task) {
    // Keyed by the address of the task, so a Task must stay where it is in memory while it has an
    // entry.
    std::set<Transaction*>& set = taskMap[&task];
    for (Transaction* t : set) {
        for (const auto& [value, converter] : t->tagMap) {
            auto it = writeMap.find(value);
            // The transaction must leave the set of each of its values before it is deleted, or
            // ExecuteWriteSet would later call Process on a freed object.
            if (it != writeMap.end()) it->second.erase(t);
        }
        delete t;
    }
    set.clear();
    MakeTransactions(task, set);
    // A transaction is entered under each value it carries: one with tags A and B is found by a
    // change of A as well as by a change of B.
    for (Transaction* t : set)
        for (const auto& [value, converter] : t->tagMap) writeMap[value].insert(t);
}

void StationRuntime::RebuildConditionTask(Task& task) {
    TagValue* condition = FindTagValue(task.first.ConditionVariable);
    // Leaves before anything is deleted, so the task keeps the transactions it had.
    if (!condition) return;
    std::set<Transaction*>& set = taskMap[&task];
    std::set<Transaction*>& conditionSet = conditionMap[condition];
    for (Transaction* t : set) {
        conditionSet.erase(t);
        delete t;
    }
    set.clear();
    MakeTransactions(task, set);
    for (Transaction* t : set) conditionSet.insert(t);
}

void StationRuntime::ProcessTaskQueue() {
    std::deque<DynamicTaskRequest> requests;
    taskQueue.TakeAll(requests);
    // A set, so that three requests touching the same task cost one rebuild, done after the last
    // request has been applied.
    std::set<Task*> rebuild;
    for (DynamicTaskRequest& request : requests) {
        // Decided for each request in turn. Of two requests for the same unknown name, the first
        // adds the tag and the second finds it and takes the address-change path.
        request.newTag = station.FindTag(request.tagName) == nullptr;
        if (request.newTag) {
            std::unique_ptr<IShmiLibConfigurator> configurator(CreateDriverFactory());
            // AddTagToStation takes the settings by non-const reference; the copy keeps the
            // request's own settings unchanged.
            DynamicTaskSettings settings = request.settings;
            AddTagToStation(station, request.tagName, request.description, settings, *configurator);
        }
        TagEntry* tag = station.FindTag(request.tagName);
        if (!tag) continue;
        for (auto& task : station.Tasks) {
            TagGroup* group = nullptr;
            // A group matches only when the tag is its first one; empty groups are passed over.
            for (TagGroup& g : task.second.Groups)
                if (!g.Tags.empty() && g.Tags.front().first == tag) {
                    group = &g;
                    break;
                }
            if (!group) continue;
            Cluster* cluster = nullptr;
            if (!request.newTag)
                for (Cluster* c : task.second.Clusters)
                    if (c->tags.count(tag)) {
                        cluster = c;
                        break;
                    }
            // The tag is already dynamic at this very address, so there is nothing to rebuild. The
            // break ends the search through all tasks for this request, not just this task.
            if (!request.newTag && request.alreadyDynamic && request.description == group->Address) break;
            request.task = &task;
            request.group = group;
            request.cluster = cluster;
            request.tag = tag;
            int r = request.newTag ? AddDynamicCluster(request) : ChangeDynamicAddress(request);
            if (r == 1) rebuild.insert(&task);
        }
    }
    for (Task* t : rebuild) RebuildTask(*t);
}

int StationRuntime::ChangeDynamicAddress(DynamicTaskRequest& request) {
    std::unique_ptr<IShmiLibConfigurator> configurator(CreateDriverFactory());
    std::unique_ptr<IClusterBuilder> builder(configurator->CreateClusterBuilder(station.Settings));
    TagGroup* group = nullptr;
    for (TagGroup& g : request.task->second.Groups)
        if (g.Address == request.group->Address) {
            group = &g;
            break;
        }
    if (!group || !builder) return 1;
    std::string old = group->Address;
    // MakeAddress reads the address from the group, so the new text has to be in place before the
    // call; the old one is put back if it is rejected.
    group->Address = request.description;
    IBlockAddress* address = builder->MakeAddress(*group);
    if (!address) {
        group->Address = old;
        HostLog::Instance().Write("Invalid PLC address " + request.description + " tag name = " + request.tag->Name);
        return 0;
    }
    // A BlockCluster takes ownership of the new address and frees its former one, unless both are
    // the same object. With no cluster, or one of another kind, nobody takes the address and it is
    // deleted.
    if (auto* block = dynamic_cast<BlockCluster*>(request.cluster)) {
        if (block->address != address) {
            delete block->address;
            block->address = address;
        }
    } else {
        delete address;
    }
    EnsureTagValue(*request.tag);
    if (request.cluster) {
        // A missing entry starts at 0 and becomes 1, while a count of 3 stays 3.
        int32_t& count = clusterUseCount[request.cluster];
        if (count == 0) count = 1;
    }
    return 1;
}

int StationRuntime::AddDynamicCluster(DynamicTaskRequest& request) {
    std::unique_ptr<IShmiLibConfigurator> configurator(CreateDriverFactory());
    std::unique_ptr<IClusterBuilder> builder(configurator->CreateClusterBuilder(station.Settings));
    TagGroup* group = nullptr;
    for (TagGroup& g : request.task->second.Groups)
        if (g.Address == request.group->Address) {
            group = &g;
            break;
        }
    if (!group || !builder) return 0;
    group->Address = request.description;
    Cluster* cluster = nullptr;
    try {
        builder->MakeCluster(*group, &cluster);
    } catch (const ClusterBuildException& e) {
        // Caught here so that one unusable address costs only its own request; let out, it would
        // reach RunOnce and end the connection.
        HostLog::Instance().Write(e.Message());
        return 0;
    }
    if (!cluster) return 0;
    cluster->task = request.task;
    request.task->second.Clusters.push_back(cluster);
    clusterUseCount.try_emplace(cluster, 1);
    // Indexed under the cluster's first tag only; the check is needed because begin() of an empty
    // container must not be dereferenced.
    if (!cluster->tags.empty()) station.TagClusters[cluster->tags.begin()->first].insert(cluster);
    // Has to come before the rebuild, because WrapRequests skips a tag for which FindTagValue
    // returns null.
    EnsureTagValue(*request.tag);
    return 1;
}

}  // namespace shmi_driver_lib
