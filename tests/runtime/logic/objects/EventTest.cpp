// Events: conditions from a table of value sequences (edges, latching,
// changes) running a command list that counts, the enable variable, the
// queues before the work signal, run requests, settings and automation.
#include "platform/platform.h"

#include "platform/com/OleException.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/objects/EventCmdTarget.h"
#include "runtime/logic/objects/EventObject.h"
#include "runtime/logic/objects/EventThread.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testutil::CTestDatabase;

const char16_t kVariables[] = u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                              u"<Variable><Name Type=\"0\" AreaType=\"1\">On</Name></Variable>"
                              u"<Variable><Name Type=\"6\" AreaType=\"1\">Count</Name></Variable>"
                              u"<Variable><Name Type=\"9\" AreaType=\"1\">Text</Name></Variable>";

// Adds one to Count: every run of the list is counted.
const char16_t kCountCommand[] =
    u"<CommandType variable=\"Count\" action=\"4\" value=\"1\" max=\"1000000\">Variable</CommandType>";

// The commands find their variables through the global command host, so without it the list could
// not reach Count.
class CDatabaseHost : public CCommandHost {
public:
    explicit CDatabaseHost(CDBVariableDoc* database) : m_database(database) {}
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_database; }

private:
    CDBVariableDoc* m_database;
};

class CTestEventProject : public IEventProject {
public:
    explicit CTestEventProject(CDBVariableDoc* database) : m_database(database) {}
    CWdeDoc* GetDocument() override { return nullptr; }
    CDBVariableDoc* GetDatabase() override { return m_database; }
    CEventThread* GetEventThread() override { return thread; }
    std::vector<CEventObject*> GetRunTimeEvents() override { return events; }
    void RemoveEventDefinition(CEventObject* event) override { removed.push_back(event); }

    CEventThread* thread = nullptr;
    std::vector<CEventObject*> events, removed;

private:
    CDBVariableDoc* m_database;
};

class EventTest : public ::testing::Test {
protected:
    void SetUp() override { SetCommandHost(&m_host); }
    // The order matters: the thread may still use the events and the host, so it ends first, then
    // the events go, and the host is withdrawn last.
    void TearDown() override {
        StopThread();
        for (CEventObject* event : m_project.events) event->Destroy();
        m_project.events.clear();
        SetCommandHost(nullptr);
    }

    // Without the signal the thread runs but leaves queued work alone, so a test can fill the
    // queue first.
    void StartThread(bool signal) {
        m_project.thread = new CEventThread(&m_project);
        ASSERT_TRUE(m_project.thread->CreateThread(CREATE_SUSPENDED));
        m_project.thread->ResumeThread();
        if (signal) m_project.thread->SignalWork(TRUE);
    }
    void StopThread() {
        // Tests that stop or delete the thread themselves leave null here, and TearDown then has
        // nothing to do.
        if (!m_project.thread) return;
        EXPECT_TRUE(m_project.thread->WaitForExit(10000, 10));
        delete m_project.thread;
        m_project.thread = nullptr;
    }

    // The event is not started, so a test can still change it. The project's list owns it from
    // here on, and TearDown destroys whatever is left in the list.
    CEventObject* AddEvent(BYTE condition, double value, const char16_t* variable = u"Level") {
        auto* event = new CEventObject(&m_project);
        event->Name = u"Ev";
        event->Variable = variable;
        event->Condition = condition;
        event->Value = value;
        event->Commands.AddTail(kCountCommand);
        m_project.events.push_back(event);
        return event;
    }

    void Write(const char16_t* name, double value) { ASSERT_TRUE(m_db[name]->SetValueDouble(value, nullptr)); }
    double Count() { return m_db[u"Count"]->GetValueAsDouble(); }
    // Waits until the thread has nothing queued and no event is busy.
    bool Drained() {
        return testutil::WaitUntil(
            [&] {
                // The queue is tested before and after the busy flags: an event that was busy may
                // have queued new work while the flags were being read.
                if (m_project.thread->HasWork()) return false;
                for (CEventObject* e : m_project.events)
                    if (e->HasFlag(CEventObject::EVENT_BUSY)) return false;
                return !m_project.thread->HasWork();
            },
            10000);
    }

