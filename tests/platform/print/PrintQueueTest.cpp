// Jobs for the system's printer queues, against a private CUPS server on a
// loopback port of this run. Its one queue writes every job it receives
// into a file, so what arrived can be compared with what was printed.
#include "tests/platform/print/PdfCheck.h"
#include "tests/platform/print/PrintTestUtil.h"

#include "tests/common/LoopbackSockets.h"
#include "tests/common/WaitUntil.h"

#include "platform/gdi/gdi.h"
#include "platform/print/PrintQueues.h"

#include <cups/cups.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The spawned cupsd gets the environment of the test process through this.
extern char** environ;

using namespace printtest;

namespace {

constexpr char kCupsd[] = "/usr/sbin/cupsd";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// before the server is started on it.
void WriteAll(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The dates of a PDF file are the only bytes two prints of the same pages
// may differ in.
std::string WithoutDates(const std::string& pdf) {
    // Each date entry is cut from its key to the first closing parenthesis, so "/ModDate (...)"
    // vanishes as a whole.
    static const std::regex dates(R"(/(CreationDate|ModDate) \([^)]*\))");
    return std::regex_replace(pdf, dates, "");
}

class PrintQueue : public PrintRoot {
protected:
    void SetUp() override {
        // The skip comes before the base SetUp, yet TearDown still runs after it; server_pid_ is 0
        // then and no server is stopped.
        if (access(kCupsd, X_OK) != 0) GTEST_SKIP() << "cupsd is not installed (Debian: cups-daemon)";
        PrintRoot::SetUp();
        m_server = m_root / "cups";
        for (const char* d : {"spool", "cache", "state", "tmp", "log", "ssl", "bin/backend"})
            std::filesystem::create_directories(m_server / d);
        // The server's own programs, with a backend of ours for the queue:
        // a file device passes a raw job to no program at all.
        std::filesystem::create_directory_symlink("/usr/lib/cups/daemon", m_server / "bin/daemon");
        std::filesystem::create_directory_symlink("/usr/lib/cups/filter", m_server / "bin/filter");
        // Called without arguments the script lists its device. For a job it takes the target path
        // from the device URI and the data from the sixth argument or, without one, from standard
        // input. It writes to a ".part" file and renames it, so a test that sees the final name
        // sees the whole job.
        WriteAll(m_server / "bin/backend/capture",
                 "#!/bin/sh\n"
                 "if [ $# -eq 0 ]; then echo 'file capture \"Unknown\" \"Job capture\"'; exit 0; fi\n"
                 "out=\"${DEVICE_URI#capture:}\"\n"
                 "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi && "
                 "mv \"$out.part\" \"$out\"\n");
        std::filesystem::permissions(m_server / "bin/backend/capture", std::filesystem::perms(0755));
        // The queue's user (lp when the server runs as root) writes here.
        std::filesystem::create_directories(m_server / "out");
        std::filesystem::permissions(m_server / "out", std::filesystem::perms::all);
        std::filesystem::permissions(m_server / "tmp", std::filesystem::perms::all);
        // Another user must be able to pass through both folders to reach "out", whatever the
        // umask made of them.
        std::filesystem::permissions(m_root, std::filesystem::perms(0755));
        std::filesystem::permissions(m_server, std::filesystem::perms(0755));

        m_port = testutil::FreePort();
        m_address = "127.0.0.1:" + std::to_string(m_port);
        WriteAll(m_server / "cupsd.conf", "Listen " + m_address +
                                              "\nLogLevel warn\nBrowsing No\nDefaultAuthType None\n"
                                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                              "  </Limit>\n</Policy>\n");
        const std::string s = m_server.string();
        // Each path the server writes to is moved below the test's own root, so it does not touch
        // a system server's files and goes away with the root.
        WriteAll(m_server / "cups-files.conf", "ServerRoot " + s + "\nServerBin " + s + "/bin\nRequestRoot " + s +
                                                   "/spool\nCacheDir " + s + "/cache\nStateDir " + s +
                                                   "/state\nTempDir " + s + "/tmp\nErrorLog " + s +
                                                   "/log/error_log\nAccessLog " + s + "/log/access_log\nPageLog " + s +
                                                   "/log/page_log\nServerKeychain " + s + "/ssl\n");
        // The device URI carries the path of Received(), which the script writes and the tests
        // read.
        WriteAll(m_server / "printers.conf", "<Printer Plant_Queue>\nDeviceURI capture:" + Received() +
                                                 "\nState Idle\nAccepting Yes\n</Printer>\n");
        const std::string c = s + "/cupsd.conf", f = s + "/cups-files.conf";
        // "-f" keeps cupsd in the foreground. Without it the server would fork away and
        // server_pid_ would name a process that has already ended. The strings c and f must live
        // until the spawn.
        char* argv[] = {const_cast<char*>(kCupsd),
                        const_cast<char*>("-f"),
                        const_cast<char*>("-c"),
                        const_cast<char*>(c.c_str()),
                        const_cast<char*>("-s"),
                        const_cast<char*>(f.c_str()),
                        nullptr};
        // The server's output stays out of the test's.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&quiet, fd, "/dev/null", O_RDWR, 0);
        // The result is the error number itself, not -1 with errno; 0 means success. The actions
        // are freed before the check, which may leave the function.
        const int spawned = posix_spawn(&server_pid_, kCupsd, &quiet, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(spawned, 0);
        // Sends the test's CUPS calls to the private server; the wait below depends on it, as does
        // each print queue the tests look up.
        cupsSetServer(m_address.c_str());
        ASSERT_TRUE(testutil::WaitUntil([] { return plat::FindPrintQueue(u"Plant_Queue", nullptr); }, 10000, 20))
            << "the private print server did not come up";
    }
    void TearDown() override {
        // A pid of 0 means no server was started. Passing it to kill would signal the test's whole
        // process group.
        if (server_pid_ > 0) {
            kill(server_pid_, SIGTERM);
            int status = 0;
            // Waiting reaps the child and makes sure it has stopped writing before the base class
            // removes the folder it lives in.
            waitpid(server_pid_, &status, 0);
        }
        cupsSetServer(nullptr);
        PrintRoot::TearDown();
    }
    std::string Received() const { return (m_server / "out/job.pdf").string(); }
    // Two pages with a line of text and a filled box each.
    static int PrintTwoPages(HDC dc, const char16_t* title, const char16_t* output) {
        DOCINFOW doc{};
        doc.cbSize = sizeof doc;
        doc.lpszDocName = title;
        doc.lpszOutput = output;
        if (StartDocW(dc, &doc) <= 0) return SP_ERROR;
        for (const char16_t* text : {u"Tank level 42.5", u"Pump hours 1234"}) {
            StartPage(dc);
            TextOutW(dc, 100, 100, text, int(std::char_traits<char16_t>::length(text)));
            RECT box{100, 300, 400, 400};
            HBRUSH brush = CreateSolidBrush(RGB(200, 30, 30));
            FillRect(dc, &box, brush);
            DeleteObject(brush);
            EndPage(dc);
        }
        return EndDoc(dc);
    }

    std::filesystem::path m_server;
    WORD m_port = 0;
    std::string m_address;
    pid_t server_pid_ = 0;
};

TEST_F(PrintQueue, AJobArrivesWholeAtTheQueueItsPrinterNameMatches) {
    plat::PrinterInfo printer;
    // The name is asked for in another case than the queue's; the printer found must carry the
    // queue's own spelling.
    ASSERT_TRUE(plat::FindPrinter(u"plant_QUEUE", &printer));
    EXPECT_EQ(printer.name, u"Plant_Queue");
    EXPECT_EQ(printer.driver, u"cups");

    DEVMODEW mode;
    plat::DefaultDevMode(printer, &mode);
    mode.dmPrintQuality = mode.dmYResolution = 100;
    HDC dc = CreateDCW(printer.driver.c_str(), printer.name.c_str(), nullptr, &mode);
    ASSERT_NE(dc, nullptr);
    // The queue's error is read from the DC, so the DC is deleted after this check.
    ASSERT_GT(PrintTwoPages(dc, u"Shift report", nullptr), 0) << plat::ToUtf8(plat::PrinterDCQueueError(dc));
    DeleteDC(dc);
    // The server hands the job to the script in its own time, so the file may appear after EndDoc
    // has returned.
    ASSERT_TRUE(testutil::WaitUntil([&] { return std::filesystem::exists(Received()); }, 10000, 20));

    // The same pages printed into a file are the bytes the queue received.
    HDC file = CreateDCW(u"pdf", u"PDF", nullptr, &mode);
    ASSERT_NE(file, nullptr);
    ASSERT_GT(PrintTwoPages(file, u"Shift report", u"\\direct.pdf"), 0);
    DeleteDC(file);
    const std::string received = ReadAll(Received()), direct = ReadAll(Host("direct.pdf"));
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(WithoutDates(received), WithoutDates(direct));
    int pages = 0;
    std::vector<std::pair<double, double>> sizes;
    if (PdfInfo(Received(), &pages, &sizes)) {
        EXPECT_EQ(pages, 2);
    }
    // The carrier file of the job does not stay behind in the print folder.
    std::error_code ec;
    // With the error code a print folder that does not exist gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(Host("Print"), ec))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(PrintQueue, APrinterThatIsNeitherOursNorAQueueGivesNoDC) {
    EXPECT_FALSE(plat::FindPrinter(u"No_Such_Queue", nullptr));
    // Clearing the last error first proves that the value below comes from CreateDCW.
    SetLastError(0);
    EXPECT_EQ(CreateDCW(nullptr, u"No_Such_Queue", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{1801} /* ERROR_INVALID_PRINTER_NAME */);
}

TEST_F(PrintQueue, AQueueThatRefusesTheJobFailsItWithTheServersReason) {
    HDC dc = CreateDCW(u"cups", u"Plant_Queue", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    // The queue goes away between the DC and the end of its job.
    ASSERT_EQ(std::system(("lpadmin -h " + m_address + " -x Plant_Queue >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(PrintTwoPages(dc, u"Lost", nullptr), SP_ERROR);
    EXPECT_EQ(GetLastError(), DWORD{1801} /* ERROR_INVALID_PRINTER_NAME */);
    // The reason must still be readable after the failed job, until the DC is deleted.
    EXPECT_FALSE(plat::PrinterDCQueueError(dc).empty());
    DeleteDC(dc);
    EXPECT_FALSE(std::filesystem::exists(Received()));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Host("Print"), ec))
        ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
