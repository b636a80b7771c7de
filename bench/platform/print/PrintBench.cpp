// Rate of printing: an A4 page of text lines at 150 and 300 dots per inch,
// from StartPage to the page written into the PDF file, against cairo-pdf
// writing the same lines on the same page (the peer); prints the ratios.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/print/print.h"

#include <benchmark/benchmark.h>

#include "bench/common/CairoPeer.h"
#include "bench/common/TimesReporter.h"

#include <cstdio>

#include <filesystem>
#include <string>

namespace {

void BM_TextPage(benchmark::State& state) {
    // The process id in the name keeps two runs at the same time out of each other's files.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("shmi-print-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(root);
    plat::SetDataRoot(root.string());
    DEVMODEW dm;
    plat::DefaultDevMode(plat::DefaultPrinter(), &dm);
    // Sets both axes to the benchmark argument. A positive dmPrintQuality is a resolution in dots
    // per inch, and 150 and 300 both fit in a short.
    dm.dmPrintQuality = dm.dmYResolution = static_cast<short>(state.range(0));
    HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Bench";
    doc.lpszOutput = u"\\bench.pdf";
    StartDocW(dc, &doc);
    LOGFONTW lf{};
    // The height follows the resolution the device reports, in whole pixels: 150 * 10 / 56 gives
    // 26, and 300 * 10 / 56 gives 53.
    lf.lfHeight = GetDeviceCaps(dc, LOGPIXELSY) * 10 / 56;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    const std::u16string line = u"Shift report: line 17, tank level 73.5 %, pump 3 running, valve 12 open";
    // A quarter of the height is added as line spacing: 26 + 6 = 32 pixels at 150 dpi, 53 + 13 =
    // 66 at 300.
    const int step = lf.lfHeight + lf.lfHeight / 4;
    // One iteration is one page of the same document. Creating the device context and the font,
    // and starting and ending the document, stay outside the time.
    for (auto _ : state) {
        StartPage(dc);
        // The first line sits one step below the top, and a line is drawn only if a full step
        // still remains below its y. The step also serves as the left margin.
        for (int y = step; y + step < GetDeviceCaps(dc, VERTRES); y += step)
            TextOutW(dc, step, y, line.c_str(), static_cast<int>(line.size()));
        if (EndPage(dc) == SP_ERROR) state.SkipWithError("EndPage failed");
    }
    // The old font goes back first, since a GDI object should not be deleted while it is selected
    // into a device context.
    SelectObject(dc, old);
    DeleteObject(font);
    // The document is ended and the context deleted before the directory that was set as data root
    // is removed.
    EndDoc(dc);
    DeleteDC(dc);
    plat::SetDataRoot("");
    std::filesystem::remove_all(root);
}
// The arguments become part of the run names, as in BM_TextPage/150, and main builds the same
// names to find the times.
BENCHMARK(BM_TextPage)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_CairoPdfTextPage(benchmark::State& state) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("shmi-print-bench-cairo-" + std::to_string(GetCurrentProcessId()) + ".pdf");
    const int dpi = static_cast<int>(state.range(0));
    {
        // The inner scope destroys the writer before the file is removed. Its construction and
        // destruction fall outside the timed loop.
        benchpeer::CairoPdf pdf(file.string(), dpi);
        // Same integer arithmetic as in BM_TextPage, so height and step come out alike, 26 and 32
        // at 150 dpi. Change both together, or the pages stop being comparable.
        const int height = dpi * 10 / 56;
        const int step = height + height / 4;
        for (auto _ : state)
            pdf.TextPage("Shift report: line 17, tank level 73.5 %, pump 3 running, valve 12 open", step, step, height);
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_CairoPdfTextPage)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* dpi : {"150", "300"}) {
        // Pairs the runs by resolution, so a page at 150 dpi is never set against one at 300.
        const double ours = reporter.times[std::string("BM_TextPage/") + dpi];
        const double cairo = reporter.times[std::string("BM_CairoPdfTextPage/") + dpi];
        if (ours > 0 && cairo > 0)
            std::printf("ratio: a text page at %s dpi takes %.2f times cairo-pdf writing the same lines (peer)\n", dpi,
                        ours / cairo);
    }
    benchmark::Shutdown();
    return 0;
}