    CTestDatabase m_db{kVariables};
    CDatabaseHost m_host{m_db.db.get()};
    CTestEventProject m_project{m_db.db.get()};
};

struct ConditionCase {
    const char* name;
    BYTE condition;
    double value;
    // Written to Level one after the other; Level is 0 when the event starts.
    std::vector<double> writes;
    double runs;
};

TEST_F(EventTest, ConditionsRunTheListOnTheirEdges) {
    // Major and minor latch: above 10, the values 9, 11, 12, 9, 11 fire at the first 11, stay
    // quiet at 12, are released by 9 and fire again. Below 5, the values 6, 4, 3, 6, 2, 1 fire at
    // 4 and 2. The start value 0 is already below 5 but does not fire by itself. Writing 0 over
    // the start value 0 is no change, so that row counts only the 5.
    const ConditionCase cases[] = {
        {"major fires on each rise above", enum_evc_major, 10, {9, 11, 12, 9, 11}, 2},
        {"minor fires on each fall below", enum_evc_minor, 5, {6, 4, 3, 6, 2, 1}, 2},
        {"equal fires on reaching the value", enum_evc_equal, 7, {7, 8, 7, 6}, 2},
        {"changed fires on every change", enum_evc_changed, 0, {1, 2, 3, 2}, 4},
        {"changed ignores the start value", enum_evc_changed, 0, {0, 5}, 1},
        {"an unknown condition never fires", 9, 0, {1, 2, 3}, 0},
    };
    StartThread(true);
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets happen before this row's event exists, so it does not see them as changes.
        Write(u"Level", 0);
        Write(u"Count", 0);
        CEventObject* event = AddEvent(c.condition, c.value);
        ASSERT_TRUE(event->Start());
        for (double v : c.writes) Write(u"Level", v);
        // The thread runs the list later than the write, so Count means something only once the
        // queue is empty.
        ASSERT_TRUE(Drained());
        EXPECT_EQ(Count(), c.runs);
        // The event leaves the list before it is destroyed, or TearDown would destroy it a second
        // time. Its links must go too, because the next row writes the same variable.
        m_project.events.pop_back();
        event->StopLinks();
        event->Destroy();
    }
}

TEST_F(EventTest, EnableVariableGatesChangesAndRetestsWhenSet) {
    StartThread(true);
    // Set before the start, which reads the variable and clears the enable flag accordingly.
    Write(u"On", 0);
    CEventObject* event = AddEvent(enum_evc_major, 10);
    event->EnableVariable = u"On";
    ASSERT_TRUE(event->Start());
    EXPECT_FALSE(event->HasFlag(CEventObject::EVENT_ENABLE));
    // Meets the condition, but a disabled event drops the change.
    Write(u"Level", 20);
    ASSERT_TRUE(Drained());
    EXPECT_EQ(Count(), 0);
    // Enabling tests the value the variable holds now.
    Write(u"On", 1);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Count() == 1; }, 10000));
    Write(u"On", 0);
    Write(u"Level", 5);
    // With the event enabled, the 5 would release the latch and the 30 would fire; disabled, it
    // lets both pass and Count stays at 1.
    Write(u"Level", 30);
    ASSERT_TRUE(Drained());
    EXPECT_EQ(Count(), 1);
}

