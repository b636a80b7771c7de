// Tests of what crosses the driver interface besides plain calls: the call
// guard, the in-use notice of a driver that throws, the dynamic-variable
// file as the Kaldra module's own reader takes it, the error read-back, the
// cross-reference file and the change texts.
#include "platform/platform.h"

#include "runtime/drivers/DriverExchange.h"

#include "driver/lib/SettingsFile.h"
#include "runtime/app/EventLog.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/TabViewBar.h"

#include "platform/win32/PathMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

class DriverExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together give each test its own data root, so tests running
        // side by side do not see each other's files.
        m_root = "/tmp/shmi-drvx-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what a broken run with the same process id may have left behind.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root + "/Trelvi/SolvaneHMI CE/Log");
        plat::SetDataRoot(m_root);
        CDynHistoryCtrl::SetEchoToStderr(false);
        GetGlobalData().m_nMaxProcessingLogLine = 100;
        // Comes after the data root and the log settings, so the window starts with those of this
        // test.
        bar = CreateHeadlessOutputWindow();
    }
    void TearDown() override {
        // Reverse order of SetUp: the window goes while its data root still exists, then the root
        // is reset, and the folder is deleted last. bar points into that window and must not be
        // used after this.
        DestroyOutputWindow();
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
    }
    // Takes the path in the form the program uses and maps it below the data root, so SetUp must
    // have set that root. The temporary stream closes with the statement, and a reader called next
    // finds the whole text.
    void WriteHostFile(const CString& windowsPath, const std::string& text) {
        std::ofstream(plat::MapPath(windowsPath.GetString()), std::ios::binary) << text;
    }
    std::string m_root;
    CTabViewBar* bar = nullptr;
};

// What the stand-in driver saw of its in-use notices.
std::vector<std::u16string> g_notices;
// A plain function pointer has no context argument, so the notices go to a global list. The throw
// comes before the push, so a failed notice leaves no entry.
INT ThrowingOnPump(LPCWSTR name, INT inUse) {
    // Framework exceptions are thrown as pointers, and whoever catches one has to delete it.
    if (name && std::u16string(name) == u"Pump") throw new CFileException(CFileException::genericException);
    g_notices.push_back(name ? std::u16string(name) + (inUse ? u"+" : u"-") : std::u16string(u"<management>"));
    return 1;
}

TEST_F(DriverExchangeTest, ThrowingDriverIsLoggedAndKeepsItsNotices) {
    // The list is global and would otherwise carry over entries from an earlier test.
    g_notices.clear();
    EXPECT_TRUE(drivers::CallVariableInUseGuarded(ThrowingOnPump, u"Kaldra", nullptr, TRUE));
    EXPECT_FALSE(drivers::CallVariableInUseGuarded(ThrowingOnPump, u"Kaldra", u"Pump", TRUE));
    EXPECT_TRUE(drivers::CallVariableInUseGuarded(ThrowingOnPump, u"Kaldra", u"Valve", TRUE));
    EXPECT_TRUE(drivers::CallVariableInUseGuarded(ThrowingOnPump, u"Kaldra", u"Valve", FALSE));
    // The notice for Pump is missing, and those for Valve after it are there: one failure does not
    // cut the driver off from later notices.
    const std::vector<std::u16string> expected = {u"<management>", u"Valve+", u"Valve-"};
    EXPECT_EQ(expected, g_notices);
    const auto lines = bar->FindPage(u"System")->GetPendingLines();
    // Four calls were made and one threw, so exactly one line is expected; successful notices
    // write nothing.
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::u16string::npos, std::u16string(lines[0].text.GetString())
                                        .find(u"The IO Comm. Driver 'Kaldra' failed on the in-use notice of 'Pump'"));
    // No entry point: nothing to tell, the notice counts as delivered.
    EXPECT_TRUE(drivers::CallVariableInUseGuarded(nullptr, u"Kaldra", u"Pump", TRUE));
}

