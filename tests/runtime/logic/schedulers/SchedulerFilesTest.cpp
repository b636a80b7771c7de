// The scheduler's stored forms: the settings XML, the plan, state and
// default holiday files, their names, broken and unwritable files, and the
// plan exchange texts.
#include "platform/platform.h"

#include "tests/runtime/logic/schedulers/SchedulerTestSupport.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <cstring>

namespace schedtest {
namespace {

using SchedulerFiles = SchedulerFixture;

std::string Utf8(const CString& text) { return text.ToUtf8(); }

TEST_F(SchedulerFiles, FileNamesReplaceWhatAFileNameCannotHold) {
    // The slash in the name becomes an underscore while the space stays. The rest of the name is
    // the data path, the project name, an underscore, the scheduler's name and the extension.
    auto s = Make(enum_ST_PLAN, u"Line 1/Pump");
    EXPECT_EQ(s->BuildFileName(u".shp"), CString(u"\\DATA\\Plant_Line 1_Pump.shp"));
    auto odd = Make(enum_ST_DAY, u"a\\b:c*d?e\"f<g>h|i");
    EXPECT_EQ(odd->BuildFileName(u".sst"), CString(u"\\DATA\\Plant_a_b_c_d_e_f_g_h_i.sst"));

    // The clock still stands at 07:00 from SetUp, so Start fires nothing. The plan file comes from
    // the explicit save, and the state file from the firing below.
    s->Start();
    EXPECT_TRUE(s->SavePlanFile());
    // Day 0 is Monday, and 14 December 2026 is a Monday, so this bit makes the 08:00 check a
    // firing. It is set after the save, so it is in memory only.
    SetPlanBit(s->Plan, 0, 8, 0);
    CheckAt(*s, 2026, 12, 14, 8, 0);
    EXPECT_TRUE(FileExists("Plant_Line 1_Pump.shp"));
    EXPECT_TRUE(FileExists("Plant_Line 1_Pump.sst"));
    auto day = Make(enum_ST_DAY, u"Daily");
    day->Start();
    EXPECT_TRUE(day->PlanFileName.IsEmpty()) << "only DATE and PLAN keep a plan file";
}

TEST_F(SchedulerFiles, StateFileIsWrittenWholeAndRestoresTheFiring) {
    auto s = Make(enum_ST_DAY, u"Daily");
    s->Start();
    // Make gives the scheduler the time 08:30, so this check fires the ON command and writes the
    // state file with the firing marked as still open.
    CheckAt(*s, 2026, 12, 14, 8, 30, 0);
    // Read back from disk as raw text, so the checks below hold the exact root element, with its
    // namespace declarations, as well as the values.
    const std::string text = ReadFile("Plant_Daily.sst");
    EXPECT_NE(text.find("<State xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<Executed>1</Executed>"), std::string::npos) << text;
    EXPECT_NE(text.find("<LastTime>2026-12-14T08:30:00"), std::string::npos) << text;
    // Only the file itself is left in the folder: no temporary beside it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder())) {
        (void)entry;
        ++entries;
    }
    // A DAY scheduler keeps no plan file, so the state file is the single entry expected here. A
    // PLAN scheduler in this test would make the count differ.
    EXPECT_EQ(entries, 1);

    // A second object with the same name builds the same file name, which stands in for a program
    // restart. It has run nothing itself, so its flag and last time can come from the file alone.
    auto restarted = Make(enum_ST_DAY, u"Daily");
    restarted->Start();
    EXPECT_TRUE(restarted->HasRunFlag(CSchedulerObject::RUN_EXECUTED));
    EXPECT_EQ(restarted->GetLastTime(), COleDateTime(2026, 12, 14, 8, 30, 0));
    // One minute past the firing time, the restored object runs its OFF command. Had the executed
    // flag been lost, no firing would be open and the OFF counter would stay at 0.
    CheckAt(*restarted, 2026, 12, 14, 8, 31);
    EXPECT_EQ(Offs(), 1) << "the restored firing ends";

