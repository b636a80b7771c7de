// The sample's users on the SDL2 display of a virtual X server of the test's
// own, as operators meet them: an unknown name and wrong passwords asked
// again (the third failure held back, no password ever in the log), the
// operator's first log-on changing its expired password, a level too low
// for File > Close refused with the runtime left running, a log-off by each
// road (the menu's Users command, a button's script, the idle time-out
// while the operator is mid-entry in the set-point pad) and the status
// bar's user pane following each change. Twice on one data root: the
// second start logs the operator on with the changed password, kept
// enciphered, and the old one is refused.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/common/VirtualDisplay.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::Replace;
using picturewalk::WaitUntil;

constexpr int kPaneX = 648, kPaneY = 469;
// The Log off item added first to the File menu, and File > Close under it.
constexpr int kFileX = 18, kFileY = 11, kLogOffY = 35, kCloseY = 113;
constexpr int kSetpointX = 620, kSetpointY = kTop + 95;
constexpr char kNewPassword[] = "Vq7kz";

class UsersWalk : public picturewalk::PlantWalk {
protected:
    UsersWalk() : PlantWalk("users", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path dir = m_project / "RESOURCES" / "Plant";
        // The operator's password has to be changed at the first log-on, and
        // a few idle seconds log it off.
        const fs::path project = m_project / "Plant.hmiprj";
        std::string text = Read(project);
        ASSERT_TRUE(Replace(text, "<Name Password=\"op\" ",
                            "<Name Password=\"op\" MustChangePassword=\"1\" AutoLogoffSecsTimeout=\"6\" "));
        std::ofstream(project, std::ios::binary) << text;
        // File > Log off: the Users command's log-off.
        const fs::path menu = dir / "Main.hmimenu";
        text = Read(menu);
        ASSERT_TRUE(Replace(text, "<popup><type caption=\"Shift",
                            "<popup><type caption=\"Log &amp;off\">0</type><CommandList n0=\"&lt;CommandType "
                            "action=&quot;1&quot;&gt;Users&lt;/CommandType&gt;\"/></popup>\n        "
                            "<popup><type caption=\"Shift"));
        std::ofstream(menu, std::ios::binary) << text;
        // Main's Start button logs the user off from its script as well.
        const fs::path main = dir / "Main.hmiscr";
        text = Read(main);
        ASSERT_TRUE(Replace(text, "  Debug.Print \"Start button pressed\"\n",
                            "  Debug.Print \"Start button pressed\"\n"
                            "  Debug.Print \"Logged off: \" &amp; UIInterface.LogoffActiveUser()\n"));
        std::ofstream(main, std::ios::binary) << text;
    }
    void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
    }
    // Pixels of an area that differ between two pictures.
    static int Differs(const picturewalk::Picture& a, const picturewalk::Picture& b, int x0, int y0, int x1, int y1) {
        int differ = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) differ += a.At(x, y) != b.At(x, y);
        return differ;
    }
    // The user pane's right end: the grey figure while nobody is logged on,
    // the end of the name beside the figure while someone is.
    static int PaneDiffers(const picturewalk::Picture& a, const picturewalk::Picture& b) {
        return Differs(a, b, 638, 461, 658, 479);
    }
    // The log-on and password boxes open over the middle of the screen.
    bool BoxShown(const std::string& name) {
        return WaitUntil([&] { return Differs(Shot(name), m_plain, 222, 136, 578, 344) > 20000; }, 15s);
    }
    bool BoxGone(const std::string& name) {
        return WaitUntil([&] { return Differs(Shot(name), m_plain, 222, 136, 578, 344) < 20000; }, 15s);
    }
    bool PaneShowsNobody(const std::string& name) {
        return WaitUntil([&] { return PaneDiffers(Shot(name), m_nobody) == 0; }, 15s);
    }
    bool PaneShowsSomeone(const std::string& name) {
        return WaitUntil([&] { return PaneDiffers(Shot(name), m_nobody) > 20; }, 15s);
    }
    void OpenLogOnAtPane(const std::string& name) {
        m_operator->Click(kPaneX, kPaneY);
        m_operator->Click(kPaneX, kPaneY);
        ASSERT_TRUE(BoxShown(name));
    }
    void Credentials(const char* user, const char* password) {
        Type(user);
        m_operator->Key(XK_Tab);
        Type(password);
        m_operator->Key(XK_Return);
    }
    // The screen once two captures a moment apart agree over the box.
    picturewalk::Picture Settled(const std::string& name) {
        picturewalk::Picture last = Shot(name);
        WaitUntil(
            [&] {
                const picturewalk::Picture now = Shot(name);
                const bool same = Differs(now, last, 222, 146, 578, 334) == 0;
                last = now;
                return same;
            },
            15s);
        return last;
    }
    picturewalk::Picture m_plain, m_nobody;
};