TEST_F(DriverExchangeTest, GuardGivesTheFixedResultForFrameworkExceptionsOnly) {
    EXPECT_EQ(7, drivers::Guarded(0, [] { return 7; }));
    // The first argument of Guarded is the result given in place of a thrown framework exception.
    // The lambda needs its explicit return type, because a body that only throws would be deduced
    // as void.
    EXPECT_EQ(1, drivers::Guarded(1, []() -> int { throw new CMemoryException(); }));
    // A standard C++ exception is not swallowed: it passes through, and the fixed result is not
    // used.
    EXPECT_THROW(drivers::Guarded(1, []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST_F(DriverExchangeTest, DynamicVariableFileAsKaldraReadsIt) {
    const CString path = drivers::CreateExchangeFile();
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_NE(-1, path.Find(u"TFR"));
    std::vector<CString> withoutSettings;
    // Five entries go in and three come out. The settings begin after the first dot behind the
    // driver's name; later dots belong to them, so "[DRV]Kaldra.Sta=PLC1|Addr=DB10.DBW2" gives
    // "Sta=PLC1|Addr=DB10.DBW2". Colons and brackets in variable names have to survive the file.
    const std::vector<drivers::DynamicVariableEntry> entries = {
        {u"Level", u"[DRV]Kaldra.Sta=PLC1|Addr=DB10.DBW2"},
        {u"Motor:Speed", u"[DRV]Kaldra.Sta=PLC1|Addr=DB10.DBD4"},
        {u"Plain", u"DB10.DBW2"},  // not a driver reference
        {u"NoDot", u"[DRV]Kaldra"},  // no settings
        {u"Arr[3]", u"[DRV]Kaldra.Addr=M1.2"},
    };
    ASSERT_TRUE(drivers::WriteDynamicVariableFile(path, entries, &withoutSettings));
    // Only the driver reference without settings is reported, and by its reference text rather
    // than by its variable name. Plain is left out silently, since it names no driver.
    ASSERT_EQ(1u, withoutSettings.size());
    EXPECT_EQ(CString(u"[DRV]Kaldra"), withoutSettings[0]);
    // Read back with the driver library's own reader instead of the host's, so the two sides are
    // checked against each other. The order of the entries is kept.
    const auto read = shmi_driver_lib::ReadDynamicVariableFile(path.ToUtf8());
    const shmi_driver_lib::DynamicVariableList expected = {
        {"Level", "Sta=PLC1|Addr=DB10.DBW2"}, {"Motor:Speed", "Sta=PLC1|Addr=DB10.DBD4"}, {"Arr[3]", "Addr=M1.2"}};
    EXPECT_EQ(expected, read);

    // No entry of this driver still gives a file with its root.
    ASSERT_TRUE(drivers::WriteDynamicVariableFile(path, {{u"Plain", u"x"}}));
    EXPECT_TRUE(shmi_driver_lib::ReadDynamicVariableFile(path.ToUtf8()).empty());
    std::vector<drivers::DynamicVariableError> errors;
    // A file without errors is a success with an empty list, unlike a missing file, which returns
    // false.
    EXPECT_TRUE(drivers::ReadDynamicVariableErrors(path, errors));
    EXPECT_TRUE(errors.empty());
    DeleteFileW(path);
}

TEST_F(DriverExchangeTest, ErrorsAndCrossReferencesReadBack) {
    const CString dv = u"\\dv.xml";
    // A has no Error attribute and must be skipped; B has one and comes back with its name,
    // settings and error text.
    WriteHostFile(dv, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DV><Variable Name=\"A\" Settings=\"x\"/>"
                      "<Variable Name=\"B\" Settings=\"Sta=9\" Error=\"unknown station\"/></DV>");
    std::vector<drivers::DynamicVariableError> errors;
    ASSERT_TRUE(drivers::ReadDynamicVariableErrors(dv, errors));
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(CString(u"unknown station"), errors[0].error);
    EXPECT_EQ(CString(u"B"), errors[0].name);
    EXPECT_EQ(CString(u"Sta=9"), errors[0].settings);

    const CString xref = u"\\xref.xml";
    // Level appears twice with different uses, and Speed has no Used attribute. All three elements
    // count as entries.
    WriteHostFile(xref, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CrossRefList><Variable "
                        "Used=\"read\">Level</Variable><Variable>Speed</Variable>"
                        "<Variable Used=\"write\">Level</Variable></CrossRefList>");
    CStringList list;
    ASSERT_TRUE(drivers::ReadCrossRefFile(xref, list));
    ASSERT_EQ(3, list.GetCount());
    // An entry joins the name and its use with a bar.
    EXPECT_EQ(CString(u"Level|read"), list.GetHead());
    CStringList used;
    // Cuts the use off again, so "Level|read" is added to the second list as "Level".
    drivers::AppendUsedVariables(list, used);
    ASSERT_EQ(3, used.GetCount());
    EXPECT_EQ(CString(u"Level"), used.GetHead());
    EXPECT_EQ(CString(u"Level"), used.GetTail());  // duplicates kept

    // Another root or a missing file leaves the list as it was.
    WriteHostFile(xref, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Other><Variable>X</Variable></Other>");
    EXPECT_FALSE(drivers::ReadCrossRefFile(xref, list));
    EXPECT_FALSE(drivers::ReadCrossRefFile(u"\\missing.xml", list));
    // Both failed reads were given the filled list, and its three entries are still there: a
    // failure neither clears nor extends it.
    EXPECT_EQ(3, list.GetCount());
    EXPECT_FALSE(drivers::ReadDynamicVariableErrors(u"\\missing.xml", errors));
}

// Takes the place of the historical log and keeps the parts of each entry the test looks at. The
// three vectors grow together, so equal indexes belong to one entry until the test removes
// something by hand.
class TargetQueue : public IHisLogQueue {
public:
    bool AddEntry(CHisLogEntry&& entry) override {
        targets.push_back(entry.targets);
        types.push_back(entry.type);
        texts.push_back(entry.text.GetString());
        // True tells the event log that the entry was accepted.
        return true;
    }
    std::vector<WORD> targets;
    std::vector<DWORD> types;
    std::vector<std::u16string> texts;
};

TEST_F(DriverExchangeTest, DriverLogMessagesBecomeComDriverEvents) {
    CEventLog log;
    TargetQueue queue;
    // The target bits add up: 4 is set in all four rows, history adds 2 and the printer adds 1, so
    // both together give 7. The rows with queued false run without a queue, and their targets
    // value is not compared.
    const struct {
        INT toHistory, toPrinter;
        bool queued;
        WORD targets;
    } cases[] = {{0, 0, false, 4}, {1, 0, true, 6}, {0, 1, false, 5}, {1, 1, true, 7}};
    for (const auto& c : cases) {
        log.SetHistoricalLog(c.queued ? &queue : nullptr);
        // Lines of earlier rounds are still pending, so the test counts from here and expects
        // exactly one more.
        const size_t before = bar->FindPage(u"System")->GetPendingLines().size();
        EXPECT_EQ(1, drivers::LogDriverMessage(&log, true, u"Station PLC1 in error", c.toHistory, c.toPrinter));
        if (c.queued) {
            ASSERT_FALSE(queue.targets.empty());
            EXPECT_EQ(c.targets, queue.targets.back());
            EXPECT_EQ(DWORD(EVENT_COM_DRIVER), queue.types.back());
        } else {
            // Without a queue the message goes to the System page, with the driver prefix in front
            // of its text.
            const auto lines = bar->FindPage(u"System")->GetPendingLines();
            ASSERT_EQ(before + 1, lines.size());
            const std::u16string text = lines.back().text.GetString();
            EXPECT_NE(std::u16string::npos, text.find(u"Com. Driver : Station PLC1 in error"));
        }
    }
    // Two of the four rows had the queue attached; the others must not have reached it.
    EXPECT_EQ(2u, queue.targets.size());
    // The line end a driver gives its version line stays out of the
    // history's text.
    log.SetHistoricalLog(&queue);
    EXPECT_EQ(1, drivers::LogDriverMessage(&log, true, u"Kaldra S7 communication driver ver. 1.0.0.1\r\n", 1, 0));
    ASSERT_EQ(3u, queue.texts.size());
    EXPECT_EQ(u"Kaldra S7 communication driver ver. 1.0.0.1", queue.texts.back());
    // Takes the version line's entry off again, so the count is back at 2 for the check below.
    // Only targets is shortened, so its indexes no longer match those of types and texts.
    queue.targets.pop_back();
    // Not running: nothing. A null text: message 442.
    EXPECT_EQ(0, drivers::LogDriverMessage(&log, false, u"x", 1, 1));
    EXPECT_EQ(2u, queue.targets.size());
    EXPECT_EQ(0, drivers::LogDriverMessage(&log, true, nullptr, 0, 0));
    const auto lines = bar->FindPage(u"System")->GetPendingLines();
    EXPECT_NE(std::u16string::npos,
              std::u16string(lines.back().text.GetString()).find(u"Historical Log has an invalid String"));
}

TEST_F(DriverExchangeTest, ChangeTexts) {
    // The fields of v are the new name, the old name, a prefix, the bit (-1 for none) and its
    // value, then for a store of several bits the mask of changed bits and the stored value. Mask
    // 0x50 is bits 4 and 6; in 0x11 bit 4 is set and bit 6 clear, giving "Status.4=1" and
    // "Status.6=0". Bit 0 is set in the value but not in the mask, so it is not sent. In the last
    // row the texts are single bytes: the euro sign becomes 0x80, and a character the code page
    // lacks becomes a question mark.
    const struct {
        drivers::ChangedVariable v;
        bool directBitWrite;
        std::vector<std::string> texts;
    } cases[] = {
        {{u"Level", u"", u"", -1, 0}, true, {"Level"}},
        {{u"Flags", u"", u"", 3, 1}, true, {"Flags.3=1"}},
        {{u"Flags", u"", u"", 3, 0}, true, {"Flags.3=0"}},
        {{u"Flags", u"", u"", 3, 1}, false, {"Flags"}},  // without direct bit writes: the plain name
        // A store of several bits: each bit it changed, a request bit it
        // left alone not written back.
        {{u"Status", u"", u"", -1, 0, 0x50, 0x11}, true, {"Status.4=1", "Status.6=0"}},
        {{u"Status", u"", u"", -1, 0, 0x50, 0x11}, false, {"Status"}},
        {{u"Motor:Speed", u"", u"Line1\\", -1, 0}, false, {"Line1\\Motor:Speed"}},
        {{u"NewName", u"OldName", u"", -1, 0}, false, {"NewName", "OldName"}},  // renamed: sent twice
        {{u"Temp\u00B0C\u20AC\u4E00", u"", u"", -1, 0},
         false,
         {"Temp\xB0"
          "C\x80?"}},
    };
    // The order of the texts counts as well: the vectors are compared whole, so a new name must
    // come before the old one and lower bits before higher ones.
    for (const auto& c : cases)
        EXPECT_EQ(c.texts, drivers::BuildVariableChangedTexts(c.v, c.directBitWrite)) << c.v.name.ToUtf8();
}

}  // namespace
