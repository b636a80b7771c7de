// A client station's historical-log and alarm windows bound to a network
// server in process, over loopback TCP through the application's station
// channel: the log paged and checked row by row against the server's
// table, the alarm listed, acknowledged with a click on Ack Sel and reset,
// the server's alarm state checked; a refused log-on, the log-on dialog and
// the switch to a backup server.
#include "platform/platform.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/app/HourSchedulerLink.h"
#include "runtime/app/ViewerStationLink.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/drawing/core/DrawObjInput.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/network/ServerJobText.h"
#include "runtime/network/ServerProjectRequests.h"
#include "runtime/network/ServerTableJobs.h"
#include "tests/common/Canvas.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/runtime/network/TestPorts.h"
#include "tests/runtime/network/ServerTestHelpers.h"
#include "tests/common/PumpUntil.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

using testutil::WaitUntil;

namespace {

std::string U8(const CString& text) { return plat::ToUtf8(std::u16string_view(text.Str())); }

using nettest::FreePort;

CAlarmThresholdObject* Handle(int n) { return reinterpret_cast<CAlarmThresholdObject*>(uintptr_t(0x1000 * n)); }

// The server's alarms: "Tank high" (id 101) and "Pump tripped" (id 102),
// both on; acknowledge and reset change their state and tell the sources.
class ServerAlarms : public nettest::CFakeProject, public INetProjectServices, public INetTableServices {
public:
    // Guards the fields below, which the server's threads and the test thread both touch. It is
    // not recursive: a method that holds it must not call Status or Change, which take it
    // themselves.
    std::mutex lock;
    // Alarm number to state, as these tests use it: 3 is on, 4 is acknowledged, 0 is gone.
    // AckAlarms moves 3 to 4 and ResetAlarms moves 4 to 0; no other step is taken by a request.
    std::map<int, int> status{{1, 3}, {2, 3}};
    // Requests counted by the handle they named. A request for all alarms is counted once, under
    // the null key.
    std::map<CAlarmThresholdObject*, int> acks, resets;
    SYSTEMTIME tankOn{};  // the tank alarm's time ON
    std::vector<CPropertyBaseUpdater*> observers;

    // Registering the same observer twice keeps one entry, so a change is told to it once. The
    // list handed back names both alarms whatever their state, even one already at 0.
    void RegisterAlarmObserver(CPropertyBaseUpdater* o, std::deque<CAlarmThresholdObject*>* list) override {
        std::lock_guard<std::mutex> guard(lock);
        if (std::find(observers.begin(), observers.end(), o) == observers.end()) observers.push_back(o);
        if (list) *list = {Handle(1), Handle(2)};
    }
    void UnregisterAlarmObserver(CPropertyBaseUpdater* o) override {
        std::lock_guard<std::mutex> guard(lock);
        std::erase(observers, o);
    }
    // Takes the lock for the one lookup, so call it without holding the lock. An unknown number is
    // added to the map with state 0.
    int Status(int n) {
        std::lock_guard<std::mutex> guard(lock);
        return status[n];
    }
    // Stores the new state and then tells the observers. The list is copied under the lock and
    // called after its release, because an observer that reads the alarm back through Status or
    // ReadAlarmRow would otherwise block on the same mutex. The notice is sent even when the state
    // stays the same, which the time test relies on.
    void Change(int n, int to) {
        std::vector<CPropertyBaseUpdater*> told;
        {
            std::lock_guard<std::mutex> guard(lock);
            status[n] = to;
            told = observers;
        }
        for (CPropertyBaseUpdater* o : told) o->OnAlarmStateChanged(Handle(n), to);
    }
    // The reverse of Handle: 0x2000 / 0x1000 gives 2.
    static int Number(CAlarmThresholdObject* t) { return int(uintptr_t(t) / 0x1000); }

