// GetPrinterDC: a printer device context from the page-setup dialog or the
// default printer.
#include "platform/platform.h"

#include "runtime/foundation/PrinterHelpers.h"

#include "platform/print/print.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

#include <string>

namespace {

// The three names of a device-names block; empty when the block is unsound.
bool ReadNames(HGLOBAL block, std::u16string names[3]) {
    const SIZE_T chars = GlobalSize(block) / 2;
    const auto* text = static_cast<const char16_t*>(GlobalLock(block));
    if (!text) return false;
    bool ok = chars >= sizeof(DEVNAMES) / 2;
    if (ok) {
        const auto* dn = reinterpret_cast<const DEVNAMES*>(text);
        const WORD offsets[3] = {dn->wDriverOffset, dn->wDeviceOffset, dn->wOutputOffset};
        for (int i = 0; i < 3 && ok; ++i) {
            size_t end = offsets[i];
            while (end < chars && text[end]) ++end;
            ok = offsets[i] >= sizeof(DEVNAMES) / 2 && end < chars;
            if (ok) names[i].assign(text + offsets[i], end - offsets[i]);
        }
    }
    GlobalUnlock(block);
    return ok;
}

}  // namespace

HDC GetPrinterDC(BOOL showDialog, BOOL landscape) {
    PAGESETUPDLG psd{};
    psd.lStructSize = sizeof psd;
    if (CWnd* main = AfxGetMainWnd()) psd.hwndOwner = main->GetSafeHwnd();
    psd.Flags = showDialog ? 0 : PSD_RETURNDEFAULT;
    if (!PageSetupDlg(&psd)) return nullptr;

    HDC dc = nullptr;
    std::u16string names[3];
    if (psd.hDevNames && ReadNames(psd.hDevNames, names)) {
        DEVMODE* mode = psd.hDevMode ? static_cast<DEVMODE*>(GlobalLock(psd.hDevMode)) : nullptr;
        if (mode && !showDialog) {
            mode->dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
            mode->dmFields |= DM_ORIENTATION;
        }
        dc = CreateDC(names[0].c_str(), names[1].c_str(), names[2].c_str(), mode);
        if (mode) GlobalUnlock(psd.hDevMode);
    }
    if (psd.hDevMode) GlobalFree(psd.hDevMode);
    if (psd.hDevNames) GlobalFree(psd.hDevNames);
    return dc;
}
