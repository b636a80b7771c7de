// The embedded report's command: its actions from one table (a window of its
// own, the printer, a PDF file, the PDF viewer), batches printed as one job,
// the page the print settings ask for, a report on display, a data source
// that cannot be read; and the report's settings file. The PDF files are
// read back by poppler's pdfinfo and pdftoppm.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/DocTemplate.h"
#include "platform/ui/ui.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/logging/Report.h"
#include "runtime/reports/EmbReportView.h"
#include "runtime/reports/DrawBand.h"
#include "runtime/reports/ReportObjects.h"
#include "tests/runtime/reports/PdfText.h"
#include "runtime/reports/ReportProject.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "tests/runtime/drawing/trend/TrendFrameClock.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/frames/ScreenFrames.h"
#include "tests/common/ScopedTmpfs.h"
#include "tests/common/Golden.h"
#include "tests/common/PumpUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

using screentest::ScreenFiles;
using screentest::XmlFile;
using testutil::PumpUntil;

namespace {

CWdeDoc* const kProject = reinterpret_cast<CWdeDoc*>(0x5000);

// The project side of the reports: the two report templates and the
// historical log the test gives.
class FakeReportProject : public IReportProject {
public:
    CDocTemplate* GetReportTemplate(bool ownWindow) override {
        return ownWindow ? static_cast<CDocTemplate*>(&m_own) : static_cast<CDocTemplate*>(&m_main);
    }
    CReport* FindDataLogger(CWdeDoc*, const CString& name) override {
        return logger && logger->GetName() == name ? logger : nullptr;
    }
    CReport* logger = nullptr;
    ReportHistoricalLog GetHistoricalLog(CWdeDoc*) override { return history; }
    ReportHistoricalLog history;
    bool GetAlarmStatistics(CWdeDoc*, DWORD uniqueId, ReportAlarmStatistics& out) override {
        if (uniqueId != statisticsId) return false;
        out = statistics;
        return true;
    }
    DWORD statisticsId = 0;
    ReportAlarmStatistics statistics;

private:
    CMultiDocTemplate m_main{15005, RUNTIME_CLASS(CResourceEmbReport), RUNTIME_CLASS(CChildFrame),
                             RUNTIME_CLASS(CEmbReportView)};
    CMultiDocTemplate m_own{15005, RUNTIME_CLASS(CResourceEmbReport), RUNTIME_CLASS(CChildNotMDIFrame),
                            RUNTIME_CLASS(CEmbReportView)};
};

class LogPages : public IOutputWindow {
public:
    void AddPageLine(UINT page, const CString& text, int) override { lines.push_back({page, text.ToUtf8()}); }
    bool Has(UINT page, const std::string& part) const {
        for (const auto& [p, text] : lines)
            if (p == page && text.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::pair<UINT, std::string>> lines;
};

std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// What pdfinfo reads of a file: its page count and the first page's size in
// points; pages 0 when it cannot read the file.
struct PdfInfo {
    int pages = 0;
    double width = 0, height = 0;
};
PdfInfo ReadPdf(const std::string& path) {
    PdfInfo info;
    const std::string out = RunCommand("pdfinfo '" + path + "'");
    if (size_t at = out.find("Pages:"); at != std::string::npos) info.pages = std::atoi(out.c_str() + at + 6);
    if (size_t at = out.find("Page size:"); at != std::string::npos)
        std::sscanf(out.c_str() + at + 10, "%lf x %lf", &info.width, &info.height);
    return info;
}

// A page rendered by pdftoppm (the first, at 20 dots per inch unless
// asked): its RGB pixels.
struct Raster {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // The renderer's colour rounding is within a few steps.
    bool Near(int x, int y, unsigned rgbColour) const {
        const size_t at = (size_t(y) * width + x) * 3;
        for (int i = 0; i < 3; ++i)
            if (std::abs(int(rgb[at + i]) - int((rgbColour >> (16 - 8 * i)) & 0xFF)) > 4) return false;
        return true;
    }
};
Raster RenderPdf(const std::string& path, const std::string& stem, int page = 1, int dpi = 20) {
    Raster r;
    const std::string number = std::to_string(page);
    RunCommand("pdftoppm -r " + std::to_string(dpi) + " -f " + number + " -l " + number + " -singlefile '" + path +
               "' '" + stem + "'");
    std::ifstream in(stem + ".ppm", std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> r.width >> r.height >> max;
    in.get();
    if (magic != "P6" || r.width <= 0 || r.height <= 0) return Raster{};
    r.rgb.resize(size_t(r.width) * r.height * 3);
    in.read(reinterpret_cast<char*>(r.rgb.data()), std::streamsize(r.rgb.size()));
    return r;
}

// A PNG file as a bitmap, or null.
HBITMAP LoadPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    return plat::DecodeImage(bytes.data(), bytes.size(), plat::ImageLoadOptions{}, nullptr, nullptr);
}

// Pixels of a colour (within a few steps) in a bitmap.
int CountColour(HBITMAP bitmap, COLORREF colour) {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!bitmap || !testgolden::Pixels(bitmap, w, h, px)) return -1;
    int count = 0;
    for (uint32_t p : px) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (std::abs(r - int(GetRValue(colour))) <= 8 && std::abs(g - int(GetGValue(colour))) <= 8 &&
            std::abs(b - int(GetBValue(colour))) <= 8)
            ++count;
    }
    return count;
}

// Pixels of a colour in the images of a page of a PDF file (a page of text
// and shapes alone has none).
int ImageColourCount(const std::string& pdf, int page, const std::string& stem, COLORREF colour) {
    const std::string number = std::to_string(page);
    RunCommand("pdfimages -png -f " + number + " -l " + number + " '" + pdf + "' '" + stem + "-image'");
    int count = 0;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "-image-%03d.png", i);
        HBITMAP image = LoadPng(stem + name);
        if (!image) break;
        count += CountColour(image, colour);
        DeleteObject(image);
        std::remove((stem + name).c_str());
    }
    return count;
}

// The mean row of a pen's pixels in each column of a page raster: a pixel
// of the pen is near its colour in every channel (the smoothed edge of a
// line is left out).
std::map<int, double> PenRows(const Raster& page, unsigned penColour) {
    std::map<int, std::pair<double, int>> sums;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const unsigned char* p = &page.rgb[(size_t(y) * page.width + x) * 3];
            bool near = true;
            for (int i = 0; i < 3; ++i)
                near = near && std::abs(int(p[i]) - int((penColour >> (16 - 8 * i)) & 0xFF)) < 90;
            if (!near) continue;
            sums[x].first += y;
            ++sums[x].second;
        }
    std::map<int, double> rows;
    for (const auto& [x, sum] : sums) rows[x] = sum.first / sum.second;
    return rows;
}

std::string ReportXml(const std::string& erObjects, const std::string& extra = "") {
    return XmlFile("<General SizeX=\"400\" SizeY=\"300\"/><BackGround BkColor=\"255\"/>" + extra + "<ERObjects " +
                   erObjects + "/>");
}

class ReportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        CDynHistoryCtrl::SetEchoToStderr(false);
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        GetGlobalData().m_pOutputWnd = &log;
        for (const char* folder : {"/Proj/DATA", "/Proj/DLOGGERS", "/Print", "/Tools"})
            std::filesystem::create_directories(files.Root() + folder);
        SetScreenProject(&screens);
        SetReportProject(&project);
        m_savedViewer = GetGlobalData().m_strPdfViewer;
    }
    void TearDown() override {
        for (CChildFrame* f : GetChildFrames()) f->DestroyWindow();
        for (CChildNotMDIFrame* f : GetOwnWindowFrames()) f->DestroyWindow();
        PumpUntil([] { return false; }, 30);
        reports.clear();
        SetReportProject(nullptr);
        SetScreenProject(nullptr);
        GetGlobalData().m_pOutputWnd = nullptr;
        GetGlobalData().m_strPdfViewer = m_savedViewer;
    }
    CResourceEmbReport& Add(const std::string& name, const std::string& xml) {
        files.Write(name + ".hmirep", xml);
        reports.push_back(
            std::make_unique<CResourceEmbReport>(kProject, CString(name.c_str()), files.Windows(name + ".hmirep")));
        return *reports.back();
    }
    BOOL Command(CResourceEmbReport& report, LONG mode, const CString& output, PrintSettings* print = nullptr,
                 LONG index = -1, LONG count = -1) {
        const BOOL result = report.RunReportCommand(nullptr, 0, nullptr, nullptr, nullptr, mode, output, print, nullptr,
                                                    0, index, count);
        // The frame the command made for itself goes away.
        PumpUntil([&] { return report.GetFrame() == nullptr || report.GetFrame()->IsWindowVisible(); }, 3000);
        return result;
    }
    std::string Host(const std::string& relative) const { return files.Root() + "/" + relative; }
    std::vector<std::string> PrintedFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(Host("Print")))
            if (entry.path().extension() == ".pdf") found.push_back(entry.path().string());
        return found;
    }

    // The sample's shift report over a tank log of the given rows (the
    // logger's time in days, the level in mm), saved as a PDF: its host path,
    // empty when the command failed (*logged holds the log then).
    std::string SaveSampleShiftReport(const std::vector<std::pair<double, int>>& rows, std::string* logged) {
        const char* data = std::getenv("SHMI_TEST_DATA");
        const std::string sample =
            std::string(data ? data : "tests/data") + "/../../samples/Plant/RESOURCES/Plant/ShiftReport.hmirep";
        std::ifstream in(sample, std::ios::binary);
        EXPECT_TRUE(in) << sample;
        if (!in) return {};
        std::stringstream xml;
        xml << in.rdbuf();
        EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        struct Com {
            ~Com() { CoUninitialize(); }
        } com;
        static CReport tankLog;
        tankLog.Name = u"TankLog";
        tankLog.DSN = u"\\Proj\\DLOGGERS\\Plant_TankLog";
        tankLog.UseRoDuvariDI = false;  // the sample keeps it in a file
        project.logger = &tankLog;
        screentest::Running running;
        CDrawTrendObj::SetDataLoggerFinder(
            [](IDrawScreen*, const CString& name) -> CReport* { return name == tankLog.Name ? &tankLog : nullptr; });
        struct Unlink {
            FakeReportProject& project;
            ~Unlink() {
                CDrawTrendObj::SetDataLoggerFinder(nullptr);
                project.logger = nullptr;
            }
        } unlink{project};
        // The logger's table as it makes it for the level, a word variable:
        // an integer column.
        std::string sql = "CREATE TABLE TankLog (TimeCol DateTime, LocalCol DateTime, Level Integer);";
        for (const auto& [when, level] : rows) {
            char row[160];
            std::snprintf(row, sizeof row, "INSERT INTO TankLog VALUES (%.8f, %.8f, %d);", when, when, level);
            sql += row;
        }
        RunCommand("sqlite3 '" + Host("Proj/DLOGGERS/Plant_TankLog.sdf") + "' \"" + sql + "\"");
        CResourceEmbReport& report = Add("ShiftReport", xml.str());
        const BOOL done = Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Shift.pdf");
        logged->clear();
        for (const auto& [page, line] : log.lines) *logged += line + "\n";
        return done ? Host("Proj/DLOGGERS/Shift.pdf") : std::string();
    }

    ScreenFiles files{"reports"};
    screentest::StubScreenProject screens{nullptr, u"\\Proj\\"};
    FakeReportProject project;
    LogPages log;
    std::vector<std::unique_ptr<CResourceEmbReport>> reports;

