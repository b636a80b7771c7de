// Tests of the event log: the three targets for each flag set, the hand-over
// to the historical-log queue and its serving of the other targets, the
// forwarding of a child project, string-reference expansion, the database
// path and the user records.
#include "platform/platform.h"

#include "runtime/app/EventLog.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/TabViewBar.h"

#include "platform/win32/PathMap.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

// Stands in for the log thread. Nothing takes entries out by itself, so a test can look at what
// was queued and then serve it by hand through ServeEntry.
class FakeQueue : public IHisLogQueue {
public:
    bool AddEntry(CHisLogEntry&& entry) override {
        // The refusal comes before the move, so the caller's entry is still whole and can go to a
        // parent or be served at once.
        if (ending) return false;
        entries.push_back(std::move(entry));
        return true;
    }
    bool ending = false;
    std::vector<CHisLogEntry> entries;
};

class FakeSpooler : public IEventSpooler {
public:
    void PrintEvent(DWORD type, const CString& text, const SYSTEMTIME* time) override {
        // The text is copied, so it stays valid after the call. A null time is kept as 0xFFFF,
        // which no real minute (0 to 59) can equal.
        printed.push_back({type, std::u16string(text.GetString()), time ? time->wMinute : WORD(0xFFFF)});
    }
    struct Print {
        DWORD type;
        std::u16string text;
        WORD minute;
    };
    std::vector<Print> printed;
};

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run side by side out of each
        // other's folder.
        m_root = "/tmp/shmi-eventlog-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root + "/Trelvi/SolvaneHMI CE/Log");
        // The root is set before the registry is reloaded, here and in TearDown, so the reload
        // takes place with the new root in force.
        plat::SetDataRoot(m_root);
        plat::ReloadRegistry();
        CDynHistoryCtrl::SetEchoToStderr(false);
        // Global data outlives a single test, so the values the tests depend on are set each time
        // and not taken from whichever test ran before.
        GetGlobalData().m_bRunning = false;
        GetGlobalData().m_nMaxProcessingLogLine = 100;
        bar = CreateHeadlessOutputWindow();
        log.SetSpooler(&spooler);
        // The return value tells an unknown name from a known one with an empty text: "E" is found
        // and gives nothing, "NONE" is not found. "LOOP" holds a reference itself, to show whether
        // a found text is expanded again.
        log.SetStringLookup([](const CString& id, CString& text) {
            static const std::map<std::u16string, std::u16string> table = {
                {u"LOW", u"low"}, {u"LOOP", u"$(LOW)"}, {u"E", u""}};
            auto it = table.find(id.GetString());
            if (it == table.end()) return false;
            text = it->second.c_str();
            return true;
        });
        log.SetActiveUserName([] { return CString(u"Operators\\anna"); });
    }
    void TearDown() override {
        DestroyOutputWindow();
        plat::SetDataRoot("");
        plat::ReloadRegistry();
        std::filesystem::remove_all(m_root);
    }
    // A snapshot by value: lines logged later do not appear in it, so the tests call this again
    // after each step and compare counts with an earlier one.
    std::vector<HistoryLine> SystemLines() const { return bar->FindPage(u"System")->GetPendingLines(); }
    // A line is its time stamp, a blank and the message.
    static ::testing::AssertionResult HasMessage(const HistoryLine& line, const std::u16string& message) {
        const std::u16string t = line.text.GetString();
        // The time stamp varies, so the line is compared from its end. It must be strictly longer
        // than the message, or there would be no character before it to look at. That character
        // has to be a blank: for the 9 characters of "Trace : t" in a line of 18, index 8 is
        // checked. Otherwise a longer word with the same ending would pass.
        if (t.size() > message.size() && t.compare(t.size() - message.size(), message.size(), message) == 0 &&
            t[t.size() - message.size() - 1] == u' ')
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << line.text.ToUtf8();
    }
    ::testing::AssertionResult LastSystemHas(const std::u16string& message) const {
        const auto lines = SystemLines();
        if (lines.empty()) return ::testing::AssertionFailure() << "no line";
        return HasMessage(lines.back(), message);
    }

    std::string m_root;
    CTabViewBar* bar = nullptr;
    CEventLog log;
    FakeSpooler spooler;
};

