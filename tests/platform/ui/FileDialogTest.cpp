// The file dialogs driven as an operator would, with keys and clicks: a
// file chosen by name or from the list, folders opened and left, the list
// filtered by the type and by a typed pattern, refused names, Cancel, and the
// headless answer without anyone at the dialog.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/FileDialog.h"
#include "platform/win32/PathMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Steps run one after the other on the dialog's thread; each next step waits
// for the input of the one before (timers come after input).
std::vector<std::function<void(HWND)>> g_steps;
// Index of the step to run next. It stays at the end once a list is used up, so a test that opens
// a second dialog sets it back to 0 first.
size_t g_step = 0;

// Serves both as the timer's callback and as the first call made by RunSteps. Each timer is killed
// on entry, so a step runs once however long it takes.
void CALLBACK NextStep(HWND dlg, UINT, UINT_PTR id, DWORD) {
    KillTimer(dlg, id);
    if (g_step >= g_steps.size()) return;
    // The index moves on before the step's body runs, so a re-entry while the step is busy would
    // go to the following step and not repeat this one.
    g_steps[g_step++](dlg);
    // Armed after the step has returned, when its keys and clicks are already queued. The last
    // step arms nothing, so that step has to bring about the end of the dialog.
    if (g_step < g_steps.size()) SetTimer(dlg, 77, 10, &NextStep);
}
void RunSteps(HWND dlg) { NextStep(dlg, 0, 0, 0); }

void Key(UINT vk) {
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
}
// Takes digits, letters and the dot. Virtual keys for letters are the upper-case codes, so 'a'
// (97) is sent as 65; no Shift is pressed, so case in the string makes no difference. The dot
// needs its own key because its character code, 0x2E, is VK_DELETE as a virtual key.
void Type(const char* s) {
    for (; *s; ++s) {
        if (*s == '.')
            Key(0xBE);
        else
            Key(static_cast<UINT>(*s >= 'a' && *s <= 'z' ? *s - 32 : *s));
    }
}
// Aims at the middle of a row in screen coordinates: with rows 16 high, index 1 gives top + 2 + 16
// + 8. The index counts from the first visible row, so the list must not be scrolled and the row
// must be in view.
void DoubleClickListItem(HWND dlg, int index) {
    RECT r;
    GetWindowRect(GetDlgItem(dlg, IDC_OFN_LIST), &r);
    const LRESULT h = SendDlgItemMessageW(dlg, IDC_OFN_LIST, LB_GETITEMHEIGHT, 0, 0);
    const int y = r.top + 2 + static_cast<int>(h) * index + static_cast<int>(h) / 2;
    // The order in which Windows reports a double click: the second press arrives as
    // WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN.
    for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) plat::InjectMouse(m, r.left + 10, y);
}
std::vector<std::u16string> ListItems(HWND dlg) {
    std::vector<std::u16string> items;
    HWND list = GetDlgItem(dlg, IDC_OFN_LIST);
    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        // LB_GETTEXT is given no buffer size, so the buffer has to be large enough for the longest
        // entry.
        char16_t buf[MAX_PATH] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        items.push_back(buf);
    }
    return items;
}

// Texts of the message boxes raised so far, in order. Tests check the count as well, to show that
// no further box came up.
std::vector<std::u16string> g_boxes;
// The button reported for each box; a test changes it before the dialog runs.
int g_boxAnswer = IDOK;
int Answer(HWND, const std::u16string& text, const std::u16string&, UINT) {
    g_boxes.push_back(text);
    return g_boxAnswer;
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's folders.
        name = "fd_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        host = fs::path(plat::DataRoot()) / name;
        // Clears what an earlier run with the same process id may have left, which would otherwise
        // show up in the expected lists.
        fs::remove_all(host);
        fs::create_directories(host / "Sub" / "Deeper");
        for (const char* f : {"A.hmiprj", "b.txt", "Sub/C.hmiprj", "Sub/Deeper/D.hmiprj"})
            std::ofstream(host / f) << "x";
        // The same folder as the dialog sees it: rooted at the data root with a backslash, while
        // host is its path on disk.
        folder = plat::FromUtf8("\\" + name);
        g_steps.clear();
        g_step = 0;
        g_boxes.clear();
        g_boxAnswer = IDOK;
        plat::SetFileDialogHook(&RunSteps);
        plat::SetMessageBoxAnswerer(&Answer);
        owner = uitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 480);
    }
    // The hook and the answerer are global, so they are taken out here to keep them from reaching
    // later tests.
    void TearDown() override {
        plat::SetFileDialogHook(nullptr);
        plat::SetMessageBoxAnswerer(nullptr);
        DestroyWindow(owner);
        fs::remove_all(host);
    }
    // The filter string holds pairs of label and pattern split by '|' and ends with "||". The
    // first pair is the type selected at the start.
    CFileDialog Open(DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT) {
        return CFileDialog(TRUE, nullptr, nullptr, flags, u"Solvane HMI(*.hmiprj)|*.hmiprj|Text (*.txt)|*.txt||");
    }

    std::string name;
    fs::path host;
    std::u16string folder;
    HWND owner = nullptr;
};