private:
    CString m_savedViewer;
};

// The viewer is a program in the data root that keeps a copy of the file it
// was given, so the test sees what it was shown.
void InstallCopyingViewer(const std::string& root) {
    const std::string script = root + "/Tools/viewer";
    std::ofstream(script) << "#!/bin/sh\ncp \"$1\" '" << root << "/seen.pdf'\n";
    chmod(script.c_str(), 0755);
    GetGlobalData().m_strPdfViewer = u"\\Tools\\viewer.exe";
}

TEST_F(ReportCommand, EachActionShowsPrintsSavesOrViews) {
    struct Case {
        const char* name;
        LONG mode;
        const char16_t* output;
        BOOL result;
        bool frameLeft;  // a shown own window stays
        const char* printFolder;  // a file in the print folder
        const char* outputHost;  // the output file on the host
        const char* viewed;  // what the viewer was given
    };
    const Case cases[] = {
        {"show", REPORT_MODE_SHOW, u"", TRUE, true, nullptr, nullptr, nullptr},
        {"print", REPORT_MODE_PRINT, u"", TRUE, false, "yes", nullptr, nullptr},
        {"save", REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\R_out.pdf", TRUE, false, nullptr, "Proj/DLOGGERS/R_out.pdf",
         nullptr},
        {"view", REPORT_MODE_VIEW, u"\\Proj\\DLOGGERS\\R_view.pdf", TRUE, false, nullptr, nullptr, "seen.pdf"},
        {"nothing for mode 5", 5, u"\\Proj\\DLOGGERS\\R5.pdf", FALSE, false, nullptr, nullptr, nullptr},
        {"nothing for mode 0", 0, u"", FALSE, false, nullptr, nullptr, nullptr},
    };
    InstallCopyingViewer(files.Root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResourceEmbReport& report = Add("R", ReportXml("SizeX=\"210\" SizeY=\"297\""));
        EXPECT_EQ(Command(report, c.mode, c.output), c.result);
        if (c.frameLeft) {
            ASSERT_NE(report.GetFrame(), nullptr);
            EXPECT_TRUE(report.GetFrame()->IsWindowVisible());
            ASSERT_EQ(report.GetViewCount(), 1);
            EXPECT_NE(dynamic_cast<CEmbReportView*>(report.GetView(0)), nullptr);
            EXPECT_TRUE(dynamic_cast<CChildNotMDIFrame*>(report.GetFrame()));
        } else {
            EXPECT_EQ(report.GetFrame(), nullptr);
        }
        const std::vector<std::string> printed = PrintedFiles();
        EXPECT_EQ(printed.size(), c.printFolder ? 1u : 0u);
        for (const std::string& file : printed) EXPECT_EQ(ReadPdf(file).pages, 1);
        if (c.outputHost) {
            const PdfInfo info = ReadPdf(Host(c.outputHost));
            EXPECT_EQ(info.pages, 1);
            // A4 portrait, the printer's default page.
            EXPECT_NEAR(info.width, 595.3, 0.5);
            EXPECT_NEAR(info.height, 841.9, 0.5);
        }
        if (c.viewed) {
            EXPECT_EQ(ReadPdf(Host(c.viewed)).pages, 1);
            // The viewer had its file; the command took it away after.
            EXPECT_FALSE(std::filesystem::exists(Host("Proj/DLOGGERS/R_view.pdf")));
        } else {
            EXPECT_FALSE(std::filesystem::exists(Host("seen.pdf")));
        }
        // No page image is left in the DATA folder.
        EXPECT_TRUE(std::filesystem::is_empty(Host("Proj/DATA")));
        for (CChildNotMDIFrame* f : GetOwnWindowFrames()) f->DestroyWindow();
        PumpUntil([] { return GetOwnWindowFrames().empty(); }, 1000);
        reports.clear();
        std::error_code ec;
        for (const char* folder : {"Print", "Proj/DLOGGERS"}) {
            std::filesystem::remove_all(Host(folder), ec);
            std::filesystem::create_directories(Host(folder));
        }
        std::filesystem::remove(Host("seen.pdf"), ec);
    }
}

TEST_F(ReportCommand, ABatchPrintsIntoOneJob) {
    CResourceEmbReport& a = Add("A", ReportXml(""));
    CResourceEmbReport& b = Add("B", ReportXml(""));
    CResourceEmbReport& c = Add("C", ReportXml(""));
    const CString output = u"\\Proj\\DLOGGERS\\Batch.pdf";
    LONG index = 1;
    for (CResourceEmbReport* report : {&a, &b, &c}) {
        EXPECT_TRUE(Command(*report, REPORT_MODE_SAVE, output, nullptr, index, 3));
        // The job stays open until the last report of the batch.
        EXPECT_EQ(CEmbReportView::IsPrintJobOpen(), index < 3);
        EXPECT_TRUE(report->IsBatch());
        ++index;
    }
    EXPECT_EQ(CResourceEmbReport::GetPageOffset(), 3);
    EXPECT_EQ(ReadPdf(Host("Proj/DLOGGERS/Batch.pdf")).pages, 3);
}

