// Dialogs from in-memory templates, run modally and driven by key and mouse
// input as an operator would: typing, tabbing, arrows in a radio group,
// clicks on a list, Enter and Escape.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/DialogBox.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

enum : WORD { kEdit = 100, kCheck, kRadio1, kRadio2, kList, kCombo, kPassword };

std::vector<WORD> Template() {
    using plat::DialogItemSpec;
    const DWORD child = WS_CHILD | WS_VISIBLE;
    return plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE | DS_CENTER, 0, 0, 200, 120, u"Test dialog", 8, u"Tahoma",
        {
            {child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 5, 5, 80, 12, kEdit, u"Edit", u""},
            {child | WS_TABSTOP | BS_AUTOCHECKBOX, 5, 20, 80, 10, kCheck, u"Button", u"Check"},
            {child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 5, 32, 80, 10, kRadio1, u"Button", u"One"},
            {child | BS_AUTORADIOBUTTON, 5, 44, 80, 10, kRadio2, u"Button", u"Two"},
            {child | WS_TABSTOP | WS_GROUP | WS_BORDER | LBS_NOTIFY, 100, 5, 90, 50, kList, u"ListBox", u""},
            {child | WS_TABSTOP | CBS_DROPDOWNLIST, 100, 60, 90, 12, kCombo, u"ComboBox", u""},
            {child | WS_TABSTOP | ES_PASSWORD | WS_BORDER, 5, 60, 80, 12, kPassword, u"Edit", u""},
            {child | WS_TABSTOP | BS_DEFPUSHBUTTON, 40, 100, 50, 14, IDOK, u"Button", u"OK"},
            {child | WS_TABSTOP, 110, 100, 50, 14, IDCANCEL, u"Button", u"Cancel"},
        });
}

struct Result {
    std::u16string edit, password, combo;
    UINT check = 0, radio1 = 0, radio2 = 0;
    LRESULT list = -2;
    std::vector<WORD> commands;
};
Result g_result;
std::function<void(HWND)> g_script;

