// The alarm banner: which alarm it shows (a table of runs driven with a
// fixed clock over server records: severity and insertion order,
// acknowledge, blinking, rotation, spin buttons, withdrawal, the empty
// list), the project's own alarms through the observer intake, the stored
// forms, the pool, the automation members, the server's alarms over a
// scripted channel and the banner's picture.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/viewers/DrawAlarmBanner.h"
#include "runtime/drawing/viewers/ViewerCmdTargets.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/Golden.h"
#include "tests/common/Canvas.h"
#include "tests/runtime/drawing/viewers/AlarmWndTestSupport.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"
#include "tests/runtime/drawing/viewers/ScriptedStation.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace alarmwndtest;
using logwndtest::U8;

namespace {

DWORD g_now = 100000;
DWORD FixedClock() { return g_now; }

struct ClockScope {
    ClockScope() {
        g_now = 100000;
        CDrawAlarmBanner::SetTickSource(FixedClock);
    }
    ~ClockScope() { CDrawAlarmBanner::SetTickSource(nullptr); }
};

// The banner's tick, reachable by the table.
class TestBanner : public CDrawAlarmBanner {
public:
    using CDrawAlarmBanner::Tick;
};

// A server alarm record: id, text, severity, status, the times and the
// colours as the server sends them.
struct Rec {
    DWORD id;
    DWORD severity = 1;
    int status = 3;
    bool blink = false;
    DWORD text = 0xFFFFFFFF, back = 0xFFFFFFFF, blinkText = 0xFFFFFFFF, blinkBack = 0xFFFFFFFF;
};

CString RecordText(const Rec& r) {
    std::map<int, CString> f;
    f[1].Format(u"%lu", static_cast<unsigned long>(r.id));
    f[2].Format(u"Alarm %lu", static_cast<unsigned long>(r.id));
    f[4] = u"2026-03-01 10:00:00";
    f[5] = u"250";
    f[6] = u"2026-03-01 10:05:00";
    f[7] = u"7";
    f[8] = u"2026-03-01 10:02:00";
    f[9] = u"9";
    f[13].Format(u"%lu", static_cast<unsigned long>(r.severity));
    f[14].Format(u"%d", r.status);
    auto colour = [](DWORD c) { return c == 0xFFFFFFFF ? CString() : CString(plat::Format(u"%lu", (unsigned long)c)); };
    f[16] = colour(r.text);
    f[17] = colour(r.back);
    f[18] = colour(r.blinkText);
    f[19] = colour(r.blinkBack);
    f[20] = r.blink ? u"1" : u"0";
    CString record;
    for (int n = 1; n <= 20; ++n) {
        if (n > 1) record += u"\x01";
        record += f[n];
    }
    return record;
}

// One step of a run: a record, a withdrawal, a tick at a time, a press of
// a spin button, or an expectation of what is shown.
struct Op {
    enum Kind { Record, Withdraw, TickAt, Previous, Next, PressFirst, PressSecond, Expect } kind;
    Rec rec{0};
    DWORD at = 0;
    DWORD shown = 0;
    const char* line = nullptr;
    int buttons = -1;  // the enabled bits, -1 not checked
    COLORREF text = 0xFFFFFFFF, back = 0xFFFFFFFF;  // the current colours, unchecked when -1
    std::vector<DWORD> order{};
    bool focused = true;  // presses: the banner holds the screen's focus
};
Op Put(Rec r) { return Op{Op::Record, r}; }
Op Drop(DWORD id) { return Op{Op::Withdraw, Rec{id}}; }
Op At(DWORD ms) { return Op{Op::TickAt, Rec{0}, ms}; }
Op Prev() { return Op{Op::Previous}; }
Op Next() { return Op{Op::Next}; }
// A click (press and release) in the middle of the left or right arrow.
Op Left(bool focused = true) {
    Op o{Op::PressFirst};
    o.focused = focused;
    return o;
}
Op Right(bool focused = true) {
    Op o{Op::PressSecond};
    o.focused = focused;
    return o;
}
Op Shows(DWORD id, int buttons = -1, const char* line = nullptr) {
    Op o{Op::Expect};
    o.shown = id;
    o.buttons = buttons;
    o.line = line;
    return o;
}
Op Colours(COLORREF text, COLORREF back) {
    Op o{Op::Expect};
    o.shown = 0xFFFFFFFF;
    o.text = text;
    o.back = back;
    return o;
}
Op Order(std::vector<DWORD> ids) {
    Op o{Op::Expect};
    o.shown = 0xFFFFFFFF;
    o.order = std::move(ids);
    return o;
}

constexpr int kFirst = CDrawAlarmBanner::kFirstEnabled, kSecond = CDrawAlarmBanner::kSecondEnabled;
constexpr COLORREF kRed = RGB(255, 0, 0), kBlack = 0;

struct ChoiceCase {
    const char* name;
    bool scroll, severity;
    DWORD blinkTime;
    std::vector<Op> ops;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

const ChoiceCase kChoiceCases[] = {
    {"the empty list shows nothing and disables both buttons",
     false,
     false,
     0,
     {At(0), Shows(0, 0, ""), Put(Rec{1}), Shows(1, 0), Drop(1), At(10), Shows(0, 0, ""), Colours(kRed, kBlack)}},
    {"in insertion order the newest shows and a withdrawal shows the oldest",
     false,
     false,
     0,
     {Put(Rec{1}), Put(Rec{2}), Put(Rec{3}), Shows(3, kFirst), Order({1, 2, 3}), Drop(3), Shows(1, kSecond), Drop(7),
      Shows(1, kSecond)}},
    {"by severity a lower alarm waits and an equal one replaces the shown",
     false,
     true,
     0,
     {Put(Rec{1, 5}), Put(Rec{2, 2}), Shows(1, kSecond), Put(Rec{3, 5}), Shows(3, kSecond), Order({3, 1, 2}),
      Put(Rec{4, 9}), Shows(4, kSecond), Order({4, 3, 1, 2})}},
    {"an acknowledge replaces the record in place, still with its ON time",
     false,
     false,
     0,
     {Put(Rec{1}), Put(Rec{2}), Shows(2, -1, "2026-03-01 10:00:00 Alarm 2"), Put(Rec{1, 1, 4}),
      Shows(1, kSecond, "2026-03-01 10:00:00 Alarm 1"), Order({1, 2}), Put(Rec{1, 1, 2}),
      Shows(1, -1, "2026-03-01 10:00:00 Alarm 1")}},
    {"an ON alarm with its blink flag blinks with the tick",
     false,
     false,
     1000,
     {Put(Rec{1, 1, 3, true, RGB(0, 0, 255), RGB(255, 255, 0), RGB(1, 1, 1), RGB(2, 2, 2)}), At(500),
      Colours(kRed, kBlack), At(1001), Colours(RGB(0, 0, 255), RGB(255, 255, 0)), At(1500),
      Colours(RGB(0, 0, 255), RGB(255, 255, 0)), At(2002), Colours(RGB(1, 1, 1), RGB(2, 2, 2))}},
    {"without its blink flag, acknowledged or with blink time 0 it keeps its colours",
     false,
     false,
     1000,
     {Put(Rec{1, 1, 3, false, RGB(0, 0, 255)}), At(1001), Colours(RGB(0, 0, 255), kBlack), At(2002),
      Colours(RGB(0, 0, 255), kBlack), Put(Rec{1, 1, 4, true, RGB(0, 9, 0), 0xFFFFFFFF, RGB(5, 5, 5)}), At(3003),
      Colours(RGB(0, 9, 0), kBlack), At(4004), Colours(RGB(0, 9, 0), kBlack)}},
    {"an alarm without colours blinks between the object's colours and the exchanged ones",
     false,
     false,
     1000,
     {Put(Rec{1, 1, 1, true}), At(1001), Colours(kRed, kBlack), At(2002), Colours(kBlack, kRed)}},
    {"rotation waits its period and starts again after the last alarm",
     true,
     false,
     0,
     {Put(Rec{1}), Put(Rec{2}), Shows(2, kFirst), At(3000), Shows(2), At(3001), Shows(1, kSecond), At(6001), Shows(1),
      At(6002), Shows(2, kFirst)}},
    // An alarm that goes and comes back every second (a toggling pump) is
    // shown at once each time, but the others still get their turn.
    {"an alarm that comes back does not hold the rotation back",
     true,
     false,
     0,
     {Put(Rec{1}), Put(Rec{2}), Put(Rec{3}), Shows(3), At(2000), Drop(3), Put(Rec{3}), Shows(3), At(3001), Shows(1),
      At(5000), Drop(3), Put(Rec{3}), Shows(3), At(6002), Shows(1)}},
    {"a single alarm does not rotate", true, false, 0, {Put(Rec{1}), At(3001), At(9000), Shows(1, 0)}},
    {"the spin buttons step back and forth and stop at the ends",
     false,
     false,
     0,
     {Put(Rec{1}), Put(Rec{2}), Put(Rec{3}), Prev(), Shows(2, kFirst | kSecond), Prev(), Shows(1, kSecond), Prev(),
      Shows(1, kSecond), Next(), Shows(2, kFirst | kSecond), Next(), Next(), Shows(3, kFirst)}},
    {"clicks on the arrows step through the alarms while it rotates by severity",
     true,
     true,
     0,
     {Put(Rec{1, 3}), Put(Rec{2, 2}), Put(Rec{3, 1}), Shows(3, kFirst), Right(), Shows(3, kFirst), Left(),
      Shows(2, kFirst | kSecond, "2026-03-01 10:00:00 Alarm 2"), Left(), Shows(1, kSecond), Left(), Shows(1, kSecond),
      Right(), Right(), Shows(3, kFirst), At(3001), Shows(1, kSecond), Right(), Shows(2, kFirst | kSecond)}},
    {"a click without the focus steps nothing",
     false,
     false,
     0,
     {Put(Rec{1}), Put(Rec{2}), Left(false), Shows(2, kFirst), Left(), Shows(1, kSecond)}},
};

class BannerChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(BannerChoice, ShowsTheExpectedAlarm) {
    ClockScope clock;
    const ChoiceCase& c = GetParam();
    TestBanner b;
    b.NetworkServer = u"Plant";
    b.UseScroll = c.scroll;
    b.ShowHigherSeverity = c.severity;
    b.BlinkTime = c.blinkTime;
    b.LastBlink = b.LastRotation = g_now;
    b.SetLogicalRect(RECT{0, 0, 400, 30});
    b.RecalcPosition(nullptr, FALSE);
    const DWORD start = g_now;
    int step = 0;
    for (const Op& op : c.ops) {
        SCOPED_TRACE("step " + std::to_string(++step));
        switch (op.kind) {
        case Op::Record: b.ApplyServerRecord(RecordText(op.rec)); break;
        case Op::Withdraw: b.ApplyServerRecord(CString(plat::Format(u"%lu", (unsigned long)op.rec.id))); break;
        case Op::TickAt:
            g_now = start + op.at;
            b.Tick();
            break;
        case Op::Previous: b.ShowPreviousAlarm(); break;
        case Op::Next: b.ShowNextAlarm(); break;
        case Op::PressFirst:
        case Op::PressSecond: {
            const RECT& r = op.kind == Op::PressFirst ? b.FirstButtonRect : b.SecondButtonRect;
            ASSERT_FALSE(IsRectEmpty(&r));
            const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            b.HasFocus = op.focused ? 1 : 0;
            b.OnLButtonDown(MK_LBUTTON, p);
            b.OnLButtonUp(0, p);
            EXPECT_EQ(b.ButtonState & (CDrawAlarmBanner::kFirstPushed | CDrawAlarmBanner::kSecondPushed), 0);
            break;
        }
        case Op::Expect:
            if (op.shown != 0xFFFFFFFF) {
                EXPECT_EQ(b.ShownId(), op.shown);
            }
            if (op.buttons >= 0) {
                EXPECT_EQ(b.ButtonState & (kFirst | kSecond), op.buttons);
            }
            if (op.line) {
                EXPECT_EQ(U8(b.LineText), op.line);
            }
            if (op.text != 0xFFFFFFFF) {
                EXPECT_EQ(b.CurrentText, op.text);
            }
            if (op.back != 0xFFFFFFFF) {
                EXPECT_EQ(b.CurrentBack, op.back);
            }
            if (!op.order.empty()) {
                EXPECT_EQ(b.ActiveIds(), op.order);
            }
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, BannerChoice, ::testing::ValuesIn(kChoiceCases));

// The line of a server alarm: the time as the server wrote it, ":" and the
// milliseconds as sent; the later of OFF and ACK for ACKOFF; the text alone
// without ShowDateTime.
// The line says when the alarm came, as sent, whatever happened since;
// only a record without an ON time shows its last transition's.
TEST(BannerLine, ServerAlarmsShowTheirOnTimeAsSent) {
    CDrawAlarmBanner b;
    BannerServerRecord r = BannerServerRecord::Parse(RecordText(Rec{4, 1, 2}));
    EXPECT_EQ(U8(b.BuildServerLineText(r)), "2026-03-01 10:00:00 Alarm 4");
    r.onTime.Empty();
    EXPECT_EQ(U8(b.BuildServerLineText(r)), "2026-03-01 10:05:00 Alarm 4");
    r.offTime = u"2026-03-01 11:00:00";
    EXPECT_EQ(U8(b.BuildServerLineText(r)), "2026-03-01 11:00:00 Alarm 4");
    r.onTime = u"2026-03-01 10:00:00";
    b.IncludeMilliseconds = true;
    r.status = 3;
    EXPECT_EQ(U8(b.BuildServerLineText(r)), "2026-03-01 10:00:00:250 Alarm 4");
    b.ShowDateTime = false;
    EXPECT_EQ(U8(b.BuildServerLineText(r)), "Alarm 4");
    // A short record reads with the missing fields empty.
    const BannerServerRecord s = BannerServerRecord::Parse(u"9\x01"
                                                           u"Short");
    EXPECT_EQ(s.id, 9u);
    EXPECT_EQ(s.textColour, 0xFFFFFFFFu);
    EXPECT_FALSE(s.blink);
}

// ---- the project's own alarms ----------------------------------------------------------------

class BannerRun : public AlarmWndRun {
protected:
    CDrawAlarmBanner& MakeBanner() {
        banner = std::make_unique<CDrawAlarmBanner>(RECT{10, 10, 410, 40});
        banner->SetScreen(&m_screen);
        banner->BlinkTime = 0;
        banner->RecalcPosition(nullptr, FALSE);
        return *banner;
    }
    void TearDown() override {
        if (banner) banner->StopRuntime();
        banner.reset();
        AlarmWndRun::TearDown();
    }
    bool TickUntil(const std::function<bool()>& condition) {
        return testutil::WaitUntil(
            [&] {
                banner->ProcessPendingChanges();
                return condition();
            },
            10000);
    }
    std::unique_ptr<CDrawAlarmBanner> banner;
};

// By severity the tank alarm (5) shows before the pump alarm (2); an
// acknowledge keeps it shown with the time it came; reset, it leaves
// the list and the pump alarm shows, in its own colours once the tick
// came. No report control is made.
TEST_F(BannerRun, ShowsTheProjectsAlarmsBySeverityAndFollowsTheirStates) {
    CDrawAlarmBanner& b = MakeBanner();
    b.ShowHigherSeverity = true;
    b.FormatDateTime = u"%H:%M:%S";
    Threshold(0)->TextColor = RGB(0, 128, 0);
    ASSERT_TRUE(b.StartRuntime(TRUE));
    EXPECT_EQ(b.GetControl(), nullptr);
    Set(u"Pump", 1);
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
    ASSERT_TRUE(TickUntil([&] { return b.ActiveCount() == 2; }));
    EXPECT_EQ(b.ShownId(), Threshold(1)->GetHandle());
    EXPECT_NE(U8(b.LineText).find(" Tank high"), std::string::npos);
    EXPECT_EQ(U8(b.LineText).size(), std::string("00:00:00 Tank high").size());
    EXPECT_EQ(b.ButtonState & (kFirst | kSecond), kSecond);

    // Acknowledged, the line keeps the time the alarm came.
    m_manager.AckAlarms({Threshold(1)}, false, nullptr, nullptr, false, nullptr);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMACK));
    EXPECT_EQ(U8(b.BuildLineText(Threshold(1))), U8(b.FormatAlarmTime(Threshold(1)->GetState().timeOn)) + " Tank high");
    Set(u"Level", 10);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMOFFACKED));
    // Ctrl+R on the focused banner resets all alarms (the pump alarm is
    // still on and stays).
    b.HasFocus = 1;
    plat::InjectKey(VK_CONTROL, true);
    Pump();
    b.OnKeyDown('R', 1, 0);
    plat::InjectKey(VK_CONTROL, false);
    Pump();
    ASSERT_TRUE(WaitStatus(1, enum_NOALARM));
    ASSERT_TRUE(TickUntil([&] { return b.ActiveCount() == 1; }));
    EXPECT_EQ(b.ShownId(), Threshold(0)->GetHandle());
    EXPECT_NE(U8(b.LineText).find("Pump tripped"), std::string::npos);
    EXPECT_EQ(b.ButtonState & (kFirst | kSecond), 0);
    // The pump alarm is ON: its colours come with the next tick.
    ASSERT_TRUE(TickUntil([&] { return b.CurrentText == RGB(0, 128, 0); }));

