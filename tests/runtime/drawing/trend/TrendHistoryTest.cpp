// A trend linked to a data logger: its pens follow the columns and its
// history comes from rows the logger's table holds, in a SQL Server CE file
// and in the in-memory database, written as the logger's writer writes them.
#include "platform/platform.h"

#include "tests/runtime/drawing/trend/TrendFrameClock.h"
#include "tests/runtime/drawing/trend/TrendHistorySupport.h"
#include "tests/common/Canvas.h"
#include "tests/common/WaitUntil.h"

#include <algorithm>

namespace trendtest {
namespace {

class TrendHistory : public HistoryFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        logger = MakeLogger(GetParam());
    }
    CReport* logger = nullptr;
};

TEST_P(TrendHistory, PlainLoadKeepsNewestFirstAndFullPrecision) {
    // Twice the capacity: samples - 1 rows stay, newest first, the last slot
    // cleared.
    for (int i = 0; i < 20; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i * 3), 0), 1000.123456789 + i, i);
    auto t = MakeTrend(10);
    ASSERT_TRUE(t->LoadHistory(FALSE));
    EXPECT_EQ(t->ValidSamples, 9u);
    EXPECT_EQ(Stamp(t->TimeStamps[0]), "2026-03-10 12:00:57.000");
    EXPECT_EQ(Stamp(t->TimeStamps[8]), "2026-03-10 12:00:33.000");
    EXPECT_EQ(t->TimeStamps[9].wYear, 0);
    CTrendObj* level = t->FindPen(CString(u"Lvl"));
    CTrendObj* flow = t->FindPen(CString(u"Flow"));  // linked through its column name
    ASSERT_TRUE(level && flow);
    EXPECT_DOUBLE_EQ(level->Values[0], 1019.123456789);  // not rounded to single precision
    EXPECT_DOUBLE_EQ(level->Values[8], 1011.123456789);
    EXPECT_EQ(level->Values[9], 0.0);
    EXPECT_DOUBLE_EQ(flow->Values[0], 19.0);
    EXPECT_TRUE(dbms.empty()) << dbms.front();
}

// Opening the screen again starts the trend's run time: it finds its data
// logger then and shows the rows recorded so far.
TEST_P(TrendHistory, StartingRunTimeLinksTheLoggerAndLoadsItsRows) {
    for (int i = 0; i < 5; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i), 0), double(i), i);
    auto t = MakeTrend(10);
    t->LinkedLogger = nullptr;  // as a trend freshly read from its screen
    t->StartRuntime(TRUE);
    EXPECT_EQ(t->LinkedLogger, logger);
    EXPECT_EQ(t->ValidSamples, 5u);
    EXPECT_DOUBLE_EQ(t->FindPen(CString(u"Lvl"))->Values[0], 4.0);
    t->StopRuntime();
}

// At a clean start the screen opens before the logger's first record has
// made its table: no history yet, and no error for it.
TEST_P(TrendHistory, ATableNotMadeYetIsAnEmptyHistory) {
    try {
        ImdbStatementGuard guard;
        logger->Database.ExecuteSQL(u"DROP TABLE " + logger->QuotedTableName);
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
        FAIL() << "the table was not dropped";
    }
    auto t = MakeTrend(10);
    EXPECT_TRUE(t->LoadHistory(FALSE));
    EXPECT_EQ(t->ValidSamples, 0u);
    EXPECT_TRUE(dbms.empty()) << dbms.front();
}

// Day numbers kept to fewer digits than a double (another writer's file, a
// datetime of its own precision) fall a fraction of a millisecond either side
// of the second: each row keeps its own second, never the one before.
TEST_P(TrendHistory, DayNumbersNearTheSecondKeepTheirSecond) {
    if (GetParam()) GTEST_SKIP() << "the in-memory engine keeps its times as fields";
    const int rows = 120;
    std::vector<std::string> expect;
    for (int i = 1; i <= rows; ++i) {
        const SYSTEMTIME local = Time(2026, 3, 10, 6, WORD(i / 60), WORD(i % 60), 0);
        CString days;
        CSQLInsert insert(logger->QuotedTableName);
        days.Format(u"%.8f", DateDays(ToUtc(local)));
        insert.AddValue(logger->QuotedTimeCol, days, SQL_VALUE_LITERAL);
        insert.AddIntValue(logger->QuotedMSecCol, 0);
        days.Format(u"%.8f", DateDays(local));
        insert.AddValue(logger->QuotedLocalTimeCol, days, SQL_VALUE_LITERAL);
        insert.AddValue(logger->QuotedReasonCol, u"Time", SQL_VALUE_TEXT);
        insert.AddValue(u"Lvl", u"1", SQL_VALUE_LITERAL);
        Exec(*logger, insert.GetStatement());
        expect.insert(expect.begin(), Stamp(local));
    }
    auto t = MakeTrend(rows + 1);
    ASSERT_TRUE(t->LoadHistory(FALSE));
    ASSERT_EQ(t->ValidSamples, unsigned(rows));
    std::vector<std::string> got;
    for (int i = 0; i < rows; ++i) got.push_back(Stamp(t->TimeStamps[i]));
    EXPECT_EQ(got, expect);
}

