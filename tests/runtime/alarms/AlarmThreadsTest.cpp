// The alarm threads together: values raise alarms on the alarm thread, the
// status variable acknowledges and resets them, the deferred-work thread
// writes status files and dispatches, the dispatcher's records reach a queue
// server byte for byte, delays are followed by re-checks, and threshold
// scripts take part through a script engine of the test.
#include "platform/platform.h"

#include "runtime/alarms/AlarmDispatcherThread.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/alarms/DirtyAlarmWorkThread.h"
#include "runtime/alarms/ScriptAlarmThread.h"
#include "runtime/alarms/XQueue.h"
#include "runtime/alarms/XQueueLayout.h"
#include "runtime/drivers/Driver.h"
#include "runtime/rtdb/IORequester.h"
#include "tests/runtime/alarms/AlarmTestSupport.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/PumpUntil.h"
#include "tests/common/RecordingWindow.h"
#include "tools/dispatcher/QueueServer.h"

#include "platform/win32/PathMap.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace alarmtest;

namespace plat {
bool NamedStateLockHeld(std::u16string_view name);
}

namespace {

const char16_t kVariables[] =
    u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Status</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"0\" Address=\"0\" Bit=\"0\" Shared=\"1\">Running</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"200\" Shared=\"1\">RunStatus</Name></Variable>";

// The code of a threshold as the test's engine keeps it.
class CTestCode : public CAlarmScriptCode {
public:
    explicit CTestCode(const CString& text) : m_text(text) {}
    void SerializeXML(markup::CMarkupArchive&) override {}
    bool IsEmpty() override { return m_text.IsEmpty(); }
    CAlarmScriptCode* Clone() override { return new CTestCode(m_text); }
    CString GetCodeText() override { return m_text; }
    void GetSelection(int& start, int& length) override { start = length = 0; }
    void GetVariableEvents(CStringList&) override {}
    void GetVariableEventPrototypes(CStringList&) override {}
    BOOL SetVariableEvent(BOOL, const CString&) override { return FALSE; }

private:
    CString m_text;
};

// Answers every event with the answer set for it; counts the calls. While
// held, an ON's or OFF's answer waits (at most 10 s) until it is let go.
class CTestEngine : public IAlarmScriptEngine {
public:
    CAlarmScriptCode* CreateCode(CAlarmThresholdObject&) override { return nullptr; }
    bool InitScriptThread() override { return true; }
    void ExitScriptThread() override {}
    BOOL RunAlarmEvent(CAlarmThresholdObject&, int index, bool set, bool& answer) override {
        ++calls[index];
        if (index == ALARM_EVENT_SET) testutil::WaitUntil([&] { return !hold.load(); }, 10000);
        if (index == ALARM_EVENT_SET) answer = set ? setAnswer.load() : true;
        if (index == ALARM_EVENT_ACK) answer = ackAnswer.load();
        return TRUE;
    }
    void RunVariableEvent(CAlarmThresholdObject&, CDBVariableObj*) override {}
    void ReleaseThreshold(CAlarmThresholdObject&) override { ++released; }
    BOOL CanStop(CAlarmThresholdObject&) override { return TRUE; }

    std::atomic<bool> setAnswer{true}, ackAnswer{true}, hold{false};
    std::atomic<int> calls[ALARM_EVENT_COUNT] = {};
    std::atomic<int> released{0};
};

CString Section(const CString& thresholds, const CString& alarmAttributes = CString()) {
    return u"<Alarms><AlarmList><Alarm><Name Variable=\"Level\" Device=\"Pump\" " + alarmAttributes +
           u">Tank</Name><ThresholdList>" + thresholds + u"</ThresholdList></Alarm></AlarmList></Alarms>";
}

class AlarmThreadsTest : public AlarmFixture {
protected:
    AlarmThreadsTest() : AlarmFixture(kVariables) {
        m_queueName = CString(("AlarmTest" + std::to_string(getpid())).c_str());
        m_manager.DispatcherQueueName = m_queueName;
        m_manager.DispatcherProgram = u"\\NoSuchFolder\\Dispatcher.exe";
        m_manager.DispatcherStartWaitMs = 0;
        m_project.AddUser(u"zeta", u"Operators");
        m_project.AddUser(u"alpha", u"Operators");
        m_project.AddUser(u"mike", u"Operators");
    }
    void TearDown() override {
        Stop();
        SetAlarmScriptEngine(nullptr);
        AlarmFixture::TearDown();
    }
    void Load(const CString& section) {
        markup::CMarkupArchive ar(0);
        ar.SetDoc(section.GetString());
        ar.FindElem(u"Alarms");
        ar.IntoElem();
        m_manager.LoadDefinitions(ar);
    }
    void Start() { ASSERT_TRUE(m_manager.StartAlarms(true)); }
    void Stop() { testutil::StopAndWait(m_manager); }
    CAlarmThresholdObject* Threshold() { return m_manager.GetRuntimeAlarms().front()->Thresholds.front(); }
    bool WaitStatus(int status, DWORD ms = 10000) {
        return testutil::WaitUntil([&] { return Threshold()->GetStatus() == status; }, ms);
    }
    std::string StatusFile() {
        std::ifstream file(AlarmsFolder() + "/Plant_Hi_Pump_Level.alr", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::vector<std::u16string> ReadEntries(dispatcher::CQueueServer& server, size_t count) {
        std::vector<std::u16string> entries;
        std::vector<uint8_t> message;
        const DWORD start = GetTickCount();
        while (entries.size() < count && GetTickCount() - start < 15000)
            if (server.Read(message, 200)) {
                entries.push_back(dispatcher::EntryText(message));
                m_raw.push_back(message);
            }
        return entries;
    }

    CAlarmManager m_manager{&m_project};
    CString m_queueName;
    std::vector<std::vector<uint8_t>> m_raw;
};

const CString kSmsAll = u"<Recipient>Operators</Recipient>"
                        u"<SendSMS SendON=\"1\" SendACK=\"1\" SendRESET=\"1\" SendOFF=\"1\"/>";

TEST_F(AlarmThreadsTest, ValuesRaiseTheStatusVariableAcknowledgesAndResetsAndTheDispatcherRecordsEachStep) {
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str()));
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\" Severity=\"3\" VariableStatus=\"Status\"", kSmsAll)));
    Start();
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    ASSERT_TRUE(testutil::WaitUntil([&] { return StatusFile().find(">ON</Status>") != std::string::npos; }, 10000));

    // The three users by name, then the group record.
    std::vector<std::u16string> entries = ReadEntries(server, 4);
    ASSERT_EQ(entries.size(), 4u);
    const DWORD thread = m_manager.GetDispatcherThread()->m_nThreadID;
    const CString record =
        u"sms|Plant ALARM ON Pump - Hi|3|Operators|Operators|39|02|555alpha|||||||alpha@plant.example||0";
    const CString expected = CAlarmDispatcherThread::FormatEntry(record, thread);
    EXPECT_EQ(entries[0], expected.Str());
    // The bytes: "%07d %08X: %d %s" in UTF-16LE with its terminating zero.
    char head[32];
    std::snprintf(head, sizeof head, "0000001 %08X: %d ", unsigned(thread), record.GetLength());
    std::vector<uint8_t> golden;
    for (const char* c = head; *c; ++c) golden.insert(golden.end(), {uint8_t(*c), 0});
    for (char16_t c : record.Str()) golden.insert(golden.end(), {uint8_t(c), uint8_t(c >> 8)});
    golden.insert(golden.end(), {0, 0});
    EXPECT_EQ(m_raw[0], golden);
    EXPECT_NE(entries[1].find(u"|555mike|"), std::u16string::npos);
    EXPECT_NE(entries[2].find(u"|555zeta|"), std::u16string::npos);
    EXPECT_EQ(entries[3].substr(entries[3].find(u"sms|")),
              (u"sms|Plant ALARM ON Pump - Hi|3|Operators" + CString(u'|', 13) + u"0").Str());

    // Acknowledge through bit 0 of the status variable: the bit is cleared.
    ASSERT_TRUE(m_db[u"Status"]->SetValueOfBit(1.0, 0, nullptr, 0));
    ASSERT_TRUE(WaitStatus(enum_ALARMACK));
    EXPECT_TRUE(testutil::WaitUntil([&] { return m_db[u"Status"]->GetBitAsDouble(0) == 0.0; }, 5000));
    // The acknowledged bit follows the request bit's reset.
    EXPECT_TRUE(testutil::WaitUntil([&] { return m_db[u"Status"]->GetBitAsDouble(7) == 1.0; }, 5000));
    Set(u"Level", 10);
    ASSERT_TRUE(WaitStatus(enum_ALARMOFFACKED));
    ASSERT_TRUE(m_db[u"Status"]->SetValueOfBit(1.0, 1, nullptr, 0));
    ASSERT_TRUE(WaitStatus(enum_NOALARM));
    ASSERT_TRUE(testutil::WaitUntil([&] { return StatusFile().find(">none</Status>") != std::string::npos; }, 10000));
    const std::string file = StatusFile();
    EXPECT_NE(file.find("TotNumOn=\"1\""), std::string::npos) << file;
    EXPECT_NE(file.find("TotNumAck=\"1\""), std::string::npos) << file;
    EXPECT_NE(file.find("TotNumReset=\"1\""), std::string::npos) << file;

    entries = ReadEntries(server, 12);
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_NE(entries[0].find(u"ALARM ACK"), std::u16string::npos);
    EXPECT_NE(entries[4].find(u"ALARM OFF"), std::u16string::npos);
    EXPECT_NE(entries[8].find(u"ALARM RESET"), std::u16string::npos);
    EXPECT_EQ(m_manager.GetActiveList().size(), 0u);
    EXPECT_EQ(m_project.systemVariables[u"_SysVar_:OutputAckAlarms"], 1.0);
}