    // Ids are the alarm number plus 100, so 101 finds Handle(1) and 102 finds Handle(2).
    // ReadAlarmRow adds the same 100; the two must stay in step. Other ids give null.
    CAlarmThresholdObject* FindAlarm(CWdeDoc*, DWORD id) override {
        return id == 101 || id == 102 ? Handle(int(id) - 100) : nullptr;
    }
    void ReadAlarmRow(CAlarmThresholdObject* t, netjobs::AlarmRowData& row) override {
        row.uniqueId = DWORD(Number(t) + 100);
        row.text = Number(t) == 1 ? u"Tank high" : u"Pump tripped";
        row.severity = Number(t) == 1 ? 5 : 2;
        // Status locks and releases the mutex by itself, so this line has to come before the guard
        // below. Moved under it, the thread would lock a mutex it already holds.
        row.status = Status(Number(t));
        std::lock_guard<std::mutex> guard(lock);
        // The tank alone gets a time ON here; the pump's row leaves that member as the caller
        // passed it.
        if (Number(t) == 1) row.timeOn = tankOn;
    }
    void ReadAlarmAckInfo(CAlarmThresholdObject* t, NetAlarmAckInfo& info) override {
        info.supportAck = true;
        info.status = Status(Number(t));
    }
    // Rights are granted to every user, so a missing row or a refused acknowledge in a test does
    // not come from alarm access.
    bool CanWriteAlarm(CWdeDoc*, CAlarmThresholdObject*, const CNetUser*) override { return true; }
    bool CanReadAlarm(CWdeDoc*, CAlarmThresholdObject*, const CNetUser*) override { return true; }
    void ReadAlarmFilterInfo(CAlarmThresholdObject* t, CString& area, CString& text, DWORD& severity, int& s) override {
        area = u"Plant";
        text = Number(t) == 1 ? u"Tank high" : u"Pump tripped";
        severity = 1;
        s = Status(Number(t));
    }
    void SetAlarmComment(CAlarmThresholdObject*, const CString&) override {}
    // Acknowledges one alarm, or both when the handle is null. The request is counted even if it
    // changes nothing, while the state moves only from 3. With both alarms on, a request for
    // Handle(1) gives acks[Handle(1)] = 1, the tank at 4 and the pump still at 3.
    void AckAlarms(CWdeDoc*, const CNetUser*, const CString&, CAlarmThresholdObject* one, bool,
                   std::vector<DWORD>*) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++acks[one];
        }
        // The block above has released the lock by now, as Status and Change each take it again.
        for (int n : {1, 2})
            if ((!one || one == Handle(n)) && Status(n) == 3) Change(n, 4);
    }
    // The counterpart of AckAlarms for the next step: only an acknowledged alarm (4) goes to 0. A
    // null handle with the tank at 4 and the pump at 3 therefore clears the tank and leaves the
    // pump on.
    void ResetAlarms(CWdeDoc*, const CNetUser*, const CString&, CAlarmThresholdObject* one) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++resets[one];
        }
        for (int n : {1, 2})
            if ((!one || one == Handle(n)) && Status(n) == 4) Change(n, 0);
    }
    bool IsAlarmAreaOn(CWdeDoc*, const CString&) override { return true; }
    bool IsAlarmAreaActive(CWdeDoc*, const CString&) override { return true; }
    // One week-plan scheduler, "Weekly", held as the server sends it.
    bool ReadSchedulerPlan(CWdeDoc*, const CNetUser*, const CString&, const CString& name, int form,
                           CString& reply) override {
        std::lock_guard<std::mutex> guard(lock);
        // An unknown scheduler or a form outside 0 to 3 is refused, and the reply is left as it
        // was.
        if (name != u"Weekly" || form < 0 || form > 3) return false;
        // Form 0 and 1 the bit map, 2 and 3 the ranges; odd the holidays'.
        const CString& text = form == 0   ? planText
                              : form == 1 ? holidaysPlanText
                              : form == 2 ? itemsText
                                          : holidaysItemsText;
        // Empty holidays text means there is no such plan and the request fails. Empty text for
        // form 0 or 2 is still a successful, empty reply; the last test sets only itemsText and
        // depends on this.
        if (form % 2 && text.IsEmpty()) return false;  // no holidays plan
        reply = text;
        ++planReads;
        return true;
    }
    // Accepts the normal plan's bit map and nothing else: form 0 of "Weekly" returns 1, anything
    // else returns 3 and stores nothing. The ranges in itemsText are not derived anew from the
    // stored map.
    uint32_t WriteSchedulerPlan(CWdeDoc*, const CNetUser*, const CString&, const CString& name, int form,
                                const CString& text) override {
        std::lock_guard<std::mutex> guard(lock);
        if (name != u"Weekly" || form != 0) return 3;
        planText = text;
        // Counted under the same lock that stored the text, so a test that sees planWrites at 1
        // can go on to read the new planText.
        ++planWrites;
        return 1;
    }
    // The texts ReadSchedulerPlan serves. A test fills them under the lock through the link's
    // Encode functions, so it does not depend on how the text is laid out.
    CString planText, itemsText;  // the bit map, the normal plan's ranges
    CString holidaysPlanText, holidaysItemsText;
    int planReads = 0, planWrites = 0;
    bool RunScript(CWdeDoc*, const CString&, bool) override { return false; }
    bool ExecuteEvent(CWdeDoc*, const CString&) override { return false; }
    bool PasswordManagement(CWdeDoc*) override { return false; }
    // A request without a user has level 0.
    int UserLevel(CWdeDoc*, const CNetUser* u) override { return u ? u->Level.load() : 0; }
    void RequestRestart(CWdeDoc*, const CString&) override {}
    bool HasScriptExecuter(CWdeDoc*, const CString&) override { return false; }
    bool SetScriptTrace(CWdeDoc*, const CString&, bool) override { return false; }
    void QueueScriptInput(CWdeDoc*, const CString&, const CString&) override {}
    bool TakeScriptOutput(CWdeDoc*, const CString&, CString&) override { return false; }
    CWdeDoc* GetChildProject(CWdeDoc*, const CString&) override { return nullptr; }
    void GetSchedulerNameList(CWdeDoc*, const CNetUser*, CString&) override {}
    void GetVariableNameList(CWdeDoc*, const CNetUser*, CString&) override {}
    CString GetStatisticsXml(CWdeDoc*, int, const NetClientCounts&) override { return CString(); }

    bool GetHisLogTables(CWdeDoc*, NetHisLogTables& t) override {
        // Names the database that SetUp fills as server.sdf in the scoped data root. Both places
        // must use the same file name.
        t.store.file = u"\\server.sdf";
        return true;
    }
    bool GetTraceTable(CWdeDoc*, const CNetUser*, const CString&, NetTraceTables&, CString&) override { return false; }
    bool FindLoggerDefinition(CWdeDoc*, const CString&, NetLoggerDefinition&) override { return false; }
    IInMemoryDatabase* CreateImdbConnection() override { return nullptr; }
};

// A screen with a real window and a record of which objects asked for the fast tick. It does not
// tick them: the tests call the objects' service methods themselves and use IsTimed to learn
// whether an object still waits for something.
class ViewScreen : public FakeScreen {
public:
    // Null until SetUp has created the window and again after TearDown destroys it.
    CWnd* GetViewWindow() override { return view.GetSafeHwnd() ? &view : nullptr; }
    // The fast tick, which serves the requests (the hour selector's clock
    // keeps to the slow one).
    void RegisterTimedObject(CDrawObj* object, bool slow) override {
        // Slow registrations are dropped and repeated ones ignored, so IsTimed answers for the
        // fast tick alone.
        if (!slow && std::find(timed.begin(), timed.end(), object) == timed.end()) timed.push_back(object);
    }
    void UnregisterTimedObject(CDrawObj* object) override { std::erase(timed, object); }
    bool IsTimed(CDrawObj* object) const { return std::find(timed.begin(), timed.end(), object) != timed.end(); }
    CWnd view;
    std::vector<CDrawObj*> timed;
};

void PumpUi() { testutil::PumpPending(); }

// The channel factory is a plain function and cannot capture the fixture, so it finds the client
// and the station here. They point at members of the running fixture and own nothing; SetUp fills
// them before it installs the factory.
CNetworkClient* g_client = nullptr;
CNetworkServer* g_station = nullptr;
// How often a log-on prompt was shown. SetUp sets it back to 0, so a test reads its own count.
int g_prompts = 0;

