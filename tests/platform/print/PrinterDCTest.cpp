// Printer DCs and print jobs: pages drawn with the raster end up as pages
// of a PDF file of the device mode's paper, resolution and orientation;
// jobs that fail or are dropped leave no file behind and an older file of
// the same name as it was.
#include "tests/platform/print/PdfCheck.h"
#include "tests/platform/print/PrintTestUtil.h"

#include "platform/gdi/gdi.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/resource.h>

using namespace printtest;

namespace {

// Starts from the default printer's mode so that the other fields hold valid values. At 100 dpi,
// A4 becomes 210 / 25.4 * 100 = 827 by 1169 pixels. The dpi may also be one of the negative DMRES
// values, as in the draft case.
DEVMODEW Mode(short paper, short orientation, short dpi) {
    DEVMODEW dm;
    plat::DefaultDevMode(plat::DefaultPrinter(), &dm);
    dm.dmPaperSize = paper;
    dm.dmOrientation = orientation;
    dm.dmPrintQuality = dpi;
    dm.dmYResolution = dpi;
    return dm;
}

// The structure holds the pointers it is given, so both strings must outlive its use in StartDocW.
// A null output lets the DC choose the file.
DOCINFOW Doc(const char16_t* name, const char16_t* output) {
    DOCINFOW d{};
    d.cbSize = sizeof d;
    d.lpszDocName = name;
    d.lpszOutput = output;
    return d;
}

bool NearlyEqual(std::pair<double, double> a, std::pair<double, double> b) {
    return std::abs(a.first - b.first) < 1.0 && std::abs(a.second - b.second) < 1.0;
}

// A file that cannot be opened reads as an empty string, so comparing with "older" also proves
// that the file still exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A page of a PDF file rendered by pdftoppm: 0xRRGGBB of a pixel, or
// 0x1000000 outside the page.
struct Rendered {
    // A width of 0 marks a page that could not be rendered; the tests assert on the width before
    // they probe pixels.
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    uint32_t Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0x1000000u;
        // Three bytes a pixel and no padding between rows, as a binary PPM stores them.
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Each channel must be below 0x40, so the pale edge pixels of smoothed text do not count, nor
    // does a place outside the page.
    bool Dark(int x, int y) const {
        const uint32_t v = Pixel(x, y);
        return v < 0x1000000u && (v >> 16) < 0x40 && ((v >> 8) & 0xFF) < 0x40 && (v & 0xFF) < 0x40;
    }
};
// Pages count from 1. Rendered at the dpi of the print job, a pixel here is a printer pixel, so
// the tests can probe with the coordinates they drew at. A failing pdftoppm gives an empty result.
Rendered Render(const std::string& pdf, int page, int dpi) {
    Rendered r;
    const std::string stem = pdf + ".page", number = std::to_string(page);
    if (std::system(("pdftoppm -r " + std::to_string(dpi) + " -f " + number + " -l " + number + " -singlefile '" + pdf +
                     "' '" + stem + "' 2>/dev/null")
                        .c_str()) != 0)
        return r;
    std::ifstream in(stem + ".ppm", std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> r.width >> r.height >> max;
    // One whitespace byte parts the header from the pixels. Left unread, it would shift each
    // colour by a channel.
    in.get();
    if (magic != "P6" || r.width <= 0 || r.height <= 0) return Rendered{};
    r.rgb.resize(size_t(r.width) * r.height * 3);
    in.read(reinterpret_cast<char*>(r.rgb.data()), std::streamsize(r.rgb.size()));
    std::remove((stem + ".ppm").c_str());
    return r;
}

// A 32-bit bitmap of one colour and a memory DC holding it, for drawing
// that needs pixels (a blit) and for the raster's own drawing of a page.
struct Pixels {
    // Owns the bitmap, the DC and the selection between them; bits points into the bitmap's memory
    // and ends with it.
    Pixels(int w, int h, COLORREF colour) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height puts the top row first, which lets Pixel index with y * width. At 32
        // bits a pixel the rows need no padding.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(colour);
        const RECT all{0, 0, w, h};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Pixels() {
        // The bitmap is taken out of the DC before either is deleted, since GDI does not delete a
        // bitmap that is still selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // 0xRRGGBB of a pixel.
    uint32_t Pixel(int x, int y) const { return static_cast<const uint32_t*>(bits)[size_t(y) * width + x] & 0xFFFFFF; }
    void BlitTo(HDC to, int x, int y) const { BitBlt(to, x, y, width, height, dc, 0, 0, SRCCOPY); }
    int width, height;
    HBITMAP bitmap = nullptr;
    void* bits = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

// The right and bottom edges are not painted: a rectangle from 400 to 500 covers pixels 400 to
// 499.
void Fill(HDC dc, RECT r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

using PrinterDC = PrintRoot;

// Follows one job from the device's size to the finished file, then checks the file three ways:
// its objects, its rendered pages and its extracted text.
TEST_F(PrinterDC, TwoPagesBecomeTwoPdfPagesWithTheirPixels) {
    const DEVMODEW dm = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 100);
    HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 100);
    // 210 mm at 100 dpi are 826.8 pixels and 297 mm are 1169.3, each rounded to the nearest.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 827);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1169);

    const DOCINFOW doc = Doc(u"Two pages", u"\\two.pdf");
    const int job = StartDocW(dc, &doc);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    // Pixels of a bitmap stay pixels; a solid fill is a shape of the page.
    Pixels(200, 50, RGB(255, 0, 0)).BlitTo(dc, 100, 200);
    Fill(dc, RECT{400, 600, 500, 700}, RGB(0, 0, 255));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(TextOutW(dc, 50, 50, u"Second page", 11));
    const RECT clip{50, 300, 400, 340};
    EXPECT_TRUE(ExtTextOutW(dc, 50, 300, ETO_CLIPPED, &clip, u"Clipped", 7, nullptr));
    // This clip is 30 pixels wide, too narrow for the word, while the one above has room for the
    // whole of its text.
    const RECT cut{50, 400, 80, 440};
    EXPECT_TRUE(ExtTextOutW(dc, 50, 400, ETO_CLIPPED, &cut, u"CutShort", 8, nullptr));
    ASSERT_GT(EndPage(dc), 0);
    EXPECT_FALSE(std::filesystem::exists(Host("two.pdf"))) << "the file is put in place at the end";
    // EndDoc returns the number StartDocW gave, which ties the two ends of the job together.
    EXPECT_EQ(EndDoc(dc), job);
    EXPECT_EQ(plat::PrinterDCOutputFile(dc), u"\\two.pdf");
    EXPECT_TRUE(DeleteDC(dc));

    // The file is read after the DC is deleted, so nothing it needs can still be pending in the
    // DC.
    const PdfFile pdf = ReadPdf(Host("two.pdf"));
    ASSERT_TRUE(pdf.valid) << pdf.error;
    ASSERT_EQ(pdf.pageSizes.size(), 2u);
    for (const auto& size : pdf.pageSizes) EXPECT_TRUE(NearlyEqual(size, {595.3, 841.9})) << size.first;
    // Each page's image is the part of its raster that holds ink: the
    // bitmap alone, then the cut text alone (the rest is text and shapes).
    ASSERT_EQ(pdf.images.size(), 2u);
    const PdfImage& first = pdf.images[0];
    EXPECT_EQ(first.width, 200);
    EXPECT_EQ(first.height, 50);
    EXPECT_EQ(first.Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(first.Pixel(199, 49), 0xFF0000u);
    const PdfImage& second = pdf.images[1];
    // The cut rectangle is 30 by 40 pixels. A wider image would mean that the other two texts had
    // been painted into the raster as well.
    EXPECT_LE(second.width, 30) << "the text is not in the page image";
    EXPECT_LE(second.height, 40);
    // In place, at printer pixels (rendered at the printer's resolution; the
    // renderer may smear an image's edge by a pixel, which the image's own
    // size above already pins).
    const Rendered page1 = Render(Host("two.pdf"), 1, 100), page2 = Render(Host("two.pdf"), 2, 100);
    ASSERT_EQ(page1.width, 827);
    EXPECT_EQ(page1.Pixel(150, 220), 0xFF0000u) << "the bitmap, at printer pixels";
    // The bitmap covers 100 to 299 across and 200 to 249 down. These probes lie one pixel inside
    // its corners, and the white ones below two pixels outside, out of reach of the smeared edge.
    EXPECT_EQ(page1.Pixel(101, 201), 0xFF0000u);
    EXPECT_EQ(page1.Pixel(298, 248), 0xFF0000u);
    EXPECT_EQ(page1.Pixel(98, 220), 0xFFFFFFu);
    EXPECT_EQ(page1.Pixel(150, 251), 0xFFFFFFu);
    EXPECT_EQ(page1.Pixel(400, 600), 0x0000FFu) << "the fill, at printer pixels";
    EXPECT_EQ(page1.Pixel(499, 699), 0x0000FFu);
    // The fill ends before 500 and 700, so these first pixels beyond it must be white. A shape has
    // no smeared edge to allow for.
    EXPECT_EQ(page1.Pixel(500, 650), 0xFFFFFFu);
    EXPECT_EQ(page1.Pixel(450, 700), 0xFFFFFFu);
    ASSERT_EQ(page2.width, 827);
    // The same place held the red bitmap on the first page.
    EXPECT_EQ(page2.Pixel(150, 220), 0xFFFFFFu) << "a new page starts blank";
    std::string text;
    // Page 2 alone is extracted, to standard output. Text painted as pixels does not appear there,
    // which tells text from raster.
    if (FILE* pipe = popen(("pdftotext -f 2 -l 2 '" + Host("two.pdf") + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    EXPECT_NE(text.find("Second page"), std::string::npos) << text;
    // Text wholly inside its clip is not cut: it stays text. Text that the
    // clip cuts stays in the image, which clips it.
    EXPECT_NE(text.find("Clipped"), std::string::npos) << text;
    EXPECT_EQ(text.find("CutShort"), std::string::npos) << text;
    int cutDark = 0, pastClip = 0;
    for (int y = 400; y < 420; ++y) {
        // Dark pixels are counted, as true adds 1. A handful proves that part of the word was
        // drawn; which pixels are dark depends on the font.
        for (int x = 50; x < 80; ++x) cutDark += page2.Dark(x, y);
        // The count starts two pixels after the clip's edge at 80, to leave out the smear of the
        // image's edge.
        for (int x = 82; x < 150; ++x) pastClip += page2.Dark(x, y);
    }
    EXPECT_GT(cutDark, 5);
    EXPECT_EQ(pastClip, 0);

    int pages = 0;
    std::vector<std::pair<double, double>> sizes;
    if (PdfInfo(Host("two.pdf"), &pages, &sizes)) {
        EXPECT_EQ(pages, 2);
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_TRUE(NearlyEqual(sizes[1], {595.3, 841.9}));
    }
    // The output was written straight into the root, so a temporary beside it would show in this
    // listing, which does not enter folders.
    for (const auto& e : std::filesystem::directory_iterator(m_root))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "no temporary left: " << e.path();
}

// Text wholly inside a clip of several parts stays text; text that leaves
// it, even by a gap between the parts, stays in the raster, which clips it.
TEST_F(PrinterDC, TextInsideAClipOfManyPartsStaysText) {
    const DEVMODEW dm = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 100);
    HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    const DOCINFOW doc = Doc(u"Clip parts", u"\\parts.pdf");
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    // An upper strip, a wider one joined below it, a narrow one
    // below that, and one further down past a gap.
    HRGN parts = CreateRectRgn(40, 100, 600, 130);
    for (RECT r : {RECT{40, 130, 650, 160}, RECT{40, 160, 200, 200}, RECT{40, 220, 600, 260}}) {
        HRGN part = CreateRectRgnIndirect(&r);
        CombineRgn(parts, parts, part, RGN_OR);
        DeleteObject(part);
    }
    // GDI clips with a copy of the region, so the handle can be deleted at once.
    SelectClipRgn(dc, parts);
    DeleteObject(parts);
    // Without a background the glyphs alone decide whether a text fits the clip, not the cell
    // around them.
    SetBkMode(dc, TRANSPARENT);
    EXPECT_TRUE(TextOutW(dc, 60, 120, u"Across", 6));  // over the join of the first two
    // At y = 165 the clip reaches from x = 40 to 200, so a text at 300 is outside although the
    // strip above it is wider.
    EXPECT_TRUE(TextOutW(dc, 300, 165, u"Beside", 6));  // out of the narrow part
    // The strip ends at y = 200, and the glyphs starting at 190 reach into the gap before 220.
    EXPECT_TRUE(TextOutW(dc, 60, 190, u"Gapped", 6));  // into the gap
    ASSERT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    std::string text;
    if (FILE* pipe = popen(("pdftotext '" + Host("parts.pdf") + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    EXPECT_NE(text.find("Across"), std::string::npos) << text;
    EXPECT_EQ(text.find("Beside"), std::string::npos) << text;
    EXPECT_EQ(text.find("Gapped"), std::string::npos) << text;
}

// Texts that follow one another go into the file together where their font,
// size and colour agree: each keeps its own colour, size and the width the
// raster measured for it, whichever text comes before or after it.
TEST_F(PrinterDC, TextsInTurnKeepTheirFontAndColour) {
    constexpr COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    struct Run {
        int x, y, height;
        COLORREF colour;
        const char16_t* text;
    };
    // The neighbours in this list change one thing at a time or several: first the colour, then
    // size and colour, then the size, then the length alone, and last colour and length. State
    // carried over from the text before would show in one of them.
    const Run runs[] = {
        {50, 60, 48, red, u"HHHH"}, {50, 160, 48, blue, u"HHHH"},   {50, 260, 96, red, u"HHHH"},
        {450, 60, 48, red, u"HH"},  {450, 160, 48, red, u"HHHHHH"}, {450, 260, 48, blue, u"HH"},
    };
    const DEVMODEW dm = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 100);
    HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    const DOCINFOW doc = Doc(u"Runs", u"\\runs.pdf");
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    SetBkMode(dc, TRANSPARENT);
    // The raster's own measure is kept for each text as the yardstick for the glyphs in the file.
    std::vector<SIZE> extents;
    for (const Run& r : runs) {
        HFONT font = CreateFontW(r.height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0,
                                 ANTIALIASED_QUALITY, 0, u"Tahoma");
        HGDIOBJ old = SelectObject(dc, font);
        SetTextColor(dc, r.colour);
        const int n = int(std::char_traits<char16_t>::length(r.text));
        SIZE size{};
        GetTextExtentPoint32W(dc, r.text, n, &size);
        extents.push_back(size);
        EXPECT_TRUE(TextOutW(dc, r.x, r.y, r.text, n));
        SelectObject(dc, old);
        DeleteObject(font);
    }
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    const PdfFile pdf = ReadPdf(Host("runs.pdf"));
    ASSERT_TRUE(pdf.valid) << pdf.error;
    // An image here would mean that a text had fallen back to raster, and the checks below would
    // then prove nothing about text.
    EXPECT_TRUE(pdf.images.empty()) << "the texts are text";
    const Rendered page = Render(Host("runs.pdf"), 1, 100);
    ASSERT_GT(page.width, 0);
    for (size_t i = 0; i < std::size(runs); ++i) {
        const Run& r = runs[i];
        SCOPED_TRACE(i);
        // COLORREF and the rendered pixels order their channels differently, so the colours are
        // named anew as 0xRRGGBB.
        const uint32_t own = r.colour == red ? 0xFF0000u : 0x0000FFu, other = r.colour == red ? 0x0000FFu : 0xFF0000u;
        int ownCount = 0, otherCount = 0, left = page.width, right = -1, top = page.height, bottom = -1;
        // Ten pixels are added on each side to catch glyphs that land outside their measured box.
        // The texts stand far enough apart that no neighbour enters the window.
        for (int y = r.y - 10; y < r.y + extents[i].cy + 10; ++y)
            for (int x = r.x - 10; x < r.x + extents[i].cx + 10; ++x) {
                const uint32_t v = page.Pixel(x, y);
                if (v == other) ++otherCount;
                // Blended edge pixels have neither pure colour and are passed over, so the bounds
                // are those of the solid strokes.
                if (v != own) continue;
                ++ownCount;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        EXPECT_GT(ownCount, 100) << "drawn in its own colour";
        EXPECT_EQ(otherCount, 0) << "and in no other";
        // Its glyphs span the width the raster measured (an H's side
        // bearings in), at the height of its own font.
        EXPECT_NEAR(right + 1 - left, extents[i].cx, r.height / 4.0);
        // A capital H is taken as about 0.7 of the font height: 33.6 pixels at 48, give or take 8.
        // The text of height 96 would fail if it were printed at the size of its neighbours.
        EXPECT_NEAR(bottom + 1 - top, r.height * 0.7, r.height / 6.0);
    }
}

// A text's face is kept from one job to the next, but a font file put in
// place of the one it was opened from prints with its own glyphs, as the
// raster now draws them.
TEST_F(PrinterDC, AFontFileReplacedBetweenJobsPrintsItsOwnFace) {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    if (!std::filesystem::exists(dejavu + "DejaVuSansMono.ttf")) GTEST_SKIP() << "fonts-dejavu-core must be installed";
    const std::string path = Host("Swap.ttf");
    const DEVMODEW dm = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 100);
    // Installs the given font under the one path and name, then prints a word with it. The ASSERT
    // macros leave this lambda alone, so the loop goes on to its checks even when a job failed.
    auto job = [&](const std::string& font, const char16_t* output) {
        // Replaced as a package does it: a new file renamed over the old.
        std::filesystem::copy_file(dejavu + font, path + ".new", std::filesystem::copy_options::overwrite_existing);
        // The rename gives the path a new file, while a handle still open on the old one keeps
        // reading the old glyphs. A face kept by path or name alone would therefore print the
        // wrong font.
        std::filesystem::rename(path + ".new", path);
        EXPECT_TRUE(plat::RegisterFontFile(u"Swap", path));
        HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
        ASSERT_NE(dc, nullptr);
        const DOCINFOW doc = Doc(u"Swap", output);
        ASSERT_GT(StartDocW(dc, &doc), 0);
        ASSERT_GT(StartPage(dc), 0);
        HFONT face = CreateFontW(40, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, ANTIALIASED_QUALITY,
                                 0, u"Swap");
        HGDIOBJ old = SelectObject(dc, face);
        SetBkMode(dc, TRANSPARENT);
        EXPECT_TRUE(TextOutW(dc, 50, 50, u"Swapped", 7));
        SelectObject(dc, old);
        DeleteObject(face);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
    };
    // The first font comes back in the third job, so returning to an earlier face is covered as
    // well as changing to a new one.
    struct Case {
        const char* file;
        const char16_t* output;
        const char* host;
        const char* name;  // the face's name in the file
    } cases[] = {
        {"DejaVuSans.ttf", u"\\sans.pdf", "sans.pdf", "DejaVuSans"},
        {"DejaVuSansMono.ttf", u"\\mono.pdf", "mono.pdf", "DejaVuSansMono"},
        {"DejaVuSans.ttf", u"\\again.pdf", "again.pdf", "DejaVuSans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        job(c.file, c.output);
        const std::string pdf = ReadAll(Host(c.host));
        // "DejaVuSans" is also the beginning of "DejaVuSansMono", so finding the plain name proves
        // little. Whether the longer name is there decides which face the file holds.
        const bool mono = pdf.find("DejaVuSansMono") != std::string::npos;
        EXPECT_NE(pdf.find(c.name), std::string::npos);
        EXPECT_EQ(mono, std::string(c.name) == "DejaVuSansMono");
    }
    // The registered font lies in the test's folder, which TearDown removes, so the registration
    // is dropped first.
    plat::ClearFontFiles();
}

// A job's page starts as blank paper whatever the job before it drew, white
// included: GDI's white is not the paper, and raster over another layer
// shows only where it is not paper.
TEST_F(PrinterDC, EachJobStartsOnBlankPaper) {
    const DEVMODEW dm = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 100);
    // The first callback draws between StartDoc and StartPage, where no page is open yet, and the
    // second draws on the page.
    auto job = [&](const char16_t* output, const std::function<void(HDC)>& outsidePage,
                   const std::function<void(HDC)>& onPage) {
        HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
        ASSERT_NE(dc, nullptr);
        const DOCINFOW doc = Doc(u"Blank", output);
        ASSERT_GT(StartDocW(dc, &doc), 0);
        outsidePage(dc);
        ASSERT_GT(StartPage(dc), 0);
        onPage(dc);
        ASSERT_GT(EndPage(dc), 0);
        EXPECT_GT(EndDoc(dc), 0);
        EXPECT_TRUE(DeleteDC(dc));
    };
    // White and red painted straight into the raster, before and on the page.
    job(
        u"\\first.pdf",
        [](HDC dc) {
            Fill(dc, RECT{100, 100, 400, 400}, RGB(255, 255, 255));
        },
        [](HDC dc) {
            Fill(dc, RECT{400, 400, 500, 500}, RGB(255, 255, 255));
            Pixels(50, 50, RGB(255, 0, 0)).BlitTo(dc, 600, 600);
        });
    // A blue fill, and pixels on it at two places: the raster between them
    // is paper, which leaves the fill showing.
    job(
        u"\\second.pdf", [](HDC) {},
        [](HDC dc) {
            // The fill covers 90 to 609 both ways. The two red squares stand near opposite
            // corners, so a box around both spans most of it.
            Fill(dc, RECT{90, 90, 610, 610}, RGB(0, 0, 255));
            Pixels(20, 20, RGB(255, 0, 0)).BlitTo(dc, 150, 150);
            Pixels(20, 20, RGB(255, 0, 0)).BlitTo(dc, 550, 550);
        });
    const Rendered page = Render(Host("second.pdf"), 1, 100);
    ASSERT_EQ(page.width, 827);
    // The first two places lie where the first job painted white before its page, and (450, 450)
    // where it did so on the page. White left over in the raster would hide the blue there.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{200, 200}, {350, 350}, {450, 450}, {300, 520}})
        EXPECT_EQ(page.Pixel(x, y), 0x0000FFu) << x << "," << y;
    EXPECT_EQ(page.Pixel(160, 160), 0xFF0000u);
    // The first job's red square covered 600 to 649, while this job's blue ends at 609. Only a
    // leftover could colour this pixel.
    EXPECT_EQ(page.Pixel(620, 620), 0xFFFFFFu) << "the first job's pixels are gone";
}

// Shapes and text of the page and the pixels drawn between them lie over
// one another in the order they were drawn, whichever is drawn first.
TEST_F(PrinterDC, ShapesTextAndPixelsKeepTheirDrawingOrder) {
    constexpr COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 160, 0), white = RGB(255, 255, 255);
    // The expected colour is written as 0xRRGGBB, the form Rendered::Pixel returns, not as a
    // COLORREF: the green with value 160 is 0x00A000.
    struct Probe {
        int x, y;
        uint32_t rgb;
        const char* what;
    };
    struct Case {
        const char* name;
        std::function<void(HDC)> draw;
        std::vector<Probe> probes;
    };
    // Each case is drawn on a page of its own in this order, so its place in the list is its page
    // number. The text extraction at the end relies on the opaque cell being the fifth.
    const Case cases[] = {
        {"a fill over a bitmap",
         [&](HDC dc) {
             Pixels(200, 100, red).BlitTo(dc, 100, 100);
             Fill(dc, RECT{150, 120, 200, 180}, blue);
         },
         {{170, 150, 0x0000FF, "the fill on top"}, {120, 150, 0xFF0000, "the bitmap around it"}}},
        {"a bitmap over a fill",
         [&](HDC dc) {
             Fill(dc, RECT{100, 100, 300, 200}, blue);
             Pixels(50, 60, red).BlitTo(dc, 150, 120);
         },
         {{170, 150, 0xFF0000, "the bitmap on top"}, {120, 150, 0x0000FF, "the fill around it"}}},
        {"pixels drawn later around a fill leave it uncovered",
         [&](HDC dc) {
             Pixels(200, 100, red).BlitTo(dc, 100, 100);
             Fill(dc, RECT{150, 120, 200, 180}, blue);
             // Two bitmaps at once: raster whose box holds the fill and the first.
             Pixels(10, 10, green).BlitTo(dc, 110, 110);
             // The two squares span 110 to 289 across, around the fill at 150 to 199. Laying that
             // whole box down as one opaque image would cover the fill.
             Pixels(10, 10, green).BlitTo(dc, 280, 180);
         },
         {{170, 150, 0x0000FF, "the fill stays on top of the older bitmap"},
          {120, 150, 0xFF0000, "the bitmap"},
          {285, 185, 0x00A000, "the later bitmaps"}}},
        {"white pixels over a bitmap laid before a fill",
         [&](HDC dc) {
             Pixels(200, 100, red).BlitTo(dc, 100, 100);
             Fill(dc, RECT{400, 100, 450, 150}, blue);
             // White is paint here: taken for blank paper, it would leave the red of the older
             // bitmap showing.
             Pixels(40, 40, white).BlitTo(dc, 120, 120);
         },
         {{140, 140, 0xFFFFFF, "the white bitmap covers the red"},
          {110, 110, 0xFF0000, "the red around it"},
          {420, 120, 0x0000FF, "the fill"}}},
        {"an opaque text cell over a fill",
         [&](HDC dc) {
             Fill(dc, RECT{100, 100, 400, 200}, blue);
             SetBkColor(dc, white);
             const RECT cell{150, 120, 300, 160};
             ExtTextOutW(dc, 152, 122, ETO_OPAQUE, &cell, u"Cell", 4, nullptr);
             // This overlaps the cell from 280 to 299 across and 150 to 159 down, so the probe at
             // (290, 155) tells which of the two lies on top.
             Fill(dc, RECT{280, 150, 320, 190}, red);
         },
         {{290, 125, 0xFFFFFF, "the cell's background on the fill"},
          {120, 150, 0x0000FF, "the fill around it"},
          {310, 170, 0xFF0000, "a fill drawn after the cell"},
          {290, 155, 0xFF0000, "over the cell"}}},
        // White on blank paper needs no fill, but white over a shape does,
        // wherever the shapes drawn before lie.
        {"white fills among shapes far apart",
         [&](HDC dc) {
             Fill(dc, RECT{100, 100, 200, 200}, blue);
             Fill(dc, RECT{400, 400, 500, 500}, blue);
             Fill(dc, RECT{150, 150, 250, 250}, white);
             Fill(dc, RECT{300, 100, 360, 160}, white);
             // Only rows 400 to 419 of this white meet the second fill. The probe at y = 410 must
             // be white and the one at 450 still blue.
             Fill(dc, RECT{420, 380, 480, 420}, white);
         },
         {{170, 170, 0xFFFFFF, "the white over the first fill"},
          {120, 120, 0x0000FF, "the first fill around it"},
          {330, 130, 0xFFFFFF, "the white between them"},
          {450, 410, 0xFFFFFF, "the white over the second fill"},
          {450, 450, 0x0000FF, "the second fill below it"}}},
    };
    const DEVMODEW dm = Mode(DMPAPER_A5, DMORIENT_PORTRAIT, 100);
    HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    const DOCINFOW doc = Doc(u"Order", u"\\order.pdf");
    ASSERT_GT(StartDocW(dc, &doc), 0);
    for (const Case& c : cases) {
        ASSERT_GT(StartPage(dc), 0);
        c.draw(dc);
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    int page = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is raised before use because the renderer's pages start at 1.
        const Rendered r = Render(Host("order.pdf"), ++page, 100);
        ASSERT_GT(r.width, 0);
        for (const Probe& p : c.probes) EXPECT_EQ(r.Pixel(p.x, p.y), p.rgb) << p.what;
    }
    std::string text;
    // Page 5 is the page of the opaque cell; a case added or moved before it changes this number.
    if (FILE* pipe = popen(("pdftotext -f 5 -l 5 '" + Host("order.pdf") + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    EXPECT_NE(text.find("Cell"), std::string::npos) << "the cell's text stays text";
}

// Rectangles, fills and lines that the page keeps as shapes cover the
// pixels the raster paints for them, at the printer's resolution.
TEST_F(PrinterDC, ShapesCoverThePixelsTheRasterPaints) {
    // The drawing depends on nothing but the DC, so the same calls can run on the printer and on a
    // bitmap, and the bitmap serves as the expected page.
    auto draw = [](HDC dc) {
        struct Box {
            int style, width;
            bool brush;
            RECT r;
        };
        // The boxes pick out edge cases: even and odd pen widths, a frame without a brush and a
        // brush without a frame, a box of 4 by 3 pixels, a pen of 12 in a box of 20, and one with
        // top and bottom swapped.
        const Box boxes[] = {
            {PS_SOLID, 1, true, {20, 20, 80, 60}},     {PS_SOLID, 3, true, {100, 20, 160, 60}},
            {PS_SOLID, 4, false, {180, 20, 240, 60}},  {PS_INSIDEFRAME, 3, true, {260, 20, 320, 60}},
            {PS_NULL, 1, true, {20, 80, 80, 120}},     {PS_SOLID, 1, true, {100, 80, 104, 83}},
            {PS_SOLID, 12, true, {120, 80, 140, 100}}, {PS_SOLID, 2, true, {180, 90, 240, 80}},
        };
        HBRUSH brush = CreateSolidBrush(RGB(224, 224, 224));
        for (const Box& b : boxes) {
            HPEN pen = CreatePen(b.style, b.width, RGB(0, 0, 128));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            HGDIOBJ oldBrush = SelectObject(dc, b.brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
            Rectangle(dc, b.r.left, b.r.top, b.r.right, b.r.bottom);
            // The old objects go back into the DC before the pen is deleted; the brush is shared
            // by the boxes and goes after the loop.
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
        DeleteObject(brush);
        Fill(dc, RECT{260, 80, 320, 120}, RGB(200, 0, 0));
        // Thin lines end before their last point; a clip cuts shapes.
        const POINT path[] = {{20, 140}, {120, 140}, {120, 200}, {40, 200}};
        Polyline(dc, path, 4);
        MoveToEx(dc, 140, 140, nullptr);
        LineTo(dc, 140, 200);
        // Saving the DC confines the clip to the next few shapes, and RestoreDC takes it off
        // again.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, 200, 150, 260, 190);
        Fill(dc, RECT{180, 140, 300, 200}, RGB(0, 128, 0));
        HPEN wide = CreatePen(PS_SOLID, 1, RGB(128, 0, 128));
        HGDIOBJ oldPen = SelectObject(dc, wide);
        // The left and right edges lie outside the clip, which spans 200 to 259. The frame shows
        // as its top and bottom lines, and no new edge may appear where the clip cuts it.
        Rectangle(dc, 190, 160, 280, 180);
        SelectObject(dc, oldPen);
        DeleteObject(wide);
        RestoreDC(dc, saved);
    };
    DEVMODEW dm = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 100);
    dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    // Paper sizes are in tenths of a millimetre: 100 by 60 mm, a small page that keeps the
    // comparison of each pixel short.
    dm.dmPaperWidth = 1000;
    dm.dmPaperLength = 600;
    HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    const DOCINFOW doc = Doc(u"Shapes", u"\\shapes.pdf");
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    draw(dc);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    // An image would let the page match the raster simply by holding a copy of it.
    EXPECT_TRUE(ReadPdf(Host("shapes.pdf")).images.empty()) << "shapes alone need no image";

    const Pixels raster(width, height, RGB(255, 255, 255));
    draw(raster.dc);
    const Rendered page = Render(Host("shapes.pdf"), 1, 100);
    // Equal sizes are needed before the loop, which compares pixels by the same coordinates in
    // both.
    ASSERT_EQ(page.width, width);
    ASSERT_EQ(page.height, height);
    int differ = 0;
    std::string first;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t a = raster.Pixel(x, y), b = page.Pixel(x, y);
            bool near = true;
            // Each channel may differ by up to 8 of 255, enough for colour rounding but not for a
            // shape that is off by a pixel.
            for (int shift : {0, 8, 16})
                near = near && std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) <= 8;
            if (near) continue;
            // The first four differences are written out as place and both colours; the count goes
            // on over the whole page.
            if (differ++ < 4)
                first += " " + std::to_string(x) + "," + std::to_string(y) + ":" + std::to_string(a) + "/" +
                         std::to_string(b);
        }
    EXPECT_EQ(differ, 0) << "at" << first;
}

// Checks what the DC reports for several device modes and then, with a real file, that the page
// carries the same paper.
TEST_F(PrinterDC, PageFollowsTheDeviceMode) {
    struct Case {
        const char* what;
        DEVMODEW dm;
        int dpi, width, height, widthMm, heightMm;
    };
    DEVMODEW custom = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 100);
    custom.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    custom.dmPaperWidth = 1000;
    custom.dmPaperLength = 1500;
    DEVMODEW unset = Mode(DMPAPER_LETTER, DMORIENT_LANDSCAPE, 150);
    // With no field marked as set, the Letter, landscape and 150 dpi values in the structure must
    // be ignored, which the table expects as A4 portrait at 300.
    unset.dmFields = 0;
    DEVMODEW draft = Mode(DMPAPER_A5, DMORIENT_PORTRAIT, DMRES_DRAFT);
    // Pixels are millimetres / 25.4 * dpi, rounded: A5 at 600 dpi is 148 / 25.4 * 600 = 3496. The
    // draft value counts as 150 dpi, and 5000 is brought down to 600.
    const Case cases[] = {
        {"A4 portrait", Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 300), 300, 2480, 3508, 210, 297},
        {"A4 landscape", Mode(DMPAPER_A4, DMORIENT_LANDSCAPE, 300), 300, 3508, 2480, 297, 210},
        {"Letter", Mode(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300), 300, 2550, 3300, 216, 279},
        {"custom paper", custom, 100, 394, 591, 100, 150},
        {"fields not set keep the defaults", unset, 300, 2480, 3508, 210, 297},
        {"draft resolution", draft, 150, 874, 1240, 148, 210},
        {"resolution clamped", Mode(DMPAPER_A5, DMORIENT_PORTRAIT, 5000), 600, 3496, 4961, 148, 210},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a driver name the device name alone must find the printer, here in lower case.
        HDC dc = CreateDCW(nullptr, u"pdf", nullptr, &c.dm);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpi);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpi);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.width);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.height);
        // The physical page equals the printable one and the offsets are 0, so the device has no
        // margins and drawing starts at the paper's corner.
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), c.width);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), c.height);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 0);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), 0);
        EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), c.widthMm);
        EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), c.heightMm);
        EXPECT_TRUE(DeleteDC(dc));
    }
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), plat::GetScreenFormat().dpi) << "the screen is unchanged";

    // The file's page has the paper's size in points.
    const DEVMODEW letter = Mode(DMPAPER_LETTER, DMORIENT_LANDSCAPE, 72);
    // The file is named here and left null in the document. Landscape Letter is 11 by 8.5 inches,
    // which makes 792 by 612 points.
    HDC dc = CreateDCW(u"pdf", u"PDF", u"\\letter.pdf", &letter);
    ASSERT_NE(dc, nullptr);
    const DOCINFOW doc = Doc(u"Letter", nullptr);
    ASSERT_GT(StartDocW(dc, &doc), 0) << "the output name of CreateDC is the file";
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    const PdfFile pdf = ReadPdf(Host("letter.pdf"));
    ASSERT_EQ(pdf.pageSizes.size(), 1u);
    EXPECT_TRUE(NearlyEqual(pdf.pageSizes[0], {792, 612})) << pdf.pageSizes[0].first;
}

