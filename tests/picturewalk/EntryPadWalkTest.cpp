// The entry pads that buttons' Variable commands open, on the SDL2 display
// of a virtual X server of the test's own, in samples/Plant: the Main
// screen's set point button opens the number pad of the level set point
// (limits 5 and 95), and the copy's Main gets a text pad button on the
// project's status text (at most 8 characters), a number pad button with a
// shortcut key on the screen's own start counter (0 to 10) and an object
// whose script runs the set point's command with ExecuteCommand. Each pad is
// seen on top of Main, a typed value is written, Escape writes nothing and a
// value past a limit is refused with its text; a stop signal ends the
// program while a pad is open. Twice on one copy: the second start reads the
// compiled screens. The captures of the last run are kept beside its
// data root.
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
using picturewalk::WaitUntil;

// Where the buttons are (Main's coordinates; the window shows Main at kTop).
struct Spot {
    int x, y;
};
constexpr Spot kSetpointButton{30, 352}, kTextButton{355, 350}, kLocalButton{455, 350}, kScriptButton{555, 350};

// The test's objects on the copy's Main, over the trend, and the handlers
// that print every value written.
const char kTestObjects[] =
    "    <child>\n      <object>Button</object>\n"
    "      <type x=\"310\" y=\"320\" width=\"90\" height=\"60\" fill=\"rgb(224,224,224)\" "
    "stroke=\"rgb(0,0,0)\">normal</type>\n      <Mechanic>0</Mechanic>\n"
    "      <Commands n0=\"&lt;CommandType variable=&quot;StatusText&quot; action=&quot;6&quot; "
    "chars=&quot;8&quot;&gt;Variable&lt;/CommandType&gt;\"/>\n"
    "      <Name>TextPadButton</Name>\n      <text>Text</text>\n    </child>\n"
    "    <child>\n      <object>Button</object>\n"
    "      <type x=\"410\" y=\"320\" width=\"90\" height=\"60\" fill=\"rgb(224,224,224)\" "
    "stroke=\"rgb(0,0,0)\">normal</type>\n      <Mechanic>0</Mechanic>\n"
    "      <Commands n0=\"&lt;CommandType variable=&quot;StartPresses&quot; action=&quot;7&quot; min=&quot;0&quot; "
    "max=&quot;10&quot;&gt;Variable&lt;/CommandType&gt;\"/>\n"
    "      <KeyCode VirtualKey=\"0\" EnableShortcut=\"1\">120</KeyCode>\n"
    "      <Name>LocalPadButton</Name>\n      <text>Local</text>\n    </child>\n"
    "    <child>\n      <object>base</object>\n"
    "      <type x=\"510\" y=\"320\" width=\"90\" height=\"60\" fill=\"rgb(255,224,160)\" "
    "stroke=\"rgb(0,0,0)\">rect</type>\n      <Name>ScriptPad</Name>\n"
    "      <ScriptCode OutLog=\"0\" OutPrinter=\"0\">Sub Click()\n"
    "  Debug.Print \"executed \" &amp; UIInterface.ExecuteCommand(\"&lt;CommandType variable=\"\"LevelSetpoint\"\" "
    "action=\"\"7\"\" min=\"\"5\"\" max=\"\"95\"\"&gt;Variable&lt;/CommandType&gt;\")\nEnd Sub\n"
    "Sub OnLevelSetpointChanged(ByRef value As Variant)\n  Debug.Print \"Setpoint: \" &amp; value\nEnd Sub\n"
    "Sub OnStatusTextChanged(ByRef value As Variant)\n  Debug.Print \"Status: \" &amp; value\nEnd Sub\n"
    "</ScriptCode>\n      <EventVarList n0=\"LevelSetpoint\" n1=\"StatusText\"/>\n    </child>\n";

class EntryPadWalk : public picturewalk::PlantWalk {
protected:
    EntryPadWalk() : PlantWalk("entrypads", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path main = m_project / "RESOURCES" / "Plant" / "Main.hmiscr";
        std::string text = Read(main);
        const size_t end = text.find("  </ListSynopticDraw>");
        ASSERT_NE(end, std::string::npos);
        text.insert(end, kTestObjects);
        std::ofstream(main, std::ios::binary) << text;
    }

