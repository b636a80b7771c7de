// Alarm figures: the time from a change of the variables of 1, 100 and 1,000
// alarms until every threshold is on, against the alarm thread's own pacing
// (10 ms per evaluation, so N x 10 ms is the least it can take); and queue
// entries per second from the dispatcher link into the stand-in dispatcher's
// queue server, against copying the same bytes into memory; and the
// processor time of evaluating 1,000, 10,000 and 100,000 alarms whose values
// changed, without the thread's pacing, against a plain struct per alarm that
// makes the same transition (the baseline), and against a loop that only
// compares each changed value with its limit (the floor). On every side the
// value is taken with the change, outside the timed part.
#include "platform/platform.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/alarms/XQueue.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/TabViewBar.h"
#include "tools/dispatcher/QueueServer.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What an event log's ring keeps of a record, on both sides.
struct LoggedRecord {
    UINT type = 0;
    SYSTEMTIME time{};
    DWORD severity = 0, uniqueId = 0, transactionId = 0;
    const void* texts = nullptr;  // the peer's preformatted texts; ours stay with the threshold
};

// A ring of records as an event log's queue would take them.
class CRecordRing {
public:
    CRecordRing() : m_records(16384) {}
    void Add(const LoggedRecord& record) { m_records[m_count++ & (m_records.size() - 1)] = record; }
    size_t Count() const { return m_count; }

private:
    std::vector<LoggedRecord> m_records;
    size_t m_count = 0;
};

// A project with no folder for status files, whose event log appends each
// record to a ring and leaves its texts unread.
class CBenchProject : public IAlarmProject {
public:
    explicit CBenchProject(CDBVariableDoc* database) : m_database(database) {}
    CWdeDoc* GetDocument() override { return nullptr; }
    CDBVariableDoc* GetDatabase() override { return m_database; }
    CString GetAlarmsPath() override { return u"\\BenchAlarms\\"; }
    CString GetProjectPath() override { return u"\\Bench.hmiprj"; }
    CString GetProjectName() override { return u"Bench"; }
    bool IsChildProject() override { return false; }
    bool IsProjectRunning() override { return true; }
    bool StoreUnicodeProject() override { return false; }
    bool LogStringID() override { return false; }
    void AddLogMessage(const AlarmLogRecord& r) override {
        ring.Add({r.type, r.time, r.severity, r.uniqueId, r.transactionId, nullptr});
    }
    void AddSysLogMessage(const CString&, UINT) override {}
    BOOL GetStringFromID(const CString&, CString&, const CString&) override { return FALSE; }
    BOOL IsStringID(const CString&) override { return FALSE; }
    CString GetActiveUserName() override { return CString(); }
    bool IsPasswordManagementOn() override { return false; }
    bool GetUserAccessMask(const CString&, DWORD&) override { return false; }
    bool FindRecipientGroup(const CString&, std::vector<AlarmRecipientUser>&) override { return false; }
    bool FindRecipientUser(const CString&, AlarmRecipientUser&) override { return false; }
    HWND GetMainWindow() override { return nullptr; }
    CString GetShownUserName() override { return CString(); }
    void SetSystemVariable(const char16_t*, double) override {}
    void ShowProgress(const CString&) override {}
    int GetProfileInt(const char16_t*, const char16_t*, int value) override { return value; }

    CRecordRing ring;

private:
    CDBVariableDoc* m_database;
};

