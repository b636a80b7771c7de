// The runtime's own dialogs as the operator sees them: the entry pads, the
// trace comment dialog, the filter in its uses and the long-operation
// window, each painted headless on a desktop of fixed fonts and compared
// pixel for pixel with its picture under tests/data/dialogs/.
#include "platform/platform.h"

#include "platform/gdi/Text.h"
#include "platform/ui/Display.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/dialogs/AlphanumericEntry.h"
#include "runtime/shell/dialogs/DBFilter.h"
#include "runtime/shell/dialogs/LongOperation.h"
#include "runtime/shell/dialogs/NumericEntry.h"
#include "runtime/shell/dialogs/TraceComment.h"
#include "tests/common/Golden.h"
#include "tests/runtime/shell/DialogDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace shelltest;

// The window's pixels on the desktop surface, after everything is painted.
HBITMAP Capture(HWND h) {
    // Painting is normally deferred, so whatever is still pending must be drawn before the surface
    // is read.
    plat::PaintAll();
    RECT r;
    ::GetWindowRect(h, &r);
    const int w = r.right - r.left, hgt = r.bottom - r.top;
    // Asking for a DIBSECTION yields the surface's size, row stride and pixel pointer, so its
    // pixels can be read directly.
    DIBSECTION ds{};
    ::GetObjectW(plat::GetDesktopSurface(), sizeof ds, &ds);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the copy top-down, so pixel (x, y) sits at y * w + x; 32-bit rows
    // need no padding.
    bi.bmiHeader.biHeight = -hgt;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP shot = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    for (int y = 0; y < hgt; ++y) {
        const int sy = r.top + y;
        // A window may hang over the edge of the desktop. With its top at -2, rows 0 and 1 are
        // skipped and row 2 reads surface row 0. Columns are treated the same way below.
        if (sy < 0 || sy >= ds.dsBm.bmHeight) continue;
        const auto* row = static_cast<const uint8_t*>(ds.dsBm.bmBits) + static_cast<size_t>(sy) * ds.dsBm.bmWidthBytes;
        for (int x = 0; x < w; ++x) {
            const int sx = r.left + x;
            if (sx < 0 || sx >= ds.dsBm.bmWidth) continue;
            // Four bytes per source pixel holds because SetUp forces a 32-bit screen; another
            // depth would need a conversion here.
            std::memcpy(static_cast<uint32_t*>(bits) + y * w + x, row + sx * 4, 4);
        }
    }
    // The caller owns the bitmap and must delete it.
    return shot;
}

// Takes its picture when the step runs, so its place in the list matters: the keys pressed by
// earlier steps have been handled by then, and later ones have not.
Step Golden(std::string name) {
    return [name](HWND dlg) {
        HBITMAP shot = Capture(dlg);
        EXPECT_GOLDEN_PICTURE(shot, "dialogs/" + name);
        ::DeleteObject(shot);
    };
}

// Pixel comparison works only if nothing around the dialog varies, so screen size, depth, font and
// decimal separator are all pinned for each test.
class DialogPictures : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything is changed, because TearDown runs even when an ASSERT below stops
        // SetUp.
        m_screen = plat::GetScreenFormat();
        ASSERT_TRUE(plat::SetScreenFormat(32, 1024, 768));
        ASSERT_TRUE(plat::RegisterFontFile(u"", testgolden::DataDir() + "fonts/DejaVuSans.ttf"));
        plat::GetDesktopSurface();
        // The numeric pad shows 12.5, so the separator is part of its picture.
        GetGlobalData().m_chDecimalSep = u'.';
    }
    void TearDown() override {
        plat::ClearFontFiles();
        plat::SetScreenFormat(m_screen.bitsPerPixel, m_screen.width, m_screen.height);
    }
    plat::ScreenFormat m_screen;
};

// The pads use a key's character code as its control id, so Type('A') presses control 65.
Step Type(char16_t key) {
    return [key](HWND dlg) {
        ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(key, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg, key)));
    };
}

}  // namespace

