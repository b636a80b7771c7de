// The threshold: defaults and XML, the transitions from one table of option
// sets and operation sequences, the event-log records of each transition,
// the texts and the access checks.
#include "platform/platform.h"

#include "tests/runtime/alarms/AlarmTestSupport.h"
#include "tests/common/WaitUntil.h"

#include "runtime/foundation/GlobalData.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace alarmtest;

namespace {

// Each test finds these variables by name in m_db, so a renamed one breaks the lookups further
// down. Level is the variable the alarms here watch, Status and Counter take what a transition
// writes, and Tank1 supplies the value embedded in texts. Level must stay without a description,
// because the display text test expects an empty help text for it.
const char16_t kVariables[] =
    u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Status</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\" Description=\"Tank level\">Tank1</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Counter</Name></Variable>";

// Holds one alarm at a time against the project and database of the base fixture. The base is
// constructed first, which is why the manager can take the address of m_project in its
// initializer.
class ThresholdTest : public AlarmFixture {
protected:
    ThresholdTest() : AlarmFixture(kVariables) {}
    // An alarm on Level with one threshold of the given XML, started.
    CAlarmThresholdObject* Start(const CString& threshold, const CString& alarmAttributes = CString()) {
        // The new alarm is read before reset destroys the old one, so for a moment both exist.
        // Tests that start a second alarm therefore empty m_alarm first. The attributes go into
        // the alarm's Name tag, the threshold XML into its list.
        m_alarm.reset(ReadAlarm(&m_manager, u"<Name Variable=\"Level\" " + alarmAttributes +
                                                u">Tank</Name><ThresholdList>" + threshold + u"</ThresholdList>"));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns a pointer.
        EXPECT_TRUE(m_alarm->StartRuntime());
        // The alarm keeps the ownership: the pointer is good only until m_alarm is reset or
        // replaced. The XML given must hold at least one threshold, or front() has nothing to
        // return.
        return m_alarm->Thresholds.front();
    }
    // Declared before m_alarm, so that it is destroyed after the alarm that was read with it.
    CAlarmManager m_manager{&m_project};
    std::unique_ptr<CAlarmObject> m_alarm;
};

TEST_F(ThresholdTest, OnlyANameKeepsEveryDefault) {
    CAlarmThresholdObject* t = Start(u"<Threshold><Name>Hi</Name></Threshold>");
    EXPECT_EQ(t->m_strName, CString(u"Hi"));
    EXPECT_EQ(t->Options, ALARM_OPT_DEFAULT);
    EXPECT_TRUE(t->BeepEnabled);
    EXPECT_EQ(t->Threshold.load(), 1.0);
    EXPECT_EQ(t->Severity.load(), 1u);
    // AccessChecks relies on this default: with it even a caller without a user may read.
    EXPECT_EQ(t->ReadAccessLevel, 0xFFFF0000u);
    EXPECT_EQ(t->GetObjectType(), OBJECT_TYPE_ALARM_THRESHOLD);
    EXPECT_EQ(t->LogTargets, 7);
    EXPECT_EQ(t->Area, CString());
}

// First the spelling of booleans in XML, then a full write and read back through the text of the
// document.
TEST_F(ThresholdTest, BooleansAndRoundTrip) {
    struct Case {
        const char16_t* text;
        // Of the spellings tried only "true" and "1" switch on; "yes" counts as false. An empty
        // attribute ends up true for both settings.
        bool expected;
    } cases[] = {{u"true", true}, {u"1", true}, {u"0", false}, {u"false", false}, {u"yes", false}, {u"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.text).ToUtf8());
        // A fresh object for each case, so that no value of the case before can pass for a parsed
        // one.
        CAlarmThresholdObject t;
        markup::CMarkupArchive ar(0);
        ar.SetDoc(
            (u"<T><Name>x</Name><Style BeepEnabled=\"" + CString(c.text) + u"\" SupportAck=\"" + c.text + u"\"/></T>")
                .GetString());
        // SerializeXML reads from the children of the current element, so the archive has to stand
        // on the element and be entered before the call. The same holds for the round trip below.
        ar.FindElem(u"T");
        ar.IntoElem();
        t.SerializeXML(ar);
        // One attribute lands in a plain member, the other in a bit of Options, so the two checks
        // cover both ways a boolean is stored.
        EXPECT_EQ(t.BeepEnabled, c.expected);
        EXPECT_EQ(t.HasOption(ALARM_OPT_SUPPORT_ACK), c.expected);
    }

    CAlarmThresholdObject source;
    source.m_strName = u"High";
    source.Title = u"ID_HIGH";
    source.Condition = enum_AC_BETWEEN;
    // 80.5 and 20.25 are exact in binary, which lets the values read back be compared with
    // EXPECT_EQ and no tolerance.
    source.Threshold = 80.5;
    source.ThresholdLow = 20.25;
    source.SecDelay = 3;
    source.Options = ALARM_OPT_SUPPORT_ACK | ALARM_OPT_LOG;
    source.Recipient = u"Operators";
    // Only one of the SMS flags is set, so that a mix-up of the on and off entries shows in the
    // pair of checks at the end.
    source.SendSMS[SEND_OFF] = true;
    source.Commands[CMDLIST_ON].AddTail(u"<CommandType variable=\"A\">Variable</CommandType>");
    source.Commands[CMDLIST_ON].AddTail(u"<CommandType variable=\"B\">Variable</CommandType>");
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"Threshold");
    out.IntoElem();
    source.SerializeXML(out);
    markup::CMarkupArchive in(0);
    // The second archive parses the text the first one produced, so nothing but the XML connects
    // source and back.
    in.SetDoc(out.GetDoc().GetString());
    in.FindElem(u"Threshold");
    in.IntoElem();
    CAlarmThresholdObject back;
    back.SerializeXML(in);
    EXPECT_EQ(back.m_strName, CString(u"High"));
    EXPECT_EQ(back.Title, CString(u"ID_HIGH"));
    EXPECT_EQ(back.Condition, enum_AC_BETWEEN);
    EXPECT_EQ(back.Threshold.load(), 80.5);
    EXPECT_EQ(back.ThresholdLow.load(), 20.25);
    EXPECT_EQ(back.SecDelay, 3u);
    EXPECT_EQ(back.Options, source.Options);
    EXPECT_EQ(back.Recipient, CString(u"Operators"));
    EXPECT_TRUE(back.SendSMS[SEND_OFF]);
    EXPECT_FALSE(back.SendSMS[SEND_ON]);
    // Fatal, because GetHead and GetTail need a list that is not empty. Head must be A and tail B:
    // the commands keep the order they were added in.
    ASSERT_EQ(back.Commands[CMDLIST_ON].GetCount(), 2);
    EXPECT_GE(back.Commands[CMDLIST_ON].GetHead().Find(u"\"A\""), 0);
    EXPECT_GE(back.Commands[CMDLIST_ON].GetTail().Find(u"\"B\""), 0);
}

TEST_F(ThresholdTest, AnAlarmWithoutThresholdsIsSavedWithoutListAndNeverStarts) {
    std::unique_ptr<CAlarmObject> alarm(ReadAlarm(&m_manager, u"<Name Variable=\"Level\">Empty</Name>"));
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"Alarm");
    out.IntoElem();
    alarm->SerializeXML(out);
    // Find gives a negative position when the text is absent: an empty list leaves no element at
    // all.
    EXPECT_LT(out.GetDoc().Find(u"ThresholdList"), 0);
    EXPECT_FALSE(alarm->StartRuntime());
}

