// The page-setup dialog: the default printer without a dialog, the dialog
// driven by keys as an operator would (OK with a new printer, paper and
// orientation; Escape), the caller's hook, and records that are refused.
#include "tests/platform/print/PrintTestUtil.h"

#include "platform/ui/ui.h"

using namespace printtest;

namespace {

// Holds copies of the texts, so it stays valid after the block is unlocked or freed.
struct Names {
    std::u16string driver, device, output;
    WORD isDefault = 0;
};

// The offsets in DEVNAMES count characters from the start of the block, header included, so they
// are added to the char16_t pointer and not to a byte pointer. A handle that cannot be locked
// gives empty names.
Names NamesOf(HGLOBAL h) {
    Names n;
    const auto* text = static_cast<const char16_t*>(GlobalLock(h));
    if (!text) return n;
    const auto* dn = reinterpret_cast<const DEVNAMES*>(text);
    n.driver = text + dn->wDriverOffset;
    n.device = text + dn->wDeviceOffset;
    n.output = text + dn->wOutputOffset;
    n.isDefault = dn->wDefault;
    GlobalUnlock(h);
    return n;
}

// Returns a zeroed record when the handle cannot be locked, so the checks fail on values instead
// of crashing.
DEVMODEW ModeOf(HGLOBAL h) {
    DEVMODEW dm{};
    if (const void* p = GlobalLock(h)) {
        std::memcpy(&dm, p, sizeof dm);
        GlobalUnlock(h);
    }
    return dm;
}

void Key(UINT vk) {
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
}

PAGESETUPDLGW Record(DWORD flags) {
    PAGESETUPDLGW psd{};
    psd.lStructSize = sizeof psd;
    psd.Flags = flags;
    return psd;
}

// Clears the handles after freeing them, so freeing the record twice does no harm.
void Free(PAGESETUPDLGW& psd) {
    if (psd.hDevMode) GlobalFree(psd.hDevMode);
    if (psd.hDevNames) GlobalFree(psd.hDevNames);
    psd.hDevMode = psd.hDevNames = nullptr;
}

using PageSetup = PrintRoot;

TEST_F(PageSetup, ReturnDefaultGivesTheDefaultPrinterWithoutADialog) {
    PAGESETUPDLGW psd = Record(PSD_RETURNDEFAULT);
    ASSERT_TRUE(PageSetupDlgW(&psd));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    const Names n = NamesOf(psd.hDevNames);
    EXPECT_EQ(n.driver, u"pdf");
    EXPECT_EQ(n.device, u"PDF");
    EXPECT_EQ(n.output, u"PDF:");
    EXPECT_EQ(n.isDefault, DN_DEFAULTPRN);
    const DEVMODEW dm = ModeOf(psd.hDevMode);
    EXPECT_EQ(std::u16string(dm.dmDeviceName), u"PDF");
    EXPECT_EQ(dm.dmSize, sizeof(DEVMODEW));
    EXPECT_EQ(dm.dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(dm.dmPaperSize, DMPAPER_A4);
    EXPECT_TRUE(dm.dmFields & DM_ORIENTATION);
    // No unit was asked for, so the call picks one and reports it in the flags. A4 is 210 by 297
    // mm, hence 21000 by 29700 below, and the default margin of 2540 is one inch.
    EXPECT_TRUE(psd.Flags & PSD_INHUNDREDTHSOFMILLIMETERS);
    EXPECT_NEAR(psd.ptPaperSize.x, 21000, 10);
    EXPECT_NEAR(psd.ptPaperSize.y, 29700, 10);
    EXPECT_EQ(psd.rtMargin.left, 2540);
    EXPECT_EQ(psd.rtMinMargin.top, 0);
    // The record is overwritten next, so its blocks must be freed now.
    Free(psd);

    psd = Record(PSD_RETURNDEFAULT | PSD_INTHOUSANDTHSOFINCHES | PSD_MARGINS);
    psd.rtMargin = RECT{1, 2, 3, 4};
    ASSERT_TRUE(PageSetupDlgW(&psd));
    // 210 mm / 25.4 is 8.268 inches, so 8268 in thousandths.
    EXPECT_NEAR(psd.ptPaperSize.x, 8268, 4);
    EXPECT_NEAR(psd.ptPaperSize.y, 11693, 4);
    EXPECT_EQ(psd.rtMargin.bottom, 4) << "given margins are kept";
    EXPECT_FALSE(psd.Flags & PSD_INHUNDREDTHSOFMILLIMETERS);

    // Refused records.
    EXPECT_FALSE(PageSetupDlgW(&psd)) << "return-default with handles given";
    // The record still carries the handles from the successful call, and return-default demands
    // empty ones.
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(PDERR_RETDEFFAILURE));
    Free(psd);
    PAGESETUPDLGW shortRecord = Record(PSD_RETURNDEFAULT);
    shortRecord.lStructSize = 20;
    EXPECT_FALSE(PageSetupDlgW(&shortRecord));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    EXPECT_FALSE(PageSetupDlgW(nullptr));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
}

TEST_F(PageSetup, OperatorChoosesPrinterPaperAndOrientation) {
    AddPrinter(u"Office", u"pdf", nullptr);
    // The keys go to whichever control has the focus, so they rely on the tab order printer,
    // paper, orientation and on each list starting at its default. One step down then moves PDF to
    // Office, A4 to Letter and portrait to landscape.
    plat::SetPrintDialogHook([](HWND dlg) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_PSD_PRINTER)) << "the printer list comes first";
        Key(VK_DOWN);  // Office
        Key(VK_TAB);
        Key(VK_DOWN);  // Letter
        Key(VK_TAB);
        Key(VK_DOWN);  // Landscape
        Key(VK_RETURN);
    });
    PAGESETUPDLGW psd = Record(0);
    ASSERT_TRUE(PageSetupDlgW(&psd));
    EXPECT_EQ(NamesOf(psd.hDevNames).device, u"Office");
    EXPECT_EQ(NamesOf(psd.hDevNames).isDefault, 0);
    const DEVMODEW dm = ModeOf(psd.hDevMode);
    EXPECT_EQ(std::u16string(dm.dmDeviceName), u"Office");
    EXPECT_EQ(dm.dmPaperSize, DMPAPER_LETTER);
    EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
    // Letter is 215.9 by 279.4 mm. Landscape swaps the sides, so the width is 27940 and the height
    // 21590.
    EXPECT_NEAR(psd.ptPaperSize.x, 27940, 10) << "landscape Letter";
    EXPECT_NEAR(psd.ptPaperSize.y, 21590, 10);

    // Opened again on the caller's choice, OK keeps it.
    plat::SetPrintDialogHook([](HWND dlg) {
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_PSD_LANDSCAPE), static_cast<UINT>(BST_CHECKED));
        Key(VK_RETURN);
    });
    // The blocks from the first call are still in the record and serve as input here.
    ASSERT_TRUE(PageSetupDlgW(&psd));
    EXPECT_EQ(NamesOf(psd.hDevNames).device, u"Office");
    EXPECT_EQ(ModeOf(psd.hDevMode).dmPaperSize, DMPAPER_LETTER);
    EXPECT_EQ(ModeOf(psd.hDevMode).dmOrientation, DMORIENT_LANDSCAPE);
    Free(psd);
}

