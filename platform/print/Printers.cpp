// The printer list (built-in PDF printer plus the registry's), the print
// folder setting, default device modes and the page geometry of a device
// mode.
#include "platform/platform.h"

#include "platform/print/Printers.h"
#include "platform/print/PrintQueues.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// Builds printer records from a fixed entry, the registry and the print queues, and turns a device
// mode into page size in pixels and millimetres. Each lookup reads the registry afresh, so there
// is no cached list to refresh; DefaultPrinter goes through FindPrinter, which goes through
// EnumPrinters and then the queues. The one piece of shared state is the print folder setting,
// guarded by g_lock. The geometry code is pure arithmetic on its argument and accepts a null
// device mode.
constexpr char16_t kPrintersKey[] = u"Printers";
constexpr int kDefaultDpi = 300;
// Pages are rasters of 32-bit pixels; the raster refuses bitmaps beyond
// 256 MiB, so a very large paper gets fewer dots per inch instead.
constexpr double kMaxPageBytes = 256.0 * 1024 * 1024;

PrinterInfo BuiltIn() { return PrinterInfo{u"PDF", u"pdf", u"PDF:", u""}; }

bool SameText(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }

std::mutex g_lock;
std::u16string g_printFolder = u"\\Print";

// Paper sizes are portrait and in tenths of a millimetre, the unit of dmPaperWidth and
// dmPaperLength, so table values and custom sizes can replace one another without conversion.
struct Paper {
    short code;
    int widthTenthMm, lengthTenthMm;
};
constexpr Paper kPapers[] = {
    {DMPAPER_LETTER, 2159, 2794}, {DMPAPER_LEGAL, 2159, 3556}, {DMPAPER_A3, 2970, 4200},
    {DMPAPER_A4, 2100, 2970},     {DMPAPER_A5, 1480, 2100},
};

}  // namespace

std::vector<PrinterInfo> EnumPrinters() {
    std::vector<PrinterInfo> out{BuiltIn()};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        // RegEnumKeyExW overwrites n with the length of the name it found, so the full buffer size
        // has to be set again on every pass.
        DWORD n = 256;
        if (RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::u16string driver, folder;
        // Entries of other printing software share the key; only ours have
        // the PDF driver.
        if (RegGetString(key, name, u"Driver", &driver) != ERROR_SUCCESS || !SameText(driver, u"pdf")) continue;
        // The built-in printer is already first in the list; a sub-key of the same name in any
        // letter case would list it twice.
        if (SameText(name, u"PDF")) continue;
        RegGetString(key, name, u"Output", &folder);
        out.push_back(PrinterInfo{name, u"pdf", u"PDF:", folder});
    }
    RegCloseKey(key);
    return out;
}

bool FindPrinter(std::u16string_view name, PrinterInfo* out) {
    for (PrinterInfo& p : EnumPrinters())
        if (SameText(p.name, name)) {
            // EnumPrinters returns a temporary list that lives until the loop ends, so the match
            // can be moved out of it. A null out turns the call into a mere existence test.
            if (out) *out = std::move(p);
            return true;
        }
    std::u16string queue;
    if (!FindPrintQueue(name, &queue)) return false;
    if (out) *out = PrinterInfo{queue, u"cups", u"CUPS:", u""};
    return true;
}

PrinterInfo DefaultPrinter() {
    std::u16string name;
    PrinterInfo p;
    // The named default may also be a system print queue, since FindPrinter looks there too. A
    // name that matches nothing falls through to the built-in printer.
    if (RegGetString(HKEY_LOCAL_MACHINE, kPrintersKey, u"DefaultPrinter", &name) == ERROR_SUCCESS &&
        FindPrinter(name, &p))
        return p;
    return BuiltIn();
}

void SetPrintFolder(std::u16string_view windowsPath) {
    std::lock_guard<std::mutex> g(g_lock);
    g_printFolder = windowsPath;
}

std::u16string PrintFolder() {
    // An empty variable counts as unset. The variable wins over the setting and is read without
    // the lock, which guards g_printFolder alone.
    if (const char* env = std::getenv("SHMI_PRINT_FOLDER"); env && *env) return FromUtf8(env);
    std::lock_guard<std::mutex> g(g_lock);
    return g_printFolder;
}