    // The filter leaves the tank alarm out from the start.
    b.StopRuntime();
    b.FilterArea = u"Pumps";
    Set(u"Level", 70);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
    ASSERT_TRUE(b.StartRuntime(FALSE));
    ASSERT_TRUE(TickUntil([&] { return b.ActiveCount() == 1; }));
    EXPECT_EQ(b.ShownId(), Threshold(0)->GetHandle());
}

// After the shown alarm left the list, the banner's colours follow the
// alarm it shows now: an ON alarm keeps the current colours until the tick,
// an acknowledged one returns to the object's own at once.
TEST_F(BannerRun, AfterARemovalTheColourTestLooksAtTheAlarmShown) {
    CDrawAlarmBanner& b = MakeBanner();
    b.ShowHigherSeverity = true;
    ASSERT_TRUE(b.StartRuntime(TRUE));
    Set(u"Pump", 1);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    m_manager.AckAlarms({Threshold(0)}, false, nullptr, nullptr, false, nullptr);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMACK));
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
    ASSERT_TRUE(TickUntil([&] { return b.ActiveCount() == 2; }));
    b.CurrentText = RGB(1, 2, 3);
    Set(u"Level", 10);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMOFF));
    b.FilterType = 1 | 2;  // ON and ACK: the tank alarm, now OFF, leaves
    ASSERT_TRUE(TickUntil([&] { return b.ActiveCount() == 1; }));
    EXPECT_EQ(b.ShownId(), Threshold(0)->GetHandle());
    EXPECT_EQ(b.CurrentText, RGB(255, 0, 0));
}