// One operation sequence on one option set; the status after each step.
TEST_F(ThresholdTest, TransitionsFromATable) {
    // Read from the table, the statuses are 3 while on, 4 on and acknowledged, 1 off and not
    // acknowledged, 2 off and acknowledged but waiting for a reset, and 0 for no alarm. With
    // acknowledge and reset both supported, ON ACK OFF RESET gives 3 4 2 0; without reset the OFF
    // after the ACK goes straight to 0.
    struct Case {
        const char* name;
        const char16_t* style;
        bool noStatusOnAck;
        const char* steps;  // ON OFF ACK RESET
        const char* statuses;  // after each step
    } cases[] = {
        {"ack without reset: ack then off", u"SupportAck=\"1\" SupportReset=\"0\"", false, "ON ACK OFF", "3 4 0"},
        {"ack without reset: off then ack", u"SupportAck=\"1\" SupportReset=\"0\"", false, "ON OFF ACK", "3 1 0"},
        {"ack and reset: ack, off, reset", u"SupportAck=\"1\" SupportReset=\"1\"", false, "ON ACK OFF RESET",
         "3 4 2 0"},
        {"ack and reset: off, ack, reset", u"SupportAck=\"1\" SupportReset=\"1\"", false, "ON OFF ACK RESET",
         "3 1 2 0"},
        {"reset only", u"SupportAck=\"0\" SupportReset=\"1\"", false, "ON OFF RESET", "3 1 0"},
        {"a message", u"SupportAck=\"0\" SupportReset=\"0\"", false, "ON OFF", "3 0"},
        {"no status on acknowledge", u"SupportAck=\"1\" SupportReset=\"0\"", true, "ON ACK", "3 0"},
        {"reset refused while on", u"SupportAck=\"1\" SupportReset=\"1\" SupportResetConditionOn=\"0\"", false,
         "ON ACK RESET", "3 4 4"},
        {"reset while on with the condition rule", u"SupportAck=\"1\" SupportReset=\"1\" SupportResetConditionOn=\"1\"",
         false, "ON ACK RESET", "3 4 0"},
        {"reset refused before acknowledge", u"SupportAck=\"1\" SupportReset=\"1\"", false, "ON OFF RESET", "3 1 1"},
        {"second off changes nothing", u"SupportAck=\"1\" SupportReset=\"1\"", false, "ON OFF OFF", "3 1 1"},
        {"on again from ackoff", u"SupportAck=\"1\" SupportReset=\"1\"", false, "ON ACK OFF ON", "3 4 2 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This flag is global, so each case sets it, also to false, before its alarm starts.
        GetGlobalData().m_bNoAlarmStatusOnACK = c.noStatusOnAck;
        CAlarmThresholdObject* t =
            Start(ThresholdXml(u"Hi", u"Threshold=\"50\"", CString(u"<Style ") + c.style + u"/>"));
        // Steps and statuses are read in pairs and the loop ends with the shorter list, so a new
        // row needs exactly one status for each step.
        std::istringstream steps(c.steps), statuses(c.statuses);
        std::string step;
        int expected = 0;
        while (steps >> step && statuses >> expected) {
            SCOPED_TRACE(step);
            // Any word other than ON, OFF and ACK runs as a reset, so a new kind of step needs its
            // own branch here.
            if (step == "ON")
                t->SetAlarmOn();
            else if (step == "OFF")
                t->SetAlarmOff();
            else if (step == "ACK")
                t->AckAlarm(t->GetState().transactionId, nullptr, CString());
            else
                t->ResetAlarm(nullptr);
            EXPECT_EQ(t->GetStatus(), expected);
        }
        // The alarm goes first and the folder after it, so that whatever it leaves on disk is gone
        // as well and the next case starts from nothing.
        m_alarm.reset();
        std::filesystem::remove_all(AlarmsFolder());
        std::filesystem::create_directories(AlarmsFolder());
    }
    // Put back for the tests that follow in the same process. The checks above are not fatal, so a
    // failed one still reaches this line.
    GetGlobalData().m_bNoAlarmStatusOnACK = false;
}

TEST_F(ThresholdTest, TransitionsAreLoggedWithTheirTypesTimesAndNumbers) {
    CAlarmThresholdObject* t =
        Start(ThresholdXml(u"Hi", u"Threshold=\"50\" Severity=\"7\""), u"Device=\"Pump\" Area=\"Z\"");
    ThresholdState state = t->GetState();
    // The highest number before the wrap: the next ON must continue with 1, not with 0x80000000.
    // GetState hands out a copy, so the change counts only after SetState.
    state.transactionId = 0x7FFFFFFF;
    t->SetState(state);
    t->SetAlarmOn();
    EXPECT_EQ(t->GetState().transactionId, 1u);
    EXPECT_EQ(t->GetState().totNumOn, 1u);
    // The record names the user as its own: the caller's string is gone.
    auto operatorName = std::make_unique<CString>(u"op1");
    t->AckAlarm(t->GetState().transactionId, operatorName.get(), u"seen");
    operatorName.reset();
    t->SetAlarmOff();
    const auto records = m_project.Records();
    // One record for each transition in the order of the calls: 0 is the ON, 1 the acknowledge, 2
    // the OFF. The indexes below depend on it.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].type, EVENT_ALARM_ON_TYPE);
    // The threshold has no title here, so its name stands in the text after the device.
    EXPECT_EQ(records[0].Text(), CString(u"Pump - Hi"));
    EXPECT_EQ(records[0].Source(), CString(u"Pump - Hi : Level - Z"));
    EXPECT_EQ(records[0].severity, 7u);
    EXPECT_NE(records[0].uniqueId, 0u);
    EXPECT_EQ(records[0].transactionId, 1u);
    EXPECT_EQ(records[1].type, EVENT_ALARM_ACK_TYPE);
    EXPECT_EQ(records[1].User(), CString(u"op1"));
    // The user belongs to the acknowledge alone; the earlier ON record must not pick it up.
    EXPECT_EQ(records[0].User(), CString());
    EXPECT_EQ(records[1].ExtraText(), CString(u"seen"));
    EXPECT_EQ(records[2].type, EVENT_ALARM_OFF_TYPE);
    // The prefix is 15 characters with its trailing space. The figures after it depend on the
    // clock and are not compared.
    EXPECT_EQ(records[2].ExtraText().Left(15), CString(u"Total Duration "));
    EXPECT_EQ(t->GetState().lastComment, CString(u"seen"));
    EXPECT_EQ(t->GetStatus(), enum_ALARMOFFACKED);
    // Texts a transition has none of stay empty, and a copy's texts are its own.
    EXPECT_EQ(records[0].ExtraText(), CString());
    t->ResetAlarm(nullptr);
    const AlarmLogRecord reset = m_project.Records().back();
    EXPECT_EQ(reset.type, EVENT_ALARM_RESET_TYPE);
    EXPECT_EQ(reset.Text(), CString(u"Pump - Hi"));
    EXPECT_EQ(reset.ExtraText(), CString());
    // Changing a copy must leave the original alone, and setting one text must not disturb the
    // others. The user is changed only after it was seen to survive the edits of the other two
    // texts.
    AlarmLogRecord copy = records[1];
    copy.SetText(u"edited");
    copy.SetExtraText(u"noted");
    EXPECT_EQ(copy.Text(), CString(u"edited"));
    EXPECT_EQ(copy.User(), CString(u"op1"));
    copy.SetUser(u"op2");
    EXPECT_EQ(AlarmLogRecord(copy).User(), CString(u"op2"));
    EXPECT_EQ(records[1].User(), CString(u"op1"));
    EXPECT_EQ(copy.Source(), records[1].Source());
    EXPECT_EQ(records[1].Text(), CString(u"Pump - Hi"));
    EXPECT_EQ(records[1].ExtraText(), CString(u"seen"));
    // A record that was never filled still answers with empty texts and a zero number.
    const AlarmLogRecord none;
    EXPECT_EQ(none.Text(), CString());
    EXPECT_EQ(none.ExtraNumber(), 0u);

    // A message logs its own types.
    m_alarm.reset();
    CAlarmThresholdObject* m =
        Start(ThresholdXml(u"Info", u"Threshold=\"50\"", u"<Style SupportAck=\"0\" SupportReset=\"0\"/>"));
    // With neither acknowledge nor reset supported the threshold reports itself as a message, and
    // its transitions log the message types.
    EXPECT_EQ(m->GetObjectType(), OBJECT_TYPE_MESSAGE_THRESHOLD);
    m->SetAlarmOn();
    m->SetAlarmOff();
    const auto all = m_project.Records();
    // The project still holds the records of the first alarm, so the message's two are taken from
    // the end.
    EXPECT_EQ(all[all.size() - 2].type, EVENT_MESSAGE_ON_TYPE);
    EXPECT_EQ(all.back().type, EVENT_MESSAGE_OFF_TYPE);
}

TEST_F(ThresholdTest, TheStatusVariableCarriesTheStateBitsAndCommandsRun) {
    CAlarmThresholdObject* t = Start(ThresholdXml(u"Hi", u"Threshold=\"50\" VariableStatus=\"Status\""));
    // The list is emptied first, so that the counter shows the effect of the one command added
    // here and nothing else.
    t->Commands[CMDLIST_ON].RemoveAll();
    t->Commands[CMDLIST_ON].AddTail(
        u"<CommandType variable=\"Counter\" action=\"4\" value=\"1\">Variable</CommandType>");
    t->Commands[CMDLIST_OFF].RemoveAll();
    t->Commands[CMDLIST_OFF].AddTail(
        u"<CommandType variable=\"Counter\" action=\"4\" value=\"10\">Variable</CommandType>");
    // Start has already run with the lists from the XML. The edited ones are compiled here, before
    // the first transition uses them.
    t->CompileCommands();
    t->SetAlarmOn();
    EXPECT_EQ(testutil::Number(m_db[u"Status"]), 64.0);  // bit 6: ON
    EXPECT_EQ(testutil::Number(m_db[u"Counter"]), 1.0);
    t->SetAlarmOff();
    // The OFF replaces the value rather than adding its bit: 64 is gone, otherwise the sum would
    // be 80.
    EXPECT_EQ(testutil::Number(m_db[u"Status"]), 16.0);  // bit 4: OFF
    // The commands add to the counter: 0 + 1 = 1 at the ON, then 1 + 10 = 11. The different
    // amounts tell the lists apart; the ON list run again at the OFF would give 2 or 12.
    EXPECT_EQ(testutil::Number(m_db[u"Counter"]), 11.0);
}

// A transition looks at whether the threshold has a status variable, not at
// the link: every road that binds or unbinds it must keep the two together.
TEST_F(ThresholdTest, TheStatusVariableFollowsItsRebindingEitherWay) {
    CAlarmThresholdObject* t = Start(ThresholdXml(u"Hi", u"Threshold=\"50\""));
    // The new name goes into VariableStatus first and SetStatusVariable follows. In all three
    // calls here its argument is the name held before, empty when there was none, and not the one
    // to bind.
    t->VariableStatus = u"Status";
    t->SetStatusVariable(CString());
    t->SetAlarmOn();
    EXPECT_EQ(testutil::Number(m_db[u"Status"]), 64.0);
    t->VariableStatus = CString();
    t->SetStatusVariable(u"Status");
    t->SetAlarmOff();
    // The 64 is left from the ON: an OFF without a status variable writes nothing, where a bound
    // one would have made it 16.
    EXPECT_EQ(testutil::Number(m_db[u"Status"]), 64.0);  // no longer its status variable
    t->VariableStatus = u"Status";
    t->SetStatusVariable(CString());
    t->SetAlarmOn();
    t->SetAlarmOff();
    EXPECT_EQ(testutil::Number(m_db[u"Status"]), 16.0);
}

// An ON clears the acknowledge and reset times, however they were set: an
// ON that was preceded by none of them leaves their part of the state be.
TEST_F(ThresholdTest, AnOnClearsTheAcknowledgeAndResetTimesWhicheverRoadSetThem) {
    CAlarmThresholdObject* t = Start(ThresholdXml(u"Hi", u"Threshold=\"50\""));
    // Works on one snapshot of the state, so the three times belong together. The OFF time is
    // checked too, since an ON clears it as well.
    auto cleared = [&] {
        const ThresholdState s = t->GetState();
        return !IsTimeSet(s.timeAck) && !IsTimeSet(s.timeReset) && !IsTimeSet(s.timeOff);
    };
    t->SetAlarmOn();
    EXPECT_TRUE(cleared());
    // Acknowledge and reset.
    t->AckAlarm(0, nullptr, CString());
    t->SetAlarmOff();
    t->ResetAlarm(nullptr);
    ASSERT_EQ(t->GetStatus(), enum_NOALARM);
    // Shows that both times really were set; without this the check after the next ON would pass
    // even if that ON cleared nothing.
    EXPECT_TRUE(IsTimeSet(t->GetState().timeAck));
    EXPECT_TRUE(IsTimeSet(t->GetState().timeReset));
    t->SetAlarmOn();
    EXPECT_TRUE(cleared());
    // The statistics reset.
    t->SetAlarmOff();
    // Sets the reset time without a ResetAlarm, a second way for an ON to find it filled.
    t->ResetStatistics();
    EXPECT_TRUE(IsTimeSet(t->GetState().timeReset));
    t->SetAlarmOn();
    EXPECT_TRUE(cleared());
    // A restored state (a status file, a script).
    t->SetAlarmOff();
    ThresholdState restored = t->GetState();
    restored.status = enum_NOALARM;
    // Here the times arrive through SetState, with no acknowledge or reset call. An ON that relied
    // on those calls to remember what needs clearing would miss them.
    restored.timeAck = restored.timeReset = CAlarmRound::Now();
    t->SetState(restored);
    t->SetAlarmOn();
    EXPECT_TRUE(cleared());
    EXPECT_EQ(t->GetStatus(), enum_ALARMON);
}

TEST_F(ThresholdTest, TextsOfDisplaySourceLogAndDuration) {
    m_project.strings[u"ID_T"] = u"Tank high";
    m_project.strings[u"ID_D"] = u"Dev";
    CAlarmThresholdObject* t = Start(u"<Threshold><Name Title=\"ID_T\" DurationFormat=\"%H hours\">Hi</Name><Execution "
                                     u"Threshold=\"5\"/></Threshold>",
                                     u"Device=\"ID_D\"");
    CString text, help;
    t->GetDisplayTexts(text, help, nullptr);
    EXPECT_EQ(text, CString(u"Dev - Tank high"));
    EXPECT_EQ(help, CString());  // Level has no description
    const CString user = u"anna";
    t->GetDisplayTexts(text, help, &user);
    // A given user is added in brackets to each part, the device as well as the title; a null user
    // adds nothing.
    EXPECT_EQ(text, CString(u"Dev (anna) - Tank high (anna)"));
    CString log;
    t->GetLogText(log);
    EXPECT_EQ(log, CString(u"Dev - Tank high"));
    m_project.logStringId = true;
    t->GetLogText(log);
    // With logStringId set the log text carries the string ids as $(id) instead of the translated
    // strings.
    EXPECT_EQ(log, CString(u"$(ID_D) - $(ID_T)"));
    CString duration;
    // One and a half hours print as 01: %H is the hour field of the span, not a rounded total.
    t->FormatDuration(duration, COleDateTimeSpan(0, 1, 30, 0));
    EXPECT_EQ(duration, CString(u"01 hours"));
    t->DurationFormat = u"%X";
    t->FormatDuration(duration, COleDateTimeSpan(2, 3, 4, 5));
    // 2 days, 3 hours, 4 minutes and 5 seconds: the days stand before the comma, the rest follows
    // as hh:mm:ss.
    EXPECT_EQ(duration, CString(u"Total Duration 2,03:04:05"));

    // Embedded variable values follow their variables.
    m_alarm.reset();
    CAlarmThresholdObject* v =
        Start(u"<Threshold><Name Title=\"Level %(Tank1) m\">Lv</Name><Execution Threshold=\"5\"/></Threshold>");
    // The embedded value takes the format of its variable and the global decimal separator, so 2.5
    // becomes 2,50.
    m_db[u"Tank1"]->DefaultFormat = u"%.2f";
    GetGlobalData().m_chDecimalSep = u',';
    Set(u"Tank1", 2.5);
    v->GetDisplayTexts(text, help, nullptr);
    EXPECT_EQ(text, CString(u"Level 2,50 m"));
    // A second value shows that the text is built from the current value at each call and not kept
    // from the first.
    Set(u"Tank1", 3.75);
    v->GetDisplayTexts(text, help, nullptr);
    // The global separator is restored before the last check, so later tests do not see the comma.
    GetGlobalData().m_chDecimalSep = u'.';
    EXPECT_EQ(text, CString(u"Level 3,75 m"));
    CStringList names;
    // Only a closed %(name) counts: X is found, while the unclosed %(Y is skipped and the list
    // holds one name.
    CAlarmThresholdObject::ParseTextVariables(u"a %(X) b %(Y", names);
    ASSERT_EQ(names.GetCount(), 1);
    EXPECT_EQ(names.GetHead(), CString(u"X"));
}

// A transition logs the text as it stands and keeps the variables named in
// it in use: those of a text changed since go, those of the new text come.
TEST_F(ThresholdTest, ATransitionFollowsTheVariablesOfAChangedText) {
    CAlarmThresholdObject* t =
        Start(u"<Threshold><Name Title=\"Level %(Tank1) m\">Lv</Name><Execution Threshold=\"5\"/></Threshold>");
    CDBVariableObj* tank = m_db[u"Tank1"];
    const LONG used = tank->InUseCount;
    ASSERT_GT(used, 0);  // taken at the start
    // The title is assigned directly, with no call that announces it. The next transition has to
    // notice the change, give up Tank1 and so lower its count by one.
    t->Title = u"Level";
    t->SetAlarmOn();
    EXPECT_EQ(tank->InUseCount, used - 1);
    t->Title = u"Level %(Tank1) m";
    t->SetAlarmOff();
    EXPECT_EQ(tank->InUseCount, used);
    const auto records = m_project.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Text(), CString(u"Level"));
    // The log keeps the placeholder as written, unlike the display text, which puts the value in
    // its place.
    EXPECT_EQ(records[1].Text(), CString(u"Level %(Tank1) m"));
}

