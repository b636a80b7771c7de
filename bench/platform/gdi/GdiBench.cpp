// Rates of the GDI raster on an 800x480 surface: fills and copies (between
// surfaces, and from caller memory at the row copy's worst distance) against
// memset and memcpy of the same bytes, DrawText of short labels, and a full
// repaint of rectangles with text.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"

#include "bench/common/TimesReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Measures drawing calls on in-memory surfaces of one fixed size, next to memset and memcpy over
// the bytes of a 32-bit surface. Surface ties a DIB section to a memory DC and releases both at
// the end of its scope; Pixels turns the iteration count into pixel and byte rates. The text
// benchmarks call UseTestFont before they create a font. After the runs, main looks the times up
// by benchmark name and prints fills and copies as a share of the plain memory call's speed.
constexpr int kW = 800, kH = 480;

struct Surface {
    explicit Surface(int bpp = 32) {
        // BITMAPINFO has room for a single colour entry, while BI_BITFIELDS needs three masks
        // directly after the header, so this struct supplies the space.
        struct {
            BITMAPINFOHEADER h;
            DWORD masks[3];
        } bi{};
        bi.h.biSize = sizeof(BITMAPINFOHEADER);
        bi.h.biWidth = kW;
        // A negative height makes the rows run from the top down, so bits points at the upper left
        // pixel.
        bi.h.biHeight = -kH;
        bi.h.biPlanes = 1;
        bi.h.biBitCount = static_cast<WORD>(bpp);
        // 16-bit BI_RGB would mean 5 bits per colour; the bit fields select 5-6-5, where 0x07E0
        // gives green its six bits. At 32 bits the masks are not used.
        bi.h.biCompression = bpp == 16 ? BI_BITFIELDS : BI_RGB;
        bi.masks[0] = 0xF800;
        bi.masks[1] = 0x07E0;
        bi.masks[2] = 0x001F;
        bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
    }
    ~Surface() {
        // A bitmap must not be deleted while it is selected into a DC, so the DC's first bitmap
        // goes back in before the two deletions.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    HBITMAP bmp;
    HDC dc;
    void* bits = nullptr;
    HGDIOBJ old;
};

void UseTestFont() {
    // The static's initialiser runs once, on the first call, so the text benchmarks share one
    // registration and a run without them loads no font.
    static bool done = [] {
        const char* d = std::getenv("SHMI_TEST_DATA");
        plat::RegisterFontFile(u"", std::string(d ? d : "tests/data") + "/fonts/DejaVuSans.ttf");
        return true;
    }();
    (void)done;
}

void Pixels(benchmark::State& state, int bytesPerPixel) {
    // One iteration covers 800 * 480 = 384000 pixels: 1536000 bytes at 4 bytes per pixel, 768000
    // at 2.
    state.SetItemsProcessed(state.iterations() * kW * kH);
    state.SetBytesProcessed(state.iterations() * kW * kH * bytesPerPixel);
}

void BM_Memset(benchmark::State& state) {
    std::vector<uint8_t> buf(static_cast<size_t>(kW) * kH * 4);
    int v = 0;
    for (auto _ : state) {
        std::memset(buf.data(), ++v, buf.size());
        benchmark::ClobberMemory();
    }
    Pixels(state, 4);
}
BENCHMARK(BM_Memset);

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> a(static_cast<size_t>(kW) * kH * 4, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    Pixels(state, 4);
}
BENCHMARK(BM_Memcpy);

void BM_PatBltFill(benchmark::State& state) {
    Surface s(static_cast<int>(state.range(0)));
    HBRUSH b = CreateSolidBrush(RGB(10, 20, 30));
    SelectObject(s.dc, b);
    for (auto _ : state) {
        PatBlt(s.dc, 0, 0, kW, kH, PATCOPY);
        benchmark::ClobberMemory();
    }
    // The stock brush takes the place of b in the DC first, since a selected brush must not be
    // deleted.
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(b);
    Pixels(state, static_cast<int>(state.range(0)) / 8);
}
BENCHMARK(BM_PatBltFill)->Arg(32)->Arg(16);

void BM_FillRectHatched(benchmark::State& state) {
    Surface s;
    HBRUSH b = CreateHatchBrush(HS_DIAGCROSS, RGB(10, 20, 30));
    RECT r{0, 0, kW, kH};
    for (auto _ : state) {
        FillRect(s.dc, &r, b);
        benchmark::ClobberMemory();
    }
    DeleteObject(b);
    Pixels(state, 4);
}
BENCHMARK(BM_FillRectHatched);

void BM_BitBltCopy(benchmark::State& state) {
    Surface a(static_cast<int>(state.range(0))), b(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        BitBlt(b.dc, 0, 0, kW, kH, a.dc, 0, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    Pixels(state, static_cast<int>(state.range(0)) / 8);
}
BENCHMARK(BM_BitBltCopy)->Arg(32)->Arg(16);

// Rows short of the surface's width copy one by one (an invalidated area):
// the rows of the two surfaces lie as far apart modulo 4 KB as the surfaces.
constexpr int kRowsLeft = 8, kRowsWidth = kW - 16;
void BM_BitBltCopyRows(benchmark::State& state) {
    Surface a, b;
    for (auto _ : state) {
        BitBlt(b.dc, kRowsLeft, 0, kRowsWidth, kH, a.dc, kRowsLeft, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kRowsWidth * kH * 4);
}
BENCHMARK(BM_BitBltCopyRows);

// Caller memory whose rows lie 16 bytes before the surface's modulo 4 KB,
// copied in with SetDIBitsToDevice: the placement of the surfaces cannot
// keep such a pair apart, so this is the row copy's own worst case.
void BM_SetDIBitsAliased(benchmark::State& state) {
    Surface s;
    const size_t n = static_cast<size_t>(kW) * kH * 4;
    std::vector<uint8_t> buffer(n + 8192, 1);
    const uintptr_t dst = reinterpret_cast<uintptr_t>(s.bits), at = reinterpret_cast<uintptr_t>(buffer.data());
    // The unsigned subtraction may wrap; the mask leaves the step of 0 to 4095 that gives the
    // wanted distance. With dst at 256 and the buffer at 768 modulo 4096, (256 - 16 - 768) & 4095
    // = 3568, and 768 + 3568 = 4336, which is 240 modulo 4096. The spare 8192 bytes make room for
    // this step.
    const uint8_t* src = buffer.data() + ((dst - 16 - at) & 4095);
    BITMAPINFO bi = plat::TopDownBitmapInfo(kW, kH);
    for (auto _ : state) {
        SetDIBitsToDevice(s.dc, 0, 0, kW, kH, 0, 0, 0, kH, src, &bi, DIB_RGB_COLORS);
        benchmark::ClobberMemory();
    }
    Pixels(state, 4);
}
BENCHMARK(BM_SetDIBitsAliased);

void BM_BitBltSrcInvert(benchmark::State& state) {
    Surface a, b;
    for (auto _ : state) {
        // SRCINVERT also reads the destination and XORs the source into it, so it does more work
        // per pixel than SRCCOPY.
        BitBlt(b.dc, 0, 0, kW, kH, a.dc, 0, 0, SRCINVERT);
        benchmark::ClobberMemory();
    }
    Pixels(state, 4);
}
BENCHMARK(BM_BitBltSrcInvert);

void BM_BitBlt565To32(benchmark::State& state) {
    Surface a(16), b(32);
    for (auto _ : state) {
        BitBlt(b.dc, 0, 0, kW, kH, a.dc, 0, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    Pixels(state, 4);
}
BENCHMARK(BM_BitBlt565To32);

void BM_DrawText1000Labels(benchmark::State& state) {
    UseTestFont();
    Surface s;
    HFONT f = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
    SelectObject(s.dc, f);
    SetBkMode(s.dc, TRANSPARENT);
    std::vector<std::u16string> labels;
    for (int i = 0; i < 1000; ++i) labels.push_back(u"Pump " + plat::FromUtf8(std::to_string(i)));
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // Cells of 80 by 20 form 10 columns and 24 rows, which fill the surface; from label
            // 240 on they repeat. Label 245 falls in column 5, row 24 % 24 = 0, on top of label 5.
            RECT r{(i % 10) * 80, (i / 10 % 24) * 20, (i % 10) * 80 + 80, (i / 10 % 24) * 20 + 20};
            DrawTextW(s.dc, labels[static_cast<size_t>(i)].c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}
BENCHMARK(BM_DrawText1000Labels)->Unit(benchmark::kMillisecond);

void BM_Repaint2000RectanglesWithText(benchmark::State& state) {
    UseTestFont();
    Surface s;
    HFONT f = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
    HBRUSH brush = CreateSolidBrush(RGB(200, 220, 255));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 80));
    SelectObject(s.dc, f);
    SelectObject(s.dc, brush);
    SelectObject(s.dc, pen);
    SetBkMode(s.dc, TRANSPARENT);
    RECT all{0, 0, kW, kH};
    for (auto _ : state) {
        FillRect(s.dc, &all, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        for (int i = 0; i < 2000; ++i) {
            // The grid has 40 columns and 50 rows: the last box, i = 1999, starts at x = 780, y =
            // 441 and ends at 799, 450, inside the surface.
            int x = (i % 40) * 20, y = (i / 40) * 9;
            Rectangle(s.dc, x, y, x + 19, y + 9);
            RECT r{x, y, x + 19, y + 9};
            DrawTextW(s.dc, u"42", 2, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    state.SetItemsProcessed(state.iterations() * 2000);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(s.dc, GetStockObject(BLACK_PEN));
    DeleteObject(f);
    DeleteObject(brush);
    DeleteObject(pen);
}
BENCHMARK(BM_Repaint2000RectanglesWithText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    // Rates of the same bytes: 1.0 is the speed of the plain memory call.
    auto rate = [&](const char* ours, const char* floor) {
        // Speed is the inverse of time, so for equal bytes the share is b / a: 0.20 ms for memcpy
        // against 0.25 ms for ours gives 0.80.
        const double a = t[ours], b = t[floor];
        if (a > 0 && b > 0) std::printf("%s: %.2f of %s's rate (goal 0.8)\n", ours, b / a, floor);
    };
    std::printf("\n");
    // The library appends the argument to the name, hence /32; the 16-bit runs move half the bytes
    // and are not compared here.
    rate("BM_PatBltFill/32", "BM_Memset");
    rate("BM_BitBltCopy/32", "BM_Memcpy");
    rate("BM_SetDIBitsAliased", "BM_Memcpy");
    // This copy moves fewer bytes than BM_Memcpy, so the quotient of the times is scaled by 784 /
    // 800 = 0.98.
    if (t["BM_BitBltCopyRows"] > 0 && t["BM_Memcpy"] > 0)
        std::printf("BM_BitBltCopyRows: %.2f of BM_Memcpy's rate (row by row)\n",
                    t["BM_Memcpy"] / t["BM_BitBltCopyRows"] * kRowsWidth / kW);
    benchmark::Shutdown();
    return 0;
}
