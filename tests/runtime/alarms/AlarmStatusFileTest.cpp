// Alarm status files: written after changes and read back after a restart,
// their layout, names, UniqueIDs, the UTF-16 form and failed writes.
#include "platform/platform.h"

#include "tests/runtime/alarms/AlarmTestSupport.h"

#include <fstream>
#include <iterator>

using namespace alarmtest;

namespace {

// Starts an alarm, lets its threshold write a status file, then starts a new manager and alarm
// over the same data root and compares the states. Start is the restart: starting the alarm sets
// the threshold's file path and reads back what the file holds, so tests either save a state first
// or plant a file by hand. The files are also read as raw bytes to check layout and encoding.
// Damage, duplicate ids and failed writes are judged by the messages logged, each expected once.
const char16_t kVariables[] = u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>";

class AlarmStatusFileTest : public AlarmFixture {
protected:
    AlarmStatusFileTest() : AlarmFixture(kVariables) {}
    // A fresh manager and alarm, as after a restart of the runtime.
    CAlarmThresholdObject* Start(const CString& thresholdName = u"Hi", const CString& device = u"Pump") {
        // The old alarm goes first because it points to the manager replaced on the next line.
        // Thresholds returned by an earlier call are dangling from here on.
        m_alarm.reset();
        m_manager = std::make_unique<CAlarmManager>(&m_project);
        // The threshold and device names given here become parts of the status file's name, so
        // another name means another file.
        m_alarm.reset(ReadAlarm(m_manager.get(), u"<Name Variable=\"Level\" Device=\"" + device +
                                                     u"\">Tank</Name><ThresholdList><Threshold><Name>" + thresholdName +
                                                     u"</Name></Threshold></ThresholdList>"));
        EXPECT_TRUE(m_alarm->StartRuntime());
        return m_alarm->Thresholds.front();
    }
    // Binary, so that line ends and UTF-16 bytes arrive unchanged. A file that cannot be opened
    // gives an empty string.
    std::string FileText(const std::string& name) {
        std::ifstream file(AlarmsFolder() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Replaces a file of the same name. To be read by an alarm it must be written before the call
    // of Start.
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(AlarmsFolder() + "/" + name, std::ios::binary) << text;
    }
    // Declared before the alarm, so that it is destroyed after it.
    std::unique_ptr<CAlarmManager> m_manager;
    std::unique_ptr<CAlarmObject> m_alarm;
};

TEST_F(AlarmStatusFileTest, StateSurvivesARestart) {
    CAlarmThresholdObject* t = Start();
    // Project, threshold, device and variable, in this order.
    EXPECT_EQ(t->StatusFilePath, CString(u"\\ALARMS\\Plant_Hi_Pump_Level.alr"));
    t->SetAlarmOn();
    // The acknowledge names the transaction it answers, so the current id is taken after the ON.
    t->AckAlarm(t->GetState().transactionId, nullptr, u"noted");
    ThresholdState s = t->GetState();
    // A fixed total makes the text predictable: 2 days, 3 hours, 4 minutes and 5 seconds are
    // written as "2,03:04:05".
    s.totalTimeOn = COleDateTimeSpan(2, 3, 4, 5);
    t->SetState(s);
    ASSERT_TRUE(t->SaveStatus());
    const ThresholdState before = t->GetState();

    const std::string text = FileText("Plant_Hi_Pump_Level.alr");
    EXPECT_NE(text.find(">ACK</Status>"), std::string::npos) << text;
    EXPECT_NE(text.find("TotTimeOn=\"2,03:04:05\""), std::string::npos) << text;
    EXPECT_NE(text.find("LastComment=\"noted\""), std::string::npos) << text;
    // The alarm has not gone off, and a time that has not occurred is left out rather than written
    // as zero.
    EXPECT_EQ(text.find("TimeOff="), std::string::npos) << text;
    char on[64];
    // Built from the state's own fields, with the Z of a UTC time. It has whole seconds only, yet
    // the milliseconds must come back too, as checked below.
    std::snprintf(on, sizeof on, "TimeOn=\"%04d-%02d-%02dT%02d:%02d:%02dZ\"", before.timeOn.wYear, before.timeOn.wMonth,
                  before.timeOn.wDay, before.timeOn.wHour, before.timeOn.wMinute, before.timeOn.wSecond);
    EXPECT_NE(text.find(on), std::string::npos) << text;

    CAlarmThresholdObject* again = Start();
    const ThresholdState after = again->GetState();
    EXPECT_EQ(after.status, enum_ALARMACK);
    EXPECT_EQ(after.uniqueId, before.uniqueId);
    EXPECT_EQ(after.transactionId, before.transactionId);
    EXPECT_EQ(after.totNumOn, 1u);
    EXPECT_EQ(after.totNumAck, 1u);
    EXPECT_EQ(after.timeOn.wSecond, before.timeOn.wSecond);
    EXPECT_EQ(after.timeOn.wMilliseconds, before.timeOn.wMilliseconds);
    // The total is a floating-point span of about 183845 seconds, so half a second of tolerance is
    // allowed.
    EXPECT_NEAR(after.totalTimeOn.GetTotalSeconds(), before.totalTimeOn.GetTotalSeconds(), 0.5);
    // An acknowledged alarm is still on, so its running period must have a start after the restart
    // as well.
    EXPECT_NE(after.onPeriodStart.m_dt, 0.0);
    EXPECT_EQ(after.lastComment, CString(u"noted"));
    // The restored state is in the project's lists.
    EXPECT_EQ(m_manager->GetActiveList().size(), 1u);
}

// An operator's comment comes back after a restart as typed: quotes, markup
// characters, letters beyond ASCII and beyond Latin-1, a long one, none.
TEST_F(AlarmStatusFileTest, CommentsSurviveARestartAsTyped) {
    const std::u16string comments[] = {u"pump \"P1\" said 'no'",          u"<b>&amp; a < b && c > d</b>",
                                       u"\u00d6lstand hoch, Stra\u00dfe", u"\u20ac 20 \u2103 \u6e29\u5ea6",
                                       std::u16string(2000, u'x'),        u""};
    for (const std::u16string& comment : comments) {
        // Cut to 40 characters, so that a failure of the long comment does not print 2000 of them.
        SCOPED_TRACE(plat::ToUtf8(comment.substr(0, 40)));
        // Each comment needs a fresh alarm. With the file of the round before, Start would bring
        // the threshold back as acknowledged, with the old comment.
        std::remove((AlarmsFolder() + "/Plant_Hi_Pump_Level.alr").c_str());
        CAlarmThresholdObject* t = Start();
        t->SetAlarmOn();
        t->AckAlarm(t->GetState().transactionId, nullptr, CString(comment.c_str()));
        ASSERT_TRUE(t->SaveStatus());
        // Read from a new manager and alarm, so the comment can come only from the file.
        const ThresholdState after = Start()->GetState();
        EXPECT_EQ(after.status, enum_ALARMACK);
        EXPECT_EQ(std::u16string(after.lastComment.GetString()), comment);
    }
}

// The status text is in lower case, unlike the ON of a saved file, and no alarm is restored from
// it. 1899-12-30 is the zero of COleDateTime, so the period's start stays 0.0. The UniqueID of the
// same file is taken all the same.
TEST_F(AlarmStatusFileTest, ReadingIsExactAndDayZeroIsNotOn) {
    WriteFile("Plant_Hi_Pump_Level.alr", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Alarm><Status "
                                         "LastTimeOn=\"1899-12-30T00:00:00Z\" UniqueID=\"77\">on</Status></Alarm>");
    CAlarmThresholdObject* t = Start();
    EXPECT_EQ(t->GetStatus(), enum_NOALARM);
    EXPECT_EQ(t->GetState().onPeriodStart.m_dt, 0.0);
    EXPECT_EQ(t->GetState().uniqueId, 77u);

    // An unexpected value in well-formed XML does not count as damage: nothing is reported.
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"The alarm status file"), 0);