// A client of the status variable sees each state the threshold takes, once,
// and nothing between two of them: whatever road the transition came by (the
// value; an acknowledge or reset as the alarm window, a command or a network
// client asks it; the request bits of the variable itself; a restart).
TEST_F(AlarmThreadsTest, TheStatusVariableShowsOnlyTheStatesTheThresholdTakes) {
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\" VariableStatus=\"Status\"",
                              u"<Style SupportAck=\"1\" SupportReset=\"1\"/>")));
    Start();
    CStatusBitsWatcher watcher(m_db[u"Status"]);
    auto request = [&](BYTE bit, int status) {
        ASSERT_TRUE(m_db[u"Status"]->SetValueOfBit(1.0, bit, nullptr, 0));
        ASSERT_TRUE(WaitStatus(status));
        EXPECT_TRUE(testutil::WaitUntil([&] { return m_db[u"Status"]->GetBitAsDouble(bit) == 0.0; }, 5000));
    };
    auto ack = [&](int status) {
        m_manager.AckAlarms({Threshold()}, false, nullptr, nullptr, false, nullptr);
        ASSERT_TRUE(WaitStatus(status));
    };
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    ack(enum_ALARMACK);
    Set(u"Level", 10);
    ASSERT_TRUE(WaitStatus(enum_ALARMOFFACKED));
    m_manager.ResetAlarms({Threshold()}, false, nullptr, nullptr);
    ASSERT_TRUE(WaitStatus(enum_NOALARM));
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    request(0, enum_ALARMACK);
    Set(u"Level", 10);
    ASSERT_TRUE(WaitStatus(enum_ALARMOFFACKED));
    request(1, enum_NOALARM);
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    Set(u"Level", 10);
    ASSERT_TRUE(WaitStatus(enum_ALARMOFF));
    ack(enum_ALARMOFFACKED);
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    ack(enum_ALARMACK);
    ASSERT_TRUE(testutil::WaitUntil([&] { return StatusFile().find(">ACK</Status>") != std::string::npos; }, 10000));
    // The next start restores ACK: the variable goes there, not through none.
    Stop();
    Start();
    ASSERT_EQ(Threshold()->GetStatus(), enum_ALARMACK);
    EXPECT_EQ(watcher.Mixed(), std::vector<unsigned>{});
    EXPECT_EQ(watcher.States(),
              (std::vector<unsigned>{0x40, 0x80, 0x20, 0x00, 0x40, 0x80, 0x20, 0x00, 0x40, 0x10, 0x20, 0x40, 0x80}));
    EXPECT_EQ(testutil::Number(m_db[u"Status"]), 128.0);
}

// A PLC feeds the status variable through a driver that writes bits: its
// own word, into which the driver writes each bit it is told of, and a poll
// that reads that word into the variable. A request the PLC sets after a
// poll and before the threshold's next state write is still in the PLC
// after that write (a word written whole would take it away), and the next
// poll brings it to the threshold.
struct CStandInPlc {
    static inline CStandInPlc* current = nullptr;
    CDBVariableObj* variable;
    std::mutex lock;
    uint64_t word = 0;
    static INT Changed(LPCSTR text) {
        CStandInPlc& plc = *current;
        const std::string t(text);
        std::lock_guard guard(plc.lock);
        const size_t dot = t.find('.'), equals = t.find('=');
        if (dot == std::string::npos || equals == std::string::npos) {
            plc.word = uint64_t(plc.variable->GetValueAsDouble());
            return 1;
        }
        const int bit = std::stoi(t.substr(dot + 1, equals - dot - 1));
        plc.word = t.substr(equals + 1) == "1" ? plc.word | (uint64_t(1) << bit) : plc.word & ~(uint64_t(1) << bit);
        return 1;
    }
    static INT TakesBits() { return 1; }
    void SetBit(int bit) {
        std::lock_guard guard(lock);
        word |= uint64_t(1) << bit;
    }
    uint64_t Word() {
        std::lock_guard guard(lock);
        return word;
    }
};

TEST_F(AlarmThreadsTest, ARequestThePlcSetsBetweenTwoStateWritesIsKeptAndTaken) {
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\" VariableStatus=\"Status\"",
                              u"<Style SupportAck=\"1\" SupportReset=\"0\"/>")));
    CDBVariableObj* status = m_db[u"Status"];
    ASSERT_TRUE(status->SetValueDouble(0, nullptr));
    CStandInPlc plc{status};
    CStandInPlc::current = &plc;
    CDriver driver(m_db.db.get());
    driver.m_pfnVariableChanged = &CStandInPlc::Changed;
    driver.m_pfnSupportDirectBitWrite = &CStandInPlc::TakesBits;
    status->SetInUse(TRUE, &driver, 0, nullptr, TRUE);
    status->DeviceFed = true;
    const auto poll = [&] {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = double(plc.Word());
        ASSERT_TRUE(status->SetValue(&v, &driver, FALSE));
    };
    Start();
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    ASSERT_TRUE(testutil::WaitUntil([&] { return plc.Word() == 0x40; }, 5000)) << plc.Word();
    poll();
    // The operator acknowledges on the PLC; before the next poll the value
    // goes back, and the threshold writes OFF.
    plc.SetBit(0);
    Set(u"Level", 10);
    ASSERT_TRUE(WaitStatus(enum_ALARMOFF));
    ASSERT_TRUE(testutil::WaitUntil([&] { return status->GetValueAsDouble() == 0x10; }, 5000));
    EXPECT_TRUE(testutil::WaitUntil([&] { return plc.Word() == 0x11; }, 5000)) << plc.Word();
    poll();
    // Taken: the request bit is cleared in the PLC too, and OFF acknowledged
    // is none.
    EXPECT_TRUE(WaitStatus(enum_NOALARM));
    EXPECT_TRUE(testutil::WaitUntil([&] { return plc.Word() == 0 && status->GetValueAsDouble() == 0; }, 5000))
        << plc.Word();
    Stop();
    status->SetInUse(FALSE, &driver, 0, nullptr, TRUE);
    CStandInPlc::current = nullptr;
}

TEST_F(AlarmThreadsTest, ADelayedAlarmGoesOnWhileItsValueStands) {
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\" SecDelay=\"1\"")));
    Start();
    Set(u"Level", 60);
    Sleep(300);
    EXPECT_EQ(Threshold()->GetStatus(), enum_NOALARM);
    EXPECT_TRUE(WaitStatus(enum_ALARMON, 10000));
}

TEST_F(AlarmThreadsTest, AResetFromAcknowledgedRaisesANewAlarmWhileTheConditionHolds) {
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\"",
                              u"<Style SupportAck=\"1\" SupportReset=\"1\" SupportResetConditionOn=\"1\"/>")));
    Start();
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    const DWORD first = Threshold()->GetState().transactionId;
    m_manager.AckAllAlarms(nullptr, nullptr, true);
    ASSERT_TRUE(WaitStatus(enum_ALARMACK));
    m_manager.ResetAllAlarms(nullptr, nullptr);
    ASSERT_TRUE(testutil::WaitUntil([&] { return Threshold()->GetState().totNumOn == 2; }, 10000));
    EXPECT_EQ(Threshold()->GetStatus(), enum_ALARMON);
    EXPECT_EQ(Threshold()->GetState().transactionId, first + 1);
}

