// A web client operating the screens of a project and of its child project
// through the network server in process: the copies' screen commands
// navigate the client, and each screen opens from the project its command
// named (a child's prefix, a child's own screen, back to the parent's).
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/network/ClientStation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using testutil::WaitUntil;

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// A screen of that size with one button per screen command along its top.
std::string Screen(int w, int h, const std::vector<std::string>& commands) {
    std::string objects;
    int x = 0;
    for (const std::string& attributes : commands) {
        std::string command = "<CommandType " + attributes + ">Synoptic</CommandType>";
        std::string escaped;
        for (char c : command)
            escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
        objects += "<child><object>Button</object><type x=\"" + std::to_string(x) +
                   "\" y=\"0\" width=\"30\" height=\"30\">normal</type><Mechanic>0</Mechanic><Commands n0=\"" +
                   escaped + "\"/></child>";
        x += 30;
    }
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n<General ID=\"1\" SizeX=\"" +
           std::to_string(w) + "\" SizeY=\"" + std::to_string(h) + "\"/><ListSynopticDraw>" + objects +
           "</ListSynopticDraw>\r\n</KivResource>\r\n";
}

class RemoteViewChildProjects : public ::testing::Test {
protected:
    void SetUp() override {
        GetGlobalData().m_bRunning = true;
        const std::string pump = plat::ToUtf8(folder.Path("Units\\Pump.hmiprj").Str());
        folder.Write("Plant.hmiprj", Section("ProjectSettings", "<ChildProjectsList><ChildProject "
                                                                "ChildProjectName=\"Pump\">" +
                                                                    pump + "</ChildProject></ChildProjectsList>"));
        folder.Write("Units/Pump.hmiprj", Section("ProjectSettings", ""));
        // The parent's Main leads into the child; the child has a Main of
        // its own (another size), a Motor that leads to its Valve and back.
        folder.Write("RESOURCES/Plant/Main.hmiscr", Screen(120, 90, {"action=\"0\" synoptic=\"Pump\\Motor\""}));
        folder.Write("Units/RESOURCES/Pump/Main.hmiscr", Screen(60, 50, {}));
        folder.Write("Units/RESOURCES/Pump/Motor.hmiscr",
                     Screen(110, 80, {"action=\"0\" synoptic=\"Valve\"", "action=\"5\""}));
        folder.Write("Units/RESOURCES/Pump/Valve.hmiscr", Screen(100, 70, {"action=\"5\""}));
        ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));

        users.users[u"op"] = {u"pw", 5};
        const uint16_t port = nettest::FreePort();
        server = std::make_unique<CNetworkServer>(&plant, &users);
        server->Settings.TCP.Port = port;
        server->Settings.NetworkJobProcessingPoolSize = 2;
        ASSERT_TRUE(server->StartThreads(nullptr, nullptr));
        server->ResumeThreads();
        client = std::make_unique<nettest::ClientStation>(port, nettest::FreePort());
    }
    void TearDown() override {
        client.reset();
        if (server) {
            server->RequestStop();
            EXPECT_TRUE(WaitUntil([&] { return server->WaitStopped() != FALSE; }, 20000));
        }
        server.reset();
        GetGlobalData().m_bRunning = false;
    }
    nettest::Reply Send(uint32_t code, int32_t param, const CString& text = CString()) {
        client->param1 = static_cast<uint32_t>(param);
        return client->Send(code, session, text);
    }
    // Repeated while pending, as a client does.
    nettest::Reply Repeat(uint32_t code, int32_t param, const CString& text = CString()) {
        nettest::Reply r;
        EXPECT_TRUE(WaitUntil(
            [&] {
                r = Send(code, param, text);
                return r.result != 5;
            },
            10000, 5));
        return r;
    }
    void Click(int button) {
        const int32_t at = MAKELONG(button * 30 + 15, 15);
        EXPECT_EQ(Send(1025, at).result, 1u);
        EXPECT_EQ(Send(1026, at).result, 1u);
    }
    // The refreshes after a click until the screen change comes.
    nettest::Reply ScreenChange() {
        nettest::Reply r;
        for (int i = 0; i < 200 && (r = Repeat(1023, 0)).result == 1;) ++i;
        return r;
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc plant;
    nettest::CFakeProject users;
    std::unique_ptr<CNetworkServer> server;
    std::unique_ptr<nettest::ClientStation> client;
    uint32_t session = 0;
};

TEST_F(RemoteViewChildProjects, ScreenCommandsOfTheCopiesNavigateTheClientAcrossProjects) {
    // A web-type client with its view size.
    const nettest::Reply logOn = Send(1001, 7779, u"op\tpw\t120\t90\t\t\t\t0");
    ASSERT_EQ(logOn.result, 1u);
    session = static_cast<uint32_t>(std::atoi(logOn.text.ToUtf8().c_str()));
    ASSERT_GT(session, 0u);
    nettest::Reply r = Repeat(1022, 0, u"Main");
    ASSERT_EQ(r.result, 1u);
    EXPECT_EQ(r.text.ToUtf8(), "120|90");

    const struct {
        const char* what;
        int button;
        const char* change;
        const char* size;
    } steps[] = {
        {"a child's prefix opens the child's screen", 0, "Pump\\Motor", "110|80"},
        {"a child's screen names its own project's screens", 0, "Valve", "100|70"},
        {"a close goes back to the child's screen as the client knows it", 0, "Pump\\Motor", "110|80"},
        {"and back to the parent's screen, not the child's of that name", 1, "Main", "120|90"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Click(s.button);
        r = ScreenChange();
        ASSERT_EQ(r.result, 6u);
        EXPECT_EQ(r.text.ToUtf8(), s.change);
        r = Repeat(1022, 0, r.text);
        ASSERT_EQ(r.result, 1u);
        EXPECT_EQ(r.text.ToUtf8(), s.size);
    }
    // Nothing opened on the panel meanwhile.
    EXPECT_TRUE(plant.GetCurrentScreenName().IsEmpty());
    EXPECT_EQ(Send(1007, 0).result, 1u);
}

// A client names a screen of the projects and nothing else: not a file
// elsewhere on the panel, by its path or by a way out of the project's folder.
TEST_F(RemoteViewChildProjects, ClientsOpenTheProjectsScreensOnly) {
    folder.Write("Elsewhere/Evil.hmiscr", Screen(10, 10, {}));
    const nettest::Reply logOn = Send(1001, 7779, u"op\tpw\t120\t90\t\t\t\t0");
    ASSERT_EQ(logOn.result, 1u);
    session = static_cast<uint32_t>(std::atoi(logOn.text.ToUtf8().c_str()));
    for (const CString& name : {folder.Path("Elsewhere\\Evil.hmiscr"), CString(u"..\\..\\..\\Elsewhere\\Evil"),
                                CString(u"Pump\\..\\..\\..\\..\\Elsewhere\\Evil"), CString(u".\\Main")}) {
        EXPECT_EQ(Repeat(1022, 0, name).result, 3u) << name.ToUtf8();
    }
    EXPECT_EQ(Repeat(1022, 0, u"Main").text.ToUtf8(), "120|90");
    EXPECT_EQ(Repeat(1022, 0, u"Pump\\Motor").text.ToUtf8(), "110|80");
}

}  // namespace
