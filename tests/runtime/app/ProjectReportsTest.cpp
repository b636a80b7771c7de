// The project's report commands on a started application: the embedded
// report command's modes from one table (viewed in the PDF viewer, printed,
// saved), a report that is missing and a mode that is none, the alarm
// command's report by path, and a Report command carried out from its XML.
// The PDF files are read back by poppler's pdfinfo.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/reports/EmbReportView.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/shell/frames/ScreenFrames.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

int PdfPages(const std::filesystem::path& path) {
    std::string out;
    if (FILE* pipe = popen(("pdfinfo '" + path.string() + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    const size_t at = out.find("Pages:");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 6);
}

std::vector<std::filesystem::path> PdfFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    if (!std::filesystem::exists(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".pdf") found.push_back(entry.path());
    return found;
}

const char kReport[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<KivResource><General SizeX=\"400\" "
                       "SizeY=\"300\"/><BackGround BkColor=\"255\"/><ERObjects SizeX=\"210\" SizeY=\"297\"/>"
                       "</KivResource>\n";

class ProjectReportsTest : public ::testing::Test {
protected:
    // The program's own application object is made by the first caller;
    // made before the test's, it does not take the current-application
    // place from it later.
    static void SetUpTestSuite() {
        GetKivXCEApp();
        plat::basic::RegisterBasicEngineClass();
    }
    void SetUp() override {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        for (const char* name : {"A", "B", "C"})
            folder.Write(std::string("RESOURCES/Plant/") + name + ".hmirep", kReport);
        // The viewer keeps a copy of what it was given.
        const std::string viewer = folder.Host("viewer").string();
        folder.Write("viewer", "#!/bin/sh\ncp \"$1\" '" + folder.Host("seen.pdf").string() + "'\n");
        chmod(viewer.c_str(), 0755);
        CGlobalData& g = GetGlobalData();
        m_savedViewer = g.m_strPdfViewer;
        g.m_strPdfViewer = folder.Path("viewer.exe");
        setenv("SHMI_PRINT_FOLDER", folder.Path("Print").ToUtf8().c_str(), 1);
        app.SetProgramPath(CString(plat::FromUtf8("\\Reports" + std::to_string(getpid()) + ".EXE")));
        app.SetInstanceMutexName(CString(plat::FromUtf8("Shmi_reports_" + std::to_string(getpid()))));
        app.SetCommandLine(folder.Path("Plant.hmiprj"));
        ASSERT_TRUE(app.InitInstance());
        doc = app.GetDocument();
        ASSERT_NE(doc, nullptr);
        std::filesystem::create_directories(folder.Host("Out"));
    }
    void TearDown() override {
        app.ExitInstance();
        unsetenv("SHMI_PRINT_FOLDER");
        CGlobalData& g = GetGlobalData();
        g.m_strPdfViewer = m_savedViewer;
        g.m_bRunning = false;
        g.m_bStartupComplete = false;
        GetAppRunFlags().RuntimeActive = false;
    }
    void Pump() {
        MSG msg;
        for (int i = 0; i < 50; ++i)
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    BOOL Embedded(std::initializer_list<const char16_t*> names, LONG mode, const CString& output,
                  CStringList* left = nullptr) {
        CStringList list;
        for (const char16_t* name : names) list.AddTail(name);
        EmbeddedReportsRequest request;
        request.outputFile = output;
        const BOOL result = doc->ExecuteEmbeddedReportCommand(list, request, mode);
        if (left)
            for (POSITION pos = list.GetHeadPosition(); pos;) left->AddTail(list.GetNext(pos));
        Pump();
        return result;
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    CKivXCEApp app;
    CWdeDoc* doc = nullptr;

private:
    CString m_savedViewer;
};

TEST_F(ProjectReportsTest, ReportCommandModesViewPrintAndSave) {
    struct Case {
        const char* name;
        LONG mode;
        const char* output;  // in the folder "Out"
        BOOL result;
        const char* written;  // the PDF found afterwards
        int pages;
    };
    const Case cases[] = {
        {"view", 22, "A_view.pdf", TRUE, "seen.pdf", 2},
        {"print", 23, "", TRUE, "Print", 2},
        {"save", 24, "A_saved.pdf", TRUE, "Out/A_saved.pdf", 2},
        {"mail saves", 25, "A_mail.pdf", TRUE, "Out/A_mail.pdf", 2},
        {"no report mode", 30, "A_none.pdf", FALSE, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CString out = *c.output ? folder.Path(std::string("Out/") + c.output) : CString();
        EXPECT_EQ(Embedded({u"A", u"B"}, c.mode, out), c.result);
        if (c.written && std::string(c.written) == "Print") {
            const auto printed = PdfFiles(folder.Host("Print"));
            ASSERT_EQ(printed.size(), 1u);
            EXPECT_EQ(PdfPages(printed[0]), c.pages);
        } else if (c.written) {
            EXPECT_EQ(PdfPages(folder.Host(c.written)), c.pages);
        }
        if (c.mode == 22) {
            EXPECT_FALSE(folder.Exists("Out/A_view.pdf")) << "the viewed file is deleted";
        }
        if (!c.result) {
            EXPECT_FALSE(folder.Exists(std::string("Out/") + c.output));
            EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"The mode 30 is not one of an embedded report's"));
        }
        EXPECT_FALSE(CEmbReportView::IsPrintJobOpen());
        std::filesystem::remove_all(folder.Host("Print"));
        std::filesystem::remove(folder.Host("seen.pdf"));
    }
}

TEST_F(ProjectReportsTest, AMissingReportEndsTheCommandAndKeepsNothing) {
    CStringList left;
    EXPECT_FALSE(Embedded({u"A", u"Missing", u"C"}, 24, folder.Path("Out/Three.pdf"), &left));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Cannot find the embedded report 'Missing'"));
    // The third was never reached; the first one's pages went with the job.
    ASSERT_EQ(left.GetCount(), 1);
    EXPECT_EQ(left.GetHead(), CString(u"C"));
    EXPECT_FALSE(folder.Exists("Out/Three.pdf"));
    EXPECT_FALSE(CEmbReportView::IsPrintJobOpen());
    // The next command has a job of its own.
    EXPECT_TRUE(Embedded({u"C"}, 24, folder.Path("Out/C.pdf")));
    EXPECT_EQ(PdfPages(folder.Host("Out/C.pdf")), 1);
}

TEST_F(ProjectReportsTest, AlarmCommandReportByPath) {
    struct Case {
        const char* name;
        LONG mode;
        const char16_t* report;
        BOOL result;
        const char16_t* logged;
    };
    const CString path = folder.Path("RESOURCES/Plant/B.hmirep");
    const Case cases[] = {
        {"save", 13, path.GetString(), TRUE, nullptr},
        {"mail saves", 14, path.GetString(), TRUE, nullptr},
        {"missing", 13, u"\\Nowhere\\Stat.hmirep", FALSE, u"Cannot find the embedded report '\\Nowhere\\Stat.hmirep'"},
        {"no report mode", 15, path.GetString(), FALSE, u"The mode 15 is not one of an embedded report's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatisticsReportRequest request;
        request.outputFile = folder.Path("Out/Stat.pdf");
        request.period = 7;
        EXPECT_EQ(doc->ExecuteReportDataCommand(c.report, request, c.mode), c.result);
        Pump();
        EXPECT_EQ(PdfPages(folder.Host("Out/Stat.pdf")), c.result ? 1 : 0);
        if (c.logged) {
            EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), c.logged));
        }
        std::filesystem::remove(folder.Host("Out/Stat.pdf"));
    }
}

TEST_F(ProjectReportsTest, ReportCommandFromItsXml) {
    CCommandInterpreter save(u"<CommandType action=\"24\" EmbRep=\"A;C\">Report</CommandType>", nullptr);
    ASSERT_TRUE(save.Parse());
    EXPECT_TRUE(save.Execute(doc, nullptr));
    Pump();
    // Saved beside the data loggers, named after the first report and the time.
    const auto saved = PdfFiles(std::filesystem::path(plat::MapPath(doc->GetDataLoggerRecipePath().Str())));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].filename().string().rfind("A_", 0), 0u);
    EXPECT_EQ(PdfPages(saved[0]), 2);
}