TEST_F(AlarmThreadsTest, ScriptsDecideOnSetAndAcknowledge) {
    CTestEngine engine;
    SetAlarmScriptEngine(&engine);
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\"")));
    m_manager.GetDefinitions().front()->Thresholds.front()->Code =
        new CTestCode(u"Sub OnSetAlarm(bSet As Boolean, bRet As Boolean)\nEnd Sub\n"
                      u"Sub OnAckAlarm(bRet As Boolean)\nEnd Sub\n");
    engine.setAnswer = false;
    Start();
    Set(u"Level", 60);
    ASSERT_TRUE(testutil::WaitUntil([&] { return engine.calls[ALARM_EVENT_SET] >= 1; }, 10000));
    Sleep(200);
    EXPECT_EQ(Threshold()->GetStatus(), enum_NOALARM);
    EXPECT_TRUE(m_project.Records().empty());

    engine.setAnswer = true;
    Set(u"Level", 61);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));

    engine.ackAnswer = false;
    EXPECT_FALSE(Threshold()->FireAckScript());
    m_manager.AckAlarms({Threshold()}, false, nullptr, nullptr, false, nullptr);
    Sleep(200);
    EXPECT_EQ(Threshold()->GetStatus(), enum_ALARMON);
    engine.ackAnswer = true;
    m_manager.AckAlarms({Threshold()}, false, nullptr, nullptr, false, nullptr);
    EXPECT_TRUE(WaitStatus(enum_ALARMACK));
    Stop();
    EXPECT_EQ(engine.calls[ALARM_EVENT_UNLOADING], 0);  // the code defines no AlarmUnloading
    EXPECT_EQ(engine.released, 1);
}

// A script that holds the alarms' script thread up: the events queued for
// it stop at their bound, the oldest kept, newer ones dropped and said once;
// once the thread has taken the kept ones the count is said.
TEST_F(AlarmThreadsTest, ScriptEventsStopAtTheirBound) {
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\"")));
    CScriptAlarmThread thread;  // not started: nothing takes the events
    thread.VariableLimit.MaxEntries = 2;
    thread.EventLimit.MaxEntries = 2;
    CAlarmThresholdObject* t = m_manager.GetDefinitions().front()->Thresholds.front();
    for (int i = 0; i < 4; ++i) {
        thread.QueueVariableEvent(t, m_db[u"Level"]);
        EXPECT_EQ(thread.RunEvent(t, -1, false), i < 2 ? 1 : 0) << i;
    }
    EXPECT_EQ(thread.VariableLimit.Entries(), 2u);
    EXPECT_EQ(thread.EventLimit.Entries(), 2u);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"The queue of the alarms' variable script events has reached its bound of 2 entries"),
              1);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"The queue of the alarms' script events has reached its bound of 2 entries"),
              1);
    for (int i = 0; i < 2; ++i) {
        thread.ProcessVariableEvent();
        thread.ProcessEvent();
    }
    EXPECT_FALSE(thread.HasWork());
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"The queue of the alarms' variable script events has drained; 2 entries were dropped"),
              1);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"The queue of the alarms' script events has drained; 2 entries were dropped"),
              1);
}

// Status changes that wait for slow status writes stop at their bound: the
// oldest are kept, newer ones dropped and said once, the count once the
// thread has taken the kept ones.
TEST_F(AlarmThreadsTest, StatusChangesStopAtTheirBound) {
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\"")));
    CDirtyAlarmWorkThread thread;  // not started: nothing takes them
    thread.Limit.MaxEntries = 2;
    CAlarmThresholdObject* t = m_manager.GetDefinitions().front()->Thresholds.front();
    for (int status : {enum_ALARMON, enum_ALARMACK, enum_NOALARM}) thread.Notify(t, status);
    EXPECT_EQ(thread.Limit.Entries(), 2u);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"The queue of the alarms' status changes has reached its bound of 2 entries"),
              1);
    for (int i = 0; i < 2; ++i) thread.ProcessNotification();
    EXPECT_FALSE(thread.HasWork());
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"The queue of the alarms' status changes has drained; 1 entries were dropped"),
              1);
}

// A script that agrees late: the ON and the OFF it confirms carry the time
// of their request, in the state and in their records, not the time of the
// answer.
TEST_F(AlarmThreadsTest, AConfirmedTransitionKeepsTheTimeOfItsRequest) {
    CTestEngine engine;
    SetAlarmScriptEngine(&engine);
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\"", u"<Style SupportAck=\"0\" SupportReset=\"0\"/>")));
    m_manager.GetDefinitions().front()->Thresholds.front()->Code =
        new CTestCode(u"Sub OnSetAlarm(bSet As Boolean, bRet As Boolean)\nEnd Sub\n");
    Start();
    const auto seconds = [](const SYSTEMTIME& t) {
        return ((t.wDay * 24 + t.wHour) * 60 + t.wMinute) * 60 + t.wSecond;
    };
    const auto now = [] {
        SYSTEMTIME t;
        GetLocalTime(&t);
        return t;
    };
    struct Case {
        double value;
        int status;
        int calls;
    };
    for (const Case c : {Case{60, enum_ALARMON, 1}, Case{10, enum_NOALARM, 2}}) {
        SCOPED_TRACE(c.value);
        engine.hold = true;
        const int before = seconds(now());
        Set(u"Level", c.value);
        ASSERT_TRUE(testutil::WaitUntil([&] { return engine.calls[ALARM_EVENT_SET] >= c.calls; }, 10000));
        const int asked = seconds(now());
        // The answer comes in a later second than the request.
        ASSERT_TRUE(testutil::WaitUntil([&] { return seconds(now()) > asked; }, 3000));
        engine.hold = false;
        ASSERT_TRUE(WaitStatus(c.status));
        const ThresholdState state = Threshold()->GetState();
        const int stamped = seconds(c.status == enum_ALARMON ? state.timeOn : state.timeOff);
        EXPECT_GE(stamped, before);
        EXPECT_LE(stamped, asked);
        ASSERT_TRUE(testutil::WaitUntil([&] { return int(m_project.Records().size()) == c.calls; }, 10000));
        EXPECT_EQ(seconds(m_project.Records().back().time), stamped);
    }
    Stop();  // before the engine goes
}

TEST_F(AlarmThreadsTest, ACommentedAcknowledgeHandsTheMainWindowAHandleNotTheThreshold) {
    // Seen in the window's procedure: the fixture's waits pump this thread.
    testutil::RecordingWindow frame(WM_APP_ACK_COMMENT);
    ASSERT_NE(frame.Handle(), nullptr);
    m_project.mainWindow = frame.Handle();
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\"", u"<Style SupportAck=\"1\" CommentOnAck=\"1\"/>")));
    Start();
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    m_manager.AckAlarms({Threshold()}, false, nullptr, nullptr, false, nullptr);

    const bool posted = testutil::PumpUntil([&] { return !frame.Received().empty(); }, 30000);
    ASSERT_TRUE(posted);
    // The request for this threshold comes first; the end of the queue's
    // work may follow with an empty one.
    const auto [wParam, lParam] = frame.Received().front();
    EXPECT_EQ(wParam, WPARAM(Threshold()->GetHandle()));
    EXPECT_EQ(lParam, LPARAM(Threshold()->GetState().transactionId));
    EXPECT_EQ(m_manager.FindThreshold(DWORD(wParam)), Threshold());
    EXPECT_EQ(m_manager.FindThreshold(DWORD(wParam) + 1000), nullptr);
    // The acknowledge waits for the comment.
    Sleep(200);
    EXPECT_EQ(Threshold()->GetStatus(), enum_ALARMON);
    Stop();
    m_manager.DeleteContents();
    // A handle that outlived its threshold finds nothing.
    EXPECT_EQ(m_manager.FindThreshold(DWORD(wParam)), nullptr);
    m_project.mainWindow = nullptr;
}

TEST_F(AlarmThreadsTest, AMissingDispatcherOrRecipientIsReported) {
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\"", kSmsAll) +
                     ThresholdXml(u"Lo", u"Threshold=\"20\"", u"<Recipient>Nobody</Recipient><SendSMS SendON=\"1\"/>"),
                 u"ThresholdExclusive=\"0\""));
    Start();
    Set(u"Level", 60);
    ASSERT_TRUE(testutil::WaitUntil(
        [&] { return testutil::CTestDatabase::SystemLines(u"Cannot start the alarm dispatcher") == 1; }, 10000));
    // The failed start names the program, once, however often it is tried.
    const char16_t* const failed =
        u"The alarm dispatcher program '\\NoSuchFolder\\Dispatcher.exe' cannot be started (system error 2)";
    EXPECT_TRUE(testutil::WaitUntil([&] { return testutil::CTestDatabase::SystemLines(failed) == 1; }, 10000));

    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str()));
    Set(u"Level", 10);
    Set(u"Level", 30);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            return testutil::CTestDatabase::SystemLines(
                       u"Dispatcher Alarm : Cannot find the recipient 'Nobody' for the alarm 'Pump - Lo : Level'") >= 1;
        },
        10000));
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(failed), 1);
}

