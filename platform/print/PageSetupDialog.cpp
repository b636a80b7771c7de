// PageSetupDlg: the default printer without a dialog, or a small modal
// dialog choosing printer, paper and orientation; the choice goes back as
// moveable memory blocks holding the device mode and the device names.
#include "platform/platform.h"

#include "platform/print/PageSetupDialog.h"
#include "platform/print/Printers.h"
#include "platform/ui/ui.h"
#include "platform/win32/Unicode.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Offers the page-setup dialog and turns the outcome into fresh memory blocks and page measures.
// PageSetupDlgW fills a Choice on its stack, from the default printer or from the caller's blocks,
// and either passes it straight to Deliver or runs the modal dialog on it first. DialogProc works
// on that same Choice through a window slot, and only OK copies the controls back into it.
// Failures leave their code in a per-thread variable that each PageSetupDlgW call resets, while
// the hook that drives the dialog is shared by all threads.
thread_local DWORD t_lastError = 0;
// Atomic because it may be set on one thread while a dialog on another reads it.
std::atomic<plat::PrintDialogHook> g_hook{nullptr};

// Private message DialogProc posts to itself. Dialogs already use the first numbers from WM_USER
// (DM_GETDEFID, DM_SETDEFID), so the offset keeps clear of them.
constexpr UINT kRunHook = WM_USER + 0x200;

// The papers the dialog offers, in its list's order.
struct PaperChoice {
    short code;
    const char16_t* name;
};
// The combo box index is the index into this table: InitControls adds the names in this order and
// ReadControls looks the selection up here. The list must therefore stay unsorted.
constexpr PaperChoice kPapers[] = {
    {DMPAPER_A4, u"A4"}, {DMPAPER_LETTER, u"Letter"}, {DMPAPER_LEGAL, u"Legal"},
    {DMPAPER_A3, u"A3"}, {DMPAPER_A5, u"A5"},
};

// What the dialog works on.
struct Choice {
    std::vector<plat::PrinterInfo> printers;
    // Index into printers; devMode must belong to this printer, so changing one means reloading
    // the other.
    size_t printer = 0;
    DEVMODEW devMode{};
    // The caller's record, borrowed for the duration of the call.
    PAGESETUPDLGW* psd = nullptr;
};

// A caller's device-names block, read only where it is sound: the block
// must hold the header and each name with its terminator.
bool ReadDeviceName(HGLOBAL names, std::u16string* device) {
    const SIZE_T size = GlobalSize(names);
    auto* block = static_cast<const BYTE*>(GlobalLock(names));
    if (!block || size < sizeof(DEVNAMES)) {
        if (block) GlobalUnlock(names);
        return false;
    }
    DEVNAMES dn;
    std::memcpy(&dn, block, sizeof dn);
    // Offsets in DEVNAMES count 16-bit characters from the start of the block, so the limit is in
    // characters too: a 34-byte block has 17, and valid offsets end at 16.
    const size_t chars = size / 2;
    bool ok = false;
    if (dn.wDeviceOffset >= sizeof(DEVNAMES) / 2 && dn.wDeviceOffset < chars) {
        const auto* text = reinterpret_cast<const char16_t*>(block);
        // The search stops at the block's end; reaching it means the name has no terminator and
        // the block is refused.
        const size_t end = std::find(text + dn.wDeviceOffset, text + chars, u'\0') - text;
        if (end < chars) {
            device->assign(text + dn.wDeviceOffset, end - dn.wDeviceOffset);
            ok = true;
        }
    }
    GlobalUnlock(names);
    return ok;
}

// A caller's device mode over the printer's defaults; a short block keeps
// the defaults beyond its end.
void ReadDevMode(HGLOBAL mode, DEVMODEW* out) {
    const SIZE_T size = GlobalSize(mode);
    if (const void* p = GlobalLock(mode)) {
        // Starting from the defaults means bytes the caller's block doesn't cover keep their
        // default values.
        DEVMODEW given = *out;
        std::memcpy(&given, p, std::min<SIZE_T>(size, sizeof given));
        GlobalUnlock(mode);
        // dmFields tells which members are valid, so a block too short to hold it is ignored and
        // the defaults stay.
        if (size >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) {
            const std::u16string name = out->dmDeviceName;
            *out = given;
            // The device mode belongs to the printer chosen, whatever it names.
            std::fill(std::begin(out->dmDeviceName), std::end(out->dmDeviceName), u'\0');
            // At most CCHDEVICENAME - 1 characters are copied, so the zero fill above always
            // leaves a terminator.
            std::copy_n(name.data(), std::min<size_t>(name.size(), CCHDEVICENAME - 1), out->dmDeviceName);
            // The merged record is full length even when the caller's was shorter, so its size
            // must say so.
            out->dmSize = sizeof(DEVMODEW);
        }
    }
}