TEST_F(PrinterDC, FilesWithoutANameGoToThePrintFolder) {
    // This printer has a folder of its own, which must win over the common print folder.
    AddPrinter(u"Office", u"pdf", u"\\Office\\Out");
    const DEVMODEW dm = Mode(DMPAPER_A5, DMORIENT_PORTRAIT, 72);
    struct Case {
        const char16_t* device;
        const char16_t* docName;
        std::string folder, prefix;
    };
    // Characters that cannot stand in a file name turn into underscores, dots among them: "1/2:
    // ..\x" gives "1_2_ ___x". The names are compared as prefixes because more text follows the
    // last underscore.
    const Case cases[] = {
        {u"PDF", u"Shift report 1/2: ..\\x", "Print", "Shift report 1_2_ ___x_"},
        {u"PDF", nullptr, "Print", "Document_"},
        {u"office", u"Office job", "Office/Out", "Office job_"},
        {u"PDF", u"From the environment", "Env/Folder", "From the environment_"},
    };
    for (const Case& c : cases) {
        // The variable stays set until TearDown, so the case that needs it has to be the last in
        // the table.
        if (c.folder == "Env/Folder") setenv("SHMI_PRINT_FOLDER", "\\Env\\Folder", 1);
        HDC dc = CreateDCW(u"pdf", c.device, u"PDF:", &dm);
        ASSERT_NE(dc, nullptr);
        const DOCINFOW doc = Doc(c.docName, nullptr);
        ASSERT_GT(StartDocW(dc, &doc), 0);
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        // The file's name is chosen by the job, so it is asked of the DC before the DC is deleted.
        const std::u16string file = plat::PrinterDCOutputFile(dc);
        DeleteDC(dc);
        const std::string host = plat::MapPath(file);
        EXPECT_EQ(std::filesystem::path(host).parent_path(), m_root / c.folder);
        const std::string name = std::filesystem::path(host).filename().string();
        // A match at position 0 means that the name starts with the prefix.
        EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
        EXPECT_EQ(std::filesystem::path(host).extension(), ".pdf");
        EXPECT_TRUE(ReadPdf(host).valid);
    }
}