TEST_F(UsersWalk, EachUserLogsOnAndOffByEveryRoadAndAChangedPasswordIsKept) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start on the same data root");
        const std::string tag = run == 0 ? "first-" : "second-";
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, tag));
        RuntimeProcess& runtime = *started;
        m_plain = m_nobody = Shot(tag + "nobody");

        if (run == 1) {
            // The old password is refused, the changed one logs on without
            // asking for another.
            ASSERT_NO_FATAL_FAILURE(OpenLogOnAtPane(tag + "logon"));
            Credentials("operator", "op");
            EXPECT_TRUE(runtime.WaitFor("Login failed. User 'operator'", 30s)) << runtime.Output();
            Credentials("operator", kNewPassword);
            ASSERT_TRUE(runtime.WaitFor("User 'Operators\\operator' has logged in", 30s)) << runtime.Output();
            EXPECT_TRUE(BoxGone(tag + "logged-on")) << "a password box opened for a password already changed";
            EXPECT_TRUE(PaneShowsSomeone(tag + "pane-operator"));
            m_operator->Click(kFileX, kFileY);
            m_operator->Click(45, kLogOffY);
            EXPECT_TRUE(runtime.WaitFor("User 'Operators\\operator' has logged out", 30s)) << runtime.Output();
            EXPECT_TRUE(PaneShowsNobody(tag + "pane-nobody"));
        } else {
            // An unknown name, then the operator's wrong password twice: each
            // asks again; the third failure is said once more after a pause.
            ASSERT_NO_FATAL_FAILURE(OpenLogOnAtPane(tag + "logon"));
            Credentials("nobody", "secret1");
            ASSERT_TRUE(runtime.WaitFor("Login failed. User 'nobody'", 30s)) << runtime.Output();
            ASSERT_TRUE(BoxShown(tag + "logon-again"));
            Credentials("operator", "secret2");
            ASSERT_TRUE(
                WaitUntil([&] { return Count(runtime.Output(), "System : Login failed. User 'operator'") >= 1; }, 30s))
                << runtime.Output();
            ASSERT_TRUE(BoxShown(tag + "logon-second"));
            Credentials("operator", "secret3");
            // The third is held back a few seconds with the box closed: a
            // double click on the user pane meanwhile is not taken (it once
            // opened a second log-on box inside the pause, which held the
            // third failure's record back until that box closed).
            ASSERT_TRUE(BoxGone(tag + "third-pause"));
            m_operator->Click(kPaneX, kPaneY);
            m_operator->Click(kPaneX, kPaneY);
            ASSERT_TRUE(
                WaitUntil([&] { return Count(runtime.Output(), "System : Login failed. User 'operator'") >= 2; }, 30s))
                << runtime.Output();
            ASSERT_TRUE(BoxShown(tag + "logon-third"));
            EXPECT_EQ(runtime.Output().find("has logged in"), std::string::npos) << runtime.Output();

            // The right one: the expired password must be changed first.
            // Refused, the operator stays logged on with it, and is asked
            // again at the next log-on.
            Credentials("operator", "op");
            ASSERT_TRUE(runtime.WaitFor("User 'Operators\\operator' has logged in", 30s)) << runtime.Output();
            ASSERT_TRUE(BoxShown(tag + "expired-first"));
            m_operator->Key(XK_Escape);
            EXPECT_TRUE(runtime.WaitFor("The user 'operator' refused to change the password", 30s)) << runtime.Output();
            ASSERT_TRUE(BoxGone(tag + "expired-refused"));
            EXPECT_TRUE(PaneShowsSomeone(tag + "pane-refused"));
            m_operator->Click(kPaneX, kPaneY);
            m_operator->Click(kPaneX, kPaneY);
            EXPECT_TRUE(runtime.WaitFor("User 'Operators\\operator' has logged out", 30s)) << runtime.Output();
            EXPECT_TRUE(PaneShowsNobody(tag + "pane-logged-off"));
            ASSERT_NO_FATAL_FAILURE(OpenLogOnAtPane(tag + "logon-operator"));
            Credentials("operator", "op");
            ASSERT_TRUE(WaitUntil(
                [&] { return Count(runtime.Output(), "System : User 'Operators\\operator' has logged in") >= 2; }, 30s))
                << runtime.Output();
            ASSERT_TRUE(BoxShown(tag + "expired"));
            const picturewalk::Picture expired = Settled(tag + "expired");
            // Two entries that differ, and two empty ones: each is said, and
            // the box asks again with both entries emptied.
            for (const char* entries : {"differ", "empty"}) {
                SCOPED_TRACE(entries);
                if (std::string(entries) == "differ")
                    Credentials("abcd", "abce");
                else
                    m_operator->Key(XK_Return);
                EXPECT_TRUE(
                    WaitUntil([&] { return Differs(Shot(tag + entries), expired, 258, 180, 542, 300) > 5000; }, 15s))
                    << "the bad new password was not said";
                m_operator->Key(XK_Return);
                EXPECT_TRUE(WaitUntil(
                    [&] { return Differs(Shot(tag + entries + "-again"), expired, 222, 146, 578, 334) < 200; }, 15s))
                    << "the password box did not ask again, empty";
            }
            Credentials(kNewPassword, kNewPassword);
            ASSERT_TRUE(BoxGone(tag + "password-changed")) << runtime.Output();
            EXPECT_TRUE(PaneShowsSomeone(tag + "pane-operator"));
            const picturewalk::Picture operatorPane = Shot(tag + "pane-operator");

            // File > Close needs the administrator: the operator is asked,
            // cancels, and the runtime goes on with the operator logged on.
            m_operator->Click(kFileX, kFileY);
            m_operator->Click(45, kCloseY);
            ASSERT_TRUE(BoxShown(tag + "close-asks"));
            m_operator->Key(XK_Escape);
            ASSERT_TRUE(BoxGone(tag + "close-refused"));
            EXPECT_EQ(PaneDiffers(Shot(tag + "close-refused-pane"), operatorPane), 0);
            EXPECT_EQ(Count(runtime.Output(), "System : User 'Operators\\operator' has logged out"), 1u)
                << runtime.Output();

            // File > Log off: the menu's road.
            m_operator->Click(kFileX, kFileY);
            m_operator->Click(45, kLogOffY);
            EXPECT_TRUE(WaitUntil(
                [&] { return Count(runtime.Output(), "System : User 'Operators\\operator' has logged out") >= 2; },
                30s))
                << runtime.Output();
            EXPECT_TRUE(PaneShowsNobody(tag + "pane-menu-logoff"));

            // The engineer logs on and a button's script logs it off.
            ASSERT_NO_FATAL_FAILURE(OpenLogOnAtPane(tag + "logon-engineer"));
            Credentials("engineer", "eng");
            ASSERT_TRUE(runtime.WaitFor("User 'Engineers\\engineer' has logged in", 30s)) << runtime.Output();
            EXPECT_TRUE(PaneShowsSomeone(tag + "pane-engineer"));
            m_operator->Click(kMainStartX, kMainStartY);
            EXPECT_TRUE(runtime.WaitFor("User 'Engineers\\engineer' has logged out", 30s)) << runtime.Output();
            EXPECT_TRUE(runtime.WaitFor("Logged off: True", 30s)) << runtime.Output();
            EXPECT_TRUE(PaneShowsNobody(tag + "pane-script-logoff"));

            // Maintenance, the third user, logs on and off at the pane.
            ASSERT_NO_FATAL_FAILURE(OpenLogOnAtPane(tag + "logon-maintenance"));
            Credentials("maintenance", "maint");
            ASSERT_TRUE(runtime.WaitFor("User 'Engineers\\maintenance' has logged in", 30s)) << runtime.Output();
            EXPECT_TRUE(PaneShowsSomeone(tag + "pane-maintenance"));
            m_operator->Click(kPaneX, kPaneY);
            m_operator->Click(kPaneX, kPaneY);
            EXPECT_TRUE(runtime.WaitFor("User 'Engineers\\maintenance' has logged out", 30s)) << runtime.Output();
            EXPECT_TRUE(PaneShowsNobody(tag + "pane-maintenance-off"));

            // The operator's few idle seconds end while a set point is half
            // typed: the pane shows nobody, the pad stays with what was
            // typed, and its Enter writes it (the entry needs no level).
            ASSERT_NO_FATAL_FAILURE(OpenLogOnAtPane(tag + "logon-operator-again"));
            Credentials("operator", kNewPassword);
            ASSERT_TRUE(WaitUntil(
                [&] { return Count(runtime.Output(), "System : User 'Operators\\operator' has logged in") >= 3; }, 30s))
                << runtime.Output();
            EXPECT_TRUE(BoxGone(tag + "operator-again")) << "the changed password was asked for again";
            const auto padOpen = [&] { return Shot(tag + "pad").At(508, 48) == 0x000080u; };
            m_operator->Click(kSetpointX, kSetpointY);
            ASSERT_TRUE(WaitUntil(padOpen, 15s));
            m_operator->Key(XK_3);
            EXPECT_TRUE(WaitUntil(
                [&] { return Count(runtime.Output(), "System : User 'Operators\\operator' has logged out") >= 3; },
                60s))
                << runtime.Output();
            EXPECT_TRUE(PaneShowsNobody(tag + "pane-timed-out"));
            EXPECT_TRUE(padOpen()) << "the time-out closed the pad";
            m_operator->Key(XK_0);
            m_operator->Key(XK_Return);
            EXPECT_TRUE(WaitUntil([&] { return !padOpen(); }, 15s));
            Shot(tag + "setpoint-30");
        }

        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string out = runtime.Output();
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
        // No password typed or stored is in the log.
        for (const char* secret : {"secret1", "secret2", "secret3", "abcd", "abce", kNewPassword, "\"op\""})
            EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in the log:\n" << out;
        if (run == 0) {
            // The changed password is kept beside the project, enciphered.
            const fs::path passwords = m_project / "plant.uxp";
            ASSERT_TRUE(fs::exists(passwords));
            EXPECT_EQ(Read(passwords).find(kNewPassword), std::string::npos) << "the password is stored in the clear";
        }
    }
}

}  // namespace
