// The trend's automation object driven through the Basic engine as a
// project script reaches it: settings and their ranges, pens and samples,
// paging, the export and import of sample ranges, and the object that
// outlives its trend.
#include "platform/platform.h"

#include "platform/basic/Engine.h"
#include "platform/basic/EngineObject.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendCmdTarget.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/runtime/drawing/trend/ScriptedTrend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Holds a trend with two pens, Level and Temp, and runs Basic statements against its automation
// object. Each call of Script() uses a new engine, so script variables are lost between calls
// while changes to the trend stay; many tests build on what an earlier call left behind.
class TrendAutomation : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the decimal point, so that expected texts such as "8.5" and "15.000" do not depend
        // on the machine's settings.
        GetGlobalData().m_chDecimalSep = u'.';
        root = std::make_unique<testutil::ScopedDataRoot>("trend-auto");
        trend = std::make_unique<CDrawTrendObj>(RECT{0, 0, 300, 200});
        trend->SetScreen(&screen);
        // Positions run from 0 to 49. Freeze() sizes its arrays from this count, and the range
        // checks in the tests are laid out around it.
        trend->samples = 50;
        // The separator shows up in exported files, as in "Time;Date;Level;Temp".
        trend->sep = u';';
        // With milliseconds shown, an exported time reads 11:59:55.050.
        trend->ShowMsec = 1;
        CTrendObj level, temp;
        level.name = u"Level";
        // Each pen's format decides its digits in an export: 15 becomes 15.000 for Level, while
        // 2.5 stays 2.5 for Temp.
        level.fmt = u"x.xxx";
        temp.name = u"Temp";
        temp.fmt = u"x.x";
        trend->AddPen(level);
        trend->AddPen(temp);
        // Lays the trend out once its pens are in place; the pointer tests rely on the resulting
        // TrendAreaRect.
        trend->RecalcPosition(nullptr, FALSE);
    }
    void TearDown() override {
        // The trend goes first, while its data root and screen still exist.
        trend.reset();
        root.reset();
    }

    // Runs the statements as the body of a Function and gives its value as
    // text, or "error: " and the script's error text.
    std::string Script(const std::u16string& body) {
        plat::basic::Engine engine;
        // TRUE hands out a reference that the caller must release, done here as soon as the engine
        // has been given the object. Callers passing FALSE in these tests do not release.
        IDispatch* object = trend->GetTrendDispatch(TRUE);
        engine.AddObject(u"T", object);
        object->Release();
        // The body is pasted between the lines of a Function, so it returns its value by assigning
        // to F and may hold several lines, with Dim statements among them. A compile failure gets
        // a prefix of its own and cannot pass for an expected run-time error.
        if (!engine.Compile(u"Function F()\n" + body + u"\nEnd Function\n"))
            return "compile: " + engine.LastError().description;
        plat::basic::Value result;
        if (!engine.Run(u"F", &result)) return "error: " + engine.LastError().description;
        // Conversion to text lets one string comparison cover all types: a Boolean reads "True" or
        // "False", a number its digits.
        plat::basic::Value text = result.To(VT_BSTR);
        return CString(text.raw().bstrVal).ToUtf8();
    }

    // A frozen trend holding n samples one second apart, the newest at
    // 12:00:00; Level = 10 + position, Temp = position / 2.
    void Freeze(DWORD n) {
        // Fills the paused arrays directly instead of recording. n must not exceed trend->samples,
        // since the arrays have exactly that many places.
        trend->Freezed = 1;
        trend->PausedTimeStamps.assign(trend->samples, SYSTEMTIME{});
        for (CTrendObj& p : trend->Pens) p.ResizePausedValues(trend->samples);
        for (DWORD k = 0; k < n; ++k) {
            SYSTEMTIME& st = trend->PausedTimeStamps[k];
            st.wYear = 2026, st.wMonth = 3, st.wDay = 4;
            // Counts back from noon in seconds. For k = 5 this is 43195, which splits into
            // 11:59:55; with 50 ms, Level 15 and Temp 2.5 that is the sample the export test looks
            // for.
            const int second = 12 * 3600 - int(k);
            st.wHour = WORD(second / 3600), st.wMinute = WORD(second / 60 % 60), st.wSecond = WORD(second % 60);
            // Ten milliseconds a step marks each sample: position 39 has 390. The value stays
            // below 1000 for every position of a 50-sample trend.
            st.wMilliseconds = WORD(k * 10);
            trend->Pens.front().PausedValues[k] = 10.0 + k;
            trend->Pens.back().PausedValues[k] = k / 2.0;
        }
        // Places from n onwards exist but hold no valid sample; this count is what separates them
        // from the filled ones.
        trend->ValidSamples = n;
    }

    // The host path of a file, and its name as scripts give it.
    std::string Path(const char* name) const { return root->Path() + "/" + name; }
    // Scripts name a file with a leading backslash, relative to the data root, so Name("out.csv")
    // and Path("out.csv") mean the same file.
    static std::string Name(const char* name) { return std::string("\\") + name; }
    static std::u16string U(const std::string& s) { return CString(s.c_str()).GetString(); }

    // The file as text (UTF-16 with its byte-order mark), or "<none>".
    static std::string ReadUtf16(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A missing file and an empty one give different texts: the empty one has no byte-order
        // mark and yields "<no bom>".
        if (!in) return "<none>";
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return "<no bom>";
        std::u16string text;
        // Joins two bytes, low byte first, starting after the mark. The casts to uint8_t keep
        // bytes above 127 from turning negative, and an odd byte at the end is ignored.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        return CString(text.c_str()).ToUtf8();
    }

    // Declared before the trend, which holds a pointer to it, and therefore destroyed after it.
    FakeScreen screen;
    std::unique_ptr<testutil::ScopedDataRoot> root;
    std::unique_ptr<CDrawTrendObj> trend;
};