// The transitions of one evaluation round share one reading of the clock;
// a restarted round and a transition outside any round read it again.
TEST_F(ThresholdTest, ARoundReadsTheClockOnce) {
    CAlarmThresholdObject* t = Start(ThresholdXml(u"Hi", u"Threshold=\"50\""));
    // Waits until the local clock reads differently from the given time. Without that, two equal
    // times could just mean that both transitions fell into the same millisecond.
    auto later = [](const SYSTEMTIME& then) {
        return testutil::WaitUntil(
            [&] {
                SYSTEMTIME now;
                GetLocalTime(&now);
                return std::memcmp(&now, &then, sizeof now) != 0;
            },
            1000);
    };
    // SYSTEMTIME is eight 16-bit fields without padding, so comparing the bytes compares the whole
    // time.
    auto same = [](const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    {
        // A named object, so that the round lasts to the end of the block; an unnamed one would be
        // over before the first transition.
        const CAlarmRound round;
        t->SetAlarmOn();
        const SYSTEMTIME on = t->GetState().timeOn;
        ASSERT_TRUE(later(on));
        t->SetAlarmOff();
        // The clock has moved on by now, so equal times can only come from the shared reading.
        EXPECT_TRUE(same(t->GetState().timeOff, on));
        ASSERT_TRUE(later(on));
        CAlarmRound::Restart();
        t->SetAlarmOn();
        EXPECT_FALSE(same(t->GetState().timeOn, on));
    }
    const SYSTEMTIME on = t->GetState().timeOn;
    ASSERT_TRUE(later(on));
    t->SetAlarmOff();
    EXPECT_FALSE(same(t->GetState().timeOff, on));
    // The records carry the times the state took.
    const auto records = m_project.Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(same(records[1].time, records[0].time));
    // ON and OFF of the same round carry the same time, so the logged duration is 0.
    EXPECT_EQ(records[1].ExtraNumber(), 0u);
    EXPECT_TRUE(same(records[3].time, t->GetState().timeOff));
}

// The same date and span operators serve as the reference for the total, including what they do
// with odd values. In the first case two days and 90 seconds give 172800 + 90 = 172890 seconds.
TEST_F(ThresholdTest, AnOffAddsTheOnPeriodToTheTotalAsTheDateOperatorsCountIt) {
    const COleDateTime now = COleDateTime::GetCurrentTime();
    COleDateTimeSpan invalid;
    invalid.SetStatus(COleDateTimeSpan::invalid);
    struct Case {
        const char* name;
        COleDateTime start;
        COleDateTimeSpan total;
    } cases[] = {
        {"on for 90 s, two days before", now - COleDateTimeSpan(0, 0, 1, 30), COleDateTimeSpan(2, 0, 0, 0)},
        {"a start before 1899 counts from its own day", COleDateTime(-1.25), COleDateTimeSpan()},
        {"a broken total stays broken", now - COleDateTimeSpan(0, 0, 0, 10), invalid},
        {"a total past any date's", now - COleDateTimeSpan(0, 0, 0, 10), COleDateTimeSpan(1e300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAlarmThresholdObject* t = Start(ThresholdXml(u"Hi", u"Threshold=\"50\""));
        ThresholdState state = t->GetState();
        // The ON state is set directly rather than through SetAlarmOn, which would put the current
        // time in place of the chosen start.
        state.status = enum_ALARMON;
        state.onPeriodStart = c.start;
        state.totalTimeOn = c.total;
        t->SetState(state);
        // Computed before the OFF, which reads the clock again; the tolerance of 2 seconds below
        // allows for the time between the two readings.
        const COleDateTimeSpan expected = c.total + (COleDateTime::GetCurrentTime() - c.start);
        t->SetAlarmOff();
        const ThresholdState after = t->GetState();
        EXPECT_EQ(after.onPeriodStart.m_dt, 0.0);
        // The status comes first and is fatal: seconds are compared only when both spans are
        // valid, and the broken cases end with equal statuses.
        ASSERT_EQ(after.totalTimeOn.GetStatus(), expected.GetStatus());
        if (expected.GetStatus() == COleDateTimeSpan::valid) {
            EXPECT_NEAR(after.totalTimeOn.GetTotalSeconds(), expected.GetTotalSeconds(), 2.0);
        }
        m_alarm.reset();
        std::filesystem::remove_all(AlarmsFolder());
        std::filesystem::create_directories(AlarmsFolder());
    }
}

// The state keeps its times in 8 bytes and its on-period as plain numbers;
// whatever does not fit there (a time out of range, a date or span whose
// status is not valid) comes back whole, and an OFF's record takes the ON
// time as it was.
TEST_F(ThresholdTest, AStateComesBackAsItWasSetWhateverItsTimesHold) {
    // The number stays in the object although the status is not valid, and both have to survive
    // SetState and GetState.
    COleDateTime invalidStart(45000.5);
    invalidStart.SetStatus(COleDateTime::invalid);
    COleDateTimeSpan nullTotal(1.5);
    nullTotal.SetStatus(COleDateTimeSpan::null);
    // Each field from the hour down is at its highest value and the month and day are the last of
    // the year, so a packing with a bit too few shows up. The third field is the day of the week.
    const SYSTEMTIME plain{2026, 12, 4, 31, 23, 59, 58, 999};
    // Every field but the year is beyond its range, so no packing by calendar fields can hold it.
    const SYSTEMTIME outOfRange{2026, 13, 9, 40, 33, 70, 70, 1500};
    struct Case {
        const char* name;
        SYSTEMTIME timeOn, timeOff;
        COleDateTime start;
        COleDateTimeSpan total;
    } cases[] = {
        {"times and dates as a clock gives them", plain, SYSTEMTIME{}, COleDateTime(46000.25), COleDateTimeSpan(0.5)},
        {"times out of range", outOfRange, outOfRange, COleDateTime(0.0), COleDateTimeSpan()},
        {"a date and a span not valid", plain, plain, invalidStart, nullTotal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAlarmThresholdObject* t = Start(ThresholdXml(u"Hi", u"Threshold=\"50\""));
        ThresholdState state = t->GetState();
        state.status = enum_ALARMON;
        state.timeOn = c.timeOn;
        state.timeOff = c.timeOff;
        state.onPeriodStart = c.start;
        state.totalTimeOn = c.total;
        t->SetState(state);
        const ThresholdState back = t->GetState();
        EXPECT_EQ(std::memcmp(&back.timeOn, &c.timeOn, sizeof(SYSTEMTIME)), 0);
        EXPECT_EQ(std::memcmp(&back.timeOff, &c.timeOff, sizeof(SYSTEMTIME)), 0);
        EXPECT_EQ(back.onPeriodStart.m_dt, c.start.m_dt);
        EXPECT_EQ(back.onPeriodStart.GetStatus(), c.start.GetStatus());
        EXPECT_EQ(back.totalTimeOn.m_span, c.total.m_span);
        EXPECT_EQ(back.totalTimeOn.GetStatus(), c.total.GetStatus());
        // Records pile up in the project over the cases, so the OFF is checked as exactly one more
        // than before.
        const size_t before = m_project.Records().size();
        t->SetAlarmOff();
        const std::vector<AlarmLogRecord> records = m_project.Records();
        ASSERT_EQ(records.size(), before + 1);
        const ThresholdState off = t->GetState();
        EXPECT_EQ(std::memcmp(&off.timeOn, &c.timeOn, sizeof(SYSTEMTIME)), 0);
        // The record's duration counts from the ON time it was given.
        AlarmLogRecord record = records.back();
        // SystemTimeToVariantTime drops the milliseconds, so they are added as a fraction of the
        // 86400000 in a day.
        auto date = [](SYSTEMTIME t) {
            DOUBLE d = 0;
            SystemTimeToVariantTime(&t, &d);
            return d + t.wMilliseconds / 86400000.0;
        };
        const double seconds = (date(record.time) - date(c.timeOn)) * 86400.0;
        // Rounded to the nearest second with halves going up, so 1.5 becomes 2. An ON time that is
        // not before the record's time gives 0, since the unsigned number cannot hold a negative
        // duration.
        EXPECT_EQ(record.ExtraNumber(), seconds > 0 ? DWORD(std::floor(seconds + 0.5)) : 0u);
        m_alarm.reset();
        std::filesystem::remove_all(AlarmsFolder());
        std::filesystem::create_directories(AlarmsFolder());
    }
}

TEST_F(ThresholdTest, SourceTextUsesTheAlarmNameAndAreaWithoutDevice) {
    CAlarmThresholdObject* t = Start(ThresholdXml(u"Hi", u"Threshold=\"5\""), u"Area=\"Z\"");
    // With the threshold's own area empty the alarm's Z is used.
    t->Area.Empty();
    CString source;
    t->GetSourceText(source);
    EXPECT_EQ(source, CString(u"Tank - Hi : Level - Z"));
    // The device stands for the alarm's name; the threshold's area before the alarm's.
    const struct {
        const char16_t *device, *thresholdArea, *alarmArea, *want;
    } cases[] = {
        {u"Pump", u"", u"Z", u"Pump - Hi : Level - Z"},
        {u"", u"Y", u"Z", u"Tank - Hi : Level - Y"},
        {u"Pump", u"Y", u"", u"Pump - Hi : Level - Y"},
        {u"", u"", u"", u"Tank - Hi : Level"},
    };
    for (const auto& c : cases) {
        // Device and area are changed on the running alarm: GetSourceText puts the text together
        // from the current fields at each call.
        t->Owner->Device = c.device;
        t->Area = c.thresholdArea;
        t->Owner->Area = c.alarmArea;
        // Old content in the output must be replaced, not kept or added to.
        source = u"stale";
        t->GetSourceText(source);
        EXPECT_EQ(source, CString(c.want));
    }
}

TEST_F(ThresholdTest, AccessChecks) {
    m_project.passwordManagement = true;
    m_project.AddUser(u"maint", u"Service", 0xFFFFFFFF, 3);
    m_project.AddUser(u"guest", u"Visitors", 4);
    CAlarmThresholdObject* t = Start(ThresholdXml(u"Hi", u"Threshold=\"5\""));
    // Password management is on, yet a null user may read because of the default level.
    EXPECT_TRUE(t->CheckReadAccess(nullptr));  // 0xFFFF0000: everybody
    t->ReadAccessLevel = 1;
    // Reading now asks for bit 1 and writing for bit 2. The 3 given for maint covers both, while
    // the 4 of guest shares no bit with either.
    t->WriteAccessLevel = 2;
    const CString maint = u"maint", guest = u"guest";
    EXPECT_TRUE(t->CheckReadAccess(&maint));  // the group's mask
    EXPECT_FALSE(t->CheckReadAccess(&guest));
    EXPECT_FALSE(t->CheckReadAccess(nullptr));  // nobody logged on
    EXPECT_TRUE(t->CheckWriteAccess(&maint));
    m_project.passwordManagement = false;
    // With password management off the levels no longer count, and guest may write although its
    // mask does not match.
    EXPECT_TRUE(t->CheckWriteAccess(&guest));
}

}  // namespace