    // A minute scheduler forgets the firing at start.
    WriteFile("Plant_Every.sst",
              XmlFile("<State><Executed>1</Executed><LastTime>2026-12-14T06:59:00Z</LastTime></State>"));
    // The file written above says a firing is open. For this type Start drops that flag but takes
    // over the last time, so the minute reads 59 from 06:59 and not 0 from the 07:00 clock.
    auto minute = Make(enum_ST_MINUTE, u"Every");
    minute->Start();
    EXPECT_FALSE(minute->HasRunFlag(CSchedulerObject::RUN_EXECUTED));
    EXPECT_EQ(minute->GetLastTime().GetMinute(), 59) << "the last time is restored";
}

TEST_F(SchedulerFiles, BrokenFilesAreLoggedAndLeaveTheSettings) {
    // The state file breaks off inside a closing tag and the plan file has no markup at all, so
    // both readers meet input they cannot parse.
    WriteFile("Plant_Bad.sst", XmlFile("<State><Executed>1</Exec"));
    WriteFile("Plant_Bad.shp", "not xml at all");
    auto s = Make(enum_ST_PLAN, u"Bad");
    // Set before Start, because Start is what reads the plan file. The same value afterwards shows
    // that a failed read does not clear or half fill the plan.
    s->Plan[3] = 0x11;
    EXPECT_TRUE(s->Start());
    EXPECT_FALSE(s->HasRunFlag(CSchedulerObject::RUN_EXECUTED));
    // Without a usable state file the last time starts a day before the clock: the 14th gives the
    // 13th.
    EXPECT_EQ(s->GetLastTime().GetDay(), 13) << "one day back";
    EXPECT_EQ(s->Plan[3], 0x11);
    // One line for the state file and one for the plan file. Start still returns true, so a
    // damaged file costs the stored data but does not keep the scheduler from running.
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"of the Scheduler 'Bad' cannot be read"), 2);

    // This file is well-formed XML with a different root element, so it passes the parser and is
    // turned down by its root.
    WriteFile("Plant_Other.shp", XmlFile("<Something/>"));
    auto other = Make(enum_ST_PLAN, u"Other");
    other->Plan[0] = 1;
    other->Start();
    EXPECT_EQ(other->Plan[0], 1) << "a file without its root is not used";

    // The plan's 84 bytes without the byte array's type ahead of them.
    WriteFile("Plant_Bare.shp", XmlFile("<HourPlan xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                                        "<Build>1152</Build><plan xsi:type=\"xsd:base64Binary\">"
                                        "AAAAAAAAAAAAAAAAAAAAAAD/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                                        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA</plan></HourPlan>"));
    auto bare = Make(enum_ST_PLAN, u"Bare");
    // A marker that differs from the stored data. If the untyped plan were decoded, or the plan
    // emptied on rejection, this byte would change.
    bare->Plan[17] = 0x0F;
    bare->Start();
    EXPECT_EQ(bare->Plan[17], 0x0F) << "kept, not emptied";
    EXPECT_EQ(
        testutil::CTestDatabase::SystemLines(u"The plan 'plan' of the Scheduler 'Bare' is not a stored byte array"), 1);
}

TEST_F(SchedulerFiles, AStateFileThatCannotBeWrittenIsReportedOnce) {
    // The folder does not exist under the data root, so opening the state file for writing fails.
    // Set before Make, so that the scheduler sees the bad path from its beginning.
    m_project.DataPath = u"\\NoSuchFolder\\Deeper\\";
    auto s = Make(enum_ST_MINUTE, u"M");
    At(2026, 12, 14, 10, 0, 0);
    s->Start();
    // A minute after the start the minute scheduler fires. The ON command counts although saving
    // the state then fails, so a write error does not hold back the commands.
    CheckAt(*s, 2026, 12, 14, 10, 1, 0);
    EXPECT_EQ(Ons(), 1) << "the commands run all the same";
    ASSERT_EQ(m_project.SysLog.size(), 1u);
    EXPECT_EQ(m_project.SysLog[0],
              CString(u"Failed to save the Scheduler 'M' to the file '\\NoSuchFolder\\Deeper\\Plant_M.sst'"));
    EXPECT_EQ(m_project.Targets[0], 7u);
    // The failed save empties the file name, and the empty name is what stops later saves. That is
    // why the log still has a single line after the next firing.
    EXPECT_TRUE(s->StateFileName.IsEmpty());
    // Two seconds on, the clock is still within 10:01, and then it reaches 10:02. The ON count of
    // 2 after both checks is one run for each minute reached, not one for each check.
    CheckAt(*s, 2026, 12, 14, 10, 1, 2);
    CheckAt(*s, 2026, 12, 14, 10, 2, 0);
    EXPECT_EQ(Ons(), 2);
    EXPECT_EQ(m_project.SysLog.size(), 1u) << "no further tries";
    // With the state file name emptied by the failed save, Reset reports failure.
    EXPECT_FALSE(s->Reset());
}

