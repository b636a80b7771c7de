// The automation objects of alarms and thresholds through IDispatch: members
// from a table, the checked setters, the status set without a transition,
// the command-list texts, the on-time, the hand-over of a destroyed owner;
// and the acknowledge through the status variable acting for the writer.
#include "platform/platform.h"

#include "runtime/alarms/AlarmAutomation.h"
#include "runtime/alarms/AlarmThread.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/alarms/AlarmTestSupport.h"

#include <thread>

using namespace alarmtest;

namespace {

using testutil::Call;
using testutil::Invoke;

// Level is the value the alarms watch. Status receives the state bits of a threshold that names it
// in VariableStatus.
const char16_t kVariables[] = u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                              u"<Variable><Name Type=\"4\" AreaType=\"1\">Status</Name></Variable>";
// Both flags together let one helper read properties and call methods without arguments, such as
// GetXMLSettings and GetTotNumOn.
constexpr WORD kGet = DISPATCH_PROPERTYGET | DISPATCH_METHOD;

double Get(IDispatch* object, const char16_t* name) {
    Call call;
    Invoke(call, object, name, kGet, {});
    EXPECT_EQ(call.hr, S_OK) << plat::ToUtf8(name);
    return call.Number();
}
CString GetText(IDispatch* object, const char16_t* name) {
    Call call;
    Invoke(call, object, name, kGet, {});
    EXPECT_EQ(call.hr, S_OK) << plat::ToUtf8(name);
    return call.Text();
}
// The code is taken from the exception details of the call and means something when the result is
// DISP_E_EXCEPTION. Other callers leave it out.
HRESULT Put(IDispatch* object, const char16_t* name, VARIANT value, WORD* code = nullptr) {
    Call call;
    Invoke(call, object, name, DISPATCH_PROPERTYPUT, {value});
    if (code) *code = call.error.wCode;
    return call.hr;
}
IDispatch* Object(IDispatch* object, const char16_t* name, std::initializer_list<VARIANT> args) {
    Call call;
    Invoke(call, object, name, DISPATCH_METHOD, args);
    if (call.result.vt != VT_DISPATCH || !call.result.pdispVal) return nullptr;
    // The extra reference belongs to the caller, who must release the returned object. A call that
    // yields no object gives null, which is how a failed lookup shows.
    call.result.pdispVal->AddRef();
    return call.result.pdispVal;
}

class AlarmAutomationTest : public AlarmFixture {
protected:
    AlarmAutomationTest() : AlarmFixture(kVariables) {}
    // Builds a started alarm on Level from the threshold XML and keeps it in m_alarm. A second
    // call destroys the alarm of the first, so pointers to it or its thresholds end there; the
    // tests that loop over cases fetch them anew each time round.
    CAlarmObject* Make(const CString& thresholds) {
        m_alarm.reset(ReadAlarm(&m_manager, u"<Name Variable=\"Level\" Device=\"Pump\">Tank</Name><ThresholdList>" +
                                                thresholds + u"</ThresholdList>"));
        EXPECT_TRUE(m_alarm->StartRuntime());
        return m_alarm.get();
    }
    // Declared before the alarm, so the alarm is destroyed while its manager still exists.
    CAlarmManager m_manager{&m_project};
    std::unique_ptr<CAlarmObject> m_alarm;
};

TEST_F(AlarmAutomationTest, AlarmMembersAndThresholdLookup) {
    CAlarmObject* alarm = Make(ThresholdXml(u"Hi", u"Threshold=\"50\"") + ThresholdXml(u"Hi", u"Threshold=\"80\"") +
                               ThresholdXml(u"Lo", u"Threshold=\"5\""));
    IDispatch* object = alarm->GetIDispatch(TRUE);
    EXPECT_EQ(GetText(object, u"Name"), CString(u"Tank"));
    EXPECT_EQ(GetText(object, u"DeviceName"), CString(u"Pump"));
    EXPECT_EQ(GetText(object, u"VariableName"), CString(u"Level"));
    // The scripting name is spelled Isterisis, while the field behind it is Hysteresis.
    EXPECT_EQ(Put(object, u"Isterisis", testutil::VR8(2.5)), S_OK);
    EXPECT_EQ(alarm->Hysteresis, 2.5);
    // True reads as -1, the value of VARIANT_TRUE, though a plain integer is accepted on writing,
    // as the 0 below shows.
    EXPECT_EQ(Get(object, u"Enabled"), -1);
    EXPECT_EQ(Put(object, u"Enabled", testutil::VI4(0)), S_OK);
    EXPECT_FALSE(alarm->IsEnabled());
    EXPECT_EQ(Put(object, u"EnableDispatchingVariableName", testutil::VBstr(u"Disp")), S_OK);
    EXPECT_EQ(alarm->EnableDispMsg, CString(u"Disp"));
    EXPECT_NE(GetText(object, u"GetXMLSettings").Find(u"<XMLSettings>"), -1);

    // Names match exactly; the first of two equal names wins.
    IDispatch* first = Object(object, u"GetAlarmThreshold", {testutil::VBstr(u"Hi")});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Get(first, u"Threshold"), 50.0);  // the list is sorted: Lo, Hi 50, Hi 80
    EXPECT_EQ(Object(object, u"GetAlarmThreshold", {testutil::VBstr(u"hi")}), nullptr);
    // The way back from a threshold leads to the very same automation object, now with one more
    // reference, so back and object are each released.
    IDispatch* back = Object(first, u"GetAlarmObject", {});
    EXPECT_EQ(back, object);
    back->Release();
    first->Release();
    object->Release();
}