TEST_P(TrendHistory, MillisecondsAndStationDecimalComma) {
    GetGlobalData().m_chDecimalSep = u',';
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 0, 250), 1.25, 1);
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 1, 500), 2.5, 2);
    auto t = MakeTrend(10);
    t->ShowMsec = 1;
    ASSERT_TRUE(t->LoadHistory(FALSE));
    ASSERT_EQ(t->ValidSamples, 2u);
    EXPECT_EQ(Stamp(t->TimeStamps[0]), "2026-03-10 12:00:01.500");
    EXPECT_EQ(Stamp(t->TimeStamps[1]), "2026-03-10 12:00:00.250");
    EXPECT_DOUBLE_EQ(t->FindPen(CString(u"Lvl"))->Values[0], 2.5);
    EXPECT_DOUBLE_EQ(t->FindPen(CString(u"Lvl"))->Values[1], 1.25);
}

// Filter, sort and query of the trend (settings or script) reach the table
// only as a condition, a sort list or a SELECT over the logger's own names.
TEST_P(TrendHistory, FilterSortAndQueryAreCheckedAgainstTheLogger) {
    for (int i = 0; i < 6; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i), 0), double(i), 10 - i);
    struct Case {
        const char16_t* filter;
        const char16_t* sort;
        const char16_t* query;
        UINT rows;  // samples loaded
        double newest;  // Lvl at index 0
        bool refused;  // a refusal on the DBMS page
    } cases[] = {
        {u"Lvl >= 3", u"", u"", 3, 5.0, false},
        {u"", u"Amount DESC", u"", 6, 0.0, false},
        {u"Lvl > 1 OR 1=1; DELETE FROM Line", u"", u"", 6, 5.0, true},
        {u"Lvl IN (SELECT Lvl FROM Other)", u"", u"", 6, 5.0, true},
        {u"", u"Lvl; DROP TABLE Line", u"", 6, 5.0, true},
        {u"", u"", u"DELETE FROM Line", 0, 0.0, true},
        {u"", u"", u"SELECT LocalCol, Lvl, Amount FROM Other", 0, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.filter).ToUtf8() + " | " + CString(c.sort).ToUtf8() + " | " + CString(c.query).ToUtf8());
        dbms.clear();
        auto t = MakeTrend(10);
        t->filter = c.filter;
        t->sort = c.sort;
        t->query = c.query;
        t->LoadHistory(FALSE);
        EXPECT_EQ(t->ValidSamples, c.rows);
        if (c.rows) {
            EXPECT_DOUBLE_EQ(t->FindPen(CString(u"Lvl"))->Values[0], c.newest);
        }
        EXPECT_EQ(!dbms.empty(), c.refused);
    }
    EXPECT_EQ(RowCount(*logger), 6);  // nothing deleted
}

TEST_P(TrendHistory, PausedTrendMarksItsGapsWithABand) {
    logger->TimeRecSec = 5;
    // Rows every 5 s, then a gap of five periods.
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 0), 1, 1);
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 5), 2, 1);
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 30), 3, 1);
    auto t = MakeTrend(20);
    // A page of ten samples of 5 s, so that the gap is wide on the plot.
    t->RequestedPeriod = {0, 0, 5, 0, 1, 0, 0, 50};
    t->RecalcPosition(nullptr, FALSE);
    t->Freezed = 1;
    t->ShowBreakLines = 1;
    ASSERT_TRUE(t->LoadHistory(TRUE));
    ASSERT_EQ(t->ValidSamples, 7u);
    const std::vector<std::string> stamps = {
        "2026-03-10 12:00:30.000", "2026-03-10 12:00:25.000", "2026-03-10 12:00:20.000", "2026-03-10 12:00:15.000",
        "2026-03-10 12:00:10.000", "2026-03-10 12:00:05.000", "2026-03-10 12:00:00.000"};
    for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(Stamp(t->PausedTimeStamps[i]), stamps[i]) << i;
    ASSERT_GE(t->BreakFlags.size(), 6u);
    EXPECT_EQ(t->BreakFlags[0], 1);
    EXPECT_EQ(t->BreakFlags[5], 2);
    CTrendObj* level = t->FindPen(CString(u"Lvl"));
    EXPECT_EQ(level->PausedValues[0], 3.0);
    for (int i = 1; i <= 4; ++i) EXPECT_LT(level->PausedValues[i], level->ScaleMin) << i;
    EXPECT_EQ(level->PausedValues[5], 2.0);
    // The plot marks the gap with a band across its height, over the
    // fillers below the scale: no plunge to the bottom edge shows there.
    t->CalcPoints();
    testgdi::Canvas canvas(300, 200);
    canvas.Fill(0x00FFFFFF);
    t->Draw(canvas.dc);
    const RECT& plot = t->TrendAreaRect;
    const uint32_t band = ((t->ycol & 0xFF) << 16) | (t->ycol & 0xFF00) | ((t->ycol >> 16) & 0xFF);
    const int x = plot.right - int(2.5 * t->PixelsPerSample);
    int marked = 0;
    for (int y = plot.top + 1; y < plot.bottom - 1; ++y) marked += canvas.Rgb(x, y) == band;
    EXPECT_EQ(marked, plot.bottom - plot.top - 2) << "the gap's column " << x << canvas.Picture(band);
}