TEST_F(SchedulerFiles, PlanFileKeepsPlansHolidaysAndRanges) {
    // The whole round trip runs once for the single-byte file and once for the UTF-16 file. The
    // reading side has to cope with either encoding.
    for (bool unicode : {false, true}) {
        m_project.Unicode = unicode;
        auto s = Make(enum_ST_PLAN, u"Keep");
        // Both the writer and the reader below turn holidays on before Start, so the holiday data
        // is in use when the plan file is read.
        s->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, true);
        s->Start();
        for (int i = 0; i < SCHEDULER_PLAN_BYTES; ++i) {
            // The week plan holds 0 to 83 and the holiday plan 255 down to 172. No value occurs in
            // both, so swapped plans, shifted bytes or a short copy show up in the comparisons.
            s->Plan[i] = BYTE(i);
            s->HolidayPlan[i] = BYTE(255 - i);
        }
        s->AddHoliday(COleDateTime(2026, 12, 25, 0, 0, 0));
        s->AddHoliday(COleDateTime(2026, 1, 1, 0, 0, 0));
        s->PlanItems[2].push_back(Range(6, 15, 7, 45, u"Item", u"2"));
        // The end of this range is left unset as -1. The check on EndMin further down shows that
        // the unset mark survives the file and does not come back as 0.
        s->HolidayItems[6].push_back(Range(9, 0, -1, -1));
        ASSERT_TRUE(s->SavePlanFile());
        const std::string text = ReadFile("Plant_Keep.shp");
        // The text searches work on single bytes, so they apply to the first pass only. In the
        // second pass each character takes two bytes, and just the byte-order mark is compared.
        if (!unicode) {
            EXPECT_NE(text.find("<HourPlan xmlns:xsi="), std::string::npos);
            EXPECT_NE(text.find("<Build>1152</Build>"), std::string::npos);
            EXPECT_NE(text.find("<HolidaysDates n0=\"2026-12-25T00:00:00Z\" n1=\"2026-01-01T00:00:00Z\""),
                      std::string::npos)
                << text;
        } else {
            ASSERT_GE(text.size(), 2u);
            EXPECT_EQ(text.substr(0, 2), std::string("\xFF\xFE")) << "UTF-16 with its byte-order mark";
        }

        auto back = Make(enum_ST_PLAN, u"Keep");
        back->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, true);
        back->Start();
        EXPECT_EQ(std::memcmp(back->Plan, s->Plan, SCHEDULER_PLAN_BYTES), 0);
        EXPECT_EQ(std::memcmp(back->HolidayPlan, s->HolidayPlan, SCHEDULER_PLAN_BYTES), 0);
        ASSERT_EQ(back->Holidays.size(), 2u);
        // The stored holiday is 1 January 2026, yet the same day in 2030 counts too: holidays
        // match by month and day, whatever the year.
        EXPECT_TRUE(back->IsHoliday(COleDateTime(2030, 1, 1, 0, 0, 0)));
        ASSERT_EQ(back->PlanItems[2].size(), 1u);
        EXPECT_EQ(back->PlanItems[2][0]->StartMin, 15);
        EXPECT_EQ(back->PlanItems[2][0]->EndHour, 7);
        EXPECT_EQ(back->PlanItems[2][0]->Value, CString(u"2"));
        ASSERT_EQ(back->HolidayItems[6].size(), 1u);
        EXPECT_EQ(back->HolidayItems[6][0]->EndMin, -1);
        // Start reads this file if it is there. Left in place, it would give the second pass the
        // first pass's ranges and holidays before the new ones are added.
        std::filesystem::remove(DataFolder() + "/Plant_Keep.shp");
    }
}