// A restart with an acknowledged alarm: the state comes back from its file
// and stays while the variable still holds the value it had before the
// start (its driver has not read it yet); the first value written after the
// start decides. No OFF and new ON of the restored alarm in the history.
TEST_F(AlarmThreadsTest, ARestoredAlarmKeepsItsStateUntilAValueWrittenAfterTheStart) {
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\"")));
    Start();
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    Threshold()->AckAlarm(Threshold()->GetState().transactionId, nullptr, u"");
    ASSERT_TRUE(WaitStatus(enum_ALARMACK));
    ASSERT_TRUE(testutil::WaitUntil([&] { return StatusFile().find(">ACK</Status>") != std::string::npos; }, 10000));
    Stop();
    // The value the variable starts with, not the plant's.
    Set(u"Level", 0);
    const size_t before = m_project.Records().size();

    Start();
    // Without the hold the alarm thread's first look at the alarm, soon
    // after the start, would act on the 0 and turn it off; the hold keeps
    // it acknowledged over that time.
    EXPECT_FALSE(testutil::WaitUntil([&] { return Threshold()->GetStatus() != enum_ALARMACK; }, 2000))
        << Threshold()->GetStatus();
    Set(u"Level", 70);
    Set(u"Level", 10);  // now it goes off, once
    ASSERT_TRUE(testutil::WaitUntil([&] { return Threshold()->GetStatus() <= enum_ALARMOFFACKED; }, 10000))
        << Threshold()->GetStatus();
    // The log record follows the state change on the alarms' own thread.
    EXPECT_TRUE(testutil::WaitUntil([&] { return m_project.Records().size() > before; }, 10000));
    const std::vector<AlarmLogRecord> records = m_project.Records();
    std::vector<UINT> types;
    for (size_t i = before; i < records.size(); ++i) types.push_back(records[i].type);
    EXPECT_EQ(types, std::vector<UINT>{EVENT_ALARM_OFF_TYPE});
    EXPECT_EQ(Threshold()->GetState().totNumOn, 1u);

    // A value that stays as it was ends the wait after its bound.
    Stop();
    Set(u"Level", 60);
    Start();
    m_manager.GetRuntimeAlarms().front()->RestoredHoldMs = 200;
    ASSERT_TRUE(WaitStatus(enum_ALARMON));
    ASSERT_TRUE(testutil::WaitUntil([&] { return StatusFile().find(">ON</Status>") != std::string::npos; }, 10000));
    Stop();
    Set(u"Level", 10);
    Start();
    m_manager.GetRuntimeAlarms().front()->RestoredHoldMs = 200;
    EXPECT_EQ(Threshold()->GetStatus(), enum_ALARMON);
    EXPECT_TRUE(WaitStatus(enum_ALARMOFF, 5000));
}

// The device side of the test: a driver's requester, whose writes are the
// device's readings.
class CTestDriver : public CPropertyBaseUpdater, public CDriverRequester {
public:
    int GetObjectInfo(CString&, CString&, BOOL) override { return 0; }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }
};

// A restart with an acknowledged alarm whose condition went while the
// runtime was stopped: the driver's first reading ends the restored state,
// also when it is the value the variable started with (a stopped pump reads
// the 0 it starts with, which tells no change). A driver that cannot reach
// its device gives no reading: the restored state stays past the bound.
TEST_F(AlarmThreadsTest, ARestoredAlarmGoesOffAtTheDriversFirstGoodReadingAndStaysWithoutOne) {
    Load(Section(ThresholdXml(u"Hi", u"Threshold=\"50\"")));
    CTestDriver driver;
    auto read = [&](double value, WORD quality) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        ASSERT_TRUE(m_db[u"Level"]->SetValue(&v, &driver, TRUE, &quality));
    };
    // Acknowledged, then the condition goes while the runtime is stopped.
    auto prepare = [&] {
        Start();
        Set(u"Level", 60);
        ASSERT_TRUE(WaitStatus(enum_ALARMON));
        Threshold()->AckAlarm(Threshold()->GetState().transactionId, nullptr, u"");
        ASSERT_TRUE(WaitStatus(enum_ALARMACK));
        ASSERT_TRUE(
            testutil::WaitUntil([&] { return StatusFile().find(">ACK</Status>") != std::string::npos; }, 10000));
        Stop();
        Set(u"Level", 0);
    };
    auto restart = [&](DWORD holdMs) {
        Start();
        m_manager.GetRuntimeAlarms().front()->RestoredHoldMs = holdMs;
        ASSERT_EQ(Threshold()->GetStatus(), enum_ALARMACK);
    };

    // A stop while the state is held ends as any other.
    prepare();
    restart(600000);
    EXPECT_TRUE(testutil::StopAndWait(m_manager, 10000));

    // The bound is far: only the reading can end the wait.
    restart(600000);
    const size_t before = m_project.Records().size();
    read(0, QUALITY_GOOD);
    EXPECT_TRUE(WaitStatus(enum_ALARMOFFACKED)) << Threshold()->GetStatus();
    EXPECT_TRUE(testutil::WaitUntil([&] { return m_project.Records().size() > before; }, 10000));
    std::vector<UINT> types;
    for (size_t i = before; i < m_project.Records().size(); ++i) types.push_back(m_project.Records()[i].type);
    EXPECT_EQ(types, std::vector<UINT>{EVENT_ALARM_OFF_TYPE});
    Stop();

    // No device: the driver marks the variable bad. The bound passes and the
    // restored state stays; the first good reading decides.
    prepare();
    restart(200);
    VARIANT none;
    VariantInit(&none);
    const WORD bad = QUALITY_BAD;
    ASSERT_TRUE(m_db[u"Level"]->SetValue(&none, &driver, TRUE, &bad));
    EXPECT_FALSE(testutil::WaitUntil([&] { return Threshold()->GetStatus() != enum_ALARMACK; }, 1500))
        << Threshold()->GetStatus();
    read(0, QUALITY_GOOD);
    EXPECT_TRUE(WaitStatus(enum_ALARMOFFACKED)) << Threshold()->GetStatus();
}

// Two starts on one data root: a pump alarm is on at the stop; a message on
// the stopped pump acknowledges it through its status variable. At the next
// start the input holds the 0 it starts with, which no device gave: neither
// alarm acts on it, so the restored ON is not acknowledged by the message's
// command. The device's first reading decides for both.
TEST_F(AlarmThreadsTest, AnInputNoDeviceReadYetAcknowledgesNoRestoredAlarm) {
    Load(u"<Alarms><AlarmList>"
         u"<Alarm><Name Variable=\"Running\" Device=\"Pump\">PumpRun</Name><ThresholdList>" +
         ThresholdXml(u"On", u"Condition=\"0\" Threshold=\"1\" VariableStatus=\"RunStatus\"",
                      u"<Style SupportAck=\"1\" SupportReset=\"0\"/>") +
         u"</ThresholdList></Alarm>"
         u"<Alarm><Name Variable=\"Running\" Device=\"Pump\">PumpWatch</Name><ThresholdList>" +
         ThresholdXml(u"Stopped", u"Condition=\"1\" Threshold=\"0\"",
                      u"<CommandsOn n0=\"&lt;CommandType variable=&quot;RunStatus.0&quot; action=&quot;0&quot; "
                      u"value=&quot;1&quot;&gt;Variable&lt;/CommandType&gt;\"/>"
                      u"<Style SupportAck=\"0\" SupportReset=\"0\"/>") +
         u"</ThresholdList></Alarm></AlarmList></Alarms>");
    CTestDriver driver;
    auto read = [&](double value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        const WORD good = QUALITY_GOOD;
        ASSERT_TRUE(m_db[u"Running"]->SetValue(&v, &driver, TRUE, &good));
    };
    auto threshold = [&](const char16_t* alarm) -> CAlarmThresholdObject* {
        for (CAlarmObject* a : m_manager.GetRuntimeAlarms())
            if (a->m_strName == alarm) return a->Thresholds.front();
        return nullptr;
    };
    auto statusOf = [&](const char16_t* alarm) { return threshold(alarm)->GetStatus(); };
    const std::string file = AlarmsFolder() + "/Plant_On_Pump_Running.alr";
    auto saved = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    Start();
    // Before any reading neither alarm acts on the 0 the input starts with.
    EXPECT_FALSE(testutil::WaitUntil([&] { return statusOf(u"PumpWatch") != enum_NOALARM; }, 500));
    read(1);
    ASSERT_TRUE(testutil::WaitUntil([&] { return statusOf(u"PumpRun") == enum_ALARMON; }, 10000));
    ASSERT_TRUE(testutil::WaitUntil([&] { return saved().find(">ON</Status>") != std::string::npos; }, 10000));
    Stop();

    // The next start: a database that no device has fed yet.
    Set(u"Running", 0);
    m_db[u"Running"]->DeviceFed = false;
    Start();
    ASSERT_EQ(statusOf(u"PumpRun"), enum_ALARMON);
    EXPECT_FALSE(testutil::WaitUntil([&] { return statusOf(u"PumpRun") != enum_ALARMON; }, 1500))
        << statusOf(u"PumpRun");
    EXPECT_EQ(statusOf(u"PumpWatch"), enum_NOALARM);
    EXPECT_EQ(testutil::Number(m_db[u"RunStatus"]), 64.0);  // ON, and no request
    // The reading of the stopped pump: the alarm goes off, the message comes
    // and its command acknowledges the alarm, which so ends.
    read(0);
    EXPECT_TRUE(testutil::WaitUntil([&] { return statusOf(u"PumpWatch") == enum_ALARMON; }, 10000));
    EXPECT_TRUE(testutil::WaitUntil([&] { return statusOf(u"PumpRun") == enum_NOALARM; }, 10000))
        << statusOf(u"PumpRun");
}

