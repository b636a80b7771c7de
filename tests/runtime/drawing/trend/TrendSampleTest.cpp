// The sample project's level trend over an hour of logged tank levels: the
// operator's pause loads the logger's rows, a script pages back through the
// hour and exports the samples to a CSV file; a restart after a few minutes'
// run shows them on a full page under a labelled scale.
#include "tests/runtime/drawing/trend/TrendHistorySupport.h"

#include "platform/basic/Engine.h"
#include "runtime/drawing/trend/TrendCmdTarget.h"
#include "tests/common/Canvas.h"
#include "tests/common/FileText.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace trendtest {
namespace {

using testutil::ReadFile;

std::string SampleFolder() {
    const char* data = std::getenv("SHMI_TEST_DATA");
    return std::string(data ? data : "tests/data") + "/../../samples/Plant";
}

class TrendSample : public HistoryFixture {
protected:
    // The sample's data logger, its table made in the test's data folder.
    CReport* SampleLogger() {
        const std::string xml = ReadFile(SampleFolder() + "/Plant.hmidlrec");
        EXPECT_FALSE(xml.empty());
        auto report = std::make_unique<CReport>(&m_project);
        markup::CMarkupArchive ar(0);
        EXPECT_TRUE(ar.SetDoc(CString(xml.c_str()).GetString()));
        EXPECT_TRUE(ar.FindElem(u"DLAndRecipe"));
        ar.IntoElem();
        EXPECT_TRUE(ar.FindElem(u"DLRecipeList"));
        ar.IntoElem();
        EXPECT_TRUE(ar.FindElem(u"DLRecipe"));
        ar.IntoElem();
        report->SerializeXML(ar);
        EXPECT_TRUE(report->CreateTable());
        m_reports.push_back(std::move(report));
        return m_reports.back().get();
    }
    // The trend of the sample's main screen, as the screen loads it.
    CDrawTrendObj* SampleTrend() {
        const std::string screenText = ReadFile(SampleFolder() + "/RESOURCES/Plant/Main.hmiscr");
        const size_t name = screenText.find("<Name>LevelTrend</Name>");
        EXPECT_NE(name, std::string::npos);
        const size_t begin = screenText.rfind("<child>", name) + 7;
        const std::string inner = screenText.substr(begin, screenText.find("</child>", name) - begin);
        auto t = std::make_unique<CDrawTrendObj>();
        t->SetScreen(&screen);
        markup::CMarkupArchive ar(0);
        EXPECT_TRUE(ar.SetDoc(CString(("<obj>" + inner + "</obj>").c_str()).GetString()));
        EXPECT_TRUE(ar.FindElem(u"obj"));
        ar.IntoElem();
        t->SerializeXML(ar);
        t->RecalcPosition(nullptr, FALSE);
        m_trends.push_back(std::move(t));
        return m_trends.back().get();
    }
    CString RowStatement(CReport& r, const SYSTEMTIME& local, double level) {
        CSQLInsert insert(r.QuotedTableName);
        AddDateValue(insert, r.QuotedTimeCol, ToUtc(local), false);
        insert.AddIntValue(r.QuotedMSecCol, local.wMilliseconds);
        AddDateValue(insert, r.QuotedLocalTimeCol, local, false);
        insert.AddValue(r.QuotedUserCol, u"Op", SQL_VALUE_TEXT);
        insert.AddValue(r.QuotedReasonCol, u"Time", SQL_VALUE_TEXT);
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_R8;
        V_R8(&v) = level;
        for (CReportColumn* c : r.Columns) insert.AddValue(c->GetSQLName(), LoggerValueText(v), SQL_VALUE_LITERAL);
        return insert.GetStatement();
    }
    std::string Script(CDrawTrendObj& t, const std::u16string& body) {
        plat::basic::Engine engine;
        IDispatch* object = t.GetTrendDispatch(TRUE);
        engine.AddObject(u"T", object);
        object->Release();
        if (!engine.Compile(u"Function F()\n" + body + u"\nEnd Function\n"))
            return "compile: " + engine.LastError().description;
        plat::basic::Value result;
        if (!engine.Run(u"F", &result)) return "error: " + engine.LastError().description;
        plat::basic::Value text = result.To(VT_BSTR);
        return CString(text.raw().bstrVal).ToUtf8();
    }
};

TEST_F(TrendSample, PagesBackThroughAnHourOfLoggedLevelsAndExportsThem) {
    m_db = std::make_unique<testutil::CTestDatabase>(
        u"<Variable><Name Type=\"8\" AreaType=\"1\">TankLevel</Name></Variable>");
    m_project.Db = m_db->db.get();
    CReport* logger = SampleLogger();
    ASSERT_EQ(logger->GetName(), u"TankLog");
    // One row a second from 11:00:01 to 12:00:00; the level rises by a
    // millimetre a second and starts again every ten minutes (the pen shows
    // and exports whole millimetres).
    const COleDateTime start(2026, 3, 4, 11, 0, 1);
    auto levelAt = [](int second) { return double(second % 600); };
    // Rows as the writer inserts them, a hundred to a statement: one
    // statement a row would take minutes on the file.
    CString batch;
    for (int i = 0; i < 3600; ++i) {
        SYSTEMTIME st{};
        (start + COleDateTimeSpan(0, 0, 0, i)).GetAsSystemTime(st);
        const CString one = RowStatement(*logger, st, levelAt(i));
        const int values = one.Find(u" values ");
        ASSERT_GT(values, 0) << one.ToUtf8();
        batch += batch.IsEmpty() ? one : u"," + one.Mid(values + 8);
        if (i % 100 == 99) {
            Exec(*logger, batch);
            batch.Empty();
        }
    }
    ASSERT_EQ(RowCount(*logger), 3600);

    CDrawTrendObj* t = SampleTrend();
    EXPECT_EQ(t->logger, u"TankLog");
    ASSERT_EQ(t->samples, 3600u);
    ASSERT_TRUE(t->LinkToDataLogger(FALSE));
    t->SetFreezed(TRUE);  // the operator's pause loads the logged hour
    ASSERT_TRUE(t->Freezed);
    // A full store keeps one slot free.
    ASSERT_EQ(t->ValidSamples, 3599u);
    EXPECT_EQ(Stamp(t->PausedTimeStamps[0]), "2026-03-04 12:00:00.000");

    // Back, page by page (the previous page is older), to the oldest one.
    const int pages = std::stoi(Script(*t, u"F = T.GetMaxPage()"));
    ASSERT_GE(pages, 30);  // two minutes a page
    std::vector<std::string> firstShown;
    for (int i = 0; i < pages + 1; ++i)
        firstShown.push_back(Script(*t, u"d = T.SampleDateTime(T.ScrollPosition)\n"
                                        u"F = T.Page & \" \" & Hour(d) & \":\" & Minute(d): T.PagePrev"));
    EXPECT_EQ(firstShown.front(), "0 12:0");
    EXPECT_EQ(Script(*t, u"F = T.Page"), std::to_string(pages - 1));
    EXPECT_EQ(firstShown[size_t(pages)], firstShown[size_t(pages - 1)]);  // nothing past the oldest page
    EXPECT_EQ(Script(*t, u"F = Hour(T.SampleDateTime(T.ScrollPosition))"), "11");

    // The whole hour into a CSV file, oldest sample first.
    const std::string file = (m_root / "hour.csv").string();
    EXPECT_EQ(Script(*t, u"F = T.ExportToFile(\"\\hour.csv\", 0, -1)"), "True");
    const std::string bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 2u);
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) wide += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    std::istringstream lines(CString(wide.c_str()).ToUtf8());
    std::string line;
    std::vector<std::vector<std::string>> rows;
    std::string first;
    while (std::getline(lines, line)) {
        if (first.empty() && !rows.empty()) first = line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::stringstream cells(line);
        for (std::string f; std::getline(cells, f, '\t');) fields.push_back(f);
        rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), 3600u);  // the header and every loaded sample
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Time", "Date", "Level"}));
    ASSERT_EQ(rows[1].size(), 3u) << first;
    EXPECT_EQ(rows[1][0], "11:00:02");
    EXPECT_EQ(rows.back()[0], "12:00:00");
    // Every row holds the level logged at its time.
    for (size_t r = 1; r < rows.size(); ++r) {
        const int second = int(r);  // row 1 is 11:00:02, logged as i = 1
        ASSERT_EQ(rows[r].size(), 3u) << r;
        EXPECT_EQ(rows[r][2], std::to_string(second % 600)) << r;
    }
}