// Lays out the header, then driver, device and port, each with a terminator. With "drv", "P1" and
// "LPT1:" the header takes 4 characters, the offsets are 4, 8 and 11, and the block is 17
// characters or 34 bytes. The caller owns the handle; null means the memory could not be had.
HGLOBAL NewDevNames(const plat::PrinterInfo& p, bool isDefault) {
    const size_t header = sizeof(DEVNAMES) / 2;
    const size_t chars = header + p.driver.size() + 1 + p.name.size() + 1 + p.port.size() + 1;
    HGLOBAL h = GlobalAlloc(GHND, chars * 2);
    auto* text = static_cast<char16_t*>(GlobalLock(h));
    if (!text) {
        if (h) GlobalFree(h);
        return nullptr;
    }
    DEVNAMES dn;
    size_t at = header;
    auto put = [&](const std::u16string& s) {
        const WORD offset = static_cast<WORD>(at);
        std::copy(s.begin(), s.end(), text + at);
        // The extra character is the terminator, already zero because GHND clears the block.
        at += s.size() + 1;
        return offset;
    };
    dn.wDriverOffset = put(p.driver);
    dn.wDeviceOffset = put(p.name);
    dn.wOutputOffset = put(p.port);
    dn.wDefault = isDefault ? DN_DEFAULTPRN : 0;
    std::memcpy(text, &dn, sizeof dn);
    GlobalUnlock(h);
    return h;
}

HGLOBAL NewDevMode(const DEVMODEW& dm) {
    HGLOBAL h = GlobalAlloc(GHND, sizeof(DEVMODEW));
    void* p = GlobalLock(h);
    if (!p) {
        if (h) GlobalFree(h);
        return nullptr;
    }
    std::memcpy(p, &dm, sizeof dm);
    GlobalUnlock(h);
    return h;
}

// Hands the choice back: new blocks in place of the caller's, the paper
// size and the margins.
bool Deliver(PAGESETUPDLGW* psd, const Choice& c) {
    const plat::PrinterInfo& printer = c.printers[c.printer];
    HGLOBAL names = NewDevNames(printer, printer.name == plat::DefaultPrinter().name);
    HGLOBAL mode = NewDevMode(c.devMode);
    // Both new blocks must exist before the caller's are freed, so a failure here leaves the
    // record's handles as they were.
    if (!names || !mode) {
        if (names) GlobalFree(names);
        if (mode) GlobalFree(mode);
        t_lastError = CDERR_MEMALLOCFAILURE;
        return false;
    }
    // On success the caller's old handles are dead; any copy of them kept elsewhere must not be
    // used.
    if (psd->hDevNames) GlobalFree(psd->hDevNames);
    if (psd->hDevMode) GlobalFree(psd->hDevMode);
    psd->hDevNames = names;
    psd->hDevMode = mode;

    const plat::PageGeometry g = plat::PageGeometryOf(&c.devMode);
    const bool inches = psd->Flags & PSD_INTHOUSANDTHSOFINCHES;
    if (!inches) psd->Flags |= PSD_INHUNDREDTHSOFMILLIMETERS;
    // Hundredths of a millimetre from the page in pixels, exact for the
    // listed papers at whole dots per inch within a pixel.
    auto size = [inches](int pixels, int dpi) {
        // Adding half the dpi rounds to the nearest unit. Letter at 300 dpi is 2550 pixels wide:
        // 8500 thousandths of an inch, or 21590 hundredths of a millimetre.
        return inches ? static_cast<LONG>((int64_t(pixels) * 1000 + dpi / 2) / dpi)
                      : static_cast<LONG>((int64_t(pixels) * 2540 + dpi / 2) / dpi);
    };
    psd->ptPaperSize = POINT{size(g.width, g.dpiX), size(g.height, g.dpiY)};
    const LONG inch = inches ? 1000 : 2540;
    if (!(psd->Flags & PSD_MARGINS)) psd->rtMargin = RECT{inch, inch, inch, inch};
    if (!(psd->Flags & PSD_MINMARGINS)) psd->rtMinMargin = RECT{0, 0, 0, 0};
    return true;
}

