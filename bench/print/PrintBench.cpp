// Rate of printing: an A4 page of text lines at 150 and 300 dots per inch,
// from StartPage to the page written into the PDF file.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/print/print.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

void BM_TextPage(benchmark::State& state) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("shmi-print-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(root);
    plat::SetDataRoot(root.string());
    DEVMODEW dm;
    plat::DefaultDevMode(plat::DefaultPrinter(), &dm);
    // The run's argument sets the resolution of both axes, and the font height below is derived
    // from what the device then reports.
    dm.dmPrintQuality = dm.dmYResolution = static_cast<short>(state.range(0));
    HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Bench";
    doc.lpszOutput = u"\\bench.pdf";
    StartDocW(dc, &doc);
    LOGFONTW lf{};
    // Integer division drops the fraction: a reported 300 dpi gives 53 pixels, 150 dpi gives 26.
    lf.lfHeight = GetDeviceCaps(dc, LOGPIXELSY) * 10 / 56;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    const std::u16string line = u"Shift report: line 17, tank level 73.5 %, pump 3 running, valve 12 open";
    // With a height of 53 the lines are 53 + 13 = 66 pixels apart.
    const int step = lf.lfHeight + lf.lfHeight / 4;
    // The timed part runs from StartPage to EndPage, so the document gains a page per iteration
    // and its opening and closing are not measured.
    for (auto _ : state) {
        StartPage(dc);
        // Stops while a whole step is still free below the line, which keeps the text off the
        // bottom edge.
        for (int y = step; y + step < GetDeviceCaps(dc, VERTRES); y += step)
            TextOutW(dc, step, y, line.c_str(), static_cast<int>(line.size()));
        if (EndPage(dc) == SP_ERROR) state.SkipWithError("EndPage failed");
    }
    // Deselects the font so that DeleteObject can free it.
    SelectObject(dc, old);
    DeleteObject(font);
    EndDoc(dc);
    DeleteDC(dc);
    // The data root is reset before its directory disappears.
    plat::SetDataRoot("");
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_TextPage)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace
