// The hour selector over a week-plan scheduler of a running project: the
// plan it shows, a change saved into the scheduler's plan file (read back
// with Python's base64), the variable switched at the changed time, and
// the write right.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/PathMap.h"
#include "runtime/app/HourSchedulerLink.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/logic/schedulers/SchedulerHost.h"
#include "runtime/logic/schedulers/SchedulerObject.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/Canvas.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

using apptest::Section;

const char kClsid[] = "{5A0C3E2B-7D41-4C8E-9B6A-1F2E3D4C5B6A}";

const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
                         "<VariableList><Variable><Name Type=\"6\" AreaType=\"1\">Shift</Name></Variable>"
                         "</VariableList>";

// Tuesday 10:00-11:59 on (byte 17), everything else off; the archive's
// byte-array form: the array's type (0x2011) ahead of the 84 bytes.
const char kSchedulers[] =
    "<SchedulerList xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<Scheduler><Name type=\"12\" Enable=\"1\" HasHolidays=\"0\">Weekly</Name>"
    "<plan xsi:type=\"xsd:base64Binary\">ESAAAAAAAAAAAAAAAAAAAAAAAP8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</plan>"
    "<Commands n0=\"&lt;CommandType variable=&quot;Shift&quot; action=&quot;0&quot; value=&quot;1&quot;&gt;"
    "Variable&lt;/CommandType&gt;\"/>"
    "<CommandsOff n0=\"&lt;CommandType variable=&quot;Shift&quot; action=&quot;0&quot; value=&quot;0&quot;&gt;"
    "Variable&lt;/CommandType&gt;\"/>"
    "</Scheduler>"
    "<Scheduler><Name type=\"2\">Daily</Name></Scheduler>"
    "</SchedulerList>";

COleDateTime& Clock() {
    static COleDateTime now;
    return now;
}
COleDateTime FixedNow() { return Clock(); }

class DocumentScreen : public logwndtest::ViewScreen {
public:
    CWdeDoc* GetProjectDocument() override { return document; }
    CWdeDoc* document = nullptr;
};

std::string HostPath(const CString& path) {
    std::string host;
    return plat::MapPath(path.Str(), &host) ? host : plat::ToUtf8(std::u16string_view(path.GetString()));
}

// The bytes of the plan file's <plan> element, as hex: the file read by
// Python's XML parser, the text decoded strictly by its base64.
std::string PlanFileHex(const CString& path) {
    const std::string command =
        "python3 -c \"import base64,sys,xml.etree.ElementTree as E\n"
        "e=E.parse(sys.argv[1]).getroot().find('plan')\n"
        "print(base64.b64decode(''.join(e.text.split()),validate=True).hex() if e is not None else 'none')\" '" +
        HostPath(path) + "' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class HourSchedulerLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSchedulerClock(&FixedNow);
        Clock() = COleDateTime(2026, 12, 14, 8, 5, 0);  // a Monday
        InstallHourSchedulerLink();
        // A build whose plans are Monday first (older projects are Sunday first).
        folder.Write("Plant.hmiprj", Section("ProjectSettings", "<Build>1100</Build><ProjectExecution/>", kClsid));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase, kClsid));
        folder.Write("plant.hmisch", Section("SchedulerObject", kSchedulers, kClsid));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        screen.document = &doc;
    }
    void TearDown() override {
        box.reset();
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
        SetSchedulerClock(nullptr);
    }
    std::unique_ptr<CDrawHourSelector> Selector(const char16_t* scheduler, const char16_t* child = u"",
                                                BYTE editmode = 0) {
        auto b = std::make_unique<CDrawHourSelector>(RECT{0, 0, 480, 240});
        b->SetScreen(&screen);
        b->scheduler = scheduler;
        b->Project = child;
        b->editmode = editmode;
        b->RecalcPosition(nullptr, FALSE);
        b->StartRuntime(TRUE);
        return b;
    }
    double Shift() { return doc.GetDatabase()->FindVariable(u"Shift")->GetValueAsDouble(); }

    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    CWdeDoc doc;
    DocumentScreen screen;
    std::unique_ptr<CDrawHourSelector> box;
};