TEST_F(SchedulerFiles, OldPlansStartWithSundayAndAreTurned) {
    auto s = Make(enum_ST_PLAN, u"Old");
    s->Start();
    // Byte 0 holds the first two hours of the first day, and bit 0 its first quarter hour. In the
    // current layout that is Monday 00:00.
    s->Plan[0] = 1;
    ASSERT_TRUE(s->SavePlanFile());
    std::string text = ReadFile("Plant_Old.shp");
    const size_t at = text.find("<Build>1152</Build>");
    ASSERT_NE(at, std::string::npos);
    // Only the build number changes, and 19 is the length of the replaced element. The plan bytes
    // stay the same, so the reader must decide on the day order from the build alone.
    text.replace(at, 19, "<Build>1000</Build>");
    WriteFile("Plant_Old.shp", text);
    auto back = Make(enum_ST_PLAN, u"Old");
    back->Start();
    EXPECT_EQ(back->Plan[0], 0);
    // A day takes 24 * 4 / 8 = 12 bytes. Sunday moves from day 0 to day 6, so its first byte lands
    // at 6 * 12 = 72, and byte 0 then holds the old file's Monday.
    EXPECT_EQ(back->Plan[72], 1) << "old Sunday 00:00 is Sunday at the end of the week";
}

TEST_F(SchedulerFiles, DefaultHolidaysComeFromTheProjectFileElseTheProgramFolder) {
    std::filesystem::create_directories(m_root.Path() + "/Prog");
    std::ofstream(m_root.Path() + "/Prog/holidays.defhol")
        << XmlFile("<DefaultHolidays><HolidaysDates 0=\"2026-12-25T00:00:00Z\" 1=\"2026-05-01T00:00:00Z\"/>"
                   "</DefaultHolidays>");
    // No file stands beside the project yet, so the program folder's list is used. The folder is
    // given without a closing backslash here and with one below; both forms work.
    CSchedulerObject::LoadDefaultHolidays(u"\\Project\\Plant.hmiprj", u"\\Prog");
    auto list = CSchedulerObject::GetDefaultHolidays();
    ASSERT_EQ(list.size(), 2u) << "bare numbers as in older files";
    EXPECT_EQ(list[1].GetMonth(), 5);

    std::filesystem::create_directories(m_root.Path() + "/Project");
    std::ofstream(m_root.Path() + "/Project/Plant.defhol")
        << XmlFile("<DefaultHolidays><HolidaysDates n0=\"2026-08-15T00:00:00Z\"/></DefaultHolidays>");
    // The project's file is looked for in the project's folder under the project's name with the
    // extension defhol. It replaces the earlier list, so one date is left and not three.
    CSchedulerObject::LoadDefaultHolidays(u"\\Project\\Plant.hmiprj", u"\\Prog\\");
    list = CSchedulerObject::GetDefaultHolidays();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].GetDay(), 15);

    // The stream is a temporary that closes at the end of the statement, so the new text is on
    // disk before the load that follows.
    std::ofstream(m_root.Path() + "/Project/Plant.defhol") << XmlFile("<Wrong/>");
    // The project's file exists but has the wrong root, so the search goes on to the program
    // folder and finds its two dates again.
    CSchedulerObject::LoadDefaultHolidays(u"\\Project\\Plant.hmiprj", u"\\Prog\\");
    EXPECT_EQ(CSchedulerObject::GetDefaultHolidays().size(), 2u) << "a file without its root is passed over";
}

