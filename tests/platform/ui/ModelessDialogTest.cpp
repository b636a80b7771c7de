// Modeless dialogs take Tab, Shift+Tab, Enter and Escape through the
// thread's own loop (the windows' pre-translation), as modal ones do through
// their loop; keys of other windows and of a modal dialog stay theirs.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/Dialog.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

enum : WORD { kFirst = 200, kSecond, kLabel, kCheck };

std::vector<WORD> KeysTemplate(bool withCancel, short x) {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    std::vector<plat::DialogItemSpec> items = {
        {child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 5, 5, 80, 12, kFirst, u"Edit", u""},
        {child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 5, 20, 80, 12, kSecond, u"Edit", u""},
        {child, 5, 35, 80, 8, kLabel, u"Static", u"Label"},
        {child | WS_TABSTOP | BS_AUTOCHECKBOX, 5, 45, 80, 10, kCheck, u"Button", u"Check"},
        {child | WS_TABSTOP | BS_DEFPUSHBUTTON, 5, 60, 40, 14, IDOK, u"Button", u"OK"},
    };
    if (withCancel) items.push_back({child | WS_TABSTOP, 50, 60, 40, 14, IDCANCEL, u"Button", u"Cancel"});
    return plat::BuildDialogTemplate(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_ABSALIGN, x, 5, 100, 80, u"Keys", 8,
                                     u"Tahoma", items);
}

// Counts its OK and Cancel instead of closing, so that one dialog serves a
// row of keys after another.
class KeyDialog : public CDialog {
public:
    int oks = 0, cancels = 0;
    void OnOK() override { ++oks; }
    void OnCancel() override { ++cancels; }
};

void Key(UINT vk) {
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
}
void ShiftKey(UINT vk) {
    plat::InjectKey(VK_SHIFT, true);
    Key(vk);
    plat::InjectKey(VK_SHIFT, false);
}

// The thread's own loop, one message at a time as its Run takes them.
bool LoopUntil(CWinThread& thread, const std::function<bool()>& done, DWORD limitMs = 10000) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!thread.PumpMessage()) return false;
            if (done()) return true;
        }
        if (done()) return true;
        const DWORD spent = GetTickCount() - start;
        if (spent >= limitMs) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, limitMs - spent, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}
// Every queued message taken (the key-ups too).
void LoopOut(CWinThread& thread) {
    LoopUntil(
        thread, [] { return false; }, 50);
}

class ModelessDialog : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = AfxGetThread();
        plat::SetCurrentWinThread(&m_thread);
    }
    void TearDown() override { plat::SetCurrentWinThread(m_previous); }
    CWinThread m_thread;

private:
    CWinThread* m_previous = nullptr;
};

struct KeyRow {
    const char* what;
    std::vector<std::pair<bool, UINT>> keys;  // (with Shift, key)
    bool withCancel;
    WORD focusAfter;  // 0: not looked at
    int oks, cancels;
};

TEST_F(ModelessDialog, TakesTheDialogKeysThroughTheThreadsLoop) {
    const std::vector<KeyRow> rows = {
        {"Tab to the next tab stop", {{false, VK_TAB}}, true, kSecond, 0, 0},
        {"Tab passes the label and wraps",
         {{false, VK_TAB}, {false, VK_TAB}, {false, VK_TAB}, {false, VK_TAB}, {false, VK_TAB}},
         true,
         kFirst,
         0,
         0},
        {"Shift+Tab from the first goes to the last", {{true, VK_TAB}}, true, IDCANCEL, 0, 0},
        {"Shift+Tab back", {{false, VK_TAB}, {false, VK_TAB}, {true, VK_TAB}}, true, kSecond, 0, 0},
        {"Enter in an edit presses the default button", {{false, VK_RETURN}}, true, 0, 1, 0},
        {"Enter on Cancel presses Cancel", {{true, VK_TAB}, {false, VK_RETURN}}, true, 0, 0, 1},
        {"Escape presses Cancel", {{false, VK_ESCAPE}}, true, 0, 0, 1},
        {"Escape without a Cancel button still cancels", {{false, VK_ESCAPE}}, false, 0, 0, 1},
        {"Enter without a Cancel button", {{false, VK_RETURN}}, false, 0, 1, 0},
    };
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<WORD> t = KeysTemplate(row.withCancel, 5);
        KeyDialog dlg;
        ASSERT_TRUE(dlg.CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(t.data()), nullptr));
        LoopOut(m_thread);
        ASSERT_EQ(GetFocus(), dlg.GetDlgItem(kFirst)->m_hWnd) << "the first tab stop has the focus";
        for (const auto& [shift, vk] : row.keys) {
            if (shift)
                ShiftKey(vk);
            else
                Key(vk);
        }
        LoopOut(m_thread);
        if (row.focusAfter) {
            EXPECT_EQ(GetFocus(), dlg.GetDlgItem(row.focusAfter)->m_hWnd);
        }
        EXPECT_EQ(dlg.oks, row.oks);
        EXPECT_EQ(dlg.cancels, row.cancels);
        dlg.DestroyWindow();
    }
}