// A script's change of a running alarm of one threshold takes effect at
// its next evaluation: an alarm that nothing held back evaluates without
// the general walk, and each of these settings must send it back there.
TEST_F(AlarmAutomationTest, ARunningAlarmFollowsItsSettingsChangedByAScript) {
    struct Case {
        const char* name;
        bool onThreshold;  // a threshold's member, else the alarm's
        const char16_t* member;
        VARIANT value;
        WORD quality;  // of the sample fed after the change
        double fed;  // the alarm went on at 60 and off at 10 before
        int status;  // the threshold's after it
        bool delayRunning;
    } cases[] = {
        {"a delay holds the ON back", true, u"SecDelay", testutil::VI4(5), QUALITY_GOOD, 60, enum_ALARMOFF, true},
        {"a disabled alarm stays off", false, u"Enabled", testutil::VI4(0), QUALITY_GOOD, 60, enum_ALARMOFF, false},
        {"a bad sample counts once any quality does", false, u"AlarmOnQualityGood", testutil::VI4(0), QUALITY_BAD, 60,
         enum_ALARMON, false},
        {"a rate condition compares with the reference", true, u"Condition", testutil::VI4(enum_AC_RATECHANGEMAJOR),
         QUALITY_GOOD, 30, enum_ALARMON, false},
    };
    // Each case starts from a fresh alarm and takes it through one ON and one OFF before the
    // setting changes, so the change meets an alarm that has already been running without
    // hindrance.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAlarmObject* alarm = Make(ThresholdXml(u"Hi", u"Threshold=\"50\""));
        CAlarmThresholdObject* t = alarm->Thresholds.front();
        // Writes the sample with an explicit quality and evaluates on the test's own thread, so
        // the status can be checked right after the call without waiting.
        auto feed = [&](double value, WORD quality) {
            CComVariant v(value);
            ASSERT_TRUE(m_db[u"Level"]->SetValue(&v, nullptr, FALSE, &quality));
            alarm->Evaluate();
        };
        feed(60, QUALITY_GOOD);
        EXPECT_EQ(t->GetStatus(), enum_ALARMON);
        feed(10, QUALITY_GOOD);
        EXPECT_EQ(t->GetStatus(), enum_ALARMOFF);
        IDispatch* object = c.onThreshold ? t->GetIDispatch(TRUE) : alarm->GetIDispatch(TRUE);
        EXPECT_EQ(Put(object, c.member, c.value), S_OK);
        object->Release();
        // In the delay case 60 is above the limit of 50, yet the threshold stays off with its
        // delay running. In the rate case 30 is below 50, so a plain comparison with the limit
        // would leave it off; the ON shows that the new condition was used.
        feed(c.fed, c.quality);
        EXPECT_EQ(t->GetStatus(), c.status);
        EXPECT_EQ(t->DelayRunning(), c.delayRunning);
    }
}