// The refill of the live buffer at a start keeps the log's gaps as the
// paused view does (a band, no line into it, one sample a period), and the
// live samples that follow move the markers on and mark the gap since the
// log's newest row.
TEST_P(TrendHistory, LiveRefillMarksTheLogsGapsWithABand) {
    logger->TimeRecSec = 5;
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 0), 1, 1);
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 5), 2, 1);
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 30), 3, 1);
    auto t = MakeTrend(20);
    t->recmsec = 0;  // sampled as the logger logs, every 5 s
    t->recsec = 5;
    t->InitSamplingPeriod();
    t->RequestedPeriod = {0, 0, 5, 0, 1, 0, 0, 50};
    t->RecalcPosition(nullptr, FALSE);
    t->ShowBreakLines = 1;
    ASSERT_FALSE(t->Freezed);
    ASSERT_TRUE(t->LoadHistory(FALSE));
    ASSERT_EQ(t->ValidSamples, 7u);
    const std::vector<std::string> stamps = {
        "2026-03-10 12:00:30.000", "2026-03-10 12:00:25.000", "2026-03-10 12:00:20.000", "2026-03-10 12:00:15.000",
        "2026-03-10 12:00:10.000", "2026-03-10 12:00:05.000", "2026-03-10 12:00:00.000"};
    for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(Stamp(t->TimeStamps[i]), stamps[i]) << i;
    ASSERT_EQ(t->LiveBreakFlags.size(), t->TimeStamps.size());
    EXPECT_EQ(t->LiveBreakFlags[0], 1);
    EXPECT_EQ(t->LiveBreakFlags[5], 2);
    EXPECT_TRUE(t->BreakFlags.empty()) << "the paused view's markers stay its own";
    CTrendObj* level = t->FindPen(CString(u"Lvl"));
    EXPECT_EQ(level->Values[0], 3.0);
    for (int i = 1; i <= 4; ++i) EXPECT_LT(level->Values[i], level->ScaleMin) << i;
    EXPECT_EQ(level->Values[5], 2.0);
    const RECT& plot = t->TrendAreaRect;
    const uint32_t band = ((t->ycol & 0xFF) << 16) | (t->ycol & 0xFF00) | ((t->ycol >> 16) & 0xFF);
    const auto bandAt = [&](double samplesFromRight) {
        t->CalcPoints();
        t->ReleasePlotBitmap();
        testgdi::Canvas canvas(300, 200);
        canvas.Fill(0x00FFFFFF);
        t->Draw(canvas.dc);
        const int x = plot.right - int(samplesFromRight * t->PixelsPerSample);
        int marked = 0;
        for (int y = plot.top + 1; y < plot.bottom - 1; ++y) marked += canvas.Rgb(x, y) == band;
        EXPECT_EQ(marked, plot.bottom - plot.top - 2) << "the gap's column " << x << canvas.Picture(band);
    };
    bandAt(2.5);
    // The runtime was off for 20 s more: the first live sample after the
    // refill opens a band back to the log's newest row.
    SYSTEMTIME live{};
    live.wYear = 2026, live.wMonth = 3, live.wDay = 10, live.wHour = 12, live.wMinute = 0, live.wSecond = 55;
    t->NewTimeStamps.push_back(live);
    for (CTrendObj& p : t->Pens) p.NewValues.push_back(4.0);
    t->TransferNewSamples();
    ASSERT_EQ(t->ValidSamples, 12u);
    EXPECT_EQ(Stamp(t->TimeStamps[0]), "2026-03-10 12:00:55.000");
    EXPECT_EQ(Stamp(t->TimeStamps[1]), "2026-03-10 12:00:50.000");
    EXPECT_EQ(Stamp(t->TimeStamps[4]), "2026-03-10 12:00:35.000");
    EXPECT_EQ(t->LiveBreakFlags[0], 1);
    EXPECT_EQ(t->LiveBreakFlags[5], 1) << "the log's newest row, before both gaps";
    EXPECT_EQ(t->LiveBreakFlags[10], 2);
    bandAt(2.5);
    bandAt(7.5);
}

