// A finger dragged over the rows of Main's alarm window, on the SDL2 display
// of a virtual X server of the test's own, in samples/Plant with gestures on
// and four more alarms that come on at once (the set point's checks, more
// rows than the window shows): the rows follow the finger up and back down,
// as the window's vertical bar shows. (The press of a drag is still a press
// on its row: it opens or closes the row's help line as a click does.)
// Twice on one copy. The captures of the last run are kept beside its data
// root.
#include <gtest/gtest.h>

#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>
#include <string>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Replace;
using picturewalk::WaitUntil;

// Main's alarm window (300, 224, 490 x 86): the rows below its header, the
// list's vertical bar along its right edge, from the header's top.
constexpr int kRowsTop = kTop + 242, kRowsBottom = kTop + 294;
constexpr int kBarX = 783, kBarTop = kTop + 226, kArrow = 13;

std::string Check(int n) {
    return "<Alarm><Name Variable=\"LevelSetpoint\" Area=\"Tank\" Enabled=\"1\">SetpointCheck" + std::to_string(n) +
           "</Name><ThresholdList><Threshold><Name Title=\"Set point check " + std::to_string(n) +
           "\">On</Name><Execution Condition=\"0\" Threshold=\"1\" Severity=\"1\"/>"
           "<Style Log=\"0\" SupportAck=\"1\" SupportReset=\"0\" BeepEnabled=\"0\"/></Threshold></ThresholdList>"
           "</Alarm>";
}

class AlarmDragWalk : public picturewalk::PlantWalk {
protected:
    AlarmDragWalk() : PlantWalk("alarmdrag", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path project = m_project / "Plant.hmiprj";
        std::string text = Read(project);
        ASSERT_TRUE(Replace(text, "<CLSID>", "<MouseGestures MouseGestureSpeed=\"50\">1</MouseGestures><CLSID>"));
        std::ofstream(project, std::ios::binary) << text;
        const fs::path alarms = m_project / "Plant.hmialr";
        text = Read(alarms);
        ASSERT_TRUE(Replace(text, "</AlarmList>", Check(1) + Check(2) + Check(3) + Check(4) + "</AlarmList>"));
        std::ofstream(alarms, std::ios::binary) << text;
    }
    // Where the bar's thumb begins below its up arrow (0 at the top), -1
    // while the window shows no bar. The thumb is a raised face: its top
    // edge is the first white line of the track.
    int Thumb(const picturewalk::Picture& shot) {
        if (shot.At(kBarX, kRowsTop + 2) == 0x000000u) return -1;
        for (int y = kBarTop + kArrow; y < kRowsBottom - kArrow; ++y)
            if (shot.At(kBarX, y) == 0xFFFFFFu) return y - kBarTop - kArrow;
        return -1;
    }
};

TEST_F(AlarmDragWalk, TheRowsFollowAFingerUpAndBackDown) {
    using namespace std::chrono_literals;
    // Twice on one copy: the second start reads what the first compiled.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        const std::string tag = run == 0 ? "" : "again-";
        std::optional<RuntimeProcess> mpi, runtime;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, runtime, tag));
        if (run == 0) ASSERT_TRUE(runtime->WaitFor("ALARM ON : Set point check 4", 60s)) << runtime->Output();
        ASSERT_TRUE(WaitUntil([&] { return Thumb(Shot(tag + "bar")) == 0; }, 30s)) << "the bar shows at the top";
        // Finger up over the rows: they follow it, and a quick flick goes on.
        m_operator->Drag(560, kRowsBottom - 6, 560, kRowsTop + 4);
        EXPECT_TRUE(WaitUntil([&] { return Thumb(Shot(tag + "dragged-up")) > 0; }, 10s));
        // And back down to the top.
        m_operator->Drag(560, kRowsTop + 4, 560, kRowsBottom - 6);
        m_operator->Drag(560, kRowsTop + 4, 560, kRowsBottom - 6);
        EXPECT_TRUE(WaitUntil([&] { return Thumb(Shot(tag + "dragged-down")) == 0; }, 10s));
        runtime->Signal(SIGTERM);
        EXPECT_EQ(runtime->WaitExit(120s), 0) << runtime->Output();
    }
}

}  // namespace