// The one-threshold road reads its alarm's copy of the first threshold's
// settings: each setting a script changes while the alarm runs is what the
// next ON and its record take.
TEST_F(AlarmAutomationTest, TheOneThresholdRoadTakesTheSettingsAScriptChanges) {
    // The targets start at 7 and become 6 without Print. For the raised limit the expected record
    // is the OFF left by the value 10, because 60 no longer reaches 70 and nothing new is written.
    struct Case {
        const char* name;
        const char16_t* member;
        VARIANT value;
        double fed;  // after ON at 60 and OFF at 10
        int status;
        DWORD severity;  // of the last record
        UINT targets;
        UINT type;
    } cases[] = {
        {"a raised limit", u"Threshold", testutil::VR8(70), 60, enum_ALARMOFF, 1, 7, EVENT_ALARM_OFF_TYPE},
        {"a minor condition", u"Condition", testutil::VI4(enum_AC_MINOR), 5, enum_ALARMON, 1, 7, EVENT_ALARM_ON_TYPE},
        {"a severity", u"Severity", testutil::VI4(9), 60, enum_ALARMON, 9, 7, EVENT_ALARM_ON_TYPE},
        {"no print", u"Print", testutil::VBool(false), 60, enum_ALARMON, 1, 6, EVENT_ALARM_ON_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAlarmObject* alarm = Make(ThresholdXml(u"Hi", u"Threshold=\"50\""));
        CAlarmThresholdObject* t = alarm->Thresholds.front();
        auto feed = [&](double value) {
            Set(u"Level", value);
            alarm->Evaluate();
        };
        feed(60);
        feed(10);
        ASSERT_EQ(t->GetStatus(), enum_ALARMOFF);
        IDispatch* object = t->GetIDispatch(TRUE);
        EXPECT_EQ(Put(object, c.member, c.value), S_OK);
        object->Release();
        // Counted after the ON and OFF of the preparation, so the difference below belongs to the
        // one value fed after the change.
        const size_t before = m_project.Records().size();
        feed(c.fed);
        EXPECT_EQ(t->GetStatus(), c.status);
        const std::vector<AlarmLogRecord> records = m_project.Records();
        // The raised limit makes no new ON.
        ASSERT_EQ(records.size(), before + (c.status == enum_ALARMON ? 1 : 0));
        EXPECT_EQ(records.back().severity, c.severity);
        EXPECT_EQ(records.back().targets, c.targets);
        EXPECT_EQ(records.back().type, c.type);
    }
}

// One expected number serves two checks: what the member reads back through IDispatch and what the
// field lambda finds in the threshold itself. The second catches a getter and setter that agree
// with each other but miss the real setting. An empty lambda skips it.
struct MemberCase {
    const char16_t* name;
    VARIANT value;
    double expected;
    std::function<double(CAlarmThresholdObject&)> field;
};

TEST_F(AlarmAutomationTest, ThresholdMembersFromATable) {
    CAlarmThresholdObject* t = Make(ThresholdXml(u"Hi", u"Threshold=\"50\" VariableStatus=\"Status\""))->Thresholds[0];
    IDispatch* object = t->GetIDispatch(TRUE);
    // Boolean members read as -1 or 0, and the lambdas turn the stored flags into the same
    // numbers. The cases run on one threshold and their values stay set, which the check of
    // Condition after the loop relies on.
    const MemberCase cases[] = {
        {u"Severity", testutil::VI4(7), 7, [](CAlarmThresholdObject& x) { return double(x.Severity.load()); }},
        {u"Threshold", testutil::VR8(12.5), 12.5, [](CAlarmThresholdObject& x) { return x.Threshold.load(); }},
        {u"SecDelay", testutil::VI4(3), 3, [](CAlarmThresholdObject& x) { return double(x.SecDelay); }},
        {u"BackColor", testutil::VI4(255), 255, [](CAlarmThresholdObject& x) { return double(x.BackColor); }},
        {u"Condition", testutil::VI4(6), 6, [](CAlarmThresholdObject& x) { return double(x.Condition); }},
        {u"SupportAcknowledge", testutil::VI4(0), 0,
         [](CAlarmThresholdObject& x) { return x.HasOption(ALARM_OPT_SUPPORT_ACK) ? 1.0 : 0.0; }},
        {u"DateTimeFromTimeStamp", testutil::VBool(true), -1,
         [](CAlarmThresholdObject& x) { return x.HasOption(ALARM_OPT_VAR_TIMESTAMP) ? -1.0 : 0.0; }},
        {u"SendSMSEnabledACK", testutil::VBool(true), -1,
         [](CAlarmThresholdObject& x) { return x.SendSMS[SEND_ACK] ? -1.0 : 0.0; }},
        {u"SendMailEnabledOFF", testutil::VBool(true), -1,
         [](CAlarmThresholdObject& x) { return x.SendEmail[SEND_OFF] ? -1.0 : 0.0; }},
        {u"Beep", testutil::VBool(false), 0, [](CAlarmThresholdObject& x) { return x.BeepEnabled ? -1.0 : 0.0; }},
        {u"CommentOnAck", testutil::VBool(true), -1,
         [](CAlarmThresholdObject& x) { return x.CommentOnAck ? -1.0 : 0.0; }},
        // Unsupported members read false and ignore writes.
        {u"SendFaxEnabledON", testutil::VBool(true), 0, nullptr},
        {u"SpeechEnabled", testutil::VBool(true), 0, nullptr},
        {u"RepeatSpeechEverySec", testutil::VI4(5), 0, nullptr},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.name));
        EXPECT_EQ(Put(object, c.name, c.value), S_OK);
        EXPECT_EQ(Get(object, c.name), c.expected);
        if (c.field) {
            EXPECT_EQ(c.field(*t), c.expected);
        }
    }
    EXPECT_EQ(Put(object, u"AlarmArea", testutil::VBstr(u"Boiler")), S_OK);
    EXPECT_EQ(t->Area, CString(u"Boiler"));

    // Checked values keep the field.
    WORD code = 0;
    // 7 is refused with code 87, the Win32 ERROR_INVALID_PARAMETER, and Condition keeps the 6 that
    // the table wrote.
    EXPECT_EQ(Put(object, u"Condition", testutil::VI4(7), &code), DISP_E_EXCEPTION);
    EXPECT_EQ(code, 87);
    EXPECT_EQ(t->Condition, 6);
    EXPECT_EQ(Put(object, u"Status", testutil::VI4(5), &code), DISP_E_EXCEPTION);
    // The on-time is readable, but a write to it raises an exception, unlike the unsupported
    // members above, which accept a write and ignore it.
    EXPECT_EQ(Put(object, u"TotalTimeOn", testutil::VR8(1)), DISP_E_EXCEPTION);

    // Print and Log choose the log targets beside the output window.
    EXPECT_EQ(Put(object, u"Print", testutil::VBool(false)), S_OK);
    EXPECT_EQ(Put(object, u"Log", testutil::VBool(true)), S_OK);
    // With Print off and Log on the value is 6, the same as in the records of the "no print" case
    // above.
    EXPECT_EQ(t->LogTargets, 6);

    // A status set shows at once, without a transition, a log or a count;
    // the status variable goes from one state to the next in one step.
    const size_t records = m_project.Records().size();
    // Attached before the first status is set, so it sees the whole sequence from here on.
    CStatusBitsWatcher watcher(m_db[u"Status"]);
    EXPECT_EQ(Put(object, u"Status", testutil::VI4(enum_ALARMON)), S_OK);
    EXPECT_EQ(t->GetStatus(), enum_ALARMON);
    EXPECT_EQ(m_project.Records().size(), records);
    EXPECT_EQ(Get(object, u"GetTotNumOn"), 0);
    // 64 is 0x40, the bit of the ON state.
    EXPECT_EQ(testutil::Number(m_db[u"Status"]), 64.0);
    EXPECT_EQ(Put(object, u"Status", testutil::VI4(enum_ALARMACK)), S_OK);
    EXPECT_EQ(Put(object, u"Status", testutil::VI4(enum_ALARMOFF)), S_OK);
    // ON is 0x40, acknowledged 0x80 and OFF 0x10. A variable that was cleared first and set
    // afterwards, or that held two states at once, would add entries to this list.
    EXPECT_EQ(watcher.States(), (std::vector<unsigned>{0x40, 0x80, 0x10}));
    EXPECT_EQ(Get(object, u"TotalTimeOn"), 0);
    object->Release();
}

