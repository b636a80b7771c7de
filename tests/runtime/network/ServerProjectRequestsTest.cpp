// The alarm and project-service requests of the network server and the alarm
// rows job, over a project that records what it was asked.
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/ServerProjectRequests.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Converts to UTF-8 so that googletest can compare and print the text. Plain ASCII, including the
// control characters in alarm rows, keeps one byte per character.
std::string U8(const CString& text) { return plat::ToUtf8(std::u16string_view(text.Str())); }

// Thresholds are only handles here: the fake keeps their data by pointer.
CAlarmThresholdObject* Handle(int n) { return reinterpret_cast<CAlarmThresholdObject*>(uintptr_t(0x1000 * n)); }

// Stands in for the project behind the requests. Its answers are fixed by the fields a test sets,
// and its records show whether a request got as far as the project or was refused before it.
class FakeProject : public INetProjectServices {
public:
    struct Alarm {
        netjobs::AlarmRowData row;
        NetAlarmAckInfo info;
        // Answers both CanWriteAlarm and CanReadAlarm, so clearing it takes both rights away at
        // once.
        bool writable = true;
        CString comment, area;
        int acks = 0, resets = 0;
    };
    std::map<CAlarmThresholdObject*, Alarm> alarms;
    std::vector<CString> ran, events;
    int levelOf = 0;
    bool restarted = false;
    std::vector<CString> log;

    // Returns null for an unknown id, which is how alarm 999 comes to be answered with 3.
    CAlarmThresholdObject* FindAlarm(CWdeDoc*, DWORD id) override {
        for (auto& [h, a] : alarms)
            if (a.row.uniqueId == id) return h;
        return nullptr;
    }
    // Indexing the map would add an empty alarm for an unknown handle, so the tests pass only
    // handles that SetUp has entered.
    void ReadAlarmRow(CAlarmThresholdObject* t, netjobs::AlarmRowData& row) override { row = alarms[t].row; }
    void ReadAlarmAckInfo(CAlarmThresholdObject* t, NetAlarmAckInfo& info) override { info = alarms[t].info; }
    bool CanWriteAlarm(CWdeDoc*, CAlarmThresholdObject* t, const CNetUser*) override { return alarms[t].writable; }
    void SetAlarmComment(CAlarmThresholdObject* t, const CString& c) override { alarms[t].comment = c; }
    bool CanReadAlarm(CWdeDoc*, CAlarmThresholdObject* t, const CNetUser*) override { return alarms[t].writable; }
    void ReadAlarmFilterInfo(CAlarmThresholdObject* t, CString& area, CString& text, DWORD& severity,
                             int& status) override {
        area = alarms[t].area;
        text = alarms[t].row.text;
        severity = alarms[t].row.severity;
        status = alarms[t].row.status;
    }
    // A null one means every alarm. With collect set, alarms that need a comment are listed by id
    // in needComment and left unacknowledged; without it, needComment is not touched.
    void AckAlarms(CWdeDoc*, const CNetUser*, const CString& area, CAlarmThresholdObject* one, bool collect,
                   std::vector<DWORD>* needComment) override {
        log.push_back(u"ack " + area + (collect ? u" collect" : u""));
        for (auto& [h, a] : alarms) {
            // The project skips what the user may not acknowledge.
            if ((one && h != one) || !a.writable) continue;
            if (collect && a.info.commentOnAck) {
                needComment->push_back(a.row.uniqueId);
                continue;
            }
            ++a.acks;
        }
    }
    void ResetAlarms(CWdeDoc*, const CNetUser*, const CString&, CAlarmThresholdObject* one) override {
        for (auto& [h, a] : alarms)
            if (!one || h == one) ++a.resets;
    }
    // Boiler is both on and active, Pumps active only, and any other area neither. Pumps therefore
    // shows which of the two questions AlarmAreaState asked.
    bool IsAlarmAreaOn(CWdeDoc*, const CString& area) override { return area == u"Boiler"; }
    bool IsAlarmAreaActive(CWdeDoc*, const CString& area) override { return area == u"Boiler" || area == u"Pumps"; }
    bool ReadSchedulerPlan(CWdeDoc*, const CNetUser*, const CString& child, const CString& s, int form,
                           CString& plan) override {
        if (s != u"Week") return false;
        // Puts the arguments into the plan, so a test can see in the reply how the request was
        // split up.
        plan.Format(u"%s:%s:%d", child.GetString(), s.GetString(), form);
        return true;
    }
    uint32_t WriteSchedulerPlan(CWdeDoc*, const CNetUser*, const CString&, const CString& s, int,
                                const CString& plan) override {
        log.push_back(u"plan " + s + u"=" + plan);
        return s == u"Week" ? 1 : 3;
    }
    bool RunScript(CWdeDoc*, const CString& script, bool stop) override {
        // Recorded before the name is judged, so ran also shows calls for scripts the project does
        // not have. An empty ran proves that the project was not asked.
        ran.push_back((stop ? u"stop " : u"run ") + script);
        return script == u"Fill";
    }
    bool ExecuteEvent(CWdeDoc*, const CString& e) override {
        events.push_back(e);
        return true;
    }
    bool PasswordManagement(CWdeDoc*) override { return false; }
    int UserLevel(CWdeDoc*, const CNetUser*) override { return levelOf; }
    void RequestRestart(CWdeDoc*, const CString&) override { restarted = true; }
    bool HasScriptExecuter(CWdeDoc*, const CString&) override { return false; }
    bool SetScriptTrace(CWdeDoc*, const CString&, bool) override { return false; }
    void QueueScriptInput(CWdeDoc*, const CString&, const CString&) override {}
    bool TakeScriptOutput(CWdeDoc*, const CString&, CString&) override { return false; }
    // The child is a made-up address that serves as a handle and is never dereferenced by this
    // fake. Any other name gives null, which the list jobs turn into an empty list.
    CWdeDoc* GetChildProject(CWdeDoc*, const CString& name) override {
        return name == u"Child" ? reinterpret_cast<CWdeDoc*>(0x10) : nullptr;
    }
    void GetSchedulerNameList(CWdeDoc*, const CNetUser*, CString& list) override { list += u"Week|Holiday"; }
    void GetVariableNameList(CWdeDoc*, const CNetUser*, CString& list) override { list += u"Tank|Pump"; }
    CString GetStatisticsXml(CWdeDoc*, int kind, const NetClientCounts&) override {
        return kind == 11 ? CString() : CString(u"<node/>");
    }
};

