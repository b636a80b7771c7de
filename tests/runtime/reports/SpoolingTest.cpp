// The line-printer spooler: the line of an event (print-mode bytes, page
// ends, line breaks), the filters, the buffer limit, its settings element,
// and the printing on a serial printer, which here is the master side of a
// pseudo-terminal mapped to "COM7:"; lines not printed survive a stop in
// "data.spool" and print after the next start.
#include "platform/platform.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/reports/Spooling.h"
#include "runtime/reports/SpoolerThread.h"
#include "tests/common/PseudoTerminal.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// Runs CSpooling in a scratch data root, with the project link, the system output page and the
// printer port replaced by objects of the fixture. The line, filter and settings tests never start
// the threads, so what AddEvent leaves stays in the buffer and GetBuffer can compare it. The last
// test starts the worker, reads the master side of the terminal, and stops and restarts to follow
// unprinted lines through the file. The link and page are installed as global pointers in SetUp
// and must be gone again before the fixture's members are destroyed.
CWdeDoc* const kProject = reinterpret_cast<CWdeDoc*>(0x5100);

class DataFolderLink : public IProjectLink {
public:
    void AddSysLogMessage(CWdeDoc*, const CString& text, UINT) override { logged.push_back(text.ToUtf8()); }
    CString GetFolder(CWdeDoc*, ProjectFolder folder) override {
        // Must name the folder that SetUp creates under the scratch root, because the last test
        // reads data.spool back from there; requests for other folders get an empty path.
        return folder == ProjectFolder::Data ? CString(u"\\Proj\\DATA\\") : CString();
    }
    IEventLog* GetEventLog(CWdeDoc*) override { return nullptr; }
    UINT GetNumActiveUsers(CWdeDoc*) override { return 0; }
    std::vector<std::string> logged;
};

// Lines come from the spooler's worker too.
class SystemPage : public IOutputWindow {
public:
    void AddPageLine(UINT, const CString& text, int) override {
        std::lock_guard guard(m_lock);
        m_lines.push_back(text.ToUtf8());
    }
    bool Has(const std::string& part) const {
        std::lock_guard guard(m_lock);
        for (const std::string& line : m_lines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

private:
    // Mutable so that the const Has can lock it while the worker may be adding a line.
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The text of a line after its print-mode bytes and time stamp.
std::string AfterStamp(const std::string& line, const std::string& from) {
    const size_t at = line.find(from);
    // A missing text gives an empty string, which fails the caller's comparison; passing npos on
    // to substr would throw instead.
    return at == std::string::npos ? std::string() : line.substr(at);
}

class SpoolingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root.Path() + "/Proj/DATA");
        InstallProjectLink(&link);
        GetGlobalData().m_pOutputWnd = &page;
        pty.MapPort(u"COM7:");
        // Nothing creates this path, so opening COM9 fails and stands for a printer that is not
        // connected.
        testutil::MapSerialPort(u"COM9:", root.Path() + "/no-printer");
    }
    void TearDown() override {
        // The global holds a raw pointer to a member of the fixture, so it is cleared here, while
        // that member still exists.
        GetGlobalData().m_pOutputWnd = nullptr;
        InstallProjectLink(nullptr);
    }
    // What the printer received, once it holds the text.
    std::string Printed(const std::string& until) { return pty.ReadUntil(until); }
    // Asks the worker to end and then polls for up to 10 seconds. The return type has to be void
    // because ASSERT_TRUE leaves the function with a plain return; a failure therefore ends Stop
    // but not the test that called it.
    static void Stop(CSpooling& spooler) {
        spooler.RequestStop();
        ASSERT_TRUE(testutil::WaitUntil([&] { return spooler.WaitStopped() != FALSE; }, 10000));
    }

    testutil::ScopedDataRoot root{"spooling"};
    DataFolderLink link;
    SystemPage page;
    testutil::PseudoTerminal pty;
};