INT_PTR CALLBACK Proc(HWND dlg, UINT m, WPARAM w, LPARAM) {
    switch (m) {
    case WM_INITDIALOG:
        for (const char16_t* s : {u"alpha", u"beta", u"gamma"}) {
            SendDlgItemMessageW(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            SendDlgItemMessageW(dlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        }
        CheckDlgButton(dlg, kRadio1, BST_CHECKED);
        SetTimer(dlg, 1, 10, nullptr);  // the script runs once the dialog shows
        return TRUE;
    case WM_TIMER:
        KillTimer(dlg, 1);
        g_script(dlg);
        return TRUE;
    case WM_COMMAND: {
        const WORD id = LOWORD(w);
        g_result.commands.push_back(id);
        if (id == IDOK || id == IDCANCEL) {
            char16_t buf[64];
            GetDlgItemTextW(dlg, kEdit, buf, 64);
            g_result.edit = buf;
            GetDlgItemTextW(dlg, kPassword, buf, 64);
            g_result.password = buf;
            GetDlgItemTextW(dlg, kCombo, buf, 64);
            g_result.combo = buf;
            g_result.check = IsDlgButtonChecked(dlg, kCheck);
            g_result.radio1 = IsDlgButtonChecked(dlg, kRadio1);
            g_result.radio2 = IsDlgButtonChecked(dlg, kRadio2);
            g_result.list = SendDlgItemMessageW(dlg, kList, LB_GETCURSEL, 0, 0);
            EndDialog(dlg, id == IDOK ? 11 : 22);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

void Key(UINT vk) {
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
}
void Type(const char* s) {
    for (; *s; ++s) Key(static_cast<UINT>(*s >= 'a' && *s <= 'z' ? *s - 32 : *s));
}
void ClickControl(HWND dlg, int id, int dx, int dy) {
    RECT r;
    GetWindowRect(GetDlgItem(dlg, id), &r);
    plat::InjectMouse(WM_LBUTTONDOWN, r.left + dx, r.top + dy);
    plat::InjectMouse(WM_LBUTTONUP, r.left + dx, r.top + dy);
}

TEST(Dialog, ModalTemplateDrivenByKeysAndClicks) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 480);
    const std::vector<WORD> t = Template();
    g_result = Result{};
    g_script = [owner](HWND dlg) {
        EXPECT_FALSE(IsWindowEnabled(owner)) << "the owner is disabled while the dialog runs";
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kEdit)) << "the first tab stop has the focus";
        Type("42x");
        Key(VK_BACK);
        Key(VK_TAB);  // to the check box
        Key(VK_SPACE);  // checks it
        Key(VK_TAB);  // to the radio group (its checked button)
        Key(VK_DOWN);  // chooses the second
        ClickControl(dlg, kList, 5, 16 + 5);  // second item
        Key(VK_TAB);  // to the combo box
        Key(VK_DOWN);
        Key(VK_DOWN);
        Key(VK_DOWN);  // stays on the last
        Key(VK_TAB);  // to the password
        Type("pw");
        Key(VK_RETURN);  // the default button
    };
    const INT_PTR r = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner, &Proc, 0);
    EXPECT_EQ(r, 11);
    EXPECT_EQ(g_result.edit, u"42");
    EXPECT_EQ(g_result.check, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(g_result.radio1, static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(g_result.radio2, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(g_result.list, 1);
    EXPECT_EQ(g_result.combo, u"gamma");
    EXPECT_EQ(g_result.password, u"pw");
    EXPECT_TRUE(IsWindowEnabled(owner)) << "enabled again";
    EXPECT_EQ(GetActiveWindow(), owner);

    // Escape cancels; a click on Cancel as well.
    for (bool click : {false, true}) {
        g_result = Result{};
        g_script = [click](HWND dlg) {
            if (click)
                ClickControl(dlg, IDCANCEL, 5, 5);
            else
                Key(VK_ESCAPE);
        };
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner, &Proc, 0), 22);
        EXPECT_NE(std::find(g_result.commands.begin(), g_result.commands.end(), IDCANCEL), g_result.commands.end());
        EXPECT_EQ(std::find(g_result.commands.begin(), g_result.commands.end(), IDOK), g_result.commands.end());
    }
    DestroyWindow(owner);
}

// A comment box keeps Enter for its new lines; Escape in it still cancels
// the dialog (and a box outside a dialog keeps it).
std::u16string g_notes;
INT_PTR CALLBACK NotesProc(HWND dlg, UINT m, WPARAM w, LPARAM) {
    switch (m) {
    case WM_INITDIALOG: SetTimer(dlg, 1, 10, nullptr); return TRUE;
    case WM_TIMER:
        KillTimer(dlg, w);
        if (w == 2) {
            EndDialog(dlg, -5);  // still open: the test fails instead of hanging
            return TRUE;
        }
        g_script(dlg);
        SetTimer(dlg, 2, 10000, nullptr);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
            g_notes = TextOf(GetDlgItem(dlg, kEdit));
            EndDialog(dlg, LOWORD(w));
        }
        return TRUE;
    default: return FALSE;
    }
}

TEST(Dialog, EscapeInAMultiLineBoxCancelsTheDialog) {
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    const std::vector<WORD> t = plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 160, 90, u"Notes", 8, u"Tahoma",
        {{child | WS_BORDER | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 5, 5, 150, 50, kEdit, u"Edit", u""},
         {child | BS_DEFPUSHBUTTON, 20, 70, 50, 14, IDOK, u"Button", u"OK"},
         {child, 90, 70, 50, 14, IDCANCEL, u"Button", u"Cancel"}});
    g_notes.clear();
    g_script = [](HWND dlg) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kEdit));
        Type("ab");
        Key(VK_RETURN);  // a new line, not OK
        Type("c");
        Key(VK_ESCAPE);
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), nullptr, &NotesProc, 0),
              IDCANCEL);
    EXPECT_EQ(g_notes, u"ab\r\nc");

    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    HWND box = CreateWindowExW(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 5, 5, 200, 80,
                               owner, nullptr, nullptr, nullptr);
    SetFocus(box);
    TheLog().Take();
    Key(VK_ESCAPE);
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(TheLog().Messages({WM_CLOSE}).empty()) << "no dialog: Escape stays in the box";
    DestroyWindow(owner);
}

TEST(Dialog, BrokenTemplatesFail) {
    std::vector<WORD> t = Template();
    t[4] = 60000;  // item count
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), nullptr, &Proc, 0), -1);
    std::vector<WORD> unknown = plat::BuildDialogTemplate(WS_POPUP, 0, 0, 10, 10, u"", 0, u"",
                                                          {{WS_CHILD, 0, 0, 5, 5, 1, u"NoSuchControl", u""}});
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(unknown.data()), nullptr, &Proc, 0),
              nullptr)
        << "a control of an unknown class fails the dialog";
}

