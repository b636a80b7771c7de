// The project's schedulers on their thread: running copies of the
// definitions checked every round, schedulers added and removed at run time,
// and the stop.
#include "platform/platform.h"

#include "tests/runtime/logic/schedulers/SchedulerTestSupport.h"
#include "runtime/logic/schedulers/SchedulerManager.h"
#include "runtime/logic/schedulers/SchedulerThread.h"
#include "tests/common/WaitUntil.h"

#include <algorithm>
#include <thread>
#include <atomic>

namespace schedtest {
namespace {

class SchedulerThreadTest : public SchedulerFixture {
protected:
    bool IsRunning(CSchedulerObject* scheduler) {
        // The scheduler thread changes the list, so the search runs under its lock. Only addresses
        // are compared and the pointer is never followed, so asking about a scheduler that has
        // already been removed is fine.
        std::lock_guard guard(m_manager.ListLock);
        return std::find(m_manager.Running.begin(), m_manager.Running.end(), scheduler) != m_manager.Running.end();
    }
    // As a member of the derived fixture it is destroyed before the base's project and database.
    // TearDown runs earlier still, so tests that start a thread stop it themselves at their end.
    CSchedulerManager m_manager{&m_project};
};

TEST_F(SchedulerThreadTest, RunningCopiesAreCheckedOnTheThreadUntilTheStop) {
    // Set to the scheduler's own time before the thread starts, so a round of checks finds it due
    // without the test moving the clock.
    At(2026, 12, 14, 8, 30, 0);
    // The definitions list takes plain pointers, so the unique pointer gives up the object here.
    auto* definition = Make(enum_ST_DAY, u"Daily").release();
    definition->Manager = &m_manager;
    m_manager.Definitions.push_back(definition);
    std::vector<CString> progress;
    ASSERT_TRUE(m_manager.StartSchedulers([&](const CString& text) { progress.push_back(text); },
                                          u"\\Project\\Plant.hmiprj", u"\\Prog\\"));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0], CString(u"Initializing Schedulers..."));
    CSchedulerObject* running = m_manager.FindScheduler(u"Daily");
    ASSERT_NE(running, nullptr);
    EXPECT_NE(running, definition) << "a run-time copy";
    // The commands run on the scheduler thread, so the counters are polled. The clock stays at
    // 08:30:00 throughout; the OFF command comes from a further round, not from time passing.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Ons() == 1; }, 10000));
    EXPECT_TRUE(testutil::WaitUntil([&] { return Offs() == 1; }, 10000)) << "ended at the next round";

    CSchedulerObject* selector = m_manager.AddRuntimeScheduler(u"Selector", true);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->Type.load(), enum_ST_PLAN);
    EXPECT_TRUE(selector->HasOption(CSchedulerObject::OPT_HAS_HOLIDAYS));
    EXPECT_TRUE(selector->HasOption(CSchedulerObject::OPT_RUNTIME));
    EXPECT_TRUE(selector->HasOption(CSchedulerObject::OPT_HOLIDAYS_AS_SUNDAY));
    // A name that is already in use gives back the existing scheduler, even though the second
    // argument differs.
    EXPECT_EQ(m_manager.AddRuntimeScheduler(u"Selector", false), selector);
    EXPECT_TRUE(testutil::WaitUntil([&] { return IsRunning(selector); }, 10000)) << "the thread takes it in";
    ASSERT_TRUE(m_manager.RemoveRuntimeScheduler(u"Selector"));
    // The name is gone as soon as the removal returns, but the thread takes the scheduler out of
    // its running list only later, hence the wait below.
    EXPECT_EQ(m_manager.FindScheduler(u"Selector"), nullptr);
    EXPECT_TRUE(testutil::WaitUntil([&] { return !IsRunning(selector); }, 10000));

    ASSERT_TRUE(m_manager.StopSchedulers(10000));
    EXPECT_EQ(m_manager.GetThread(), nullptr);
    EXPECT_EQ(m_manager.FindScheduler(u"Daily"), nullptr);
    EXPECT_EQ(m_manager.Definitions.size(), 1u) << "the definitions stay";
    // Binding the commands at the start marks their variables as in use. A count above 0 here
    // would mean that a stopped copy still holds its mark.
    EXPECT_EQ(m_db[u"OnCount"]->InUseCount, 0) << "the commands' in-use marks are released";
}

