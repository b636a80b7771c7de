// The dial-up station's connecting dialog: made hidden when a dial starts,
// shown unless the driver runs silent, showing the target and the text of
// each dial event, Cancel only greyed, Enter ignored; closed when the link
// is up, the dials fail or the station hangs up; message 2020 when its
// window cannot be made.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/ConnectingDlg.h"
#include "driver/app/TCPIPStation.h"
#include "driver/app/WorkThread.h"
#include "platform/net/DialUp.h"
#include "platform/ui/ui.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class DialingApp : public testdrv::FrameworkApp {
public:
    CJob* CreateJob() override { return new testdrv::WordJob; }
    CStation* CreateStation(const std::u16string& name) override { return new CTCPIPRASStation(name); }
    CRuntimeClass* GetWorkThreadClass() override { return RUNTIME_CLASS(CDirtyWorkThread); }
};

// A stand-in dial-up: the dial returns at once and its states follow from a
// thread of their own, as the platform's service tells them; with no device
// the dial fails with 608.
class EventDialUp : public plat::net::IDialUpService {
public:
    ~EventDialUp() override { Join(); }
    DWORD Dial(const plat::net::DialUpEntry&, std::u16string& errorText) override {
        errorText = u"no device";
        return ERROR_DEVICE_DOES_NOT_EXIST;
    }
    DWORD DialWithEvents(const plat::net::DialUpEntry& entry, std::u16string& errorText,
                         std::shared_ptr<plat::net::IDialEvents> events) override {
        if (!device) return Dial(entry, errorText);
        Join();
        dialling = true;
        dialler = std::thread([this, events] {
            for (DWORD state : kStates) {
                if (state == plat::net::DIAL_STATE_CONNECTED) {
                    while (hold) Sleep(1);
                    up = true;
                }
                events->OnDialState(state);
            }
            dialling = false;
        });
        return 0;
    }
    void HangUp(const plat::net::DialUpEntry&) override {
        Join();
        up = false;
        ++hangUps;
    }
    LinkState GetLinkState(const plat::net::DialUpEntry&) override {
        if (up) return LinkState::Connected;
        return dialling ? LinkState::Dialling : LinkState::Disconnected;
    }
    void Join() {
        if (dialler.joinable()) dialler.join();
    }

    static constexpr DWORD kStates[] = {0, 1, 2, 3, 4, 5, 14, plat::net::DIAL_STATE_CONNECTED};
    // hold: the link waits before it comes up.
    std::atomic<bool> device{true}, dialling{false}, up{false}, hold{false};
    std::atomic<int> hangUps{0};
    std::thread dialler;
};

std::u16string ItemText(HWND dialog, int id) {
    char16_t text[128] = {};
    ::GetDlgItemTextW(dialog, id, text, 128);
    return text;
}

std::u16string Caption(HWND window) {
    char16_t text[128] = {};
    ::GetWindowTextW(window, text, 128);
    return text;
}

const char kSettings[] = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings>
  <GeneralSettings PollingTime="20" PollingTimeNotInUse="20"/>
  <JobList>
    <Job><Name Station="PLC1" Type="0" PollingTimeNotInUse="20">J1</Name><VariableList V0="A"/></Job>
  </JobList>
  <StationList>
    <Station><Name MaxRetries="0">PLC1</Name>
      <RASSettings PhoneBookEntry="Plant" PhoneNumber="0123" Retries="2" DisconnectAfterSecs="30"
                   EnableRASCallOnThisStation="true" RetryAfterSecs="30"/></Station>
  </StationList>
</DriverSettings>)";