void ChangeToOn(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string root = "/tmp/shmi-alarmbench-" + std::to_string(getpid());
    std::filesystem::create_directories(root + "/BenchAlarms");
    plat::SetDataRoot(root);
    CreateHeadlessOutputWindow();
    CString variables, alarms;
    for (int i = 0; i < n; ++i) {
        CString v;
        v.Format(u"<Variable><Name Type=\"8\" AreaType=\"1\">V%d</Name></Variable>", i);
        variables += v;
        CString a;
        a.Format(u"<Alarm><Name Variable=\"V%d\">A%d</Name><ThresholdList><Threshold><Name>Hi</Name>"
                 u"<Execution Threshold=\"50\"/></Threshold></ThresholdList></Alarm>",
                 i, i);
        alarms += a;
    }
    auto db = std::make_unique<CDBVariableDoc>();
    {
        markup::CMarkupArchive ar(0);
        ar.SetDoc(
            (u"<RealTimeDB><AreaData NumFlag=\"64\"/><VariableList>" + variables + u"</VariableList></RealTimeDB>")
                .GetString());
        ar.FindElem(u"RealTimeDB");
        ar.IntoElem();
        db->SerializeXML(ar);
        db->StartRuntime();
        db->StartThreads(nullptr, nullptr);
        db->ResumeThreads();
    }
    GetGlobalData().m_bRunning = true;
    CBenchProject project(db.get());
    auto manager = std::make_unique<CAlarmManager>(&project);
    {
        markup::CMarkupArchive ar(0);
        ar.SetDoc((u"<Alarms><AlarmList>" + alarms + u"</AlarmList></Alarms>").GetString());
        ar.FindElem(u"Alarms");
        ar.IntoElem();
        manager->LoadDefinitions(ar);
    }
    manager->StartAlarms(true);
    std::vector<CDBVariableObj*> vars;
    for (int i = 0; i < n; ++i) {
        CString name;
        name.Format(u"V%d", i);
        vars.push_back(db->FindVariable(name));
    }
    auto all = [&](int status) {
        for (CAlarmObject* alarm : manager->GetRuntimeAlarms())
            if (alarm->Thresholds.front()->GetStatus() != status) return false;
        return true;
    };
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (CDBVariableObj* v : vars) v->SetValueDouble(60, nullptr);
        while (!all(enum_ALARMON)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        for (CDBVariableObj* v : vars) v->SetValueDouble(10, nullptr);
        while (!all(enum_ALARMOFF)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["alarms"] = n;
    // The baseline: 10 ms of pacing per evaluation on the alarm thread.
    state.counters["ratio_vs_pacing"] = total / double(state.iterations()) / (n * 0.010);
    manager.reset();
    db->RequestStop();
    while (!db->WaitStopped()) Sleep(10);
    db.reset();
    DestroyOutputWindow();
    plat::SetDataRoot("");
    std::filesystem::remove_all(root);
}
// One change a repetition: a change of 1,000 alarms takes 10 s at the least.
BENCHMARK(ChangeToOn)->Arg(1)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A dispatcher record of the usual size, as a queue entry.
std::vector<uint8_t> Entry() {
    const std::u16string text =
        u"0000001 0000ABCD: 104 sms|Plant ALARM ON Feed pump running|2|Operators|Operators|39|02|"
        u"5550100|||||||operator@plant.example||0";
    std::vector<uint8_t> bytes;
    for (char16_t c : text) bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8)});
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

void QueueBaselineMemcpy(benchmark::State& state) {
    const std::vector<uint8_t> entry = Entry();
    std::vector<uint8_t> ring(64 * 1024);
    size_t at = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (at + entry.size() > ring.size()) at = 0;
        std::memcpy(ring.data() + at, entry.data(), entry.size());
        at += entry.size();
        benchmark::DoNotOptimize(ring.data());
    }
    state.counters["entries_per_s"] =
        double(state.iterations()) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(QueueBaselineMemcpy);