// The Plant restarted after a five-minute run: its Main shows the levels
// logged by that run on the whole of the trend's page (no part still waiting
// for samples, drawn in the grid colour), under a scale that reads 0, 500
// and 1000 mm.
TEST_F(TrendSample, ARestartAfterAShortRunShowsItsLevelsOnALabelledScale) {
    m_db = std::make_unique<testutil::CTestDatabase>(
        u"<Variable><Name Type=\"4\" AreaType=\"0\">TankLevel</Name></Variable>");
    m_project.Db = m_db->db.get();
    CReport* logger = SampleLogger();
    const COleDateTime start(2026, 3, 4, 11, 0, 1);
    CString batch;
    for (int i = 0; i < 300; ++i) {
        SYSTEMTIME st{};
        (start + COleDateTimeSpan(0, 0, 0, i)).GetAsSystemTime(st);
        const CString one = RowStatement(*logger, st, 200 + i);
        batch += batch.IsEmpty() ? one : u"," + one.Mid(one.Find(u" values ") + 8);
    }
    Exec(*logger, batch);
    ASSERT_EQ(RowCount(*logger), 300);

    CDrawTrendObj* t = SampleTrend();
    t->StartRuntime(TRUE);
    EXPECT_EQ(t->LinkedLogger, logger);
    ASSERT_EQ(t->ValidSamples, 300u);
    EXPECT_GE(t->ValidSamples, t->ScrollPosition + t->ViewSamples) << "a page of " << t->ViewSamples << " samples";
    ASSERT_EQ(t->Pens.size(), 1u);
    const CTrendObj& pen = t->Pens.front();
    CString low, high;
    pen.FormatValue(low, pen.ScaleMin);
    pen.FormatValue(high, pen.ScaleMax);
    EXPECT_EQ(low.ToUtf8(), "0");
    EXPECT_EQ(high.ToUtf8(), "1000");

    testgdi::Canvas canvas(800, 400);
    canvas.Fill(0x00FFFFFF);
    t->Draw(canvas.dc);
    // The labels: pen-coloured text left of the ticks.
    const RECT& scale = pen.ScaleRect;
    int ink = 0;
    for (int y = scale.top; y < scale.bottom; ++y)
        for (int x = scale.left; x < scale.right - t->GeneralGap - 1; ++x) {
            const uint32_t c = canvas.Rgb(x, y);
            ink += (c & 0xFF) > 0x80 && (c >> 16) < 0x60;  // blue, as rgb(0,96,192)
        }
    EXPECT_GT(ink, 30) << "scale " << scale.left << ".." << scale.right;
    // The oldest edge of the plot holds samples, not the band of a page not
    // filled yet.
    const RECT& plot = t->TrendAreaRect;
    int band = 0;
    for (int y = plot.top + 1; y < plot.bottom; ++y) band += canvas.Rgb(plot.left + 2, y) == 0xE0E0E0u;
    EXPECT_LT(band, (plot.bottom - plot.top) / 2);
    t->StopRuntime();
}

}  // namespace
}  // namespace trendtest