TEST_F(DialogPictures, AlphanumericPad) {
    {
        // The first picture shows the proposed value before any key, the second the pad after "A"
        // and "7". Cancelling is enough to close it, as the result is not under test.
        Driven<CAlphanumericEntry> pad(
            {Golden("alphanumeric-proposal"), Type('A'), Type('7'), Golden("alphanumeric-typed"), Press(IDCANCEL)},
            nullptr);
        pad.m_strValue = u"Pump 1";
        EXPECT_EQ(IDCANCEL, pad.DoModal());
    }
    {
        Driven<CAlphanumericEntry> pad({Golden("alphanumeric-password-small"), Press(IDCANCEL)}, nullptr);
        pad.m_strValue = u"secret";
        // The options are plain members read when the dialog opens, so they are set between
        // construction and DoModal.
        pad.m_bPassword = TRUE;
        pad.m_nSizeClass = 1;
        pad.m_strTitle = u"Password";
        EXPECT_EQ(IDCANCEL, pad.DoModal());
    }
}

TEST_F(DialogPictures, NumericPad) {
    Driven<CNumericEntry> pad({Golden("numeric-range"), Press(IDCANCEL)}, nullptr);
    pad.m_dValue = 12.5;
    pad.m_bHasRange = TRUE;
    pad.m_dMinValue = 0;
    pad.m_dMaxValue = 50;
    EXPECT_EQ(IDCANCEL, pad.DoModal());
    // A second dialog without a range, with a negative value and the other size class, so both
    // layouts of the pad are covered.
    Driven<CNumericEntry> small({Golden("numeric-small"), Press(IDCANCEL)}, nullptr);
    small.m_nSizeClass = 1;
    small.m_dValue = -3;
    EXPECT_EQ(IDCANCEL, small.DoModal());
}

TEST_F(DialogPictures, TraceComment) {
    Driven<CTraceComment> dlg({Golden("trace-comment"), Press(IDCANCEL)}, 0, nullptr);
    dlg.m_strName = u"Tank.Level";
    dlg.m_strCurrentValue = u"12.5";
    dlg.m_strChangingValue = u"13.0";
    dlg.m_strChangingObject = u"Screen1";
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
}

TEST_F(DialogPictures, FilterInItsUses) {
    // The lists and the compare flag select which rows appear, and the name selects the picture
    // each use is compared with.
    const struct {
        const char* name;
        std::vector<CString> eventTypes, tagNames;
        BYTE compare;
    } uses[] = {{"filter-historical", {u"Alarm", u"System"}, {}, 0},
                {"filter-trace", {}, {u"Pump1"}, 0},
                {"filter-compare", {}, {}, 1}};
    for (const auto& u : uses) {
        Driven<CDBFilter> dlg({Golden(u.name), Press(IDCANCEL)}, 1);
        dlg.m_eventTypeChoices = u.eventTypes;
        dlg.m_tagNameChoices = u.tagNames;
        dlg.m_sortByChoices = {u"Time"};
        dlg.m_bCompareMode = u.compare;
        dlg.m_strUser = u"admin";
        dlg.m_strSortBy = u"Time";
        // The dates are drawn into the picture, so they have to be constants; changing them means
        // making the pictures anew.
        dlg.m_fromDate = COleDateTime(2026, 3, 1, 8, 0, 0);
        dlg.m_toDate = COleDateTime(2026, 3, 2, 8, 0, 0);
        EXPECT_EQ(IDCANCEL, dlg.DoModal()) << u.name;
    }
}

TEST_F(DialogPictures, LongOperationWindow) {
    // This window is not modal: it exists as soon as it is constructed, so it is captured
    // directly, without steps. It is destroyed at the end of each pass, before the next one opens.
    for (BOOL hideCancel : {FALSE, TRUE}) {
        CLongOperation wait(u"Copying the recipes...", nullptr, hideCancel);
        ASSERT_TRUE(::IsWindow(wait.m_hWnd));
        HBITMAP shot = Capture(wait.m_hWnd);
        EXPECT_GOLDEN_PICTURE(shot, hideCancel ? "dialogs/long-operation-no-cancel" : "dialogs/long-operation");
        ::DeleteObject(shot);
    }
}
