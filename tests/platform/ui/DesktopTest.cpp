// The whole desktop: a frame window with child controls that draws text and
// shapes, driven by posted input; its surface is compared byte for byte
// with golden pictures, and the same desktop shown in an SDL window under a
// virtual X server must look exactly like the headless surface.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include "tests/common/VirtualDisplay.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace uitest;

namespace {

constexpr int kW = 480, kH = 320;
enum : int { kButton = 1, kCheck, kEdit, kList, kProgress };

std::string DataDir() {
    const char* d = std::getenv("SHMI_TEST_DATA");
    return d ? d : "tests/data";
}

int g_clicks = 0;

LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_COMMAND:
        if (LOWORD(w) == kButton && HIWORD(w) == BN_CLICKED) {
            ++g_clicks;
            InvalidateRect(h, nullptr, TRUE);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH blue = CreateSolidBrush(RGB(0, 64, 160));
        HPEN red = CreatePen(PS_SOLID, 3, RGB(200, 0, 0));
        HGDIOBJ oldBrush = SelectObject(dc, blue);
        HGDIOBJ oldPen = SelectObject(dc, red);
        Ellipse(dc, 250, 10, 330, 70);
        Rectangle(dc, 340, 10, 440, 60);
        MoveToEx(dc, 250, 90, nullptr);
        LineTo(dc, 440, 130);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(red);
        DeleteObject(blue);
        HFONT font = CreateFontW(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        const std::u16string text = u"Clicks: " + std::u16string(1, static_cast<char16_t>(u'0' + g_clicks % 10));
        TextOutW(dc, 250, 150, text.c_str(), static_cast<int>(text.size()));
        RECT box{250, 180, 440, 240};
        DrawTextW(dc, u"Centred text in a box", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, oldFont);
        DeleteObject(font);
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
    }
}

struct Scene {
    HWND frame = nullptr;
    HFONT font = nullptr;

    Scene() {
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &FrameProc;
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
            wc.lpszClassName = u"DesktopFrame";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        g_clicks = 0;
        frame = CreateWindowExW(0, u"DesktopFrame", u"Frame window", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10,
                                460, 290, nullptr, nullptr, nullptr, nullptr);
        font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
        auto make = [&](LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int w, int h, int id) {
            HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, frame,
                                     reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
            SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            return c;
        };
        make(u"Button", u"Press", BS_PUSHBUTTON, 10, 10, 90, 26, kButton);
        make(u"Button", u"Check me", BS_AUTOCHECKBOX, 10, 45, 120, 20, kCheck);
        make(u"Edit", u"", WS_BORDER, 10, 75, 150, 22, kEdit);
        HWND list = make(u"ListBox", u"", WS_BORDER, 10, 105, 150, 70, kList);
        for (const char16_t* s : {u"Pump 1", u"Pump 2", u"Valve 7"})
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        HWND bar = make(PROGRESS_CLASS, u"", PBS_SMOOTH, 10, 185, 150, 16, kProgress);
        SendMessageW(bar, PBM_SETPOS, 40, 0);
        make(u"Static", u"A static label", SS_LEFT, 10, 210, 200, 18, 0);
    }
    ~Scene() {
        DestroyWindow(frame);
        DeleteObject(font);
    }

    // Clicks, keys and typing, as an operator would; then everything is
    // painted.
    void Drive() {
        POINT p{0, 0};
        ClientToScreen(frame, &p);
        auto click = [&](int x, int y) {
            plat::InjectMouse(WM_MOUSEMOVE, p.x + x, p.y + y);
            plat::InjectMouse(WM_LBUTTONDOWN, p.x + x, p.y + y);
            plat::InjectMouse(WM_LBUTTONUP, p.x + x, p.y + y);
            Drain();
        };
        click(50, 20);  // the button, twice
        click(50, 20);
        click(15, 55);  // the check box
        click(60, 85);  // the edit
        for (UINT k : {UINT('O'), UINT('K'), UINT(VK_SPACE), UINT('1')}) {
            plat::InjectKey(k, true);
            plat::InjectKey(k, false);
        }
        Drain();
        click(40, 130);  // the list's second item
        Drain();
        plat::PaintAll();
    }
};

// The surface as 0x00RRGGBB pixels, top row first.
std::vector<uint32_t> SurfacePixels() {
    DIBSECTION ds{};
    GetObjectW(plat::GetDesktopSurface(), sizeof(ds), &ds);
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(ds.dsBm.bmBits) +
                                                            static_cast<size_t>(y) * ds.dsBm.bmWidthBytes);
        for (int x = 0; x < kW; ++x) px[static_cast<size_t>(y) * kW + x] = row[x] & 0xFFFFFFu;
    }
    return px;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::SetScreenFormat(32, kW, kH));
        ASSERT_TRUE(plat::RegisterFontFile(u"", DataDir() + "/fonts/DejaVuSans.ttf"));
        plat::GetDesktopSurface();
    }
};

