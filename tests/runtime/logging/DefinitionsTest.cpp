// Definitions from their section XML, written back, copied; the names and
// types of their tables; the record-on-time grid and the recording window.
#include "tests/runtime/logging/LoggingTestSupport.h"

namespace loggingtest {
namespace {

const char16_t kLogger[] =
    u"<Name Enabled=\"1\" IsRecipe=\"0\" RecordOnTime=\"1\" TimeRecHour=\"0\" TimeRecMin=\"1\" TimeRecSec=\"5\" "
    u"TimeRecMsec=\"0\" DeadBand=\"2.5\" EnableTimeFromTo=\"1\" EnableTimeFrom=\"2026-01-01T08:00:00Z\" "
    u"EnableTimeTo=\"2026-01-01T17:30:00Z\">Line 1</Name>"
    u"<DSN TableName=\"\" MaxError=\"4\" MaxNumberTrans=\"7\" MaxCacheBeforeFlush=\"100\" User=\"dbuser\" "
    u"VarCharsMax=\"4000\" DurationDays=\"0\" DurationHours=\"2\" DurationMinutes=\"0\" UseRoDuvariDI=\"1\" "
    u"cIMDBDelimiter=\";\" cIMDBEndOfLine=\"\"></DSN>"
    u"<Variables Record=\"Flag\" Reset=\"Command\" Execute=\"Command\"/>"
    u"<ColumnList><Column><Name Variable=\"Level\" AddQualityCol=\"1\">Level</Name></Column>"
    u"<Column><Name Variable=\"Count\" Type=\"2\"></Name></Column>"
    u"<Column><Name Variable=\"Flag\" AddNumUpdatesCol=\"1\">Flag</Name></Column></ColumnList>";

TEST_F(LoggingTest, DefinitionSettingsFromTheSection) {
    CReport* r = Load(kLogger);
    // The conditions are worked out here, while the array is built; the loop below only reports
    // them. The column check tests the size first because std::next would otherwise run past the
    // end of a shorter list.
    struct {
        const char* what;
        bool ok;
    } checks[] = {
        {"name", r->Name == u"Line 1"},
        {"table name falls back to the name", r->GetTableName() == u"Line 1"},
        {"period", r->TimeRecMin == 1 && r->TimeRecSec == 5 && r->TimeRecHour == 0},
        {"dead band", r->DeadBand == 2.5},
        {"window", r->EnableTimeFromTo && r->EnableTimeFrom.GetHour() == 8 && r->EnableTimeTo.GetMinute() == 30},
        {"transfer settings", r->MaxError == 4 && r->MaxNumberTrans == 7 && r->MaxCacheBeforeFlush == 100},
        {"durations", r->DurationDays == 0 && r->DurationHours == 2},
        {"separators", r->cIMDBDelimiter == u';' && r->cIMDBEndOfLine == 0},
        {"in-memory", r->UseRoDuvariDI},
        {"a logger reads every command key", r->VariableNames[REPORT_VAR_EXECUTE] == u"Command"},
        {"three columns", r->Columns.size() == 3},
        // "Count" is a word of the in-memory engine: bracketed.
        {"column of the count", r->Columns.size() == 3 &&
                                    (*std::next(r->Columns.begin()))->Type == enum_RECORD_MAXIMUM &&
                                    (*std::next(r->Columns.begin()))->GetSQLName() == u"[Count]"},
        {"defaults stay", r->RecycleDBConnection && r->SecWriteBehindDelay == 10 && r->VarCharsMax == 4000},
    };
    for (const auto& c : checks) EXPECT_TRUE(c.ok) << c.what;

    // Written back: a data logger writes no recipe keys, a zero separator as
    // an empty text, and reads back equal.
    const CString xml = Store(*r);
    // Find gives a negative number when the text is absent, so the first two checks ask for keys
    // that are missing and the next two for keys that are there.
    EXPECT_LT(xml.Find(u"AlwaysInUse"), 0);
    EXPECT_LT(xml.Find(u"Execute="), 0);
    EXPECT_GE(xml.Find(u"cIMDBEndOfLine=\"\""), 0);
    EXPECT_GE(xml.Find(u"MaxCacheBeforeFlush=\"100\""), 0);
    // Load takes the content without the DLRecipe element around it, so the text is cut from the
    // first "<Name" up to the closing tag. The second Store must then give the very same text.
    CReport* back = Load(xml.Mid(xml.Find(u"<Name"), xml.Find(u"</DLRecipe>") - xml.Find(u"<Name")));
    EXPECT_EQ(Store(*back), xml);

    // A recipe writes none of the logger keys.
    r->IsRecipe = true;
    // The same object, now written as a recipe. The Execute variable was read and kept all along,
    // only not written for a logger, so it turns up here.
    const CString recipe = Store(*r);
    for (const char16_t* key : {u"Record=", u"EnableTime=", u"MaxCacheBeforeFlush", u"ReasonColName", u"DurationDays"})
        EXPECT_LT(recipe.Find(key), 0) << CString(key).ToUtf8();
    EXPECT_GE(recipe.Find(u"Execute=\"Command\""), 0);
}

TEST_F(LoggingTest, OldProjectsAndCopies) {
    // The section asks for the in-memory engine, but in a project of version 900 that setting is
    // not taken over.
    m_project->Version = 900;
    CReport* old = Load(kLogger);
    EXPECT_FALSE(old->UseRoDuvariDI);
    // Set back before the next Load, which has to behave like that of a current project.
    m_project->Version = 1000;

    // A section without a column list leaves no columns.
    CReport* target = Load(kLogger);
    // The archive is static so that the pointer stays valid after the lambda returns. FindElem and
    // IntoElem place it inside DLRecipe, where SerializeXML expects to start reading.
    target->SerializeXML(*[] {
        static markup::CMarkupArchive ar(0);
        ar.SetDoc(u"<DLRecipe><Name>Empty</Name></DLRecipe>");
        ar.FindElem(u"DLRecipe");
        ar.IntoElem();
        return &ar;
    }());
    // The three columns of the first load must be gone, not merely left without additions.
    EXPECT_TRUE(target->Columns.empty());
    EXPECT_LT(Store(*target).Find(u"ColumnList"), 0);

    // Copying three columns over five leaves three equal copies.
    for (int i = 0; i < 5; ++i) target->Columns.push_back(new CReportColumn(target));
    *target = *old;
    // Two of the five columns have to go, and the other three must take over the source's
    // settings.
    ASSERT_EQ(target->Columns.size(), 3u);
    auto a = target->Columns.begin();
    for (CReportColumn* source : old->Columns) {
        // The lists hold pointers, so a copy must have column objects of its own, and each must
        // name the target as its Owner, not the definition it was copied from.
        EXPECT_NE(*a, source);
        EXPECT_EQ((*a)->Owner, target);
        EXPECT_EQ((*a)->GetSQLName(), source->GetSQLName());
        EXPECT_EQ((*a)->AddQualityCol, source->AddQualityCol);
        ++a;
    }
}

TEST_F(LoggingTest, ColumnNames) {
    CReport* r = Load(kLogger);
    // Once in Columns, the new object is left to the definition; the test does not delete it.
    auto* c = new CReportColumn(r);
    r->Columns.push_back(c);
    // With no name the column is called after its variable, and the ':' becomes '_'. A given name
    // wins over the variable. A blank or a leading digit calls for brackets, and a suffix goes
    // inside them: [1st_Num], not [1st]_Num.
    struct {
        const char16_t *name, *variable, *sql, *quality, *timestamp, *num;
    } cases[] = {
        {u"", u"V:M", u"V_M", u"V_M_Quality", u"V_M_Timestamp", u"V_M_Num"},
        {u"Flow rate", u"X", u"[Flow rate]", u"[Flow rate_Quality]", u"[Flow rate_Timestamp]", u"[Flow rate_Num]"},
        {u"1st", u"X", u"[1st]", u"[1st_Quality]", u"[1st_Timestamp]", u"[1st_Num]"},
    };
    for (const auto& k : cases) {
        c->Name = k.name;
        c->Variable = k.variable;
        EXPECT_EQ(c->GetSQLName(), k.sql);
        EXPECT_EQ(c->GetQualityColName(), k.quality);
        EXPECT_EQ(c->GetTimeStampColName(), k.timestamp);
        EXPECT_EQ(c->GetNumUpdatesColName(), k.num);
    }
    r->ApplyDefaultColumnNames();
    EXPECT_EQ(r->QuotedTableName, u"[Line 1]");
    EXPECT_EQ(r->QuotedTimeCol, u"TimeCol");
    EXPECT_EQ(r->QuotedLocalTimeCol, u"LocalCol");
}

TEST_F(LoggingTest, TableOfTheSqlServerFile) {
    CReport* r = Load(kLogger);
    r->UseRoDuvariDI = false;
    // A SQL Server provider (the default) takes nvarchar; the text length is
    // the smaller of the definition's and the reading limit.
    r->VarCharsMax = 4000;
    // The definition allows 4000 characters, but the text columns come out as nvarchar(2048), so
    // here the reading limit is the smaller one.
    ASSERT_TRUE(r->CreateTable());
    // Default name: project, "_", definition, extension.
    EXPECT_EQ(r->ConnectionString, u"\\Plant_Line 1.sdf");
    const auto columns = FileRows("Plant_Line 1.sdf", "select name, type from pragma_table_info('Line 1')");
    // The fixed columns come first, then each value column followed directly by its extra one:
    // Level and Level_Quality, Flag and Flag_Num. The types of the value columns follow their
    // variables.
    const std::vector<std::string> expected = {
        "TimeCol|DateTime",         "MSecCol|Smallint", "LocalCol|DateTime",          "UserCol|nvarchar(2048)",
        "ReasonCol|nvarchar(2048)", "Level|Float",      "Level_Quality|nvarchar(24)", "Count|INTEGER",
        "Flag|nvarchar(2048)",      "Flag_Num|INTEGER"};
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(FileRows("Plant_Line 1.sdf", "select count(*) from sqlite_master where type='index'"),
              std::vector<std::string>{"2"});
}

// A column of one array element takes the element's type, outside the run
// and during it (the reference names the element itself); a whole array
// takes the text type.
TEST_F(LoggingTest, AnArrayElementColumnTakesTheElementsType) {
    CReport* r = Load(kLogger);
    r->UseRoDuvariDI = false;
    auto* c = new CReportColumn(r);
    r->Columns.push_back(c);
    // "Arr[2]" and "Arr.e2" both name one element and give Integer. "Arr.x2" names none and falls
    // back to the text type, as the whole array does.
    struct {
        const char16_t* variable;
        bool running;
        const char16_t* type;
    } cases[] = {
        {u"Arr[2]", false, u"Integer"},        {u"Arr.e2", false, u"Integer"}, {u"Arr", false, u"nvarchar(2048)"},
        {u"Arr.x2", false, u"nvarchar(2048)"}, {u"Arr[2]", true, u"Integer"},
    };
    // The flag is global, so its value is kept and put back after the loop. EXPECT_EQ does not
    // leave the function on a failure, so that line is reached.
    const bool running = GetGlobalData().m_bRunning;
    for (const auto& k : cases) {
        SCOPED_TRACE(CString(k.variable).ToUtf8());
        c->Variable = k.variable;
        GetGlobalData().m_bRunning = k.running;
        EXPECT_EQ(r->ValueColumnType(c, true), k.type);
    }
    GetGlobalData().m_bRunning = running;
}

TEST_F(LoggingTest, TableCheckAddsWhatIsMissingAndKeepsRows) {
    CReport* r = Load(kLogger);
    r->UseRoDuvariDI = false;
    r->DSN = u"check";
    // DSN now names the file, check.sdf, which has to exist before the older table can be put into
    // it.
    ASSERT_TRUE(CreateSQLCEDatabase(u"\\check.sdf", u""));
    // An older table: no milliseconds, no count and no quality column.
    FileExec("check.sdf", "CREATE TABLE \"Line 1\" (TimeCol DateTime, LocalCol DateTime, UserCol varchar(255), "
                          "ReasonCol varchar(255), Level Float, Flag varchar(255), Flag_Num Integer);"
                          "INSERT INTO \"Line 1\" (Level) VALUES (1.25), (2.5)");
    ASSERT_TRUE(r->VerifyTable());
    // The missing columns must be added to the table in place: a new table would have lost these
    // two rows.
    EXPECT_EQ(FileRows("check.sdf", "select Level from \"Line 1\""), (std::vector<std::string>{"1.25", "2.5"}));
    EXPECT_EQ(FileRows("check.sdf", "select count(*) from pragma_table_info('Line 1') where name in "
                                    "('MSecCol','Count','Level_Quality')"),
              std::vector<std::string>{"3"});
    // A second check finds nothing to do.
    ASSERT_TRUE(r->VerifyTable());
    // Seven columns of the older table and the three added ones.
    EXPECT_EQ(FileRows("check.sdf", "select count(*) from pragma_table_info('Line 1')"),
              std::vector<std::string>{"10"});
    // Names in another case are the same columns: nothing added, no table set aside.
    FileExec("check.sdf", "ALTER TABLE \"Line 1\" RENAME COLUMN Level TO level");
    ASSERT_TRUE(r->VerifyTable());
    EXPECT_EQ(FileRows("check.sdf", "select count(*) from \"Line 1\""), std::vector<std::string>{"2"});
    // A table set aside under another name would be counted here as a second one.
    EXPECT_EQ(FileRows("check.sdf", "select count(*) from sqlite_master where type='table'"),
              std::vector<std::string>{"1"});
}

TEST_F(LoggingTest, RecordGridAndWindow) {
    // AlignRecordTime moves to the next point of the grid, always later than the start: with 5 s,
    // 10:00:03.200 goes to 10:00:05, but 10:00:05 itself goes to 10:00:10. With 1 min 5 s,
    // 10:00:03 goes to 10:01:05, which is no multiple of 65 s counted from midnight. The hourly
    // cases carry into the next day, over 29 February in 2024 but not in 2100, and into the next
    // year.
    CReport* r = Load(kLogger);
    struct {
        BYTE h, m, s;
        WORD ms;
        SYSTEMTIME from, expected;
    } grid[] = {
        {0, 0, 5, 0, Time(2026, 1, 1, 10, 0, 3, 200), Time(2026, 1, 1, 10, 0, 5)},
        {0, 0, 5, 0, Time(2026, 1, 1, 10, 0, 5), Time(2026, 1, 1, 10, 0, 10)},
        {0, 1, 5, 0, Time(2026, 1, 1, 10, 0, 3), Time(2026, 1, 1, 10, 1, 5)},
        {1, 0, 0, 0, Time(2024, 2, 28, 23, 20, 0), Time(2024, 2, 29, 0, 0, 0)},
        {1, 0, 0, 0, Time(2100, 2, 28, 23, 20, 0), Time(2100, 3, 1, 0, 0, 0)},
        {1, 0, 0, 0, Time(2026, 12, 31, 23, 59, 0), Time(2027, 1, 1, 0, 0, 0)},
        {0, 0, 0, 250, Time(2026, 1, 1, 10, 0, 59, 900), Time(2026, 1, 1, 10, 1, 0, 0)},
    };
    for (const auto& g : grid) {
        // All four parts are set for each case, as the period is their sum and a part left from
        // the case before would change it.
        r->TimeRecHour = g.h;
        r->TimeRecMin = g.m;
        r->TimeRecSec = g.s;
        r->TimeRecMsec = g.ms;
        // NextRecordTime is both the start and the result: AlignRecordTime changes it in place.
        r->NextRecordTime = g.from;
        r->AlignRecordTime();
        const SYSTEMTIME& t = r->NextRecordTime;
        // Compared field by field, leaving out the day of the week.
        EXPECT_TRUE(t.wYear == g.expected.wYear && t.wMonth == g.expected.wMonth && t.wDay == g.expected.wDay &&
                    t.wHour == g.expected.wHour && t.wMinute == g.expected.wMinute && t.wSecond == g.expected.wSecond &&
                    t.wMilliseconds == g.expected.wMilliseconds)
            << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":" << t.wMinute << ":" << t.wSecond
            << "." << t.wMilliseconds;
    }
    // With no variable for the enable time, the from and to times of the definition decide.
    // BindVariables comes after the change so that the binding matches the names.
    r->VariableNames[REPORT_VAR_ENABLETIME].Empty();
    r->BindVariables();
    // The window runs from 8:00 to 17:30, and its last minute counts in full: 17:30:59 is inside,
    // 17:31:00 is not. At the start, 8:00:00 is already inside.
    const struct {
        SYSTEMTIME at;
        BOOL inside;
    } window[] = {{Time(2026, 1, 1, 17, 30, 59), TRUE},
                  {Time(2026, 1, 1, 17, 31, 0), FALSE},
                  {Time(2026, 1, 1, 7, 59, 59), FALSE},
                  {Time(2026, 1, 1, 8, 0, 0), TRUE}};
    for (const auto& w : window) EXPECT_EQ(r->IsRecordingEnabled(&w.at), w.inside) << w.at.wHour << ":" << w.at.wMinute;
}

}  // namespace
}  // namespace loggingtest