// The combo boxes carry no CBS_SORT, so their indexes match the printer vector and kPapers.
// WS_GROUP on Portrait and again on OK bounds the radio pair, which makes the two buttons exclude
// each other. Controls numbered 0xFFFF are never looked up.
std::vector<WORD> DialogTemplate() {
    using plat::DialogItemSpec;
    const DWORD child = WS_CHILD | WS_VISIBLE;
    return plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE, 0, 0, 180, 104, u"Page Setup", 8,
        u"Tahoma",
        {
            {child, 6, 8, 40, 8, 0xFFFF, u"Static", u"Printer:"},
            {child | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL, 50, 6, 124, 60, IDC_PSD_PRINTER,
             u"ComboBox", u""},
            {child, 6, 26, 40, 8, 0xFFFF, u"Static", u"Paper:"},
            {child | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL, 50, 24, 124, 60, IDC_PSD_PAPER, u"ComboBox",
             u""},
            {child | BS_GROUPBOX, 6, 42, 168, 36, 0xFFFF, u"Button", u"Orientation"},
            {child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 14, 52, 70, 10, IDC_PSD_PORTRAIT, u"Button",
             u"Portrait"},
            {child | BS_AUTORADIOBUTTON, 14, 64, 70, 10, IDC_PSD_LANDSCAPE, u"Button", u"Landscape"},
            {child | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 66, 84, 50, 14, IDOK, u"Button", u"OK"},
            {child | WS_TABSTOP, 124, 84, 50, 14, IDCANCEL, u"Button", u"Cancel"},
        });
}

void InitControls(HWND dlg, Choice& c) {
    const DWORD flags = c.psd->Flags;
    for (const plat::PrinterInfo& p : c.printers)
        SendDlgItemMessageW(dlg, IDC_PSD_PRINTER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.name.c_str()));
    SendDlgItemMessageW(dlg, IDC_PSD_PRINTER, CB_SETCURSEL, c.printer, 0);
    // Entry 0, A4, is shown when the device mode names no paper from the list, and OK then stores
    // A4.
    int paper = 0;
    for (size_t i = 0; i < std::size(kPapers); ++i) {
        SendDlgItemMessageW(dlg, IDC_PSD_PAPER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPapers[i].name));
        if ((c.devMode.dmFields & DM_PAPERSIZE) && kPapers[i].code == c.devMode.dmPaperSize)
            paper = static_cast<int>(i);
    }
    SendDlgItemMessageW(dlg, IDC_PSD_PAPER, CB_SETCURSEL, paper, 0);
    const bool landscape = (c.devMode.dmFields & DM_ORIENTATION) && c.devMode.dmOrientation == DMORIENT_LANDSCAPE;
    CheckRadioButton(dlg, IDC_PSD_PORTRAIT, IDC_PSD_LANDSCAPE, landscape ? IDC_PSD_LANDSCAPE : IDC_PSD_PORTRAIT);
    if (flags & PSD_DISABLEPRINTER) EnableWindow(GetDlgItem(dlg, IDC_PSD_PRINTER), FALSE);
    if (flags & PSD_DISABLEPAPER) EnableWindow(GetDlgItem(dlg, IDC_PSD_PAPER), FALSE);
    if (flags & PSD_DISABLEORIENTATION) {
        EnableWindow(GetDlgItem(dlg, IDC_PSD_PORTRAIT), FALSE);
        EnableWindow(GetDlgItem(dlg, IDC_PSD_LANDSCAPE), FALSE);
    }
}

