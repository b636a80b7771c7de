// Message boxes shown and answered with keys and clicks, their size on a
// small screen, the headless answer, and dialogs too large for the screen
// made to fit it.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

#include <gtest/gtest.h>

#include <thread>

namespace plat {
// The display back-end's copy of the surface (WindowDC.cpp).
bool TryLockSurfaceForCopy();
void UnlockSurfaceForCopy();
}  // namespace plat

namespace {

// A key of the answers' lists with this bit goes with Alt held.
constexpr UINT kWithAlt = 0x10000;

void Key(UINT vk) {
    if (vk & kWithAlt) plat::InjectKey(VK_MENU, true);
    plat::InjectKey(vk & 0xFFFF, true);
    plat::InjectKey(vk & 0xFFFF, false);
    if (vk & kWithAlt) plat::InjectKey(VK_MENU, false);
}

std::vector<UINT> g_keys;
int g_click = -1;  // the button to click (index in tab order), -1 none
RECT g_box{};
std::u16string g_text;

// Clicks and keys go in once the box shows (a timer after its creation).
void CALLBACK AnswerShownBox(HWND box, UINT, UINT_PTR id, DWORD) {
    KillTimer(box, id);
    GetWindowRect(box, &g_box);
    std::vector<HWND> buttons;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char16_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        if (std::u16string(cls) == u"Button")
            buttons.push_back(c);
        else
            g_text = uitest::TextOf(c);
    }
    if (g_click >= 0 && g_click < static_cast<int>(buttons.size())) {
        RECT r;
        GetWindowRect(buttons[static_cast<size_t>(g_click)], &r);
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        plat::InjectMouse(WM_LBUTTONDOWN, x, y);
        plat::InjectMouse(WM_LBUTTONUP, x, y);
    }
    for (UINT k : g_keys) Key(k);
}
void Answer(HWND box) { SetTimer(box, 51, 10, &AnswerShownBox); }

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner = uitest::MakeWindow(WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300);
        SetForegroundWindow(owner);
        uitest::Drain();
        plat::SetMessageBoxHook(&Answer);
    }
    void TearDown() override {
        plat::SetMessageBoxHook(nullptr);
        DestroyWindow(owner);
        uitest::Drain();
    }
    HWND owner = nullptr;
};