// A dispatcher that takes nothing (its queue is full and it reads no more):
// the stop waits a bounded time, says what it waits for, then keeps what is
// left with a message.
TEST_F(AlarmThreadsTest, AStopWithADispatcherThatReadsNothingEndsWithinItsBound) {
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str(), 3));
    Start();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", CString(("Message " + std::to_string(i)).c_str()),
                                                    u"Operators", 1));
    // Three records fill the queue; the fourth waits for room.
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.Header(xqueue::HDR_FREE_COUNT) == 0; }, 10000));
    const DWORD start = GetTickCount();
    Stop();
    const DWORD took = GetTickCount() - start;
    EXPECT_EQ(m_manager.GetDispatcherThread(), nullptr);
    EXPECT_LT(took, 6000u);
    EXPECT_GE(testutil::CTestDatabase::SystemLines(u"The alarm dispatcher could not be reached before the stop"), 1);
    // Every record of the ten messages is kept: those unread in the queue,
    // the one whose write timed out, and those never written.
    std::ifstream kept(plat::MapPath((u"\\" + m_queueName.Str() + u".kept").c_str()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(kept, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 40u);
    for (int i = 0; i < 10; ++i)
        for (int r = 0; r < 4; ++r)
            EXPECT_NE(lines[size_t(4 * i + r)].find("|Message " + std::to_string(i) + "|"), std::string::npos)
                << lines[size_t(4 * i + r)];
    std::lock_guard guard(m_project.lock);
    EXPECT_TRUE(std::any_of(m_project.progress.begin(), m_project.progress.end(), [](const CString& text) {
        return text.Find(u"Waiting for the alarm dispatcher to take") == 0;
    }));
}

// A stop before the dispatcher's queue is there keeps the records it could
// not hand over; the next start sends them first, once, and the file goes.
TEST_F(AlarmThreadsTest, AStopBeforeTheDispatcherIsThereKeepsTheRecordsForTheNextStart) {
    Start();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(
            m_manager.SendDispatcherMessage(u"sms", CString(("Kept " + std::to_string(i)).c_str()), u"Operators", 1));
    Stop();
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"records are kept in"), 1);
    const std::string kept = plat::MapPath((u"\\" + m_queueName.Str() + u".kept").c_str());
    ASSERT_TRUE(std::filesystem::exists(kept));

    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str()));
    Start();
    // Three operators each, in the order they were sent.
    const std::vector<std::u16string> entries = ReadEntries(server, 6);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_NE(entries[0].find(u"Kept 0"), std::u16string::npos);
    EXPECT_NE(entries[5].find(u"Kept 1"), std::u16string::npos);
    EXPECT_TRUE(testutil::WaitUntil([&] { return !std::filesystem::exists(kept); }, 10000));
    // The line follows the file's removal.
    EXPECT_TRUE(testutil::WaitUntil(
        [] { return testutil::CTestDatabase::SystemLines(u"kept alarm dispatcher records have been sent") >= 1; },
        10000));
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"kept alarm dispatcher records have been sent"), 1);
}

// A write the queue refuses (its server has gone: error 11) keeps its record
// and those after it in the same dispatch: once a dispatcher serves again
// they reach it first, in order, each once.
TEST_F(AlarmThreadsTest, AWriteThatFailsKeepsItsRecords) {
    auto server = std::make_unique<dispatcher::CQueueServer>();
    ASSERT_TRUE(server->Create(m_queueName.Str()));
    Start();
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"First", u"Operators", 1));
    ASSERT_EQ(ReadEntries(*server, 4).size(), 4u);
    server.reset();
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"Second", u"Operators", 1));
    ASSERT_TRUE(testutil::WaitUntil(
        [] { return testutil::CTestDatabase::SystemLines(u"records the alarm dispatcher did not take are kept") == 1; },
        10000));
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"The Alarm dispatcher returned the error '11'"), 1);
    server = std::make_unique<dispatcher::CQueueServer>();
    ASSERT_TRUE(server->Create(m_queueName.Str()));
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"Third", u"Operators", 1));
    const std::vector<std::u16string> entries = ReadEntries(*server, 8);
    ASSERT_EQ(entries.size(), 8u);
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_NE(entries[i].find(i < 4 ? u"|Second|" : u"|Third|"), std::u16string::npos) << plat::ToUtf8(entries[i]);
    std::vector<uint8_t> more;
    EXPECT_FALSE(server->Read(more, 1500)) << plat::ToUtf8(dispatcher::EntryText(more));
}

// A dispatcher that reads nothing (hung) and that this runtime did not
// start: said once, its records wait in its queue; when it reads again
// every record reaches it once, in order.
TEST_F(AlarmThreadsTest, ADispatcherThatReadsNothingIsSaidOnce) {
    m_manager.DispatcherStallMs = 300;
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str()));
    Start();
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"One", u"Operators", 1));
    const auto hung = [] {
        return testutil::CTestDatabase::SystemLines(
            u"Dispatcher Alarm : the alarm dispatcher has read nothing for 0.3 s: its records wait in its queue");
    };
    ASSERT_TRUE(testutil::WaitUntil([&] { return hung() == 1; }, 10000));
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"Two", u"Operators", 1));
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.Header(xqueue::HDR_MESSAGES) == 8; }, 10000));
    // Watched for more than the bound again: still one line.
    EXPECT_FALSE(testutil::WaitUntil([&] { return hung() > 1; }, 1500));
    const std::vector<std::u16string> entries = ReadEntries(server, 8);
    ASSERT_EQ(entries.size(), 8u);
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_NE(entries[i].find(i < 4 ? u"|One|" : u"|Two|"), std::u16string::npos) << plat::ToUtf8(entries[i]);
    std::vector<uint8_t> more;
    EXPECT_FALSE(server.Read(more, 1500)) << plat::ToUtf8(dispatcher::EntryText(more));
}

// The kept file belongs to the data root: a start under another instance
// name (whose queue has another name) sends what the first one kept, and a
// file named after the first instance's queue, as earlier versions kept it,
// too.
TEST_F(AlarmThreadsTest, KeptRecordsReachADispatcherStartedUnderAnotherInstanceName) {
    m_manager.DispatcherQueueName.Empty();
    const std::string instance = "AlarmTestInstance" + std::to_string(getpid());
    setenv("SHMI_INSTANCE_MUTEX", (instance + "A").c_str(), 1);
    Start();
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"Kept", u"Operators", 1));
    Stop();
    EXPECT_TRUE(std::filesystem::exists(plat::MapPath(u"\\AlrmDsptchMessages.kept")));
    setenv("SHMI_INSTANCE_MUTEX", (instance + "B").c_str(), 1);
    const std::u16string legacy = u"\\" + xqueue::InstanceQueueName(u"AlrmDsptchMessages") + u".kept";
    {
        std::ofstream old(plat::MapPath(legacy), std::ios::binary);
        old << "sms|Legacy|1||||||||||||||0\n";
    }
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(xqueue::InstanceQueueName(u"AlrmDsptchMessages")));
    Start();
    const std::vector<std::u16string> entries = ReadEntries(server, 5);
    unsetenv("SHMI_INSTANCE_MUTEX");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_NE(entries[0].find(u"|Legacy|"), std::u16string::npos) << plat::ToUtf8(entries[0]);
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_NE(entries[i].find(u"|Kept|"), std::u16string::npos) << plat::ToUtf8(entries[i]);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            return !std::filesystem::exists(plat::MapPath(u"\\AlrmDsptchMessages.kept")) &&
                   !std::filesystem::exists(plat::MapPath(legacy));
        },
        10000));
}

// ---- Records the queue can never take, and kept files that are damaged ------------------