    // A damaged file is named with what was done.
    WriteFile("Plant_Hi_Pump_Level.alr", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Alarm><Stat");
    t = Start();
    EXPECT_EQ(t->GetStatus(), enum_NOALARM);
    // With nothing readable the threshold gets a new id, neither zero nor the 77 of the file
    // before.
    EXPECT_NE(t->GetState().uniqueId, 0u);
    EXPECT_NE(t->GetState().uniqueId, 77u);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"The alarm status file '\\ALARMS\\Plant_Hi_Pump_Level.alr' of 'Hi' is damaged: the alarm starts "
                  u"without its saved status; it is set aside as '\\ALARMS\\Plant_Hi_Pump_Level.alr.bad'"),
              1);
    // The file set aside holds the damaged bytes unchanged.
    EXPECT_EQ(FileText("Plant_Hi_Pump_Level.alr.bad"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Alarm><Stat");
    // A sound file takes its place: the next start keeps the new UniqueID.
    const DWORD id = t->GetState().uniqueId;
    // No test code saves in between, so the start after the damage must itself have written a file
    // with the new id. The count below stays at 1 because that file is sound.
    EXPECT_EQ(Start()->GetState().uniqueId, id);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"is damaged"), 1);
}

// Flipped bytes in attribute names: one that stays XML, one the reader takes
// although it is not (a name starting with a digit) and one that breaks the
// document. What is sound is restored, the damage named and the file set
// aside, and the next start restores the same.
TEST_F(AlarmStatusFileTest, DamagedAttributeNamesAreNamedAndTheFileSetAside) {
    // Everything but the count of ONs, which each case supplies in damaged form between head and
    // tail.
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Alarm><Status "
                             "TimeOn=\"2026-03-04T05:06:07Z\" MsOn=\"250\" TotTimeOn=\"0,00:00:09\" ";
    const std::string tail = " TotNumAck=\"0\" TotNumReset=\"0\" UniqueID=\"4711\" TransactionID=\"12\" "
                             "LastComment=\"\">ON</Status></Alarm>";
    const struct {
        // Also part of the file name, so the messages and the .bad file of one case cannot be
        // mistaken for those of another.
        const char16_t* threshold;  // one file per case
        std::string attribute;
        bool readable;  // the rest of the status is restored
    } cases[] = {
        {u"Letter", "TotNumOo=\"5\"", true},
        {u"Digit", "4otNumOn=\"5\"", true},
        {u"Blank", "TotN mOn=\"5\"", false},
    };
    for (const auto& c : cases) {
        const CString file = CString(u"\\ALARMS\\Plant_") + c.threshold + u"_Pump_Level.alr";
        const std::string name = "Plant_" + plat::ToUtf8(c.threshold) + "_Pump_Level.alr";
        SCOPED_TRACE(name);
        const std::string text = head + c.attribute + tail;
        WriteFile(name, text);
        const ThresholdState first = Start(c.threshold)->GetState();
        EXPECT_EQ(first.status, c.readable ? enum_ALARMON : enum_NOALARM);
        // Compares two truths: the id is 4711 exactly when the rest of the status is readable.
        // Otherwise a new one is given.
        EXPECT_EQ(first.uniqueId == 4711u, c.readable);
        // Zero in all three cases: the 5 stands under a name that is not recognised, or in a
        // document that cannot be read.
        EXPECT_EQ(first.totNumOn, 0u);
        EXPECT_EQ(first.timeOn.wMilliseconds, c.readable ? 250 : 0);
        const CString said = u"The alarm status file '" + file + u"' of '" + c.threshold + u"' is damaged";
        EXPECT_EQ(testutil::CTestDatabase::SystemLines(said.GetString()), 1);
        // Both readable cases have a name of 8 characters before the equals sign, TotNumOo and
        // 4otNumOn, so substr(0, 8) gives the name the message quotes.
        const CString what = c.readable ? said + u" (unknown attributes '" +
                                              CString(plat::FromUtf8(c.attribute.substr(0, 8)).c_str()) +
                                              u"'): their values start from zero, the rest of the status is restored"
                                        : said + u": the alarm starts without its saved status";
        EXPECT_EQ(
            testutil::CTestDatabase::SystemLines((what + u"; it is set aside as '" + file + u".bad'").GetString()), 1);
        EXPECT_EQ(FileText(name + ".bad"), text);

        // The second start must find a repaired file: the same state as the first, and still a
        // single message about the damage.
        const ThresholdState second = Start(c.threshold)->GetState();
        EXPECT_EQ(second.status, first.status);
        EXPECT_EQ(second.uniqueId, first.uniqueId);
        EXPECT_EQ(second.transactionId, first.transactionId);
        EXPECT_EQ(second.timeOn.wMilliseconds, first.timeOn.wMilliseconds);
        EXPECT_EQ(testutil::CTestDatabase::SystemLines(said.GetString()), 1);
        // Start made a new manager, so its list holds this case's threshold alone, or nothing
        // where the status was lost.
        EXPECT_EQ(m_manager->GetActiveList().size(), c.readable ? 1u : 0u);
    }
}