TEST_F(MessageBoxTest, TheShownBoxWaitsForTheOperatorsButton) {
    struct Case {
        const char* what;
        UINT type;
        std::vector<UINT> keys;
        int click;
        int answer;
    };
    const Case cases[] = {
        {"enter takes OK", MB_OK | MB_ICONEXCLAMATION, {VK_RETURN}, -1, IDOK},
        {"escape cancels", MB_OKCANCEL, {VK_ESCAPE}, -1, IDCANCEL},
        {"the second default button", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, {VK_RETURN}, -1, IDNO},
        {"escape does not answer yes or no", MB_YESNO, {VK_ESCAPE, VK_RETURN}, -1, IDYES},
        // A question that Escape does not answer takes the letter of its No,
        // as a keyboard without a pointer has no other way to decline.
        {"the letter of No", MB_YESNO | MB_ICONQUESTION, {'N'}, -1, IDNO},
        {"Alt and the letter of Yes", MB_YESNO | MB_DEFBUTTON2, {kWithAlt | 'Y'}, -1, IDYES},
        {"a letter that marks no button", MB_YESNO, {'Q', 'C', VK_RETURN}, -1, IDYES},
        {"a click on No", MB_YESNOCANCEL | MB_ICONHAND, {}, 1, IDNO},
        {"a click on Retry", MB_ABORTRETRYIGNORE, {}, 1, IDRETRY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_keys = c.keys;
        g_click = c.click;
        EXPECT_EQ(MessageBoxW(owner, u"Value out of range", u"Entry", c.type), c.answer);
        EXPECT_EQ(g_text, u"Value out of range");
        EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
    }
}

// A click on the window that was active, while a box without an owner is
// up: the box stays over it and keeps the keys (before, the window came up
// over the box, which waited unseen behind a full-screen panel).
HWND g_beside = nullptr;
bool g_besideEnabled = true, g_boxOnTop = false, g_boxHasKeys = false;
void CALLBACK LookAfterTheClick(HWND box, UINT, UINT_PTR id, DWORD) {
    KillTimer(box, id);
    g_boxOnTop = GetTopWindow(nullptr) == box;
    g_boxHasKeys = GetActiveWindow() == box;
    SendMessageW(box, WM_COMMAND, IDOK, 0);
}
void CALLBACK ClickBesideTheBox(HWND box, UINT, UINT_PTR id, DWORD) {
    KillTimer(box, id);
    g_besideEnabled = IsWindowEnabled(g_beside);
    RECT r;
    GetWindowRect(g_beside, &r);
    plat::InjectMouse(WM_LBUTTONDOWN, r.left + 5, r.bottom - 5);
    plat::InjectMouse(WM_LBUTTONUP, r.left + 5, r.bottom - 5);
    SetTimer(box, 54, 50, &LookAfterTheClick);
}
void ClickBesideOnShow(HWND box) { SetTimer(box, 53, 10, &ClickBesideTheBox); }

TEST_F(MessageBoxTest, ABoxWithoutAnOwnerStaysOverTheActiveWindow) {
    plat::SetMessageBoxHook(&ClickBesideOnShow);
    g_beside = owner;
    ASSERT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(MessageBoxW(nullptr, u"Please enter a value between 0 and 32.", nullptr, MB_OK | MB_ICONEXCLAMATION),
              IDOK);
    EXPECT_FALSE(g_besideEnabled) << "the active window takes no clicks meanwhile";
    EXPECT_TRUE(g_boxOnTop);
    EXPECT_TRUE(g_boxHasKeys);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// A stop ends the box's loop: the answer is one of the box's buttons, the
// declining one (a question of Yes and No used to answer IDCANCEL, which a
// caller that tests for No took for a yes).
void CALLBACK StopShownBox(HWND box, UINT, UINT_PTR id, DWORD) {
    KillTimer(box, id);
    plat::EndModalLoops();
}
void StopOnShow(HWND box) { SetTimer(box, 52, 10, &StopShownBox); }

TEST_F(MessageBoxTest, ABoxEndedByAStopAnswersWithItsDecliningButton) {
    plat::SetMessageBoxHook(&StopOnShow);
    const std::pair<UINT, int> cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON1, IDNO},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_RETRYCANCEL, IDCANCEL},
    };
    for (const auto& [type, answer] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(MessageBoxW(owner, u"Delete the recipe?", u"Recipe", type), answer);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(MessageBoxTest, ALongTextIsWrappedInABoxThatStaysOnTheScreen) {
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += u"The value is outside the limits of the variable. ";
    g_keys = {VK_RETURN};
    g_click = -1;
    EXPECT_EQ(MessageBoxW(owner, text.c_str(), u"Entry", MB_OK | MB_ICONHAND), IDOK);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_GE(g_box.left, 0);
    EXPECT_GE(g_box.top, 0);
    EXPECT_LE(g_box.right, sw);
    EXPECT_LE(g_box.bottom, sh);
    EXPECT_LT(g_box.right - g_box.left, sw) << "wrapped, not one long line";
}

// A box raised inside a paint (a pool's message while a window builds what
// it draws): the painting thread's DC must not keep the display from
// copying the surface out, or the box would never be seen.
bool g_copyPossible = false;
void CALLBACK CheckCopyAndAnswer(HWND box, UINT, UINT_PTR id, DWORD) {
    KillTimer(box, id);
    // As the display's own thread does.
    std::thread display([] {
        g_copyPossible = plat::TryLockSurfaceForCopy();
        if (g_copyPossible) plat::UnlockSurfaceForCopy();
    });
    display.join();
    Key(VK_RETURN);
}

TEST_F(MessageBoxTest, ABoxRaisedInsideAPaintCanBeShown) {
    plat::SetMessageBoxHook([](HWND box) { SetTimer(box, 52, 10, &CheckCopyAndAnswer); });
    HWND w = uitest::MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    int answer = 0;
    uitest::SetHandler([&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (h != w || m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        answer = MessageBoxW(owner, u"Not enough Heap memory", u"Runtime", MB_OK | MB_ICONHAND);
        EndPaint(h, &ps);
        *r = 0;
        return true;
    });
    InvalidateRect(w, nullptr, TRUE);
    EXPECT_TRUE(uitest::PumpUntil([&] { return answer != 0; }));
    uitest::SetHandler(nullptr);
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(g_copyPossible);
    DestroyWindow(w);
}

TEST_F(MessageBoxTest, HeadlessWithoutAHookTheFirstButtonAnswers) {
    plat::SetMessageBoxHook(nullptr);
    ASSERT_FALSE(plat::MessageBoxesShown());
    EXPECT_EQ(MessageBoxW(owner, u"x", u"y", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxW(owner, u"x", u"y", MB_RETRYCANCEL), IDRETRY);
}

// A template larger than the screen, and one placed past its edge.
// A box the application raises from a modal dialog (a refused entry) gives
// the dialog back its keys when it closes: the main window behind the dialog
// is disabled and must not be the box's owner.
HWND g_activeAfterBox = nullptr, g_refusingDialog = nullptr;
INT_PTR CALLBACK RefusingDialog(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        g_refusingDialog = dlg;
        SetTimer(dlg, 7, 10, nullptr);
        return TRUE;
    }
    if (msg == WM_TIMER && wParam == 7) {
        KillTimer(dlg, 7);
        AfxMessageBox(u"Password entered did not match !", MB_OK | MB_ICONSTOP);
        g_activeAfterBox = GetActiveWindow();
        EndDialog(dlg, IDOK);
        return TRUE;
    }
    return FALSE;
}

TEST_F(MessageBoxTest, ABoxRaisedFromAModalDialogGivesTheDialogBackItsKeys) {
    CWinApp app(u"Viewer");
    app.m_pMainWnd = CWnd::FromHandle(owner);
    g_keys = {VK_RETURN};
    g_click = -1;
    const std::vector<WORD> t = plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 20, 20, 120, 60, u"Password Expired", 8, u"Tahoma",
        {{WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 5, 5, 100, 12, 100, u"Edit", u""}});
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner, &RefusingDialog, 0),
              IDOK);
    HWND dialog = g_refusingDialog;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(g_activeAfterBox, dialog) << "the dialog is not active again after the box";
    // Without a dialog the box still belongs to the main window.
    g_keys = {VK_RETURN};
    EXPECT_EQ(AfxMessageBox(u"Saved", MB_OK), IDOK);
    EXPECT_EQ(GetActiveWindow(), owner);
    app.m_pMainWnd = nullptr;
}

TEST_F(MessageBoxTest, DialogsLargerThanTheScreenAreShrunkAndMovedOntoIt) {
    struct Case {
        short x, y, cx, cy;
        WORD points;
    };
    const Case cases[] = {{100, 50, 126, 139, 14}, {10, 10, 400, 60, 8}, {380, 300, 60, 40, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cx);
        const std::vector<WORD> t = plat::BuildDialogTemplate(
            WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, c.x, c.y, c.cx, c.cy, u"Pad", c.points, u"Tahoma",
            {{WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, static_cast<short>(c.cx - 40), static_cast<short>(c.cy - 16), 36,
              14, IDOK, u"Button", u"OK"}});
        HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner, nullptr, 0);
        ASSERT_TRUE(dlg);
        RECT d, ok;
        GetWindowRect(dlg, &d);
        GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
        const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        EXPECT_GE(d.left, 0);
        EXPECT_GE(d.top, 0);
        EXPECT_LE(d.right, sw);
        EXPECT_LE(d.bottom, sh);
        EXPECT_LE(ok.right, d.right) << "the OK button is inside the dialog";
        EXPECT_LE(ok.bottom, d.bottom);
        DestroyWindow(dlg);
    }
}

}  // namespace
