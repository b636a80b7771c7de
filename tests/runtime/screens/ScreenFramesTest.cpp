// A network client's screen copy: the tiles its view records, and the
// frames it sends, rebuilt into the client's picture by an independent
// decoder (python-snappy and a zlib-based PNG reader).
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/DC.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/encoders/BitmapEncoder.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/Canvas.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class CBoxObj : public CDrawObj {
public:
    CBoxObj(const RECT& r, COLORREF colour) : CDrawObj(r), colour(colour) { SetLogicalRect(r); }
    void Draw(HDC dc) override {
        HBRUSH b = CreateSolidBrush(colour);
        RECT r = GetDrawRect();
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    COLORREF colour;
};

std::string Str(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

std::string Str(const std::vector<RECT>& list) {
    std::string s;
    for (const RECT& r : list) s += "(" + Str(r) + ")";
    return s;
}

// A client copy shown by a windowless view, its memory bitmap made by a
// first paint and every tile of that first paint taken away.
struct ClientView {
    ClientView(int w, int h, int mx, int my, int quality) {
        screen.SizeX = w;
        screen.SizeY = h;
        screen.FitInWindow = false;
        screen.MaxClientPacketSizeX = mx;
        screen.MaxClientPacketSizeY = my;
        screen.WebClientQuality = static_cast<BYTE>(quality);
        screen.SetClientCopy(true);
        screen.AddView(&view);
    }
    ~ClientView() { screen.RemoveView(&view); }
    void Start() {
        view.OnInitialUpdate();
        testgdi::Canvas target(screen.SizeX, screen.SizeY);
        view.OnDraw(CDC::FromHandle(target.dc));
        Drain();
    }
    void Drain() {
        for (int i = 0; i < 100000 && view.GetDirtyRectCount(); ++i) view.RenderNextUpdate();
    }
    CResourceSynoptic screen;
    CSynopticView view;
};

TEST(ClientTiles, RecordedFromATable) {
    struct Case {
        const char* what;
        int mx, my, quality;
        RECT change;
        std::function<void(const std::vector<RECT>&)> check;
    };
    const Case cases[] = {
        {"no packet size: untiled, merged with the first it meets", 0, 0, 100, RECT{10, 10, 300, 200},
         [](const std::vector<RECT>& l) { EXPECT_EQ(Str(l), "(0,0,300,200)"); }},
        {"100 x 100 packets, 1000 x 1000: one hundred tiles", 100, 100, 100, RECT{0, 0, 1000, 1000},
         [](const std::vector<RECT>& l) {
             ASSERT_EQ(l.size(), 100u);
             for (size_t i = 0; i < l.size(); ++i) {
                 const RECT want{static_cast<LONG>(i % 10 * 100), static_cast<LONG>(i / 10 * 100),
                                 static_cast<LONG>(i % 10 * 100 + 100), static_cast<LONG>(i / 10 * 100 + 100)};
                 EXPECT_EQ(Str(l[i]), Str(want)) << i;
             }
         }},
        {"50 x 250: two full rows and the rest", 100, 100, 100, RECT{0, 0, 50, 250},
         [](const std::vector<RECT>& l) { EXPECT_EQ(Str(l), "(0,0,50,100)(0,100,50,200)(0,200,50,250)"); }},
        {"reversed corners are normalised", 100, 100, 100, RECT{50, 250, 0, 0},
         [](const std::vector<RECT>& l) { EXPECT_EQ(Str(l), "(0,0,50,100)(0,100,50,200)(0,200,50,250)"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientView cv(1000, 1000, c.mx, c.my, c.quality);
        if (c.mx == 0) {
            // The first listed rectangle takes the intersecting one in.
            cv.view.OnInitialUpdate();
            testgdi::Canvas target(10, 10);
            cv.view.OnDraw(CDC::FromHandle(target.dc));
            cv.Drain();
            cv.view.InvalidateScreenRect(RECT{0, 0, 100, 100});
        } else {
            cv.Start();
        }
        cv.view.InvalidateScreenRect(c.change);
        c.check(cv.view.GetDirtyRects());
    }
}

TEST(ClientTiles, ReducedQualitySendsTheWholeAreaFirstThenStrips) {
    ClientView cv(300, 300, 0, 0, 80);
    cv.view.InvalidateScreenRect(RECT{0, 0, 50, 50});
    EXPECT_EQ(cv.view.GetDirtyRectCount(), 0u) << "not initialised yet";
    cv.view.OnInitialUpdate();  // records the whole drawing rectangle
    EXPECT_TRUE(cv.view.IsLowQualityNext());
    EXPECT_EQ(Str(cv.view.GetDirtyRects()), "(0,0,300,300)(0,0,300,100)(0,100,300,200)(0,200,300,300)");
}

TEST(ClientTiles, TheTileNearestTheReferenceIsPaintedFirstAndTheSearchEnds) {
    ClientView cv(400, 400, 100, 0, 100);  // no height limit: rows of full height
    cv.Start();
    cv.view.InvalidateScreenRect(RECT{0, 0, 400, 50});
    ASSERT_EQ(cv.view.GetDirtyRectCount(), 4u);
    cv.view.SetReferencePoint(POINT{350, 20});
    cv.view.RenderNextUpdate();
    EXPECT_EQ(Str(cv.view.GetLastUpdate()), "300,0,400,50");
    // A point below every tile: no ring of a 0 height ever reaches it; the
    // search still ends, with the first listed tile.
    cv.view.SetReferencePoint(POINT{150, 300});
    cv.view.RenderNextUpdate();
    EXPECT_EQ(Str(cv.view.GetLastUpdate()), "0,0,100,50");
    EXPECT_EQ(cv.view.GetDirtyRectCount(), 2u);
}

// ---- Frames

std::string TestData() {
    const char* d = std::getenv("SHMI_TEST_DATA");
    return d ? d : "";
}

bool HavePython() { return std::system("/usr/bin/python3 -c 'import snappy' >/dev/null 2>&1") == 0; }

std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const BYTE* data, size_t size) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A frame window over a client copy with 2 objects; frames are fetched as a
// server thread would, with the view's messages pumped between requests.
struct FrameFixture {
    FrameFixture(int mx, int my, int quality) : files("screenframes") {
        screen.SizeX = 160;
        screen.SizeY = 120;
        screen.FitInWindow = false;
        screen.BkColor = 0x204060;
        screen.MaxClientPacketSizeX = mx;
        screen.MaxClientPacketSizeY = my;
        screen.WebClientQuality = static_cast<BYTE>(quality);
        screen.SetClientCopy(true);
        a = new CBoxObj(RECT{10, 10, 60, 50}, 0x0000FF);
        b = new CBoxObj(RECT{90, 60, 150, 110}, 0x00C000);
        screen.AddDrawObject(a);
        screen.AddDrawObject(b);
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        frame = new CFrameWnd;
        EXPECT_TRUE(frame->Create(nullptr, u"C", WS_POPUP, CRect(0, 0, 160, 120), nullptr, nullptr, 0, &ctx));
        view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        frame->InitialUpdateFrame(&screen, TRUE);
        testgdi::Canvas first(160, 120);
        view->OnDraw(CDC::FromHandle(first.dc));  // makes the memory bitmap
    }
    ~FrameFixture() {
        if (frame) frame->DestroyWindow();
    }
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Every frame until the view has nothing more to send.
    std::vector<std::string> FetchAll(RCImage::BitmapEncoder& encoder, const std::string& tag) {
        std::vector<std::string> names;
        for (int idle = 0; idle < 4;) {
            RCImage::MemoryFrameStream stream;
            if (view->RenderClientFrame(&encoder, &stream)) {
                idle = 0;
                const std::string name = files.Root() + "/" + tag + std::to_string(++written);
                if (encoder.IsPng()) {
                    WriteAll(name, stream.Bytes.data(), stream.Bytes.size());
                    const RECT& u = view->GetLastUpdate();
                    names.push_back("png:" + std::to_string(u.left) + "," + std::to_string(u.top) + "," + name);
                } else {
                    WriteAll(name, encoder.GetData(), encoder.GetSize());
                    names.push_back(tag + ":" + name);
                }
            } else if (!view->GetDirtyRectCount()) {
                ++idle;
            }
            Pump();
        }
        return names;
    }
    // The client's picture as the decoder rebuilds it from the frames.
    std::vector<BYTE> Decode(const std::vector<std::string>& frames) {
        const std::string out = files.Root() + "/picture.raw";
        std::string cmd = "/usr/bin/python3 " + TestData() + "/screens/decode_frames.py 160 120 " + out;
        for (const std::string& f : frames) cmd += " " + f;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return ReadAll(out);
    }
    // How many pixels of the client's picture differ from the screen's.
    int Differences(const std::vector<BYTE>& picture, int tolerance = 0) {
        testgdi::Canvas full(160, 120);
        screen.PaintScreen(full.dc, RECT{0, 0, 160, 120});
        if (picture.size() != 160u * 120u * 3u) return -1;
        int n = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const uint32_t p = full.Rgb(x, y);
                const BYTE* q = &picture[(static_cast<size_t>(y) * 160 + x) * 3];
                const int d = std::max({std::abs(q[0] - static_cast<int>(p & 0xFF)),
                                        std::abs(q[1] - static_cast<int>((p >> 8) & 0xFF)),
                                        std::abs(q[2] - static_cast<int>((p >> 16) & 0xFF))});
                n += d > tolerance;
            }
        return n;
    }
    screentest::ScreenFiles files;
    int written = 0;
    CResourceSynoptic screen;
    CBoxObj* a = nullptr;
    CBoxObj* b = nullptr;
    CFrameWnd* frame = nullptr;
    CSynopticView* view = nullptr;
};

TEST(ClientFrames, DifferenceFramesRebuildTheScreenAndCarryOnlyWhatChanged) {
    if (!HavePython() || TestData().empty()) GTEST_SKIP() << "python3-snappy or SHMI_TEST_DATA missing";
    FrameFixture f(64, 48, 100);
    auto encoder = RCImage::CreateBitmapEncoder(true, 1);
    ASSERT_FALSE(encoder->IsPng());
    std::vector<std::string> frames = f.FetchAll(*encoder, "xor");
    ASSERT_GE(frames.size(), 6u) << "tiles of at most 64 x 48";
    EXPECT_EQ(f.Differences(f.Decode(frames)), 0);

    // One object changes colour: the frames that follow carry its pixels
    // only, cropped to what changed.
    f.b->colour = 0xFF00FF;
    f.view->InvalidateObject(f.b);
    const std::vector<std::string> more = f.FetchAll(*encoder, "xor");
    ASSERT_FALSE(more.empty());
    for (const std::string& m : more) {
        const std::vector<BYTE> bytes = ReadAll(m.substr(m.find(':') + 1));
        ASSERT_GE(bytes.size(), 8u);
        const int x = bytes[0] | bytes[1] << 8, y = bytes[2] | bytes[3] << 8;
        const int w = bytes[4] | bytes[5] << 8, h = bytes[6] | bytes[7] << 8;
        EXPECT_GE(x, 90) << m;
        EXPECT_GE(y, 60);
        EXPECT_LE(x + w, 150);
        EXPECT_LE(y + h, 110);
    }
    frames.insert(frames.end(), more.begin(), more.end());
    EXPECT_EQ(f.Differences(f.Decode(frames)), 0);
}

TEST(ClientFrames, PngFramesRebuildTheScreen) {
    if (!HavePython() || TestData().empty()) GTEST_SKIP() << "python3-snappy or SHMI_TEST_DATA missing";
    for (const bool oldClient : {false, true}) {
        FrameFixture f(0, 0, 100);
        auto encoder = RCImage::CreateBitmapEncoder(!oldClient, 0);
        ASSERT_TRUE(encoder->IsPng()) << "a fifth number of 0, or the first client form, gets PNG frames";
        const std::vector<std::string> frames = f.FetchAll(*encoder, "png");
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(f.Differences(f.Decode(frames)), 0);
    }
}

TEST(ClientFrames, ReducedQualityFirstSendsAWholeBlurredFrame) {
    if (!HavePython() || TestData().empty()) GTEST_SKIP() << "python3-snappy or SHMI_TEST_DATA missing";
    FrameFixture f(0, 0, 50);
    auto encoder = RCImage::CreateBitmapEncoder(false, 0);
    RCImage::MemoryFrameStream stream;
    bool got = false;
    for (int i = 0; i < 20 && !got; ++i) {
        got = f.view->RenderClientFrame(encoder.get(), &stream);
        f.Pump();
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(Str(f.view->GetLastUpdate()), "0,0,160,120") << "the whole screen first";
    EXPECT_FALSE(f.view->IsLowQualityNext());
    const std::string name = f.files.Root() + "/blurred.png";
    WriteAll(name, stream.Bytes.data(), stream.Bytes.size());
    const std::vector<BYTE> picture = f.Decode({"png:0,0," + name});
    // 16-bit colour and a half-size detour: near the screen, not equal.
    EXPECT_GT(f.Differences(picture), 0);
    EXPECT_LT(f.Differences(picture, 40), 160 * 120 / 10);
    // The strips that follow bring every pixel to the 16-bit colours.
    std::vector<std::string> frames{"png:0,0," + name};
    const std::vector<std::string> rest = f.FetchAll(*encoder, "strip");
    EXPECT_EQ(rest.size(), 3u);
    frames.insert(frames.end(), rest.begin(), rest.end());
    EXPECT_EQ(f.Differences(f.Decode(frames), 8), 0);
}

// The difference encoder alone, on a picture it captures.
TEST(ClientFrames, OneChangedPixelGivesAOnePixelFrame) {
    testgdi::Canvas source(200, 120);
    source.Fill(0x00102030);
    auto encoder = RCImage::CreateBitmapEncoder(true, 7);
    ASSERT_TRUE(encoder->Encode(source.dc, 100, 40, 50, 50)) << "the first frame is the negated picture";
    EXPECT_FALSE(encoder->Encode(source.dc, 100, 40, 50, 50)) << "nothing changed";
    source.At(117, 49) = 0x00FFFFFF;
    ASSERT_TRUE(encoder->Encode(source.dc, 100, 40, 50, 50));
    const BYTE* d = encoder->GetData();
    EXPECT_EQ(d[0] | d[1] << 8, 117);
    EXPECT_EQ(d[2] | d[3] << 8, 49);
    EXPECT_EQ(d[4] | d[5] << 8, 1);
    EXPECT_EQ(d[6] | d[7] << 8, 1);
    // An area beyond the first one does not overrun the client's picture.
    source.At(190, 110) = 0x00000001;
    EXPECT_TRUE(encoder->Encode(source.dc, 150, 90, 50, 30));
    EXPECT_EQ(encoder->GetData()[0] | encoder->GetData()[1] << 8, 150);
}

TEST(ScreenView, AResizedFittedScreenRepaintsWholeIntoABitmapOfItsNewSize) {
    CResourceSynoptic screen;
    screen.SizeX = 100;
    screen.SizeY = 80;
    screen.FitInWindow = true;
    screen.BkColor = 0x00FF00;
    CCreateContext ctx;
    ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
    ctx.m_pCurrentDoc = &screen;
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"F", WS_POPUP | WS_VISIBLE, CRect(0, 0, 120, 90), nullptr, nullptr, 0, &ctx));
    auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
    frame->InitialUpdateFrame(&screen, TRUE);
    auto paintedWidth = [&](int w, int h) {
        testgdi::Canvas target(w, h);
        view->OnDraw(CDC::FromHandle(target.dc));
        BITMAP bm{};
        GetObject(GetCurrentObject(view->GetMemoryDC(), OBJ_BITMAP), sizeof bm, &bm);
        return bm.bmWidth;
    };
    const RECT before = view->GetDrawingRect();
    EXPECT_EQ(paintedWidth(before.right, before.bottom), before.right);
    frame->SetWindowPos(nullptr, 0, 0, 200, 150, SWP_NOZORDER);
    view->UpdateDrawingSize();
    const RECT after = view->GetDrawingRect();
    EXPECT_GT(after.right, before.right);
    EXPECT_EQ(paintedWidth(after.right, after.bottom), after.right) << "not the old, smaller bitmap";
    frame->DestroyWindow();
}

// A running screen that fits its window is zoomed to the view's client
// area, when it opens and after every resize: all of it stays in view.
TEST(ScreenView, AFittedScreenIsZoomedToTheViewWhenItOpensAndResizes) {
    screentest::Running running;
    CResourceSynoptic screen;
    screen.SizeX = 800;
    screen.SizeY = 480;
    screen.FitInWindow = true;
    CCreateContext ctx;
    ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
    ctx.m_pCurrentDoc = &screen;
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"F", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 436), nullptr, nullptr, 0, &ctx));
    auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
    frame->InitialUpdateFrame(&screen, TRUE);
    auto pump = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    };
    auto expectFitted = [&](const char* when) {
        RECT client{};
        view->GetClientRect(&client);
        ASSERT_GT(client.right, 0) << when;
        EXPECT_DOUBLE_EQ(screen.m_zoomX, client.right / 800.0) << when;
        EXPECT_DOUBLE_EQ(screen.m_zoomY, client.bottom / 480.0) << when;
        const RECT drawing = view->GetDrawingRect();
        EXPECT_EQ(drawing.right, client.right) << when;
        EXPECT_EQ(drawing.bottom, client.bottom) << when;
    };
    pump();
    expectFitted("opened");
    EXPECT_LT(screen.m_zoomY, 1.0);
    frame->SetWindowPos(nullptr, 0, 0, 400, 240, SWP_NOZORDER);
    pump();
    expectFitted("resized");
    EXPECT_LT(screen.m_zoomX, 0.55);
    frame->DestroyWindow();
    pump();
    screen.StopRuntime();
}

