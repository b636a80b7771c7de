// The long-operation window: what it disables and gives back, the keys and
// the button that abort it (or do nothing without Cancel), its shape, and
// that only one exists at a time.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/dialogs/LongOperation.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// With no parent or owner the popup is a top-level window of its own, so two of these have no tie
// to each other beyond sharing the thread that made them.
HWND TopLevel(const char16_t* title, int x) {
    return ::CreateWindowExW(0, u"Static", title, WS_POPUP | WS_VISIBLE | WS_CAPTION, x, 10, 200, 150, nullptr, nullptr,
                             nullptr, nullptr);
}

// The calling thread's messages as a script's pump hands them out.
void Pump(HWND dialog) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // IsDialogMessageW gets each message first because it turns Escape and Enter into dialog
        // commands; plain dispatch would hand the button a bare key. IsWindow is asked again for
        // each message, since one handled earlier in this loop may have destroyed the dialog.
        if (dialog && ::IsWindow(dialog) && ::IsDialogMessageW(dialog, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Two unrelated windows for each test: parent is handed to the long operation, other never is, so
// the checks on other show that the disabling reaches beyond the parent.
class LongOperation : public ::testing::Test {
protected:
    void SetUp() override {
        parent = TopLevel(u"Main", 10);
        // Created second and then activated, so other, not parent, is the active window when a
        // test opens its dialog.
        other = TopLevel(u"Other", 250);
        ::SetActiveWindow(other);
    }
    void TearDown() override {
        ::DestroyWindow(other);
        ::DestroyWindow(parent);
    }
    HWND parent = nullptr, other = nullptr;
};

}  // namespace

TEST_F(LongOperation, ClosingAbortsAndGivesTheWindowsBack) {
    enum How { EscapeKey, EnterKey, CancelButton };
    const struct {
        const char* what;
        How how;
    } cases[] = {{"Escape", EscapeKey}, {"Enter", EnterKey}, {"the Cancel button", CancelButton}};
    for (const auto& c : cases) {
        auto wait = std::make_unique<CLongOperation>(u"Copying", parent, FALSE);
        // Kept in a local so that IsWindow can still be asked about the handle once the window has
        // gone.
        HWND dlg = wait->m_hWnd;
        ASSERT_TRUE(::IsWindow(dlg)) << c.what;
        EXPECT_TRUE(CLongOperation::IsShown());
        EXPECT_FALSE(CLongOperation::IsAborted());
        EXPECT_FALSE(::IsWindowEnabled(parent)) << c.what;
        EXPECT_FALSE(::IsWindowEnabled(other)) << c.what;
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dlg, IDCANCEL)));
        char16_t text[64] = {};
        ::GetDlgItemTextW(dlg, CLongOperation::IDC_MESSAGE, text, 64);
        EXPECT_EQ(std::u16string(u"Copying"), text);
        ::SetFocus(::GetDlgItem(dlg, IDCANCEL));
        if (c.how == CancelButton) {
            ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(dlg, IDCANCEL)));
        } else {
            // The key goes to the Cancel button, which has the focus, so Enter presses that button
            // and ends in the same abort as Escape.
            const WPARAM key = c.how == EscapeKey ? VK_ESCAPE : VK_RETURN;
            ::PostMessageW(::GetDlgItem(dlg, IDCANCEL), WM_KEYDOWN, key, 0);
        }
        Pump(dlg);
        EXPECT_FALSE(::IsWindow(dlg)) << c.what;
        EXPECT_TRUE(CLongOperation::IsAborted()) << c.what;
        EXPECT_FALSE(CLongOperation::IsShown());
        EXPECT_TRUE(::IsWindowEnabled(parent)) << c.what;
        EXPECT_TRUE(::IsWindowEnabled(other)) << c.what;
        // GetTopWindow(nullptr) gives the highest top-level window; it must be other even though
        // parent was the one passed in.
        EXPECT_EQ(other, ::GetTopWindow(nullptr)) << c.what << ": the window active before is on top";
    }
    // A new window starts unaborted.
    CLongOperation next(u"", parent, FALSE);
    // The abort state is static and was still true after the last case of the loop, so opening a
    // window has to clear it.
    EXPECT_FALSE(CLongOperation::IsAborted());
    char16_t text[64] = {};
    ::GetDlgItemTextW(next.m_hWnd, CLongOperation::IDC_MESSAGE, text, 64);
    EXPECT_EQ(std::u16string(u"Please, wait..."), text) << "no message keeps the template's";
}

TEST_F(LongOperation, WithoutCancelKeysDoNothingAndTheWindowEndsBelowTheText) {
    CLongOperation wait(u"Loading", parent, TRUE);
    HWND dlg = wait.m_hWnd;
    ASSERT_TRUE(::IsWindow(dlg));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dlg, IDCANCEL)));
    RECT window, text;
    ::GetWindowRect(dlg, &window);
    ::GetWindowRect(::GetDlgItem(dlg, CLongOperation::IDC_MESSAGE), &text);
    // Both rectangles are in screen coordinates: a text ending at y = 120 means a window ending at
    // 122, leaving no room for the hidden button.
    EXPECT_EQ(text.bottom + 2, window.bottom);
    // Each round posts the raw key and also the command it would become, IDCANCEL for Escape and
    // IDOK for Enter, so ignoring the keyboard alone would not be enough.
    for (WPARAM key : {WPARAM(VK_ESCAPE), WPARAM(VK_RETURN)}) {
        ::PostMessageW(dlg, WM_KEYDOWN, key, 0);
        ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(key == VK_ESCAPE ? IDCANCEL : IDOK, BN_CLICKED), 0);
        Pump(dlg);
    }
    EXPECT_TRUE(::IsWindow(dlg));
    EXPECT_FALSE(CLongOperation::IsAborted());
    // Destroyed by its creator: the windows behind come back.
    wait.DestroyWindow();
    EXPECT_FALSE(::IsWindow(dlg));
    EXPECT_TRUE(::IsWindowEnabled(parent));
    EXPECT_TRUE(::IsWindowEnabled(other));
}

TEST_F(LongOperation, OnlyOneExistsAndItsObjectTakesItAlong) {
    auto first = std::make_unique<CLongOperation>(u"One", parent, FALSE);
    ASSERT_TRUE(::IsWindow(first->m_hWnd));
    // While first holds the window, constructing another object succeeds but leaves its m_hWnd
    // null.
    CLongOperation second(u"Two", parent, FALSE);
    EXPECT_EQ(nullptr, second.m_hWnd);
    HWND dlg = first->m_hWnd;
    first.reset();
    EXPECT_FALSE(::IsWindow(dlg));
    EXPECT_FALSE(CLongOperation::IsShown());
    EXPECT_TRUE(::IsWindowEnabled(parent));
    EXPECT_FALSE(CLongOperation::IsAborted()) << "taken down by its owner, not aborted";

    // An already disabled window stays disabled afterwards.
    ::EnableWindow(other, FALSE);
    { CLongOperation third(u"Three", parent, FALSE); }
    // Only windows that the operation itself disabled are enabled again: parent comes back, while
    // other, disabled beforehand, does not.
    EXPECT_FALSE(::IsWindowEnabled(other));
    EXPECT_TRUE(::IsWindowEnabled(parent));
}