void QueueToDispatcher(benchmark::State& state) {
    const std::u16string name = u"AlarmBench" + CString(std::to_string(getpid()).c_str()).Str();
    dispatcher::CQueueServer server;
    server.Create(name, 256);
    std::atomic<bool> stop{false};
    std::atomic<long> received{0};
    std::thread reader([&] {
        std::vector<uint8_t> message;
        while (!stop)
            if (server.Read(message, 50)) ++received;
    });
    CXQueue client;
    client.Open(name.c_str());
    const std::vector<uint8_t> entry = Entry();
    long sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (client.Write(entry.data(), DWORD(entry.size())) == 0) ++sent;
    while (received < sent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    reader.join();
    const double rate = double(sent) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(sent);
    state.counters["entries_per_s"] = rate;
}
BENCHMARK(QueueToDispatcher)->UseRealTime();

// The scene sizes: within the core's second-level cache, past it, and past
// the shared one.
constexpr int kSizes[] = {1000, 10000, 100000};

// As many variables and, for our side, an alarm of one threshold on each,
// started without the alarm thread: the benchmark evaluates them itself. The
// peer's scene has no alarms: started ones would queue a sample on every
// change that nobody evaluates, and log each full queue.
struct EvaluationScene {
    // Every variable across its limit, the other way from the last round.
    void Flip(bool& high) {
        high = !high;
        for (CDBVariableObj* v : vars) v->SetValueDouble(high ? 60 : 10, nullptr);
    }
    std::string root = "/tmp/shmi-alarmeval-" + std::to_string(getpid());
    std::unique_ptr<CDBVariableDoc> db;
    std::unique_ptr<CBenchProject> project;
    std::unique_ptr<CAlarmManager> manager;
    std::vector<CDBVariableObj*> vars;
    bool ready = false;

    EvaluationScene(int count, bool withAlarms) {
        std::filesystem::create_directories(root + "/BenchAlarms");
        plat::SetDataRoot(root);
        CreateHeadlessOutputWindow();
        CString variables, alarms;
        for (int i = 0; i < count; ++i) {
            CString v;
            v.Format(u"<Variable><Name Type=\"8\" AreaType=\"1\">V%d</Name></Variable>", i);
            variables += v;
            CString a;
            a.Format(u"<Alarm><Name Variable=\"V%d\">A%d</Name><ThresholdList><Threshold><Name>Hi</Name>"
                     u"<Execution Threshold=\"50\"/></Threshold></ThresholdList></Alarm>",
                     i, i);
            alarms += a;
        }
        db = std::make_unique<CDBVariableDoc>();
        markup::CMarkupArchive ar(0);
        // Values of their own: so many doubles do not fit the shared flag area.
        ar.SetDoc((u"<RealTimeDB><AreaData NumFlag=\"64\" UseSharedMemory=\"0\"/><VariableList>" + variables +
                   u"</VariableList></RealTimeDB>")
                      .GetString());
        ar.FindElem(u"RealTimeDB");
        ar.IntoElem();
        db->SerializeXML(ar);
        db->StartRuntime();
        db->StartThreads(nullptr, nullptr);
        db->ResumeThreads();
        GetGlobalData().m_bRunning = true;
        for (int i = 0; i < count; ++i) {
            CString name;
            name.Format(u"V%d", i);
            vars.push_back(db->FindVariable(name));
        }
        if (!withAlarms) {
            ready = true;
            return;
        }
        project = std::make_unique<CBenchProject>(db.get());
        manager = std::make_unique<CAlarmManager>(project.get());
        markup::CMarkupArchive alarmAr(0);
        alarmAr.SetDoc((u"<Alarms><AlarmList>" + alarms + u"</AlarmList></Alarms>").GetString());
        alarmAr.FindElem(u"Alarms");
        alarmAr.IntoElem();
        manager->LoadDefinitions(alarmAr);
        manager->StartAlarms(false);
        ready = manager->GetRuntimeAlarms().size() == size_t(count);
        for (CAlarmObject* alarm : manager->GetRuntimeAlarms()) ready = alarm->StartRuntime() && ready;
    }
    ~EvaluationScene() {
        if (manager)
            for (CAlarmObject* alarm : manager->GetRuntimeAlarms()) alarm->StopRuntime();
        manager.reset();
        db->RequestStop();
        while (!db->WaitStopped()) Sleep(10);
        db.reset();
        GetGlobalData().m_bRunning = false;
        DestroyOutputWindow();
        plat::SetDataRoot("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Every value crosses the limit (alternately up and down), then every alarm
// is evaluated: each one changes state once per round.
void BM_Evaluate(benchmark::State& state) {
    const int n = int(state.range(0));
    EvaluationScene scene(n, true);
    if (!scene.ready) {
        state.SkipWithError("alarms not started");
        return;
    }
    // This thread evaluates, as the alarm thread does, and takes the state
    // locks as it does.
    const CThresholdStateLock::Evaluator evaluator;
    bool high = false;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Flip(high);
        // Between rounds, as the alarm thread looks before each evaluation.
        CThresholdStateLock::Evaluator::Idle();
        state.ResumeTiming();
        // One round, as a scan over every alarm makes it: one clock reading.
        const CAlarmRound round;
        for (CAlarmObject* alarm : scene.manager->GetRuntimeAlarms()) alarm->Evaluate();
    }
    if (!CThresholdStateLock::Evaluator::Plain()) state.SetLabel("state locks taken by exchange");
    const int want = high ? enum_ALARMON : enum_ALARMOFF;
    for (CAlarmObject* alarm : scene.manager->GetRuntimeAlarms())
        if (alarm->Thresholds.front()->GetStatus() != want) {
            state.SkipWithError("an alarm did not follow its value");
            break;
        }
    if (scene.project->ring.Count() != size_t(state.iterations()) * n)
        state.SkipWithError("a transition was not logged");
    state.SetItemsProcessed(state.iterations() * n);
}

// The baseline: a plain struct per alarm making the same transition. The
// changed value is handed to it with the change, as our alarm takes its
// sample then (read, converted and stored under a lock, outside the timed
// part on both sides); the timed part compares it with its limit, and a
// change of state sets the state, its time (one clock reading a round, made
// at the first transition), the counters, the on-period and its duration,
// and appends a record with preformatted texts to a ring as an event log
// would.
struct PeerAlarm {
    CDBVariableObj* variable = nullptr;
    double value = 0;  // the sample handed over with the change
    double limit = 50;
    int status = enum_NOALARM;
    DWORD totNumOn = 0, transactionId = 0, uniqueId = 0, severity = 1;
    SYSTEMTIME timeOn{}, timeOff{};
    double onPeriodStart = 0, totalTimeOn = 0;
    DWORD lastSeconds = 0;
    CString text, source;  // preformatted once
};

void BM_PeerTransition(benchmark::State& state) {
    const int n = int(state.range(0));
    EvaluationScene scene(n, false);
    std::vector<PeerAlarm> alarms(n);
    for (int i = 0; i < n; ++i) {
        alarms[i].variable = scene.vars[i];
        alarms[i].uniqueId = DWORD(i + 1);
        alarms[i].text.Format(u"A%d - Hi", i);
        alarms[i].source.Format(u"A%d - Hi : V%d", i, i);
    }
    CRecordRing ring;
    bool high = false;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Flip(high);
        for (PeerAlarm& a : alarms) a.value = a.variable->GetValueAsDouble();
        state.ResumeTiming();
        bool clockRead = false;
        SYSTEMTIME now{};
        double today = 0;
        auto clock = [&] {
            if (!clockRead) {
                GetLocalTime(&now);
                SYSTEMTIME whole = now;
                whole.wMilliseconds = 0;
                SystemTimeToVariantTime(&whole, &today);
                clockRead = true;
            }
        };
        for (PeerAlarm& a : alarms) {
            const bool on = a.value >= a.limit;
            if (on && a.status != enum_ALARMON) {
                clock();
                a.status = enum_ALARMON;
                a.timeOn = now;
                a.onPeriodStart = today;
                a.transactionId = a.transactionId >= 0x7FFFFFFFu ? 1 : a.transactionId + 1;
                ++a.totNumOn;
                a.timeOff = SYSTEMTIME{};
                ring.Add({EVENT_ALARM_ON_TYPE, now, a.severity, a.uniqueId, a.transactionId, &a.text});
            } else if (!on && a.status == enum_ALARMON) {
                clock();
                a.status = enum_ALARMOFF;
                a.timeOff = now;
                const double period = today - a.onPeriodStart;
                a.totalTimeOn += period;
                a.onPeriodStart = 0;
                a.lastSeconds = DWORD(std::max(0.0, period * 86400.0 + 0.5));
                ring.Add({EVENT_ALARM_OFF_TYPE, now, a.severity, a.uniqueId, a.transactionId, &a.text});
            }
        }
        benchmark::DoNotOptimize(alarms.data());
    }
    if (ring.Count() != size_t(state.iterations()) * n) state.SkipWithError("a transition was not made");
    state.SetItemsProcessed(state.iterations() * n);
}

// The floor: each changed value, handed over with the change as on the
// other two sides, compared with its limit and the state kept in an array;
// no transition is made.
void BM_ReadAndCompare(benchmark::State& state) {
    const int n = int(state.range(0));
    EvaluationScene scene(n, false);
    std::vector<double> values(n);
    std::vector<int> status(n, enum_ALARMOFF);
    bool high = false;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Flip(high);
        for (int i = 0; i < n; ++i) values[i] = scene.vars[i]->GetValueAsDouble();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            const bool on = values[i] >= 50;
            if (on != (status[i] == enum_ALARMON)) status[i] = on ? enum_ALARMON : enum_ALARMOFF;
        }
        benchmark::DoNotOptimize(status.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The untimed change of every variable costs some 20 times the evaluation
// it is behind on our side and 200 times on the peer's: 50 ms of timed
// rounds a repetition keep the program's run within minutes, and the
// repetitions' median takes out the wider spread of the shorter runs.
// "--alarm_rounds=N" runs N rounds a repetition instead: a profile under
// callgrind (where 50 ms are one round, the first, whose ON looks up each
// sound file) then sees the steady state.
int g_rounds = 0;
void EvaluationSizes(benchmark::internal::Benchmark* b) {
    for (int n : kSizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond);
    if (g_rounds > 0)
        b->Iterations(g_rounds);
    else
        b->MinTime(0.05);
}

}  // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--alarm_rounds=", 15) == 0)
            g_rounds = std::atoi(argv[i] + 15);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::RegisterBenchmark("BM_Evaluate", BM_Evaluate)->Apply(EvaluationSizes);
    benchmark::RegisterBenchmark("BM_PeerTransition", BM_PeerTransition)->Apply(EvaluationSizes);
    benchmark::RegisterBenchmark("BM_ReadAndCompare", BM_ReadAndCompare)->Apply(EvaluationSizes);
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The queue's rate, drain included, against copying the same entries into memory.
    const double queued = reporter.Counter("QueueToDispatcher", "entries_per_s");
    const double copied = reporter.Counter("QueueBaselineMemcpy", "entries_per_s");
    if (queued > 0 && copied > 0)
        std::printf("ratio: %.0f queue entries a second into the dispatcher, %.1f times the time of copying them "
                    "into memory (peer)\n",
                    queued, copied / queued);
    for (int n : kSizes) {
        const std::string arg = "/" + std::to_string(n);
        const double ours = benchutil::TimesReporter::Find(reporter.cpu, "BM_Evaluate" + arg);
        const double peer = benchutil::TimesReporter::Find(reporter.cpu, "BM_PeerTransition" + arg);
        const double floor = benchutil::TimesReporter::Find(reporter.cpu, "BM_ReadAndCompare" + arg);
        if (ours > 0 && peer > 0)
            std::printf("ratio: evaluating %d changed alarms takes %.3f ms of processor time, %.2f times a plain "
                        "struct per alarm making the same transitions (baseline, %.3f ms)\n",
                        n, ours, ours / peer, peer);
        if (ours > 0 && floor > 0)
            std::printf("ratio: %d alarms, %.1f times a loop that only compares the same values (floor, %.3f ms)\n", n,
                        ours / floor, floor);
    }
    benchmark::Shutdown();
    return 0;
}
