// The runtime's dialogs that do not place themselves, opened on the SDL
// display under a virtual X server as the operator meets them: each is
// centred on its owner (the main window, off the screen's centre here) or,
// unowned, on the work area, is wholly on the screen and shows on the X
// screen as the window system drew it; a modal one goes with Escape or a
// touch on Cancel. With SHMI_SHOTS set
// each screen is kept there as dialog-<name>.png.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"
#include "platform/ui/Display.h"
#include "platform/ui/ui.h"
#include "runtime/alarms/AlarmCommentDialogs.h"
#include "runtime/app/StartupProject.h"
#include "runtime/drawing/trend/TrendPenDialog.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/dialogs/LongOperation.h"
#include "runtime/shell/frames/SelectLanguage.h"
#include "runtime/shell/reportctrl/FieldChoose.h"

// Last: the X library's macros (None, Bool) would break the headers above.
#include "tests/common/VirtualDisplay.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Step = std::function<void(HWND)>;

void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        plat::PaintAll();
        Sleep(5);
    }
}

// The operator's Escape, as a key on the display.
void Escape(HWND) {
    plat::InjectKey(VK_ESCAPE, true);
    plat::InjectKey(VK_ESCAPE, false);
}

// A touch on the dialog's Cancel button.
void TouchCancel(HWND dialog) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, IDCANCEL), &r);
    plat::InjectMouse(WM_LBUTTONDOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    plat::InjectMouse(WM_LBUTTONUP, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The result of a dialog that the operator's act did not close.
constexpr INT_PTR kStillOpen = -99;

// A modal dialog that, once shown, is looked at and then closed by the
// operator's act, which its modal loop takes as input.
template <class Dialog>
class Looked : public Dialog {
public:
    template <class... A>
    Looked(Step look, Step close, A&&... args)
        : Dialog(std::forward<A>(args)...), m_look(std::move(look)), m_close(std::move(close)) {}
    BOOL OnInitDialog() override {
        const BOOL r = Dialog::OnInitDialog();
        ::PostMessageW(this->m_hWnd, kLook, 0, 0);
        return r;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kLook) {
            m_look(this->m_hWnd);
            m_close(this->m_hWnd);
            // Not closed by then: ended, so that the test fails and goes on.
            ::SetTimer(this->m_hWnd, kStuck, 15000, nullptr);
            return 0;
        }
        if (message == WM_TIMER && wParam == kStuck) {
            ::EndDialog(this->m_hWnd, kStillOpen);
            return 0;
        }
        return Dialog::WindowProc(message, wParam, lParam);
    }

private:
    static constexpr UINT kLook = WM_APP + 78;
    static constexpr UINT_PTR kStuck = 0x5D1A;
    Step m_look, m_close;
};

class DialogPlacementDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed: no SDL display";
        DIBSECTION ds{};
        GetObjectW(plat::GetDesktopSurface(), sizeof(ds), &ds);
        m_w = ds.dsBm.bmWidth;
        m_h = ds.dsBm.bmHeight;
        m_surface = static_cast<const uint32_t*>(ds.dsBm.bmBits);
        m_x.emplace(m_w, m_h);
        ASSERT_TRUE(m_x->Get()) << "Xvfb did not start";
        setenv("DISPLAY", m_x->Name().c_str(), 1);
        setenv("SHMI_DISPLAY", "sdl", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_TRUE(plat::StartDisplay()) << "SDL could not open a window on " << m_x->Name();
        m_started = true;
        // The main window, in the screen's top-left part, so that a dialog
        // centred on it is told from one centred on the screen.
        m_main = CreateWindowExW(0, u"Static", u"main", WS_POPUP | WS_BORDER | WS_VISIBLE, 0, 0, m_w * 3 / 4,
                                 m_h * 3 / 4, nullptr, nullptr, nullptr, nullptr);
        m_panel = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 20, 200, 100, m_main,
                                  nullptr, nullptr, nullptr);
        GetGlobalData().m_pMainWnd = m_main;
        Pump(50);
    }
    void TearDown() override {
        GetGlobalData().m_pMainWnd = nullptr;
        if (m_main) DestroyWindow(m_main);
        if (m_started) plat::StopDisplay();
        unsetenv("SHMI_DISPLAY");
    }

    // The dialog as the operator sees it: centred on `on`, on the screen,
    // and on the X screen as the surface has it.
    void Look(HWND dialog, const RECT& on, const std::string& name) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(::IsWindowVisible(dialog));
        Pump(100);
        const DWORD start = GetTickCount();
        while ((plat::DisplayDirtyPending() || plat::DisplayFrames() == 0) && GetTickCount() - start < 20000) Pump(20);
        ASSERT_FALSE(plat::DisplayDirtyPending());
        RECT r{};
        ::GetWindowRect(dialog, &r);
        EXPECT_LE(std::abs((r.left + r.right) / 2 - (on.left + on.right) / 2), 1) << r.left << " " << r.right;
        EXPECT_LE(std::abs((r.top + r.bottom) / 2 - (on.top + on.bottom) / 2), 1) << r.top << " " << r.bottom;
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, m_w);
        EXPECT_LE(r.bottom, m_h);
        Display* d = XOpenDisplay(m_x->Name().c_str());
        ASSERT_TRUE(d);
        XSync(d, False);
        XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, m_w, m_h, AllPlanes, ZPixmap);
        ASSERT_TRUE(img);
        size_t differ = 0;
        for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, m_h); ++y)
            for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, m_w); ++x)
                if ((XGetPixel(img, x, y) & 0xFFFFFFu) != (m_surface[static_cast<size_t>(y) * m_w + x] & 0xFFFFFFu))
                    ++differ;
        XDestroyImage(img);
        XCloseDisplay(d);
        EXPECT_EQ(differ, 0u);
        if (const char* dir = std::getenv("SHMI_SHOTS")) {
            std::vector<uint8_t> png;
            std::string error;
            ASSERT_TRUE(plat::EncodePng(plat::GetDesktopSurface(), false, &png, &error)) << error;
            std::ofstream(std::string(dir) + "/dialog-" + name + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
    }
    Step LookStep(std::function<RECT()> on, std::string name) {
        return [this, on, name](HWND dialog) { Look(dialog, on(), name); };
    }
    RECT MainRect() const {
        RECT r{};
        ::GetWindowRect(m_main, &r);
        return r;
    }
    static RECT WorkArea() {
        RECT r{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
        return r;
    }

    std::optional<testutil::VirtualDisplay> m_x;
    bool m_started = false;
    int m_w = 0, m_h = 0;
    const uint32_t* m_surface = nullptr;
    HWND m_main = nullptr, m_panel = nullptr;
};

TEST_F(DialogPlacementDisplay, ModalDialogsOpenCentredAndGoByTheOperatorsHand) {
    CWnd* main = CWnd::FromHandle(m_main);
    {
        CStringArray languages;
        languages.Add(u"English");
        languages.Add(u"Deutsch");
        Looked<CSelectLanguage> dlg(LookStep([this] { return MainRect(); }, "select-language"), Escape, languages,
                                    CString(u"English"), main);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    {
        Looked<CTrendPenSettings> dlg(LookStep([this] { return MainRect(); }, "trend-pen"), Escape, main);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    // Its Format list dropped: over the check boxes, down to the height the
    // template gives the box.
    {
        const Step dropped = [this](HWND dialog) {
            HWND format = ::GetDlgItem(dialog, CTrendPenSettings::IDC_PEN_FORMAT);
            ::SendMessageW(format, CB_SHOWDROPDOWN, TRUE, 0);
            ASSERT_NO_FATAL_FAILURE(Look(dialog, MainRect(), "trend-pen-format-dropped"));
            RECT box{}, list{}, given{0, 0, 0, 52};
            ::GetWindowRect(format, &box);
            ::MapDialogRect(dialog, &given);
            for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
                char16_t cls[32] = {};
                ::GetClassNameW(w, cls, 32);
                if (std::u16string(cls) == u"ComboLBox" && ::IsWindowVisible(w)) ::GetWindowRect(w, &list);
            }
            EXPECT_EQ(list.top, box.bottom);
            EXPECT_LE(list.bottom, box.top + given.bottom);
            EXPECT_GT(list.bottom, box.top + given.bottom - (box.bottom - box.top));
        };
        Looked<CTrendPenSettings> dlg(dropped, Escape, main);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    // The comment dialogs have no parent: the work area's centre.
    {
        Looked<CCommentOnAck> dlg(LookStep(WorkArea, "comment-on-ack"), Escape, nullptr, 0);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    {
        Looked<CLastComment> dlg(LookStep(WorkArea, "last-comment"), TouchCancel);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    EXPECT_TRUE(::IsWindowEnabled(m_main));
}

TEST_F(DialogPlacementDisplay, ModelessDialogsOpenCentred) {
    // The field chooser of a report control in the main window.
    {
        CFieldChoose chooser;
        ASSERT_TRUE(chooser.Show(nullptr, CWnd::FromHandle(m_panel)));
        ASSERT_NO_FATAL_FAILURE(Look(chooser.m_hWnd, MainRect(), "field-choose"));
        // Closed and shown again, it opens where it was.
        RECT first{}, again{};
        ::GetWindowRect(chooser.m_hWnd, &first);
        chooser.OnCancel();
        EXPECT_FALSE(::IsWindowVisible(chooser.m_hWnd));
        ASSERT_TRUE(chooser.Show(nullptr, CWnd::FromHandle(m_panel)));
        ::GetWindowRect(chooser.m_hWnd, &again);
        EXPECT_EQ(first.left, again.left);
        EXPECT_EQ(first.top, again.top);
    }
    // The wait window over the main window; its creator shows it.
    {
        CLongOperation wait(u"Copying", m_main, FALSE);
        ASSERT_TRUE(::IsWindow(wait.m_hWnd));
        wait.ShowWindow(SW_SHOW);
        ASSERT_NO_FATAL_FAILURE(Look(wait.m_hWnd, MainRect(), "long-operation"));
    }
    // The start-up progress box: unowned, on the work area.
    {
        CStartupProject startup(nullptr);
        ASSERT_TRUE(::IsWindow(startup.m_hWnd));
        startup.ShowWindow(SW_SHOW);
        startup.SetStatusText(u"Loading the variables");
        ASSERT_NO_FATAL_FAILURE(Look(startup.m_hWnd, WorkArea(), "startup"));
    }
    EXPECT_TRUE(::IsWindowEnabled(m_main));
}

}  // namespace