// Builds the application's real channel on the fixture's client and station, so the tests run the
// true network path. The drawing object that asks plays no part in the choice.
std::unique_ptr<IViewerStationChannel> TestChannel(CDrawObj&, IViewerStationClient& sink, const CString& server,
                                                   const CString& backup) {
    return CreateViewerStationChannel(*g_client, *g_station, nullptr, sink, server, backup);
}

// The operator types the server's user.
int TypeOperator(const CString&, CString& user, CString& password) {
    ++g_prompts;
    // These credentials must match the user that SetUp enters in alarms.users, or the server
    // refuses the log-on.
    user = u"op";
    password = u"pw";
    return IDOK;
}

// The operator closes the dialog. The credentials stay untouched, and the prompt is still counted
// so that a test can show it did not come a second time.
int CancelLogOn(const CString&, CString&, CString&) {
    ++g_prompts;
    return IDCANCEL;
}

}  // namespace

// Holds both ends of the link in one process: a started server that answers from ServerAlarms and
// a SQLite table, and a started client with the windows on a ViewScreen. A test makes a window
// with MakeLog or MakeAlarms, may change its settings, calls StartRuntime and then drives it by
// hand with LoadEnds or TickUntil, because no timer runs here.
class ViewerStationLink : public ::testing::Test {
protected:
    // The order matters: the table and the services exist before the server's threads start, and
    // the client runs before a window can ask for a channel.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Has to come first, as the path of the database below is taken from it.
        root = std::make_unique<testutil::ScopedDataRoot>("viewerstation");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root->Path() + "/server.sdf").c_str(), &db), SQLITE_OK);
        std::string sql = "CREATE TABLE SysMsgs (TimeCol DateTime,MSecCol Smallint,LocalCol nvarchar(32),"
                          "UserCol nvarchar(32),EventCol nvarchar(24),EvNumCol Smallint,EvDescCol nvarchar(64),"
                          "DescCol nvarchar(64),CommCol nvarchar(64),DurCol Integer,UniID Integer,TraID Integer);";
        // Row i has time 40000 + i, so "event 24" is the newest. Odd rows are Bob's (12 of them:
        // 1, 3 to 23) and even rows Ann's (13). Each user has more than the ten rows a window asks
        // for, so a filtered page is still full.
        for (int i = 0; i < 25; ++i)
            sql += "INSERT INTO SysMsgs VALUES (" + std::to_string(40000 + i) + "," + std::to_string(i) + ",'t" +
                   std::to_string(i) + "','" + (i % 2 ? "Bob" : "Ann") + "','System',1,'event " + std::to_string(i) +
                   "','d" + std::to_string(i) + "','c',0,0,0);";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // One object serves both interfaces. It is installed before StartThreads, so that the
        // first request already finds it.
        InstallNetProjectServices(&alarms);
        InstallNetTableServices(&alarms);
        alarms.users[u"op"] = {u"pw", 1023};
        port = FreePort();
        server.Settings.TCP.Port = port;
        server.Settings.NetworkJobProcessingPoolSize = 2;
        ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
        server.ResumeThreads();
        // The station gets a port of its own, apart from the server's, but its threads are not
        // started; the client and the channel only need the object.
        station.Settings.TCP.Port = FreePort();
        // Tests that wait for a server that does not answer lower this value, so the time-out
        // passes early within their 20000 limit.
        client.DefaultRules.NetworkClientTimeout = 3000;
        ASSERT_TRUE(client.StartThreads(nullptr, nullptr));
        client.ResumeThreads();
        serverName.Format(u"127.0.0.1:%u", unsigned(port));
        g_client = &client;
        g_station = &station;
        g_prompts = 0;
        SetViewerStationChannelFactory(TestChannel);
        SetViewerLogOnPrompt(TypeOperator);
        // The client's screen works without a project of its own.
        access = GetDrawUserAccess();
        // The access object is global to the process, so it is kept in the line above and put back
        // in TearDown for the tests that follow.
        SetDrawUserAccess(nullptr);
        ASSERT_TRUE(screen.view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP | WS_VISIBLE,
                                         CRect(0, 0, 640, 480), nullptr, 0));
    }
    // Takes things down against the direction of use: windows first, while their channel and
    // parent window still exist, then the hooks, the client, the server, and after these the
    // services and the data folder that the server's threads read.
    void TearDown() override {
        // A test makes one of the windows or neither, hence the check. The restart test has
        // already stopped its window, so StopRuntime is called twice there.
        if (hislog) hislog->StopRuntime();
        hislog.reset();
        if (alarm) alarm->StopRuntime();
        alarm.reset();
        screen.view.DestroyWindow();
        SetViewerStationChannelFactory(nullptr);
        SetViewerLogOnPrompt(nullptr);
        SetDrawUserAccess(access);
        client.RequestStop();
        // EXPECT rather than ASSERT: a failed ASSERT would leave the function and skip the rest of
        // the clean-up, and the next test would find the hooks still installed.
        EXPECT_TRUE(WaitUntil([&] { return client.WaitStopped() != FALSE; }, 20000));
        server.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
        // After the server has stopped, because its jobs reach the alarms through these pointers.
        InstallNetProjectServices(nullptr);
        InstallNetTableServices(nullptr);
        root.reset();
        CoUninitialize();
    }
    // Makes the log window but does not start it, so a test can still set filters or servers. The
    // fixture owns it, and a second call would destroy the first window.
    CDrawHisLogWnd& MakeLog() {
        hislog = std::make_unique<CDrawHisLogWnd>(RECT{10, 10, 610, 410});
        hislog->SetScreen(&screen);
        hislog->NetworkServer = serverName;
        // Fewer than the table's 25 rows, so a page is a true cut and shows the order in which the
        // server picks rows.
        hislog->MaxCount = 10;
        hislog->RecalcPosition(nullptr, FALSE);
        return *hislog;
    }
    // The screen's timer services until the load ended.
    bool LoadEnds(CDrawHisLogWnd& w) {
        // Each round plays one screen tick and then looks at the state. A load that failed has
        // ended too, so true says nothing about success; callers check the rows afterwards. False
        // means it was still loading after 20000.
        return WaitUntil(
            [&] {
                w.OnVariableValueChanged(nullptr);
                return !w.IsLoading();
            },
            20000);
    }
    // As MakeLog, for the alarm window: settings such as IncludeMilliseconds can be changed
    // between this call and StartRuntime.
    CDrawAlarmWnd& MakeAlarms() {
        alarm = std::make_unique<CDrawAlarmWnd>(RECT{10, 10, 610, 310});
        alarm->SetScreen(&screen);
        alarm->BlinkTime = 0;
        alarm->RefreshTime = 50;
        alarm->NetworkServer = serverName;
        alarm->RecalcPosition(nullptr, FALSE);
        return *alarm;
    }
    // Drives the alarm window until the condition holds. Each round lets the window take up
    // pending changes and dispatches posted messages before it asks, so the condition sees the
    // result of that round. MakeAlarms must have been called.
    bool TickUntil(const std::function<bool()>& condition) {
        return WaitUntil(
            [&] {
                alarm->ProcessPendingChanges();
                PumpUi();
                return condition();
            },
            20000);
    }
    CReportCtrl& Control() { return *alarm->GetControl(); }
    // Finds a visible row by the text of its first column, or gives -1. Messages such as "Failed
    // to authenticate" stand in that column as well and are found the same way. GetRowItem turns
    // the visible row into the item the text is read from; look the row up again after a change,
    // since rows come and go.
    int AlarmRow(const char16_t* text) {
        for (int r = 0; r < Control().GetRowCount(); ++r)
            if (Control().GetItemText(Control().GetRowItem(r), 0) == text) return r;
        return -1;
    }
    // Gives an empty text when the alarm is not listed, so a polling condition simply stays false
    // while the row is missing instead of reading row -1.
    CString AlarmCell(const char16_t* text, int kind) {
        const int r = AlarmRow(text);
        return r < 0 ? CString() : Control().GetItemText(Control().GetRowItem(r), kind);
    }
    // Clicks the middle of the row's first cell. The messages are posted, not sent, so the
    // selection changes only when PumpUi dispatches them; without it a following Ack Sel would
    // find nothing selected. The row must exist.
    void ClickRow(int row) {
        RECT r{};
        Control().GetItemRect(Control().GetRowItem(row), 0, &r);
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Control().PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        Control().PostMessage(WM_LBUTTONUP, 0, at);
        PumpUi();
    }
    // The buttons are rectangles kept by the alarm object and not windows, so the press and
    // release go straight to its handlers, at the centre of the rectangle.
    void ClickButton(int button) {
        const RECT& r = alarm->ButtonRects[static_cast<size_t>(button)];
        const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        alarm->OnLButtonDown(MK_LBUTTON, p);
        alarm->OnLButtonUp(0, p);
    }

    // A pointer, so that the folder can be made in SetUp and removed at a chosen moment in
    // TearDown, after the server has stopped.
    std::unique_ptr<testutil::ScopedDataRoot> root;
    // Declared before the server that points at it. Members are destroyed in reverse order, so the
    // alarms outlive the server; the station and the client below follow the same rule.
    ServerAlarms alarms;
    CNetworkServer server{nullptr, &alarms};
    nettest::CFakeProject stationProject;
    CNetworkServer station{nullptr, &stationProject};
    CNetworkClient client{nullptr, &station};
    uint16_t port = 0;
    CString serverName;
    ViewScreen screen;
    std::unique_ptr<CDrawHisLogWnd> hislog;
    std::unique_ptr<CDrawAlarmWnd> alarm;
    IDrawUserAccess* access = nullptr;
};