// Two presses of one second save two files: the second name gets "_2"
// before ".pdf" instead of replacing the first (a report of other data, or
// another report of the same first name).
TEST_F(ProjectReportsTest, SavesOfOneSecondKeepBothFiles) {
    const std::filesystem::path logs(plat::MapPath(doc->GetDataLoggerRecipePath().Str()));
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (const auto& pdf : PdfFiles(logs)) std::filesystem::remove(pdf);
        SYSTEMTIME before{}, after{};
        GetLocalTime(&before);
        for (const char16_t* reports : {u"A", u"A;C"}) {
            CCommandInterpreter save(
                CString(u"<CommandType action=\"24\" EmbRep=\"") + reports + u"\">Report</CommandType>", nullptr);
            ASSERT_TRUE(save.Parse());
            EXPECT_TRUE(save.Execute(doc, nullptr));
            Pump();
        }
        GetLocalTime(&after);
        if (before.wSecond != after.wSecond) continue;  // two names anyway
        auto saved = PdfFiles(logs);
        std::sort(saved.begin(), saved.end());
        ASSERT_EQ(saved.size(), 2u);
        const std::string first = saved[0].filename().string();
        EXPECT_EQ(saved[1].filename().string(), first.substr(0, first.size() - 4) + "_2.pdf");
        EXPECT_EQ(PdfPages(saved[0]), 1);
        EXPECT_EQ(PdfPages(saved[1]), 2);
        return;
    }
    FAIL() << "no two saves within one second";
}