// The banner's line, title and buttons.
TEST_F(BannerRun, MatchesItsGoldenPicture) {
    CDrawAlarmBanner& b = MakeBanner();
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), b.ListFont.lfFaceName);
    b.ListFont.lfHeight = -14;
    b.ShowDateTime = false;
    b.ShowHigherSeverity = true;
    b.Text = u"Alarms";
    LOGFONTW title{};
    title.lfHeight = -12;
    std::copy(std::begin(face), std::end(face), title.lfFaceName);
    b.SetLogFont(title);
    b.SpinSize = 1;
    b.SetLogicalRect(RECT{10, 10, 410, 60});
    b.RecalcPosition(nullptr, FALSE);
    Threshold(1)->TextColor = RGB(255, 255, 0);
    Threshold(1)->BackColor = RGB(160, 0, 0);
    ASSERT_TRUE(b.StartRuntime(TRUE));
    Set(u"Pump", 1);
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(TickUntil([&] { return b.ActiveCount() == 2 && b.CurrentBack == RGB(160, 0, 0); }));
    testgdi::Canvas canvas(420, 70);
    canvas.FillWhite();
    b.Draw(canvas.dc);
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/alarmbanner_line_spin"), "");
}

// Where Tab went shows: the focused banner draws the focus mark 2 pixels
// inside its edge, the unfocused one does not.
TEST(BannerPaint, TheFocusedBannerShowsTheFocusMark) {
    const auto dotsOnRow = [](bool focused, int y) {
        CDrawAlarmBanner b;
        b.SetLogicalRect(RECT{10, 10, 410, 60});
        b.RecalcPosition(nullptr, FALSE);
        b.HasFocus = focused ? 1 : 0;
        testgdi::Canvas canvas(420, 70);
        canvas.FillWhite();
        b.Draw(canvas.dc);
        int changes = 0;
        for (int x = 20; x < 300; ++x) changes += GetPixel(canvas.dc, x, y) != GetPixel(canvas.dc, x + 1, y);
        return changes;
    };
    EXPECT_GT(dotsOnRow(true, 12), 200);
    EXPECT_LT(dotsOnRow(false, 12), 10);
}