TEST_F(ViewerStationLink, TheLogIsPagedFromTheServersTable) {
    CDrawHisLogWnd& w = MakeLog();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    // The window has not been ticked yet, so the load is surely still open and the first row holds
    // the waiting message.
    EXPECT_TRUE(w.IsLoading());
    EXPECT_TRUE(screen.IsTimed(&w));
    CReportCtrl& control = *w.GetControl();
    EXPECT_EQ(U8(control.GetItemText(control.GetRowItem(0), HISLOG_FIELD_TEXT)), "Connecting to the server...");
    ASSERT_TRUE(LoadEnds(w));
    // With the load done the window gives up the fast tick; a window that stayed registered would
    // be served for nothing.
    EXPECT_FALSE(screen.IsTimed(&w));
    // No local user: the server refused the empty log-on and the operator
    // typed its user into the dialog.
    EXPECT_EQ(g_prompts, 1);
    // Ten rows, newest first, as the server's table holds them.
    sqlite3* db = nullptr;
    // Reads the same file directly, so the expected rows come from the table itself: "event 24"
    // down to "event 15".
    ASSERT_EQ(sqlite3_open((root->Path() + "/server.sdf").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT UserCol, EvDescCol, DescCol FROM SysMsgs ORDER BY TimeCol DESC LIMIT 10",
                                 -1, &st, nullptr),
              SQLITE_OK);
    int row = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Stops before a row is read that the control does not have.
        ASSERT_LT(row, control.GetRowCount());
        const int item = control.GetRowItem(row);
        EXPECT_EQ(U8(control.GetItemText(item, HISLOG_FIELD_USER)),
                  reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        EXPECT_EQ(U8(control.GetItemText(item, HISLOG_FIELD_TEXT)),
                  reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        EXPECT_EQ(U8(control.GetItemText(item, HISLOG_FIELD_DESC)),
                  reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        EXPECT_EQ(U8(control.GetItemText(item, HISLOG_FIELD_EVENT)), "System");
        ++row;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Without this count an empty query result would skip the loop and pass.
    EXPECT_EQ(row, 10);
    EXPECT_EQ(control.GetRowCount(), 10);

    // The filter travels to the server: Bob's rows only; a filter nothing
    // passes shows "No Messages" in the time cell.
    w.FilterUser = u"Bob";
    ASSERT_TRUE(w.LoadData());
    ASSERT_TRUE(LoadEnds(w));
    // Ten rows show that the filter is applied before the limit. Bob's newest ten are events 23,
    // 21 and so on down to 5; filtering the ten newest rows of the whole table would leave just
    // five (23, 21, 19, 17, 15).
    ASSERT_EQ(control.GetRowCount(), 10);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(U8(control.GetItemText(control.GetRowItem(r), HISLOG_FIELD_USER)), "Bob");
    w.FilterUser = u"Nobody";
    ASSERT_TRUE(w.LoadData());
    ASSERT_TRUE(LoadEnds(w));
    // The message takes a row of its own, so an empty result counts one row and not zero.
    ASSERT_EQ(control.GetRowCount(), 1);
    EXPECT_EQ(U8(control.GetItemText(control.GetRowItem(0), HISLOG_FIELD_TIME)), "No Messages");
    // Each load logged on again with the typed credentials (no user object).
    EXPECT_EQ(g_prompts, 1);
}

// A filter set while the first load runs, its request already with the
// server (a script that sets it as its screen opens): the refresh is
// refused, and the filter's rows follow that load by themselves.
TEST_F(ViewerStationLink, AFilterSetWhileTheFirstLoadRunsGetsItsRowsAfterIt) {
    CDrawHisLogWnd& w = MakeLog();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    // Ticks just until the request has gone out, so the filter below comes too late for it. The
    // second half of the condition ends the wait if the load finished first, and the ASSERT after
    // it then fails at once instead of after the time limit.
    ASSERT_TRUE(WaitUntil(
        [&] {
            w.OnVariableValueChanged(nullptr);
            return !w.Net.sentRequest.IsEmpty() || !w.IsLoading();
        },
        20000));
    ASSERT_TRUE(w.IsLoading());
    w.FilterUser = u"Bob";
    // A refresh during a load is refused with false. The filter itself stays set on the window.
    EXPECT_FALSE(w.LoadData());
    // LoadEnds returns at the first tick that finds no load running. Bob's rows can be there only
    // if the follow-up load begins before the window reports the first one as ended.
    ASSERT_TRUE(LoadEnds(w));
    CReportCtrl& control = *w.GetControl();
    ASSERT_EQ(control.GetRowCount(), 10);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(U8(control.GetItemText(control.GetRowItem(r), HISLOG_FIELD_USER)), "Bob");
}

// The server stops (its station restarts) with the rows request of a load
// out, and another takes its port: the load ends, and the next one, on the
// session the old server kept, logs on anew and pages the log.
TEST_F(ViewerStationLink, ALoadCutByTheServersRestartEndsAndTheNextOnePagesTheLog) {
    // Shortened because the request sent to the stopped server gets no reply and has to run into
    // its time-out.
    client.DefaultRules.NetworkClientTimeout = 500;
    CDrawHisLogWnd& w = MakeLog();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    // One full load first, so that a logged-on session exists before the server goes away.
    ASSERT_TRUE(LoadEnds(w));
    ASSERT_EQ(w.GetControl()->GetRowCount(), 10);
    ASSERT_TRUE(w.LoadData());
    // Waits until the rows request is on its way, so that the stop below hits a load in progress.
    ASSERT_TRUE(WaitUntil(
        [&] {
            w.OnVariableValueChanged(nullptr);
            return !w.Net.sentRequest.IsEmpty() || !w.IsLoading();
        },
        20000));
    server.RequestStop();
    // The old server must be fully stopped before the new one can listen on the same port.
    ASSERT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
    // A new server object on the same alarms: the users and the table are the same, but it knows
    // nothing of the earlier session.
    CNetworkServer restarted{nullptr, &alarms};
    restarted.Settings.TCP.Port = port;
    restarted.Settings.NetworkJobProcessingPoolSize = 2;
    ASSERT_TRUE(restarted.StartThreads(nullptr, nullptr));
    restarted.ResumeThreads();
    // Only the end is asked for here. Whether this load brought rows or failed is left open, as
    // that depends on when the stop met it.
    EXPECT_TRUE(LoadEnds(w));
    // Starts a new load whenever the last one ended without a full page, so one refused attempt on
    // the stale session does not fail the test.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!w.IsLoading()) w.LoadData();
            w.OnVariableValueChanged(nullptr);
            return !w.IsLoading() && w.GetControl()->GetRowCount() == 10;
        },
        20000));
    // The second server is local to this test and is gone before TearDown runs, so the window is
    // stopped here, while its server still answers.
    w.StopRuntime();
    restarted.RequestStop();
    EXPECT_TRUE(WaitUntil([&] { return restarted.WaitStopped() != FALSE; }, 20000));
}