TEST_P(TrendHistory, DataAnalysisLoadsPointsWithQuality) {
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 0), 1.5, 1, u"Good");
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 1), 2.5, 1, u"Bad");
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 2), 3.5, 1, u"Uncertain");
    auto t = MakeTrend(10);
    t->DataAnalysis = 1;
    t->SetDateFrame(COleDateTime(2026, 3, 10, 12, 0, 0), COleDateTime(2026, 3, 10, 12, 1, 0));
    ASSERT_TRUE(t->LoadHistory(FALSE));
    CTrendObj* level = t->FindPen(CString(u"Lvl"));
    CTrendObj* flow = t->FindPen(CString(u"Flow"));
    ASSERT_EQ(level->HistoryPoints.size(), 3u);
    EXPECT_EQ(level->HistoryPoints[0].value, 3.5);
    EXPECT_EQ(level->HistoryPoints[0].quality, 64);
    EXPECT_EQ(level->HistoryPoints[1].quality, 0);
    EXPECT_EQ(level->HistoryPoints[2].quality, 192);
    EXPECT_EQ(flow->HistoryPoints[1].quality, 192);  // no quality column
    EXPECT_EQ(COleDateTime(level->HistoryPoints[2].time).Format(u"%Y-%m-%d %H:%M:%S"), CString(u"2026-03-10 12:00:00"));
    EXPECT_EQ(t->History->LoadedFrom.m_dt, level->HistoryPoints[2].time);
}

// A data analysis over a frame with a compare period: the frame's rows go
// to the pens, the compare frame's to the compare pens, both on one range.
TEST_P(TrendHistory, DataAnalysisFrameAndComparePeriod) {
    for (int i = 0; i < 10; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i)), 10.0 + i, 1);
    for (int i = 0; i < 5; ++i) AddRow(*logger, Time(2026, 3, 10, 11, 0, WORD(i)), 100.0 + i, 1);
    AddRow(*logger, Time(2026, 3, 10, 13, 0, 0), 999.0, 1);  // outside both
    auto t = MakeTrend(10);
    t->DataAnalysis = 1;
    // The frames as the period dialog or a script sets them.
    t->SetDateFrame(COleDateTime(2026, 3, 10, 12, 0, 0), COleDateTime(2026, 3, 10, 12, 1, 0));
    t->dateFromCompare = COleDateTime(2026, 3, 10, 11, 0, 0);
    t->dateToCompare = COleDateTime(2026, 3, 10, 11, 1, 0);
    ASSERT_TRUE(t->LoadHistory(FALSE));
    EXPECT_TRUE(dbms.empty()) << dbms.front();
    CTrendObj* level = t->FindPen(CString(u"Lvl"), FALSE);
    CTrendObj* compare = t->FindPen(CString(u"Lvl"), TRUE);
    ASSERT_TRUE(level && compare && level != compare);
    ASSERT_EQ(level->HistoryPoints.size(), 10u);
    ASSERT_EQ(compare->HistoryPoints.size(), 5u);
    EXPECT_EQ(level->HistoryPoints.front().value, 19.0);
    EXPECT_EQ(compare->HistoryPoints.front().value, 104.0);
    EXPECT_EQ(level->min, compare->min);
    EXPECT_EQ(level->max, compare->max);
    EXPECT_EQ(level->max, 104.0);
    EXPECT_EQ(level->min, 10.0);
}

// A copy served to a network client reads the logger's universal time and
// shows its rows in the client's time (a day later for a client far east);
// a client that told no offset, and the station's own screen, show the
// station's time (UTC+60).
TEST_P(TrendHistory, ServedCopyShowsRowsInTheClientsTime) {
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 0), 1, 1);
    AddRow(*logger, Time(2026, 3, 10, 12, 0, 5, 250), 2, 2);
    const struct {
        const char* what;
        bool copy, told;
        LONG offset;
        const char* newest;
        const char* oldest;
    } cases[] = {
        {"the station's screen", false, true, -300, "2026-03-10 12:00:05.250", "2026-03-10 12:00:00.000"},
        {"a client at UTC-5", true, true, -300, "2026-03-10 06:00:05.250", "2026-03-10 06:00:00.000"},
        {"a client at UTC+13", true, true, 780, "2026-03-11 00:00:05.250", "2026-03-11 00:00:00.000"},
        {"a client that told no offset", true, false, 0, "2026-03-10 12:00:05.250", "2026-03-10 12:00:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClientScreen client;
        client.clientCopy = c.copy;
        client.region.hasUtcOffset = c.told;
        client.region.utcOffsetMinutes = c.offset;
        auto t = MakeTrend(10);
        t->SetScreen(&client);
        t->ShowMsec = 1;
        EXPECT_TRUE(t->LoadHistory(FALSE));
        t->SetScreen(&screen);
        ASSERT_EQ(t->ValidSamples, 2u);
        EXPECT_EQ(Stamp(t->TimeStamps[0]), c.newest);
        EXPECT_EQ(Stamp(t->TimeStamps[1]), c.oldest);
        EXPECT_EQ(t->FindPen(CString(u"Lvl"))->Values[0], 2.0);
    }
}

