// The connecting dialog on the SDL display under a virtual X server: while
// the dial runs it is on top, centred, with the station and the status of
// the dial; what the X screen shows is what the window system drew. With
// SHMI_SHOTS set the screen is kept there as connecting-dialog.png.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/ConnectingDlg.h"
#include "driver/app/TCPIPStation.h"
#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"
#include "platform/net/DialUp.h"
#include "platform/ui/Display.h"
#include "platform/ui/ui.h"

#include "tests/common/VirtualDisplay.h"

#include <cstdlib>
#include <fstream>

namespace {

// A dial that has told its first states and waits.
class WaitingDialUp : public plat::net::IDialUpService {
public:
    DWORD Dial(const plat::net::DialUpEntry&, std::u16string&) override { return 0; }
    DWORD DialWithEvents(const plat::net::DialUpEntry&, std::u16string&,
                         std::shared_ptr<plat::net::IDialEvents> events) override {
        for (DWORD state : {0u, 1u, 2u, 3u, 5u}) events->OnDialState(state);
        return 0;
    }
    void HangUp(const plat::net::DialUpEntry&) override {}
    LinkState GetLinkState(const plat::net::DialUpEntry&) override { return LinkState::Dialling; }
};

void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        plat::PaintAll();
        Sleep(5);
    }
}

}  // namespace

TEST(ConnectingDialogDisplay, OnTopOfTheSdlDisplayWhileTheDialRuns) {
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed: no SDL display";
    // The X screen as large as the window system's surface.
    DIBSECTION ds{};
    GetObjectW(plat::GetDesktopSurface(), sizeof(ds), &ds);
    const int kW = ds.dsBm.bmWidth, kH = ds.dsBm.bmHeight;
    testutil::VirtualDisplay x(kW, kH);
    ASSERT_TRUE(x.Get()) << "Xvfb did not start";
    setenv("DISPLAY", x.Name().c_str(), 1);
    setenv("SHMI_DISPLAY", "sdl", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(plat::StartDisplay()) << "SDL could not open a window on " << x.Name();
    WaitingDialUp service;
    plat::net::SetDialUpService(&service);
    plat::SetDialogTemplateResolver(&tarkon::DriverDialogTemplate);
    {
        testdrv::FrameworkApp app;
        SetDriverApp(&app);
        CTCPIPRASStation s(u"PLC1");
        ASSERT_TRUE(s.Dial());
        const HWND dialog = s.ConnectingDialog->GetSafeHwnd();
        Pump(300);
        const DWORD start = GetTickCount();
        while ((plat::DisplayDirtyPending() || plat::DisplayFrames() == 0) && GetTickCount() - start < 20000) Pump(20);
        ASSERT_FALSE(plat::DisplayDirtyPending());
        EXPECT_TRUE(::IsWindowVisible(dialog));
        RECT r{};
        ::GetWindowRect(dialog, &r);
        // Centred on the screen (it has no parent).
        EXPECT_LE(std::abs((r.left + r.right) / 2 - kW / 2), 1);
        EXPECT_LE(std::abs((r.top + r.bottom) / 2 - kH / 2), 1);

        // The X screen against the window system's surface, inside the dialog.
        const auto* surface = static_cast<const uint32_t*>(ds.dsBm.bmBits);
        Display* d = XOpenDisplay(x.Name().c_str());
        ASSERT_TRUE(d);
        XSync(d, False);
        XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, kW, kH, AllPlanes, ZPixmap);
        ASSERT_TRUE(img);
        size_t differ = 0, inked = 0;
        const uint32_t face = surface[static_cast<size_t>(r.top + 30) * kW + r.left + 3] & 0xFFFFFFu;
        for (int y = r.top; y < r.bottom; ++y)
            for (int xx = r.left; xx < r.right; ++xx) {
                const uint32_t want = surface[static_cast<size_t>(y) * kW + xx] & 0xFFFFFFu;
                if ((XGetPixel(img, xx, y) & 0xFFFFFFu) != want) ++differ;
                if (want != face) ++inked;
            }
        XDestroyImage(img);
        XCloseDisplay(d);
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(inked, 500u) << "the caption, the texts and the button";
        if (const char* dir = std::getenv("SHMI_SHOTS")) {
            std::vector<uint8_t> png;
            std::string error;
            ASSERT_TRUE(plat::EncodePng(plat::GetDesktopSurface(), false, &png, &error)) << error;
            std::ofstream(std::string(dir) + "/connecting-dialog.png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        s.CloseConnectingDialog();
        SetDriverApp(nullptr);
    }
    plat::net::SetDialUpService(nullptr);
    plat::StopDisplay();
    unsetenv("SHMI_DISPLAY");
}