TEST_F(ViewerStationLink, RefusedLogOnAndUnreachableServer) {
    // Replaces the prompt that SetUp installed; it is read when the server refuses the empty
    // log-on, so it is set before the window starts.
    SetViewerLogOnPrompt(CancelLogOn);
    CDrawHisLogWnd& w = MakeLog();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    ASSERT_TRUE(LoadEnds(w));
    CReportCtrl& control = *w.GetControl();
    ASSERT_EQ(control.GetRowCount(), 1);
    EXPECT_EQ(U8(control.GetItemText(control.GetRowItem(0), HISLOG_FIELD_TEXT)), "Failed to authenticate");
    EXPECT_EQ(g_prompts, 1);

    // A main server nobody answers on: its time-out, then the backup logs on.
    SetViewerLogOnPrompt(TypeOperator);
    // Keeps the wait for the dead main server short.
    client.DefaultRules.NetworkClientTimeout = 300;
    CString dead;
    // A port that was free a moment ago and that this test opens no server on.
    dead.Format(u"127.0.0.1:%u", unsigned(FreePort()));
    w.NetworkServer = dead;
    w.BackupServer = serverName;
    // The window still has its channel from the refused log-on; it is dropped so that the next
    // load goes by the two names just set.
    w.DisconnectNetworkServer();
    ASSERT_TRUE(w.LoadData());
    // Waits for the rows and not for LoadEnds, which would also accept a load that ended with an
    // error message.
    ASSERT_TRUE(WaitUntil(
        [&] {
            w.OnVariableValueChanged(nullptr);
            return control.GetRowCount() == 10;
        },
        20000));
    EXPECT_EQ(U8(control.GetItemText(control.GetRowItem(0), HISLOG_FIELD_TEXT)), "event 24");
    // Ten rows alone would not tell which server sent them; the channel's name shows that it moved
    // to the backup.
    EXPECT_EQ(U8(w.Net.channel->GetServerName()), U8(serverName));
}