TEST_F(EventLogTest, TargetsServedOnTheCallersThreadWithoutHistory) {
    struct Case {
        // Bit 2 asks for the history. With no historical log set it yields neither a line nor a
        // print on its own, and 7 and 5, which differ only in that bit, give the same result.
        DWORD targets;
        size_t lines, prints;
    } cases[] = {{0, 0, 0}, {EVENT_TO_OUTPUT, 1, 0}, {EVENT_TO_SPOOLER, 0, 1}, {2, 0, 0}, {7, 1, 1}, {5, 1, 1}};
    for (const Case& c : cases) {
        // The page keeps its lines from case to case, so only the growth is counted; the spooler's
        // list is cleared instead.
        const size_t before = SystemLines().size();
        spooler.printed.clear();
        // The result is 1 even for 0 targets, so it does not tell whether a target took the event.
        EXPECT_EQ(1u, log.AddSysLogMessage(u"pump started", c.targets));
        EXPECT_EQ(c.lines, SystemLines().size() - before) << c.targets;
        EXPECT_EQ(c.prints, spooler.printed.size()) << c.targets;
    }
    // The output line carries the name of the type in front, while the spooler gets the bare text.
    // The last case (5) prints, so back() has an element.
    EXPECT_TRUE(LastSystemHas(u"System : pump started"));
    EXPECT_EQ(u"pump started", spooler.printed.back().text);
    EXPECT_EQ(0xFFFFu, spooler.printed.back().minute);  // no time given: the spooler's now
}

TEST_F(EventLogTest, ColourAndNameOfEachType) {
    // The last row is a number without a type of its own: its name is empty, so the line ends in "
    // : t", and it gets the inverted colours.
    const struct {
        DWORD type;
        const char16_t* name;
        int colour;
    } cases[] = {{EVENT_ALARM_ON, u"ALARM ON", LOG_COLOUR_ALARM},
                 {EVENT_ALARM_RESET, u"ALARM RESET", LOG_COLOUR_ALARM},
                 {EVENT_MESSAGE_OFF, u"MESSAGE OFF", LOG_COLOUR_INVERTED},
                 {EVENT_COM_DRIVER, u"Com. Driver", LOG_COLOUR_DRIVER},
                 {EVENT_SYSTEM, u"System", LOG_COLOUR_NORMAL},
                 {EVENT_TRACE, u"Trace", LOG_COLOUR_INVERTED},
                 {777777, u"", LOG_COLOUR_INVERTED}};
    for (const auto& c : cases) {
        log.AddLogMessage(c.type, u"t", EVENT_TO_OUTPUT);
        // The expected colours come from a second line written directly with the colour constant.
        // The two lines are then compared, so the test need not know the actual text and
        // background values. The reference is the last line, the event the one before it.
        bar->AddSystemMessage(u"reference", c.colour);
        const auto lines = SystemLines();
        ASSERT_GE(lines.size(), 2u);
        const HistoryLine& line = lines[lines.size() - 2];
        EXPECT_TRUE(HasMessage(line, std::u16string(c.name) + u" : t"));
        EXPECT_EQ(lines.back().textColour, line.textColour) << c.type;
        EXPECT_EQ(lines.back().backColour, line.backColour) << c.type;
    }
}