TEST_F(ReportCommand, PrintSettingsGiveThePageAndItsMargins) {
    // The report's own page: 148 x 210 mm in landscape, whatever the
    // command asked; a left margin of 20 mm stays white, the rest is the
    // report's red background.
    CResourceEmbReport& own =
        Add("Own", ReportXml("SizeX=\"148\" SizeY=\"210\" Landscape=\"1\" UseReportSettings=\"1\""));
    PrintSettings print;
    print.pageWidth = 210;
    print.pageHeight = 297;
    print.leftMargin = 20;
    ASSERT_TRUE(Command(own, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Own.pdf", &print));
    const PdfInfo info = ReadPdf(Host("Proj/DLOGGERS/Own.pdf"));
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.width, 595.3, 0.5);
    EXPECT_NEAR(info.height, 419.5, 0.5);
    EXPECT_TRUE(print.landscape);
    const Raster page = RenderPdf(Host("Proj/DLOGGERS/Own.pdf"), Host("own"));
    ASSERT_GT(page.width, 100);
    EXPECT_TRUE(page.Near(page.width * 5 / 100, page.height / 2, 0xFFFFFF));  // 10 mm in: the margin
    EXPECT_TRUE(page.Near(page.width / 4, page.height / 4, 0xFF0000));
}

TEST_F(ReportCommand, AReportOnDisplayIsNotPrinted) {
    CResourceEmbReport& report = Add("Shown", ReportXml(""));
    ASSERT_TRUE(Command(report, REPORT_MODE_SHOW, CString()));
    ASSERT_NE(report.GetFrame(), nullptr);
    EXPECT_TRUE(Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Shown.pdf"));
    EXPECT_FALSE(std::filesystem::exists(Host("Proj/DLOGGERS/Shown.pdf")));
    // Shown again, not a second window.
    EXPECT_TRUE(Command(report, REPORT_MODE_SHOW, CString()));
    EXPECT_EQ(GetOwnWindowFrames().size(), 1u);
}

TEST_F(ReportCommand, FailuresAreReportedAndPrintNothing) {
    // The historical log's file does not exist: the data cannot be read.
    project.history.connectionString = u"\\Proj\\DLOGGERS\\Missing.sdf";
    project.history.systemTable = u"SysMsgs";
    project.history.timeColumn = u"TimeCol";
    CResourceEmbReport& history = Add("Hist", ReportXml("DataSource=\"1\""));
    EXPECT_FALSE(Command(history, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Hist.pdf"));
    EXPECT_TRUE(log.Has(IDS_PAGE_SYSTEM, "Failed to print embedded report 'Hist' !"));
    EXPECT_TRUE(log.Has(IDS_PAGE_DBMS_LOG, "Cannot open DBMS DSN="));
    EXPECT_FALSE(std::filesystem::exists(Host("Proj/DLOGGERS/Hist.pdf")));
    EXPECT_FALSE(CEmbReportView::IsPrintJobOpen());

    // A report whose file is not there.
    reports.push_back(std::make_unique<CResourceEmbReport>(kProject, CString(u"Gone"), files.Windows("Gone.hmirep")));
    log.lines.clear();
    EXPECT_FALSE(Command(*reports.back(), REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Gone.pdf"));
    EXPECT_TRUE(log.Has(IDS_PAGE_SYSTEM, "Failed to print embedded report 'Gone' !"));

    // An output file in a folder that cannot be made.
    std::ofstream(Host("Proj/Blocker")) << "a file";
    CResourceEmbReport& blocked = Add("Blocked", ReportXml(""));
    log.lines.clear();
    EXPECT_FALSE(Command(blocked, REPORT_MODE_SAVE, u"\\Proj\\Blocker\\Out.pdf"));
    EXPECT_TRUE(log.Has(IDS_PAGE_SYSTEM, "Failed to print embedded report 'Blocked' !"));
    EXPECT_FALSE(CEmbReportView::IsPrintJobOpen());

    // A printer that is neither the program's nor a queue of the print
    // server: nothing goes to the default printer instead.
    CResourceEmbReport& lost = Add("Lost", ReportXml(""));
    PrintSettings print;
    print.printerName = u"No_Such_Queue";
    log.lines.clear();
    EXPECT_FALSE(Command(lost, REPORT_MODE_PRINT, CString(), &print));
    EXPECT_TRUE(
        log.Has(IDS_PAGE_SYSTEM, "The printer 'No_Such_Queue' does not exist: embedded report 'Lost' not printed !"));
    EXPECT_FALSE(std::filesystem::exists(Host("Print")) && !std::filesystem::is_empty(Host("Print")));
    EXPECT_FALSE(CEmbReportView::IsPrintJobOpen());
}

// A report file the archive cannot read says why, beside the command's own
// line, once for each press; a parse error is named by the parser, with its
// line, and not said again.
TEST_F(ReportCommand, AnUnreadableReportFileSaysWhyOncePerPress) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"Empty", "", "is empty"},
        {"OneByte", "<", "is empty"},
        {"Garbage", "this is not a report at all", "is not an XML document"},
        {"Binary", std::string("\x1f\x8b\x08\x00\xff\xfe\x00\x01garbage", 16), "is not an XML document"},
        {"Broken", declaration + "<KivResource><General SizeX=\"4\"\n<oops></KivResource>", "XML Parser Error on file"},
        {"Other", declaration + "<Settings><General/></Settings>", "holds no embedded report"},
        {"Missing", "", "cannot be read: it does not exist"},
    };
    auto count = [&](const std::string& part) {
        return std::count_if(log.lines.begin(), log.lines.end(), [&](const auto& line) {
            return line.first == IDS_PAGE_SYSTEM && line.second.find(part) != std::string::npos;
        });
    };
    for (const auto& c : cases) {
        CResourceEmbReport& report = Add(c.name, c.bytes);
        if (std::string(c.name) == "Missing") std::filesystem::remove(files.Host(std::string(c.name) + ".hmirep"));
        log.lines.clear();
        for (int press = 1; press <= 2; ++press) {
            EXPECT_FALSE(Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Out.pdf")) << c.name;
            EXPECT_EQ(count(c.why), press) << c.name;
            EXPECT_EQ(count(std::string("RESOURCES\\") + c.name + ".hmirep'"), press) << c.name;
            EXPECT_EQ(count(std::string("Failed to print embedded report '") + c.name + "' !"), press) << c.name;
        }
        if (std::string(c.name) == "Broken") {
            EXPECT_EQ(count("Line number=2"), 2);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Host("Proj/DLOGGERS/Out.pdf")));
}

// The historical log's statements on a database file that sqlite3 wrote:
// the default statement, the period filter as day numbers, a free
// statement's own condition, the row limit; the counts are sqlite3's own.
TEST_F(ReportCommand, DataSourceStatementsCountTheRowsSqliteCounts) {
    const COleDateTime now = COleDateTime::GetCurrentTime();
    COleDateTime today;
    today.SetDate(now.GetYear(), now.GetMonth(), now.GetDay());
    // Days since 1900-01-01, as the file keeps dates.
    const double day = today.m_dt - 2;
    const std::string file = Host("Proj/DLOGGERS/History.sdf");
    char rows[512];
    std::snprintf(rows, sizeof rows,
                  "CREATE TABLE SysMsgs (TimeCol datetime, LocalCol datetime, DurCol int, UniID int);"
                  "INSERT INTO SysMsgs VALUES (%f, %f, 5, 1), (%f, %f, 50, 2), (%f, %f, 500, 3), (44000, 44000, 9, 4);",
                  day + 0.25, day + 0.25, day + 0.5, day + 0.5, day + 0.75, day + 0.75);
    RunCommand("sqlite3 '" + file + "' '" + rows + "'");
    auto sqlite = [&](const std::string& where) {
        return std::atoi(RunCommand("sqlite3 '" + file + "' 'SELECT count(*) FROM SysMsgs " + where + "'").c_str());
    };
    // Reports run on the program's UI thread, which has COM.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    struct Com {
        ~Com() { CoUninitialize(); }
    } com;
    project.history.connectionString = u"\\Proj\\DLOGGERS\\History.sdf";
    project.history.systemTable = u"SysMsgs";
    project.history.timeColumn = u"TimeCol";
    project.history.localTimeColumn = u"LocalCol";
    project.history.durationColumn = u"DurCol";
    char todayWhere[128];
    std::snprintf(todayWhere, sizeof todayWhere, "WHERE LocalCol >= %f AND LocalCol < %f", day, day + 1);
    struct Case {
        const char* name;
        const char* erObjects;
        LONG period;
        double durationSeconds;
        std::string sqliteWhere;
        const char* statementStart;
    };
    const Case cases[] = {
        {"default statement", "DataSource=\"1\"", 0, 0, "", "SELECT * FROM SysMsgs order by TimeCol DESC"},
        {"today", "DataSource=\"1\"", 1, 0, todayWhere, "SELECT * FROM SysMsgs where LocalCol >= "},
        {"today, 60 s or longer", "DataSource=\"1\"", 1, 60, std::string(todayWhere) + " AND DurCol >= 60",
         "SELECT * FROM SysMsgs where LocalCol >= "},
        {"a free statement keeps its condition", "DataSource=\"1\" Query=\"select * from SysMsgs where UniID &gt; 1\"",
         1, 0, std::string(todayWhere) + " AND UniID > 1", "select * from SysMsgs where UniID > 1 and LocalCol >= "},
        {"at most two rows", "DataSource=\"1\" szMaxRec=\"2\"", 0, 0, "LIMIT 2", "SELECT * FROM SysMsgs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResourceEmbReport& report = Add("Data", ReportXml(c.erObjects));
        ASSERT_TRUE(report.AcquireResource(nullptr, FALSE));
        COleDateTime from, to;
        const COleDateTimeSpan duration(c.durationSeconds / 86400.0);
        ASSERT_TRUE(report.RunFilteredQuery(c.period, duration, from, to, report.szMaxRec))
            << (log.lines.empty() ? std::string() : log.lines.back().second);
        const int expected = c.sqliteWhere.rfind("LIMIT", 0) == 0 ? 2 : sqlite(c.sqliteWhere);
        EXPECT_EQ(report.GetRecordCount(), expected);
        EXPECT_EQ(report.GetLastStatement().ToUtf8().rfind(c.statementStart, 0), 0u)
            << report.GetLastStatement().ToUtf8();
        EXPECT_EQ(report.GetColumnNumbers().at(u"UniID"), 4);
        report.CloseDataSource();
        report.ReleaseResource();
        reports.clear();
    }
    EXPECT_EQ(sqlite(todayWhere), 3) << "the rows of today, as sqlite3 counts them";
}

TEST(ReportSettings, FileAndDefaults) {
    ScreenFiles files("report-settings");
    GetGlobalData().m_nLogPixelsX = GetGlobalData().m_nLogPixelsY = 96;
    CResourceEmbReport fresh;
    // 210 x 297 mm at 96 pixels per inch, fractions dropped.
    EXPECT_EQ(fresh.CResourceSynoptic::SizeX, 793);
    EXPECT_EQ(fresh.CResourceSynoptic::SizeY, 1122);
    EXPECT_EQ(fresh.GetDrawObjectKind(), 1);
    EXPECT_TRUE(fresh.BandsTitle);

    struct Case {
        const char* name;
        std::string xml;
        LONG sizeX, sizeY;
        BYTE dataSource;
        const char* dlr;
        DWORD maxRecords;
        bool landscape, bandsTitle, statistics;
    };
    const Case cases[] = {
        {"without ERObjects the page comes from the pixels",
         XmlFile("<General SizeX=\"793\" SizeY=\"561\"/><Style NonDestroyable=\"1\" FitInWindow=\"1\"/>"), 210, 148, 0,
         "", 0, false, true, false},
        {"every setting read",
         XmlFile("<General SizeX=\"400\" SizeY=\"300\"/><ListBands/><ERObjects Landscape=\"true\" BandsTitle=\"0\" "
                 "SizeX=\"100\" SizeY=\"80\" DataSource=\"1\" DLR=\"Temp\" EventType=\"2\" Query=\"select 1\" "
                 "szMaxRec=\"100\" StatisticValues=\"1\" FormatDuration=\"%H\"/>"),
         100, 80, 1, "Temp", 100, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.Write("S.hmirep", c.xml);
        CResourceEmbReport report(nullptr, u"S", files.Windows("S.hmirep"));
        ASSERT_TRUE(report.AcquireResource(nullptr, FALSE));
        EXPECT_EQ(report.SizeX, c.sizeX);
        EXPECT_EQ(report.SizeY, c.sizeY);
        EXPECT_EQ(report.DataSource, c.dataSource);
        EXPECT_EQ(report.DLR, CString(c.dlr));
        EXPECT_EQ(report.szMaxRec, c.maxRecords);
        EXPECT_EQ(report.Landscape, c.landscape);
        EXPECT_EQ(report.BandsTitle, c.bandsTitle);
        EXPECT_EQ(report.StatisticValues, c.statistics);
        // A report is never kept, fitted or run like a screen.
        EXPECT_FALSE(report.NonDestroyable);
        EXPECT_FALSE(report.FitInWindow);
        report.ReleaseResource();
        // Only its XML file: no compiled copy is written beside it.
        EXPECT_FALSE(files.Exists("S.hmirep_c"));
    }
}

TEST(ReportBands, PagesFromBandsAndRows) {
    // Heights in page order: page header, title, header, details header,
    // details, footer, page footer.
    struct Case {
        const char* name;
        std::vector<LONG> heights;
        std::vector<bool> objects, pageBreaks;
        bool repeat;
        LONG records, offset;
        UINT limit;
        LONG first, perPage, last, pages;
    };
    const std::vector<LONG> h = {50, 100, 100, 40, 100, 100, 50};
    const std::vector<bool> frame = {true, false, false, false, true, false, true};
    const std::vector<bool> none(7, false);
    const Case cases[] = {
        {"25 rows over 9 a page", h, frame, none, true, 25, 0, 0, 9, 9, 7, 3},
        {"5 rows fit the first page", h, frame, none, true, 5, 0, 0, 5, 0, 0, 1},
        {"no rows", h, frame, none, true, 0, 0, 0, 0, 0, 0, 1},
        {"exactly two pages' worth", h, frame, none, true, 18, 0, 0, 9, 9, 9, 2},
        {"a title on a page of its own",
         h,
         {true, true, false, false, true, false, true},
         {false, true, false, false, false, false, false},
         true,
         25,
         0,
         0,
         9,
         9,
         7,
         4},
        {"the title of a later report of the job is left out",
         h,
         {true, true, false, false, true, false, true},
         {false, true, false, false, false, false, false},
         true,
         25,
         3,
         0,
         9,
         9,
         7,
         3},
        {"a title on the first page leaves room for fewer rows",
         h,
         {true, true, false, false, true, false, true},
         none,
         true,
         25,
         0,
         0,
         8,
         9,
         8,
         3},
        {"a footer with its own page",
         h,
         {true, false, false, false, true, true, true},
         {false, false, false, false, false, true, false},
         true,
         25,
         0,
         0,
         9,
         9,
         7,
         4},
        {"a footer under the last rows",
         h,
         {true, false, false, false, true, true, true},
         none,
         true,
         25,
         0,
         0,
         9,
         9,
         7,
         3},
        {"a footer with no room under a full last page gets its own",
         h,
         {true, false, false, false, true, true, true},
         none,
         true,
         27,
         0,
         0,
         9,
         9,
         9,
         4},
        {"a footer under the rows of the only page",
         h,
         {true, false, false, false, true, true, true},
         none,
         true,
         8,
         0,
         0,
         8,
         0,
         0,
         1},
        {"a footer under one row too many for the only page",
         h,
         {true, false, false, false, true, true, true},
         none,
         true,
         9,
         0,
         0,
         9,
         0,
         0,
         2},
        {"a record a page without RepeatDetails", h, frame, none, false, 4, 0, 0, 1, 1, 1, 4},
        {"the page limit of the print settings", h, frame, none, true, 100, 0, 2, 9, 9, 9, 2},
        {"no details band", h, {true, false, false, false, false, false, true}, none, true, 25, 0, 0, 0, 0, 0, 1},
        {"a details band without height", {50, 0, 0, 0, 0, 0, 50}, frame, none, true, 25, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportBandInput in;
        for (int i = 0; i < REPORT_BAND_COUNT; ++i) {
            in.height[i] = c.heights[i];
            in.hasObjects[i] = c.objects[i];
            in.pageBreak[i] = c.pageBreaks[i];
        }
        in.repeatDetails = c.repeat;
        in.printableHeight = 1000;
        in.records = c.records;
        in.pageOffset = c.offset;
        in.pageLimit = c.limit;
        const ReportPagination p = PaginateBands(in);
        EXPECT_EQ(p.firstRecords, c.first);
        EXPECT_EQ(p.recordsPerPage, c.perPage);
        EXPECT_EQ(p.lastRecords, c.last);
        EXPECT_EQ(p.pageCount, c.pages);
    }
}

// A report of one details row per record: the record's tag and value, the
// page number in the page footer, a heading in the page header.
std::string RowReportXml(const std::string& listBands) {
    return XmlFile("<General SizeX=\"400\" SizeY=\"300\"/><ListSynopticDraw>"
                   "<child><object>ERRect</object><type x=\"10\" y=\"2\" width=\"200\" height=\"16\" "
                   "fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\">rect</type>"
                   "<text>ShiftHeading</text></child>"
                   "<child><object>EREdit</object><editbox x=\"10\" y=\"22\" width=\"120\" height=\"16\" "
                   "fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\"/>"
                   "<style spin=\"0\" edit=\"0\" fmtscale=\"x\"/><execution var=\"[DF:Tag]\"/></child>"
                   "<child><object>Edit</object><editbox x=\"150\" y=\"22\" width=\"120\" height=\"16\" "
                   "fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\"/>"
                   "<style spin=\"0\" edit=\"0\" fmtscale=\"x\"/><execution var=\"[DF:Level]\"/></child>"
                   "<child><object>EREdit</object><editbox x=\"300\" y=\"270\" width=\"90\" height=\"16\" "
                   "fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\"/>"
                   "<style spin=\"0\" edit=\"0\" fmtscale=\"p%d/%d\"/><execution var=\"[SP:pages]\"/></child>"
                   "</ListSynopticDraw>" +
                   listBands + "<ERObjects DataSource=\"1\"/>");
}
const char* const kRowBands =
    "<ListBands><Band5><band height=\"20\"/></Band5><Band6><band height=\"0\"/></Band6><Band0><band height=\"0\"/>"
    "</Band0><Band1><band height=\"0\"/></Band1><Band2><band height=\"20\" RepeatDetails=\"1\"/></Band2>"
    "<Band3><band height=\"0\" PageBreak=\"0\"/></Band3><Band4><band height=\"260\"/></Band4></ListBands>";

TEST_F(ReportCommand, ReportFileGivesBandsTheirObjects) {
    // The footer's element is missing: it keeps its height, stacked under the details.
    std::string bands = kRowBands;
    bands.replace(bands.find("<Band3>"), bands.find("<Band4>") - bands.find("<Band3>"), "");
    CResourceEmbReport& report = Add("Bands", RowReportXml(bands));
    ASSERT_TRUE(report.AcquireResource(nullptr, FALSE));
    ASSERT_EQ(report.GetObjects().size(), 4u);
    for (CDrawObj* object : report.GetObjects()) {
        if (auto* box = dynamic_cast<CDrawEditObj*>(object)) {
            EXPECT_NE(dynamic_cast<CDrawEREditObj*>(box), nullptr) << "a screen kind loads as its report kind";
        }
    }
    EXPECT_EQ(report.GetBand(PLACE_PAGE_HEADER).Objects.size(), 1u);
    EXPECT_EQ(report.GetBand(PLACE_DETAILS).Objects.size(), 2u);
    EXPECT_EQ(report.GetBand(PLACE_PAGE_FOOTER).Objects.size(), 0u) << "the footer's default height pushes it down";
    const RECT details = report.GetBand(PLACE_DETAILS).GetLogicalRect();
    const RECT footer = report.GetBand(PLACE_FOOTER).GetLogicalRect();
    EXPECT_EQ(details.top, 20);
    EXPECT_EQ(details.bottom, 40);
    EXPECT_EQ(footer.top, 40);
    EXPECT_TRUE(report.GetBand(PLACE_DETAILS).RepeatDetails);
    EXPECT_EQ(CResourceEmbReport::MakeFieldVariableName(u"[DF:Temp]", 4), CString(u"Temp4"));
    EXPECT_EQ(CResourceEmbReport::MakeFieldVariableName(u"[DF:Temp]", -1), CString(u"Temp"));
    EXPECT_EQ(CResourceEmbReport::MakeFieldVariableName(u"[SP:pages]", -1), CString(u"[SP:pages]"));
    report.ReleaseResource();
}

// Over 0, 1, one page's worth and 100 rows: the pages the bands give, every
// row's values on its line as real text, the page numbers in the footer.
TEST_F(ReportCommand, RowsFillThePagesOfThePdf) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    struct Com {
        ~Com() { CoUninitialize(); }
    } com;
    project.history.connectionString = u"\\Proj\\DLOGGERS\\Rows.sdf";
    project.history.systemTable = u"SysMsgs";
    project.history.timeColumn = u"TimeCol";
    project.history.localTimeColumn = u"TimeCol";
    project.history.durationColumn = u"DurCol";
    const std::string file = Host("Proj/DLOGGERS/Rows.sdf");
    for (int rows : {0, 1, 14, 100}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        std::filesystem::remove(file);
        std::string sql = "CREATE TABLE SysMsgs (TimeCol int, DurCol int, Tag text, Level int);";
        for (int i = 1; i <= rows; ++i) {
            char row[128];
            std::snprintf(row, sizeof row, "INSERT INTO SysMsgs VALUES (%d, 0, 'T%03d', %d);", i, i, 1000 + i);
            sql += row;
        }
        RunCommand("sqlite3 '" + file + "' \"" + sql + "\"");
        ASSERT_EQ(std::atoi(RunCommand("sqlite3 '" + file + "' 'SELECT count(*) FROM SysMsgs'").c_str()), rows);

        CResourceEmbReport& report = Add("Rows", RowReportXml(kRowBands));
        ASSERT_TRUE(Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Rows.pdf"))
            << (log.lines.empty() ? std::string() : log.lines.back().second);
        const std::string pdf = Host("Proj/DLOGGERS/Rows.pdf");
        // The rows a page takes: the printable height less the page header
        // and the page footer, in rows of the details band's height.
        const LONG perPage = (report.GetPageHeight() - 20 - 260) / 20;
        ASSERT_GT(perPage, 0);
        const int pages = std::max<int>(1, (rows + perPage - 1) / perPage);
        ASSERT_EQ(pdftext::PageCount(pdf), pages);
        // Newest first, as the statement orders them; each row once, with its value.
        int expected = rows;
        for (int page = 1; page <= pages; ++page) {
            const std::vector<pdftext::Word> words = pdftext::Words(pdf, page);
            EXPECT_NE(pdftext::Find(words, "ShiftHeading"), nullptr);
            char number[32];
            std::snprintf(number, sizeof number, "p%d/%d", page, pages);
            EXPECT_NE(pdftext::Find(words, number), nullptr) << pdftext::Text(words);
            for (const pdftext::Word& word : words) {
                if (word.text.size() != 4 || word.text[0] != 'T') continue;
                char tag[16], level[16];
                std::snprintf(tag, sizeof tag, "T%03d", expected);
                std::snprintf(level, sizeof level, "%d", 1000 + expected);
                EXPECT_EQ(word.text, tag);
                const pdftext::Word* value = pdftext::Find(words, level);
                ASSERT_NE(value, nullptr) << level;
                EXPECT_NEAR(value->yMin, word.yMin, 1.0) << "a row's values share its line";
                --expected;
            }
        }
        EXPECT_EQ(expected, 0) << "every row printed";
        // The report keeps no cursor on the source once printed, whether or
        // not the last page read past the last row: an in-memory table's
        // read lock would stop its data logger's writes.
        EXPECT_FALSE(report.IsSourceConnected());
        reports.clear();
        std::filesystem::remove(pdf);
    }
}

// A footer without PageBreak: its totals line follows the last row, one row
// lower, on the last page, whatever the number of rows.
TEST_F(ReportCommand, TheFooterFollowsTheLastRows) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    struct Com {
        ~Com() { CoUninitialize(); }
    } com;
    project.history.connectionString = u"\\Proj\\DLOGGERS\\Foot.sdf";
    project.history.systemTable = u"SysMsgs";
    project.history.timeColumn = u"TimeCol";
    project.history.localTimeColumn = u"TimeCol";
    project.history.durationColumn = u"DurCol";
    std::string bands = kRowBands;
    auto change = [&bands](const std::string& from, const std::string& to) {
        bands.replace(bands.find(from), from.size(), to);
    };
    change("<Band3><band height=\"0\"", "<Band3><band height=\"20\"");
    change("<Band4><band height=\"260\"", "<Band4><band height=\"240\"");
    std::string xml = RowReportXml(bands);
    xml.insert(xml.find("</ListSynopticDraw>"),
               "<child><object>ERRect</object><type x=\"10\" y=\"42\" width=\"200\" height=\"16\" "
               "fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\">rect</type><text>Totals</text></child>");
    const std::string file = Host("Proj/DLOGGERS/Foot.sdf");
    // 15 rows fill a page: 30 leave no room under the last one.
    struct Case {
        int rows;
        bool ownPage;
    };
    for (const Case c : {Case{3, false}, Case{25, false}, Case{30, true}}) {
        const int rows = c.rows;
        SCOPED_TRACE(std::to_string(rows) + " rows");
        std::filesystem::remove(file);
        std::string sql = "CREATE TABLE SysMsgs (TimeCol int, DurCol int, Tag text, Level int);";
        for (int i = 1; i <= rows; ++i) {
            char row[128];
            std::snprintf(row, sizeof row, "INSERT INTO SysMsgs VALUES (%d, 0, 'T%03d', %d);", i, i, 1000 + i);
            sql += row;
        }
        RunCommand("sqlite3 '" + file + "' \"" + sql + "\"");
        CResourceEmbReport& report = Add("Foot", xml);
        ASSERT_TRUE(Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Foot.pdf"))
            << (log.lines.empty() ? std::string() : log.lines.back().second);
        const std::string pdf = Host("Proj/DLOGGERS/Foot.pdf");
        const int pages = pdftext::PageCount(pdf);
        ASSERT_GE(pages, 1);
        for (int page = 1; page < pages; ++page)
            EXPECT_EQ(pdftext::Find(pdftext::Words(pdf, page), "Totals"), nullptr) << "page " << page;
        const std::vector<pdftext::Word> words = pdftext::Words(pdf, pages);
        const pdftext::Word* totals = pdftext::Find(words, "Totals");
        const pdftext::Word* last = pdftext::Find(words, "T001");  // newest first: the oldest row ends the list
        const pdftext::Word* before = pdftext::Find(words, "T002");
        ASSERT_NE(totals, nullptr) << pdftext::Text(words);
        if (c.ownPage) {
            EXPECT_EQ(last, nullptr) << pdftext::Text(words);
            EXPECT_NE(pdftext::Find(pdftext::Words(pdf, pages - 1), "T001"), nullptr);
        } else {
            ASSERT_NE(last, nullptr) << pdftext::Text(words);
            ASSERT_NE(before, nullptr) << pdftext::Text(words);
            // One row lower (the boxes place their text a little differently).
            const double spacing = last->yMin - before->yMin;
            EXPECT_GT(totals->yMin - last->yMin, 0.5 * spacing) << pdftext::Text(words);
            EXPECT_LT(totals->yMin - last->yMin, 1.5 * spacing) << pdftext::Text(words);
        }
        reports.clear();
        std::filesystem::remove(pdf);
    }
}

// The sample's shift report over its tank logger: a PDF of several pages
// whose text holds the logger's levels, newest first, and the page numbers,
// and the chart of the levels after the rows.
TEST_F(ReportCommand, SampleShiftReportListsTheTankLog) {
    const int rows = 120;
    std::vector<std::pair<double, int>> log;
    // A second apart, as the file keeps dates (days); levels in mm, in the
    // middle of the tank's 1000.
    for (int i = 1; i <= rows; ++i) log.emplace_back(46027.25 + i / 86400.0, 500 + i);
    std::string logged;
    const std::string pdf = SaveSampleShiftReport(log, &logged);
    ASSERT_FALSE(pdf.empty()) << logged;
    const int pages = pdftext::PageCount(pdf);
    EXPECT_GT(pages, 1);
    int expected = rows;
    for (int page = 1; page <= pages; ++page) {
        const std::vector<pdftext::Word> words = pdftext::Words(pdf, page);
        const std::string text = pdftext::Text(words);
        EXPECT_NE(text.find("Shift report: tank level (TankLog)"), std::string::npos) << text;
        EXPECT_NE(pdftext::Find(words, "Time"), nullptr) << text;
        EXPECT_NE(text.find("Level (mm)"), std::string::npos) << text;
        EXPECT_NE(text.find("Page " + std::to_string(page) + " of " + std::to_string(pages)), std::string::npos)
            << text;
        // Each level as the millimetres logged: a mask with a decimal would
        // print 62.0 for 620. The level column lies under its heading; the
        // chart's value scale, at the page's left, has numbers of its own.
        const pdftext::Word* heading = pdftext::Find(words, "Level");
        ASSERT_NE(heading, nullptr) << text;
        for (const pdftext::Word& word : words) {
            const double number = std::atof(word.text.c_str());
            if (word.text.find_first_not_of("0123456789.") != std::string::npos || number < 50 || number > 1000 ||
                word.xMax < heading->xMin)
                continue;
            EXPECT_EQ(word.text, std::to_string(500 + expected));
            --expected;
        }
    }
    EXPECT_EQ(expected, 0) << "every logged row printed";
    // The level chart of the report's footer, after the rows: its blue line
    // on the last page only, as a shape of the page.
    const std::string stem = Host("Proj/DLOGGERS/shift");
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const Raster raster = RenderPdf(pdf, stem, page, 50);
        ASSERT_GT(raster.width, 0);
        // The heading and the page number are read on paper, not only by a
        // text extractor: dark ink inside their words' boxes.
        const std::vector<pdftext::Word> words = pdftext::Words(pdf, page);
        for (const char* text : {"Shift", "Page"}) {
            const pdftext::Word* word = pdftext::Find(words, text);
            ASSERT_NE(word, nullptr) << text;
            int dark = 0;
            const double scale = 50.0 / 72;
            for (int y = int(word->yMin * scale); y <= int(word->yMax * scale) && y < raster.height; ++y)
                for (int x = int(word->xMin * scale); x <= int(word->xMax * scale) && x < raster.width; ++x) {
                    const unsigned char* px = &raster.rgb[(size_t(y) * raster.width + x) * 3];
                    if (px[0] < 128 && px[1] < 128 && px[2] < 128) ++dark;
                }
            EXPECT_GT(dark, 0) << "'" << text << "' printed in a colour that shows on white paper";
        }
        // The chart's value scale is printed: its top value beside the plot.
        if (page == pages) {
            EXPECT_NE(pdftext::Find(words, "1000"), nullptr) << "the chart's scale";
        }
        const std::map<int, double> line = PenRows(raster, 0x0000FF);
        // The 120 rows span the plot's width (about 125 columns here), not
        // the quarter of it the report's row limit of 480 would leave them.
        if (page == pages) {
            ASSERT_FALSE(line.empty()) << "the chart's line on the last page";
            EXPECT_GT(line.rbegin()->first - line.begin()->first, 100) << "the chart's line across the plot";
        } else {
            EXPECT_TRUE(line.empty()) << "no chart before the rows end";
        }
    }
    std::remove((stem + ".ppm").c_str());
    project.logger = nullptr;
}

// The pages of a logger's rows as a reader sees them: bordered boxes, texts
// in them, a heading without a frame and the page number in the footer,
// compared pixel for pixel with their pictures (the first page and the
// last, which is part full); the level column in a fill and pen of its own,
// and white and black as the time column (white boxes on blank paper).
// The sample's shift report on a tank log kept in the in-memory database:
// each row's time printed as the report's date format has it, as from a
// file (the engine's own column kinds are no ADO types: its date-time read
// as a small integer printed "1").
TEST_F(ReportCommand, TheTimesOfAnInMemoryTankLogArePrintedAsDates) {
    const char* data = std::getenv("SHMI_TEST_DATA");
    std::ifstream in(std::string(data ? data : "tests/data") +
                         "/../../samples/Plant/RESOURCES/Plant/ShiftReport.hmirep",
                     std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream xml;
    xml << in.rdbuf();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    GetSettingsProfile().SetSettingsFilePath(u"\\imdb.ini");
    Imdb::SetSharedMappingName(plat::FromUtf8("reports-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    OpenIMDB();
    struct Close {
        ~Close() {
            CloseIMDB();
            GetSettingsProfile().SetSettingsFilePath(u"");
            CoUninitialize();
        }
    } close;
    CSQLDatabase db;
    db.ImdbHandle = GetProcessIMDB();
    ASSERT_NE(db.ImdbHandle, nullptr);
    db.ExecuteSQL(u"CREATE TABLE TankLog (TimeCol DateTime, LocalCol DateTime, Level Integer)");
    for (int i = 1; i <= 3; ++i) {
        CString insert;
        insert.Format(u"INSERT INTO TankLog (TimeCol, LocalCol, Level) VALUES ('2026/01/05 06:00:0%d', "
                      u"'2026/01/05 07:00:0%d', %d)",
                      i, i, 500 + i);
        db.ExecuteSQL(insert);
    }
    db.ImdbHandle = nullptr;
    CReport tankLog;
    tankLog.Name = u"TankLog";
    tankLog.UseRoDuvariDI = true;
    project.logger = &tankLog;
    screentest::Running running;
    CResourceEmbReport& report = Add("ShiftReport", xml.str());
    std::string logged;
    const BOOL done = Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Shift.pdf");
    for (const auto& [page, line] : log.lines) logged += line + "\n";
    ASSERT_TRUE(done) << logged;
    const std::string text = pdftext::Text(pdftext::Words(Host("Proj/DLOGGERS/Shift.pdf"), 1));
    for (const char* when : {"2026-01-05 07:00:03", "2026-01-05 07:00:02", "2026-01-05 07:00:01"})
        EXPECT_NE(text.find(when), std::string::npos) << when << " in\n" << text;
    EXPECT_NE(text.find("503"), std::string::npos) << text;
    reports.clear();
    project.logger = nullptr;
}

TEST_F(ReportCommand, RowsPagesMatchTheirPictures) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    struct Com {
        ~Com() { CoUninitialize(); }
    } com;
    CReport tankLog;
    tankLog.Name = u"TankLog";
    tankLog.DSN = u"\\Proj\\DLOGGERS\\PictureLog";
    tankLog.UseRoDuvariDI = false;
    project.logger = &tankLog;
    struct Unlink {
        FakeReportProject& project;
        ~Unlink() { project.logger = nullptr; }
    } unlink{project};
    std::string sql = "CREATE TABLE TankLog (TimeCol DATETIME, LocalCol DATETIME, Level FLOAT);";
    const int rows = 60;
    for (int i = 0; i < rows; ++i) {
        char row[160];
        const double when = 46371.25 + i / 86400.0;
        std::snprintf(row, sizeof row, "INSERT INTO TankLog VALUES (%.8f, %.8f, %.1f);", when, when, 10 + i % 80 + 0.5);
        sql += row;
    }
    RunCommand("sqlite3 '" + Host("Proj/DLOGGERS/PictureLog.sdf") + "' \"" + sql + "\"");
    struct Case {
        const char* name;
        const char* fill;
        const char* pen;
        COLORREF penColour;
        const char* golden;
    };
    const Case cases[] = {
        {"a fill and pen of its own", "rgb(255,255,224)", "rgb(0,0,128)", RGB(0, 0, 128), "reports/rows_page"},
        {"white and black", "rgb(255,255,255)", "rgb(0,0,0)", RGB(0, 0, 0), "reports/rows_plain_page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = XmlFile(
            "<General SizeX=\"793\" SizeY=\"122\"/><BackGround BkColor=\"16777215\"/><ListSynopticDraw>"
            "<child><object>ERRect</object><type x=\"20\" y=\"8\" width=\"500\" height=\"24\" "
            "fill=\"rgb(255,255,255)\" "
            "stroke=\"none\">rect</type><text>Shift report: tank level (TankLog)</text></child>"
            "<child><object>ERRect</object><type x=\"20\" y=\"36\" width=\"220\" height=\"20\" "
            "fill=\"rgb(224,224,224)\" "
            "stroke=\"rgb(0,0,0)\">rect</type><text>Time</text></child>"
            "<child><object>ERRect</object><type x=\"250\" y=\"36\" width=\"120\" height=\"20\" "
            "fill=\"rgb(224,224,224)\" stroke=\"rgb(0,0,0)\">rect</type><text>Level (%)</text></child>"
            "<child><object>EREdit</object><editbox x=\"20\" y=\"62\" width=\"220\" height=\"18\" "
            "fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\"/><style spin=\"0\" edit=\"0\" fmtscale=\"x\"/>"
            "<execution var=\"[DF:LocalCol]\"/></child>"
            "<child><object>EREdit</object><editbox x=\"250\" y=\"62\" width=\"120\" height=\"18\" "
            "fill=\"" +
            std::string(c.fill) + "\" stroke=\"" + c.pen +
            "\"/><style spin=\"0\" edit=\"0\" fmtscale=\"x.x\"/>"
            "<execution var=\"[DF:Level]\"/></child>"
            "<child><object>EREdit</object><editbox x=\"613\" y=\"92\" width=\"160\" height=\"18\" "
            "fill=\"rgb(255,255,255)\" stroke=\"none\"/><style spin=\"0\" edit=\"0\" fmtscale=\"Page %d of %d\"/>"
            "<execution var=\"[SP:pages]\"/></child></ListSynopticDraw>"
            "<ListBands><Band5><band height=\"60\"/></Band5><Band6><band height=\"0\"/></Band6><Band0><band "
            "height=\"0\"/></Band0><Band1><band height=\"0\"/></Band1><Band2><band height=\"22\" RepeatDetails=\"1\"/>"
            "</Band2><Band3><band height=\"0\" PageBreak=\"0\"/></Band3><Band4><band "
            "height=\"40\"/></Band4></ListBands>"
            "<ERObjects SizeX=\"210\" SizeY=\"297\" DataSource=\"0\" DLR=\"TankLog\" FormatDateTime=\"%Y-%m-%d "
            "%H:%M:%S\"/>");
        CResourceEmbReport& report = Add("Pictures", xml);
        std::string logged;
        const BOOL done = Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Pictures.pdf");
        for (const auto& [page, line] : log.lines) logged += line + "\n";
        ASSERT_TRUE(done) << logged;
        const std::string pdf = Host("Proj/DLOGGERS/Pictures.pdf");
        const int pages = pdftext::PageCount(pdf);
        ASSERT_EQ(pages, 2) << "a full page and part of one";
        const std::string stem = Host("Proj/DLOGGERS/pictures");
        for (int page : {1, pages}) {
            SCOPED_TRACE("page " + std::to_string(page));
            const std::string number = std::to_string(page);
            RunCommand("pdftoppm -r 72 -f " + number + " -l " + number + " -singlefile -png '" + pdf + "' '" + stem +
                       "'");
            HBITMAP picture = LoadPng(stem + ".png");
            ASSERT_NE(picture, nullptr);
            EXPECT_GT(CountColour(picture, RGB(224, 224, 224)), 1000) << "the column headings' fill";
            EXPECT_GT(CountColour(picture, c.penColour), 100) << "the level boxes' frames";
            EXPECT_GOLDEN_PICTURE(picture, c.golden + number);
            DeleteObject(picture);
        }
        std::remove((stem + ".png").c_str());
        reports.clear();
        log.lines.clear();
    }
}

// A page-number format is the report designer's text: only two integer
// conversions go into it, anything else prints the plain numbers. A band
// taller than the page is reported and the report still prints.
TEST_F(ReportCommand, PageNumberFormatsAndOversizedBands) {
    struct Case {
        const char* name;
        const char* format;
        const char* shown;
    };
    const Case cases[] = {
        {"two numbers", "Sheet %d of %d", "Sheet 1 of 1"},
        {"a write conversion is refused", "%n%d", "1/1"},
        {"a text conversion is refused", "%s of %d", "1/1"},
        {"three conversions are refused", "%d %d %d", "1/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        const std::string xml =
            XmlFile("<General SizeX=\"400\" SizeY=\"300\"/><ListSynopticDraw>"
                    "<child><object>EREdit</object><editbox x=\"10\" y=\"10\" width=\"200\" height=\"16\" "
                    "fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\"/><style spin=\"0\" edit=\"0\" fmtscale=\"" +
                    std::string(c.format) +
                    "\"/><execution var=\"[SP:pages]\"/></child></ListSynopticDraw>"
                    "<ListBands><Band5><band height=\"2000\"/></Band5></ListBands><ERObjects/>");
        CResourceEmbReport& report = Add("Numbers", xml);
        ASSERT_TRUE(Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Numbers.pdf"));
        const std::string pdf = Host("Proj/DLOGGERS/Numbers.pdf");
        EXPECT_EQ(pdftext::PageCount(pdf), 1);
        const std::string text = pdftext::Text(pdftext::Words(pdf, 1));
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_TRUE(log.Has(IDS_PAGE_SYSTEM, "Warning ! The report page header exceeds the page size !"));
        reports.clear();
    }
}

// A bar chart in the page header over a data logger's eight rows: a label
// under each group of bars from the rows' batch column, newest first, every
// n-th one with ShowLabelEvery; the bars are vector shapes of the page (the
// page's image has none of their colour) over the image.
TEST_F(ReportCommand, ChartDrawsTheRowsAsBars) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    struct Com {
        ~Com() { CoUninitialize(); }
    } com;
    screentest::Running running;
    static CReport chartLog;
    chartLog.Name = u"ChartLog";
    chartLog.DSN = u"\\Proj\\DLOGGERS\\ChartLog";
    chartLog.UseRoDuvariDI = false;
    project.logger = &chartLog;
    CDrawTrendObj::SetDataLoggerFinder(
        [](IDrawScreen*, const CString& name) -> CReport* { return name == chartLog.Name ? &chartLog : nullptr; });
    struct Unlink {
        FakeReportProject& project;
        ~Unlink() {
            CDrawTrendObj::SetDataLoggerFinder(nullptr);
            project.logger = nullptr;
        }
    } unlink{project};
    // The plot's edges leave room for a label of today's date: the picture
    // is of one day's.
    const trendtest::FixedClock clock(COleDateTime(2026, 12, 30, 18, 0, 0));
    const std::string file = Host("Proj/DLOGGERS/ChartLog.sdf");
    std::string sql =
        "CREATE TABLE ChartLog (TimeCol datetime, LocalCol datetime, Batch text, Level double, Flow double);";
    for (int i = 1; i <= 8; ++i) {
        char row[200];
        const double when = 46027.25 + i / 1440.0;
        std::snprintf(row, sizeof row, "INSERT INTO ChartLog VALUES (%.8f, %.8f, 'B%d', %d, %d);", when, when, i,
                      10 * i, 90 - 10 * i);
        sql += row;
    }
    RunCommand("sqlite3 '" + file + "' \"" + sql + "\"");

    struct Case {
        const char* name;
        int every;
        std::vector<std::string> labels;
        const char* golden;
    };
    const Case cases[] = {
        {"every label", 0, {"B8", "B7", "B6", "B5", "B4", "B3", "B2", "B1"}, "reports/chart_bars"},
        {"every third label", 3, {"B8", "B5", "B2"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = XmlFile(
            "<General SizeX=\"400\" SizeY=\"300\"/><ListSynopticDraw>"
            "<child><object>ERTrend</object>"
            "<trend x=\"20\" y=\"10\" width=\"360\" height=\"240\" fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\"/>"
            "<pens><pen><name min=\"0\" max=\"100\" type=\"1\" stroke=\"rgb(128,0,0)\" stroke-width=\"1\" "
            "fill=\"rgb(255,0,0)\">Level</name></pen>"
            "<pen><name min=\"0\" max=\"100\" type=\"1\" stroke=\"rgb(0,0,128)\" stroke-width=\"1\" "
            "fill=\"rgb(0,0,255)\">Flow</name></pen></pens>"
            "<style legend=\"0\">0</style>"
            "<ERPropGroup BarGraph=\"1\" XDataSource=\"[DF:Batch]\" ShowLabelEvery=\"" +
            std::to_string(c.every) +
            "\"/></child></ListSynopticDraw>"
            "<ListBands><Band5><band height=\"280\"/></Band5><Band6><band height=\"0\"/></Band6><Band0><band "
            "height=\"0\"/>"
            "</Band0><Band1><band height=\"0\"/></Band1><Band2><band height=\"0\"/></Band2>"
            "<Band3><band height=\"0\"/></Band3><Band4><band height=\"20\"/></Band4></ListBands>"
            "<ERObjects DataSource=\"0\" DLR=\"ChartLog\"/>");
        CResourceEmbReport& report = Add("Chart", xml);
        std::string logged;
        const BOOL done = Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\Chart.pdf");
        for (const auto& [page, line] : log.lines) logged += line + "\n";
        ASSERT_TRUE(done) << logged;
        const std::string pdf = Host("Proj/DLOGGERS/Chart.pdf");
        ASSERT_EQ(pdftext::PageCount(pdf), 1);
        const std::vector<pdftext::Word> words = pdftext::Words(pdf, 1);
        double x = -1;
        for (const std::string& label : c.labels) {
            const pdftext::Word* word = pdftext::Find(words, label);
            ASSERT_NE(word, nullptr) << label << " in: " << pdftext::Text(words) << "\n" << logged;
            EXPECT_GT(word->xMin, x) << label << " follows the label before it";
            x = word->xMin;
        }
        for (int i = 1; i <= 8; ++i) {
            const std::string label = "B" + std::to_string(i);
            if (std::find(c.labels.begin(), c.labels.end(), label) == c.labels.end()) {
                EXPECT_EQ(pdftext::Find(words, label), nullptr) << label;
            }
        }
        if (c.golden) {
            const std::string stem = Host("Proj/DLOGGERS/chart");
            RunCommand("pdftoppm -r 40 -f 1 -l 1 -singlefile -png '" + pdf + "' '" + stem + "'");
            HBITMAP page = LoadPng(stem + ".png");
            ASSERT_NE(page, nullptr);
            EXPECT_GT(CountColour(page, RGB(255, 0, 0)), 50) << "the Level bars are on the page";
            EXPECT_GT(CountColour(page, RGB(0, 0, 255)), 50) << "the Flow bars are on the page";
            EXPECT_GOLDEN_PICTURE(page, c.golden);
            DeleteObject(page);
            // The page's own image (the raster under the shapes and text).
            EXPECT_EQ(ImageColourCount(pdf, 1, stem, RGB(255, 0, 0)), 0)
                << "the bars are shapes, not pixels of the image";
            EXPECT_EQ(ImageColourCount(pdf, 1, stem, RGB(0, 0, 255)), 0);
        }
        reports.clear();
        std::filesystem::remove(pdf);
    }
}

// A time chart over a logger's rows, a minute apart: one sample per row on
// the time axis, from the oldest at the plot's left edge to the newest at
// its right edge, each at its value's height, joined by one line.
TEST_F(ReportCommand, TimeChartPlacesASamplePerRow) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    struct Com {
        ~Com() { CoUninitialize(); }
    } com;
    screentest::Running running;
    static CReport timeLog;
    timeLog.Name = u"TimeLog";
    timeLog.DSN = u"\\Proj\\DLOGGERS\\TimeLog";
    timeLog.UseRoDuvariDI = false;
    project.logger = &timeLog;
    CDrawTrendObj::SetDataLoggerFinder(
        [](IDrawScreen*, const CString& name) -> CReport* { return name == timeLog.Name ? &timeLog : nullptr; });
    struct Unlink {
        FakeReportProject& project;
        ~Unlink() {
            CDrawTrendObj::SetDataLoggerFinder(nullptr);
            project.logger = nullptr;
        }
    } unlink{project};
    // Oldest first, inside the pen's range of 0 to 100.
    const std::vector<double> levels{10, 90, 90, 10, 50};
    std::string sql = "CREATE TABLE TimeLog (TimeCol datetime, LocalCol datetime, Level double);";
    for (size_t i = 0; i < levels.size(); ++i) {
        char row[160];
        const double when = 46027.25 + double(i) / 1440.0;
        std::snprintf(row, sizeof row, "INSERT INTO TimeLog VALUES (%.8f, %.8f, %g);", when, when, levels[i]);
        sql += row;
    }
    RunCommand("sqlite3 '" + Host("Proj/DLOGGERS/TimeLog.sdf") + "' \"" + sql + "\"");
    const std::string xml = XmlFile(
        "<General SizeX=\"400\" SizeY=\"300\"/><ListSynopticDraw>"
        "<child><object>ERTrend</object>"
        "<trend x=\"20\" y=\"10\" width=\"360\" height=\"240\" fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\"/>"
        "<pens><pen><name min=\"0\" max=\"100\" type=\"0\" stroke=\"rgb(255,0,0)\" stroke-width=\"3\" "
        "fill=\"rgb(255,0,0)\">Level</name></pen></pens>"
        "<style legend=\"0\">0</style><ERPropGroup BarGraph=\"0\"/></child></ListSynopticDraw>"
        "<ListBands><Band5><band height=\"280\"/></Band5><Band6><band height=\"0\"/></Band6><Band0><band height=\"0\"/>"
        "</Band0><Band1><band height=\"0\"/></Band1><Band2><band height=\"0\"/></Band2>"
        "<Band3><band height=\"0\"/></Band3><Band4><band height=\"20\"/></Band4></ListBands>"
        "<ERObjects DataSource=\"0\" DLR=\"TimeLog\" szMaxRec=\"5\"/>");
    CResourceEmbReport& report = Add("TimeChart", xml);
    const BOOL done = Command(report, REPORT_MODE_SAVE, u"\\Proj\\DLOGGERS\\TimeChart.pdf");
    std::string logged;
    for (const auto& [page, line] : log.lines) logged += line + "\n";
    ASSERT_TRUE(done) << logged;
    const std::string pdf = Host("Proj/DLOGGERS/TimeChart.pdf");
    ASSERT_EQ(pdftext::PageCount(pdf), 1);
    const std::string stem = Host("Proj/DLOGGERS/timechart");
    const Raster page = RenderPdf(pdf, stem, 1, 100);
    ASSERT_GT(page.width, 0);
    const std::map<int, double> rows = PenRows(page, 0xFF0000);
    ASSERT_GT(rows.size(), 100u) << "the line crosses the plot";
    // The line's first and last columns are the oldest and newest samples,
    // its top and bottom rows the values 90 and 10.
    const double left = rows.begin()->first, right = rows.rbegin()->first;
    double top = 1e9, bottom = -1e9;
    for (const auto& [x, y] : rows) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    ASSERT_GT(bottom - top, 100) << "the samples span most of the pen's range";
    auto rowOf = [&](double value) { return bottom - (value - 10) / 80.0 * (bottom - top); };
    const double step = (right - left) / double(levels.size() - 1);
    // The scale's ticks, in the pen's colour, share the plot's left edge.
    const double line = left + 4;
    // The row of the straight line between the samples either side of a column.
    auto expectedAt = [&](double x) {
        const double at = std::clamp((x - left) / step, 0.0, double(levels.size() - 1));
        const size_t i = std::min(levels.size() - 2, size_t(at));
        return rowOf(levels[i] + (levels[i + 1] - levels[i]) * (at - double(i)));
    };
    int checked = 0;
    for (const auto& [x, y] : rows) {
        if (x < line) continue;
        // Within two columns along the line (the line's ends are pixels).
        double error = 1e9;
        for (int dx = -2; dx <= 2; ++dx) error = std::min(error, std::abs(y - expectedAt(x + dx)));
        EXPECT_LT(error, 3.0) << "column " << x << ": row " << y << ", the line's " << expectedAt(x);
        ++checked;
    }
    EXPECT_GT(checked, 50);
    // Each sample at its place: a column at each sample holds the line at its value.
    for (size_t i = 0; i < levels.size(); ++i) {
        const int x = int(std::lround(left + step * double(i)));
        bool near = false;
        for (int dx = -5; dx <= 5 && !near; ++dx) {
            auto column = rows.find(x + dx);
            if (column == rows.end() || column->first < line) continue;
            near = std::abs(column->second - rowOf(levels[i])) < 8;
        }
        EXPECT_TRUE(near) << "sample " << i;
    }
    std::remove((stem + ".ppm").c_str());
    reports.clear();
}

// The sample's shift report on rows of the present: the newest time label,
// centred on the plot's right edge, is printed clear of the time area's
// frame line, as the labels left of it are (the label is measured in whole
// units of the page, its ink drawn in the printer's finer steps).
TEST_F(ReportCommand, TheNewestTimeLabelStaysInsideTheChartsFrame) {
    // Rows of today, as the layout's sample of the present (a label of
    // another day's longer date is left out at the edge).
    const COleDateTime now = COleDateTime::GetCurrentTime();
    COleDateTime today;
    today.SetDate(now.GetYear(), now.GetMonth(), now.GetDay());
    const double newest = std::max(double(now.m_dt), double(today.m_dt) + 130 / 86400.0);
    std::vector<std::pair<double, int>> log;
    for (int i = 0; i < 120; ++i) log.emplace_back(newest - (119 - i) / 86400.0, 500 + i);
    std::string logged;
    const std::string pdf = SaveSampleShiftReport(log, &logged);
    ASSERT_FALSE(pdf.empty()) << logged;
    const int pages = pdftext::PageCount(pdf);
    ASSERT_GT(pages, 0);
    const std::string stem = Host("Proj/DLOGGERS/shiftlabel");
    const int dpi = 600;
    const Raster page = RenderPdf(pdf, stem, pages, dpi);
    std::remove((stem + ".ppm").c_str());
    ASSERT_GT(page.width, 0);
    // The chart spans 20 to 620 of the design's 793 units across and 100 to
    // 400 down; its time labels are in the bottom sixth.
    const double unit = page.width / 793.0;
    const int right = int(620 * unit), x0 = int(540 * unit), y0 = int(350 * unit), y1 = int(400 * unit);
    auto ink = [&](int x, int y) {
        const unsigned char* p = &page.rgb[(size_t(y) * page.width + x) * 3];
        return p[2] > 90 && p[0] < 90 && p[1] < 90;
    };
    // The frames are grey or black; the label's smoothed edge is bluish.
    auto frame = [&](int x, int y) {
        const unsigned char* p = &page.rgb[(size_t(y) * page.width + x) * 3];
        return p[0] < 235 && std::abs(int(p[0]) - int(p[2])) < 8 && std::abs(int(p[1]) - int(p[2])) < 8;
    };
    int lastInk = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x <= right; ++x)
            if (ink(x, y)) lastInk = std::max(lastInk, x);
    ASSERT_GT(lastInk, 0) << "the newest label is printed";
    // Paper after the label's last ink on each of its rows, before the
    // frame: more than the frame's line and a unit's rounding (2 units, 10
    // dots here; a label laid out to the area's very edge leaves 4 to 7).
    int rows = 0;
    for (int y = y0; y < y1; ++y) {
        bool labelRow = false;
        for (int x = lastInk - 3; x <= lastInk && !labelRow; ++x) labelRow = ink(x, y);
        if (!labelRow) continue;
        ++rows;
        int x = lastInk;
        while (x >= x0 && !ink(x, y)) --x;
        int gap = 0;
        while (x + 1 + gap <= right && !frame(x + 1 + gap, y)) ++gap;
        EXPECT_GE(gap, 10) << "row " << y << ": the label's ink meets the frame";
    }
    EXPECT_GT(rows, 0);
    reports.clear();
}

// A save into a folder that fills up or turns read-only: FALSE, the file's
// reason said once with its name, and no file (nor the job's temporary one)
// left in the folder.
TEST_F(ReportCommand, AFullOrReadOnlyFolderSaysWhyAndKeepsNoFile) {
    CResourceEmbReport& report = Add("Big", ReportXml("SizeX=\"210\" SizeY=\"297\""));
    const std::string dir = Host("full");
    std::filesystem::create_directories(dir);
    testutil::ScopedTmpfs disk(dir, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    disk.FillLeaving(2048);
    auto count = [&](const std::string& part) {
        int n = 0;
        for (const auto& [page, text] : log.lines) n += text.find(part) != std::string::npos;
        return n;
    };
    const struct {
        const char* state;
        const char* reason;
    } cases[] = {{"full", "the disk is full"}, {"read-only", "the disk is read-only"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        log.lines.clear();
        EXPECT_FALSE(Command(report, REPORT_MODE_SAVE, u"\\full\\Big.pdf"));
        EXPECT_EQ(count("The report file '\\full\\Big.pdf' could not be written: " + std::string(c.reason)), 1);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"filler"});
        EXPECT_FALSE(CEmbReportView::IsPrintJobOpen());
        if (&c == &cases[0]) {
            // Room again, but no writing at all.
            std::filesystem::remove(dir + "/filler");
            std::ofstream(dir + "/filler") << "x";
            ASSERT_TRUE(disk.SetReadOnly(true));
        }
    }
}

// The report's own elements and its binary form read back as they were
// saved: bands (heights and options), settings and objects.
TEST_F(ReportCommand, SavedReportReadsBackTheSame) {
    auto save = [](CResourceEmbReport& report) {
        markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
        out.AddElem(u"KivResource");
        out.IntoElem();
        report.SaveReportXml(out);
        out.OutOfElem();
        return out.GetDoc();
    };
    {
        CResourceEmbReport fresh(kProject, u"Fresh");
        const std::string doc = save(fresh).ToUtf8();
        for (const char* absent : {"Landscape=", "UseReportSettings=", "BandsTitle="})
            EXPECT_EQ(doc.find(absent), std::string::npos) << doc;
        EXPECT_NE(doc.find("StatisticValues=\"0\""), std::string::npos) << doc;
        // Bands in page order, named by kind.
        size_t at = 0;
        for (const char* band : {"<Band5>", "<Band6>", "<Band0>", "<Band1>", "<Band2>", "<Band3>", "<Band4>"}) {
            const size_t next = doc.find(band, at);
            EXPECT_NE(next, std::string::npos) << band << " in: " << doc;
            if (next != std::string::npos) at = next;
        }
    }
    CResourceEmbReport& report = Add("Saved", RowReportXml(kRowBands));
    ASSERT_TRUE(report.AcquireResource(nullptr, FALSE));
    report.Landscape = true;
    report.BandsTitle = false;
    report.DLR = u"Tank";
    report.Query = u"SELECT * FROM Tank";
    report.szMaxRec = 50;
    report.StatisticValues = true;
    report.FormatDuration = u"%H:%M";
    report.GetBand(PLACE_FOOTER).PageBreak = true;
    auto same = [&](CResourceEmbReport& back) {
        EXPECT_TRUE(back.Landscape);
        EXPECT_FALSE(back.UseReportSettings);
        EXPECT_FALSE(back.BandsTitle);
        EXPECT_EQ(back.DataSource, 1);
        EXPECT_EQ(back.DLR, CString(u"Tank"));
        EXPECT_EQ(back.Query, CString(u"SELECT * FROM Tank"));
        EXPECT_EQ(back.szMaxRec, 50u);
        EXPECT_TRUE(back.StatisticValues);
        EXPECT_EQ(back.FormatDuration, CString(u"%H:%M"));
        for (int place = 0; place < REPORT_BAND_COUNT; ++place) {
            SCOPED_TRACE(place);
            EXPECT_EQ(back.GetBand(place).GetHeight(), report.GetBand(place).GetHeight());
            EXPECT_EQ(back.GetBand(place).GetLogicalRect().top, report.GetBand(place).GetLogicalRect().top);
            EXPECT_EQ(back.GetBand(place).PageBreak, report.GetBand(place).PageBreak);
            EXPECT_EQ(back.GetBand(place).RepeatDetails, report.GetBand(place).RepeatDetails);
        }
    };
    {
        SCOPED_TRACE("settings file");
        const CString doc = save(report);
        CResourceEmbReport back(kProject, u"Back");
        markup::CMarkupArchive in(0);
        ASSERT_TRUE(in.SetDoc(doc.GetString()));
        ASSERT_TRUE(in.FindElem(u"KivResource"));
        in.IntoElem();
        back.LoadReportXml(in);
        same(back);
    }
    {
        SCOPED_TRACE("binary form");
        // The objects' binary records are written while the project runs.
        screentest::Running running;
        const CString file = files.Windows("Saved.bin");
        ASSERT_TRUE(report.WriteCompiledFile(file));
        CResourceEmbReport back(kProject, u"Back");
        ASSERT_TRUE(back.ReadCompiledFile(file));
        same(back);
        EXPECT_EQ(back.GetObjects().size(), report.GetObjects().size());
        EXPECT_EQ(back.GetBand(PLACE_DETAILS).Objects.size(), 2u) << "the objects are in their bands again";
    }
    report.ReleaseResource();
}

// The filter's values on the first page ("[SP:filterPeriod]" by its name,
// "[SP:filterDuration]" through the report's duration format) and the
// alarm-statistics columns of each row of the historical log: the
// threshold's counters, its time on, and the time the alarm came on.
TEST_F(ReportCommand, FilterValuesAndAlarmStatistics) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    struct Com {
        ~Com() { CoUninitialize(); }
    } com;
    project.history.connectionString = u"\\Proj\\DLOGGERS\\Stats.sdf";
    project.history.alarmTable = u"Alarms";
    project.history.timeColumn = u"TimeCol";
    project.history.localTimeColumn = u"LocalCol";
    project.history.durationColumn = u"DurCol";
    project.history.uniqueIdColumn = u"UniqueIDCol";
    project.statisticsId = 7;
    project.statistics.totalTimeOn = COleDateTimeSpan(0, 1, 0, 0);
    project.statistics.numOn = 31;
    project.statistics.numAck = 22;
    project.statistics.numReset = 13;
    const std::string file = Host("Proj/DLOGGERS/Stats.sdf");
    RunCommand("sqlite3 '" + file +
               "' \"CREATE TABLE Alarms (TimeCol int, LocalCol text, DurCol int, UniqueIDCol int, Name text);"
               "INSERT INTO Alarms VALUES (1, '2026/01/05 10:00:00', 3725, 7, 'HighLevel');\"");
    auto box = [](int x, int y, const std::string& var) {
        return "<child><object>EREdit</object><editbox x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" width=\"180\" height=\"16\" fill=\"rgb(255,255,255)\" stroke=\"rgb(255,255,255)\"/>"
               "<style spin=\"0\" edit=\"0\" fmtscale=\"x\"/><execution var=\"" +
               var + "\"/></child>";
    };
    const std::string xml = XmlFile(
        "<General SizeX=\"400\" SizeY=\"300\"/><ListSynopticDraw>" + box(10, 2, "[SP:filterPeriod]") +
        box(200, 2, "[SP:filterDuration]") + box(10, 42, "[DF:_TotalNumOn_]") + box(60, 42, "[DF:_TotalNumAck_]") +
        box(110, 42, "[DF:_TotalNumReset_]") + box(160, 42, "[DF:_TotalTimeOn_]") + box(10, 62, "[DF:DurCol]") +
        box(200, 62, "[DF:_DateTimeOn_]") +
        "</ListSynopticDraw>"
        "<ListBands><Band5><band height=\"40\"/></Band5><Band6><band height=\"0\"/></Band6><Band0><band height=\"0\"/>"
        "</Band0><Band1><band height=\"0\"/></Band1><Band2><band height=\"40\" RepeatDetails=\"1\"/></Band2>"
        "<Band3><band height=\"0\"/></Band3><Band4><band height=\"200\"/></Band4></ListBands>"
        "<ERObjects DataSource=\"1\" EventType=\"1\" StatisticValues=\"1\" FormatDateTime=\"%Y-%m-%d %H:%M:%S\"/>");
    struct Case {
        const char* name;
        LONG period;
        COleDateTimeSpan duration;
        const char* periodText;
        const char* durationText;  // null: none shown
        bool row;
    };
    const Case cases[] = {
        {"no period", 0, COleDateTimeSpan(), "Custom", nullptr, true},
        // Another code is an empty range: no row.
        {"an unknown period", 14, COleDateTimeSpan(), "Custom", nullptr, false},
        {"yesterday or today", 2, COleDateTimeSpan(), "Yestarday or today", nullptr, false},
        {"a duration", 0, COleDateTimeSpan(0, 1, 2, 0), "Custom", "0,01:02:00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResourceEmbReport& report = Add("Stats", xml);
        log.lines.clear();
        const BOOL done = report.RunReportCommand(nullptr, c.period, &c.duration, nullptr, nullptr, REPORT_MODE_SAVE,
                                                  u"\\Proj\\DLOGGERS\\Stats.pdf", nullptr, nullptr, 0, -1, -1);
        PumpUntil([&] { return report.GetFrame() == nullptr; }, 3000);
        std::string logged;
        for (const auto& [page, line] : log.lines) logged += line + "\n";
        ASSERT_TRUE(done) << logged;
        const std::string text = pdftext::Text(pdftext::Words(Host("Proj/DLOGGERS/Stats.pdf"), 1));
        EXPECT_NE(text.find(c.periodText), std::string::npos) << text;
        if (c.durationText) {
            EXPECT_NE(text.find(c.durationText), std::string::npos) << text;
        }
        if (c.row) {
            for (const char* value : {"31", "22", "13", "0,01:00:00", "0,01:02:05", "2026-01-05 08:57:55"})
                EXPECT_NE(text.find(value), std::string::npos) << value << " in: " << text;
        } else {
            EXPECT_EQ(text.find("31"), std::string::npos) << "the period leaves the row out: " << text;
        }
        reports.clear();
    }
}

}  // namespace