TEST_F(ViewerStationLink, AlarmsAreListedAcknowledgedAndReset) {
    CDrawAlarmWnd& w = MakeAlarms();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    w.HasFocus = 1;
    EXPECT_EQ(U8(Control().GetItemText(Control().GetRowItem(0), 0)), "Connecting to the server...");
    // Both rows are awaited together, as they need not arrive in the same tick.
    ASSERT_TRUE(TickUntil([&] { return AlarmRow(u"Tank high") >= 0 && AlarmRow(u"Pump tripped") >= 0; }));
    EXPECT_EQ(Control().GetRowCount(), 2);
    EXPECT_EQ(U8(AlarmCell(u"Tank high", CDrawAlarmWnd::fieldStatus)), "ON");
    EXPECT_EQ(U8(AlarmCell(u"Tank high", CDrawAlarmWnd::fieldSeverity)), "5");
    EXPECT_TRUE(w.StatusText.IsEmpty());

    // A click selects the tank's row; Ack Sel acknowledges it on the server.
    ClickRow(AlarmRow(u"Tank high"));
    ASSERT_EQ(Control().GetSelectedItems(nullptr, 0), 1);
    ClickButton(CDrawAlarmWnd::buttonAckSel);
    // The server's state is polled without ticking the window: the click alone has to bring the
    // request there.
    ASSERT_TRUE(WaitUntil([&] { return alarms.Status(1) == 4; }, 20000));
    EXPECT_EQ(alarms.Status(2), 3);
    // The window learns of the new state from the server's notice, so this wait does need ticks.
    ASSERT_TRUE(TickUntil([&] { return AlarmCell(u"Tank high", CDrawAlarmWnd::fieldStatus) == u"ACK"; }));
    EXPECT_EQ(U8(AlarmCell(u"Pump tripped", CDrawAlarmWnd::fieldStatus)), "ON");
    {
        // The maps are filled by the server's threads. Indexing also adds a missing key with 0,
        // which makes even these checks a write.
        std::lock_guard<std::mutex> guard(alarms.lock);
        EXPECT_EQ(alarms.acks[Handle(1)], 1);
        EXPECT_EQ(alarms.acks[Handle(2)], 0);
    }

    // Reset All: the acknowledged alarm leaves the server's list and the window.
    ClickButton(CDrawAlarmWnd::buttonResetAll);
    // The pump is still on (3), and a reset takes only an acknowledged alarm, so it must stay in
    // the list below.
    ASSERT_TRUE(WaitUntil([&] { return alarms.Status(1) == 0; }, 20000));
    ASSERT_TRUE(TickUntil([&] { return AlarmRow(u"Tank high") < 0; }));
    EXPECT_GE(AlarmRow(u"Pump tripped"), 0);
    {
        std::lock_guard<std::mutex> guard(alarms.lock);
        // Reset All is one request with a null handle, not one request for each alarm.
        EXPECT_EQ(alarms.resets[nullptr], 1);
    }
}

// The time ON of the server's alarm reads as the server's own alarm window
// shows it: the second it came on in, whatever its milliseconds (the
// nearest second put it a second late), followed by the milliseconds when
// the window shows them.
TEST_F(ViewerStationLink, AServersAlarmShowsTheSecondItCameOnIn) {
    CDrawAlarmWnd& w = MakeAlarms();
    w.IncludeMilliseconds = true;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    // 499 and 500 lie on either side of the half second. Rounded to the nearest second, 500 and
    // 969 would show 6:46:53 instead of 6:46:52.
    for (const WORD ms : {0, 499, 500, 969}) {
        SCOPED_TRACE(ms);
        // The third value is the day of the week (4, Thursday); the day of the month follows it.
        const SYSTEMTIME on{2026, 12, 4, 31, 18, 46, 52, ms};
        {
            std::lock_guard<std::mutex> guard(alarms.lock);
            // Stored before Change, so that the row read after the notice carries this time.
            alarms.tankOn = on;
        }
        // The alarm is already at 3. The call is made for its notice, which has the row read
        // again.
        alarms.Change(1, 3);
        // The milliseconds are padded to three digits, so 0 reads ".000".
        const std::string shown = plat::Format("12/31/2026 6:46:52 PM.%03u", unsigned(ms));
        ASSERT_TRUE(TickUntil([&] { return U8(AlarmCell(u"Tank high", CDrawAlarmWnd::fieldOn)) == shown; }))
            << U8(AlarmCell(u"Tank high", CDrawAlarmWnd::fieldOn));
        // The server's own window shows the same.
        EXPECT_EQ(U8(w.FormatAlarmTime(on)), shown);
    }
    w.IncludeMilliseconds = false;
    // A new notice brings the row in again under the changed setting. The time still has 969
    // milliseconds, so dropping them must not round the second up.
    alarms.Change(1, 3);
    EXPECT_TRUE(TickUntil([&] { return AlarmCell(u"Tank high", CDrawAlarmWnd::fieldOn) == u"12/31/2026 6:46:52 PM"; }))
        << U8(AlarmCell(u"Tank high", CDrawAlarmWnd::fieldOn));
}

// A refused log-on that the operator does not answer ends the service:
// the refusal as the status, no rows, no second prompt.
TEST_F(ViewerStationLink, AnAlarmWindowWhoseLogOnIsCancelledShowsTheRefusal) {
    SetViewerLogOnPrompt(CancelLogOn);
    CDrawAlarmWnd& w = MakeAlarms();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    ASSERT_TRUE(TickUntil([&] { return w.StatusText == u"Failed to authenticate"; }));
    EXPECT_EQ(g_prompts, 1);
    // No request is left open that could bring the alarms later.
    EXPECT_FALSE(w.Net.awaitingReply);
    EXPECT_LT(AlarmRow(u"Tank high"), 0);
    // The refusal also fills a row of the list, in the column where an alarm's text would stand.
    EXPECT_GE(AlarmRow(u"Failed to authenticate"), 0);
}