TEST(ScreenView, TheClientAreaOutsideTheScreenShowsTheWorkspaceColour) {
    CResourceSynoptic screen;
    screen.SizeX = 50;
    screen.SizeY = 40;
    screen.FitInWindow = false;
    screen.BkColor = 0x00FF00;
    CCreateContext ctx;
    ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
    ctx.m_pCurrentDoc = &screen;
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"F", WS_POPUP | WS_VISIBLE, CRect(0, 0, 120, 90), nullptr, nullptr, 0, &ctx));
    auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
    frame->InitialUpdateFrame(&screen, TRUE);
    testgdi::Canvas target(120, 90);
    view->OnDraw(CDC::FromHandle(target.dc));
    EXPECT_EQ(target.Rgb(10, 10), 0x00FF00u) << "the screen";
    const uint32_t workspace = GetSysColor(COLOR_APPWORKSPACE) & 0xFFFFFF;
    const uint32_t rgb = (workspace & 0xFF) << 16 | (workspace & 0xFF00) | (workspace >> 16);
    for (const POINT p : {POINT{80, 10}, POINT{81, 10}, POINT{10, 60}, POINT{10, 61}, POINT{100, 80}})
        EXPECT_EQ(target.Rgb(p.x, p.y), rgb) << p.x << "," << p.y;
    frame->DestroyWindow();
}