TEST_F(AlarmAutomationTest, CommandListTextsAndTimes) {
    CAlarmThresholdObject* t = Make(ThresholdXml(u"Hi", u"Threshold=\"50\""))->Thresholds[0];
    IDispatch* object = t->GetIDispatch(TRUE);
    // A threshold without commands still gives a complete document with an empty list element, so
    // a script can take the text as its pattern.
    const CString empty = GetText(object, u"CommandListOn");
    EXPECT_NE(empty.Find(u"<Commands>"), -1);
    EXPECT_NE(empty.Find(u"<CommandList/>"), -1) << plat::ToUtf8(empty.Str());
    EXPECT_EQ(Put(object, u"CommandListAck",
                  testutil::VBstr(u"<Commands><CommandList n0=\"&lt;CommandType&gt;Help&lt;/CommandType&gt;\" "
                                  u"n1=\"b\"/></Commands>")),
              S_OK);
    // Each attribute n0, n1 and so on is one command, in order. The first holds escaped markup as
    // its value, which must not be mistaken for elements of the list.
    ASSERT_EQ(t->Commands[CMDLIST_ACK].GetCount(), 2);
    EXPECT_EQ(t->Commands[CMDLIST_ACK].GetTail(), CString(u"b"));
    EXPECT_NE(GetText(object, u"CommandListAck").Find(u"n1=\"b\""), -1);
    // Without the root element the list stays.
    EXPECT_EQ(Put(object, u"CommandListAck", testutil::VBstr(u"<Other/>")), S_OK);
    EXPECT_EQ(t->Commands[CMDLIST_ACK].GetCount(), 2);
    EXPECT_EQ(Put(object, u"CommandListAck", testutil::VBstr(u"<Commands/>")), S_OK);
    // An empty root element clears the list, whereas a text with another root is accepted with
    // S_OK and changes nothing.
    EXPECT_EQ(t->Commands[CMDLIST_ACK].GetCount(), 0);

    DATE date = 0;
    plat::DateFromParts(2024, 3, 3, 14, 5, 9, 0, date);
    EXPECT_EQ(Put(object, u"DateTimeON", testutil::VDate(date)), S_OK);
    EXPECT_EQ(Put(object, u"DateTimeOnMs", testutil::VI2(250)), S_OK);
    // The date compares exactly although 250 milliseconds were set after it: the milliseconds are
    // a member of their own and do not show up in DateTimeON.
    EXPECT_EQ(Get(object, u"DateTimeON"), date);
    EXPECT_EQ(Get(object, u"DateTimeOnMs"), 250);
    EXPECT_EQ(t->GetState().timeOn.wHour, 14);

    // On since a minute ago: the on-time counts that minute.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    DATE current = 0;
    plat::SystemTimeToDateMs(now, current);
    // A DATE counts days, so one minute is 60 / 86400. The upper bound of 62 below leaves two
    // seconds for the clock to move on between this write and the read.
    EXPECT_EQ(Put(object, u"LastTotalTimeOn", testutil::VDate(current - 60.0 / 86400.0)), S_OK);
    const double onTime = Get(object, u"TotalTimeOn");
    EXPECT_GE(onTime, 60);
    EXPECT_LE(onTime, 62);
    object->Release();
}