TEST_F(HourSchedulerLinkTest, ShowsThePlanSavesItsFileAndTheSchedulerSwitchesAtTheNewTime) {
    box = Selector(u"Weekly");
    ASSERT_TRUE(box->HasScheduler());
    EXPECT_EQ(15, box->Plan.At(1, 10));
    EXPECT_EQ(15, box->Plan.At(1, 11));
    EXPECT_EQ(0, box->Plan.At(0, 8));
    EXPECT_EQ(0.0, Shift());

    // Monday 08:00-08:59 on.
    box->ToggleCells(8, 0, true);
    ASSERT_EQ(15, box->Plan.At(0, 8));
    ASSERT_TRUE(box->Save());
    EXPECT_FALSE(box->IsModified());

    CSchedulerObject* weekly = doc.FindScheduler(u"Weekly");
    ASSERT_NE(weekly, nullptr);
    ASSERT_FALSE(weekly->PlanFileName.IsEmpty());
    const std::string hex = PlanFileHex(weekly->PlanFileName);
    ASSERT_EQ(2u * (2 + 84), hex.size()) << hex;
    EXPECT_EQ("1120", hex.substr(0, 4)) << "the byte array's type ahead of the plan";
    const std::string plan = hex.substr(4);
    EXPECT_EQ("0f", plan.substr(2 * 4, 2)) << "Monday 08:00 in the low four bits of byte 4";
    EXPECT_EQ("ff", plan.substr(2 * 17, 2)) << "the other days as they were";
    EXPECT_EQ(std::string(2 * 84 - 4, '0'), plan.substr(0, 8) + plan.substr(10, 24) + plan.substr(36)) << plan;

    EXPECT_TRUE(testutil::WaitUntil([&] { return Shift() == 1.0; }, 10000)) << "on at Monday 08:05";
    Clock() = COleDateTime(2026, 12, 14, 9, 0, 0);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Shift() == 0.0; }, 10000)) << "off at 09:00";

    // A second selector sees the saved plan.
    auto again = Selector(u"Weekly");
    EXPECT_EQ(15, again->Plan.At(0, 8));
}

// With only today's row to edit, the other days reach the scheduler and
// its file as they ran.
TEST_F(HourSchedulerLinkTest, ADaysEditLeavesTheOtherDaysPlan) {
    CSchedulerObject* weekly = doc.FindScheduler(u"Weekly");
    ASSERT_NE(weekly, nullptr);
    BYTE before[kHourPlanPackedBytes];
    {
        std::lock_guard guard(weekly->ItemLock);
        std::memcpy(before, weekly->Plan, sizeof before);
    }
    // The hour grid of an object that also lists (it starts with the list).
    box = Selector(u"Weekly");
    box->editmode = 2;
    box->LoadSchedulerPlan();
    const int today = box->CurrentDay;
    // Every day shows as it runs; only today's row takes the clicks.
    for (int d = 0; d < kHourPlanDays; ++d) EXPECT_NE(kHourCellUnavailable, box->Plan.At(d, 3)) << d;
    box->ToggleCells(-1, (today + 1) % 7, true);
    EXPECT_FALSE(box->IsModified()) << "another day's row is not for editing";
    box->ToggleCells(-1, today, true);
    ASSERT_TRUE(box->IsModified());
    ASSERT_TRUE(box->Save());

    std::string expected = "1120";
    char hex[3];
    for (int i = 0; i < kHourPlanPackedBytes; ++i) {
        const BYTE b = i / 12 == today ? 0xFF : before[i];
        std::snprintf(hex, sizeof hex, "%02x", b);
        expected += hex;
    }
    EXPECT_EQ(expected, PlanFileHex(weekly->PlanFileName));
}

// A range typed into Monday's list reaches the scheduler, which stores it in
// its plan file and sets the range's variable while it applies.
TEST_F(HourSchedulerLinkTest, AListedRangeRunsAndIsStored) {
    auto b = std::make_unique<CDrawHourSelector>(RECT{0, 0, 480, 240});
    b->SetScreen(&screen);
    b->scheduler = u"Weekly";
    b->editmode = 1;
    b->ShowColumVariable = b->ShowColumValue = true;
    b->RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(b->StartRuntime(TRUE));
    box = std::move(b);
    box->CurrentDay = 0;
    box->FillList();
    CGridCtrl* grid = box->GetListGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ("", grid->GetItemText(1, 1).ToUtf8()) << "Monday's hour row is off";
    const struct {
        int col;
        const char16_t* text;
    } typed[] = {{1, u"8"}, {2, u"830"}, {3, u"Shift"}, {4, u"5"}};
    for (const auto& t : typed) {
        grid->SetFocusCell(1, t.col);
        box->FireTextChanged(t.text);
    }
    ASSERT_TRUE(box->Save());
    EXPECT_TRUE(testutil::WaitUntil([&] { return Shift() == 5.0; }, 10000)) << "Monday 08:05 lies in 08:00-08:30";
    CSchedulerObject* weekly = doc.FindScheduler(u"Weekly");
    ASSERT_NE(weekly, nullptr);
    std::ifstream file(HostPath(weekly->PlanFileName));
    const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t monday = stored.find("ListItems0");
    ASSERT_NE(std::string::npos, monday) << stored;
    EXPECT_NE(std::string::npos, stored.find("Shift", monday)) << stored;

    auto again = Selector(u"Weekly", u"", 1);
    again->CurrentDay = 0;
    again->FillList();
    ASSERT_NE(again->GetListGrid(), nullptr);
    EXPECT_EQ("08:00", again->GetListGrid()->GetItemText(1, 1).ToUtf8());
    EXPECT_EQ("08:30", again->GetListGrid()->GetItemText(1, 2).ToUtf8());
}