// Runs a table of scripts in order against one trend, so the rows depend on each other: a refused
// GeneralGap must leave the 7 set by the first row, and the pen counts follow from the pens added
// and removed before. Insert or move rows with care.
TEST_F(TrendAutomation, MembersByName) {
    CDrawTrendObj& t = *trend;
    // Taken before the first script runs, so that the row with the refused 20000 can show the
    // count unchanged; the row after it sets 40.
    const DWORD initialSamples = t.samples;
    const struct {
        // Statements for Script(). Dim a(3) makes four elements, 0 to 3, which fits a count of 4,
        // while a(4) has five and is refused. Writing four values from position 10 fills 10 to 13,
        // and GetLastValidValuePosition then gives 14, one past the last.
        const char16_t* body;
        // The value of F as text. Some differ from what was assigned: a font name of 40 letters
        // comes back as 31, because a LOGFONT face name has 32 places including the final null. A
        // second pen named Level is accepted, and RemovePen then takes the first of the two.
        const char* result;
        // Looks at the trend itself, since a property could read back well and still be stored
        // wrongly. An orientation of 45 must be kept as 450, in the tenths of a degree LOGFONT
        // uses, and a refused pen minimum of 50 must leave the old -100.
        std::function<bool()> setting;  // the trend afterwards, when it matters
    } cases[] = {
        {u"T.GeneralGap = 7: F = T.GeneralGap", "7", [&] { return t.GeneralGap == 7; }},
        {u"T.GeneralGap = 26", "error: Invalid Parameter", [&] { return t.GeneralGap == 7; }},
        {u"T.GeneralGap = 0", "error: Invalid Parameter", [&] { return t.GeneralGap == 7; }},
        {u"T.PenSize = 4", "error: Invalid Parameter", [&] { return t.PenAreaSize == 10; }},
        {u"T.NumXGridDivision = 101", "error: Invalid Parameter", [&] { return t.nxmainp == 5; }},
        {u"T.NumYMinorGridDivision = 0", "error: Invalid Parameter", [&] { return t.nyminp == 3; }},
        {u"T.SecRecTime = 200: F = T.SecRecTime", "200", [&] { return t.RequestedPeriod.sec == 200; }},
        {u"T.SecViewTime = 60", "error: Invalid Parameter", [&] { return t.vsec == 0; }},
        {u"T.MinRecTime = 60", "error: Invalid Parameter", [&] { return t.recmin == 0; }},
        {u"T.Vertical = True: T.XY = True: F = T.Vertical & \"/\" & T.XY", "False/True", nullptr},
        {u"T.XY = False: F = T.Vertical", "False", [&] { return !t.XYMode; }},
        {u"T.Samples = 20000", "error: Invalid Parameter", [&] { return t.samples == initialSamples; }},
        {u"T.Samples = 40: F = T.Samples", "40", [&] { return t.samples == 40; }},
        {u"T.SetTimeFontOrientation 46", "error: Invalid Parameter", nullptr},
        {u"T.SetTimeFontOrientation -1", "error: Invalid Parameter", nullptr},
        {u"T.SetTimeFontOrientation 45: F = T.GetTimeFontOrientation()", "45",
         [&] { return t.TimeFont.lfOrientation == 450; }},
        {u"T.FontNameScale = String(40, \"A\"): F = Len(T.FontNameScale)", "31", nullptr},
        {u"T.FontHeightLegend = 12: F = T.FontHeightLegend", "12", [&] { return t.LegendFont.lfHeight == -16; }},
        {u"T.TimeScale = 2: F = T.TimeScale", "255", [&] { return t.TimeScale == 2; }},
        {u"T.TrendBrushVisible = False: F = T.TrendBrushVisible", "False",
         [&] { return t.TrendBrush.lbStyle == BS_HOLLOW; }},
        {u"T.TimeBrushColor = 255: F = T.TimeBrushColor", "255", [&] { return t.TimeBrush.lbColor == 255; }},
        {u"T.ShiftGrid = True: F = T.ShiftGrid", "True", [&] { return t.xOff == 0.0 && t.yOff == 0.0; }},
        {u"T.ViewSamples = 3", "error: ", nullptr},
        {u"T.TrendRunningType = 1", "error: ", nullptr},
        {u"T.CompressData = True: F = T.CompressData", "False", nullptr},
        {u"T.BackupLink = \"x\": F = \"[\" & T.BackupLink & \"]\"", "[]", nullptr},
        {u"F = T.PrintTrend(True, True, 1, 2, \"t\") & \"/\" & T.CopyLegendToClipboard()", "False/False", nullptr},
        {u"T.ButtonSize = 3", "error: Invalid Parameter", nullptr},
        {u"T.ButtonPos = 2: F = T.ButtonPos", "2", [&] { return t.ButtonPos == 2; }},
        {u"T.ZoomBtnText = \"Zoom!\": F = T.ZoomBtnText", "Zoom!", [&] { return t.ButtonTexts[6] == u"Zoom!"; }},
        {u"T.SecBtnText = \"s\": F = T.SecBtnText", "s", [&] { return t.ButtonTexts[14] == u"s"; }},
        {u"T.VariableCursorPosOut = \"Pos\": F = T.VariableCursorPosOut", "Pos",
         [&] { return t.CommandVariables[CDrawTrendObj::VarCursorOut] == u"Pos"; }},
        {u"T.MaxNumFiles = 0", "error: Invalid Parameter", [&] { return t.numfiles == 10; }},
        {u"T.DataFilterBy = \"Lvl > 3\": F = T.DataFilterBy", "Lvl > 3", [&] { return t.filter == u"Lvl > 3"; }},
        {u"T.dateFrom = #3/4/2026#: F = Year(T.dateFrom)", "2026",
         [&] { return t.dateFrom.GetStatus() == COleDateTime::valid; }},
        {u"T.Recording = True: F = T.Recording", "False", nullptr},  // not running
        {u"F = T.GetCurrentDataLoggerName() & \"/\" & T.GetDateTimeColumnName()", "/", nullptr},
        // Pens.
        {u"F = T.GetPensNumber() & \"/\" & T.GetPenNameFromList(1) & \"/\" & T.GetPenNameFromList(2) & \"/\" & "
         u"T.GetPenNameFromList(-1)",
         "2/Temp//", nullptr},
        {u"F = T.PenStyle(\"Nope\") & \"/\" & T.PenColor(\"Nope\") & \"/\" & T.PenVariable(\"Nope\")", "-1/0/",
         nullptr},
        {u"T.PenWidth(\"Nope\") = 99: T.PenMinValue(\"Nope\") = 5: F = \"ok\"", "ok", nullptr},
        {u"T.PenPlotType(\"Nope\") = 7", "error: Invalid Parameter", nullptr},
        {u"T.PenMaxValue(\"Level\") = 50: T.PenMinValue(\"Level\") = 50", "error: Invalid Parameter",
         [&] { return t.Pens.front().min == -100.0 && t.Pens.front().max == 50.0; }},
        {u"T.PenMaxValue(\"Level\") = -100", "error: Invalid Parameter", nullptr},
        {u"T.PenStyle(\"Level\") = 2", "error: Invalid Parameter", nullptr},
        {u"T.PenStyle(\"Level\") = 5: F = T.PenStyle(\"Level\")", "5",
         [&] { return t.Pens.front().stroke.lopnStyle == PS_NULL; }},
        {u"T.PenWidth(\"Level\") = 11", "error: Invalid Parameter", nullptr},
        {u"T.PenWidth(\"Level\") = 3: F = T.PenWidth(\"Level\")", "3", nullptr},
        {u"T.PenColor(\"Temp\") = 65280: F = T.PenColor(\"Temp\")", "65280",
         [&] { return t.Pens.back().stroke.lopnColor == 0xFF00; }},
        {u"T.PenAverageLineColor(\"Temp\") = 12: F = T.PenAverageLineColor(\"Temp\")", "12",
         [&] { return t.Pens.back().AverageLine.lopnColor == 12; }},
        {u"T.PenBackBrushPattern(\"Temp\") = 2", "error: Invalid Parameter", nullptr},
        {u"F = T.PenBackBrushPattern(\"Temp\")", "-1", nullptr},
        {u"T.PenLogarithmicScale(\"Level\") = True: F = T.PenLogarithmicScale(\"Level\")", "True", nullptr},
        {u"T.PenMinValue(\"Temp\") = 1: T.PenLogarithmicScale(\"Temp\") = True", "error: Invalid Parameter",
         [&] { return t.Pens.back().log == 0; }},
        {u"F = T.PenDLColumnName(\"Temp\")", "Temp", nullptr},
        {u"T.PenDLColumnName(\"Temp\") = \"Tc\": F = T.PenDLColumnName(\"Temp\")", "Tc", nullptr},
        {u"T.Visible(\"Temp\") = False: F = T.Visible(\"Temp\")", "False", [&] { return t.Pens.back().visible == 0; }},
        {u"T.Visible(\"Temp\") = True: F = T.ShowPenLabels(\"Temp\")", "False", nullptr},
        {u"F = T.AddPen(\"Flow\", \"Fl\", 5, 5, 0, 0, 0)", "error: Invalid Parameter", nullptr},
        {u"F = T.AddPen(\"Flow\", \"Fl\", 0, 5, 0, 0, 6)", "error: Invalid Parameter", nullptr},
        {u"F = T.AddPen(\"Level\", \"L2\", 0, 5, 255, 0, 2) & \"/\" & T.GetPensNumber() & \"/\" & "
         u"T.PenVariable(\"Level\")",
         "True/3/", nullptr},
        {u"F = T.RemovePen(\"Level\") & \"/\" & T.GetPensNumber() & \"/\" & T.RemovePen(\"Nope\")", "True/2/False",
         [&] { return t.Pens.back().var == u"L2"; }},
        {u"T.StatMaxValue(\"Temp\") = 8.5: F = T.StatMaxValue(\"Temp\")", "8.5", nullptr},
        {u"F = T.RestartStatistic(\"Temp\") & \"/\" & T.StatMaxValue(\"Temp\")", "True/0", nullptr},
        // Samples.
        {u"T.SampleValue(\"Temp\", 3) = 4.25: F = T.SampleValue(\"Temp\", 3) & \"/\" & T.GetLastValidValuePosition()",
         "4.25/4", nullptr},
        {u"F = T.SampleValue(\"Temp\", 50)", "error: Invalid Parameter", nullptr},
        {u"F = T.SampleDateTime(-1)", "error: Invalid Parameter", nullptr},
        {u"T.SampleDateTime(2) = #3/4/2026 10:20:30#: T.SampleDateTimeMs(2) = 7\n"
         u"F = Hour(T.SampleDateTime(2)) & \":\" & Minute(T.SampleDateTime(2)) & \".\" & T.SampleDateTimeMs(2)",
         "10:20.7", nullptr},
        {u"F = T.GetLastValidDateTime() = T.SampleDateTime(2)", "True", nullptr},
        {u"Dim a(3) As Double\na(0) = 1: a(3) = 4\nF = T.SetSamplesValue(\"Temp\", 10, 4, a) & \"/\" & "
         u"T.SampleValue(\"Temp\", 13) & \"/\" & T.GetLastValidValuePosition()",
         "True/4/14", nullptr},
        {u"Dim a(3) As Double\nF = T.SetSamplesValue(\"Temp\", 47, 4, a)", "error: Invalid Parameter", nullptr},
        {u"Dim a(4) As Double\nF = T.SetSamplesValue(\"Temp\", 0, 4, a)", "error: Error in the number of the elements",
         nullptr},
        {u"Dim a(3) As Integer\nF = T.SetSamplesValue(\"Temp\", 0, 4, a)",
         "error: Type Mismatch in Parameter. Pass a double array by reference", nullptr},
        {u"Dim a(1, 1) As Double\nF = T.SetSamplesValue(\"Temp\", 0, 4, a)",
         "error: Type Mismatch in Parameter. Pass a one-dimensional array", nullptr},
        {u"F = T.SetSamplesValue(\"Nope\", 0, 1, 0)", "False", nullptr},
        // Paging and stubs.
        {u"T.ScrollPosNext 0", "error: Invalid Parameter", nullptr},
        {u"T.ScrollPosition = 3", "error: ", nullptr},
        {u"F = T.ExportToClipboard(0, 5) & \"/\" & T.ImportFromClipboard(0, 5)", "False/False", nullptr},
        {u"F = T.GetZoomAreaPenValueFrom(\"Temp\") & \"/\" & T.GetZoomAreaScaleValueTo(\"Nope\")", "0/0", nullptr},
        {u"F = T.IsCursorPosInScaleArea(\"Nope\")", "False", nullptr},
    };
    for (const auto& c : cases) {
        const std::string got = Script(c.body);
        const std::string want = c.result;
        // Error texts are compared only as far as the expected text goes, so a row that expects
        // just "error: " accepts any message, while "error: Invalid Parameter" insists on that
        // one.
        if (want.rfind("error: ", 0) == 0)
            EXPECT_EQ(got.substr(0, want.size()), want) << CString(c.body).ToUtf8();
        else
            EXPECT_EQ(got, want) << CString(c.body).ToUtf8();
        // An empty std::function throws when called, so rows with nullptr must be skipped here.
        if (c.setting) {
            EXPECT_TRUE(c.setting()) << CString(c.body).ToUtf8();
        }
    }
}