// Takes the controls into the choice. A printer other than the one the
// device mode came from starts from its own defaults.
void ReadControls(HWND dlg, Choice& c) {
    const LRESULT printer = SendDlgItemMessageW(dlg, IDC_PSD_PRINTER, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL answers a negative number without a selection. An unchanged printer skips this
    // block, which keeps the caller's other device mode settings.
    if (printer >= 0 && static_cast<size_t>(printer) < c.printers.size() && static_cast<size_t>(printer) != c.printer) {
        c.printer = static_cast<size_t>(printer);
        plat::DefaultDevMode(c.printers[c.printer], &c.devMode);
    }
    const LRESULT paper = SendDlgItemMessageW(dlg, IDC_PSD_PAPER, CB_GETCURSEL, 0, 0);
    if (paper >= 0 && static_cast<size_t>(paper) < std::size(kPapers)) {
        c.devMode.dmPaperSize = kPapers[paper].code;
        // An explicit width or length would override the paper code, so those two bits are cleared
        // when a listed paper is taken.
        c.devMode.dmFields = (c.devMode.dmFields | DM_PAPERSIZE) & ~DWORD(DM_PAPERWIDTH | DM_PAPERLENGTH);
    }
    c.devMode.dmOrientation =
        IsDlgButtonChecked(dlg, IDC_PSD_LANDSCAPE) == BST_CHECKED ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    c.devMode.dmFields |= DM_ORIENTATION;
}

INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    auto* c = reinterpret_cast<Choice*>(GetWindowLongPtrW(dlg, DWLP_USER));
    if (msg == WM_INITDIALOG) {
        c = reinterpret_cast<Choice*>(l);
        SetWindowLongPtrW(dlg, DWLP_USER, l);
        InitControls(dlg, *c);
        // For this message the caller's hook gets the PAGESETUPDLGW, not the internal Choice, and
        // its result is ignored.
        if ((c->psd->Flags & PSD_ENABLEPAGESETUPHOOK) && c->psd->lpfnPageSetupHook)
            c->psd->lpfnPageSetupHook(dlg, msg, w, reinterpret_cast<LPARAM>(c->psd));
        const bool callerHook = (c->psd->Flags & PSD_ENABLEPAGESETUPHOOK) && c->psd->lpfnPageSetupHook;
        // Posted rather than called, so the hook runs from the modal loop once initialisation has
        // finished.
        if (g_hook.load()) PostMessageW(dlg, kRunHook, 0, 0);
        // Without a display or anyone driving the dialog nobody can answer
        // it: as with message boxes, the default button is taken.
        else if (!callerHook && !plat::DisplayRunning())
            PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while the window slot is still
    // null.
    if (!c) return FALSE;
    // A nonzero answer swallows the message, including the OK and Cancel commands and kRunHook, so
    // the hook must then end the dialog itself.
    if ((c->psd->Flags & PSD_ENABLEPAGESETUPHOOK) && c->psd->lpfnPageSetupHook &&
        c->psd->lpfnPageSetupHook(dlg, msg, w, l))
        return TRUE;
    switch (msg) {
    case kRunHook:
        // Loaded again because the hook may have been removed since the message was posted.
        if (plat::PrintDialogHook hook = g_hook.load()) hook(dlg);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(w) == IDOK) {
            ReadControls(dlg, *c);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        if (LOWORD(w) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

BOOL PageSetupDlgW(LPPAGESETUPDLGW psd) {
    // Cleared first so that a cancel, which sets no code, reads as 0.
    t_lastError = 0;
    if (!psd) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    if (psd->lStructSize != sizeof(PAGESETUPDLGW)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    Choice c;
    c.psd = psd;
    c.printers = plat::EnumPrinters();
    const plat::PrinterInfo def = plat::DefaultPrinter();
    // Without a match the index stays 0, the first printer.
    for (size_t i = 0; i < c.printers.size(); ++i)
        if (c.printers[i].name == def.name) c.printer = i;

    if (psd->Flags & PSD_RETURNDEFAULT) {
        if (psd->hDevMode || psd->hDevNames) {
            t_lastError = PDERR_RETDEFFAILURE;
            return FALSE;
        }
        plat::DefaultDevMode(c.printers[c.printer], &c.devMode);
        return Deliver(psd, c) ? TRUE : FALSE;
    }

    // The dialog starts on the caller's printer and device mode when given.
    if (psd->hDevNames) {
        std::u16string device;
        if (!ReadDeviceName(psd->hDevNames, &device)) {
            t_lastError = CDERR_INITIALIZATION;
            return FALSE;
        }
        bool found = false;
        for (size_t i = 0; i < c.printers.size() && !found; ++i)
            if (plat::CompareNoCase(c.printers[i].name, device) == 0) {
                c.printer = i;
                found = true;
            }
        if (!found) {
            t_lastError = PDERR_PRINTERNOTFOUND;
            return FALSE;
        }
    }
    // Defaults of the chosen printer come first, since ReadDevMode only lays the caller's values
    // over them and keeps the device name found there.
    plat::DefaultDevMode(c.printers[c.printer], &c.devMode);
    if (psd->hDevMode) ReadDevMode(psd->hDevMode, &c.devMode);

    const std::vector<WORD> t = DialogTemplate();
    // The call returns only after the dialog has ended, so the template and the Choice can live on
    // this stack frame.
    const INT_PTR r = DialogBoxIndirectParamW(psd->hInstance, reinterpret_cast<LPCDLGTEMPLATE>(t.data()),
                                              psd->hwndOwner, &DialogProc, reinterpret_cast<LPARAM>(&c));
    if (r == IDOK) return Deliver(psd, c) ? TRUE : FALSE;
    // Any result other than OK or Cancel means the dialog could not be run.
    if (r != IDCANCEL) t_lastError = CDERR_DIALOGFAILURE;
    return FALSE;
}

// Reading does not clear the code; it stays until this thread's next PageSetupDlgW.
DWORD CommDlgExtendedError() { return t_lastError; }

namespace plat {
// Replaces the previous hook for the whole process; null turns it off.
void SetPrintDialogHook(PrintDialogHook hook) { g_hook.store(hook); }
}  // namespace plat