// A script of the project asks for the report through its command: the
// command is handed to the main thread, which prints while the script waits.
TEST_F(ProjectReportsTest, ReportFromABasicScript) {
    folder.Write(
        "RESOURCES/Plant/PrintShift.hmibas",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivResource><ScriptCode>Sub Main()\n"
        " ExecuteCommand \"&lt;CommandType action=\"\"24\"\" EmbRep=\"\"B;A\"\"&gt;Report&lt;/CommandType&gt;\"\n"
        "End Sub</ScriptCode><Mode UseUIInterface=\"1\"/></KivResource>\n");
    ASSERT_TRUE(doc->RunScript(u"PrintShift", 0, FALSE));
    const std::filesystem::path logs(plat::MapPath(doc->GetDataLoggerRecipePath().Str()));
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            Pump();
            const auto saved = PdfFiles(logs);
            return saved.size() == 1 && PdfPages(saved[0]) == 2;
        },
        20000, 20));
    const auto saved = PdfFiles(logs);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].filename().string().rfind("B_", 0), 0u);
}

// A screen may hold objects saved by an embedded report: their kinds are
// known from the start, before any report was opened.
TEST(ProjectReportKinds, ScreenLoadsReportKindsBeforeAnyReportOpened) {
    ProjectFolder folder;
    folder.Write("Mixed.hmiscr",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
                 "<General ID=\"1\" SizeX=\"200\" SizeY=\"100\"/><ListSynopticDraw>"
                 "<child><object>ERRect</object><type x=\"1\" y=\"1\" width=\"5\" height=\"5\">rect</type>"
                 "<Name>Band</Name></child>"
                 "<child><object>base</object><type x=\"9\" y=\"1\" width=\"5\" height=\"5\">rect</type>"
                 "<Name>Plain</Name></child>"
                 "</ListSynopticDraw>\r\n</KivResource>\r\n");
    CResourceSynoptic screen(nullptr, u"Mixed", folder.Path("Mixed.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    ASSERT_EQ(screen.GetObjects().size(), 2u);
    for (CDrawObj* object : screen.GetObjects()) EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CDrawRect)));
    EXPECT_EQ(screen.GetObjects().front()->Name, CString(u"Band"));
    screen.ReleaseResource();
}

}  // namespace