TEST_F(AlarmStatusFileTest, NamesAreCleanedAndLongOnesUseTheId) {
    // The slash and the colon cannot stay in a file name; each becomes an underscore, so A/B:C
    // gives A_B_C.
    CAlarmThresholdObject* t = Start(u"A/B:C");
    EXPECT_EQ(t->StatusFilePath, CString(u"\\ALARMS\\Plant_A_B_C_Pump_Level.alr"));
    // 240 characters make the full name too long. The threshold's name stays whole and the
    // variable's name gives way to "id" and the ThresholdId, which keeps the file name distinct.
    const CString longName(u'x', 240);
    t = Start(longName);
    CString expected;
    expected.Format(u"\\ALARMS\\Plant_%s_Pump_id%lu.alr", longName.GetString(), t->ThresholdId);
    EXPECT_EQ(t->StatusFilePath, expected);
}

// Both thresholds keep the 4242 from their files; the clash is logged in one line and no id is
// changed.
TEST_F(AlarmStatusFileTest, DuplicateUniqueIdsAreReported) {
    const std::string file =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Alarm><Status UniqueID=\"4242\">OFF</Status></Alarm>";
    WriteFile("Plant_One_Pump_Level.alr", file);
    WriteFile("Plant_Two_Pump_Level.alr", file);
    // Built by hand because Start makes an alarm with a single threshold, and a clash needs two
    // under one manager.
    m_manager = std::make_unique<CAlarmManager>(&m_project);
    m_alarm.reset(ReadAlarm(m_manager.get(), u"<Name Variable=\"Level\" Device=\"Pump\">Tank</Name><ThresholdList>"
                                             u"<Threshold><Name>One</Name></Threshold><Threshold><Name>Two</Name>"
                                             u"</Threshold></ThresholdList>"));
    ASSERT_TRUE(m_alarm->StartRuntime());
    EXPECT_EQ(m_alarm->Thresholds[0]->GetState().uniqueId, 4242u);
    EXPECT_EQ(m_alarm->Thresholds[1]->GetState().uniqueId, 4242u);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"The UniqueID 4242 of the Alarm Threshold"), 1);
}