TEST_F(FileDialogTest, TypedNameIsChosenAndTheListShowsFoldersAndMatchingFiles) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       u"Solvane HMI(*.hmiprj)|*.hmiprj|Text (*.txt)|*.txt||");
    // The structure stores the bare pointer, so the string must outlive DoModal; the fixture's
    // member does.
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    dialog.m_ofn.hwndOwner = owner;
    std::vector<std::u16string> shown;
    g_steps = {
        [&](HWND dlg) {
            // The owner is disabled while the modal dialog is up and must be usable again after
            // it, which the last check of this test covers.
            EXPECT_FALSE(IsWindowEnabled(owner));
            shown = ListItems(dlg);
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dlg, IDC_OFN_FOLDER)), folder);
            EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_OFN_NAME));
            Type("a.hmiprj");
            Key(VK_RETURN);
        },
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"[..]", u"[Sub]", u"A.hmiprj"})) << "b.txt is filtered out";
    // The name as typed (the file layer finds it whatever its case).
    EXPECT_EQ(dialog.GetPathName(), CString(folder + u"\\a.hmiprj"));
    EXPECT_EQ(dialog.GetFileName(), CString(u"a.hmiprj"));
    EXPECT_EQ(dialog.GetFileExt(), CString(u"hmiprj"));
    EXPECT_EQ(dialog.GetFileTitle(), CString(u"a"));
    EXPECT_EQ(dialog.GetFolderPath(), CString(folder));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(FileDialogTest, FoldersAreOpenedAndLeftByNameAndByDoubleClick) {
    CFileDialog dialog = Open();
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    std::vector<std::u16string> inSub, inDeeper, backUp;
    // Rows are addressed by position: "[..]" is 0, folders follow, then files. The fixture's tree
    // fixes these numbers, so adding a file or folder there can shift them.
    g_steps = {
        [](HWND) {
            Type("sub");
            Key(VK_RETURN);
        },
        [&](HWND dlg) {
            inSub = ListItems(dlg);
            DoubleClickListItem(dlg, 1);  // [Deeper]
        },
        [&](HWND dlg) {
            inDeeper = ListItems(dlg);
            DoubleClickListItem(dlg, 0);  // [..]
        },
        [&](HWND dlg) {
            backUp = ListItems(dlg);
            // The folder was entered as "sub" but is shown with the case it has on disk.
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dlg, IDC_OFN_FOLDER)), folder + u"\\Sub");
            DoubleClickListItem(dlg, 2);  // C.hmiprj: chosen at once
        },
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(inSub, (std::vector<std::u16string>{u"[..]", u"[Deeper]", u"C.hmiprj"}));
    EXPECT_EQ(inDeeper, (std::vector<std::u16string>{u"[..]", u"D.hmiprj"}));
    EXPECT_EQ(backUp, inSub);
    EXPECT_EQ(dialog.GetPathName(), CString(folder + u"\\Sub\\C.hmiprj"));
}