TEST_F(EventLogTest, HistoricalLogTakesTheEventAndServesTheRestInQueueOrder) {
    FakeQueue queue;
    log.SetHistoricalLog(&queue);
    const size_t before = SystemLines().size();
    SYSTEMTIME at{};
    at.wYear = 2026;
    at.wMonth = 3;
    at.wDay = 4;
    at.wMinute = 42;
    // 7 asks for all three targets, while 6 in the next call leaves out the spooler. That is why
    // two lines but only one print come out in the end.
    log.AddLogMessage(EVENT_ALARM_ON, u"tank $(LOW)", 7, u"level", nullptr, &at, 12, nullptr, -1, 9, 0);
    log.AddLogMessage(EVENT_SYSTEM, u"second", 6, nullptr, nullptr, nullptr, 0, u"", 55);
    // Nothing reached the other targets yet: the log thread serves them.
    EXPECT_EQ(before, SystemLines().size());
    EXPECT_TRUE(spooler.printed.empty());
    ASSERT_EQ(2u, queue.entries.size());
    const CHisLogEntry& first = queue.entries[0];
    EXPECT_EQ(CString(u"tank $(LOW)"), first.text);  // stored as written
    // The flags keep a text that was given apart from one passed as null: "level" was given, the
    // comment was null.
    EXPECT_TRUE(first.hasDescription);
    EXPECT_FALSE(first.hasComment);
    EXPECT_EQ(CString(u"Operators\\anna"), first.user);  // null: the active user
    EXPECT_EQ(LONG(EVENT_ALARM_ON), first.eventNumber);  // -1: the type
    EXPECT_EQ(42, first.time.wMinute);
    EXPECT_EQ(12u, first.duration);
    EXPECT_EQ(9u, first.uniqueId);
    const CHisLogEntry& second = queue.entries[1];
    EXPECT_TRUE(second.user.IsEmpty());  // an empty name stays empty
    EXPECT_EQ(55, second.eventNumber);
    EXPECT_NE(0, second.time.wYear);  // stamped now
    // The references are expanded only here, so "tank $(LOW)" in the queue becomes "tank low" on
    // the page and on the printer. ServeEntry must not queue the entry again: the loop runs over
    // the queue's own vector, and a push_back could invalidate it.
    for (const CHisLogEntry& e : queue.entries) log.ServeEntry(e);
    const auto lines = SystemLines();
    ASSERT_EQ(before + 2, lines.size());
    EXPECT_TRUE(HasMessage(lines[before], u"ALARM ON : tank low"));
    EXPECT_TRUE(HasMessage(lines[before + 1], u"System : second"));
    ASSERT_EQ(1u, spooler.printed.size());
    EXPECT_EQ(u"tank low", spooler.printed[0].text);
    // The printer gets the time of the event, not a null that would stand for the time of serving.
    EXPECT_EQ(42, spooler.printed[0].minute);
}

TEST_F(EventLogTest, ChildWithoutItsOwnLogUsesTheParents) {
    FakeQueue parentQueue, childQueue;
    CEventLog parent, child;
    parent.SetHistoricalLog(&parentQueue);
    child.SetParent(&parent);
    child.AddSysLogMessage(u"from child", 7);
    ASSERT_EQ(1u, parentQueue.entries.size());
    // The target bits travel unchanged, so the parent's log thread can serve the output and the
    // spooler for the child as well.
    EXPECT_EQ(7, parentQueue.entries[0].targets);
    // A child whose thread is ending forwards too.
    child.SetHistoricalLog(&childQueue);
    childQueue.ending = true;
    child.AddSysLogMessage(u"again", 2);
    EXPECT_EQ(2u, parentQueue.entries.size());
    EXPECT_TRUE(childQueue.entries.empty());
    // Ending and no parent: the history part is dropped, the rest served.
    const size_t before = SystemLines().size();
    // This log has no parent, and childQueue still refuses entries. Of the 6, the history bit is
    // lost and the output bit is served on the caller's thread, which makes exactly one more line.
    log.SetHistoricalLog(&childQueue);
    log.AddSysLogMessage(u"dropped history", 6);
    EXPECT_EQ(before + 1, SystemLines().size());
}

