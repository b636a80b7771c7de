// Keys typed at once after a start, with no click before, on the SDL2
// display of a virtual X server of the test's own, in samples/Plant: once
// the start-up's progress box has gone, the main window's screen has the
// keys, with the focus where the screen puts it. Main's Start button is
// given the shortcut F9; the roads: the progress box as it comes, a log-on
// box the start-up asks for, and the XAML Faceplate as the start-up screen.
// All on one copy, so the later starts read the compiled screens.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>

namespace {

using namespace e2e;
using picturewalk::Count;
using picturewalk::WaitUntil;

constexpr int kW = 800, kH = 480;

bool Replace(std::string& text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    if (at == std::string::npos) return false;
    text.replace(at, what.size(), with);
    return true;
}

class StartKeysWalk : public picturewalk::PlantWalk {
protected:
    StartKeysWalk() : PlantWalk("startkeys", kW, kH) {}
    void Edit(const fs::path& file, const std::string& what, const std::string& with) {
        std::string text = Read(file);
        ASSERT_TRUE(Replace(text, what, with)) << what;
        std::ofstream(file, std::ios::binary) << text;
    }
    // The PLC stand-in and the runtime on the display; returns at once.
    void Launch(std::optional<RuntimeProcess>& mpi, std::optional<RuntimeProcess>& runtime) {
        const std::string port = std::to_string(testutil::FreeTcpPort());
        mpi.emplace(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port, "--simulate"});
        ASSERT_TRUE(mpi->WaitFor("MpiService", 30s)) << mpi->Output();
        setenv("SHMI_MPI_PORT", port.c_str(), 1);
        runtime.emplace(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                        std::vector<std::string>{"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(),
                                                 "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder});
        unsetenv("SHMI_MPI_PORT");
        ASSERT_TRUE(runtime->Started());
    }
    void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
    }
};

TEST_F(StartKeysWalk, KeysTypedAtOnceAfterTheStartReachTheScreen) {
    const fs::path screens = m_project / "RESOURCES" / "Plant";
    ASSERT_NO_FATAL_FAILURE(
        Edit(screens / "Main.hmiscr", "<Name>StartButton</Name>",
             "<KeyCode VirtualKey=\"0\" EnableShortcut=\"1\">120</KeyCode><Name>StartButton</Name>"));
    // The Faceplate's Start button opens Main instead.
    ASSERT_NO_FATAL_FAILURE(Edit(screens / "Faceplate.hmiscr",
                                 "&lt;CommandType variable=&quot;PumpStartRequest&quot; action=&quot;0&quot; "
                                 "value=&quot;1&quot;&gt;Variable&lt;/CommandType&gt;",
                                 "&lt;CommandType synoptic=&quot;Main&quot; action=&quot;0&quot;&gt;"
                                 "Synoptic&lt;/CommandType&gt;"));
    const fs::path project = m_project / "Plant.hmiprj";
    const std::string logOn = "<StartupCommands n0=\"&lt;CommandType action=&quot;0&quot; level=&quot;5&quot;&gt;"
                              "Users&lt;/CommandType&gt;\"/>";
    enum Road { kProgressBox, kLogOnBox, kXamlScreen };
    for (const Road road : {kProgressBox, kLogOnBox, kXamlScreen}) {
        const char* names[] = {"the progress box", "a log-on box at start-up", "the XAML Faceplate first"};
        SCOPED_TRACE(names[road]);
        const std::string tag = std::to_string(road) + "-";
        if (road == kLogOnBox)
            ASSERT_NO_FATAL_FAILURE(Edit(project, "ShowTraceBar=\"0\"/>", "ShowTraceBar=\"0\"/>" + logOn));
        if (road == kXamlScreen) {
            ASSERT_NO_FATAL_FAILURE(Edit(project, logOn, ""));
            ASSERT_NO_FATAL_FAILURE(Edit(project, "StartupSynoptic=\"Main\"", "StartupSynoptic=\"Faceplate\""));
        }
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(Launch(mpi, started));
        RuntimeProcess& runtime = *started;
        if (road == kLogOnBox) {
            // The box's caption over the progress box; the user name has
            // the keys.
            ASSERT_TRUE(WaitUntil([&] { return Shot(tag + "logon").At(300, 28) == 0x000080u; }, 120s))
                << runtime.Output();
            Type("operator");
            m_operator->Key(XK_Tab);
            Type("op");
            m_operator->Key(XK_Return);
            ASSERT_TRUE(runtime.WaitFor("User 'Operators\\operator' has logged in", 30s)) << runtime.Output();
        }
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        if (road == kXamlScreen) {
            // The first Tab focuses the first object (the title is hidden);
            // Space presses it: Main shows its alarm window.
            m_operator->Key(XK_Tab);
            m_operator->Key(XK_space);
            EXPECT_TRUE(WaitUntil([&] { return Shot(tag + "main").At(500, 300) == 0u; }, 30s)) << runtime.Output();
        } else {
            m_operator->Key(XK_F9);
            EXPECT_TRUE(runtime.WaitFor("Start presses: 1", 30s)) << runtime.Output();
        }
        Shot(tag + "keys");
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string out = runtime.Output();
        if (road != kXamlScreen) EXPECT_EQ(Count(out, "Start presses: "), 1u) << out;
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    }
}

}  // namespace