TEST_F(PageSetup, CancelAndTheCallersHook) {
    plat::SetPrintDialogHook([](HWND) { Key(VK_ESCAPE); });
    PAGESETUPDLGW psd = Record(0);
    EXPECT_FALSE(PageSetupDlgW(&psd));
    EXPECT_EQ(CommDlgExtendedError(), 0u) << "a cancel is no error";
    // A cancelled dialog hands over no blocks, so there is nothing to free.
    EXPECT_EQ(psd.hDevMode, nullptr);
    EXPECT_EQ(psd.hDevNames, nullptr);
    // With the key hook gone, only the caller's hook below can end the next dialog.
    plat::SetPrintDialogHook(nullptr);

    // The caller's hook sees the dialog start with its record, and can end it.
    static LPARAM seen;
    // seen is static because a lambda turned into a plain function pointer cannot capture. It is
    // set here so that a repeated run starts from 0 again.
    seen = 0;
    psd = Record(PSD_ENABLEPAGESETUPHOOK | PSD_DISABLEORIENTATION);
    psd.lCustData = 77;
    psd.lpfnPageSetupHook = [](HWND dlg, UINT msg, WPARAM, LPARAM l) -> UINT_PTR {
        if (msg == WM_INITDIALOG) {
            // WM_INITDIALOG carries the address of the caller's record, and so the 77 set above
            // can be read back through it.
            seen = reinterpret_cast<PAGESETUPDLGW*>(l)->lCustData;
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_PSD_LANDSCAPE)));
            // Posted and not sent, so the dialog finishes starting before the cancel reaches it.
            PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
        }
        return 0;
    };
    EXPECT_FALSE(PageSetupDlgW(&psd));
    EXPECT_EQ(seen, 77);
}