TEST_F(PrinterDC, FailuresGiveErrorsAndLeaveFilesAlone) {
    const DEVMODEW dm = Mode(DMPAPER_A5, DMORIENT_PORTRAIT, 72);
    // Counted before the first DC is made, to be compared after failed, dropped and deleted jobs.
    const size_t objects = plat::GdiObjectCount();

    SetLastError(0);
    EXPECT_EQ(CreateDCW(u"pdf", u"No such printer", nullptr, &dm), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(CreateDCW(u"winspool", u"PDF", nullptr, &dm), nullptr) << "only the PDF driver";

    // Job calls on a DC that is no printer's.
    HDC memory = CreateCompatibleDC(nullptr);
    const DOCINFOW any = Doc(u"x", u"\\x.pdf");
    EXPECT_EQ(StartDocW(memory, &any), SP_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(StartPage(memory), SP_ERROR);
    EXPECT_EQ(EndDoc(nullptr), SP_ERROR);
    DeleteDC(memory);

    HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    // Out of order.
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    EXPECT_EQ(AbortDoc(dc), SP_ERROR);

    // An output path below a plain file cannot be created.
    std::ofstream(Host("plain.txt")) << "x";
    const DOCINFOW blocked = Doc(u"Blocked", u"\\plain.txt\\out.pdf");
    SetLastError(0);
    EXPECT_EQ(StartDocW(dc, &blocked), SP_ERROR);
    EXPECT_NE(GetLastError(), 0u);
    const DOCINFOW folder = Doc(u"Folder", u"\\");
    EXPECT_EQ(StartDocW(dc, &folder), SP_ERROR) << "a folder is no output file";
    // A refused StartDocW must leave no half-open job that a page could be started in.
    EXPECT_EQ(StartPage(dc), SP_ERROR) << "no job was opened";

    // A dropped job keeps the older file of its name.
    std::ofstream(Host("keep.pdf")) << "older";
    const DOCINFOW keep = Doc(u"Keep", u"\\keep.pdf");
    ASSERT_GT(StartDocW(dc, &keep), 0);
    // The refused second call must not disturb the open job, which goes on with its page below.
    EXPECT_EQ(StartDocW(dc, &keep), SP_ERROR) << "one job at a time";
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_EQ(StartPage(dc), SP_ERROR) << "one page at a time";
    ASSERT_GT(EndPage(dc), 0);
    EXPECT_GT(AbortDoc(dc), 0);
    // Still the old contents: the job's output must not reach the final name before the document
    // ends well.
    EXPECT_EQ(ReadAll(Host("keep.pdf")), "older");
    EXPECT_EQ(EndDoc(dc), SP_ERROR) << "the job is gone";

    // Deleting the DC in the middle of a job drops it too.
    ASSERT_GT(StartDocW(dc, &keep), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(ReadAll(Host("keep.pdf")), "older");
    for (const auto& e : std::filesystem::directory_iterator(m_root))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "no temporary left: " << e.path();
    EXPECT_EQ(plat::GdiObjectCount(), objects) << "no GDI object left behind";

    // A finished job replaces the older file.
    dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    ASSERT_GT(StartDocW(dc, &keep), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0) << "an open page is ended with the document";
    DeleteDC(dc);
    const PdfFile pdf = ReadPdf(Host("keep.pdf"));
    EXPECT_TRUE(pdf.valid);
    // The page that was never closed by EndPage must be in the file, and once only.
    EXPECT_EQ(pdf.pageSizes.size(), 1u);
}

// The process may write files of a few kilobytes only while it lives.
class FileSizeLimit {
public:
    // Lowers the soft limit alone. The hard limit is kept, so the destructor is allowed to raise
    // the soft one again. With the signal ignored a write past the limit fails with an error
    // instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
        rlimit small = m_old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // The limit holds for the whole process, so it has to be lifted before other code writes
    // larger files. The signal's handler goes back last, when a write can no longer hit the small
    // limit.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

// A limit on the file size plays the part of the full disk, so the test needs no special file
// system.
TEST_F(PrinterDC, AFullDiskFailsTheJob) {
    const DEVMODEW dm = Mode(DMPAPER_A5, DMORIENT_PORTRAIT, 72);
    HDC dc = CreateDCW(u"pdf", u"PDF", nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    const int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
    // A page of noise, which no compression makes small.
    BITMAPINFO info{};
    // The negative height puts the top row first. At 72 dpi the page is 420 by 595 pixels, about a
    // megabyte of raw data against a limit of 4096 bytes.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP noise = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(noise, nullptr);
    uint32_t x = 12345;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        // A fixed start value makes the noise the same in each run. The product wraps at 32 bits,
        // and the shift keeps the upper 24 bits, which vary best, as the colour.
        x = x * 1103515245u + 12345u;
        static_cast<uint32_t*>(bits)[i] = x >> 8;
    }
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, noise);

    std::ofstream(Host("full.pdf")) << "older";
    {
        // Lives to the end of the block, so the limit is gone before the checks on what was left
        // behind.
        FileSizeLimit limit(4096);
        const DOCINFOW doc = Doc(u"Full", u"\\full.pdf");
        ASSERT_GT(StartDocW(dc, &doc), 0);
        SetLastError(0);
        bool failed = false;
        // Output may be held back for a while, so the error can surface at the end of a page or as
        // late as EndDoc. The loop stops at the first failure, because the job is closed by then.
        for (int page = 0; page < 3 && !failed; ++page) {
            ASSERT_GT(StartPage(dc), 0);
            BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
            failed = EndPage(dc) == SP_ERROR;
        }
        if (!failed) failed = EndDoc(dc) == SP_ERROR;
        EXPECT_TRUE(failed);
        // The system's error is about the file's size, but the caller is to see a full disk.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    }
    // No AbortDoc is needed after the failure: the job has ended by itself and the older file is
    // untouched.
    EXPECT_EQ(StartPage(dc), SP_ERROR) << "the failed job is gone";
    EXPECT_EQ(ReadAll(Host("full.pdf")), "older");
    for (const auto& e : std::filesystem::directory_iterator(m_root))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "no temporary left: " << e.path();
    // The bitmap is taken out of the memory DC before it is deleted.
    SelectObject(memory, old);
    DeleteObject(noise);
    DeleteDC(memory);
    EXPECT_TRUE(DeleteDC(dc));
}

// Printers come from the registry besides the built-in one, and an entry counts only when its
// driver is one the platform has.
TEST_F(PrinterDC, RegistryPrintersAndTheDefault) {
    AddPrinter(u"Office", u"pdf", nullptr);
    AddPrinter(u"Label", u"zebra", nullptr);  // another program's entry
    std::vector<std::u16string> names;
    for (const plat::PrinterInfo& p : plat::EnumPrinters()) names.push_back(p.name);
    // The order matters too: the built-in printer stands first, and the entry with the other
    // driver is left out.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"PDF", u"Office"}));
    EXPECT_EQ(plat::DefaultPrinter().name, u"PDF");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Printers", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Lower case on purpose: the stored name has to find "Office" whatever its case. The size is
    // in bytes with the final zero, (6 + 1) * 2 = 14.
    const std::u16string def = u"office";
    RegSetValueExW(key, u"DefaultPrinter", 0, REG_SZ, reinterpret_cast<const BYTE*>(def.c_str()),
                   static_cast<DWORD>((def.size() + 1) * 2));
    RegCloseKey(key);
    // The new default counts at once, without reloading the registry.
    EXPECT_EQ(plat::DefaultPrinter().name, u"Office");
    // Naming the PDF driver does not make a printer of an entry that belongs to another driver.
    EXPECT_EQ(CreateDCW(u"pdf", u"Label", nullptr, nullptr), nullptr);
}

}  // namespace