TEST_F(Desktop, FrameWithControlsMatchesGoldenPicture) {
    Scene scene;
    scene.Drive();
    EXPECT_EQ(g_clicks, 2);
    EXPECT_EQ(IsDlgButtonChecked(scene.frame, kCheck), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(TextOf(GetDlgItem(scene.frame, kEdit)), u"ok 1");
    EXPECT_EQ(SendDlgItemMessageW(scene.frame, kList, LB_GETCURSEL, 0, 0), 1);

    const std::string golden = DataDir() + "/ui/desktop.png";
    if (std::getenv("SHMI_UPDATE_GOLDEN")) {
        std::vector<uint8_t> png;
        std::string error;
        ASSERT_TRUE(plat::EncodePng(plat::GetDesktopSurface(), false, &png, &error)) << error;
        std::ofstream(golden, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << golden;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::ImageInfo info;
    std::string error;
    HBITMAP want = plat::DecodeImage(bytes.data(), bytes.size(), plat::ImageLoadOptions{}, &info, &error);
    ASSERT_TRUE(want) << error;
    ASSERT_EQ(info.width, kW);
    ASSERT_EQ(info.height, kH);
    DIBSECTION ds{};
    GetObjectW(want, sizeof(ds), &ds);
    const std::vector<uint32_t> got = SurfacePixels();
    size_t differ = 0, first = 0;
    for (int y = 0; y < kH; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(ds.dsBm.bmBits) +
                                                            static_cast<size_t>(y) * ds.dsBm.bmWidthBytes);
        for (int x = 0; x < kW; ++x) {
            if ((row[x] & 0xFFFFFFu) != got[static_cast<size_t>(y) * kW + x] && differ++ == 0)
                first = static_cast<size_t>(y) * kW + x;
        }
    }
    EXPECT_EQ(differ, 0u) << "first at x=" << first % kW << " y=" << first / kW;
    DeleteObject(want);
}

TEST_F(Desktop, SdlWindowUnderXvfbShowsTheHeadlessSurface) {
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (/usr/bin/Xvfb): no SDL run";
    testutil::VirtualDisplay x(kW, kH);
    ASSERT_TRUE(x.Get()) << "Xvfb did not start";
    setenv("DISPLAY", x.Name().c_str(), 1);
    setenv("SHMI_DISPLAY", "sdl", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(plat::ChosenDisplay(), plat::DisplayKind::Sdl);
    ASSERT_TRUE(plat::StartDisplay()) << "SDL could not open a window on " << x.Name();
    {
        Scene scene;
        scene.Drive();
        // The display thread copies what was drawn; wait until it has
        // taken all of it and shown it.
        const DWORD start = GetTickCount();
        while ((plat::DisplayDirtyPending() || plat::DisplayFrames() == 0) && GetTickCount() - start < 20000) {
            HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            WaitForSingleObject(e, 20);
            CloseHandle(e);
        }
        ASSERT_FALSE(plat::DisplayDirtyPending());
        const std::vector<uint32_t> want = SurfacePixels();

        Display* d = XOpenDisplay(x.Name().c_str());
        ASSERT_TRUE(d);
        XSync(d, False);
        XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, kW, kH, AllPlanes, ZPixmap);
        ASSERT_TRUE(img);
        size_t differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int xx = 0; xx < kW; ++xx)
                if ((XGetPixel(img, xx, y) & 0xFFFFFFu) != want[static_cast<size_t>(y) * kW + xx]) ++differ;
        XDestroyImage(img);
        XCloseDisplay(d);
        EXPECT_EQ(differ, 0u) << "pixels of the screen that differ from the surface";
    }
    plat::StopDisplay();
    unsetenv("SHMI_DISPLAY");
}

}  // namespace