TEST_F(EventLogTest, StringReferences) {
    // An empty name, an unknown name and a reference without its closing bracket stay as written
    // and do not count as replaced. For "$(LOOP)!" the search goes on behind the inserted
    // "$(LOW)", so only "!" is left to look at; a text that names itself therefore cannot expand
    // for ever.
    const struct {
        const char16_t* in;
        const char16_t* out;
        bool replaced;
    } cases[] = {
        {u"level $(LOW) now", u"level low now", true},
        {u"$(LOW) and $(LOW)", u"low and low", true},
        {u"$() $(NONE) $(LOW", u"$() $(NONE) $(LOW", false},
        {u"$(LOOP)!", u"$(LOW)!", true},  // a found text is not expanded again
        {u"a$(E)b", u"ab", true},
        {u"$(", u"$(", false},
        {u"", u"", false},
    };
    for (const auto& c : cases) {
        CString text = c.in;
        // The text is changed in place, and the result says whether at least one reference was
        // replaced, even by an empty text.
        EXPECT_EQ(c.replaced, log.ExpandStringIDs(text)) << CString(c.in).ToUtf8();
        EXPECT_EQ(CString(c.out), text) << CString(c.in).ToUtf8();
    }
}

TEST_F(EventLogTest, HistoricalLogDatabasePath) {
    std::vector<std::pair<std::u16string, std::u16string>> created;
    log.SetDatabaseCreator([&](const CString& path, const CString& password) {
        created.emplace_back(path.GetString(), password.GetString());
        return true;
    });
    HisLogDatabase db;
    db.projectName = u"Plant";
    db.logPath = u"\\Project\\LOGS\\";
    db.extension = u".sdf";
    db.password = u"pw";
    // Without a DSN the name is built from the project: folder, "Plant", "_HisLog", extension.
    // With a DSN, as below, that name replaces "Plant_HisLog" as a whole. Each of the two calls
    // also runs the creator, with the path and the password.
    EXPECT_EQ(CString(u"\\Project\\LOGS\\Plant_HisLog.sdf"), log.GetHisLogConnectionString(db));
    db.dsn = u"History";
    EXPECT_EQ(CString(u"\\Project\\LOGS\\History.sdf"), log.GetHisLogConnectionString(db));
    ASSERT_EQ(2u, created.size());
    EXPECT_EQ(u"pw", created[1].second);
    db.useInMemoryDatabase = true;
    // An in-memory log has no path, and the creator is not called: the count stays at 2.
    EXPECT_TRUE(log.GetHisLogConnectionString(db).IsEmpty());
    EXPECT_EQ(2u, created.size());
}

TEST_F(EventLogTest, UserRecordsReachTheSystemAndUsersPages) {
    std::vector<std::pair<bool, bool>> shown;
    // The hook's second value is the flag passed to the log call. The log-out with true still
    // leaves its line on both pages and its print, so the flag does not hold the record back.
    log.SetUserShownHook([&](bool in, bool skip) { shown.emplace_back(in, skip); });
    log.LogUserLogIn(u"Operators\\anna", false);
    log.LogUserLogOut(u"Operators\\anna", true);
    const auto users = bar->FindPage(u"Users Log")->GetPendingLines();
    ASSERT_EQ(2u, users.size());
    // The users page shows the bare sentence, while the System page puts the name of the type in
    // front of it.
    EXPECT_TRUE(HasMessage(users[0], u"User 'Operators\\anna' has logged in"));
    EXPECT_TRUE(HasMessage(users[1], u"User 'Operators\\anna' has logged out"));
    EXPECT_TRUE(LastSystemHas(u"System : User 'Operators\\anna' has logged out"));
    EXPECT_EQ(2u, spooler.printed.size());
    const std::vector<std::pair<bool, bool>> expected = {{true, false}, {false, true}};
    EXPECT_EQ(expected, shown);
}

}  // namespace