    static int Differing(const picturewalk::Picture& a, const picturewalk::Picture& b) {
        int differ = 0;
        for (int y = kTop; y < kTop + 396; ++y)
            for (int x = 0; x < kW; ++x) differ += a.At(x, y) != b.At(x, y);
        return differ;
    }
    // The operator's act opens a pad over Main: a large part of the screen
    // changes at once (the live plant changes far less).
    bool Opens(const std::function<void()>& act, const std::string& name) {
        const picturewalk::Picture before = picturewalk::Capture(m_x->Get(), kW, kH);
        act();
        return WaitUntil(
            [&] {
                m_pad = Shot(name);
                return Differing(m_pad, before) > kPadPixels;
            },
            15s);
    }
    // The pad has gone: the screen no longer shows what it showed open.
    bool Gone(std::chrono::milliseconds within = 15s) {
        return WaitUntil([&] { return Differing(picturewalk::Capture(m_x->Get(), kW, kH), m_pad) > kPadPixels; },
                         within);
    }
    picturewalk::Picture m_pad;
    static constexpr int kPadPixels = 40000;
    void Click(Spot s) { m_operator->Click(s.x, kTop + s.y); }
    void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
    }
};

TEST_F(EntryPadWalk, VariableCommandsOpenThePadsOnTopOfTheScreen) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        const std::string tag = run == 0 ? "first-" : "second-";
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, tag));
        RuntimeProcess& runtime = *started;
        ASSERT_TRUE(runtime.WaitFor("Communication established", 60s)) << runtime.Output();

        // The sample's set point button: 4, 0, Enter writes 40.
        const auto click = [&](Spot s) { return [this, s] { Click(s); }; };
        ASSERT_TRUE(Opens(click(kSetpointButton), tag + "setpoint-pad")) << runtime.Output();
        Type("40");
        Shot(tag + "setpoint-typed");
        m_operator->Key(XK_Return);
        EXPECT_TRUE(runtime.WaitFor("Setpoint: 40", 30s)) << runtime.Output();
        ASSERT_TRUE(Gone());

        // 7 and Escape write nothing; 99 is past the limit: its text, and
        // the pad stays open until Escape.
        ASSERT_TRUE(Opens(click(kSetpointButton), tag + "setpoint-pad-escape"));
        Type("7");
        m_operator->Key(XK_Escape);
        ASSERT_TRUE(Gone());
        ASSERT_TRUE(Opens(click(kSetpointButton), tag + "setpoint-pad-limit"));
        Type("99");
        // Enter shows the range message box over the pad; Enter answers it.
        const auto refused = [&](const std::string& text, const std::string& shot) {
            const picturewalk::Picture pad = picturewalk::Capture(m_x->Get(), kW, kH);
            m_operator->Key(XK_Return);
            const bool shown = WaitUntil([&] { return Differing(Shot(shot), pad) > 5000; }, 15s);
            return shown && WaitUntil(
                                [&] {
                                    if (runtime.Output().find(text) != std::string::npos) return true;
                                    m_operator->Key(XK_Return);
                                    return runtime.WaitFor(text, 2s);
                                },
                                30s);
        };
        EXPECT_TRUE(refused("Please enter a number between 5 and 95.", tag + "setpoint-refused")) << runtime.Output();
        ASSERT_FALSE(Gone(3s)) << "the pad closed after the refusal";
        Shot(tag + "setpoint-pad-after-refusal");
        m_operator->Key(XK_Escape);
        ASSERT_TRUE(Gone());

        // The same command from an object's script: 3, 0, Enter.
        ASSERT_TRUE(Opens(click(kScriptButton), tag + "script-pad")) << runtime.Output();
        Type("30");
        m_operator->Key(XK_Return);
        EXPECT_TRUE(runtime.WaitFor("Setpoint: 30", 30s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("executed True", 30s)) << runtime.Output();
        ASSERT_TRUE(Gone());

        // The text pad on the project's status text: at most 8 characters.
        ASSERT_TRUE(Opens(click(kTextButton), tag + "text-pad")) << runtime.Output();
        Type("abcdefghij");
        Shot(tag + "text-typed");
        m_operator->Key(XK_Return);
        EXPECT_TRUE(runtime.WaitFor("Status: abcdefgh", 30s)) << runtime.Output();
        ASSERT_TRUE(Gone());
        ASSERT_TRUE(Opens(click(kTextButton), tag + "text-pad-escape"));
        Type("zz");
        m_operator->Key(XK_Escape);
        ASSERT_TRUE(Gone());

        // The screen's own counter by its button's shortcut key: 7, Enter;
        // 11 is past its limit.
        ASSERT_TRUE(Opens([&] { m_operator->Key(XK_F9); }, tag + "local-pad")) << runtime.Output();
        Type("7");
        m_operator->Key(XK_Return);
        EXPECT_TRUE(runtime.WaitFor("Start presses: 7", 30s)) << runtime.Output();
        ASSERT_TRUE(Gone());
        ASSERT_TRUE(Opens(click(kLocalButton), tag + "local-pad-limit"));
        Type("11");
        EXPECT_TRUE(refused("Please enter a number between 0 and 10.", tag + "local-refused")) << runtime.Output();
        m_operator->Key(XK_Escape);
        ASSERT_TRUE(Gone());
        // What Escape left: the set point's pad, opened after them, writes
        // first.
        ASSERT_TRUE(Opens(click(kSetpointButton), tag + "setpoint-pad-last"));
        Type("60");
        m_operator->Key(XK_Return);
        EXPECT_TRUE(runtime.WaitFor("Setpoint: 60", 30s)) << runtime.Output();
        {
            const std::string out = runtime.Output();
            for (const char* never : {"Setpoint: 7\n", "Setpoint: 99", "Status: abcdefghi", "Status: zz",
                                      "Start presses: 11", "ERROR: AddressSanitizer"})
                EXPECT_EQ(out.find(never), std::string::npos) << never << "\n" << out;
        }

        // A stop signal while a pad is open ends the program in order: the
        // button's pad on the first start, the script's on the second.
        ASSERT_TRUE(Gone());
        ASSERT_TRUE(Opens(click(run == 0 ? kSetpointButton : kScriptButton), tag + "pad-at-stop"));
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    }
}