TEST_F(SpoolingTest, LinesOfEvents) {
    struct Case {
        const char* name;
        DWORD type;
        const char16_t* text;
        const char* prefix;  // the print-mode bytes
        const char* tail;  // the end of the line: name, text and its line end
    };
    // The third prefix byte is the default Escape value of the event's kind: 8 for an acknowledged
    // alarm is \x08, and 128 for a driver is \x80. Line breaks inside a text become blanks, so
    // "two\nlines\r" prints as "two lines " and one event stays one printed line.
    const Case cases[] = {
        {"alarm on", EVENT_ALARM_ON, u"Boiler hot", "\x1B!\x10", " ALARM ON Boiler hot\n\r"},
        {"alarm acknowledged", EVENT_ALARM_ACK, u"Boiler", "\x1B!\x08", " ALARM ACK Boiler\n\r"},
        {"driver", EVENT_COM_DRIVER, u"PLC", "\x1B!\x80", " Com. Driver PLC\n\r"},
        {"system, no print mode", EVENT_SYSTEM, u"two\nlines\r", "", " System two lines \n\r"},
        {"any other type is a system event", EVENT_TRACE, u"T", "", " Trace T\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spooler for each case, so the buffer holds this one line and the page count starts
        // afresh.
        CSpooling spooler(kProject);
        spooler.Port = u"COM7";
        // The third field of SYSTEMTIME is the day of the week, so this is Monday 14 December
        // 2026, 08:30:05.
        SYSTEMTIME at{2026, 12, 1, 14, 8, 30, 5, 0};
        spooler.AddEvent(c.type, c.text, &at);
        const std::string line = spooler.GetBuffer();
        EXPECT_EQ(line.substr(0, std::string(c.prefix).size()), c.prefix);
        // Guards the subtraction below: with a line shorter than the tail the unsigned difference
        // would wrap round and substr would throw.
        ASSERT_GE(line.size(), std::string(c.tail).size());
        EXPECT_EQ(line.substr(line.size() - std::string(c.tail).size()), c.tail);
        EXPECT_NE(line.find("2026"), std::string::npos) << "the date stands in front";
    }

    // A page of 72 lines ends with a form feed; the count starts again.
    CSpooling paged(kProject);
    paged.Port = u"COM7";
    // The page here has 3 lines: events 1 and 2 end with a line feed, event 3 with a form feed in
    // its place, and event 4 opens the next page, which gives "nnfn". The carriage returns are
    // left out of that string.
    paged.LinesPerPage = 3;
    for (int i = 0; i < 4; ++i) paged.AddEvent(EVENT_SYSTEM, u"x", nullptr);
    std::string ends;
    for (char ch : paged.GetBuffer())
        if (ch == '\n' || ch == '\f') ends += ch == '\n' ? 'n' : 'f';
    EXPECT_EQ(ends, "nnfn");
    CSpooling endless(kProject);
    endless.Port = u"COM7";
    // Zero turns paging off, so no form feed appears however many lines follow.
    endless.LinesPerPage = 0;
    for (int i = 0; i < 3; ++i) endless.AddEvent(EVENT_SYSTEM, u"x", nullptr);
    const std::string unpaged = endless.GetBuffer();
    EXPECT_EQ(std::count(unpaged.begin(), unpaged.end(), '\f'), 0);
    EXPECT_EQ(std::count(unpaged.begin(), unpaged.end(), '\n'), 3);
}

TEST_F(SpoolingTest, EventsThatArePassedOver) {
    CSpooling off(kProject);
    // Port is still empty, which switches the spooler off: the event leaves nothing in the buffer.
    off.AddEvent(EVENT_ALARM_ON, u"no port", nullptr);
    EXPECT_TRUE(off.GetBuffer().empty());

    CSpooling disabled(kProject);
    disabled.Port = u"COM7";
    disabled.Enable[SPOOL_DRIVER] = 0;
    disabled.AddEvent(EVENT_COM_DRIVER, u"PLC", nullptr);
    EXPECT_TRUE(disabled.GetBuffer().empty());

    // A window across midnight passes every event over.
    CSpooling window(kProject);
    window.Port = u"COM7";
    window.FromTimet.SetDateTime(2000, 1, 1, 23, 59, 59);
    window.ToTime.SetDateTime(2000, 1, 1, 0, 0, 1);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The event carries no time of its own, so the result depends on the clock. The check is
    // skipped from 23:59 to 00:59, where the current time could touch one of the window's ends.
    if (now.wHour != 0 && !(now.wHour == 23 && now.wMinute == 59)) {
        window.AddEvent(EVENT_SYSTEM, u"late", nullptr);
        EXPECT_TRUE(window.GetBuffer().empty());
    }

    // A full buffer loses its oldest line for each new one, and says so.
    CSpooling full(kProject);
    full.Port = u"COM7";
    // Even with a limit of 0 the newest line is kept: adding "second" pushes out "first", and the
    // message on the system page quotes the entry.
    full.MaxBufferLog = 0;
    full.AddEvent(EVENT_SYSTEM, u"first", nullptr);
    full.AddEvent(EVENT_SYSTEM, u"second", nullptr);
    EXPECT_EQ(full.GetBuffer().find("first"), std::string::npos);
    EXPECT_NE(full.GetBuffer().find("second"), std::string::npos);
    EXPECT_TRUE(page.Has("The Spooler Buffer has reached the maximum value. Entry '"));
}

TEST_F(SpoolingTest, SettingsElement) {
    const std::string file = root.Path() + "/settings.xml";
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<ProjectSettings><Spooling>"
                           "<Port LinesPerPage=\"60\" MaxBufferLog=\"8\" WriteTimeout=\"500\" "
                           "FromTimet=\"2001-01-01T08:00:00Z\" ToTime=\"2001-01-01T18:00:00Z\">COM7:9600,n,8,1</Port>"
                           "<EnableAlarmON Escape=\"1\">1</EnableAlarmON><EnableAlarmACK>0</EnableAlarmACK>"
                           "<EnableSystem Escape=\"2\">true</EnableSystem></Spooling><CLSID>x</CLSID>"
                           "</ProjectSettings>\n";
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.Open(u"\\settings.xml", false));
    ASSERT_TRUE(ar.FindElem(u"ProjectSettings"));
    // Serialize looks for its element among the children of the current one, so the archive has to
    // stand inside ProjectSettings. It must also come back to this level, or the sibling CLSID
    // would not be found.
    ar.IntoElem();
    CSpooling spooler(kProject);
    spooler.Serialize(ar);
    EXPECT_TRUE(ar.FindElem(u"CLSID")) << "the elements after it are still found";
    ar.Close();
    EXPECT_EQ(spooler.Port, CString(u"COM7:9600,n,8,1"));
    EXPECT_EQ(spooler.LinesPerPage, 60u);
    EXPECT_EQ(spooler.MaxBufferLog, 8u);
    EXPECT_EQ(spooler.WriteTimeout, 500u);
    EXPECT_EQ(spooler.ReadTimeout, 10000u) << "missing: the default";
    EXPECT_EQ(spooler.FromTimet.GetHour(), 8);
    EXPECT_EQ(spooler.ToTime.GetHour(), 18);
    // Kinds 2 and 3 are missing from the XML and keep their defaults, enabled with 64 and 128. The
    // acknowledged alarm is switched off but has no Escape attribute, so it keeps 8. The word
    // "true" counts as 1.
    const BYTE enable[SPOOL_KINDS] = {1, 0, 1, 1, 1}, escape[SPOOL_KINDS] = {1, 8, 64, 128, 2};
    for (int kind = 0; kind < SPOOL_KINDS; ++kind) {
        EXPECT_EQ(spooler.Enable[kind], enable[kind]) << kind;
        EXPECT_EQ(spooler.Escape[kind], escape[kind]) << kind;
    }
    CSpooling copy(kProject);
    EXPECT_TRUE(copy.SettingsDiffer(spooler));
    copy.CopySettings(spooler);
    EXPECT_TRUE(copy.SettingsEqual(spooler));
}