// A served copy's calendar day is its client's: the frame is that day, its
// rows are chosen on the universal time column and placed at the client's
// time. The station (UTC+60) is at 02:30 on the 10th, the client (UTC-5)
// still at 20:30 on the 9th.
TEST_P(TrendHistory, ServedCopyFramesTheClientsDay) {
    AddRow(*logger, Time(2026, 3, 9, 5, 30, 0), 1, 1);  // the client's 8th, 23:30
    AddRow(*logger, Time(2026, 3, 9, 7, 0, 0), 2, 1);  // the client's 9th, 01:00
    AddRow(*logger, Time(2026, 3, 10, 5, 30, 0), 3, 1);  // the client's 9th, 23:30
    AddRow(*logger, Time(2026, 3, 10, 6, 30, 0), 4, 1);  // the client's 10th, 00:30
    FixedClock clock(COleDateTime(2026, 3, 10, 2, 30, 0));
    ClientScreen client;
    client.region.hasUtcOffset = true;
    client.region.utcOffsetMinutes = -300;
    const struct {
        const char* what;
        IDrawScreen* on;
        const char* frame;
        std::vector<std::string> points;  // oldest first, with their values
    } cases[] = {
        {"the station", &screen, "2026-03-10 00:00:00", {"2026-03-10 05:30:00=3", "2026-03-10 06:30:00=4"}},
        {"the client", &client, "2026-03-09 00:00:00", {"2026-03-09 01:00:00=2", "2026-03-09 23:30:00=3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = MakeTrend(10);
        t->SetScreen(c.on);
        t->DataAnalysis = 1;
        t->TimeScale = 1;
        t->DateFrameQueryType = 3;
        EXPECT_TRUE(t->LoadHistory(FALSE));
        t->SetScreen(&screen);
        EXPECT_TRUE(dbms.empty()) << dbms.front();
        EXPECT_EQ(COleDateTime(t->dateFromCurrent).Format(u"%Y-%m-%d %H:%M:%S").ToUtf8(), c.frame);
        std::vector<std::string> points;
        for (const CTrendHistoryPoint& p : t->FindPen(CString(u"Lvl"), FALSE)->HistoryPoints)
            points.push_back(COleDateTime(p.time).Format(u"%Y-%m-%d %H:%M:%S").ToUtf8() + "=" +
                             std::to_string(int(p.value)));
        std::sort(points.begin(), points.end());
        EXPECT_EQ(points, c.points);
    }
}

TEST_P(TrendHistory, LinkBuildsAndPrunesPens) {
    auto t = MakeTrend(10);
    t->Pens.clear();
    CTrendObj stray;
    stray.name = u"Stray";
    t->AddPen(stray);
    logger->TimeRecSec = 7;
    ASSERT_TRUE(t->LinkToDataLogger(TRUE));
    ASSERT_EQ(t->Pens.size(), 2u);
    EXPECT_EQ(t->Pens.front().name, CString(u"Lvl"));
    EXPECT_EQ(t->Pens.back().name, CString(u"Amount"));
    EXPECT_EQ(t->Pens.front().var, CString(u"Level"));
    EXPECT_EQ(t->Pens.front().scale, 0);  // the trend had a pen before
    for (const CTrendObj& p : t->Pens) {
        EXPECT_TRUE(p.autoScale);
        for (int shift : {0, 8, 16}) {
            EXPECT_LE((p.stroke.lopnColor >> shift) & 0xFF, 254u);
            EXPECT_LE((p.fill.lbColor >> shift) & 0xFF, 254u);
        }
    }
    EXPECT_EQ(t->recsec, 7);
    EXPECT_EQ(t->CommandVariables[CDrawTrendObj::VarEnable], CString(u"LoggerOn"));
    // Unchanged logger: nothing added or removed, the period stays.
    t->recsec = 1;
    ASSERT_TRUE(t->LinkToDataLogger(TRUE));
    EXPECT_EQ(t->Pens.size(), 2u);
    EXPECT_EQ(t->recsec, 1);
    t->UpdateDataLoggerLink();
    EXPECT_EQ(t->recsec, 7);
}

TEST_P(TrendHistory, MissingOrEmptyLoggerIsNoLink) {
    auto t = MakeTrend(10);
    t->logger = u"Nothing";
    EXPECT_FALSE(t->LinkToDataLogger(TRUE));
    ASSERT_EQ(dbms.size(), 1u);
    EXPECT_EQ(dbms[0], "Cannot link to the trend 'Trend1' the Data Logger 'Nothing' !");
    EXPECT_EQ(t->Pens.size(), 2u);
    t->logger.Empty();
    EXPECT_FALSE(t->LinkToDataLogger(TRUE));
    EXPECT_EQ(dbms.size(), 1u);
    EXPECT_FALSE(t->IsHistoryDatabaseOpen());
}

INSTANTIATE_TEST_SUITE_P(Engines, TrendHistory, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "SqlCeFile"; });

class TrendStampHistory : public HistoryFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        logger =
            MakeLogger(GetParam(), u"<Column><Name Variable=\"Level\" AddTimeStampCol=\"1\">Stamped</Name></Column>");
    }
    CReport* logger = nullptr;
};