TEST_F(EventTest, ChangesWaitForTheWorkSignalAndKeepTheirOrder) {
    // The thread object is not started: its idle pass runs here, on the test
    // thread, so "nothing happened" needs no waiting.
    m_project.thread = new CEventThread(&m_project);
    CEventObject* event = AddEvent(enum_evc_major, 10);
    ASSERT_TRUE(event->Start());
    for (double v : {11.0, 5.0, 12.0}) Write(u"Level", v);
    // Without the work signal an idle pass must leave all three changes in the queue.
    m_project.thread->OnIdle(0);
    EXPECT_EQ(Count(), 0);
    EXPECT_TRUE(m_project.thread->HasWork());
    m_project.thread->SignalWork(TRUE);
    // Limited to 100 passes, so a queue that never empties fails the test and does not hang it.
    for (LONG n = 0; n < 100 && m_project.thread->HasWork(); ++n) m_project.thread->OnIdle(n);
    // 11 fires, 5 unlatches, 12 fires again: only the order gives two.
    EXPECT_EQ(Count(), 2);
    delete m_project.thread;
    // This thread was never created, so TearDown must not wait for it to exit.
    m_project.thread = nullptr;
}

// Changes that wait for a thread held up stop at the bound: the oldest are
// kept and run in order, newer ones are dropped, said once with the bound
// and with the count once the queue has drained; after it changes queue again.
TEST_F(EventTest, WaitingChangesStopAtTheirBound) {
    m_project.thread = new CEventThread(&m_project);
    // Small enough for six writes to exceed it by two.
    m_project.thread->ValueLimit.MaxEntries = 4;
    CEventObject* event = AddEvent(enum_evc_major, 10);
    ASSERT_TRUE(event->Start());
    // Kept: 11 fires, 5 unlatches, 12 fires, 5; dropped: 13, 5.
    for (double v : {11.0, 5.0, 12.0, 5.0, 13.0, 6.0}) Write(u"Level", v);
    m_project.thread->SignalWork(TRUE);
    for (LONG n = 0; n < 100 && m_project.thread->HasWork(); ++n) m_project.thread->OnIdle(n);
    // Had 13 been kept, it would have fired a third time, since the 5 before it released the
    // latch.
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(CTestDatabase::SystemLines(u"The queue of the event objects' value changes has reached its bound of 4 "
                                         u"entries"),
              1);
    EXPECT_EQ(CTestDatabase::SystemLines(
                  u"The queue of the event objects' value changes has drained; 2 entries were dropped"),
              1);
    // The last kept value was 5, so the latch is open and 14 fires. This single change stays under
    // the bound, and no second message about it may appear.
    Write(u"Level", 14);
    for (LONG n = 0; n < 100 && m_project.thread->HasWork(); ++n) m_project.thread->OnIdle(n);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(CTestDatabase::SystemLines(u"has reached its bound"), 1);
    delete m_project.thread;
    m_project.thread = nullptr;
}

TEST_F(EventTest, RunRequestsMergeWhileWaitingAndIgnoreTheCondition) {
    // No signal yet, so both requests below are certain to meet in the queue.
    StartThread(false);
    CEventObject* event = AddEvent(enum_evc_major, 1000);
    event->Variable = u"";
    ASSERT_TRUE(event->Start());
    // Cleared after the start. With no variable and no enable flag, only a run request can make
    // the list run.
    event->SetFlag(CEventObject::EVENT_ENABLE, false);
    m_project.thread->QueueRun(event);
    m_project.thread->QueueRun(event);
    m_project.thread->SignalWork(TRUE);
    ASSERT_TRUE(Drained());
    // Two requests for an event that is still waiting count as one run.
    EXPECT_EQ(Count(), 1);
    // The first request is done, so this one is not merged and runs the list again.
    m_project.thread->QueueRun(event);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Count() == 2; }, 10000));
}

TEST_F(EventTest, MissingVariablesAreReportedAndTheEventStillStarts) {
    CEventObject* event = AddEvent(enum_evc_changed, 0, u"NoSuchVariable");
    event->EnableVariable = u"NoSuchEnable";
    // A missing variable costs the event its trigger but not its start; each of the two names gets
    // its own log line.
    EXPECT_TRUE(event->Start());
    EXPECT_TRUE(event->HasFlag(CEventObject::EVENT_RUNNING));
    EXPECT_EQ(CTestDatabase::SystemLines(u"Cannot find the variable 'NoSuchVariable' for the Event 'Ev'"), 1);
    EXPECT_EQ(CTestDatabase::SystemLines(u"Cannot find the variable 'NoSuchEnable' for the Event 'Ev'"), 1);
}