// A data-analysis trend keeps a tenth of the count it is given.
TEST_F(TrendAutomation, DataAnalysisSamplesAndPages) {
    trend->DataAnalysis = 1;
    // An ordinary trend refuses 20000. Here it is accepted, kept as 2000, and multiplied by ten
    // again when read.
    EXPECT_EQ(Script(u"T.Samples = 20000: F = T.Samples"), "20000");
    EXPECT_EQ(trend->samples, 2000u);
    // The division drops the remainder: 15 is kept as 1 and reads back as 10.
    EXPECT_EQ(Script(u"T.Samples = 15: F = T.Samples"), "10");
    EXPECT_EQ(Script(u"F = T.SampleValue(\"Temp\", 0) & \"/\" & T.ExportToFile(\"x.csv\", 0, 3)"), "0/False");
    // Back to an ordinary trend, with the counts set directly so that the page arithmetic does not
    // depend on the layout.
    trend->DataAnalysis = 0;
    trend->samples = 50;
    trend->ViewSamples = 10;
    trend->ValidSamples = 25;
    // 25 valid samples with 10 in view make 3 pages, so a page that is only partly filled counts
    // too.
    EXPECT_EQ(Script(u"F = T.GetMaxPage()"), "3");
    // With nothing in view the answer is 0 pages; the view size must not be used as a divisor
    // unchecked.
    trend->ViewSamples = 0;
    EXPECT_EQ(Script(u"F = T.GetMaxPage()"), "0");
}

