// The texts of the server's query jobs: what a client may word itself in a
// table query (read into the table's columns and values, everything else
// refused), the parameter texts, and the rows the jobs send back.
#include "platform/platform.h"

#include "runtime/network/ServerJobText.h"
#include "runtime/network/ServerSqlFilter.h"

#include <gtest/gtest.h>

namespace {

std::string U8(const CString& text) { return plat::ToUtf8(std::u16string_view(text.Str())); }

const netsql::ColumnList kColumns = {u"TimeCol", u"MSecCol", u"UserCol", u"Speed", u"[Tank Level]", u"Name"};

TEST(ServerSqlFilter, ConditionsAreWrittenAnewFromColumnsAndValues) {
    struct Case {
        const char16_t* text;
        const char* sql;  // null: refused
    } cases[] = {
        {u"Speed > 10", "Speed > 10"},
        {u"speed>=-1.5e3 and NAME = 'Red'", "Speed >= -1.5e3 AND Name = 'Red'"},
        {u"[Tank Level] BETWEEN 1 AND 2 OR Name LIKE 'a%'", "[Tank Level] BETWEEN 1 AND 2 OR Name LIKE 'a%'"},
        {u"NOT (Speed IN (1, 2,3)) AND UserCol IS NOT NULL", "NOT (Speed IN (1, 2, 3)) AND UserCol IS NOT NULL"},
        {u"Name = 'O''Brien'", "Name = 'O''Brien'"},
        {u"Speed != 3", "Speed <> 3"},
        {u"\"Name\" NOT LIKE 'x'", "Name NOT LIKE 'x'"},
        // Injection attempts and what is no condition.
        {u"Speed > 1; DROP TABLE Alarms", nullptr},
        {u"Speed > 1 -- rest", nullptr},
        {u"Speed > 1 /* c */", nullptr},
        {u"1 = 1", nullptr},
        {u"Speed = Speed", nullptr},
        {u"Secret = 1", nullptr},
        {u"Speed = (SELECT max(Speed) FROM Users)", nullptr},
        {u"Speed = 1 UNION SELECT * FROM Users", nullptr},
        {u"Name = 'open", nullptr},
        {u"[Name", nullptr},
        {u"Speed > 1)", nullptr},
        {u"(Speed > 1", nullptr},
        {u"Name LIKE Speed", nullptr},
        {u"Speed = 0x10", nullptr},
        {u"", nullptr},
        {u"load('x')", nullptr},
    };
    for (const Case& c : cases) {
        CString sql, why;
        const bool ok = netsql::ReadCondition(kColumns, c.text, sql, why);
        if (!c.sql) {
            EXPECT_FALSE(ok) << U8(c.text) << " -> " << U8(sql);
            EXPECT_FALSE(why.IsEmpty()) << U8(c.text);
            continue;
        }
        ASSERT_TRUE(ok) << U8(c.text) << ": " << U8(why);
        EXPECT_EQ(U8(sql), c.sql) << U8(c.text);
    }
}

TEST(ServerSqlFilter, ConditionDepthIsBounded) {
    CString deep;
    for (int i = 0; i < 100; ++i) deep += u"(";
    deep += u"Speed = 1";
    for (int i = 0; i < 100; ++i) deep += u")";
    CString sql, why;
    EXPECT_FALSE(netsql::ReadCondition(kColumns, deep, sql, why));
}

TEST(ServerSqlFilter, SortColumnsAndSelectLists) {
    struct Case {
        const char16_t* text;
        bool positions;
        const char* sql;
    } orders[] = {
        {u"Speed", false, "Speed"},
        {u" [tank level] ", false, "[Tank Level]"},
        {u"3", true, "3"},
        {u"3", false, nullptr},
        {u"7", true, nullptr},
        {u"0", true, nullptr},
        {u"Speed DESC", false, nullptr},
        {u"Speed; DELETE FROM Alarms", false, nullptr},
        {u"TimeCol] DESC; DROP TABLE Alarms; --", false, nullptr},
        {u"Other", false, nullptr},
        {u"Speed, Name", false, nullptr},
    };
    for (const Case& c : orders) {
        CString sql, why;
        const bool ok = netsql::ReadOrderBy(kColumns, c.text, c.positions, sql, why);
        EXPECT_EQ(ok, c.sql != nullptr) << U8(c.text);
        if (ok && c.sql) {
            EXPECT_EQ(U8(sql), c.sql) << U8(c.text);
        }
    }
    CString sql, why;
    std::vector<int> selected;
    ASSERT_TRUE(netsql::ReadSelectList(kColumns, u"Name, speed ,[Tank Level]", sql, selected, why)) << U8(why);
    EXPECT_EQ(U8(sql), "Name, Speed, [Tank Level]");
    EXPECT_EQ(selected, (std::vector<int>{5, 3, 4}));
    ASSERT_TRUE(netsql::ReadSelectList(kColumns, u"*", sql, selected, why));
    EXPECT_EQ(U8(sql), "*");
    for (const char16_t* bad :
         {u"Name,", u"count(*)", u"Name, (SELECT 1)", u"Name Secret", u"Name; DROP TABLE x", u"* , Name", u""})
        EXPECT_FALSE(netsql::ReadSelectList(kColumns, bad, sql, selected, why)) << U8(bad);
}

TEST(ServerJobText, ParameterTextsStopAtTheFirstFieldWithoutBar) {
    netjobs::HisLogQuery h = netjobs::ParseHisLogQuery(u"1");
    EXPECT_EQ(h.table, 1);
    h = netjobs::ParseHisLogQuery(u"2|ALARM|Bob|30000");  // field 4 without "|" is ignored
    EXPECT_EQ(h.table, 2);
    EXPECT_EQ(U8(h.user), "Bob");
    EXPECT_TRUE(h.eventNumber.IsEmpty());
    h = netjobs::ParseHisLogQuery(u"0|||5|2|40177.123456789|40178|UserCol|42");
    EXPECT_EQ(U8(h.eventNumber), "5");
    EXPECT_EQ(h.comparison, 2);
    // Dates keep their full precision (a float would lose seconds).
    EXPECT_DOUBLE_EQ(h.from, 40177.123456789);
    EXPECT_DOUBLE_EQ(h.to, 40178.0);
    EXPECT_EQ(U8(h.orderBy), "UserCol");
    EXPECT_EQ(h.uniqueId, 42);
    h = netjobs::ParseHisLogQuery(u"0||||0|nonsense|1e300|TimeCol");
    EXPECT_EQ(h.from, 0.0);
    EXPECT_EQ(h.to, 0.0);
    EXPECT_EQ(U8(h.orderBy), "TimeCol");  // may end the text

    netjobs::DataLoggerQuery d = netjobs::ParseDataLoggerQuery(u"Log1");
    EXPECT_EQ(U8(d.name), "Log1");
    d = netjobs::ParseDataLoggerQuery(u"Log1|Bob|0|0|Speed|Speed > 1|Speed, Name|Name|ignored");
    EXPECT_EQ(U8(d.orderBy), "Speed");
    EXPECT_EQ(U8(d.condition), "Speed > 1");
    EXPECT_EQ(U8(d.selectList), "Speed, Name");
    EXPECT_EQ(U8(d.utcColumn), "Name");
    d = netjobs::ParseDataLoggerQuery(u"Log1|||||Speed > 1");
    EXPECT_EQ(U8(d.condition), "Speed > 1");

    netjobs::TraceQuery t = netjobs::ParseTraceQuery(u"Tank:Level|u|1|2||g|n|d|1");
    EXPECT_EQ(U8(t.variable), "Tank:Level");
    EXPECT_EQ(U8(t.group), "g");
    EXPECT_EQ(U8(t.description), "d");
    EXPECT_EQ(t.onTimeStamp, 1);

    netjobs::RecipeRequest r = netjobs::ParseRecipeRequest(u"R1|||");
    EXPECT_EQ(U8(r.table), "R1");
    EXPECT_TRUE(r.indexColumn.IsEmpty());
    r = netjobs::ParseRecipeRequest(CString(u"R1||A|Idx|Speed") + netjobs::FieldEnd + u"12" + netjobs::RowEnd +
                                    u"Name" + netjobs::FieldEnd + u"'Red'" + netjobs::RowEnd);
    EXPECT_EQ(U8(r.indexValue), "A");
    ASSERT_EQ(r.values.size(), 2u);
    EXPECT_EQ(U8(r.values[1].second), "'Red'");
    CString out;
    bool isText = false;
    EXPECT_TRUE(netjobs::ReadRecipeValue(u"'O'Brien'", out, isText));
    EXPECT_TRUE(isText);
    EXPECT_EQ(U8(out), "OBrien");
    EXPECT_TRUE(netjobs::ReadRecipeValue(u" -12.5 ", out, isText));
    EXPECT_FALSE(isText);
    EXPECT_FALSE(netjobs::ReadRecipeValue(u"1; DROP TABLE R1", out, isText));
    EXPECT_FALSE(netjobs::ReadRecipeValue(u"1 2", out, isText));
}

netjobs::AlarmRowData Alarm() {
    netjobs::AlarmRowData a;
    a.uniqueId = 1234;
    a.text = u"Pump - Overheat";
    a.help = u"Cool it";
    a.timeOn = SYSTEMTIME{2024, 3, 0, 5, 12, 0, 0, 7};
    a.severity = 3;
    a.status = 3;
    a.totalTimeOn = COleDateTimeSpan(0, 1, 0, 0);
    a.textColor = 255;
    a.backColor = 0xFFFFFFFF;
    a.onCount = 4;
    return a;
}

int Fields(const CString& row) {
    int n = 1;
    for (int i = 0; i < row.GetLength(); ++i) n += row[i] == netjobs::FieldEnd;
    return n;
}

TEST(ServerJobText, AlarmRowsByClientVersion) {
    netjobs::AlarmClient client;
    client.clientType = 7781;
    for (auto [version, fields] : {std::pair{1050, 15}, {1051, 17}, {1080, 17}, {1081, 20}, {1099, 20}, {1100, 23}}) {
        client.version = version;
        const CString row = netjobs::FormatAlarmRow(Alarm(), client, false, 0);
        EXPECT_EQ(Fields(row), fields) << version;
        EXPECT_EQ(row[row.GetLength() - 1], netjobs::RowEnd);
    }
    client.version = 1100;
    CString row = netjobs::FormatAlarmRow(Alarm(), client, false, 0);
    std::vector<CString> f;
    int start = 0;
    for (int i = 0; i <= row.GetLength() - 1; ++i)
        if (row[i] == netjobs::FieldEnd || row[i] == netjobs::RowEnd) {
            f.push_back(row.Mid(start, i - start));
            start = i + 1;
        }
    ASSERT_EQ(f.size(), 23u);
    EXPECT_EQ(U8(f[0]), "1234");
    EXPECT_EQ(U8(f[1]), "Pump - Overheat");
    EXPECT_EQ(U8(f[4]), "007");
    EXPECT_TRUE(f[5].IsEmpty());  // ACK not set: time and milliseconds empty
    EXPECT_TRUE(f[6].IsEmpty());
    EXPECT_TRUE(f[9].IsEmpty());  // no OFF: no duration
    EXPECT_EQ(U8(f[12]), "3");
    EXPECT_EQ(U8(f[13]), "3");
    EXPECT_EQ(U8(f[14]), "0,01:00:00");
    EXPECT_EQ(U8(f[15]), "255");
    EXPECT_EQ(U8(f[16]), "-1");
    EXPECT_EQ(U8(f[20]), "4");
    // The running time since the last ON adds to the total.
    netjobs::AlarmRowData on = Alarm();
    on.lastOn = COleDateTime(2024, 3, 5, 12, 0, 0);
    row = netjobs::FormatAlarmRow(on, client, false, COleDateTime(2024, 3, 5, 12, 30, 0));
    EXPECT_GE(row.Find(u"0,01:30:00"), 0);

    EXPECT_EQ(U8(netjobs::FormatAlarmRow(Alarm(), client, true, 0)), "1234\x02");
    client.clientType = 7777;
    EXPECT_EQ(U8(netjobs::FormatAlarmRow(Alarm(), client, true, 0)), "1234\n");
    const CString mobile = netjobs::FormatAlarmRow(Alarm(), client, false, 0);
    const CString time = netjobs::AlarmClientTime(Alarm().timeOn, client);
    EXPECT_EQ(U8(mobile), "1234\tON\t Pump - Overheat\t " + U8(time) + "\n");
}

TEST(ServerJobText, AlarmTimesMoveFromStationToClientTime) {
    netjobs::AlarmClient client;
    client.clientUtcOffset = 60;
    client.stationUtcOffset = 120;
    const SYSTEMTIME noon{2024, 3, 0, 5, 12, 0, 0, 0};
    EXPECT_EQ(U8(netjobs::AlarmClientTime(noon, client)), U8(COleDateTime(2024, 3, 5, 11, 0, 0).Format()));
    EXPECT_TRUE(netjobs::AlarmClientTime(SYSTEMTIME{}, client).IsEmpty());
}

TEST(ServerJobText, LogRowsTakeTheirColumnsByPosition) {
    std::vector<CString> v;
    for (int i = 1; i <= 12; ++i) {
        CString s;
        s.Format(u"c%d", i);
        v.push_back(s);
    }
    const netjobs::RowForm other = netjobs::RowForm::For(7781), mobile = netjobs::RowForm::For(7778);
    EXPECT_EQ(U8(netjobs::HisLogRow(v, u"T", other, false)), "T\x01"
                                                             "c2\x01"
                                                             "c4\x01"
                                                             "c5\x01"
                                                             "c7\x01"
                                                             "c8\x01"
                                                             "c10\x01"
                                                             "c6\x01"
                                                             "c9\x01"
                                                             "c11\x01"
                                                             "c12\x02");
    EXPECT_EQ(U8(netjobs::HisLogRow(v, u"T", mobile, true)), "T\tc7\n");

    // A recipe: four fixed fields, the fourth empty; then per column its
    // value with its optional columns.
    netjobs::LoggerLayout layout;
    layout.recipe = true;
    layout.columns = {{true, false, false}, {false, false, false}};
    std::vector<CString> r = {u"t", u"ms", u"lt", u"u", u"v1", u"q1", u"v2"};
    EXPECT_EQ(U8(netjobs::DataLoggerRow(r, u"F", layout, false, -1, 0, other, false)),
              "F\x01ms\x01u\x01\x01v1\x01q1\x01v2\x02");
    EXPECT_EQ(U8(netjobs::DataLoggerRow(r, u"F", layout, false, -1, 0, mobile, true)), "F\tv1\tv2\n");
    // With a select list and a column to universal time: the milliseconds
    // field is sent empty.
    std::vector<CString> b = {u"t", u"ms", u"lt", u"u", u"2024-03-05 12:00:00", u"x"};
    const CString row = netjobs::DataLoggerRow(b, u"F", layout, true, 4, 60, other, false);
    EXPECT_EQ(U8(row), "F\x01\x01u\x01\x01" + U8(COleDateTime(2024, 3, 5, 11, 0, 0).Format()) + "\x01x\x02");
}

}  // namespace
