// The data-logger column: record on change with dead bands (numbers from a
// table, texts that have none), its image and its automation object.
#include "tests/runtime/logging/LoggingTestSupport.h"

#include "runtime/logging/ReportColumn.h"

namespace loggingtest {
namespace {

CString ChangeLoggerXml(const char16_t* band, bool percent, const char16_t* name = u"Changes") {
    return CString(u"<Name RecordOnTime=\"0\" RecordOnChange=\"1\" EnableDeadBand=\"1\" DeadBandPercent=\"") +
           (percent ? u"1" : u"0") + u"\" DeadBand=\"" + band + u"\">" + name +
           u"</Name><DSN UseRoDuvariDI=\"1\"></DSN>"
           u"<ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column>"
           u"<Column><Name Variable=\"Text\">Label</Name></Column></ColumnList>";
}

// Each change of the variable against the dead band: whether it is recorded.
TEST_F(LoggingTest, RecordOnChangeWithDeadBand) {
    struct Case {
        const char16_t* band;
        bool percent;
        std::vector<std::pair<double, bool>> changes;
    };
    const Case cases[] = {
        {u"5", false, {{10, true}, {14, false}, {6, false}, {15.5, true}, {11, false}}},
        {u"10", true, {{200, true}, {215, false}, {221, true}, {0, true}, {0.1, true}}},
    };
    for (const Case& c : cases) {
        CReport* r = Load(ChangeLoggerXml(c.band, c.percent, c.percent ? u"Percent" : u"Absolute"));
        ASSERT_TRUE(r->Start());
        SetDouble(u"Level", -1000);  // the first change after the start always records
        Drain();
        size_t before = m_writer->PendingRows(r);
        for (const auto& [value, recorded] : c.changes) {
            SetDouble(u"Level", value);
            const size_t now = m_writer->PendingRows(r);
            EXPECT_EQ(now > before, recorded) << value;
            before = now;
        }
        Drain();
    }
}

// A text has no dead band: each of its changes is recorded.
TEST_F(LoggingTest, TextChangesAlwaysRecord) {
    CReport* r = Load(ChangeLoggerXml(u"5", false));
    ASSERT_TRUE(r->Start());
    size_t before = m_writer->PendingRows();
    for (const char16_t* text : {u"a", u"b", u"c"}) {
        SetText(u"Text", text);
        EXPECT_GT(m_writer->PendingRows(), before) << CString(text).ToUtf8();
        before = m_writer->PendingRows();
    }
    Drain();
}

// The column's image, and one automation object however it is asked for.
TEST_F(LoggingTest, ColumnImageAndAutomation) {
    CReport* logger = Load(ChangeLoggerXml(u"5", false));
    CReportColumn* column = logger->Columns.front();
    EXPECT_EQ(column->GetStateImage(), 57);
    CReport* recipe = Load(u"<Name IsRecipe=\"1\">Rec</Name><DSN UseRoDuvariDI=\"1\"></DSN>"
                           u"<ColumnList><Column><Name Variable=\"Setpoint\">Sp</Name></Column></ColumnList>");
    EXPECT_EQ(recipe->Columns.front()->GetStateImage(), 98);

    IDispatch* a = column->GetIDispatch(TRUE);
    IDispatch* b = column->GetIDispatch(FALSE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, column->GetAutomationObject(FALSE));
    a->Release();
}

}  // namespace
}  // namespace loggingtest