TEST_F(EventTest, TextValuesThatAreNoNumberAreSkipped) {
    StartThread(true);
    CEventObject* event = AddEvent(enum_evc_changed, 0, u"Text");
    ASSERT_TRUE(event->Start());
    CComVariant text(u"abc");
    ASSERT_TRUE(m_db[u"Text"]->SetValue(&text, nullptr, FALSE));
    CComVariant number(u"42");
    ASSERT_TRUE(m_db[u"Text"]->SetValue(&number, nullptr, FALSE));
    ASSERT_TRUE(Drained());
    // "abc" does change the variable but has no numeric value to test, so only "42" runs the list.
    EXPECT_EQ(Count(), 1);
}

TEST_F(EventTest, StopReleasesTheLinksAndLaterChangesAreDropped) {
    StartThread(true);
    CEventObject* event = AddEvent(enum_evc_changed, 0);
    ASSERT_TRUE(event->Start());
    // A started event is entered under its name at the variable it watches.
    ASSERT_NE(m_db[u"Level"]->RunningEvents, nullptr);
    // No links are released by hand here: ending the thread takes the events off their variables.
    StopThread();
    void* entry = nullptr;
    EXPECT_FALSE(m_db[u"Level"]->RunningEvents->Lookup(u"Ev", entry));
    Write(u"Level", 3);
    EXPECT_EQ(Count(), 0);
}

// ---- Settings -------------------------------------------------------------------------------

CString Settings(CEventObject& event) {
    markup::CMarkupArchive ar(0x11);
    ar.AddElem(u"Event");
    ar.IntoElem();
    event.SerializeXML(ar);
    ar.OutOfElem();
    return ar.GetDoc();
}

void Read(CEventObject& event, const char16_t* xml) {
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(xml));
    ASSERT_TRUE(ar.FindElem(u"Event"));
    ar.IntoElem();
    event.SerializeXML(ar);
}

TEST_F(EventTest, SettingsReadWriteAndCopy) {
    CEventObject event(&m_project);
    Read(event, u"<Event><Name Variable=\"Level\" EnableVariable=\"On\" Condition=\"2\" Value=\"4.5\" Enable=\"0\" "
                u"RunAtServer=\"0\">Low</Name><Commands n0=\"a\" n1=\"b\"/></Event>");
    EXPECT_EQ(event.Name, u"Low");
    EXPECT_EQ(event.Variable, u"Level");
    EXPECT_EQ(event.EnableVariable, u"On");
    EXPECT_EQ(event.Condition, enum_evc_minor);
    EXPECT_EQ(event.Value, 4.5);
    EXPECT_FALSE(event.HasFlag(CEventObject::EVENT_ENABLE));
    EXPECT_FALSE(event.HasFlag(CEventObject::EVENT_RUN_AT_SERVER));
    ASSERT_EQ(event.Commands.GetCount(), 2);
    // The commands keep the order of their numbered attributes, so n1 comes last.
    EXPECT_EQ(event.Commands.GetTail(), u"b");

    CEventObject back(&m_project);
    // The settings pass through writing, reading and copying before they are checked again, so a
    // value lost in any of the three steps shows up in the copy.
    Read(back, Settings(event).GetString());
    CEventObject copy(&m_project);
    copy.CopyFrom(back);
    EXPECT_EQ(copy.Name, u"Low");
    EXPECT_EQ(copy.Value, 4.5);
    EXPECT_EQ(copy.Condition, enum_evc_minor);
    EXPECT_EQ(copy.GetFlags() & 0x03, 0);
    EXPECT_EQ(copy.Commands.GetCount(), 2);

    // Without "Name" no attribute is read, the commands still are.
    CEventObject bare(&m_project);
    Read(bare, u"<Event><Other Variable=\"X\"/><Commands n0=\"c\"/></Event>");
    EXPECT_TRUE(bare.Variable.IsEmpty());
    EXPECT_EQ(bare.Commands.GetCount(), 1);
    // No Enable attribute was read, so the flag still has the value the constructor gave it.
    EXPECT_TRUE(bare.HasFlag(CEventObject::EVENT_ENABLE));
}

