// The History screen of samples/Plant on the SDL2 display of a virtual X
// server of the test's own, worked as an operator does with the foot bar's
// F-keys and the pointer: left with F1 while its lists still fill and
// opened again, it lists the events written meanwhile; the field chooser
// of a right click on a header closes with Escape and a click into the pump
// trace moves the keys there, both leaving the lists their scroll bars; F1
// then still opens Main, and a chooser left open goes with History when a
// link leaves it. The captures of the last run are kept beside
// its data root.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::Picture;
using picturewalk::WaitUntil;

// The alarm history's first row, its time cell; a row of the pump trace.
constexpr int kTimeLeft = 210, kTimeRight = 350, kFirstRowTop = 52, kFirstRowBottom = 66;
constexpr int kTraceRowX = 400, kTraceRowY = 287;
// The vertical scroll bars of the two lists at the right: their tops and
// bottoms, where the arrow buttons are.
constexpr int kHistoryBarTop = 34, kHistoryBarBottom = 200, kTraceBarTop = 228, kTraceBarBottom = 394;
constexpr uint32_t kFace = 0xC0C0C0;

// History's lists are there: the headers of the alarm history and of the
// pump trace.
bool HistoryShown(const Picture& p) { return p.At(30, 42) == kFace && p.At(30, 236) == kFace; }
// Main: its alarm window's header where History lists the trace, and the
// screen's background beside the level gauge where History has a bar.
bool MainShown(const Picture& p) { return p.At(400, 258) == kFace && p.At(782, 120) == 0xF0F0F0u; }

// A list's scroll bar is drawn: the glyphs of both its arrow buttons.
bool BarShown(const Picture& p, int top, int bottom) {
    const auto glyph = [&](int from, int to) {
        int dark = 0;
        for (int y = from; y < to; ++y)
            for (int x = 781; x < 788; ++x) dark += p.At(x, y) == 0u;
        return dark >= 3;
    };
    return glyph(top + 4, top + 12) && glyph(bottom - 10, bottom - 2);
}

// The pixels of a rectangle, row by row.
std::vector<uint32_t> Area(const Picture& p, int left, int top, int right, int bottom) {
    std::vector<uint32_t> out;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) out.push_back(p.At(x, y));
    return out;
}
bool HasText(const Picture& p, int left, int top, int right, int bottom) {
    int dark = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) dark += p.At(x, y) == 0u;
    return dark > 10;
}

bool TopRowShown(const Picture& p) { return HasText(p, kTimeLeft, kFirstRowTop, kTimeRight, kFirstRowBottom); }

class HistoryMonitorWalk : public picturewalk::PlantWalk {
protected:
    HistoryMonitorWalk() : PlantWalk("historymonitor", kW, kH) {}
};