TEST_F(TrendAutomation, PagingAndCursorOfAFrozenTrend) {
    // Ten samples a page: one a second over a ten-second window.
    trend->RequestedPeriod = CDrawTrendObj::Period{0, 0, 1, 0, 1, 0, 0, 10};
    // Applies the new period to the view. Freeze() follows because it sizes the paused arrays from
    // the sample count as it stands at that moment.
    trend->RecalcPosition(nullptr, FALSE);
    Freeze(40);
    // Guards the subtraction below: the count is unsigned, so a view of 0 would wrap to a huge
    // number, and a view of 1 would give pages that do not move.
    ASSERT_GT(trend->ViewSamples, 1u);
    // A page moves by one sample less than the view holds, so neighbouring pages share a sample.
    const DWORD w = trend->ViewSamples - 1;
    // Pages count back in time: "previous" is older.
    EXPECT_EQ(Script(u"T.PagePrev: F = T.Page & \"/\" & T.ScrollPosition"), "1/" + std::to_string(w));
    // Each Script() call continues from the state the last one left, so this undoes the step back
    // and returns to the newest sample at position 0.
    EXPECT_EQ(Script(u"T.PageNext: F = T.Page & \"/\" & T.ScrollPosition"), "0/0");
    // ScrollPosPrev adds and ScrollPosNext subtracts: 0 + 3 + 2 - 1 = 4.
    EXPECT_EQ(Script(u"T.ScrollPosPrev 3: T.ScrollPosPrev 2: T.ScrollPosNext 1: F = T.ScrollPosition"), "4");
    // The view was just scrolled to 4, yet cursor position 5 reads Level as 10 + 5 = 15: the
    // cursor counts from the newest sample and not from the edge of the view.
    EXPECT_EQ(Script(u"T.CursorPos = 5: F = T.CursorPos & \"/\" & T.GetCursorPenValue(\"Level\")"), "5/15");
    // An unknown pen reads as 0 and raises no error.
    EXPECT_EQ(Script(u"F = T.GetCursorPenValue(\"Nope\")"), "0");
    // The pointer relative to an area (by reference, as the type library has it).
    trend->LastPointer = POINT{trend->TrendAreaRect.left + 7, trend->TrendAreaRect.top + 3};
    // Set by hand to stand for a pointer event in progress, and cleared again once the pointer
    // queries are done.
    trend->InPointerHandler = true;
    // 9 is none of the expected results, so a call that leaves its arguments alone would be
    // noticed.
    SHORT x = 9, y = 9;
    // The object writes through these pointers into x and y. Calling Invoke directly gives the
    // test control over the argument type, a 16-bit integer by reference.
    VARIANT px = testutil::MakeVariant(VT_BYREF | VT_I2), py = testutil::MakeVariant(VT_BYREF | VT_I2);
    px.piVal = &x;
    py.piVal = &y;
    IDispatch* d = trend->GetTrendDispatch(FALSE);
    testutil::Call call;
    testutil::Invoke(call, d, u"GetCursorPosInTrendArea", DISPATCH_METHOD, {px, py});
    EXPECT_EQ(call.hr, S_OK);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 3);
    // An unknown pen has no scale area, and the call must overwrite the 7 and 3 of the previous
    // call with zeros.
    testutil::Invoke(call, d, u"GetCursorPosInScaleArea", DISPATCH_METHOD, {testutil::VBstr(u"Nope"), px, py});
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // A point 7 right of and 3 below the corner of the trend area lies in that area and outside
    // the legend.
    EXPECT_EQ(Script(u"F = T.IsCursorPosInTrendArea() & \"/\" & T.IsCursorPosInLegendArea()"), "True/False");
    trend->InPointerHandler = false;
    // "First" means oldest: position 39 of the 40, at 11:59:21.390, so the minute is 59.
    EXPECT_EQ(Script(u"F = Minute(T.GetFirstValidDateTime()) & \"/\" & T.GetFirstValidDateTimeMs()"), "59/390");
    // "Last" means newest: position 0, at 12:00:00.000.
    EXPECT_EQ(Script(u"F = Hour(T.GetLastValidDateTime()) & \"/\" & T.GetLastValidDateTimeMs()"), "12/0");
}