TEST_F(EventTest, UsedVariablesListEachNameOnce) {
    CEventObject event(&m_project);
    event.Variable = u"Level";
    event.EnableVariable = u"On";
    event.Commands.AddTail(kCountCommand);
    event.Commands.AddTail(
        u"<CommandType variable=\"Level\" SecondVariable=\"Text\" action=\"0\">Variable</CommandType>");
    CStringList list;
    event.GetUsedVariables(list);
    // Level, On, Count and Text. Level is both the event's own variable and the target of the
    // second command, but is listed once.
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_TRUE(list.Find(u"Count"));
    EXPECT_TRUE(list.Find(u"Text"));
}

// ---- Automation -----------------------------------------------------------------------------

TEST_F(EventTest, AutomationChangesTheEventAndRefusesBadConditions) {
    StartThread(true);
    CEventObject* event = AddEvent(enum_evc_changed, 0, u"Text");
    ASSERT_TRUE(event->Start());
    event->GetIDispatch(FALSE);
    // FALSE asks for the interface without a new reference, so nothing has to be released here.
    auto* target = static_cast<CEventCmdTarget*>(CCmdTarget::FromIDispatch(event->GetIDispatch(FALSE)));
    ASSERT_NE(target, nullptr);

    bool refused = false;
    try {
        // 4 lies outside the accepted conditions and must be refused with an exception, not
        // stored.
        target->SetCondition(4);
    } catch (COleDispatchException* e) {
        refused = e->m_wCode == 87 && e->m_strDescription == u"Invalid Parameter";
        // MFC exceptions are caught by pointer, and the catcher has to delete them.
        e->Delete();
    }
    EXPECT_TRUE(refused);
    target->SetCondition(enum_evc_major);
    target->SetValue(10);
    // Automation expresses true as -1.
    EXPECT_EQ(target->GetEnable(), -1);

    // A running event moves to its new variable at once.
    target->SetVariable(u"Level");
    // 11 is above the limit of 10 set just before, so a run proves that the event already listens
    // to Level.
    Write(u"Level", 11);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Count() == 1; }, 10000));

    // A new list shows at once but runs only after the next start.
    target->SetCommandList(u"<Commands><CommandList n0=\"x\"/></Commands>");
    BSTR list = target->GetCommandList();
    EXPECT_NE(CString(list).Find(u"n0=\"x\""), -1);
    // The returned string belongs to the caller.
    SysFreeString(list);
    // Releases the latch so that 12 can fire. The new list does not touch Count, so reaching 2
    // shows that the old list is still the one that runs.
    Write(u"Level", 0);
    Write(u"Level", 12);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Count() == 2; }, 10000));
}

TEST_F(EventTest, DeletionWaitsForScriptsThatHoldTheObject) {
    // Not added to the project's list, because its lifetime is what this test is about and
    // TearDown must not destroy it again.
    auto* event = new CEventObject(&m_project);
    // TRUE takes a reference, as a script holding the object would.
    IDispatch* held = event->GetIDispatch(TRUE);
    auto* target = static_cast<CEventCmdTarget*>(CCmdTarget::FromIDispatch(held));
    event->Destroy();
    // The event lives on for the object, which refuses every call now.
    EXPECT_FALSE(target->IsInvokeAllowed(1));
    // The event's memory is still valid after Destroy, because the held reference keeps it.
    EXPECT_EQ(target->Owner.load(), event);
    held->Release();  // the last reference deletes the event (the sanitizer sees a leak otherwise)
}

}  // namespace