TEST_F(HistoryMonitorWalk, HistoryFillsAgainKeepsItsBarsAndLetsF1Through) {
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;
    // Half a minute of pump events: a list that fills one row a tick for
    // a while, longer than its window.
    const auto pumpStops = [&] { return Count(runtime.Output(), "ALARM OFF : Feed pump running"); };
    ASSERT_TRUE(WaitUntil([&] { return pumpStops() >= 30; }, 120s)) << runtime.Output();

    // History by F2, left with F1 as soon as its first row shows: its lists
    // are still filling.
    m_operator->Key(XK_F2);
    Picture first;
    ASSERT_TRUE(WaitUntil(
        [&] {
            first = Shot("history-first");
            return HistoryShown(first) && TopRowShown(first);
        },
        30s))
        << "History did not list its first row";
    m_operator->Key(XK_F1);
    ASSERT_TRUE(WaitUntil([&] { return MainShown(Shot("main-back")); }, 30s)) << "F1 on History did not open Main";
    // The log's writer stores its events a few seconds behind: a quarter
    // of a minute of newer events.
    const size_t stops = pumpStops();
    ASSERT_TRUE(WaitUntil([&] { return pumpStops() >= stops + 8; }, 90s)) << runtime.Output();

    // Opened again it lists the newer events: its first row is another.
    const std::vector<uint32_t> firstRow = Area(first, kTimeLeft, kFirstRowTop, kTimeRight, kFirstRowBottom);
    m_operator->Key(XK_F2);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Picture p = Shot("history-again");
            return HistoryShown(p) && TopRowShown(p) &&
                   Area(p, kTimeLeft, kFirstRowTop, kTimeRight, kFirstRowBottom) != firstRow;
        },
        30s))
        << "History shows the rows of its first visit";

    // Both lists overflow and show their bars, which stay where the click
    // into the trace repaints the screen under them.
    const auto barsShown = [](const Picture& p) {
        return BarShown(p, kHistoryBarTop, kHistoryBarBottom) && BarShown(p, kTraceBarTop, kTraceBarBottom);
    };
    ASSERT_TRUE(WaitUntil([&] { return barsShown(Shot("history-bars")); }, 30s));
    // The field chooser, by a right click on the alarm history's header,
    // takes the keys: Escape closes it, and the screen repainted where it
    // was leaves the lists their bars.
    constexpr int kChooserCaptionX = 450, kChooserCaptionY = 141;
    m_operator->ClickButton(300, 42, 3);
    EXPECT_TRUE(WaitUntil([&] { return Shot("chooser").At(kChooserCaptionX, kChooserCaptionY) == 0x000080u; }, 10s))
        << "no field chooser";
    m_operator->Key(XK_Escape);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Picture p = Shot("chooser-closed");
            return p.At(kChooserCaptionX, kChooserCaptionY) != 0x000080u && barsShown(p);
        },
        10s))
        << "the chooser stayed or took a scroll bar with it";

    m_operator->Click(kTraceRowX, kTraceRowY);
    // The trace's row takes the focus mark: its dotted frame's top line,
    // every other pixel dark, above the row's text.
    const auto focusMarked = [&](const Picture& p) {
        for (int y = kTraceRowY - 11; y <= kTraceRowY - 4; ++y) {
            int dark = 0;
            for (int x = 100; x < 160; ++x) {
                const uint32_t c = p.At(x, y);
                dark += ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 3 * 0x60;
            }
            if (dark > 20 && dark < 40) return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitUntil([&] { return focusMarked(Shot("trace-clicked")); }, 10s)) << "the trace took no focus";
    EXPECT_TRUE(WaitUntil([&] { return barsShown(Shot("trace-focused")); }, 10s)) << "a list's scroll bar is gone";

    // F1 with the trace's keys opens Main.
    m_operator->Key(XK_F1);
    EXPECT_TRUE(WaitUntil([&] { return MainShown(Shot("main-from-trace")); }, 30s))
        << "F1 did nothing while the trace had the keys";

    // The chooser left open goes with History when its foot bar's link
    // opens Main (History stays loaded out of sight), and History opened
    // again shows it closed.
    m_operator->Key(XK_F2);
    ASSERT_TRUE(WaitUntil([&] { return HistoryShown(Shot("history-third")); }, 30s));
    m_operator->ClickButton(300, 42, 3);
    EXPECT_TRUE(
        WaitUntil([&] { return Shot("chooser-again").At(kChooserCaptionX, kChooserCaptionY) == 0x000080u; }, 10s))
        << "no field chooser";
    m_operator->Click(BarX(0, 3), kBarY + 8);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Picture p = Shot("main-by-link");
            return MainShown(p) && p.At(kChooserCaptionX, kChooserCaptionY) != 0x000080u;
        },
        30s))
        << "the chooser stayed over Main";
    m_operator->Key(XK_F2);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Picture p = Shot("history-after-chooser");
            return HistoryShown(p) && p.At(kChooserCaptionX, kChooserCaptionY) != 0x000080u;
        },
        30s))
        << "the chooser came back with History";

    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

}  // namespace