class DispatcherRefusalsTest : public AlarmThreadsTest {
protected:
    DispatcherRefusalsTest() {
        // A user without phone or address: the smallest record, which the
        // queue's bound is checked by when a message is queued.
        m_project.AddUser(u"bare", u"Nobody");
        AlarmRecipientUser& bare = m_project.users[u"bare"].record;
        bare.countryCode.Empty();
        bare.areaCode.Empty();
        bare.phoneNumber.Empty();
        bare.email.Empty();
    }
    std::string KeptPath() const { return plat::MapPath((u"\\" + m_queueName.Str() + u".kept").c_str()); }
    CString Record(const CString& text) {
        return CAlarmDispatcherThread::FormatRecord(u"sms", text, 1, CString(), u"bare",
                                                    &m_project.users[u"bare"].record);
    }
    // A text of n characters that starts with words.
    static CString Text(const char16_t* words, size_t n) {
        std::u16string text(words);
        text.resize(std::max(n, text.size()), u'x');
        return CString(text.c_str());
    }
    // No further entry reaches the server within a second.
    void ExpectNoMore(dispatcher::CQueueServer& server) {
        std::vector<uint8_t> more;
        EXPECT_FALSE(server.Read(more, 1000)) << plat::ToUtf8(dispatcher::EntryText(more)).substr(0, 200);
    }
    void RemoveKeptFiles() {
        for (const char* suffix : {"", ".unsent", ".unreadable", ".unreadable2"})
            std::filesystem::remove_all(KeptPath() + suffix);
    }
    void TearDown() override {
        AlarmThreadsTest::TearDown();
        RemoveKeptFiles();
    }
};

// Messages that wait for a dispatcher that is not there stop at their
// bound: the oldest are kept and the script's call answers False for the
// newer ones, said once; once the dispatcher serves, the kept ones reach it
// in order and the count of the dropped ones is said.
TEST_F(DispatcherRefusalsTest, WaitingMessagesStopAtTheirBound) {
    Start();
    // The first message makes the thread.
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"Wait 0", u"bare", 1));
    auto* thread = static_cast<CAlarmDispatcherThread*>(m_manager.GetDispatcherThread());
    ASSERT_NE(thread, nullptr);
    thread->CustomLimit.MaxEntries = 2;
    const std::vector<bool> taken = {true, true, false, false};
    for (size_t i = 1; i < taken.size(); ++i)
        EXPECT_EQ(m_manager.SendDispatcherMessage(u"sms", CString(("Wait " + std::to_string(i)).c_str()), u"bare", 1),
                  taken[i])
            << i;
    EXPECT_TRUE(testutil::WaitUntil(
        [] {
            return testutil::CTestDatabase::SystemLines(
                       u"The queue of the alarm dispatcher's messages has reached its bound of 2 entries") == 1;
        },
        10000));
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str()));
    const std::vector<std::u16string> entries = ReadEntries(server, 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].find(u"|Wait 0|"), std::u16string::npos);
    EXPECT_NE(entries[1].find(u"|Wait 1|"), std::u16string::npos);
    ExpectNoMore(server);
    EXPECT_TRUE(testutil::WaitUntil(
        [] {
            return testutil::CTestDatabase::SystemLines(
                       u"The queue of the alarm dispatcher's messages has drained; 2 entries were dropped") == 1;
        },
        10000));
    EXPECT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"After", u"bare", 1));
    ASSERT_EQ(ReadEntries(server, 1).size(), 1u);
    Stop();
}

// The largest record the dispatcher's queue takes reaches it whole; one more
// character and the script's call answers False, with one line that names
// the message by its first words (not all of it), and nothing is kept that
// would hold the records after it.
TEST_F(DispatcherRefusalsTest, AMessageLongerThanTheQueueTakesIsRefusedWhenQueued) {
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str()));
    Start();
    const auto entryBytes = [&](size_t n) {
        return CAlarmDispatcherThread::EntryBytes(Record(Text(u"Shift report ", n)));
    };
    size_t fits = (xqueue::kDispatcherMaxMessage - entryBytes(0)) / 2;
    while (entryBytes(fits) > xqueue::kDispatcherMaxMessage) --fits;
    while (entryBytes(fits + 1) <= xqueue::kDispatcherMaxMessage) ++fits;
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", Text(u"Shift report ", fits), u"bare", 1));
    EXPECT_FALSE(m_manager.SendDispatcherMessage(u"sms", Text(u"Shift report ", fits + 1), u"bare", 1));
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"After", u"bare", 1));
    const std::vector<std::u16string> entries = ReadEntries(server, 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(m_raw[0].size(), entryBytes(fits));
    EXPECT_EQ(dispatcher::EntryText(m_raw[0]),
              CAlarmDispatcherThread::FormatEntry(Record(Text(u"Shift report ", fits)),
                                                  m_manager.GetDispatcherThread()->m_nThreadID)
                  .Str());
    EXPECT_NE(entries[1].find(u"|After|"), std::u16string::npos);
    ExpectNoMore(server);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"is longer than the alarm dispatcher's queue takes"), 1);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"the record sms for 'bare' 'Shift report xxxxxxxxxxxxxxxxxxxxxxxxxxx...'"),
              1);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(std::u16string(100, u'x').c_str()), 0);
    Stop();
    EXPECT_FALSE(std::filesystem::exists(KeptPath()));
}

// A queue smaller than the dispatcher's usual one, met only when the
// records are written: each record it cannot take is said once and
// dropped, the queue stays open and the next message goes out; the queue's
// bound then refuses such a message when it is queued.
TEST_F(DispatcherRefusalsTest, ARecordTheOpenQueueCannotTakeIsSaidOnceAndTheOthersGoOn) {
    Start();
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", Text(u"Long report ", 8000), u"Operators", 1));
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"Short", u"Operators", 1));
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str(), 8));
    const std::vector<std::u16string> entries = ReadEntries(server, 4);
    ASSERT_EQ(entries.size(), 4u);
    for (const std::u16string& entry : entries) EXPECT_NE(entry.find(u"|Short|"), std::u16string::npos);
    ExpectNoMore(server);
    // Its four records (three users and the group) are one refusal.
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"the record sms for 'Operators' 'Long report xxxxxxxxxxxxxxxxxxxxxxxxxxxx...' is longer"),
              1);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"The Alarm dispatcher returned the error"), 0);
    EXPECT_FALSE(m_manager.SendDispatcherMessage(u"sms", Text(u"Long report ", 8000), u"alpha", 1));
    Stop();
    EXPECT_FALSE(std::filesystem::exists(KeptPath()));
}

// A kept file that holds what can never be sent: its valid records reach
// the dispatcher, each refusal is said once, nothing damaged is sent, what
// was not sent is set aside beside it, and later dispatches go on.
TEST_F(DispatcherRefusalsTest, AKeptFileSendsItsValidRecordsAndSetsTheRestAside) {
    std::mt19937 random(94);
    std::string noise(3000, '\0');
    for (char& c : noise) c = char(random() & 0xFF);
    const std::string a = Record(u"Valid A").ToUtf8() + "\n", b = Record(u"Valid B").ToUtf8() + "\n";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        size_t valid;
        std::vector<const char16_t*> lines;
        const char* aside;
    };
    const auto write = [](const std::string& bytes) {
        return [bytes](const std::string& path) { std::ofstream(path, std::ios::binary) << bytes; };
    };
    const std::vector<Case> cases = {
        {"a refused record in front of valid ones",
         write(Record(Text(u"Shift report ", 40000)).ToUtf8() + "\n" + a + b),
         2,
         {u"the record sms for 'bare' 'Shift report xxxxxxxxxxxxxxxxxxxxxxxxxxx...' kept in",
          u"1 kept records the queue cannot take are set aside in"},
         ".unsent"},
        {"a file over its bound",
         write(a + std::string(4500000, 'z') + "\n" + b),
         2,
         {u"cannot be read (is larger than 4194304 bytes): it is set aside as", u"2 records read from it are sent"},
         ".unreadable"},
        {"a FIFO",
         [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         0,
         {u"cannot be read (is a FIFO): it is set aside as"},
         ".unreadable"},
        {"a folder",
         [](const std::string& path) { std::filesystem::create_directory(path); },
         0,
         {u"cannot be read (is a folder): it is set aside as"},
         ".unreadable"},
        {"random bytes", write(noise + "\n" + a), 1, {u"are not alarm dispatcher records and are not sent"}, ".unsent"},
        {"a cut line", write(a + "sms|Pla"), 1, {u"1 lines of"}, ".unsent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveKeptFiles();
        std::vector<int> before;
        for (const char16_t* line : c.lines) before.push_back(testutil::CTestDatabase::SystemLines(line));
        const int dropped = testutil::CTestDatabase::SystemLines(u"records dropped");
        c.make(KeptPath());
        dispatcher::CQueueServer server;
        ASSERT_TRUE(server.Create(m_queueName.Str()));
        m_raw.clear();
        Start();
        const std::vector<std::u16string> entries = ReadEntries(server, c.valid);
        ASSERT_EQ(entries.size(), c.valid);
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_NE(entries[i].find(i == 0 ? u"|Valid A|" : u"|Valid B|"), std::u16string::npos);
        ExpectNoMore(server);
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(testutil::WaitUntil(
                [&] { return testutil::CTestDatabase::SystemLines(c.lines[i]) == before[i] + 1; }, 5000))
                << plat::ToUtf8(c.lines[i]);
        EXPECT_TRUE(std::filesystem::exists(KeptPath() + c.aside));
        // Later dispatches are not held by it.
        ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"Later", u"alpha", 1));
        const std::vector<std::u16string> later = ReadEntries(server, 1);
        ASSERT_EQ(later.size(), 1u);
        EXPECT_NE(later[0].find(u"|Later|"), std::u16string::npos);
        Stop();
        EXPECT_FALSE(std::filesystem::exists(KeptPath()));
        EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"records dropped"), dropped);
    }
}