class ProjectRequests : public ::testing::Test {
protected:
    void SetUp() override {
        InstallNetProjectServices(&fake);
        user.Name = u"op";
        // Handle(i) carries id 100 + i, so Handle(3) is alarm 103. The tests below rely on this
        // pairing.
        for (int i = 1; i <= 8; ++i) {
            FakeProject::Alarm a;
            a.row.uniqueId = 100 + i;
            a.row.status = 3;
            a.info.status = 3;
            a.info.supportAck = true;
            fake.alarms[Handle(i)] = a;
        }
    }
    // The installed pointer refers to this fixture's member, so it is taken back before the
    // fixture is destroyed.
    void TearDown() override { InstallNetProjectServices(nullptr); }
    FakeProject fake;
    CNetUser user;
};

TEST_F(ProjectRequests, AcknowledgeAndResetByIdAndAll) {
    fake.alarms[Handle(2)].info.commentOnAck = true;
    fake.alarms[Handle(3)].writable = false;
    // Id -2 is a probe and -1 means all alarms. The version decides about alarm 102: at 1049 it is
    // acknowledged without a comment, at 1050 an empty comment answers 1043 and "checked" answers
    // 1. A null reply is not compared in the loop.
    struct Case {
        int32_t id;
        const char16_t* comment;
        int version;
        uint32_t answer;
        const char* reply;
    } cases[] = {
        {-2, u"", 0, 1, ""},
        {999, u"", 1100, 3, ""},
        {103, u"", 1100, 1001, ""},
        {101, u"", 1100, 1, ""},
        {102, u"", 1049, 1, ""},  // an old client acknowledges without a comment
        {102, u"", 1050, 1043, nullptr},
        {102, u"checked", 1050, 1, ""},
        {-1, u"", 1087, 1, "102"},
    };
    // The rows run in order on one fake, so their effects add up and the counts checked afterwards
    // depend on the whole table.
    for (const Case& c : cases) {
        const NetAlarmAckAnswer a = AcknowledgeAlarms(nullptr, &user, u"Area*", c.id, c.comment, c.version);
        EXPECT_EQ(a.answer, c.answer) << c.id << " " << c.version;
        EXPECT_EQ(a.probe, c.id == -2);
        if (c.reply) {
            EXPECT_EQ(U8(a.reply), c.reply) << c.id;
        }
    }
    // Repeats the row whose reply the table left open and checks only how it begins. It must not
    // acknowledge anything: the last log entry below is still the one from the table's final row.
    const NetAlarmAckAnswer probe = AcknowledgeAlarms(nullptr, &user, u"", 102, u"", 1050);
    EXPECT_EQ(U8(probe.reply).substr(0, 5), "||ON|");
    EXPECT_EQ(U8(fake.alarms[Handle(2)].comment), "checked");
    // Alarm 103 was refused by its own id with 1001 and skipped when all were acknowledged, so its
    // count stays 0.
    EXPECT_EQ(fake.alarms[Handle(3)].acks, 0);
    EXPECT_EQ(fake.alarms[Handle(2)].acks, 2);  // by the old client and with the comment; not by the collecting all
    EXPECT_EQ(U8(fake.log.back()), "ack Area* collect");

    EXPECT_EQ(ResetAlarms(nullptr, &user, u"", 999), 3u);
    EXPECT_EQ(ResetAlarms(nullptr, &user, u"", 103), 1001u);
    EXPECT_EQ(ResetAlarms(nullptr, &user, u"", 104), 1u);
    EXPECT_EQ(ResetAlarms(nullptr, &user, u"", -1), 1u);
    // Reset once by its id 104 and once by the request for all.
    EXPECT_EQ(fake.alarms[Handle(4)].resets, 2);
    EXPECT_EQ(AlarmAreaState(nullptr, u"Boiler", true), 1u);
    EXPECT_EQ(AlarmAreaState(nullptr, u"Pumps", true), 3u);
    EXPECT_EQ(AlarmAreaState(nullptr, u"Pumps", false), 1u);
    EXPECT_EQ(AlarmAreaState(nullptr, u"Nowhere", false), 3u);
}

