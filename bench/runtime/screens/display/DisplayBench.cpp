// A value change to the pixels of the SDL2 window: a variable written, its
// listener invalidates the bar that shows it, the window repaints the dirty
// part of a 200-object screen with the bar, and the display thread copies
// the drawing into the SDL window; timed until the window has shown the
// frame. The peer is the physical limit of the last step: the same dirty
// rectangle copied into an SDL window's own surface and shown with
// SDL_UpdateWindowSurfaceRects, on the calling thread. Runs under SDL's
// dummy video driver unless SDL_VIDEODRIVER names another; prints the ratio.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Display.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 800, kH = 480, kObjects = 200;
constexpr int kBarLeft = 380, kBarRight = 420, kBarFoot = kH - 20;

// The bar of a value 0..400 (its height in pixels).
RECT BarOf(double value) {
    const int height = std::clamp(static_cast<int>(value), 0, 400);
    return RECT{kBarLeft, kBarFoot - height, kBarRight, kBarFoot};
}
RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}
// The value of the n-th write, the same sequence on both sides.
double ValueOf(long n) { return 50 + (n * 37) % 350; }

struct Scene {
    CResourceSynoptic screen;
    HWND window = nullptr;
    RECT bar = BarOf(0);
    HBRUSH barBrush = CreateSolidBrush(RGB(0, 96, 200));
};
Scene* g_scene = nullptr;

LRESULT CALLBACK SceneProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m != WM_PAINT || !g_scene) return DefWindowProcW(h, m, w, l);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    g_scene->screen.PaintScreen(dc, ps.rcPaint);
    FillRect(dc, &g_scene->bar, g_scene->barBrush);
    EndPaint(h, &ps);
    return 0;
}

// The bar's part of the screen: it hears the variable and invalidates
// what the bar covered and covers now.
class CBarListener : public CPropertyBaseUpdater {
public:
    int GetObjectInfo(CString& name, CString&, BOOL) override {
        name = u"Bar";
        return 0;
    }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) override {
        const RECT next = BarOf(variable->GetValueAsDouble());
        const RECT dirty = Union(g_scene->bar, next);
        g_scene->bar = next;
        InvalidateRect(g_scene->window, &dirty, FALSE);
    }
};

// Until the display has shown a frame after `frames` with nothing left to
// copy, at most 5 s.
bool Shown(unsigned frames) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (plat::DisplayFrames() <= frames || plat::DisplayDirtyPending()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

void BM_ValueChangeToSdlWindow(benchmark::State& state) {
    if (!plat::DisplayRunning()) {
        state.SkipWithError("the SDL display did not start");
        return;
    }
    Scene scene;
    g_scene = &scene;
    scene.screen.SizeX = kW;
    scene.screen.SizeY = kH;
    for (int i = 0; i < kObjects; ++i) {
        const int x = (i * 37) % (kW - 40), y = (i * 53) % (kH - 30);
        auto* r = new CDrawRect(RECT{x, y, x + 40, y + 30});
        r->Brush = LOGBRUSH{BS_SOLID, static_cast<COLORREF>(0x102030 * (i % 7 + 1)) & 0xFFFFFF, 0};
        r->Pen = LOGPEN{PS_SOLID, {1, 1}, 0};
        r->RecalcPosition(nullptr, FALSE);
        scene.screen.AddDrawObject(r);
    }
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &SceneProc;
        wc.lpszClassName = u"BenchScene";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    scene.window =
        CreateWindowExW(0, u"BenchScene", u"", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr, nullptr, nullptr);
    CDBVariableObj level(nullptr, enum_VAR_TYPE_DOUBLE, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    level.Name = u"Level";
    level.Shared = false;
    level.Defined = true;
    level.InitValue();
    CBarListener listener;
    level.SetInUse(TRUE, &listener, 0, nullptr, FALSE);
    unsigned frames = plat::DisplayFrames();
    plat::PaintAll();
    if (!Shown(frames)) state.SkipWithError("the first frame was not shown");
    const bool toPixels = state.range(0) != 0;
    long n = 0;
    for (auto _ : state) {
        frames = plat::DisplayFrames();
        level.SetValueDouble(ValueOf(++n), nullptr);
        plat::PaintAll();
        if (toPixels && !Shown(frames)) {
            state.SkipWithError("the change was not shown");
            break;
        }
    }
    level.SetInUse(FALSE, &listener, 0, nullptr, FALSE);
    DestroyWindow(scene.window);
    DeleteObject(scene.barBrush);
    g_scene = nullptr;
}
// shown:0 stops at the repaint of the surface, without waiting for the
// display thread's copy.
BENCHMARK(BM_ValueChangeToSdlWindow)->ArgName("shown")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same dirty rectangles copied from a surface of the same size into an
// SDL window's surface and shown.
void BM_SdlUpdateWindowSurface(benchmark::State& state) {
    SDL_Window* window = SDL_CreateWindow("peer", 0, 0, kW, kH, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
    SDL_Surface* target = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!target) {
        state.SkipWithError(SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        return;
    }
    std::vector<uint32_t> source(static_cast<size_t>(kW) * kH, 0x336699);
    RECT bar = BarOf(0);
    long n = 0;
    for (auto _ : state) {
        const RECT next = BarOf(ValueOf(++n));
        const RECT dirty = Union(bar, next);
        bar = next;
        SDL_LockSurface(target);
        auto* pixels = static_cast<uint8_t*>(target->pixels);
        const size_t bytes = static_cast<size_t>(dirty.right - dirty.left) * 4;
        for (int y = dirty.top; y < dirty.bottom; ++y)
            std::memcpy(pixels + static_cast<size_t>(y) * target->pitch + dirty.left * 4,
                        source.data() + static_cast<size_t>(y) * kW + dirty.left, bytes);
        SDL_UnlockSurface(target);
        const SDL_Rect r{dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top};
        if (SDL_UpdateWindowSurfaceRects(window, &r, 1) != 0) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        benchmark::ClobberMemory();
    }
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_SdlUpdateWindowSurface)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SHMI_DISPLAY", "sdl", 1);
    plat::SetScreenFormat(32, kW, kH);
    if (!plat::StartDisplay()) std::fprintf(stderr, "the SDL display did not start\n");
    // The peer's own use of the library (the display thread holds its own).
    const bool peer = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!peer) std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    const double ours = t["BM_ValueChangeToSdlWindow/shown:1"], repaint = t["BM_ValueChangeToSdlWindow/shown:0"],
                 limit = t["BM_SdlUpdateWindowSurface"];
    if (ours > 0 && limit > 0)
        std::printf("ratio: a value change reaches the SDL window's pixels in %.1f times copying the same rectangle "
                    "with SDL_UpdateWindowSurfaceRects (peer, the physical limit), under the '%s' video driver; "
                    "the repaint of the surface alone %.1f times\n",
                    ours / limit, std::getenv("SDL_VIDEODRIVER"), repaint / limit);
    benchmark::Shutdown();
    if (peer) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    plat::StopDisplay();
    return 0;
}