void DefaultDevMode(const PrinterInfo& printer, DEVMODEW* out) {
    std::memset(out, 0, sizeof *out);
    // At most CCHDEVICENAME - 1 characters are copied, so the zero left by the memset ends the
    // name: with room for 32, a name of 40 characters keeps its first 31.
    const size_t n = std::min<size_t>(printer.name.size(), CCHDEVICENAME - 1);
    std::copy_n(printer.name.data(), n, out->dmDeviceName);
    out->dmSpecVersion = DM_SPECVERSION;
    out->dmSize = sizeof(DEVMODEW);
    out->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR;
    out->dmOrientation = DMORIENT_PORTRAIT;
    out->dmPaperSize = DMPAPER_A4;
    out->dmScale = 100;
    out->dmCopies = 1;
    out->dmPrintQuality = kDefaultDpi;
    out->dmYResolution = kDefaultDpi;
    out->dmColor = DMCOLOR_COLOR;
}

PageGeometry PageGeometryOf(const DEVMODEW* dm) {
    PageGeometry g;
    // These values stand when there is no device mode, when its paper code is not in the table, or
    // when no usable custom size is given. Custom sizes are applied after the table and so win
    // over it, each side on its own.
    int w = 2100, h = 2970;  // A4
    if (dm) {
        const DWORD f = dm->dmFields;
        if (f & DM_PAPERSIZE)
            for (const Paper& p : kPapers)
                if (p.code == dm->dmPaperSize) {
                    w = p.widthTenthMm;
                    h = p.lengthTenthMm;
                }
        // Below a centimetre is no paper; such values are left alone.
        if ((f & DM_PAPERWIDTH) && dm->dmPaperWidth >= 100) w = dm->dmPaperWidth;
        if ((f & DM_PAPERLENGTH) && dm->dmPaperLength >= 100) h = dm->dmPaperLength;
        // A positive quality is a resolution and is clamped, so 1200 becomes 600. The negative
        // DMRES_ levels map to fixed resolutions, and zero keeps the default of 300.
        if (f & DM_PRINTQUALITY) {
            const int q = dm->dmPrintQuality;
            if (q > 0)
                g.dpiX = std::clamp(q, 72, 600);
            else if (q >= DMRES_HIGH && q <= DMRES_DRAFT)
                g.dpiX = q == DMRES_HIGH ? 600 : q == DMRES_MEDIUM ? 300 : 150;
            g.dpiY = g.dpiX;
        }
        // A separate vertical resolution counts only beside a positive horizontal one; with a
        // DMRES_ level both axes stay equal.
        if ((f & DM_YRESOLUTION) && dm->dmYResolution > 0 && (f & DM_PRINTQUALITY) && dm->dmPrintQuality > 0)
            g.dpiY = std::clamp<int>(dm->dmYResolution, 72, 600);
        g.landscape = (f & DM_ORIENTATION) && dm->dmOrientation == DMORIENT_LANDSCAPE;
    }
    // An inch is 254 tenths of a millimetre, and adding 127 rounds to the nearest pixel: A4 width
    // at 300 dots is 630000 / 254, giving 2480. The product is formed in 64 bits so that it cannot
    // overflow.
    auto pixels = [](int tenthMm, int dpi) { return static_cast<int>((int64_t(tenthMm) * dpi + 127) / 254); };
    g.width = pixels(w, g.dpiX);
    g.height = pixels(h, g.dpiY);
    const double bytes = 4.0 * g.width * g.height;
    if (bytes > kMaxPageBytes) {
        // Memory grows with the square of the resolution, hence the root; the factor 0.999 and the
        // truncation leave room for rounding in pixels(). A3 at 600 dots needs 7016 x 9921 pixels,
        // about 278 million bytes against a limit of 268 million, so it drops to 588 dots and 6875
        // x 9723 pixels.
        const double k = std::sqrt(kMaxPageBytes / bytes) * 0.999;
        g.dpiX = std::max(1, static_cast<int>(g.dpiX * k));
        g.dpiY = std::max(1, static_cast<int>(g.dpiY * k));
        g.width = pixels(w, g.dpiX);
        g.height = pixels(h, g.dpiY);
    }
    g.widthMm = (w + 5) / 10;
    g.heightMm = (h + 5) / 10;
    // Everything above is worked out in portrait. The resolutions swap along with the sizes, so
    // each pixel count stays paired with the resolution it was computed from.
    if (g.landscape) {
        std::swap(g.width, g.height);
        std::swap(g.widthMm, g.heightMm);
        std::swap(g.dpiX, g.dpiY);
    }
    return g;
}

}  // namespace plat