// An export of a frozen range and its import back: newest sample at the
// first position again, the header of the recording files, the values in
// the pens' formats.
TEST_F(TrendAutomation, ExportAndImportRoundTrip) {
    // Refused before anything is written, as the next check shows: no file may be left behind.
    EXPECT_EQ(Script(U("F = T.ExportToFile(\"" + Name("run.csv") + "\", 0, 5)")), "False");  // not frozen
    EXPECT_EQ(ReadUtf16(Path("run.csv")), "<none>");
    Freeze(6);
    // A range that runs backwards, 4 to 2, still succeeds, but the file it leaves has no header
    // and not even a byte-order mark.
    EXPECT_EQ(Script(U("F = T.ExportToFile(\"" + Name("empty.csv") + "\", 4, 2)")), "True");
    EXPECT_TRUE(std::filesystem::exists(Path("empty.csv")));
    EXPECT_EQ(std::filesystem::file_size(Path("empty.csv")), 0u);

    const std::string file = Name("out.csv");
    EXPECT_EQ(Script(U("F = T.ExportToFile(\"" + file + "\", 0, 5)")), "True");
    const std::string text = ReadUtf16(Path("out.csv"));
    // Splitting at the newline leaves the carriage return at the end of each row, which is why the
    // expected texts end in \r.
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    // The header and the six samples of positions 0 to 5.
    ASSERT_EQ(rows.size(), 7u) << text;
    EXPECT_EQ(rows[0], "Time;Date;Level;Temp\r");
    // Rows run from oldest to newest, so position 5 comes first, at 11:59:55.050 with Level 15.000
    // and Temp 2.5, and position 0 comes last.
    EXPECT_NE(rows[1].find("11:59:55.050;"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(";15.000;2.5\r"), std::string::npos) << rows[1];
    EXPECT_NE(rows[6].find("12:00:00.000;"), std::string::npos) << rows[6];

    // Back into other positions of a cleared trend.
    for (CTrendObj& p : trend->Pens) std::fill(p.PausedValues.begin(), p.PausedValues.end(), 0.0);
    // The range may be wider than the file: six rows are read and the valid count becomes 6. The
    // last row goes to position 0, which reverses the order of the export.
    EXPECT_EQ(Script(U("F = T.ImportFromFile(\"" + file + "\", 0, 50)")), "True");
    EXPECT_EQ(
        Script(u"F = T.SampleValue(\"Level\", 0) & \"/\" & T.SampleValue(\"Level\", 5) & \"/\" & "
               u"T.SampleValue(\"Temp\", 5) & \"/\" & T.SampleDateTimeMs(5) & \"/\" & T.GetLastValidValuePosition()"),
        "10/15/2.5/50/6");

    // Creates a file of zero bytes; importing it must fail and not count as an import of no
    // samples.
    std::ofstream(Path("zero.csv"), std::ios::binary).close();
    EXPECT_EQ(Script(U("F = T.ImportFromFile(\"" + Name("zero.csv") + "\", 0, 50)")), "False");
    // Unlike the export, the import answers False to a range that runs backwards.
    EXPECT_EQ(Script(U("F = T.ImportFromFile(\"" + file + "\", 5, 3)")), "False");
    // Import, like export, works on a frozen trend only, even with a good file and range.
    trend->Freezed = 0;
    EXPECT_EQ(Script(U("F = T.ImportFromFile(\"" + file + "\", 0, 50)")), "False");
}

// The object a script keeps after its trend went refuses every call; its
// release leaves the deleted trend alone. A new request after the last
// release makes a new object.
TEST_F(TrendAutomation, OutlivesItsTrend) {
    // This reference is kept beyond the trend's life and given back in the last line of the test.
    IDispatch* first = trend->GetTrendDispatch(TRUE);
    // While the object lives, every request gives the same one, so two scripts never see separate
    // objects for one trend.
    EXPECT_EQ(trend->GetTrendDispatch(FALSE), first);
    CPtrArray dispatches;
    CStringArray names, events;
    trend->GetAutomationInfo(dispatches, names, events);
    // The trend adds its own entry after one already in the list, so its dispatch and name are at
    // index 1.
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[1], u"TrendInterface");
    EXPECT_EQ(events[events.GetSize() - 1], u"_Trend");
    EXPECT_EQ(dispatches[1], first);
    IID iid{};
    // The downcast holds because the dispatch pointer was made by a CTrendCmdTarget; FromIDispatch
    // leads from the interface back to that object.
    EXPECT_TRUE(static_cast<CTrendCmdTarget*>(CCmdTarget::FromIDispatch(first))->GetDispatchIID(&iid));

    // Destroys the trend while a reference to its object is still out. The reset in TearDown then
    // finds an empty pointer and does nothing.
    trend.reset();
    testutil::Call call;
    testutil::Invoke(call, first, u"GeneralGap", DISPATCH_PROPERTYGET, {});
    // A property read must fail cleanly, and so must the method call that follows, as both would
    // otherwise reach into the deleted trend.
    EXPECT_EQ(call.hr, E_UNEXPECTED);
    testutil::Invoke(call, first, u"Refresh", DISPATCH_METHOD, {});
    EXPECT_EQ(call.hr, E_UNEXPECTED);
    first->Release();
}