TEST_F(AlarmAutomationTest, ADestroyedThresholdIsHandedToItsObject) {
    CAlarmThresholdObject* t = Make(ThresholdXml(u"Hi", u"Threshold=\"50\""))->Thresholds[0];
    IDispatch* object = t->GetIDispatch(TRUE);
    IDispatch* alarm = m_alarm->GetIDispatch(TRUE);
    // The test still holds a reference to both automation objects, so these outlive the alarm
    // configuration they stand for.
    m_alarm.reset();  // the alarm configuration goes away
    Call refused;
    Invoke(refused, object, u"Name", kGet, {});
    // A call after the owner has gone is answered with an error instead of reaching for the
    // alarm's data.
    EXPECT_EQ(refused.hr, E_UNEXPECTED);
    Invoke(refused, alarm, u"Name", kGet, {});
    EXPECT_EQ(refused.hr, E_UNEXPECTED);
    // Read after the alarm was reset and before the release: the threshold is still counted here
    // although its alarm is gone, and the last reference to its object takes it along.
    const UINT live = CAlarmThresholdObject::GetLiveCount();
    object->Release();  // the threshold goes with its object
    EXPECT_EQ(CAlarmThresholdObject::GetLiveCount(), live - 1);
    alarm->Release();
}

// The user logged on for the writing thread, as the user manager keeps one per thread.
class CThreadUserProject : public CTestAlarmProject {
public:
    using CTestAlarmProject::CTestAlarmProject;
    CString GetActiveUserName() override { return threadUser; }
    // Each thread has its own copy, empty until that thread sets it. A name set by the writer
    // therefore cannot be read from the test's thread or from an alarm thread.
    static thread_local CString threadUser;
};
thread_local CString CThreadUserProject::threadUser;