// A kept file that cannot be read (a FIFO in its place) does not make the
// records of a stop be dropped: it is set aside, they are kept, and the
// next start sends them.
TEST_F(DispatcherRefusalsTest, AnUnreadableKeptFileIsSetAsideAndTheStopsRecordsAreKeptForTheNextStart) {
    ASSERT_EQ(mkfifo(KeptPath().c_str(), 0600), 0);
    Start();
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"Kept", u"alpha", 1));
    Stop();
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"cannot be read (is a FIFO): it is set aside as"), 1);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"records dropped"), 0);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"1 records are kept in"), 1);
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str()));
    Start();
    const std::vector<std::u16string> entries = ReadEntries(server, 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find(u"|Kept|"), std::u16string::npos);
    ExpectNoMore(server);
    EXPECT_TRUE(testutil::WaitUntil([&] { return !std::filesystem::exists(KeptPath()); }, 10000));
}

// A message with line breaks stays one kept record: the next start sends it
// whole, not as pieces set aside as damaged.
TEST_F(DispatcherRefusalsTest, AKeptMessageWithLineBreaksIsSentWhole) {
    const CString text = u"Line one\nLine two\r\nEsc \x1B end";
    Start();
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", text, u"bare", 1));
    Stop();
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(m_queueName.Str()));
    Start();
    const std::vector<std::u16string> entries = ReadEntries(server, 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0],
              CAlarmDispatcherThread::FormatEntry(Record(text), m_manager.GetDispatcherThread()->m_nThreadID).Str());
    ExpectNoMore(server);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"are not alarm dispatcher records"), 0);
}

// Tick sources of the queue-call watch: each reading earlier than the last
// (every call begins "ahead" of the watcher's next tick), or ten minutes later.
std::atomic<ULONGLONG> g_ticks{1000000000000ull};
ULONGLONG EarlierTicks() { return g_ticks -= 1; }
ULONGLONG LaterTicks() { return g_ticks += 600000; }

// Environment variables set for a scope, then as they were.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::map<std::string, std::string> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Stops the dispatcher where it holds none of its queue's state locks: one
// stopped inside one holds every call on that object (each then fails after
// its bound), which is another test's case.
bool StopOutsideItsQueueLocks(pid_t dispatcher) {
    const std::u16string base = xqueue::BaseName(xqueue::InstanceQueueName(u"AlrmDsptchMessages"));
    for (int attempt = 0; attempt < 50; ++attempt) {
        kill(dispatcher, SIGSTOP);
        if (!testutil::WaitUntil([&] { return testproc::ProcessState(dispatcher) == 'T'; }, 10000)) return false;
        const bool held = plat::NamedStateLockHeld(xqueue::WriteMutexName(base)) ||
                          plat::NamedStateLockHeld(xqueue::ServerNotifyName(base)) ||
                          plat::NamedStateLockHeld(xqueue::ClientWriteName(base));
        if (!held) return true;
        kill(dispatcher, SIGCONT);
    }
    return false;
}

// The running child of this process with that program name; 0 when none.
pid_t ChildNamed(const std::string& name) { return testproc::ChildNamed(getpid(), name); }

// The watch of the queue calls with a tick source of the test, against the
// stand-in dispatcher this thread started and that then hangs (stopped):
// calls that begin just "ahead" of the watcher's tick are not held for
// 49.7 days, and the dispatcher is left alone; once the calls really last
// past the bound it is ended, with the time they lasted.
TEST_F(DispatcherRefusalsTest, TheQueueCallWatchEndsOnlyADispatcherThatHoldsACallPastItsBound) {
    const std::string program = plat::DataRoot() + "/Dispatcher";
    std::filesystem::remove(program);
    std::filesystem::create_symlink(SHMI_DISPATCHER_EXE, program);
    const std::string instance = "AlarmTestWatch" + std::to_string(getpid());
    // The program started finds this data root and instance's queue.
    const ScopedEnvironment environment({{"SHMI_INSTANCE_MUTEX", instance}, {"SHMI_ROOT", plat::DataRoot()}});
    m_manager.DispatcherQueueName.Empty();
    m_manager.DispatcherProgram = u"\\Dispatcher.exe";
    m_manager.DispatcherStartWaitMs = 10000;
    m_manager.DispatcherStallMs = 600000;  // the queue's own watch stays out of it
    Start();
    ASSERT_TRUE(m_manager.StartAlarmDispatcherThread());
    auto* thread = static_cast<CAlarmDispatcherThread*>(m_manager.GetDispatcherThread());
    ASSERT_NE(thread, nullptr);
    thread->Ticks = &EarlierTicks;
    pid_t dispatcher = 0;
    ASSERT_TRUE(testutil::WaitUntil([&] { return (dispatcher = ChildNamed("Dispatcher")) != 0; }, 20000));
    ASSERT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"First", u"bare", 1));
    ASSERT_TRUE(testutil::WaitUntil(
        [&] { return std::filesystem::exists(plat::DataRoot() + "/DispatcherRecords.txt"); }, 20000));
    ASSERT_TRUE(StopOutsideItsQueueLocks(dispatcher));
    // Its queue fills; every write after that waits for room inside a
    // queue call, until it times out (error 7) and the next pass tries
    // again.
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(
            m_manager.SendDispatcherMessage(u"sms", CString(("Held " + std::to_string(i)).c_str()), u"bare", 1));
    const auto timedOut = [] { return testutil::CTestDatabase::SystemLines(u"returned the error '7'"); };
    EXPECT_TRUE(testutil::WaitUntil([&] { return timedOut() >= 2; }, 30000));
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"has held its queue"), 0);
    EXPECT_EQ(ChildNamed("Dispatcher"), dispatcher);
    thread->Ticks = &LaterTicks;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] { return testutil::CTestDatabase::SystemLines(u"has held its queue for") == 1; }, 30000));
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"4294967"), 0);
    EXPECT_TRUE(testutil::WaitUntil([&] { return ChildNamed("Dispatcher") != dispatcher; }, 10000));
    if (ChildNamed("Dispatcher") == dispatcher) kill(dispatcher, SIGKILL);
    thread->Ticks = &GetTickCount64;
    Stop();
    std::filesystem::remove(program);
    std::filesystem::remove(plat::DataRoot() + "/DispatcherRecords.txt");
    std::filesystem::remove(plat::MapPath(u"\\AlrmDsptchMessages.kept"));
}