// A run-time scheduler an hour selector holds while the scheduler thread
// removes it: it goes only with the last hold, and a reader on another
// thread meets the scheduler or none, never a freed one.
TEST_F(SchedulerThreadTest, ARemovedSchedulerLivesUntilItsLastHold) {
    At(2026, 12, 14, 8, 30, 0);
    // Without any definition StartSchedulers makes no thread, and the waits on the running list
    // below need one.
    auto* definition = Make(enum_ST_DAY, u"Daily").release();
    definition->Manager = &m_manager;
    m_manager.Definitions.push_back(definition);
    ASSERT_TRUE(m_manager.StartSchedulers(nullptr, u"\\Project\\Plant.hmiprj", u"\\Prog\\"));
    CSchedulerObject* selector = m_manager.AddRuntimeScheduler(u"Selector", true);
    ASSERT_TRUE(testutil::WaitUntil([&] { return IsRunning(selector); }, 10000));
    // The hold shares ownership of the scheduler. After the removal and the thread's letting go,
    // it is what keeps the object alive for the plan write and the name check below.
    CSchedulerManager::Hold held = m_manager.HoldScheduler(u"Selector");
    ASSERT_EQ(held.get(), selector);
    ASSERT_TRUE(m_manager.RemoveRuntimeScheduler(u"Selector"));
    EXPECT_EQ(m_manager.HoldScheduler(u"Selector"), nullptr);
    ASSERT_TRUE(testutil::WaitUntil([&] { return !IsRunning(selector); }, 10000));
    {
        // The plan is shared with the scheduler thread, so it is written under the item lock. The
        // inner block releases the lock before the hold is given up.
        std::lock_guard guard(held->ItemLock);
        held->Plan[0] = 1;
    }
    EXPECT_EQ(held->Name, CString(u"Selector"));
    held.reset();

    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        while (!stop)
            if (const CSchedulerManager::Hold h = m_manager.HoldScheduler(u"Churn")) {
                // The guard is declared inside the hold's scope and so unlocks first. The other
                // way round, the last hold could destroy the scheduler while its lock is still
                // taken.
                std::lock_guard guard(h->ItemLock);
                h->Plan[1] = BYTE(h->Plan[1] + 1);
                ++seen;
            }
    });
    for (int i = 0; i < 5; ++i) {
        CSchedulerObject* churn = m_manager.AddRuntimeScheduler(u"Churn", false);
        ASSERT_TRUE(testutil::WaitUntil([&] { return IsRunning(churn); }, 10000));
        // Waits until the reader has really held this scheduler, so that the removal that follows
        // runs against a reader in full swing.
        ASSERT_TRUE(testutil::WaitUntil([&] { return seen.load() > 0; }, 10000));
        ASSERT_TRUE(m_manager.RemoveRuntimeScheduler(u"Churn"));
        ASSERT_TRUE(testutil::WaitUntil([&] { return !IsRunning(churn); }, 10000));
        // Starts the next round from zero. With the old count the wait for the reader would pass
        // at once, before it had met the new scheduler.
        seen = 0;
    }
    // The reader calls the manager in its loop, so it is ended and joined before the manager's
    // schedulers are stopped.
    stop = true;
    reader.join();
    EXPECT_TRUE(m_manager.StopSchedulers(10000));
}

TEST_F(SchedulerThreadTest, WithoutSchedulersNoThreadIsMade) {
    std::vector<CString> progress;
    ASSERT_TRUE(m_manager.StartSchedulers([&](const CString& text) { progress.push_back(text); },
                                          u"\\Project\\Plant.hmiprj", u"\\Prog\\"));
    // Having nothing to run counts as success: the start returns true without a thread or a
    // progress text, and the stop has nothing to wait for, so a timeout of 0 is enough.
    EXPECT_EQ(m_manager.GetThread(), nullptr);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(m_manager.StopSchedulers(0));
}

TEST_F(SchedulerThreadTest, DefinitionsAndRunTimeSchedulersAreReadFromTheirLists) {
    auto source = Make(enum_ST_PLAN, u"Weekly");
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"SchedulerObject");
    out.IntoElem();
    out.AddElem(u"SchedulerList");
    out.IntoElem();
    out.AddElem(u"Scheduler");
    out.IntoElem();
    source->SerializeXML(out);
    // Three calls for the three levels entered above: the scheduler, the list and the outer
    // element.
    out.OutOfElem();
    out.OutOfElem();
    out.OutOfElem();
    const CString xml = out.GetDoc();

    markup::CMarkupArchive in(0);
    in.SetDoc(xml.GetString());
    in.FindElem(u"SchedulerObject");
    // ReadDefinitions is handed the archive already inside the outer element, with the scheduler
    // list as its child.
    in.IntoElem();
    ASSERT_TRUE(m_manager.ReadDefinitions(in));
    ASSERT_EQ(m_manager.Definitions.size(), 1u);
    EXPECT_EQ(m_manager.Definitions[0]->Name, CString(u"Weekly"));
    EXPECT_EQ(m_manager.Definitions[0]->Commands.GetCount(), 1);

    std::string text = xml.ToUtf8();
    // The bracket ties the match to the end of the name's text. Only the 6 letters before it are
    // replaced, so the closing tag stays whole.
    const size_t at = text.find("Weekly<");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 6, "Dynamic");
    WriteFile("rtsched.xml", XmlFile(text));
    m_manager.LoadRuntimeSchedulers();
    ASSERT_EQ(m_manager.Dynamic.size(), 1u);
    EXPECT_EQ(m_manager.Dynamic[0]->Name, CString(u"Dynamic"));

    WriteFile("rtsched.xml", XmlFile("<SchedulerObject><SchedulerList>"));
    // The earlier load left one scheduler in the list. After the broken file the list is empty, so
    // the old entry is not kept in place of the unreadable ones.
    m_manager.LoadRuntimeSchedulers();
    EXPECT_TRUE(m_manager.Dynamic.empty());
    EXPECT_EQ(
        testutil::CTestDatabase::SystemLines(u"rtsched.xml' cannot be read; the schedulers it holds are not used"), 1)
        << "a broken file is reported";
}

}  // namespace
}  // namespace schedtest