TEST_F(PageSetup, HeadlessWithoutAnyoneTakesTheDefaults) {
    // The defaults are taken only because nobody can answer, so the test first makes sure that no
    // display is running.
    ASSERT_FALSE(plat::DisplayRunning());
    PAGESETUPDLGW psd = Record(0);
    ASSERT_TRUE(PageSetupDlgW(&psd)) << "as a message box, the default button answers";
    EXPECT_EQ(NamesOf(psd.hDevNames).device, u"PDF");
    Free(psd);
}

TEST_F(PageSetup, BrokenBlocksOfTheCallerAreRefused) {
    PAGESETUPDLGW psd = Record(0);
    // A device name that runs past the end of its block.
    psd.hDevNames = GlobalAlloc(GHND, 12);
    auto* dn = static_cast<DEVNAMES*>(GlobalLock(psd.hDevNames));
    dn->wDeviceOffset = 4;
    // The header takes 8 bytes, so character offset 4 is byte 8 and leaves room for two
    // characters. Filling those 4 bytes leaves no terminator inside the 12-byte block.
    std::memset(reinterpret_cast<char*>(dn) + 8, 'A', 4);
    GlobalUnlock(psd.hDevNames);
    EXPECT_FALSE(PageSetupDlgW(&psd));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
    // A refused call leaves the block with the caller, so it can be locked and changed again.
    dn = static_cast<DEVNAMES*>(GlobalLock(psd.hDevNames));
    // 9000 characters are 18000 bytes, so now the name even starts outside the block.
    dn->wDeviceOffset = 9000;
    GlobalUnlock(psd.hDevNames);
    EXPECT_FALSE(PageSetupDlgW(&psd));
    Free(psd);

    // An unknown printer.
    PAGESETUPDLGW known = Record(PSD_RETURNDEFAULT);
    ASSERT_TRUE(PageSetupDlgW(&known));
    char16_t* text = static_cast<char16_t*>(GlobalLock(known.hDevNames));
    // Turns the device name "PDF" into "XDF", a printer that does not exist, while the block
    // itself stays well formed.
    text[reinterpret_cast<DEVNAMES*>(text)->wDeviceOffset] = u'X';
    GlobalUnlock(known.hDevNames);
    // Without this the call would be refused earlier, because return-default does not accept
    // handles, and the unknown printer would not be looked up.
    known.Flags = 0;
    EXPECT_FALSE(PageSetupDlgW(&known));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(PDERR_PRINTERNOTFOUND));
    Free(known);
}

}  // namespace