// ---- script events of the export ------------------------------------------------------------

using CSysLog = testutil::SysLogLines;

// Exports from trends that carry script code and checks which events fire, in what order, and what
// a handler's False does. The engine, COM and the script host are set up here and taken down again
// at the end, since the other tests do without them.
TEST_F(TrendAutomation, ExportEventsAndTheirVeto) {
    plat::basic::RegisterBasicEngineClass();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    InstallDrawScriptHost();
    CSysLog log;
    // The link points at a local object that collects the Debug.Print lines, so it must be cleared
    // before this function returns.
    InstallProjectLink(&log);
    // Builds a frozen trend of its own for each script, because the fixture's trend has no code
    // attached.
    auto make = [&](const char16_t* code) {
        auto t = std::make_unique<CScriptedTrend>(code);
        t->SetScreen(&screen);
        t->samples = 20;
        CTrendObj pen;
        pen.name = u"Level";
        t->AddPen(pen);
        t->RecalcPosition(nullptr, FALSE);
        t->Freezed = 1;
        // SYSTEMTIME has the day of the week between month and day, so this is 4 March 2026 at
        // 12:00. All samples share the time, since only the number of rows matters here.
        t->PausedTimeStamps.assign(20, SYSTEMTIME{2026, 3, 0, 4, 12, 0, 0, 0});
        t->Pens.front().ResizePausedValues(20);
        // Six valid samples, positions 0 to 5, match the range that exportOf asks for.
        t->ValidSamples = 6;
        return t;
    };
    // Calls the export on the object directly, so the only script involved is the trend's own
    // handler code.
    auto exportOf = [&](CDrawTrendObj& t, const char* name) {
        auto* target = static_cast<CTrendCmdTarget*>(CCmdTarget::FromIDispatch(t.GetTrendDispatch(FALSE)));
        return target->ExportToFile(CString(Name(name).c_str()), 0, 5);
    };
    {
        auto t = make(u"Sub OnExportStart()\r\n  Debug.Print \"start\"\r\nEnd Sub\r\n"
                      u"Sub OnExportNext(NumRecord As Long, bRet As Boolean)\r\n"
                      u"  Debug.Print \"next \" & NumRecord\r\n"
                      u"End Sub\r\n"
                      u"Sub OnExportEnd()\r\n  Debug.Print \"end\"\r\nEnd Sub\r\n");
        // -1 is VARIANT_TRUE, the automation form of success.
        EXPECT_EQ(exportOf(*t, "a.csv"), -1);
        // The event follows a row and carries its position, counting down from the oldest. Six
        // rows give five events: after position 0 nothing is left to continue with, and
        // OnExportEnd comes instead.
        const std::vector<CString> want = {u"start", u"next 5", u"next 4", u"next 3", u"next 2", u"next 1", u"end"};
        EXPECT_EQ(log.lines, want);
        // Ends the script while its trend still exists, and before the thread's script objects are
        // freed below.
        t->StopScript();
    }
    {
        // A handler answering False on its first call leaves the header and one row.
        auto t = make(u"Sub OnExportNext(NumRecord As Long, bRet As Boolean)\r\n  bRet = False\r\nEnd Sub\r\n");
        // A veto ends the export early but still counts as success.
        EXPECT_EQ(exportOf(*t, "b.csv"), -1);
        const std::string text = ReadUtf16(Path("b.csv"));
        // Two line ends: the header and the row of position 5, which was written before the
        // handler was asked.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
        t->StopScript();
    }
    // Takes things down in an order that matters: the script objects of this thread first, then
    // the link and the host they use, and COM last.
    CDrawSaxBasicObj::FreeThreadObjects();
    InstallProjectLink(nullptr);
    UninstallDrawScriptHost();
    CoUninitialize();
}

}  // namespace