TEST(Dialog, ControlsAnswerTheirMessages) {
    HWND top = MakeWindow(WS_POPUP, 0, 0, 200, 200);
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | ES_NUMBER, 0, 0, 50, 12, top, reinterpret_cast<HMENU>(1),
                                nullptr, nullptr);
    SendMessageW(edit, EM_LIMITTEXT, 3, 0);
    SetFocus(edit);
    for (char16_t c : std::u16string(u"1a2345")) SendMessageW(edit, WM_CHAR, c, 0);
    EXPECT_EQ(TextOf(edit), u"123") << "digits only, cut at the limit";
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_COPY, 0, 0);
    EXPECT_EQ(plat::GetClipboardText(), u"123");
    SendMessageW(edit, WM_CHAR, u'9', 0);
    EXPECT_EQ(TextOf(edit), u"9") << "typing replaces the selection";
    EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0));
    EXPECT_EQ(TextOf(edit), u"123");

    HWND pw = CreateWindowExW(0, u"Edit", u"secret", WS_CHILD | ES_PASSWORD, 0, 0, 50, 12, top,
                              reinterpret_cast<HMENU>(2), nullptr, nullptr);
    plat::SetClipboardText(u"before");
    SendMessageW(pw, EM_SETSEL, 0, -1);
    SendMessageW(pw, WM_COPY, 0, 0);
    EXPECT_EQ(plat::GetClipboardText(), u"before") << "a password is never copied out";
    EXPECT_EQ(SendMessageW(pw, EM_GETPASSWORDCHAR, 0, 0), u'*');

    HWND multi = CreateWindowExW(0, u"Edit", u"one\r\ntwo\r\nthree", WS_CHILD | ES_MULTILINE, 0, 0, 50, 40, top,
                                 reinterpret_cast<HMENU>(3), nullptr, nullptr);
    EXPECT_EQ(SendMessageW(multi, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(multi, EM_LINEINDEX, 2, 0), 10);
    EXPECT_EQ(SendMessageW(multi, EM_LINELENGTH, 10, 0), 5);

    HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | LBS_SORT, 0, 0, 50, 40, top, reinterpret_cast<HMENU>(4),
                                nullptr, nullptr);
    for (const char16_t* s : {u"pear", u"Apple", u"fig"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    char16_t buf[16];
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
    EXPECT_EQ(std::u16string(buf), u"Apple");
    EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"PE")), 2);
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 7, reinterpret_cast<LPARAM>(buf)), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 5, 0), LB_ERR);

    HWND bar = CreateWindowExW(0, PROGRESS_CLASS, u"", WS_CHILD, 0, 0, 50, 10, top, reinterpret_cast<HMENU>(5), nullptr,
                               nullptr);
    SendMessageW(bar, PBM_SETRANGE32, 0, 50);
    SendMessageW(bar, PBM_SETSTEP, 20, 0);
    const struct {
        UINT message;
        WPARAM w;
        int pos;
    } steps[] = {{PBM_SETPOS, 70, 50}, {PBM_SETPOS, 10, 10}, {PBM_STEPIT, 0, 30},
                 {PBM_STEPIT, 0, 50},  {PBM_STEPIT, 0, 20},  {PBM_DELTAPOS, static_cast<WPARAM>(-30), 0}};
    for (const auto& s : steps) {
        SendMessageW(bar, s.message, s.w, 0);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), s.pos) << s.message;
    }

    HWND sb = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | SBS_VERT, 0, 0, 13, 100, top, reinterpret_cast<HMENU>(6),
                              nullptr, nullptr);
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 200, 0};
    EXPECT_EQ(SetScrollInfo(sb, SB_CTL, &si, FALSE), 90) << "the position stays within max - page + 1";
    DestroyWindow(top);
}

}  // namespace

