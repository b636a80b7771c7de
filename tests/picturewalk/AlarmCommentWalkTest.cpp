// The comment of Main's alarm window, on the SDL2 display of a virtual X
// server of the test's own, in samples/Plant with the window's "Comment"
// button shown and the pump held stopped (the stand-in without its
// simulation), so that "Feed pump stopped" stays in the list: with the
// simulation the pump's alarms come and go every second, and a clicked row
// goes away with its alarm, taking the selection, and so the button, with it.
// The button waits for a selected row, which stays selected when its alarm
// changes (its comment too); the button and the key M open the
// comment box with the alarm's text in its caption; OK stores the typed
// comment in the alarm's status file, Escape keeps it. Twice on one copy:
// the second start reads the comment back, and M shows it in the box.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>
#include <string>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Replace;
using picturewalk::WaitUntil;

// The first row of Main's alarm window, the bar below the rows (three
// buttons: Ack Sel, Ack All, Comment), and the comment box centred on the
// screen: its caption bar, its edit's first line and its OK button.
constexpr int kRowY = 275, kBarTop = 320, kBarBottom = 335;
// Ack Sel's text from x 306 on: the focused window's mark runs down x 302.
constexpr int kAckSelLeft = 306, kAckSelRight = 460, kCommentLeft = 626, kCommentRight = 776;
constexpr int kCommentX = 700, kCommentY = 327;
constexpr int kCaptionX = 545, kCaptionY = 166, kOkX = 297, kOkY = 304;
constexpr int kEditLeft = 248, kEditRight = 520, kEditTop = 190, kEditBottom = 204;

class AlarmCommentWalk : public picturewalk::PlantWalk {
protected:
    AlarmCommentWalk() : PlantWalk("alarmcomment", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path screen = m_project / "RESOURCES" / "Plant" / "Main.hmiscr";
        std::string text = Read(screen);
        ASSERT_TRUE(Replace(text, "Comment=\"0\"", "Comment=\"1\""));
        std::ofstream(screen, std::ios::binary) << text;
    }
    void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) {
            if (*c == ' ')
                m_operator->Key(XK_space);
            else
                m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
        }
    }
    // A caption drawn in the button text colour (black), not greyed.
    static bool Enabled(const picturewalk::Picture& shot, int left, int right) {
        for (int y = kBarTop; y < kBarBottom; ++y)
            for (int x = left; x < right; ++x)
                if (shot.At(x, y) == 0x000000u) return true;
        return false;
    }
    static bool BoxShows(const picturewalk::Picture& shot) { return shot.At(kCaptionX, kCaptionY) == 0x000080u; }
    // Ink on the edit's first line, past the caret's place at its start:
    // a comment is shown (dark, or white on the selection's blue).
    static int EditInk(const picturewalk::Picture& shot) {
        int n = 0;
        for (int y = kEditTop; y < kEditBottom; ++y)
            for (int x = kEditLeft; x < kEditRight; ++x) n += shot.At(x, y) != 0xFFFFFFu;
        return n;
    }
    // The comments stored in the status files of the copy's alarms.
    std::string StoredComments() {
        std::string all;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(m_project, ec))
            if (entry.path().extension() == ".alr") {
                const std::string text = Read(entry.path());
                for (size_t at = text.find("LastComment=\""); at != std::string::npos;
                     at = text.find("LastComment=\"", at + 1)) {
                    const size_t from = at + 13, to = text.find('"', from);
                    all += "[" + text.substr(from, to - from) + "]";
                }
            }
        return all;
    }
};

TEST_F(AlarmCommentWalk, TheButtonAndTheKeyMCommentTheSelectedAlarm) {
    using namespace std::chrono_literals;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        const std::string tag = run == 0 ? "" : "again-";
        const std::string port = std::to_string(testutil::FreeTcpPort());
        RuntimeProcess mpi(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port});
        ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
        RuntimeProcess runtime(
            m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
            std::vector<std::string>{"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(),
                                     "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder, "SHMI_MPI_PORT=" + port});
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        // The second start takes the alarm's state back from its file.
        if (run == 0) ASSERT_TRUE(runtime.WaitFor("MESSAGE ON : Feed pump stopped", 60s)) << runtime.Output();
        const auto rowShows = [](const picturewalk::Picture& shot) {
            int n = 0;
            for (int x = 300; x < 780; ++x) n += shot.At(x, kRowY) == 0x000000u;
            return n > 200;
        };
        ASSERT_TRUE(WaitUntil([&] { return rowShows(Shot(tag + "row")); }, 60s)) << runtime.Output();
        // Nothing selected: the comment button is greyed and M opens nothing.
        picturewalk::Picture shot = Shot(tag + "unselected");
        EXPECT_FALSE(Enabled(shot, kCommentLeft, kCommentRight));
        EXPECT_FALSE(Enabled(shot, kAckSelLeft, kAckSelRight));
        m_operator->Click(520, kRowY);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const picturewalk::Picture s = Shot(tag + "selected");
                return Enabled(s, kCommentLeft, kCommentRight) && Enabled(s, kAckSelLeft, kAckSelRight);
            },
            30s))
            << "a selected row enables the comment button";
        if (run == 0) {
            // The button: an empty box; the typed comment goes with OK.
            m_operator->Click(kCommentX, kCommentY);
            ASSERT_TRUE(WaitUntil([&] { return BoxShows(Shot("button-box")); }, 30s)) << runtime.Output();
            EXPECT_EQ(EditInk(Shot("button-box")), 0);
            Type("valve checked");
            EXPECT_TRUE(WaitUntil([&] { return EditInk(Shot("button-typed")) > 40; }, 10s));
            m_operator->Click(kOkX, kOkY);
            EXPECT_TRUE(WaitUntil([&] { return !BoxShows(Shot("button-ok")); }, 30s));
            EXPECT_TRUE(WaitUntil([&] { return StoredComments() == "[valve checked]"; }, 30s)) << StoredComments();
            // The commented row stays selected, the button enabled. The key
            // M: the box holds the comment; added to and confirmed with OK.
            EXPECT_TRUE(WaitUntil([&] { return Enabled(Shot("commented"), kCommentLeft, kCommentRight); }, 30s));
            m_operator->Key(XK_m);
            ASSERT_TRUE(WaitUntil([&] { return BoxShows(Shot("key-box")); }, 30s)) << runtime.Output();
            EXPECT_GT(EditInk(Shot("key-box")), 40);
            m_operator->Key(XK_End);
            Type(" again");
            m_operator->Click(kOkX, kOkY);
            EXPECT_TRUE(WaitUntil([&] { return !BoxShows(Shot("key-ok")); }, 30s));
            EXPECT_TRUE(WaitUntil([&] { return StoredComments() == "[valve checked again]"; }, 30s))
                << StoredComments();
        }
        // M again: the box shows the stored comment (read back from the
        // status file after a restart); Escape keeps it as it was.
        m_operator->Key(XK_m);
        ASSERT_TRUE(WaitUntil([&] { return BoxShows(Shot(tag + "escape-box")); }, 30s)) << runtime.Output();
        EXPECT_GT(EditInk(Shot(tag + "escape-box")), 40) << "the stored comment is shown";
        Type("x");
        m_operator->Key(XK_Escape);
        EXPECT_TRUE(WaitUntil([&] { return !BoxShows(Shot(tag + "escaped")); }, 30s));
        EXPECT_EQ(StoredComments(), "[valve checked again]");
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
        EXPECT_EQ(StoredComments(), "[valve checked again]");
    }
}

}  // namespace