// The same watch against a dispatcher started by hand, whose queue the
// thread found: one stopped while it held one of the queue's
// synchronisation objects held the thread for good.
TEST_F(DispatcherRefusalsTest, TheQueueCallWatchEndsADispatcherStartedByHandThatHoldsACall) {
    const std::string program = plat::DataRoot() + "/Dispatcher";
    std::filesystem::remove(program);
    std::filesystem::create_symlink(SHMI_DISPATCHER_EXE, program);
    const std::string instance = "AlarmTestHandWatch" + std::to_string(getpid());
    const ScopedEnvironment environment({{"SHMI_INSTANCE_MUTEX", instance}, {"SHMI_ROOT", plat::DataRoot()}});
    m_manager.DispatcherQueueName.Empty();
    m_manager.DispatcherProgram = u"\\Dispatcher.exe";
    m_manager.DispatcherStallMs = 600000;  // the queue's own watch stays out of it
    const pid_t dispatcher = fork();
    if (dispatcher == 0) {
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(dispatcher, 0);
    // Mapped only: a client that came and went would end it.
    CXQueue probe;
    const std::u16string queue = xqueue::InstanceQueueName(u"AlrmDsptchMessages");
    const bool serving = testutil::WaitUntil(
        [&] {
            const bool mapped = probe.Map(queue.c_str()) == xqueue::XQ_OK &&
                                probe.Header(xqueue::HDR_SERVER_PROCESS) == uint32_t(dispatcher);
            probe.Close();
            return mapped;
        },
        20000);
    if (serving) {
        Start();
        EXPECT_TRUE(m_manager.SendDispatcherMessage(u"sms", u"First", u"bare", 1));
        EXPECT_TRUE(testutil::WaitUntil(
            [&] { return std::filesystem::exists(plat::DataRoot() + "/DispatcherRecords.txt"); }, 20000));
        auto* thread = static_cast<CAlarmDispatcherThread*>(m_manager.GetDispatcherThread());
        kill(dispatcher, SIGSTOP);
        if (thread) thread->Ticks = &LaterTicks;
        for (int i = 0; i < 80; ++i)
            m_manager.SendDispatcherMessage(u"sms", CString(("Held " + std::to_string(i)).c_str()), u"bare", 1);
        const CString ended(
            plat::FromUtf8("(process " + std::to_string(dispatcher) + ") has held its queue for").c_str());
        EXPECT_TRUE(testutil::WaitUntil([&] { return testutil::CTestDatabase::SystemLines(ended) == 1; }, 30000));
        EXPECT_TRUE(testutil::WaitUntil([&] { return !plat::IsProcessRunning(uint32_t(dispatcher)); }, 10000));
        if (thread) thread->Ticks = &GetTickCount64;
        Stop();
    }
    EXPECT_TRUE(serving);
    kill(dispatcher, SIGKILL);
    waitpid(dispatcher, nullptr, 0);
    std::filesystem::remove(program);
    std::filesystem::remove(plat::DataRoot() + "/DispatcherRecords.txt");
    std::filesystem::remove(plat::MapPath(u"\\AlrmDsptchMessages.kept"));
}

// How long the watcher counts a queue call as held: a call that began just
// after the watcher read its tick has lasted nothing (it was once counted
// as 49.7 days, and a healthy dispatcher was ended).
TEST(DispatcherCallWatchTest, ACallThatBeganAfterTheWatchersTickHasLastedNothing) {
    struct Case {
        ULONGLONG start, now, held;
    };
    const Case cases[] = {
        {1001, 1000, 0},  // began 1 ms "ahead"
        {1000, 1000, 0},  //
        {1000, 26000, 25000},  // held for 25 s
        {0xFFFFFFFFull, 0x100000005ull, 6},  // across the 32-bit tick's wrap
    };
    for (const Case& c : cases) EXPECT_EQ(CAlarmDispatcherThread::CallHeldMs(c.start, c.now), c.held) << c.start;
}

// The form of a kept record: what this runtime writes, with "|" in its
// text too, and what earlier versions kept; not a cut or damaged line.
TEST(DispatcherRecordFormTest, OnlyWholeRecordsHaveTheFormOfARecord) {
    AlarmRecipientUser user{u"alpha", u"39", u"02", u"555alpha", u"alpha@plant.example"};
    const std::string record =
        CAlarmDispatcherThread::FormatRecord(u"sms", u"Tank | high", 2, u"Operators", u"Operators", &user).ToUtf8();
    const std::string group =
        CAlarmDispatcherThread::FormatRecord(u"email", u"Plant~Tank~High", 2, u"Operators", u"Operators", nullptr)
            .ToUtf8();
    EXPECT_TRUE(CAlarmDispatcherThread::IsRecordForm(record));
    EXPECT_TRUE(CAlarmDispatcherThread::IsRecordForm(group));
    EXPECT_TRUE(CAlarmDispatcherThread::IsRecordForm("sms|Legacy|1||||||||||||||0"));
    for (const std::string& bad :
         {record.substr(0, 7), record.substr(0, record.size() - 1), std::string("sms|Pla"),
          std::string("sms|Text|x||||||||||||||0"), std::string("sms|Te\x01xt|1||||||||||||||0"),
          std::string("sms|Text|1||||||x||||||||0"), std::string("sms|Te\xC3xt|1||||||||||||||0"),
          std::string("|Text|1||||||||||||||0"), std::string("sms|Text|99999999999||||||||||||||0")})
        EXPECT_FALSE(CAlarmDispatcherThread::IsRecordForm(bad)) << bad;
}

// The default queue is the data root's own: another data root (another
// runtime on the machine) has another.
TEST(DispatcherQueueNameTest, EachDataRootHasItsOwnQueue) {
    const std::string saved = plat::DataRoot();
    plat::SetDataRoot("/tmp/shmi_root_a");
    const std::u16string a = xqueue::InstanceQueueName(u"AlrmDsptchMessages");
    EXPECT_EQ(xqueue::InstanceQueueName(u"AlrmDsptchMessages"), a);
    plat::SetDataRoot("/tmp/shmi_root_b");
    const std::u16string b = xqueue::InstanceQueueName(u"AlrmDsptchMessages");
    plat::SetDataRoot(saved);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(u"AlrmDsptchMessages_", 0), 0u);
    EXPECT_EQ(a.size(), b.size());
}

// ---- The queue ----------------------------------------------------------------------------

class XQueueTest : public ::testing::Test {
protected:
    std::u16string Name() const { return u"XQueueTest" + CString(std::to_string(getpid()).c_str()).Str(); }
};

TEST_F(XQueueTest, MessagesFillBlocksAsTheLayoutSays) {
    CXQueue client;
    EXPECT_EQ(client.Open(Name().c_str()), xqueue::XQ_ALREADY_OPEN);  // no server yet
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(Name(), 8, 128, 100));
    ASSERT_EQ(client.Open(Name().c_str()), xqueue::XQ_OK);
    EXPECT_EQ(server.Header(xqueue::HDR_CLIENTS), 1u);
    EXPECT_EQ(client.Open(Name().c_str()), xqueue::XQ_ALREADY_OPEN);

    std::vector<uint8_t> exact(100, 'a'), more(101, 'b'), message;
    ASSERT_EQ(client.Write(exact.data(), 100), xqueue::XQ_OK);
    EXPECT_EQ(server.Header(xqueue::HDR_FREE_COUNT), 7u);
    ASSERT_EQ(client.Write(more.data(), 101), xqueue::XQ_OK);
    EXPECT_EQ(server.Header(xqueue::HDR_FREE_COUNT), 5u);
    EXPECT_EQ(server.Header(xqueue::HDR_MESSAGES), 2u);
    EXPECT_EQ(server.Header(xqueue::HDR_LARGEST), 101u);
    ASSERT_TRUE(server.Read(message, 1000));
    EXPECT_EQ(message, exact);
    ASSERT_TRUE(server.Read(message, 1000));
    EXPECT_EQ(message, more);
    EXPECT_EQ(server.Header(xqueue::HDR_FREE_COUNT), 8u);

    std::vector<uint8_t> huge(7 * 128, 'c');
    EXPECT_EQ(client.Write(huge.data(), DWORD(huge.size())), xqueue::XQ_INVALID);
    EXPECT_EQ(client.Write(nullptr, 5), xqueue::XQ_INVALID);
    // Below the size bound but more than all eight blocks hold: refused, not
    // timed out at every try; what they hold fits.
    std::vector<uint8_t> all(8 * 100, 'e'), beyond(8 * 100 + 1, 'e');
    EXPECT_EQ(client.MaxMessageBytes(), 800u);
    EXPECT_EQ(client.Write(beyond.data(), DWORD(beyond.size())), xqueue::XQ_INVALID);
    ASSERT_EQ(client.Write(all.data(), DWORD(all.size())), xqueue::XQ_OK);
    ASSERT_TRUE(server.Read(message, 1000));
    EXPECT_EQ(message, all);
    client.FreeBlockPolls = 5;
    std::vector<uint8_t> big(6 * 100, 'd');
    ASSERT_EQ(client.Write(big.data(), DWORD(big.size())), xqueue::XQ_OK);
    EXPECT_EQ(client.Write(big.data(), DWORD(big.size())), xqueue::XQ_TIMEOUT);  // no room
    client.Close();
    EXPECT_EQ(server.Header(xqueue::HDR_CLIENTS), 0u);
}

TEST_F(XQueueTest, ADamagedHeaderIsAnErrorNotACrash) {
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(Name(), 4, 128, 100));
    // Without a server attached nothing is written.
    {
        HANDLE mapping =
            OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, xqueue::MappingName(xqueue::BaseName(Name())).c_str());
        ASSERT_NE(mapping, nullptr);
        auto* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        CXQueue client;
        ASSERT_EQ(client.Open(Name().c_str()), xqueue::XQ_OK);
        view[xqueue::HDR_SERVERS] = 0;
        uint8_t byte = 1;
        EXPECT_EQ(client.Write(&byte, 1), xqueue::XQ_NO_SERVER);
        view[xqueue::HDR_SERVERS] = 1;
        // A free list that points outside the queue.
        view[xqueue::HDR_FREE_HEAD] = 200;
        EXPECT_EQ(client.Write(&byte, 1), xqueue::XQ_NO_FREE_BLOCK);
        client.Close();
        // A block count beyond the mapping.
        view[xqueue::HDR_BLOCK_COUNT + 2] = 0x10;
        EXPECT_EQ(client.Open(Name().c_str()), xqueue::XQ_SYNC_OBJECT);
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }
}

}  // namespace