// The hour grid draws the ranges the scheduler runs as bars: a day's edit
// that awaits the scheduler's thread in place of the day's stored ranges,
// the stored ones of the other days.
TEST_F(HourSchedulerLinkTest, TheRangesAreBarsAndAnEditAwaitingTheSchedulerReplacesADaysStoredOnes) {
    CSchedulerObject* weekly = doc.FindScheduler(u"Weekly");
    ASSERT_NE(weekly, nullptr);
    auto atom = [](int from, int to) {
        auto a = std::make_unique<CSchedulerAtom>();
        a->StartHour = from;
        a->StartMin = 0;
        a->EndHour = to;
        a->EndMin = 0;
        return a;
    };
    auto fill = [&](bool ranges) {
        std::lock_guard guard(weekly->ItemLock);
        for (auto* week : {&weekly->PlanItems, &weekly->EditedPlanItems})
            for (auto& day : *week) day.clear();
        if (!ranges) return;
        weekly->PlanItems[2].push_back(atom(8, 10));  // Wednesday, stored
        weekly->EditedPlanItems[2].push_back(atom(14, 15));  // and edited
        weekly->PlanItems[3].push_back(atom(6, 7));  // Thursday
    };
    fill(true);
    box = Selector(u"Weekly");
    ASSERT_TRUE(box->HasScheduler());
    testgdi::Canvas with(480, 240), without(480, 240);
    box->Draw(with.dc);
    fill(false);
    box->Draw(without.dc);
    const POINT o = box->CellOrigin(0, 0);
    const int pitch = box->CellOrigin(1, 0).x - o.x, rows = box->CellOrigin(0, 1).y - o.y;
    // The first and the last column of each day's row that the ranges change.
    for (int day = 0; day < 7; ++day) {
        int first = -1, last = -1;
        for (int y = o.y + rows * day; y < o.y + rows * (day + 1); ++y)
            for (int x = 0; x < 480; ++x)
                if (with.Rgb(x, y) != without.Rgb(x, y)) {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
        SCOPED_TRACE(day);
        if (day == 2) {
            EXPECT_EQ(o.x + 14 * pitch, first);
            EXPECT_EQ(o.x + 15 * pitch - 1, last);
        } else if (day == 3) {
            EXPECT_EQ(o.x + 6 * pitch, first);
            EXPECT_EQ(o.x + 7 * pitch - 1, last);
        } else {
            EXPECT_EQ(-1, first);
        }
    }
}

TEST_F(HourSchedulerLinkTest, OnlyWeekPlanSchedulersAttachAndTheWriteRightIsTheUsers) {
    EXPECT_FALSE(Selector(u"Daily")->HasScheduler()) << "not of the week-plan kind";
    EXPECT_FALSE(Selector(u"Nobody")->HasScheduler());
    EXPECT_FALSE(Selector(u"Weekly", u"NoChild")->HasScheduler()) << "a child project that does not exist";

    box = Selector(u"Weekly");
    CSchedulerObject* weekly = doc.FindScheduler(u"Weekly");
    ASSERT_NE(weekly, nullptr);
    CUserManager* users = doc.GetUserManager();
    ASSERT_NE(users, nullptr);
    struct Case {
        bool passwords;
        DWORD level;
        bool writable;
    } cases[] = {
        {false, 0x00010000, true},  // password management off
        {true, 0xFFFF0000, true},  // everyone
        {true, 0x00010000, false},  // no user logged on
    };
    for (const Case& c : cases) {
        users->Settings.passwordManagement = c.passwords;
        weekly->AccessLevelWrite = c.level;
        EXPECT_EQ(c.writable, box->CanWriteScheduler()) << c.passwords << " " << std::hex << c.level;
    }
    // Refused: nothing reaches the scheduler and the edit stays.
    box->ToggleCells(3, 2, true);
    EXPECT_FALSE(box->Save());
    EXPECT_TRUE(box->IsModified());
    EXPECT_EQ(0, weekly->Plan[2 * 12 + 1] & 0xF0);
    users->Settings.passwordManagement = false;
}

}  // namespace