// ---- the stored forms -----------------------------------------------------------------------

namespace {
CString SavedXml(CDrawAlarmBanner& b) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"object");
    ar.IntoElem();
    b.SerializeXML(ar);
    ar.OutOfElem();
    return ar.GetDoc();
}
void LoadXml(CDrawAlarmBanner& b, const CString& xml) {
    markup::CMarkupArchive ar(0);
    ar.SetDoc(xml.GetString());
    ASSERT_TRUE(ar.FindElem(u"object"));
    ar.IntoElem();
    b.SerializeXML(ar);
    ar.OutOfElem();
}
}  // namespace

// Every setting goes through the XML and the compiled form; "Size" above 2
// reads as 2, the kind is read without regard to case, and a missing
// attribute leaves the setting as it was.
TEST(BannerSettings, RoundTripTheStoredFormsAndClampOnReading) {
    CDrawAlarmBanner a(RECT{5, 6, 305, 46});
    EXPECT_EQ(a.Pen.lopnColor, RGB(255, 0, 0));
    EXPECT_EQ(a.Brush.lbColor, 0u);
    EXPECT_TRUE(a.ShowDateTime && a.HasSpinButton && a.SpinButtonHor && !a.UseScroll);
    EXPECT_EQ(a.ScrollTime, 3000u);
    a.WindowKind = 1;
    a.ScrollTime = 1234;
    a.SpinSize = 2;
    a.UseScroll = a.ShowHigherSeverity = true;
    a.ShowDateTime = a.HasSpinButton = a.SpinButtonHor = false;
    a.IncludeMilliseconds = true;
    a.FormatDateTime = u"%H:%M";
    a.NetworkServer = u"Plant";
    a.BackupServer = u"Spare";
    a.RefreshTime = 700;
    a.BlinkTime = 250;
    a.FilterArea = u"Tanks";
    a.FilterSeverity = 4;
    a.FilterCondition = 2;
    a.Pos = 1;
    a.Border = 2;
    // Fonts of whole points at 96 dpi read back as they were written.
    a.ListFont.lfHeight = -16;
    LOGFONTW title = a.ListFont;
    a.SetLogFont(title);
    const CString xml = SavedXml(a);
    CDrawAlarmBanner b;
    LoadXml(b, xml);
    EXPECT_EQ(U8(SavedXml(b)), U8(xml));
    EXPECT_EQ(b.LogicalRect.right, 305);
    EXPECT_EQ(b.CurrentText, RGB(255, 0, 0));

    // The base part of the compiled form (its font among it) is exchanged
    // only while the project runs.
    CMemFile file;
    CDrawAlarmBanner c;
    const bool wasRunning = GetGlobalData().m_bRunning;
    GetGlobalData().m_bRunning = true;
    {
        CArchive out(&file, CArchive::store);
        a.Serialize(out);
    }
    file.SeekToBegin();
    {
        CArchive in(&file, CArchive::load);
        c.Serialize(in);
    }
    GetGlobalData().m_bRunning = wasRunning;
    EXPECT_EQ(U8(SavedXml(c)), U8(xml));

    CString edited = xml;
    edited.Replace(u"Size=\"2\"", u"Size=\"7\"");
    edited.Replace(u">banner<", u">BANNER<");
    edited.Replace(u" ScrollTime=\"1234\"", u"");
    CDrawAlarmBanner d;
    d.ScrollTime = 4321;
    LoadXml(d, edited);
    EXPECT_EQ(d.SpinSize, 2);
    EXPECT_EQ(d.WindowKind, 1);
    EXPECT_EQ(d.ScrollTime, 4321u);
}