TEST_F(FileDialogTest, TypeAndTypedPatternFilterTheList) {
    CFileDialog dialog = Open();
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    std::vector<std::u16string> byType, byPattern;
    int typesHeight = 0, nameHeight = 0;
    g_steps = {
        [&](HWND dlg) {
            // The closed type box is one line, as the name's box is.
            RECT types{}, name{};
            GetWindowRect(GetDlgItem(dlg, IDC_OFN_TYPES), &types);
            GetWindowRect(GetDlgItem(dlg, IDC_OFN_NAME), &name);
            typesHeight = types.bottom - types.top;
            nameHeight = name.bottom - name.top;
            SetFocus(GetDlgItem(dlg, IDC_OFN_TYPES));
            // Moving the selection in the closed box is enough to refill the list; no Return is
            // sent.
            Key(VK_DOWN);  // "Text (*.txt)"
        },
        [&](HWND dlg) {
            byType = ListItems(dlg);
            // Set directly because Type cannot produce '*'. The pattern differs in case from the
            // files and overrides the selected text type; Return then filters the list and leaves
            // the dialog open.
            SetDlgItemTextW(dlg, IDC_OFN_NAME, u"*.HMI*");
            SetFocus(GetDlgItem(dlg, IDC_OFN_NAME));
            Key(VK_RETURN);
        },
        [&](HWND dlg) {
            byPattern = ListItems(dlg);
            Key(VK_ESCAPE);
        },
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_LE(typesHeight, nameHeight + 4);
    EXPECT_EQ(byType, (std::vector<std::u16string>{u"[..]", u"[Sub]", u"b.txt"}));
    EXPECT_EQ(byPattern, (std::vector<std::u16string>{u"[..]", u"[Sub]", u"A.hmiprj"}));
}

TEST_F(FileDialogTest, CancelByKeyOrClickGivesNothing) {
    for (bool click : {false, true}) {
        SCOPED_TRACE(click ? "click" : "escape");
        std::u16string file(MAX_PATH, u'\0');
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = folder.c_str();
        // Both passes install a fresh step, and without the reset the second dialog would get no
        // input.
        g_step = 0;
        g_steps = {[click](HWND dlg) {
            // A valid name is in the box before cancelling, so an empty result shows that it was
            // dropped.
            Type("a.hmiprj");
            if (!click) {
                Key(VK_ESCAPE);
                return;
            }
            RECT r;
            GetWindowRect(GetDlgItem(dlg, IDCANCEL), &r);
            plat::InjectMouse(WM_LBUTTONDOWN, r.left + 5, r.top + 5);
            plat::InjectMouse(WM_LBUTTONUP, r.left + 5, r.top + 5);
        }};
        EXPECT_FALSE(GetOpenFileNameW(&ofn));
        // Zero tells a cancel apart from a failure, since the call returns FALSE for both.
        EXPECT_EQ(plat::FileDialogError(), 0u);
        EXPECT_EQ(file[0], u'\0');
    }
}

TEST_F(FileDialogTest, MissingFilesAndReplacedFilesAreAskedAbout) {
    // Open with "file must exist": a missing name is refused and the dialog stays.
    CFileDialog open = Open(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST);
    open.m_ofn.lpstrInitialDir = folder.c_str();
    g_steps = {
        [](HWND) {
            Type("nope.hmiprj");
            Key(VK_RETURN);
        },
        [](HWND dlg) {
            EXPECT_TRUE(IsWindow(dlg)) << "still open";
            // Empties the box so that the refused name cannot mix with the one typed next.
            SetDlgItemTextW(dlg, IDC_OFN_NAME, u"");
            Type("a.hmiprj");
            Key(VK_RETURN);
        },
    };
    ASSERT_EQ(open.DoModal(), IDOK);
    // One box in all: the missing name raised it and the existing one passed silently.
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find(u"File not found"), std::u16string::npos);

    // Save with the overwrite prompt: "No" keeps the dialog; a new name gets
    // the default extension.
    g_boxes.clear();
    g_boxAnswer = IDNO;
    // The first dialog left the index at 2, the size of the new list too, so without this the save
    // dialog would get no keys.
    g_step = 0;
    CFileDialog save(FALSE, u"txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, u"Text (*.txt)|*.txt||");
    save.m_ofn.lpstrInitialDir = folder.c_str();
    g_steps = {
        [](HWND) {
            Type("b.txt");
            Key(VK_RETURN);
        },
        [](HWND dlg) {
            SetDlgItemTextW(dlg, IDC_OFN_NAME, u"");
            Type("fresh");
            Key(VK_RETURN);
        },
    };
    ASSERT_EQ(save.DoModal(), IDOK);
    // The single prompt is for b.txt; fresh.txt does not exist, so it is accepted without one.
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find(u"already exists"), std::u16string::npos);
    EXPECT_EQ(save.GetPathName(), CString(folder + u"\\fresh.txt"));
}