TEST(StatusVariableTest, AcknowledgeAndResetActForTheWriter) {
    testutil::ScopedDataRoot root("alarmwriter");
    std::filesystem::create_directories(root.Path() + "/ALARMS");
    testutil::CTestDatabase db(kVariables);
    CThreadUserProject project(db.db.get());
    project.AddUser(u"anna", u"Operators");
    CTestCommandHost host(db.db.get());
    // The host lives on this test's stack and is registered by pointer, so it is withdrawn at the
    // end before it goes out of scope.
    SetCommandHost(&host);
    CAlarmManager manager(&project);
    markup::CMarkupArchive ar(0);
    ar.SetDoc((u"<Alarms><AlarmList><Alarm><Name Variable=\"Level\">Tank</Name><ThresholdList>" +
               ThresholdXml(u"Hi", u"Threshold=\"50\" VariableStatus=\"Status\"") +
               u"</ThresholdList></Alarm></AlarmList></Alarms>")
                  .GetString());
    ar.FindElem(u"Alarms");
    // LoadDefinitions is called with the archive inside the Alarms element, so the position has to
    // be set first.
    ar.IntoElem();
    manager.LoadDefinitions(ar);
    // The path names no program and the wait is zero, so the test neither depends on a dispatcher
    // nor waits for one to start.
    manager.DispatcherProgram = u"\\NoSuchFolder\\Dispatcher.exe";
    manager.DispatcherStartWaitMs = 0;
    ASSERT_TRUE(manager.StartAlarms(true));
    CAlarmThresholdObject* t = manager.GetRuntimeAlarms().front()->Thresholds.front();
    ASSERT_TRUE(db[u"Level"]->SetValueDouble(60, nullptr));
    // Started through the manager, the alarm is evaluated in the background, so from here on
    // results are polled with a time limit instead of checked at once.
    ASSERT_TRUE(testutil::WaitUntil([&] { return t->GetStatus() == enum_ALARMON; }, 10000));

    std::thread writer([&] {
        CThreadUserProject::threadUser = u"anna";
        // Sets bit 0 of the status variable, which acknowledges the alarm. The user name is set
        // just before, on the same thread, because the acknowledge has to pick it up there.
        db[u"Status"]->SetValueOfBit(1.0, 0, nullptr, 0);
    });
    writer.join();
    ASSERT_TRUE(testutil::WaitUntil([&] { return t->GetStatus() == enum_ALARMACK; }, 10000));
    // Finds the first record of type 30002, the acknowledge. The placeholder for no record differs
    // from an empty name, so a record written without its user ends the wait at once and fails the
    // comparison with anna instead of running into the time limit.
    auto ackRecord = [&] {
        for (const AlarmLogRecord& r : project.Records())
            if (r.type == 30002) return r.User();
        return CString(u"<none>");
    };
    // The status can change before its record is stored, so the record gets a wait of its own.
    EXPECT_TRUE(testutil::WaitUntil([&] { return ackRecord() != u"<none>"; }, 5000));
    EXPECT_EQ(ackRecord(), CString(u"anna"));

    // The alarms are stopped while the host is still registered; withdrawing it first would leave
    // running alarms without one.
    testutil::StopAndWait(manager);
    SetCommandHost(nullptr);
}

}  // namespace