// A banner takes the settings of a banner only; the type name makes one,
// from its own pool, whose limit refuses one banner more (the alarm
// windows' pool is apart).
TEST(BannerSettings, CopiesOnlyBannersAndKeepsToItsPool) {
    CDrawAlarmBanner a, b;
    a.ScrollTime = 99;
    b.CopyFrom(static_cast<const CPropertyBaseUpdater&>(a));
    EXPECT_EQ(b.ScrollTime, 99u);
    CDrawAlarmWnd window;
    bool refused = false;
    try {
        b.CopyFrom(static_cast<const CPropertyBaseUpdater&>(window));
    } catch (CNotSupportedException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);

    RegisterViewerKinds();
    const UINT before = CDrawAlarmBanner::GetLiveCount();
    std::unique_ptr<CDrawObj> made(CreateDrawObjectByName(u"AlarmBanner", 0));
    EXPECT_NE(dynamic_cast<CDrawAlarmBanner*>(made.get()), nullptr);
    EXPECT_EQ(CDrawAlarmBanner::GetLiveCount(), before + 1);
}

TEST(BannerSettings, ThePoolRefusesOneBannerMoreThanItsLimit) {
    GetGlobalData().m_nDrawBannerhHeap = 1;
    auto* first = new CDrawAlarmBanner;
    auto* window = new CDrawAlarmWnd;
    bool refused = false;
    try {
        delete new CDrawAlarmBanner;
    } catch (CMemoryException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(CDrawAlarmBanner::GetLiveCount(), 1u);
    delete window;
    delete first;
    GetGlobalData().m_nDrawBannerhHeap = 0;
}

// The banner's automation members read and write its settings; on a plain
// alarm window they read False or 0 and ignore writes.
TEST(BannerSettings, AutomationMembersServeTheBannerOnly) {
    CDrawAlarmBanner b(RECT{0, 0, 400, 40});
    b.RecalcPosition(nullptr, FALSE);
    CAlarmWndCmdTarget banner(&b);
    banner.SetAutoscroll(TRUE);
    banner.SetScrollTime(1500);
    banner.SetShowHigherSeverity(TRUE);
    banner.SetShowDateTime(FALSE);
    banner.SetHorizontalSpin(FALSE);
    banner.SetSpinSize(2);
    banner.SetSpinSize(9);
    EXPECT_TRUE(b.UseScroll && b.ShowHigherSeverity && !b.ShowDateTime && !b.SpinButtonHor);
    EXPECT_EQ(b.ScrollTime, 1500u);
    EXPECT_EQ(b.SpinSize, 2);
    EXPECT_EQ(banner.GetSpinSize(), 2);
    // A spin setting lays the buttons out again: stacked, a quarter wide.
    EXPECT_EQ(b.FirstButtonRect.right - b.FirstButtonRect.left, 100);
    EXPECT_EQ(b.FirstButtonRect.bottom, b.SecondButtonRect.top);
    banner.SetHasSpin(FALSE);
    EXPECT_TRUE(IsRectEmpty(&b.FirstButtonRect));

    CDrawAlarmWnd w;
    CAlarmWndCmdTarget plain(&w);
    plain.SetAutoscroll(TRUE);
    plain.SetScrollTime(5);
    EXPECT_FALSE(plain.GetAutoscroll());
    EXPECT_EQ(plain.GetScrollTime(), 0);
    EXPECT_FALSE(plain.GetHasSpin());
}

// ---- another station's alarms ----------------------------------------------------------------

using namespace scriptedstation;

// A banner bound to a server shows the state of the link, then the
// server's alarms one at a time; a new server name from a script leaves
// the server and forgets its alarms.
TEST(BannerNet, ShowsTheServersAlarmsAndLeavesOnANewServerName) {
    Script script;
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    logwndtest::ViewScreen screen;
    int fetches = 0;
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code != VIEWERNET_ALARM_FETCH) return Reply(1);
            if (fetches++ > 0) return Nothing();
            return Reply(1, RecordText(Rec{11, 3}) + u"\x02" + RecordText(Rec{12, 8}));
        });
    };
    {
        CDrawAlarmBanner b(RECT{0, 0, 400, 30});
        b.SetScreen(&screen);
        b.NetworkServer = u"Main";
        b.RefreshTime = 0;
        b.BlinkTime = 0;
        b.ShowHigherSeverity = true;
        b.RecalcPosition(nullptr, FALSE);
        ASSERT_TRUE(b.StartRuntime(TRUE));
        EXPECT_EQ(U8(b.StatusText), "Connecting to the server...");
        for (int i = 0; i < 20 && b.ActiveCount() < 2; ++i) b.ProcessPendingChanges();
        EXPECT_TRUE(b.StatusText.IsEmpty());
        EXPECT_EQ(b.ShownId(), 12u);
        EXPECT_EQ(U8(b.LineText), "2026-03-01 10:00:00 Alarm 12");

        CAlarmWndCmdTarget automation(&b);
        automation.SetNetworkServer(u"Other");
        EXPECT_FALSE(b.Net.bound);
        EXPECT_EQ(b.ActiveCount(), 0u);
        EXPECT_GE(CountCode(script, VIEWERNET_LOGOFF), 1);
        b.StopRuntime();
    }
    SetViewerStationChannelFactory(nullptr);
    g_script = nullptr;
}

}  // namespace