TEST_F(SchedulerFiles, SettingsRoundTripAndOldBuilds) {
    auto s = Make(enum_ST_PLAN, u"Settings");
    s->EnableVar = u"Enable";
    s->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, true);
    s->SetOption(CSchedulerObject::OPT_OFF_ON_DISABLED, false);
    // The high and low halves differ, and so do the two levels, so mixed-up halves or levels would
    // show. In the text they are decimal: 0x00010002 is 65538 and 0x00030004 is 196612.
    s->AccessLevelRead = 0x00010002;
    s->AccessLevelWrite = 0x00030004;
    s->Visible = true;
    s->Plan[0] = 0x81;
    s->PlanItems[0].push_back(Range(1, 2, 3, 4, u"Item", u"9"));
    s->HolidayItems[5].push_back(Range(5, 6, 7, 8));
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"Scheduler");
    out.IntoElem();
    s->SerializeXML(out);
    out.OutOfElem();
    const CString xml = out.GetDoc();
    // One search string fixes the attributes' names, their order and their values together. Adding
    // or reordering an attribute in SerializeXML breaks this check even when reading back still
    // works.
    EXPECT_GE(xml.Find(u"<Name type=\"12\" time=\"2026-01-01T08:30:00Z\" Enable=\"1\" EnableVar=\"Enable\" "
                       u"HasHolidays=\"1\" TreatHolidaysAsSunday=\"0\" CommandsOffExecuteOnDisabled=\"0\" "
                       u"AccessLevelRead=\"65538\" AccessLevelWrite=\"196612\" Visible=\"1\" Runtime=\"0\">Settings"),
              0)
        << Utf8(xml);
    EXPECT_GE(xml.Find(u"<Commands n0="), 0);

    // Every call parses the same text into a new scheduler and changes only the project's build,
    // so differences between the results come from the build. The setting stays on the project
    // after the call.
    auto read = [&](LONG build) {
        m_project.Build = build;
        auto back = std::make_unique<CSchedulerObject>(&m_project);
        markup::CMarkupArchive in(0);
        in.SetDoc(xml.GetString());
        in.FindElem(u"Scheduler");
        in.IntoElem();
        back->SerializeXML(in);
        return back;
    };
    auto back = read(1152);
    EXPECT_EQ(back->Name, CString(u"Settings"));
    EXPECT_EQ(back->Type.load(), enum_ST_PLAN);
    EXPECT_EQ(back->GetTime().GetMinute(), 30);
    EXPECT_EQ(back->EnableVar, CString(u"Enable"));
    EXPECT_TRUE(back->HasOption(CSchedulerObject::OPT_HAS_HOLIDAYS));
    EXPECT_FALSE(back->HasOption(CSchedulerObject::OPT_OFF_ON_DISABLED));
    EXPECT_EQ(back->AccessLevelRead, 0x00010002u);
    EXPECT_EQ(back->AccessLevelWrite, 0x00030004u);
    EXPECT_TRUE(back->Visible);
    EXPECT_EQ(back->Plan[0], 0x81);
    ASSERT_EQ(back->PlanItems[0].size(), 1u);
    EXPECT_EQ(back->PlanItems[0][0]->Variable, CString(u"Item"));
    ASSERT_EQ(back->HolidayItems[5].size(), 1u);
    ASSERT_EQ(back->Commands.GetCount(), 1);
    EXPECT_EQ(back->Commands.GetHead(), CString(kOnCommand));
    EXPECT_EQ(back->CommandsOff.GetHead(), CString(kOffCommand));

    // A copy has the same ranges, each its own.
    CSchedulerObject copy(&m_project);
    // The ranges are held by unique pointers, so CopyFrom has to make new ones. Different
    // addresses with equal contents show that editing the copy leaves the source alone.
    copy.CopyFrom(*s);
    ASSERT_EQ(copy.PlanItems[0].size(), 1u);
    EXPECT_NE(copy.PlanItems[0][0].get(), s->PlanItems[0][0].get());
    EXPECT_EQ(copy.PlanItems[0][0]->Value, CString(u"9"));
    EXPECT_EQ(copy.PlanItems[0][0]->EndMin, 4);
    ASSERT_EQ(copy.HolidayItems[5].size(), 1u);
    EXPECT_EQ(copy.HolidayItems[5][0]->StartHour, 5);

    // The text holds 0x00030004 for writing, but for an old build that value is not taken over.
    // The plan is turned as well, so Monday's first byte 0x81 moves to Sunday's place at 72.
    auto old = read(-1);
    EXPECT_EQ(old->AccessLevelWrite, 0xFFFF0000u) << "an unknown build counts as old";
    EXPECT_EQ(old->Plan[72], 0x81);
    EXPECT_EQ(old->Plan[0], 0);
}

TEST_F(SchedulerFiles, PlanStringsAreBase64InLinesOf76) {
    auto s = Make(enum_ST_PLAN, u"X");
    CString text;
    ASSERT_TRUE(s->GetPlanString(text, FALSE));
    // 84 bytes make 84 / 3 * 4 = 112 characters. One line break after the first 76 adds 2, which
    // gives 114 with 36 characters on the second line and no break at the end.
    ASSERT_EQ(text.GetLength(), 114);
    EXPECT_EQ(text.Mid(76, 2), CString(u"\r\n"));
    EXPECT_EQ(text.Left(76), CString(std::u16string(76, u'A').c_str()));
    EXPECT_EQ(text.Mid(78), CString(std::u16string(36, u'A').c_str()));

    // Fills the plan with a value that is not zero, so that the loop from byte 10 on shows a short
    // text clearing the rest of the plan rather than leaving old bytes.
    std::memset(s->Plan, 0xEE, SCHEDULER_PLAN_BYTES);
    // Ten bytes 1..10.
    ASSERT_TRUE(s->SetPlanString(u"AQIDBAUGBwgJCg==", FALSE));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s->Plan[i], i + 1);
    for (int i = 10; i < SCHEDULER_PLAN_BYTES; ++i) ASSERT_EQ(s->Plan[i], 0) << i;
    ASSERT_TRUE(s->SetPlanString(u"/w==", TRUE));
    EXPECT_EQ(s->HolidayPlan[0], 0xFF);
    // The padding given on input is gone here, because the text covers all 84 bytes and zeros
    // follow the first one.
    ASSERT_TRUE(s->GetPlanString(text, TRUE));
    EXPECT_EQ(text.Left(4), CString(u"/wAA"));

    EXPECT_FALSE(s->SetPlanString(u"", FALSE));
    auto day = Make(enum_ST_DAY, u"NotAPlan");
    // The text still holds the previous plan at this point. The failing call empties it, so a
    // caller cannot take the old contents for a result.
    EXPECT_FALSE(day->GetPlanString(text, FALSE));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(day->SetPlanString(u"AAAA", FALSE));
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"Failed to get the Hour Plan for the scheduler object 'NotAPlan'"),
              1);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"Failed to set the Hour Plan for the scheduler object 'NotAPlan'"),
              1);
}