// The hour selector shows and stores the plan of a scheduler that lives on
// the server, through the server's plan requests.
TEST_F(ViewerStationLink, TheHourSelectorEditsTheServersPlan) {
    InstallHourSchedulerLink();
    IHourSchedulerLink* link = CDrawHourSelector::GetSchedulerLink();
    ASSERT_NE(nullptr, link);
    // The packed plan has four bits an hour and so two hours a byte, the even hour in the low
    // half, twelve bytes a day from Monday on. The byte is day * 12 + hour / 2: Tuesday 10:00 is 1
    // * 12 + 5 = 17.
    BYTE plan[kHourPlanPackedBytes] = {};
    plan[17] = 0xFF;  // Tuesday 10:00-11:59
    {
        std::lock_guard<std::mutex> guard(alarms.lock);
        alarms.planText = link->EncodePlanText(plan);
    }
    auto hs = std::make_unique<CDrawHourSelector>(RECT{10, 10, 490, 250});
    hs->SetScreen(&screen);
    hs->scheduler = u"Weekly";
    hs->NetworkServer = serverName;
    hs->RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(hs->StartRuntime(TRUE));
    // Ticks the selector and pumps messages before it asks the condition. The condition may take
    // the alarms' lock, as none is held during the tick.
    auto served = [&](const std::function<bool()>& done) {
        return WaitUntil(
            [&] {
                hs->OnVariableValueChanged(nullptr);
                PumpUi();
                return done();
            },
            20000);
    };
    // Plan.At takes the day first and then the hour; 15 is all four bits of the hour set. Being
    // off the fast tick as well shows that no request is left over.
    ASSERT_TRUE(served([&] { return hs->Plan.At(1, 10) == 15 && !screen.IsTimed(hs.get()); }));
    EXPECT_EQ(15, hs->Plan.At(1, 11));
    EXPECT_EQ(0, hs->Plan.At(0, 8));
    // ToggleCells and CellOrigin take the hour first and then the day, the other way round from
    // Plan.At.
    hs->ToggleCells(8, 0, true);  // Monday 08:00-08:59
    EXPECT_TRUE(hs->Save());
    // Save alone does not prove that the server has the plan, so the selector is ticked until the
    // write has arrived and its reply has been handled.
    ASSERT_TRUE(served([&] {
        std::lock_guard<std::mutex> guard(alarms.lock);
        return alarms.planWrites == 1 && !screen.IsTimed(hs.get());
    }));
    EXPECT_FALSE(hs->IsModified());
    BYTE stored[kHourPlanPackedBytes] = {};
    {
        std::lock_guard<std::mutex> guard(alarms.lock);
        ASSERT_TRUE(link->DecodePlanText(alarms.planText, stored));
    }
    // Byte 4 is 0 * 12 + 8 / 2. Only the low half is set, as 09:00 stays off; Tuesday's byte 17
    // shows that the rest of the plan went back unchanged.
    EXPECT_EQ(0x0F, stored[4]);
    EXPECT_EQ(0xFF, stored[17]);
    hs->StopRuntime();
}

