// GetPrinterDC: the default printer in portrait or landscape without a
// dialog, and the dialog's printer and orientation (OK) or none (Cancel).
#include "platform/platform.h"

#include "runtime/foundation/PrinterHelpers.h"

#include "platform/print/print.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class PrinterHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("shmi-printerhelpers-" + std::to_string(GetCurrentProcessId()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
        plat::ReloadRegistry();
    }
    void TearDown() override {
        plat::SetPrintDialogHook(nullptr);
        plat::ReloadRegistry();
        plat::SetDataRoot("");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::filesystem::path m_root;
};

void Key(UINT vk) {
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
}

bool IsLandscape(HDC dc) { return GetDeviceCaps(dc, HORZRES) > GetDeviceCaps(dc, VERTRES); }

TEST_F(PrinterHelpers, DefaultPrinterInTheAskedOrientation) {
    const size_t objects = plat::GdiObjectCount();
    for (BOOL landscape : {FALSE, TRUE}) {
        HDC dc = GetPrinterDC(FALSE, landscape);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
        EXPECT_EQ(IsLandscape(dc), landscape == TRUE);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
        EXPECT_TRUE(DeleteDC(dc));
    }
    EXPECT_EQ(plat::GdiObjectCount(), objects);
}

TEST_F(PrinterHelpers, TheDialogsChoiceOrNone) {
    // The operator picks landscape; the landscape argument has no say.
    plat::SetPrintDialogHook([](HWND) {
        Key(VK_TAB);
        Key(VK_TAB);
        Key(VK_DOWN);
        Key(VK_RETURN);
    });
    HDC dc = GetPrinterDC(TRUE, FALSE);
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(IsLandscape(dc));
    DeleteDC(dc);

    plat::SetPrintDialogHook([](HWND) { Key(VK_RETURN); });
    dc = GetPrinterDC(TRUE, TRUE);
    ASSERT_NE(dc, nullptr);
    EXPECT_FALSE(IsLandscape(dc)) << "the dialog's portrait stays";
    DeleteDC(dc);

    plat::SetPrintDialogHook([](HWND) { Key(VK_ESCAPE); });
    EXPECT_EQ(GetPrinterDC(TRUE, FALSE), nullptr);
}

}  // namespace