class ConnectingDialog : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        testdrv::FakeHost::Instance().Reset();
        app.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
        SetDriverApp(&app);
        app.SetNewCallbacks(testdrv::FakeHost::kCookie, &testdrv::FakeHost::GetValueCallback,
                            &testdrv::FakeHost::SetValueCallback, &testdrv::FakeHost::SetInUseCallback);
        app.logCallback = &testdrv::FakeHost::LogCallback;
        host().Add("A", DRIVER_VAR_WORD, 2);
        folder.WriteFile("Proj/Kaldra.drvsettings", kSettings);
        plat::net::SetDialUpService(&service);
    }
    void TearDown() override {
        app.ShutDown();
        SetDriverApp(nullptr);
        plat::net::SetDialUpService(nullptr);
        plat::SetDialogTemplateResolver(&tarkon::DriverDialogTemplate);
        testdrv::FakeHost::Instance().Reset();
        plat::SetDataRoot("");
    }
    static testdrv::FakeHost& host() { return testdrv::FakeHost::Instance(); }
    void Init(bool silent) {
        ASSERT_EQ(1, app.Init(nullptr, nullptr, 0, 0, 0, 0, u"\\Proj\\", silent ? 1 : 0,
                              &testdrv::FakeHost::VariableInfoCallback));
    }
    // Dispatches the calling thread's messages until none is left and the
    // dial has told all its states; the status texts shown, in order.
    std::vector<std::u16string> PumpStatus(HWND dialog) {
        std::vector<std::u16string> shown;
        MSG msg;
        for (int round = 0; round < 2000; ++round) {
            if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!service.dialling) break;
                Sleep(1);
                continue;
            }
            ::DispatchMessageW(&msg);
            if (msg.hwnd == dialog && msg.message == CConnectingDlg::DialEventMessage())
                shown.push_back(ItemText(dialog, CConnectingDlg::IDC_STATUS));
        }
        return shown;
    }

    testdrv::TestFolder folder;
    DialingApp app;
    EventDialUp service;
};

}  // namespace

TEST_F(ConnectingDialog, ShowsTheTargetAndEachDialEventAndClosesWithTheHangUp) {
    Init(false);
    CTCPIPRASStation s(u"PLC1");
    ASSERT_TRUE(s.Dial());
    ASSERT_TRUE(s.ConnectingDialog);
    const HWND dialog = s.ConnectingDialog->GetSafeHwnd();
    ASSERT_TRUE(::IsWindow(dialog));
    EXPECT_TRUE(::IsWindowVisible(dialog));
    EXPECT_EQ(Caption(dialog), u"Connecting...");
    EXPECT_EQ(ItemText(dialog, CConnectingDlg::IDC_TARGET), u"PLC1");
    const std::vector<std::u16string> expected = {u"Opening Port",          u"Port Opened",
                                                  u"Connecting Device",     u"Device Connected",
                                                  u"All Devices Connected", u"Starting Authentication",
                                                  u"Authenticated",         u"Connected"};
    EXPECT_EQ(PumpStatus(dialog), expected);
    EXPECT_EQ(s.GetConnectStatus(), 1);

    // Enter changes nothing; Cancel greys the button and the dial goes on.
    ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(::IsWindow(dialog));
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(::IsWindow(dialog));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDCANCEL)));
    // A text of the driver's own.
    ::SendMessageW(dialog, CConnectingDlg::WM_SHOW_STATUS, 0, reinterpret_cast<LPARAM>(u"Waiting"));
    EXPECT_EQ(ItemText(dialog, CConnectingDlg::IDC_STATUS), u"Waiting");

    EXPECT_TRUE(s.HangUp());
    EXPECT_FALSE(s.ConnectingDialog);
    EXPECT_FALSE(::IsWindow(dialog));
    EXPECT_EQ(service.hangUps.load(), 1);
}

// The operator's keys, taken by the thread's own loop as the station's
// thread runs it: Escape greys Cancel, Enter leaves the window as it is.
TEST_F(ConnectingDialog, EscapeGreysCancelAndEnterLeavesIt) {
    Init(false);
    CTCPIPRASStation s(u"PLC1");
    ASSERT_TRUE(s.Dial());
    ASSERT_TRUE(s.ConnectingDialog);
    const HWND dialog = s.ConnectingDialog->GetSafeHwnd();
    PumpStatus(dialog);
    CWinThread loop;
    CWinThread* previous = AfxGetThread();
    plat::SetCurrentWinThread(&loop);
    auto key = [&](UINT vk) {
        plat::InjectKey(vk, true);
        plat::InjectKey(vk, false);
        const DWORD start = GetTickCount();
        MSG msg;
        while (GetTickCount() - start < 50) {
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) loop.PumpMessage();
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    };
    ::SetActiveWindow(dialog);
    ::SetFocus(::GetDlgItem(dialog, IDCANCEL));
    key(VK_ESCAPE);
    ASSERT_TRUE(::IsWindow(dialog));
    EXPECT_TRUE(::IsWindowVisible(dialog));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDCANCEL)));
    key(VK_RETURN);
    key(VK_ESCAPE);
    EXPECT_TRUE(::IsWindowVisible(dialog));
    plat::SetCurrentWinThread(previous);
    EXPECT_TRUE(s.HangUp());
    EXPECT_FALSE(::IsWindow(dialog));
}