// ---- Capture

TEST(ScreenCapture, AnUnshownScreenIsDrawnAtTheSizeTheOptionsAsk) {
    screentest::ScreenFiles files("screencapture");
    CGlobalData& g = GetGlobalData();
    const int horz = g.m_nHorzRes, vert = g.m_nVertRes, px = g.m_nPixelPitchX, py = g.m_nPixelPitchY;
    g.m_nHorzRes = 320, g.m_nVertRes = 240;
    g.m_nPixelPitchX = g.m_nPixelPitchY = 25;  // hundredths of a millimetre
    const struct {
        const char* what;
        bool options;
        CSynopticView::CaptureOptions o;
        int w, h;
    } rows[] = {
        {"no options: the screen's own size", false, {}, 800, 480},
        {"-1 x -1: fitted to the display", true, {FALSE, -1, -1}, 320, 192},
        {"40 x 30 mm at 0.25 mm a pixel", true, {FALSE, 40, 30}, 160, 120},
        {"40 x 30 mm, the screen's proportions kept", true, {TRUE, 40, 30}, 160, 96},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CResourceSynoptic screen;
        screen.SizeX = 800;
        screen.SizeY = 480;
        screen.BkColor = 0x0000FF;
        CSynopticView view;  // never painted: no memory bitmap
        screen.AddView(&view);
        const CString path = CString(u"\\capture.bmp");
        ASSERT_TRUE(view.CaptureToFile(path, r.options ? &r.o : nullptr, 1));
        const std::string bmp = [&] {
            std::ifstream in(files.Root() + "/capture.bmp", std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        ASSERT_GE(bmp.size(), 26u);
        EXPECT_EQ(bmp.substr(0, 2), "BM") << "a bitmap file whatever the type asked";
        auto at = [&](size_t o) {
            return static_cast<int>(static_cast<uint8_t>(bmp[o]) | static_cast<uint8_t>(bmp[o + 1]) << 8 |
                                    static_cast<uint8_t>(bmp[o + 2]) << 16 | static_cast<uint8_t>(bmp[o + 3]) << 24);
        };
        EXPECT_EQ(at(18), r.w);
        EXPECT_EQ(std::abs(at(22)), r.h);
        EXPECT_FALSE(screen.AreTimersBlocked());
        screen.RemoveView(&view);
    }
    g.m_nHorzRes = horz, g.m_nVertRes = vert, g.m_nPixelPitchX = px, g.m_nPixelPitchY = py;
}

}  // namespace