TEST_F(ProjectRequests, AlarmRowsFromTheQueueTheChangesAndById) {
    std::mutex ql, cl;
    std::deque<CAlarmThresholdObject*> queue, changed, progress;
    // The queues are handed over by reference together with their locks, so what the test pushes
    // into the local deques later is seen by the job.
    NetAlarmQueues q{ql, queue, cl, changed, progress};
    netjobs::AlarmClient client;
    client.clientType = 7781;
    // True means the threshold is kept. Handle(1) gives 1 % 2 == 0, which is false, so the odd
    // ones are rejected and 101, the first row, comes out as an id-only row.
    auto rejectOdd = [](CAlarmThresholdObject* t) { return (uintptr_t(t) / 0x1000) % 2 == 0; };
    for (int i = 1; i <= 8; ++i) queue.push_back(Handle(i));
    CString rows = RunAlarmRowsJob(nullptr, q, true, 5, client, rejectOdd, u"none", nullptr);
    EXPECT_EQ(queue.size(), 3u);  // five sent, three stay queued
    // Rejected thresholds are id-only rows.
    EXPECT_EQ(U8(rows).substr(0, 4), "101\x02");
    for (int i = 1; i <= 8; ++i) changed.push_back(Handle(i));
    // The queue still held three thresholds from the first run; it is emptied so that the next
    // rows can come only from the changes.
    queue.clear();
    rows = RunAlarmRowsJob(nullptr, q, true, 5, client, rejectOdd, u"none", nullptr);
    int ends = 0;
    // Rows are counted by their end marks. Of the eight changes five are sent, the same limit as
    // for the queue, but here the rest is not kept for later.
    for (int i = 0; i < rows.GetLength(); ++i) ends += rows[i] == netjobs::RowEnd;
    EXPECT_EQ(ends, 5);
    EXPECT_TRUE(changed.empty());  // the other three are dropped
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(RunAlarmRowsJob(nullptr, q, true, -1, client, rejectOdd, u"none", nullptr).IsEmpty());

    // One alarm by id: its full row; unknown, or not readable by the user:
    // not found.
    rows = RunAlarmRowsJob(nullptr, q, false, 103, client, rejectOdd, u"Alarm cannot be found on the server", nullptr);
    // Handle(3) is odd and would be rejected in a list, yet asking for 103 by id gives its full
    // row: the filter does not count here.
    EXPECT_EQ(U8(rows).substr(0, 4), "103\x01");
    EXPECT_EQ(U8(RunAlarmRowsJob(nullptr, q, false, 999, client, rejectOdd, u"nf", nullptr)), "nf");
    // An alarm the user may not read gives the same text as an unknown one, so the reply does not
    // reveal that it exists.
    EXPECT_EQ(U8(RunAlarmRowsJob(nullptr, q, false, 103, client, rejectOdd, u"nf",
                                 [](CAlarmThresholdObject*) { return false; })),
              "nf");
}

