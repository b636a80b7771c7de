// A press on a button that needs a higher level than the operator's, on the
// SDL2 display of a virtual X server of the test's own, in samples/Plant with
// Main's Start button given level 5: the press opens the log-on box, the
// release goes to the box; a wrong password asks again and Escape refuses
// the press; a good log-on runs the button's commands once, at once, with
// the project's setting to carry the operation out after the log-on, and
// not at all without it, and the button is not left pressed. Twice on one
// copy (the setting off on the second start, which reads the compiled
// screens). The captures of the last run are kept beside its data root.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/common/VirtualDisplay.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::Replace;
using picturewalk::WaitUntil;

class LogOnPressWalk : public picturewalk::PlantWalk {
protected:
    LogOnPressWalk() : PlantWalk("logonpress", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path main = m_project / "RESOURCES" / "Plant" / "Main.hmiscr";
        std::string text = Read(main);
        ASSERT_TRUE(Replace(text, "<Name>StartButton</Name>", "<Name AccessLevel=\"5\">StartButton</Name>"));
        std::ofstream(main, std::ios::binary) << text;
    }
    void SetExecCmdOnLogin(bool on) {
        const fs::path file = m_project / "Plant.hmiprj";
        std::string text = Read(file);
        const std::string set = on ? "ExecCmdOnLogin=\"1\"" : "ExecCmdOnLogin=\"0\"";
        ASSERT_TRUE(Replace(text, on ? "ExecCmdOnLogin=\"0\"" : "ExecCmdOnLogin=\"1\"", set) ||
                    text.find(set) != std::string::npos);
        std::ofstream(file, std::ios::binary) << text;
    }
    // Pixels of the log-on box's area that differ from the picture given.
    int BoxDiffers(const picturewalk::Picture& a, const picturewalk::Picture& b) {
        int differ = 0;
        for (int y = 136; y < 344; ++y)
            for (int x = 222; x < 578; ++x) differ += a.At(x, y) != b.At(x, y);
        return differ;
    }
    // Pixels beside and above the box that differ: the alarm window's rows
    // right of it and the alarm banner over it.
    int BehindDiffers(const picturewalk::Picture& a, const picturewalk::Picture& b) {
        int differ = 0;
        const int areas[2][4] = {{12, 34, 660, 70}, {580, 266, 776, 300}};
        for (const auto& r : areas)
            for (int y = r[1]; y < r[3]; ++y)
                for (int x = r[0]; x < r[2]; ++x) differ += a.At(x, y) != b.At(x, y);
        return differ;
    }
    // The Start button's face as drawn now (a pressed one is drawn sunken,
    // its text shifted).
    std::vector<uint32_t> Face() {
        const picturewalk::Picture shot = picturewalk::Capture(m_x->Get(), kW, kH);
        std::vector<uint32_t> face;
        for (int y = kTop + 131; y < kTop + 169; ++y)
            for (int x = 561; x < 679; ++x) face.push_back(shot.At(x, y));
        return face;
    }
    // A press held a moment, as a finger's: the box opens before the
    // release.
    void Press() { m_operator->Drag(kMainStartX, kMainStartY, kMainStartX, kMainStartY); }
    void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
    }
};

TEST_F(LogOnPressWalk, APressThatAskedForALogOnRunsOnceAfterItOrNotAtAll) {
    for (int run = 0; run < 2; ++run) {
        const bool exec = run == 0;
        SCOPED_TRACE(exec ? "first start, carried out after the log-on" : "second start, not carried out");
        const std::string tag = exec ? "exec-" : "noexec-";
        SetExecCmdOnLogin(exec);
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, tag));
        RuntimeProcess& runtime = *started;
        const picturewalk::Picture before = Shot(tag + "before");
        const auto boxShown = [&](const std::string& name) {
            return WaitUntil([&] { return BoxDiffers(Shot(name), before) > 20000; }, 15s);
        };
        const auto boxGone = [&] {
            return WaitUntil([&] { return BoxDiffers(Shot(tag + "after"), before) < 20000; }, 15s);
        };

        // Nobody is logged on: a quick click asks (its release may reach the
        // view while the box is open: one box all the same); a wrong password
        // asks again, and Escape refuses the press.
        m_operator->Click(kMainStartX, kMainStartY);
        ASSERT_TRUE(boxShown(tag + "logon")) << runtime.Output();
        // Behind the box the screen goes on: the pump's alarm comes and goes
        // every second in the banner and in the alarm window beside the box.
        {
            const picturewalk::Picture opened = Shot(tag + "logon-behind");
            EXPECT_TRUE(WaitUntil([&] { return BehindDiffers(Shot(tag + "logon-behind-later"), opened) > 0; }, 10s))
                << "the screen behind the log-on box stood still";
        }
        Type("operator");
        m_operator->Key(XK_Tab);
        Type("wrong");
        m_operator->Key(XK_Return);
        ASSERT_TRUE(boxShown(tag + "logon-again")) << runtime.Output();
        m_operator->Key(XK_Escape);
        ASSERT_TRUE(boxGone()) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("Access to resource 'StartButton", 30s)) << runtime.Output();
        const std::vector<uint32_t> refused = Face();

        // Asked again, the operator logs on: the commands run once at once,
        // or, by the setting, not until the next press.
        Press();
        ASSERT_TRUE(boxShown(tag + "logon-second")) << runtime.Output();
        Type("operator");
        m_operator->Key(XK_Tab);
        Type("op");
        m_operator->Key(XK_Return);
        ASSERT_TRUE(runtime.WaitFor("User 'Operators\\operator' has logged in", 30s)) << runtime.Output();
        ASSERT_TRUE(boxGone()) << runtime.Output();
        if (exec) {
            EXPECT_TRUE(runtime.WaitFor("Start presses: 1", 30s)) << runtime.Output();
        } else {
            EXPECT_TRUE(runtime.WaitFor("Logged on: 'StartButton", 30s)) << runtime.Output();
        }
        const std::vector<uint32_t> loggedOn = Face();
        Shot(tag + "logged-on");
        // The next press: once, whatever the setting.
        Press();
        const std::string next = exec ? "Start presses: 2" : "Start presses: 1";
        EXPECT_TRUE(runtime.WaitFor(next, 30s)) << runtime.Output();
        // Focused and under the pointer, released: as after each press before.
        const std::vector<uint32_t> released = Face();
        Shot(tag + "released");
        EXPECT_TRUE(refused == released) << "the refused press left the button pressed";
        EXPECT_TRUE(loggedOn == released) << "the press after the log-on left the button pressed";
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string out = runtime.Output();
        EXPECT_EQ(Count(out, "Start button pressed"), exec ? 2u : 1u) << out;
        EXPECT_EQ(Count(out, "Start presses: "), exec ? 2u : 1u) << out;
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    }
}

}  // namespace