TEST_F(FileDialogTest, RootedNameAndTooSmallBuffer) {
    // Eight characters cannot hold the result: "\Sub\C.hmiprj" alone takes 13, before the test's
    // folder and the terminator.
    std::u16string file(8, u'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = 8;
    const std::u16string rooted = folder + u"\\Sub\\..\\Sub\\C.hmiprj";
    g_steps = {[&](HWND dlg) {
        SetDlgItemTextW(dlg, IDC_OFN_NAME, rooted.c_str());
        Key(VK_RETURN);
    }};
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(plat::FileDialogError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));

    std::u16string big(MAX_PATH, u'\0');
    ofn.lpstrFile = big.data();
    ofn.nMaxFile = MAX_PATH;
    // Replays the same step, now with a buffer that is large enough.
    g_step = 0;
    EXPECT_TRUE(GetOpenFileNameW(&ofn));
    // Going through c_str() cuts the string at its terminator; the buffer itself is always
    // MAX_PATH long and would never compare equal.
    EXPECT_EQ(std::u16string(big.c_str()), folder + u"\\Sub\\C.hmiprj") << "the path comes back resolved";
    // Zero-based index of the file name in the path: the folder's length plus the five characters
    // of "\Sub\".
    EXPECT_EQ(ofn.nFileOffset, folder.size() + 5);
}

TEST_F(FileDialogTest, InitialNameGivesFolderAndName) {
    // No initial folder is set here, so the one shown has to come from the path in the initial
    // name.
    const std::u16string initial = folder + u"\\Sub\\C.hmiprj";
    CFileDialog dialog(TRUE, nullptr, initial.c_str(), OFN_FILEMUSTEXIST, u"All (*.*)|*.*||");
    std::u16string shownFolder, shownName;
    g_steps = {[&](HWND dlg) {
        shownFolder = uitest::TextOf(GetDlgItem(dlg, IDC_OFN_FOLDER));
        shownName = uitest::TextOf(GetDlgItem(dlg, IDC_OFN_NAME));
        Key(VK_RETURN);
    }};
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(shownFolder, folder + u"\\Sub");
    EXPECT_EQ(shownName, u"C.hmiprj");
    EXPECT_EQ(dialog.GetPathName(), CString(initial));
}

// SetUp has installed the hook, so it is removed again before the dialog is opened.
TEST_F(FileDialogTest, HeadlessWithoutHookAnswersCancel) {
    plat::SetFileDialogHook(nullptr);
    CFileDialog dialog = Open();
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), CString());
}

// Rows worth keeping: "*.*" also takes a name without a dot, a blank after ';' is skipped, '?'
// stands for exactly one character, and an empty pattern list matches nothing.
TEST(FilePattern, MatchesLikeTheShell) {
    const struct {
        const char16_t* name;
        const char16_t* patterns;
        bool match;
    } cases[] = {
        {u"Plant.hmiprj", u"*.hmiprj", true},
        {u"PLANT.HMIPRJ", u"*.hmiprj", true},
        {u"Plant.hmiprj.bak", u"*.hmiprj", false},
        {u"a.txt", u"*.csv;*.txt", true},
        {u"a.txt", u"*.csv; *.txt", true},
        {u"noext", u"*.*", true},
        {u"ab", u"a?", true},
        {u"abc", u"a?", false},
        {u"x.hmiprj", u"", false},
        {u"aXbXc", u"a*b*c", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::MatchFilePattern(c.name, c.patterns), c.match)
            << plat::ToUtf8(c.name) << " " << plat::ToUtf8(c.patterns);
}

}  // namespace