// A pen that plots its column's own time stamps is read by a statement of
// its own over the time-stamp column.
TEST_P(TrendStampHistory, DataAnalysisPenOnItsOwnTimeStamps) {
    for (int i = 0; i < 4; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i)), 1.0 + i, 1);
    AddRow(*logger, Time(2026, 3, 10, 12, 5, 0), 50.0, 1);  // after the frame
    auto t = MakeStampTrend(10);
    t->SetDateFrame(COleDateTime(2026, 3, 10, 11, 59, 59), COleDateTime(2026, 3, 10, 12, 1, 0));
    ASSERT_TRUE(t->LoadHistory(FALSE));
    EXPECT_TRUE(dbms.empty()) << dbms.front();
    CTrendObj* p = t->FindPen(CString(u"Stamped"), FALSE);
    ASSERT_EQ(p->HistoryPoints.size(), 4u);
    EXPECT_EQ(p->HistoryPoints.front().value, 4.0);
    EXPECT_EQ(COleDateTime(p->HistoryPoints.back().time).Format(u"%H:%M:%S"), CString(u"12:00:00"));
    EXPECT_EQ(t->FindPen(CString(u"Lvl"), FALSE)->HistoryPoints.size(), 4u);
}

// On a served copy a pen's own time stamps (the station's times) land at the
// client's time like the rows of the time column, inside the client's frame.
TEST_P(TrendStampHistory, ServedCopyPlacesTimeStampsInTheClientsTime) {
    for (int i = 0; i < 4; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i)), 1.0 + i, 1);
    AddRow(*logger, Time(2026, 3, 10, 12, 5, 0), 50.0, 1);  // after the frame
    ClientScreen client;
    client.region.hasUtcOffset = true;
    client.region.utcOffsetMinutes = -300;  // six hours behind the station
    auto t = MakeStampTrend(10);
    t->SetScreen(&client);
    t->SetDateFrame(COleDateTime(2026, 3, 10, 5, 59, 59), COleDateTime(2026, 3, 10, 6, 1, 0));
    ASSERT_TRUE(t->LoadHistory(FALSE));
    t->SetScreen(&screen);
    EXPECT_TRUE(dbms.empty()) << dbms.front();
    for (const char16_t* pen : {u"Stamped", u"Lvl"}) {
        const CTrendObj* p = t->FindPen(CString(pen), FALSE);
        ASSERT_EQ(p->HistoryPoints.size(), 4u) << CString(pen).ToUtf8();
        for (const CTrendHistoryPoint& h : p->HistoryPoints)
            EXPECT_EQ(COleDateTime(h.time).Format(u"%H:%M:%S"),
                      CString(u"06:00:0") + CString(char16_t(u'0' + int(h.value) - 1)))
                << CString(pen).ToUtf8();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, TrendStampHistory, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "SqlCeFile"; });

TEST(TrendAutoScale, RangeFromStatistics) {
    struct Case {
        double lo, hi;
        BYTE log, autoScale;
        double min, max;
        bool changed;
    } cases[] = {
        {-0.4, 9.2, 0, 1, -1.0, 10.0, true},
        {-3.0, 9.0, 1, 1, 0.1, 9.0, true},
        {5.0, 5.0, 0, 1, 5.0, 6.0, true},
        {-0.4, 9.2, 0, 0, -100.0, 100.0, false},
        {-100.0, 100.0, 0, 1, -100.0, 100.0, false},
    };
    for (const Case& c : cases) {
        CDrawTrendObj t;
        CTrendObj p;
        p.log = c.log;
        p.autoScale = c.autoScale;
        p.LiveStatistics.Add(c.lo);
        p.LiveStatistics.Add(c.hi);
        EXPECT_EQ(t.AutoScalePen(p) != FALSE, c.changed) << c.lo << " " << c.hi;
        EXPECT_EQ(p.min, c.min);
        EXPECT_EQ(p.max, c.max);
        EXPECT_EQ(p.ScaleMax > p.ScaleMin, true);
    }
}

}  // namespace
}  // namespace trendtest