TEST_F(ProjectRequests, PlantChangingRequestsNeedTheUsersLevel) {
    CString reply;
    // The text before the bar names the child project, the text after it the scheduler.
    EXPECT_EQ(ReadSchedulerPlan(nullptr, &user, 2, u"Child|Week", reply), 1u);
    EXPECT_EQ(U8(reply), "Child:Week:2");
    EXPECT_EQ(ReadSchedulerPlan(nullptr, &user, 0, u"Other", reply), 3u);
    // The fake would give a plan for Week in any form, so this refusal of form 7 comes from
    // ReadSchedulerPlan itself.
    EXPECT_EQ(ReadSchedulerPlan(nullptr, &user, 7, u"Week", reply), 3u);
    EXPECT_EQ(WriteSchedulerPlan(nullptr, &user, 0, u"Week"), 3u);  // no tab
    EXPECT_EQ(WriteSchedulerPlan(nullptr, &user, 0, u"Week\tMo 8-17"), 1u);
    EXPECT_EQ(U8(fake.log.back()), "plan Week=Mo 8-17");

    // Password management is off; the level still counts.
    fake.levelOf = 0;
    EXPECT_EQ(RunOrStopScript(nullptr, &user, false, u"Fill"), 1001u);
    EXPECT_EQ(RunEvent(nullptr, &user, u"Start"), 1001u);
    EXPECT_EQ(RunOrStopScript(nullptr, nullptr, false, u"Fill"), 1001u);
    // The refusals above came before the project was asked to run anything, for a missing user as
    // well.
    EXPECT_TRUE(fake.ran.empty());
    EXPECT_TRUE(fake.events.empty());
    fake.levelOf = 100;
    EXPECT_EQ(RunOrStopScript(nullptr, &user, false, u"Fill"), 1u);
    // The level is high enough now; the 3 comes from the project, which has no script of that
    // name.
    EXPECT_EQ(RunOrStopScript(nullptr, &user, true, u"Other"), 3u);
    // A script name from a client names a script of the project and nothing
    // else: the project never hears of the others.
    fake.ran.clear();
    // The level is still 100, so these are refused for their names: path parts, a drive, a comma,
    // a lone dot and an empty name.
    for (const char16_t* name :
         {u"..\\..\\evil_root", u"../evil", u"\\Storage\\x", u"C:evil", u"Sub\\Fill", u"Fill,parameters", u".", u""})
        EXPECT_EQ(RunOrStopScript(nullptr, &user, false, name), 3u) << CString(name).ToUtf8();
    EXPECT_TRUE(fake.ran.empty());
    EXPECT_EQ(RunEvent(nullptr, &user, u"Start"), 1u);
    // A restart asks for more than a script does: level 100 is not enough and answers 3, not 1001,
    // while 1023 is accepted.
    EXPECT_EQ(RestartProject(nullptr, &user), 3u);
    EXPECT_FALSE(fake.restarted);
    fake.levelOf = 1023;
    EXPECT_EQ(RestartProject(nullptr, &user), 1u);
    EXPECT_TRUE(fake.restarted);

    CString script;
    // An empty text answers 0. With a script named the answer is 3, as the fake has no executer
    // for it.
    EXPECT_EQ(ScriptRemoteTrace(nullptr, &user, this, 1, u"", reply, script), 0u);
    EXPECT_EQ(ScriptRemoteTrace(nullptr, &user, this, 1, u"Fill", reply, script), 3u);
    EXPECT_EQ(ScriptRemoteTrace(nullptr, &user, this, 1, u"Fill\tline", reply, script), 3u);
}

TEST_F(ProjectRequests, ListAndStatisticsJobs) {
    CWdeDoc* const project = reinterpret_cast<CWdeDoc*>(0x20);
    EXPECT_EQ(U8(RunSchedulerListJob(project, &user, u"")), "Week|Holiday");
    // The fake gives the same list for any project, so this shows only that the child was found;
    // Missing is not found and gives an empty list.
    EXPECT_EQ(U8(RunSchedulerListJob(project, &user, u"Child")), "Week|Holiday");
    EXPECT_TRUE(RunSchedulerListJob(project, &user, u"Missing").IsEmpty());
    EXPECT_EQ(U8(RunVariableListJob(project, &user, u"")), "Tank|Pump");
    EXPECT_TRUE(RunVariableListJob(project, &user, u"Missing").IsEmpty());
    EXPECT_EQ(U8(RunStatisticsJob(nullptr, 9)), "<node/>");
}

}  // namespace