TEST_F(SchedulerFiles, PlanItemEditsApplyAtTheNextCheck) {
    auto s = Make(enum_ST_PLAN, u"Edit");
    s->PlanItems[0].push_back(Range(8, 0, 9, 0, u"Item", u"1"));
    s->PlanItems[1].push_back(Range(8, 0, 9, 0, u"Item", u"2"));
    s->PlanItems[2].push_back(Range(12, 0, 13, 0, u"Item", u"3"));
    s->Start();
    // Day 0 gets an item with an unset start hour, day 1 a new range, and day 2 is not named at
    // all: the three cases are clear, replace and keep.
    ASSERT_TRUE(s->SetPlanItemsXml(u"<plan><ListItems0><Item StartHour=\"-1\" StartMin=\"0\" EndHour=\"9\" "
                                   u"EndMin=\"0\"/></ListItems0><ListItems1><Item StartHour=\"10\" StartMin=\"0\" "
                                   u"EndHour=\"11\" EndMin=\"0\" Variable=\"Item\" Value=\"4\"/></ListItems1></plan>",
                                   FALSE));
    CString pending;
    ASSERT_TRUE(s->GetPlanItemsXml(pending, FALSE));
    EXPECT_GE(pending.Find(u"Value=\"4\""), 0) << "the pending edits are shown";
    // The whole week as it will be: the untouched day as it stands, the
    // cleared day empty, the edited day's new range only.
    EXPECT_GE(pending.Find(u"StartHour=\"12\""), 0) << Utf8(pending);
    EXPECT_LT(pending.Find(u"Value=\"1\""), 0) << Utf8(pending);
    EXPECT_LT(pending.Find(u"Value=\"2\""), 0) << Utf8(pending);
    EXPECT_LT(pending.Find(u"StartHour=\"-1\""), 0) << Utf8(pending);
    EXPECT_EQ(s->PlanItems[0].size(), 1u) << "nothing applied before the check";

    // Check takes the pending edits over before it looks at the ranges. Monday's old 08:00 to
    // 09:00 range covers this time but is already gone.
    CheckAt(*s, 2026, 12, 14, 8, 30);
    EXPECT_TRUE(s->PlanItems[0].empty()) << "a first item with an unset time clears the day";
    ASSERT_EQ(s->PlanItems[1].size(), 1u);
    EXPECT_EQ(s->PlanItems[1][0]->StartHour, 10);
    // 15 December is a Tuesday, day 1, and 10:00 is where the new range begins. The value 4 can
    // only come from the command for the edited range.
    CheckAt(*s, 2026, 12, 15, 10, 0);
    EXPECT_EQ(Value(u"Item"), 4) << "the new range's command is built";
    EXPECT_NE(ReadFile("Plant_Edit.shp").find("Value=\"4\""), std::string::npos) << "and the plan file written";

    CString current;
    ASSERT_TRUE(s->GetPlanItemsXml(current, FALSE));
    EXPECT_GE(current.Find(u"<plan>"), 0);
    // Text with another root and empty text are both refused with false, for the week's ranges and
    // the holidays' alike.
    EXPECT_FALSE(s->SetPlanItemsXml(u"<other/>", FALSE));
    EXPECT_FALSE(s->SetPlanItemsXml(u"", TRUE));
}

}  // namespace
}  // namespace schedtest