TEST_F(AlarmStatusFileTest, Utf16FilesAreWrittenAndRead) {
    m_project.unicode = true;
    CAlarmThresholdObject* t = Start();
    t->SetAlarmOn();
    ASSERT_TRUE(t->SaveStatus());
    const std::string bytes = FileText("Plant_Hi_Pump_Level.alr");
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the byte order mark of little-endian UTF-16. The cast is needed because a plain
    // char may be signed, and 0xFF would then compare as -1.
    EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
    EXPECT_EQ(uint8_t(bytes[1]), 0xFE);
    // The project now asks for the other encoding, so the reader has to recognise UTF-16 from the
    // file itself.
    m_project.unicode = false;
    EXPECT_EQ(Start()->GetStatus(), enum_ALARMON);
}

TEST_F(AlarmStatusFileTest, AFailedWriteIsReportedOnceAndTriedAgain) {
    // The folder does not exist yet, so each write fails until the test creates it below.
    m_project.alarmsPath = u"\\NOFOLDER\\";
    CAlarmThresholdObject* t = Start();
    t->SetAlarmOn();
    EXPECT_FALSE(t->SaveStatus());
    EXPECT_FALSE(t->SaveStatus());
    // Two failed saves, one message: a lasting fault does not fill the log.
    ASSERT_EQ(m_project.systemMessages.size(), 1u);
    EXPECT_GE(m_project.systemMessages[0].Find(u"Failed to save the Alarm Status for the Threshold 'Hi'"), 0);
    EXPECT_TRUE(t->SaveFailed);
    // The path is kept after a failure, so a later save can try the same file again.
    EXPECT_FALSE(t->StatusFilePath.IsEmpty());
    std::filesystem::create_directories(m_root.Path() + "/NOFOLDER");
    EXPECT_TRUE(t->SaveStatus());
    // A successful write clears the flag.
    EXPECT_FALSE(t->SaveFailed);
}

}  // namespace