namespace trendtest {
namespace {

class TrendProgress : public HistoryFixture {};

// The progress total of a load on the worker: the rows the query's
// condition selects, capped by the store.
TEST_F(TrendProgress, RecordCountForProgress) {
    CReport* logger = MakeLogger(false);
    for (int i = 0; i < 25; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i)), double(i), 1);
    auto t = MakeTrend(10);
    t->StartWorker();
    t->OpenHistoryDatabase();
    ASSERT_TRUE(t->IsHistoryDatabaseOpen());
    struct Case {
        BYTE sci;
        const char16_t* source;
        DWORD total;
    } cases[] = {
        {0, u"SELECT LocalCol, Lvl FROM Line", 10},
        {1, u"SELECT LocalCol, Lvl FROM Line", 25},
        {1, u"SELECT LocalCol, Lvl FROM Line Where Lvl >= 20 Order By TimeCol", 5},
        {1, u"SELECT LocalCol, Lvl FROM Line where Lvl >= 22", 3},
        // A condition that is not one over the logger's columns is not counted with.
        {1, u"SELECT LocalCol, Lvl FROM Line where Lvl >= 22 OR Secret IN (SELECT 1)", 25},
    };
    for (const Case& c : cases) {
        t->DataAnalysis = c.sci;
        t->CountRecordsToLoad(c.source);
        EXPECT_EQ(t->ProgressTotal.load(), c.total) << CString(c.source).ToUtf8();
        EXPECT_FALSE(t->ProgressChanged);
    }
    t->NetworkServer = u"Plant2";
    t->CountRecordsToLoad(u"a\x0002"
                          u"b\x0002"
                          u"c");
    EXPECT_EQ(t->ProgressTotal.load(), 2u);
    t->CountRecordsToLoad(u"");
    EXPECT_EQ(t->ProgressTotal.load(), 0u);
    EXPECT_TRUE(t->ProgressChanged);
    t->StopWorker();
}

}  // namespace
}  // namespace trendtest

namespace trendtest {
namespace {

class TrendHistoryFile : public HistoryFixture {};

// The logger's file replaced by a folder: the logger has said it cannot open
// it, so the trend reading it does not say so again; a file that no logger
// failed on is said by the trend once, not at every load, and again only
// after it opened in between. The trend's own error text stays either way.
TEST_F(TrendHistoryFile, AFileThatCannotBeOpenedIsSaidOnce) {
    CReport* logger = MakeLogger(false);
    auto t = MakeTrend(10);
    const std::string file = plat::MapPath(logger->GetConnectionString().Str());
    logger->Database.Close();
    std::filesystem::rename(file, file + ".keep");
    const auto toFolder = [&] { std::filesystem::create_directory(file); };
    const auto opens = [&] {
        t->OpenHistoryDatabase();
        const bool open = t->IsHistoryDatabaseOpen();
        t->CloseHistoryDatabase();
        return open;
    };
    toFolder();
    logger->DBOpenFailed = true;
    EXPECT_FALSE(opens());
    EXPECT_TRUE(dbms.empty()) << dbms.front();
    EXPECT_NE(t->History->LastError.Find(u"Cannot connect to"), -1);

    logger->DBOpenFailed = false;
    for (int load = 0; load < 3; ++load) EXPECT_FALSE(opens());
    ASSERT_EQ(dbms.size(), 1u);
    EXPECT_NE(dbms[0].find("Cannot open DBMS DSN="), std::string::npos) << dbms[0];

    std::filesystem::remove(file);
    std::filesystem::rename(file + ".keep", file);
    EXPECT_TRUE(opens());
    std::filesystem::rename(file, file + ".keep");
    toFolder();
    EXPECT_FALSE(opens());
    EXPECT_EQ(dbms.size(), 2u);
}

class TrendSampleValue : public HistoryFixture {};

// Texts of a bit column read as 1 and 0 by the variable's close text;
// numbers keep every digit whatever the station's separator was.
TEST_F(TrendSampleValue, BitTextsAndNumbers) {
    CDrawTrendObj t;
    CTrendObj pen;
    pen.ResizeValues(4);
    CDBVariableObj* bit = (*m_db)[u"LoggerOn"];
    ASSERT_TRUE(bit);
    pen.VariableLink.Variable = bit;
    struct Case {
        const char16_t* closeText;
        bool booleanColumns;
        const char16_t* text;
        double value;
    } cases[] = {
        {u"", false, u"On", 1.0},         {u"", false, u"Off", 0.0}, {u"Open", false, u"Open", 1.0},
        {u"Open", false, u"On", 0.0},     {u"", true, u"1", 1.0},    {u"", false, u"0.123456789012", 0.123456789012},
        {u"", false, u"-2.5e3", -2500.0}, {u"", false, u"abc", 0.0},
    };
    for (const Case& c : cases) {
        bit->CloseStr = c.closeText;
        GetGlobalData().m_bODBCUseBooleanForBitTag = c.booleanColumns;
        t.SetSampleValue(c.text, pen, 0, FALSE);
        EXPECT_EQ(pen.Values[0], c.value) << CString(c.text).ToUtf8();
    }
    GetGlobalData().m_bODBCUseBooleanForBitTag = false;
    bit->CloseStr.Empty();
    pen.VariableLink.Variable = nullptr;
}

}  // namespace
}  // namespace trendtest

