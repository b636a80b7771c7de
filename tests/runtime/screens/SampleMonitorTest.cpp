// The sample's monitor screen in a real view: a tab control with the tank
// and pump pages, and the yard camera showing the picture of a stand-in
// camera on the loopback, and the pump page its picture.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/FrameWnd.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/controls/DrawIPCameraObj.h"
#include "runtime/drawing/controls/DrawTabObj.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/drawing/rcimage/RCImage.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/Golden.h"
#include "tests/common/SampleVariables.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/HttpStandIn.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/PumpUntil.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

namespace {

// A made-up address used as a key for the three screens. Nothing lies behind it, so it must not be
// dereferenced.
CWdeDoc* const kProject = reinterpret_cast<CWdeDoc*>(0x2000);

// A missing file reads as an empty string. For the monitor screen, the search for the camera's
// address then fails at its assertion.
std::string SampleFile(const std::string& name) {
    std::ifstream in(std::string(SHMI_SAMPLES_DIR) + "/Plant/RESOURCES/Plant/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder given here has to agree with the one the picture is copied to and the one added to
// the image cache, or the pump page would look elsewhere.
struct MonitorProject : screentest::StubScreenProject {
    explicit MonitorProject(CDBVariableDoc* db) : StubScreenProject(db, u"\\Proj\\") {}
};

// The database has a key of its own, different from the screens' key; the test's project object
// joins the two by holding the database directly.
CWdeDoc* SampleProject() {
    static int token;
    return reinterpret_cast<CWdeDoc*>(&token);
}

// The pixels of the tank page's water colour.
int WaterPixels(HBITMAP bmp) {
    // The size comes from the bitmap itself, so the count covers the whole picture whatever the
    // screen's size is.
    BITMAP info{};
    GetObjectW(bmp, sizeof info, &info);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    int n = 0;
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x)
            if (GetPixel(dc, x, y) == RGB(0, 96, 192)) ++n;
    // The bitmap is taken out of the context again, because GDI does not delete a bitmap that is
    // still selected and the caller deletes it later.
    SelectObject(dc, old);
    DeleteDC(dc);
    return n;
}

// Draws the whole screen into a new bitmap, without the window. The caller owns the result and has
// to call DeleteObject on it.
HBITMAP Paint(CResourceSynoptic& screen) {
    HDC screenDc = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screenDc);
    // The bitmap is made to match the display's context. A new memory context holds a monochrome
    // bitmap, and one made to match that would lose the colours that the golden pictures and the
    // water count need.
    HBITMAP bmp = CreateCompatibleBitmap(screenDc, screen.SizeX, screen.SizeY);
    ReleaseDC(nullptr, screenDc);
    HGDIOBJ old = SelectObject(dc, bmp);
    screen.PaintScreen(dc, RECT{0, 0, screen.SizeX, screen.SizeY});
    SelectObject(dc, old);
    DeleteDC(dc);
    return bmp;
}

TEST(SampleMonitorScreen, ShowsTwoTabPagesAndTheStandInCameraPicture) {
    screentest::Running running;
    RegisterDrawObjectKinds();
    const std::string jpeg = testutil::HttpStandIn::ReadFile(testgolden::DataDir() + "pictures/halves.jpg");
    ASSERT_FALSE(jpeg.empty());
    testutil::HttpStandIn camera([&](int s, const std::string& path, const std::string&) {
        if (path == "/snapshot.jpg")
            testutil::HttpStandIn::Send(s, testutil::HttpStandIn::Answer(200, "image/jpeg", jpeg));
        else
            testutil::HttpStandIn::Send(s, testutil::HttpStandIn::Answer(404, "text/plain", "no"));
    });
    screentest::ScreenFiles files("samplemonitor");
    // The sample's camera stands at port 8554; the stand-in takes a free port.
    std::string monitor = SampleFile("Monitor.hmiscr");
    const size_t at = monitor.find("127.0.0.1:8554");
    ASSERT_NE(at, std::string::npos);
    // The 14 characters replaced are the address with its colon and four-digit port, 9 + 1 + 4.
    // The new port may have five digits, which only makes the text longer.
    monitor.replace(at, 14, "127.0.0.1:" + std::to_string(camera.Port()));
    files.Write("Monitor.hmiscr", monitor);
    files.Write("PageTank.hmiscr", SampleFile("PageTank.hmiscr"));
    files.Write("PagePump.hmiscr", SampleFile("PagePump.hmiscr"));
    // The pump page shows the sample's picture from the project's images,
    // where the project puts the picture cache's first folder.
    std::filesystem::create_directories(files.Root() + "/Proj/IMAGES");
    std::filesystem::copy_file(std::string(SHMI_SAMPLES_DIR) + "/Plant/IMAGES/Pump.png",
                               files.Root() + "/Proj/IMAGES/Pump.png");
    // The image cache is shared by the whole process. Folders and pictures left by earlier tests
    // are dropped first, so that the pump picture can come only from the folder added here.
    RCImage::GetImageCache().ClearFolders();
    RCImage::GetImageCache().Purge();
    RCImage::GetImageCache().AddFolder(u"\\Proj\\IMAGES\\");
    std::ifstream rtdb(std::string(SHMI_SAMPLES_DIR) + "/Plant/Plant.hmirealtimedb", std::ios::binary);
    testutil::CTestDatabase db(
        testutil::PickVariables(std::string(std::istreambuf_iterator<char>(rtdb), {}), {"TankLevel"}).c_str(),
        SampleProject());
    ASSERT_NE(db[u"TankLevel"], nullptr);
    // The level is set before the view starts, so the first picture already shows 250.
    ASSERT_TRUE(db[u"TankLevel"]->SetValueDouble(250, nullptr));
    db[u"TankLevel"]->SetQuality(192, nullptr, nullptr, nullptr);  // as the PLC's first read gives it
    MonitorProject project(db.db.get());
    // The pages are entered under their own names beside the monitor screen. The project owns all
    // three, and it is declared outside the block below, so they outlive the view.
    for (const char* name : {"Monitor", "PageTank", "PagePump"})
        project.screens[name] =
            std::make_unique<CResourceSynoptic>(kProject, CString(name), files.Windows(std::string(name) + ".hmiscr"));
    SetScreenProject(&project);
    {
        CResourceSynoptic& screen = *project.screens["Monitor"];
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        CDrawTabObj* tabs = nullptr;
        CDrawIPCameraObj* yard = nullptr;
        // The two objects are found by type and not by name; with several of one type the last
        // would be taken.
        for (CDrawObj* o : screen.GetObjects()) {
            if (auto* t = dynamic_cast<CDrawTabObj*>(o)) tabs = t;
            if (auto* c = dynamic_cast<CDrawIPCameraObj*>(o)) yard = c;
        }
        ASSERT_NE(tabs, nullptr);
        ASSERT_NE(yard, nullptr);
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        auto* frame = new CFrameWnd;
        ASSERT_TRUE(frame->Create(nullptr, u"Monitor", WS_POPUP | WS_VISIBLE, CRect(0, 0, 640, 360), nullptr, nullptr,
                                  0, &ctx));
        auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        frame->InitialUpdateFrame(&screen, TRUE);
        ASSERT_TRUE(view && view->IsRunning());
        // The view's timers hand the camera's picture over.
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                // The picture arrives through messages, so each try pumps first. Both a picture
                // and status 0 are needed to end the wait.
                testutil::PumpPending();
                return yard->GetPicture() != nullptr && yard->GetStatus() == 0;
            },
            10000))
            << "camera status " << yard->GetStatus();
        // One painting serves both the golden comparison and the water count, and is deleted only
        // after both.
        HBITMAP first = Paint(screen);
        EXPECT_EQ(tabs->GetPageCount(), 2);
        EXPECT_EQ(tabs->GetCurrentIndex(), 0);
        // An empty text means that the pictures agree; otherwise the text is what the failed check
        // prints.
        EXPECT_EQ(testgolden::CompareGolden(first, "screens/sample-monitor-tank"), "");
        // The tank's water follows the level: three times the level, three
        // times the water.
        const int quarter = WaterPixels(first);
        DeleteObject(first);
        ASSERT_TRUE(db[u"TankLevel"]->SetValueDouble(750, nullptr));
        int threeQuarters = 0;
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                testutil::PumpPending();
                // Each try paints a new bitmap and deletes it at once, since the wait may go round
                // many times.
                HBITMAP again = Paint(screen);
                threeQuarters = WaterPixels(again);
                DeleteObject(again);
                // The wait ends at a rough limit and the exact check follows: with 1000 pixels at
                // first, it stops above 2000, and the last count must then lie between 2700 and
                // 3300.
                return threeQuarters > 2 * quarter;
            },
            5000));
        EXPECT_GT(quarter, 0);
        // The expectation before this one does not stop the test, so the divisor is kept at 1 or
        // more in case no water was found.
        EXPECT_NEAR(double(threeQuarters) / std::max(quarter, 1), 3.0, 0.3);

        // Tab indexes start at 0, so this is the second tab, and the click goes to its middle.
        const RECT tab = tabs->GetTabRect(1);
        const LPARAM point = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
        view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, point);
        view->PostMessage(WM_LBUTTONUP, 0, point);
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                testutil::PumpPending();
                return tabs->GetCurrentIndex() == 1;
            },
            5000));
        // Painted only after the index has changed, so the golden picture shows the pump page.
        HBITMAP second = Paint(screen);
        EXPECT_EQ(testgolden::CompareGolden(second, "screens/sample-monitor-pump"), "");
        DeleteObject(second);
        // The window is destroyed before its screen is stopped and released.
        frame->DestroyWindow();
        screen.StopRuntime();
        screen.ReleaseResource();
    }
    // The project is a local of the test, so the global pointer to it is cleared before it ends.
    SetScreenProject(nullptr);
    RCImage::GetImageCache().ClearFolders();
    RCImage::GetImageCache().Purge();
}

}  // namespace