// Every edit mode shows the server's ranges as bars in the hour grid, and
// only for the plan they came for; the grid shows the server's bits beside
// them, the list derives a day without ranges from them, and a day saved
// from the grid leaves the server's other days as they were.
TEST_F(ViewerStationLink, TheHourSelectorShowsTheServersRangesInEveryEditMode) {
    InstallHourSchedulerLink();
    IHourSchedulerLink* link = CDrawHourSelector::GetSchedulerLink();
    ASSERT_NE(nullptr, link);
    auto range = [](int from, int to) {
        CHourListRange r;
        r.startHour = from;
        r.startMinute = 0;
        r.endHour = to;
        r.endMinute = 0;
        return r;
    };
    // Indexed by day with Monday as 0. The two plans use different days, so a range drawn for the
    // wrong plan shows up where nothing should be.
    HourWeekLists normal, holidays;
    normal[1].push_back(range(9, 12));  // Tuesday 09:00-12:00
    holidays[3].push_back(range(14, 16));  // Thursday 14:00-16:00
    BYTE bits[kHourPlanPackedBytes] = {}, none[kHourPlanPackedBytes] = {};
    bits[4] = 0x0F;  // Monday 08:00-08:59
    for (BYTE mode : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "editmode " << int(mode));
        {
            std::lock_guard<std::mutex> guard(alarms.lock);
            alarms.planText = link->EncodePlanText(bits);
            alarms.itemsText = link->EncodePlanItems(normal, false);
            // An encoded map without set bits, not an empty text: ReadSchedulerPlan would refuse
            // an empty one as no holidays plan.
            alarms.holidaysPlanText = link->EncodePlanText(none);
            alarms.holidaysItemsText = link->EncodePlanItems(holidays, true);
            alarms.planWrites = 0;
        }
        auto hs = std::make_unique<CDrawHourSelector>(RECT{10, 10, 490, 250});
        hs->SetScreen(&screen);
        hs->scheduler = u"Weekly";
        hs->NetworkServer = serverName;
        hs->editmode = mode;
        // Two different colours, so that the pixel count can tell which plan a cell was painted
        // for.
        hs->CellColor = RGB(0, 120, 215);
        hs->CellColorHolidays = RGB(200, 40, 0);
        hs->RecalcPosition(nullptr, FALSE);
        ASSERT_TRUE(hs->StartRuntime(TRUE));
        hs->CurrentDay = 0;  // Monday: no ranges, its hour row lists
        // Waits for both signs of rest, no reply outstanding and no fast tick, since a plan and
        // its ranges are separate requests.
        auto served = [&] {
            return WaitUntil(
                [&] {
                    hs->OnVariableValueChanged(nullptr);
                    PumpUi();
                    return !hs->Net.awaitingReply && !screen.IsTimed(hs.get());
                },
                20000);
        };
        ASSERT_TRUE(served());
        // Mode 0 opens with the hour grid, 1 and 2 with the list.
        ASSERT_EQ(mode != 0, hs->IsListMode());
        if (hs->IsListMode()) {
            CGridCtrl* grid = hs->GetListGrid();
            ASSERT_NE(nullptr, grid);
            // Monday has no range in the lists, so a text here can come only from the bit for
            // 08:00.
            EXPECT_FALSE(grid->GetItemText(1, 1).IsEmpty()) << "Monday's hour row not listed";
            hs->SwitchGridMode();
            ASSERT_FALSE(hs->IsListMode());
        }
        // Pixels of a colour over the cells from (hour, day) to the cell
        // before (hour2, day + 1).
        auto pixels = [&](int hour, int hour2, int day, COLORREF colour) {
            testgdi::Canvas canvas(500, 260);
            canvas.Fill(0xFFFFFF);
            hs->Draw(canvas.dc);
            const POINT from = hs->CellOrigin(hour, day), to = hs->CellOrigin(hour2, day + 1);
            // A COLORREF holds red in its lowest byte while the canvas gives red in the highest,
            // so the parts are put in order: RGB(0, 120, 215) becomes 0x0078D7.
            const uint32_t rgb = GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
            int n = 0;
            for (int y = from.y; y < to.y; ++y)
                for (int x = from.x; x < to.x; ++x) n += canvas.Rgb(x, y) == rgb;
            return n;
        };
        // Tuesday has no bits set in the plan, so any pixel of this colour there comes from the
        // range.
        EXPECT_GT(pixels(9, 12, 1, hs->CellColor), 0) << "no bar for Tuesday's range";
        EXPECT_GT(pixels(8, 9, 0, hs->CellColor), 0) << "Monday's bits not shown";
        EXPECT_EQ(0, pixels(14, 16, 3, hs->CellColor)) << "the holidays' range in the normal plan";

        hs->ToggleCells(20, 0, true);  // Monday 20:00-20:59
        ASSERT_TRUE(hs->Save());
        ASSERT_TRUE(WaitUntil(
            [&] {
                hs->OnVariableValueChanged(nullptr);
                PumpUi();
                // Taken after the tick and the pump, so the server can store the plan while the
                // selector is being served.
                std::lock_guard<std::mutex> guard(alarms.lock);
                return alarms.planWrites == 1 && !screen.IsTimed(hs.get());
            },
            20000));
        BYTE stored[kHourPlanPackedBytes] = {};
        {
            std::lock_guard<std::mutex> guard(alarms.lock);
            ASSERT_TRUE(link->DecodePlanText(alarms.planText, stored));
        }
        EXPECT_EQ(0x0F, stored[4]) << "the server's Monday 08:00 lost";
        // Monday 20:00 is byte 0 * 12 + 20 / 2 = 10, low half.
        EXPECT_EQ(0x0F, stored[10]);

        hs->SwitchHolidays();
        ASSERT_TRUE(served());
        // Both colours are counted, so a leftover bar is found whichever plan's colour it is drawn
        // in.
        EXPECT_EQ(0, pixels(9, 12, 1, hs->CellColorHolidays) + pixels(9, 12, 1, hs->CellColor))
            << "the normal plan's range in the holidays plan";
        EXPECT_GT(pixels(14, 16, 3, hs->CellColorHolidays), 0) << "no bar for the holidays' range";
        hs->StopRuntime();
    }
}

// The ranges the server sent for the list show as bars in the hour grid;
// in the holidays plan, for which none came, no bar shows.
TEST_F(ViewerStationLink, TheHourSelectorDrawsTheServersRangesOnlyForTheirPlan) {
    InstallHourSchedulerLink();
    IHourSchedulerLink* link = CDrawHourSelector::GetSchedulerLink();
    ASSERT_NE(nullptr, link);
    HourWeekLists week;
    CHourListRange range;
    range.startHour = 9;
    range.startMinute = 0;
    range.endHour = 12;
    range.endMinute = 0;
    week[1].push_back(range);  // Tuesday 09:00-12:00
    {
        std::lock_guard<std::mutex> guard(alarms.lock);
        // Only the ranges are set. The normal bit map is then an empty reply, and both holidays
        // requests are refused because their texts are empty.
        alarms.itemsText = link->EncodePlanItems(week, false);
    }
    auto hs = std::make_unique<CDrawHourSelector>(RECT{10, 10, 490, 250});
    hs->SetScreen(&screen);
    hs->scheduler = u"Weekly";
    hs->NetworkServer = serverName;
    hs->editmode = 1;  // the hour grid shows the bit map alone
    hs->CellColor = RGB(0, 120, 215);
    hs->CellColorHolidays = RGB(200, 40, 0);
    hs->RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(hs->StartRuntime(TRUE));
    auto served = [&] {
        return WaitUntil(
            [&] {
                hs->OnVariableValueChanged(nullptr);
                PumpUi();
                return !hs->Net.awaitingReply && !screen.IsTimed(hs.get());
            },
            20000);
    };
    ASSERT_TRUE(served());
    ASSERT_TRUE(hs->IsListMode());
    hs->SwitchGridMode();
    ASSERT_FALSE(hs->IsListMode());
    // Tuesday's row in the cells' colours: the bar's set bits over cells
    // that are off.
    auto barPixels = [&] {
        // Counts the pixels of Tuesday 09:00 to 12:00 in either plan's colour; 0x0078D7 and
        // 0xC82800 in the loop are the two colours set above, written as the canvas returns them,
        // and must change with them.
        testgdi::Canvas canvas(500, 260);
        canvas.Fill(0xFFFFFF);
        hs->Draw(canvas.dc);
        const POINT from = hs->CellOrigin(9, 1), to = hs->CellOrigin(12, 2);
        int n = 0;
        for (int y = from.y; y < to.y; ++y)
            for (int x = from.x; x < to.x; ++x) n += canvas.Rgb(x, y) == 0x0078D7u || canvas.Rgb(x, y) == 0xC82800u;
        return n;
    };
    EXPECT_GT(barPixels(), 0);
    // The server has nothing for the holidays, so the ranges already held for the normal plan are
    // all that could be drawn by mistake.
    hs->SwitchHolidays();
    served();
    EXPECT_EQ(0, barPixels()) << "the normal plan's ranges in the holidays plan";
    hs->StopRuntime();
}