// The screens' links keep their F keys while a pad is open over Main: the
// keys pressed in the pad leave the screen as it is, and once the pad is
// gone Main's link opens Monitor and Monitor's leads back to Main.
TEST_F(EntryPadWalk, FunctionKeysInAPadLeaveTheLinksAnswering) {
    std::optional<RuntimeProcess> mpi, runtime;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, runtime, ""));
    const auto bar = [&] {
        const picturewalk::Picture p = picturewalk::Capture(m_x->Get(), kW, kH);
        std::vector<uint32_t> pixels;
        for (int y = kTop + 398; y < kTop + 430; ++y)
            for (int x = 0; x < kW; ++x) pixels.push_back(p.At(x, y));
        return pixels;
    };
    const auto changes = [&](const std::vector<uint32_t>& from) {
        return WaitUntil(
            [&] {
                const std::vector<uint32_t> now = bar();
                size_t n = 0;
                for (size_t i = 0; i < now.size(); ++i) n += now[i] != from[i];
                return n >= 700;
            },
            10s);
    };
    const KeySym keys[] = {XK_F1, XK_F2, XK_F3, XK_F4, XK_F5, XK_F6, XK_F7, XK_F8, XK_F9, XK_F12};
    for (KeySym key : keys) {
        SCOPED_TRACE(XKeysymToString(key));
        const std::vector<uint32_t> main = bar();
        ASSERT_TRUE(Opens([&] { Click(kSetpointButton); }, "fkey-pad"));
        m_operator->Key(key);
        m_operator->Key(XK_a);
        m_operator->Key(XK_Escape);
        ASSERT_TRUE(Gone()) << runtime->Explain();
        Shot(std::string("fkey-after-") + XKeysymToString(key));
        m_operator->Click(BarX(0, 5), kBarY);
        ASSERT_TRUE(changes(main)) << "Main's link did not open Monitor\n" << runtime->Explain();
        const std::vector<uint32_t> monitor = bar();
        Shot(std::string("fkey-monitor-") + XKeysymToString(key));
        m_operator->Click(BarX(0, 3), kBarY);  // Main, the first of three
        ASSERT_TRUE(changes(monitor)) << "Monitor's link did not lead to Main\n" << runtime->Explain();
        ASSERT_TRUE(WaitUntil([&] { return bar() == main; }, 10s));
    }
}

}  // namespace