namespace {

TEST(Header, ColumnsAreClickedAndResizedByTheMouse) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 100);
    HWND header = CreateWindowExW(0, WC_HEADER, u"", WS_CHILD | WS_VISIBLE | HDS_BUTTONS, 0, 0, 300, 20, top,
                                  reinterpret_cast<HMENU>(9), nullptr, nullptr);
    for (const char16_t* t : {u"Name", u"Value"}) {
        HDITEMW it{HDI_TEXT | HDI_WIDTH, 100, const_cast<LPWSTR>(t), nullptr, 0, 0, 0, 0, 0};
        SendMessageW(header, HDM_INSERTITEMW, 10, reinterpret_cast<LPARAM>(&it));
    }
    ASSERT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
    char16_t buf[16];
    HDITEMW got{HDI_TEXT | HDI_WIDTH, 0, buf, nullptr, 16, 0, 0, 0, 0};
    SendMessageW(header, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(std::u16string(buf), u"Value");

    static std::vector<std::pair<UINT, int>> notes;
    static bool refuse = false;
    notes.clear();
    SetHandler([](HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
        if (m != WM_NOTIFY) return false;
        auto* nm = reinterpret_cast<NMHEADERW*>(l);
        notes.emplace_back(nm->hdr.code, nm->iItem);
        *r = refuse && nm->hdr.code == HDN_BEGINTRACKW;
        return true;
    });
    auto drag = [](int from, int to) {
        plat::InjectMouse(WM_LBUTTONDOWN, from, 10);
        plat::InjectMouse(WM_MOUSEMOVE, to, 10);
        plat::InjectMouse(WM_LBUTTONUP, to, 10);
        Drain();
    };
    drag(150, 150);  // a click inside the second column
    drag(100, 140);  // the first divider, 40 to the right
    HDITEMW w0{HDI_WIDTH, 0, nullptr, nullptr, 0, 0, 0, 0, 0};
    SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&w0));
    EXPECT_EQ(w0.cxy, 140);
    const std::vector<std::pair<UINT, int>> want = {
        {HDN_ITEMCLICKW, 1}, {HDN_BEGINTRACKW, 0}, {HDN_TRACKW, 0}, {HDN_ITEMCHANGEDW, 0}, {HDN_ENDTRACKW, 0}};
    EXPECT_EQ(notes, want);
    refuse = true;
    drag(140, 60);  // the parent refuses the resize
    SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&w0));
    EXPECT_EQ(w0.cxy, 140);
    refuse = false;
    SetHandler(nullptr);
    DestroyWindow(top);
}

}  // namespace

namespace {

// Two quick clicks on a scroll bar's arrow step twice: the display makes the
// second press in time a double click, which is a press here too.
TEST(ScrollBar, ASecondClickInTimeStepsAgain) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 100);
    HWND sb = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 13, 100, top,
                              reinterpret_cast<HMENU>(6), nullptr, nullptr);
    ASSERT_NE(sb, nullptr);
    static int steps = 0;
    steps = 0;
    SetHandler([](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != WM_VSCROLL) return false;
        if (LOWORD(w) == SB_LINEDOWN) ++steps;
        *r = 0;
        return true;
    });
    for (int i = 0; i < 2; ++i) {
        plat::InjectMouse(WM_LBUTTONDOWN, 6, 95);
        plat::InjectMouse(WM_LBUTTONUP, 6, 95);
        Drain();
    }
    EXPECT_EQ(steps, 2);
    SetHandler(nullptr);
    DestroyWindow(top);
}

// The parent hears of a key before the list view acts on it, and may take
// rows away then: the key acts on the rows that are left.
TEST(ListView, KeyActsOnTheRowsLeftByTheParent) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 100);
    HWND list = CreateWindowExW(0, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 300, 100, top,
                                reinterpret_cast<HMENU>(9), nullptr, nullptr);
    for (const char16_t* t : {u"one", u"two"}) {
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = 99;
        it.pszText = const_cast<LPWSTR>(t);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    LVITEMW first{};
    first.state = first.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
    // On the key the parent deletes the last row; it notes the rows changed.
    static std::vector<int> changed;
    changed.clear();
    SetHandler([](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (m != WM_NOTIFY) return false;
        auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
        if (nm->hdr.code == LVN_KEYDOWN) {
            const LRESULT n = SendMessageW(nm->hdr.hwndFrom, LVM_GETITEMCOUNT, 0, 0);
            SendMessageW(nm->hdr.hwndFrom, LVM_DELETEITEM, static_cast<WPARAM>(n - 1), 0);
        } else if (nm->hdr.code == LVN_ITEMCHANGED) {
            changed.push_back(nm->iItem);
        }
        return false;
    });
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    EXPECT_EQ(changed, std::vector<int>{}) << "the one row left stays chosen; no other row is told of";
    SetHandler(nullptr);
    DestroyWindow(top);
}

}  // namespace
