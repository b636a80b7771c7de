// Text on the clipboard.
#include "platform/platform.h"

#include "runtime/foundation/GeneralHelpers.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/LocalMemory.h"

// Puts UTF-16 text on the clipboard and reads text from memory blocks its caller already holds.
// SetClipboardText fills its block before it opens the clipboard, so a failed allocation leaves
// the old content there. GetClipboardText opens nothing itself and prefers the wide block.
bool SetClipboardText(const CString& text) {
    if (text.IsEmpty()) return false;
    // The terminating zero is counted: "abc" takes 8 bytes.
    const SIZE_T bytes = (static_cast<SIZE_T>(text.GetLength()) + 1) * sizeof(char16_t);
    HLOCAL block = LocalAlloc(LHND, bytes);
    if (!block) return false;
    if (auto* p = static_cast<char16_t*>(LocalLock(block))) {
        memcpy(p, text.GetString(), bytes);
        LocalUnlock(block);
    } else {
        LocalFree(block);
        return false;
    }
    CWnd* main = AfxGetMainWnd();
    if (!OpenClipboard(main ? main->GetSafeHwnd() : nullptr)) {
        LocalFree(block);
        return false;
    }
    EmptyClipboard();
    // Once placed, the block is the clipboard's.
    if (!SetClipboardData(CF_UNICODETEXT, block)) LocalFree(block);
    CloseClipboard();
    return true;
}

bool GetClipboardText(CString& text, HANDLE wideBlock, HANDLE narrowBlock) {
    // The block's size bounds the copy, since the text in it may lack a zero; a block that cannot
    // be locked leaves text unchanged.
    auto read = [](HANDLE block, auto assign) {
        const SIZE_T size = LocalSize(block);
        const void* p = size ? LocalLock(block) : nullptr;
        if (!p) return;
        assign(p, size);
        LocalUnlock(block);
    };
    if (wideBlock) {
        read(wideBlock, [&](const void* p, SIZE_T size) {
            std::u16string s(static_cast<const char16_t*>(p), size / sizeof(char16_t));
            s.resize(std::char_traits<char16_t>::length(s.c_str()));  // up to its zero
            text = CString(s.c_str());
        });
    } else if (narrowBlock) {
        read(narrowBlock, [&](const void* p, SIZE_T size) {
            // The narrow block is read as UTF-8, again only up to its first zero.
            std::string s(static_cast<const char*>(p), size);
            s.resize(strlen(s.c_str()));
            text = CString(plat::FromUtf8(s).c_str());
        });
    }
    return true;
}