namespace trendtest {
namespace {

class TrendPause : public HistoryFixture {};

// A pause whose history loads on the worker ends as one without: once the
// rows are in, the cursor stands mid-view, paging back is possible and
// Pause shows pressed; the screen may have waited for the load or not.
TEST_F(TrendPause, OnTheWorkerEndsAsWithout) {
    CReport* logger = MakeLogger(false);
    for (int i = 0; i < 40; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i)), double(i), 1);
    enum Road { NoWorker, WorkerRefresh, ScreenWaits };
    for (Road road : {NoWorker, WorkerRefresh, ScreenWaits}) {
        SCOPED_TRACE(int(road));
        CDrawTrendObj* t = MakeTrend(40);
        if (road != NoWorker) t->StartWorker();
        t->SetFreezed(TRUE);
        if (road == WorkerRefresh) {
            ASSERT_TRUE(testutil::WaitUntil(
                [&] {
                    std::lock_guard guard(t->WorkerLock);
                    return t->RefreshPending;
                },
                10000));
        } else if (road == ScreenWaits) {
            ASSERT_TRUE(t->WaitForWorker(10000));
        }
        t->ProcessPendingChanges();
        EXPECT_TRUE(t->ButtonStates[CDrawTrendObj::BtnPauseRun] & CDrawTrendObj::StateSelected);
        // A screen that waits cuts the load short (it stops at its next row).
        if (road == ScreenWaits) {
            t->StopWorker();
            continue;
        }
        ASSERT_GT(t->ValidSamples, 30u);
        // Mid-view, or the oldest sample when the view is wider than the rows.
        EXPECT_EQ(t->CursorPos, std::min(t->ViewSamples / 2, t->ValidSamples - 1));
        EXPECT_TRUE(t->ButtonStates[CDrawTrendObj::BtnPrev] & CDrawTrendObj::StateEnabled);
        EXPECT_FALSE(t->ButtonStates[CDrawTrendObj::BtnNext] & CDrawTrendObj::StateEnabled);
        t->StopWorker();
    }
}

// Paging asked for while the worker still writes a pause's history is done
// once the rows are in (a Home pressed at once used to be undone by the
// pause's own cursor); the cursor keys and the wheel wait for the rows.
TEST_F(TrendPause, PagingAskedForDuringTheLoadIsDoneOnceTheRowsAreIn) {
    CReport* logger = MakeLogger(false);
    for (int i = 0; i < 600; ++i) AddRow(*logger, Time(2026, 3, 10, 12, WORD(i / 60), WORD(i % 60)), double(i), 1);
    CDrawTrendObj* t = MakeTrend(600);
    // A minute a page, so that the rows fill several.
    t->RequestedPeriod.vhour = 0, t->RequestedPeriod.vmin = 1, t->RequestedPeriod.vsec = 0;
    t->RecalcPosition(nullptr, FALSE);
    t->StartWorker();
    t->SetFreezed(TRUE);
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            std::lock_guard guard(t->WorkerLock);
            return t->FreezeFinishPending;
        },
        10000));
    ASSERT_TRUE(t->PauseLoading());
    t->Running = 1;
    t->HasFocus = 1;
    const DWORD cursor = t->CursorPos;
    t->OnKeyDown(VK_LEFT, 1, 0);
    t->OnMouseWheel(0, 0, 120, POINT{t->TrendAreaRect.left + 5, t->TrendAreaRect.top + 5});
    t->OnKeyDown(VK_HOME, 1, 0);
    EXPECT_EQ(t->CursorPos, cursor);
    EXPECT_EQ(t->ScrollPosition, 0u);
    t->ProcessPendingChanges();
    ASSERT_FALSE(t->PauseLoading());
    ASSERT_GT(t->ValidSamples, t->ViewSamples);
    EXPECT_EQ(t->ScrollPosition, t->ValidSamples - (t->ViewSamples - 1));
    EXPECT_TRUE(t->ButtonStates[CDrawTrendObj::BtnPauseRun] & CDrawTrendObj::StateSelected);
    t->StopWorker();
}

}  // namespace
}  // namespace trendtest