TEST_F(ConnectingDialog, ASilentDriverShowsNone) {
    Init(true);
    CTCPIPRASStation s(u"PLC1");
    ASSERT_TRUE(s.Dial());
    ASSERT_TRUE(s.ConnectingDialog);
    const HWND dialog = s.ConnectingDialog->GetSafeHwnd();
    // The window is there for the dial's events, never on the display.
    EXPECT_EQ(PumpStatus(dialog).back(), u"Connected");
    EXPECT_FALSE(::IsWindowVisible(dialog));
    // Nor when the station is told not to show it.
    s.CloseConnectingDialog();
    EXPECT_FALSE(::IsWindow(dialog));
}

TEST_F(ConnectingDialog, AWindowThatCannotBeMadeFailsTheDialWithMessage2020) {
    Init(false);
    plat::SetDialogTemplateResolver(nullptr);  // the template is missing
    CTCPIPRASStation s(u"PLC1");
    EXPECT_FALSE(s.Dial());
    EXPECT_FALSE(s.ConnectingDialog);
    EXPECT_EQ(s.LastRASErrorString, u"Connection window creation failed : station PLC1");
    EXPECT_TRUE(host().HasLog("Connection window creation failed : station PLC1"));
    EXPECT_FALSE(s.HasConnection());
    EXPECT_EQ(service.GetLinkState({}), plat::net::IDialUpService::LinkState::Disconnected);
}

// Through the station's thread: the dialog it opens goes when the link is
// up, and when the dials fail it goes with the hang-up after the retries.
TEST_F(ConnectingDialog, TheStationsThreadClosesItWhenTheLinkIsUpOrTheDialsFail) {
    for (bool device : {true, false}) {
        SCOPED_TRACE(device ? "link up" : "no device");
        service.device = device;
        host().Reset();
        host().Add("A", DRIVER_VAR_WORD, 2);
        app.SetNewCallbacks(testdrv::FakeHost::kCookie, &testdrv::FakeHost::GetValueCallback,
                            &testdrv::FakeHost::SetValueCallback, &testdrv::FakeHost::SetInUseCallback);
        Init(false);
        service.hold = device;
        app.Startup();
        if (device) {
            // Shown on top while the dial runs, with the dial's progress.
            HWND dialog = nullptr;
            ASSERT_TRUE(host().WaitFor([&] { return (dialog = ::FindWindowW(nullptr, u"Connecting...")) != nullptr; }));
            EXPECT_TRUE(
                host().WaitFor([&] { return ItemText(dialog, CConnectingDlg::IDC_STATUS) == u"Authenticated"; }));
            EXPECT_TRUE(::IsWindowVisible(dialog));
            EXPECT_EQ(ItemText(dialog, CConnectingDlg::IDC_TARGET), u"PLC1");
            EXPECT_EQ(host().ValueWrites("A"), 0);
            service.hold = false;
            ASSERT_TRUE(host().WaitFor([&] { return host().ValueWrites("A") >= 1; }));
        } else {
            ASSERT_TRUE(host().WaitFor([&] { return host().HasLog("Communication error : station PLC1"); }));
        }
        EXPECT_TRUE(host().WaitFor([] { return !::FindWindowW(nullptr, u"Connecting..."); }));
        app.ShutDown();
    }
}

TEST(ConnectingDialogTexts, StateTexts) {
    const struct {
        DWORD state;
        const char16_t* text;
    } cases[] = {{0, u"Opening Port"},     {17, u"Waiting For Callback"}, {18, u"Undefine Error Code"},
                 {0x1000, u"Interactive"}, {0x1003, u"Password Expired"}, {0x1004, u"Undefine Error Code"},
                 {0x2000, u"Connected"},   {0x2001, u"Disconnected"}};
    for (const auto& c : cases) EXPECT_EQ(CConnectingDlg::StateText(c.state), c.text) << c.state;
}