TEST_F(SpoolingTest, PrintsOnThePortAndKeepsWhatIsLeftAcrossAStop) {
    CSpooling spooler(kProject);
    spooler.Port = u"COM7:9600,n,8,1";
    ASSERT_TRUE(spooler.StartThreads(nullptr, nullptr));
    spooler.AddEvent(EVENT_ALARM_ON, u"Boiler hot", nullptr);
    const std::string printed = Printed("Boiler hot\n\r");
    EXPECT_EQ(printed.substr(0, 3), "\x1B!\x10");
    EXPECT_EQ(AfterStamp(printed, " ALARM ON"), " ALARM ON Boiler hot\n\r");
    // The terminal can hold the text before the line has left the buffer, hence the wait instead
    // of a direct check.
    EXPECT_TRUE(testutil::WaitUntil([&] { return spooler.GetBuffer().empty(); }, 5000));
    Stop(spooler);

    // No printer: the lines wait in the buffer file, the error is said once.
    spooler.Port = u"COM9";
    ASSERT_TRUE(spooler.StartThreads(nullptr, nullptr));
    spooler.AddEvent(EVENT_ALARM_ON, u"one", nullptr);
    spooler.AddEvent(EVENT_SYSTEM, u"two", nullptr);
    // Waits for the message so that the port has been tried, and has failed, before the stop.
    ASSERT_TRUE(testutil::WaitUntil([&] { return page.Has("Spooler error : "); }, 5000));
    Stop(spooler);
    EXPECT_TRUE(spooler.GetBuffer().empty());
    std::ifstream saved(root.Path() + "/Proj/DATA/data.spool");
    const std::string file((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_NE(file.find("<SpoolData>"), std::string::npos);
    EXPECT_NE(file.find("Currentline=\"3\""), std::string::npos);

    // The next start prints them, the page count going on.
    CSpooling next(kProject);
    next.Port = u"COM7";
    next.LinesPerPage = 3;
    // Drops what was read in the first part, so that the reprinted output starts at index 0 for
    // the prefix check below.
    pty.ClearRead();
    ASSERT_TRUE(next.StartThreads(nullptr, nullptr));
    next.AddEvent(EVENT_SYSTEM, u"three", nullptr);
    const std::string after = Printed("System three");
    const size_t one = after.find("ALARM ON one"), two = after.find("System two"), three = after.find("System three");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    ASSERT_NE(three, std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_EQ(after.substr(0, 3), "\x1B!\x10") << "the print-mode bytes kept in the file";
    EXPECT_LT(two, three);
    // "System three" is 12 characters long, so this reads the line's end. The form feed shows that
    // the count went on from the file: in a spooler counting from the start, the first event added
    // would end with a line feed.
    EXPECT_EQ(after.substr(three + 12, 2), "\f\r") << "line 3 of the page";
    EXPECT_TRUE(testutil::WaitUntil([&] { return next.GetBuffer().empty(); }, 5000));
    Stop(next);
}

}  // namespace