TEST_F(ModelessDialog, OtherKeysStillReachTheControlsOnce) {
    const std::vector<WORD> t = KeysTemplate(true, 5);
    KeyDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(t.data()), nullptr));
    LoopOut(m_thread);
    for (UINT k : {UINT('A'), UINT('B')}) Key(k);
    Key(VK_TAB);
    Key(VK_TAB);  // to the check box
    Key(VK_SPACE);
    LoopOut(m_thread);
    EXPECT_EQ(TextOf(dlg.GetDlgItem(kFirst)->m_hWnd), u"ab") << "each letter typed once";
    EXPECT_EQ(IsDlgButtonChecked(dlg.m_hWnd, kCheck), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(dlg.oks + dlg.cancels, 0);
    dlg.DestroyWindow();
}

TEST_F(ModelessDialog, KeysOfAnotherWindowStayThere) {
    const std::vector<WORD> t = KeysTemplate(true, 5);
    KeyDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(t.data()), nullptr));
    HWND panel = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 0, 300, 200);
    SetActiveWindow(panel);
    SetFocus(panel);
    LoopOut(m_thread);
    TheLog().Take();
    for (UINT vk : {UINT(VK_TAB), UINT(VK_RETURN), UINT(VK_ESCAPE)}) Key(vk);
    LoopOut(m_thread);
    std::vector<WPARAM> downs;
    for (const Seen& s : TheLog().Copy())
        if (s.hwnd == panel && s.message == WM_KEYDOWN) downs.push_back(s.wParam);
    EXPECT_EQ(downs, (std::vector<WPARAM>{VK_TAB, VK_RETURN, VK_ESCAPE}));
    EXPECT_EQ(dlg.oks + dlg.cancels, 0);
    DestroyWindow(panel);
    dlg.DestroyWindow();
}

// A modal dialog driven by steps, one a timer tick: input queued by a step
// is taken before the next tick, so each step sees what the last one did.
class ScriptedModal : public CDialog {
public:
    explicit ScriptedModal(LPCDLGTEMPLATE t, CWnd* parent) : CDialog(t, parent) {}
    std::vector<std::function<void(HWND)>> steps;
    int oks = 0, cancels = 0, preTranslated = 0;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetTimer(1, 20, nullptr);
        return TRUE;
    }
    void OnOK() override {
        ++oks;
        EndDialog(IDOK);
    }
    void OnCancel() override {
        ++cancels;
        EndDialog(IDCANCEL);
    }
    // A derived dialog still sees its keys first (a screen's lock takes
    // Escape here).
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN) ++preTranslated;
        return CDialog::PreTranslateMessage(msg);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == 1) {
            if (m_next < steps.size())
                steps[m_next++](m_hWnd);
            else if (++m_idle > 100)
                EndDialog(-5);  // still open: the test fails instead of hanging
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    size_t m_next = 0;
    int m_idle = 0;
};

TEST_F(ModelessDialog, AModalDialogKeepsItsKeysAndTheModelessOneWorksBesideIt) {
    const std::vector<WORD> modeless = KeysTemplate(true, 5);
    KeyDialog side;
    ASSERT_TRUE(side.CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(modeless.data()), nullptr));
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 0, 300, 200);
    const std::vector<WORD> t = KeysTemplate(true, 300);
    for (UINT last : {UINT(VK_RETURN), UINT(VK_ESCAPE)}) {
        SCOPED_TRACE(last == VK_RETURN ? "Enter" : "Escape");
        ScriptedModal modal(reinterpret_cast<LPCDLGTEMPLATE>(t.data()), CWnd::FromHandle(owner));
        side.cancels = 0;
        modal.steps = {
            [](HWND) { Key(VK_TAB); },
            [&](HWND dlg) {
                EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kSecond)) << "Tab moves in the modal dialog";
                // The modeless dialog beside it takes its own keys in the
                // modal loop too.
                SetActiveWindow(side.m_hWnd);
                ::SetFocus(side.GetDlgItem(kFirst)->m_hWnd);
                Key(VK_TAB);
                Key(VK_ESCAPE);
            },
            [&, last](HWND dlg) {
                EXPECT_EQ(side.cancels, 1);
                EXPECT_EQ(GetFocus(), side.GetDlgItem(kSecond)->m_hWnd);
                EXPECT_EQ(modal.cancels, 0);
                SetActiveWindow(dlg);
                Key(last);
            },
        };
        EXPECT_EQ(modal.DoModal(), last == VK_RETURN ? IDOK : IDCANCEL);
        EXPECT_EQ(modal.oks, last == VK_RETURN ? 1 : 0) << "pressed once";
        EXPECT_EQ(modal.cancels, last == VK_ESCAPE ? 1 : 0);
        EXPECT_GE(modal.preTranslated, 2);
        EXPECT_EQ(side.oks, 0);
    }
    DestroyWindow(owner);
    side.DestroyWindow();
}

}  // namespace
