// The log-on dialog keeps a preset name out of reach, starts every showing
// empty and takes the project's texts only while the project runs; the
// password-expired dialog refuses a mismatch before a short password and
// empties both entries each time.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/shell/dialogs/GetPasswordDlg.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/runtime/shell/DialogDriver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace shelltest;

namespace {

// Drives the log-on and password-expired dialogs with lists of steps, functions that get the
// dialog's window and type, press or check something while DoModal runs. A test fills the dialog's
// members, shows it, then checks the returned code and the members. Typed characters are posted,
// so a field gets them only when messages are next handled, after the step that posted them. The
// project's texts and the run flag are process-wide; two guard classes replace them for a scope
// and put the earlier state back, so they are created before the dialog that reads them.
Step Type(int id, const std::u16string& text) {
    return [id, text](HWND dlg) {
        for (char16_t c : text) ::PostMessageW(::GetDlgItem(dlg, id), WM_CHAR, c, 0);
    };
}
// A finger reaches only an enabled field.
Step TypeIfEnabled(int id, const std::u16string& text) {
    return [id, text](HWND dlg) {
        // Asked when the step runs, not when the list is built. The test is needed because a
        // posted character is not held back by the disabled state.
        if (::IsWindowEnabled(::GetDlgItem(dlg, id))) Type(id, text)(dlg);
    };
}
Step Check(int id) {
    // Sets the mark directly, without a click's notification, and is done when the step returns
    // because the message is sent, not posted.
    return [id](HWND dlg) { ::SendMessageW(::GetDlgItem(dlg, id), BM_SETCHECK, BST_CHECKED, 0); };
}
// Hands the check back unchanged; its use is to turn a lambda into a step that can be stored and
// put in a list.
Step Expect(std::function<void(HWND)> check) { return check; }

bool Enabled(HWND dlg, int id) { return ::IsWindowEnabled(::GetDlgItem(dlg, id)) != FALSE; }
// Reads the control's own style bit. IsWindowVisible would also answer no for a shown control
// whose dialog is hidden.
bool Visible(HWND dlg, int id) { return (::GetWindowLongW(::GetDlgItem(dlg, id), GWL_STYLE) & WS_VISIBLE) != 0; }
// Id 0 stands for the dialog itself, whose text is its caption.
std::u16string Text(HWND dlg, int id) { return TextOf(id ? ::GetDlgItem(dlg, id) : dlg); }

// Installs itself on construction and puts the previous provider back on destruction, so nested
// ones must end in reverse order. The installed pointer is this object's address, so it must stay
// in place while installed. An unknown id returns FALSE and leaves the caller's text as it was.
class FakeStrings : public IProjectStrings {
public:
    explicit FakeStrings(std::map<std::u16string, std::u16string> texts) : m_texts(std::move(texts)) {
        m_previous = GetProjectStrings();
        InstallProjectStrings(this);
    }
    ~FakeStrings() override { InstallProjectStrings(m_previous); }
    BOOL GetStringFromID(const CString& id, CString& text) override {
        auto it = m_texts.find(id.GetString());
        if (it == m_texts.end()) return FALSE;
        text = it->second.c_str();
        return TRUE;
    }

private:
    std::map<std::u16string, std::u16string> m_texts;
    IProjectStrings* m_previous;
};

class RunFlag {
public:
    // The old value is read in the initialiser, before the body overwrites it; the destructor
    // needs it to restore the flag.
    explicit RunFlag(bool on) : m_saved(GetAppRunFlags().RuntimeActive.load()) { GetAppRunFlags().RuntimeActive = on; }
    ~RunFlag() { GetAppRunFlags().RuntimeActive = m_saved; }

private:
    bool m_saved;
};

}  // namespace

TEST(LogOnDialog, PresetNameIsFixedAndOnlyThePasswordIsTyped) {
    struct Row {
        const char* what;
        const char16_t* preset;
        bool nameEditable;
        const char16_t* nameAfter;
    };
    const Row rows[] = {
        {"a preset name", u"Operators", false, u"Operators"},
        {"an empty preset is no preset", u"", true, u"bob"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const bool editable = r.nameEditable;
        Driven<CGetPasswordDlg> dlg({Expect([editable](HWND d) {
                                         // Both rows arrive with the preset flag set, so the
                                         // name's text alone decides whether the field and its pad
                                         // button are enabled.
                                         EXPECT_EQ(Enabled(d, IDC_LOGON_USER), editable);
                                         EXPECT_EQ(Enabled(d, IDC_LOGON_USER_PAD), editable);
                                         EXPECT_TRUE(Text(d, IDC_LOGON_PASSWORD).empty());
                                     }),
                                     TypeIfEnabled(IDC_LOGON_USER, u"bob"), Type(IDC_LOGON_PASSWORD, u"b1"),
                                     Press(IDOK)},
                                    nullptr);
        dlg.m_strUserName = r.preset;
        dlg.m_bPreset = TRUE;
        // A password from before must neither show in the field nor mix with the typed one: the
        // result is "b1" alone.
        dlg.m_strPassword = u"left over";
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_EQ(CString(r.nameAfter), dlg.m_strUserName);
        EXPECT_EQ(CString(u"b1"), dlg.m_strPassword);
        // For the empty name the dialog has cleared the flag itself: it was TRUE before DoModal
        // and is FALSE now.
        EXPECT_EQ(dlg.m_bPreset != FALSE, !editable);
    }
}

TEST(LogOnDialog, EveryShowingStartsEmpty) {
    // The change-password box is shown only while the project runs, so the flag is set although no
    // project texts are defined.
    RunFlag running(true);
    FakeStrings strings({});
    // Starting values that an emptied dialog cannot give, so the checks at the end fail if the
    // second showing's step never ran.
    std::u16string seenName = u"?";
    LRESULT seenCheck = -1;
    {
        // One dialog shown twice, as a prompt does after a failed attempt.
        Driven<CGetPasswordDlg> dlg({Type(IDC_LOGON_USER, u"bob"), Type(IDC_LOGON_PASSWORD, u"x"),
                                     Check(IDC_LOGON_CHANGE_PASSWORD), Press(IDOK), Expect([&](HWND d) {
                                         seenName = Text(d, IDC_LOGON_USER);
                                         seenCheck = ::SendMessageW(::GetDlgItem(d, IDC_LOGON_CHANGE_PASSWORD),
                                                                    BM_GETCHECK, 0, 0);
                                     }),
                                     Press(IDCANCEL)},
                                    nullptr);
        // The first showing uses the steps up to the press of OK; the rest of the same list serves
        // the second.
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_EQ(CString(u"bob"), dlg.m_strUserName);
        EXPECT_EQ(CString(u"x"), dlg.m_strPassword);
        EXPECT_EQ(1, dlg.m_bChangePassword);
        EXPECT_TRUE(CGetPasswordDlg::IsOpen()) << "open until the prompt's dialog goes";
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
    }
    EXPECT_FALSE(CGetPasswordDlg::IsOpen());
    EXPECT_EQ(u"", seenName);
    EXPECT_EQ(BST_UNCHECKED, seenCheck);
}

TEST(LogOnDialog, ProjectTextsOnlyWhileTheProjectRuns) {
    FakeStrings strings({{u"_LEVEL_GETPTEXT_", u"Needs level %d"}, {u"_OK_GETPTEXT_", u"Enter"}});
    struct Row {
        const char* what;
        bool running;
        const char16_t* banner;
        const char16_t* ok;
        bool checkShown;
    };
    // The same texts are installed for both rows, so only the run flag decides whether they are
    // used. With it set, %d in the banner's text takes the level, 5; the caption is the same
    // either way.
    const Row rows[] = {
        {"running", true, u"Needs level 5", u"Enter", true},
        {"not running", false, u"Protected By Solvane HMI", u"OK", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RunFlag flag(r.running);
        Driven<CGetPasswordDlg> dlg({Expect([&r](HWND d) {
                                         EXPECT_EQ(Text(d, IDC_LOGON_BANNER_TEXT), r.banner);
                                         EXPECT_EQ(Text(d, IDOK), r.ok);
                                         EXPECT_EQ(Visible(d, IDC_LOGON_CHANGE_PASSWORD), r.checkShown);
                                         EXPECT_EQ(Text(d, 0), u"Enter Password for User Level 5 (5)");
                                     }),
                                     Press(IDCANCEL)},
                                    nullptr);
        dlg.m_nLevel = 5;
        dlg.m_strLevelText = u"User Level 5 (5)";
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
    }
}

// The caption names the level asked for: the administrator's long one
// shows whole, the dialog widening with its controls kept in the middle; a
// short one leaves the dialog at its own width.
TEST(LogOnDialog, TheCaptionShowsWhole) {
    struct Row {
        const char16_t* level;
        bool wider;
    };
    // The short caption must come first: its width is what the long one's is compared with.
    const Row rows[] = {{u"User Level 1 (1)", false}, {u"User Level Administrator (1023)", true}};
    int shortWidth = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(CString(r.level).ToUtf8());
        int width = 0;
        Driven<CGetPasswordDlg> dlg({Expect([&](HWND d) {
                                         const std::u16string caption = Text(d, 0);
                                         SIZE text{};
                                         HDC dc = ::GetWindowDC(d);
                                         ::GetTextExtentPoint32W(dc, caption.c_str(), int(caption.size()), &text);
                                         ::ReleaseDC(d, dc);
                                         RECT window{}, client{};
                                         ::GetWindowRect(d, &window);
                                         ::GetClientRect(d, &client);
                                         width = window.right - window.left;
                                         // The caption's room: the client's width less its inset.
                                         EXPECT_GE(client.right - 4, text.cx) << "the caption is cut";
                                         RECT ok{}, cancel{};
                                         ::GetWindowRect(::GetDlgItem(d, IDOK), &ok);
                                         ::GetWindowRect(::GetDlgItem(d, IDCANCEL), &cancel);
                                         // Window rectangles are in screen coordinates; taking off
                                         // the client area's origin makes them comparable with the
                                         // client width.
                                         const POINT origin = [&] {
                                             POINT p{0, 0};
                                             ::ClientToScreen(d, &p);
                                             return p;
                                         }();
                                         // The space left of OK must equal the space right of
                                         // Cancel. In a client 300 wide, OK starting at 60 needs
                                         // Cancel to end at 240. One pixel is allowed for an odd
                                         // remainder.
                                         EXPECT_NEAR(ok.left - origin.x, client.right - (cancel.right - origin.x), 1)
                                             << "OK and Cancel stay in the middle";
                                     }),
                                     Press(IDCANCEL)},
                                    nullptr);
        dlg.m_nLevel = 1;
        dlg.m_strLevelText = r.level;
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
        if (!r.wider)
            shortWidth = width;
        else
            EXPECT_GT(width, shortWidth);
    }
}

// A refusal told in a box that is shown and closed with Enter: the dialog is
// active again with the focus on the new password, so the operator types on
// without a click first.
void CloseBoxWithEnter(HWND box) {
    ::SetTimer(box, 52, 10, [](HWND b, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(b, id);
        // The timer is stopped first, so Enter comes once. No window is named here, which is why
        // the key waits for the timer instead of being pressed in the hook, before the box is
        // ready.
        plat::InjectKey(VK_RETURN, true);
        plat::InjectKey(VK_RETURN, false);
    });
}
// Characters into whatever control has the focus.
Step TypeAtFocus(const std::u16string& text) {
    return [text](HWND) {
        // The focus is looked up as the step runs, so the text reaches the new password only if
        // the refusal really put the focus back there.
        for (char16_t c : text) ::PostMessageW(::GetFocus(), WM_CHAR, c, 0);
    };
}

TEST(PasswordExpiredDialog, AfterARefusalTheOperatorTypesOnAtOnce) {
    // The hook outlives the dialog, so it is taken out again at the end of the test.
    plat::SetMessageBoxHook(&CloseBoxWithEnter);
    // OK pressed and the box answered before the next step.
    const Step refused = [](HWND d) {
        ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(d, IDOK)));
    };
    // This dialog uses the log-on ids for its own fields: the user field takes the new password,
    // the password field its repetition. Both entries have the 4 characters required, so only the
    // mismatch is refused. OK is sent, not posted, so the step returns after the box has closed.
    Driven<CPasswordExpired> dlg({Type(IDC_LOGON_USER, u"abcd"), Type(IDC_LOGON_PASSWORD, u"abce"), refused,
                                  Expect([](HWND d) {
                                      EXPECT_EQ(::GetActiveWindow(), d);
                                      EXPECT_EQ(::GetFocus(), ::GetDlgItem(d, IDC_LOGON_USER));
                                  }),
                                  TypeAtFocus(u"1234"), Type(IDC_LOGON_PASSWORD, u"1234"), Press(IDOK)},
                                 nullptr);
    dlg.m_nMinimumLength = 4;
    EXPECT_EQ(IDOK, dlg.DoModal());
    // Exactly "1234" also shows that the refused "abcd" was cleared before the typing went on.
    EXPECT_EQ(CString(u"1234"), dlg.m_strNewPassword);
    plat::SetMessageBoxHook(nullptr);
}

TEST(PasswordExpiredDialog, MismatchIsToldBeforeLength) {
    std::vector<std::u16string> boxes;
    testutil::ScopedMessageBox box([&](const CString& text, UINT type, UINT) {
        // Runs for each box in place of an operator: it checks for the stop icon, keeps the text
        // and answers OK.
        EXPECT_NE(type & MB_ICONSTOP, 0u);
        boxes.push_back(text.GetString());
        return IDOK;
    });
    // One whole attempt. Typing adds to what a field holds, so the next attempt relies on the
    // dialog having emptied both.
    auto entries = [](const std::u16string& a, const std::u16string& b) {
        return std::vector<Step>{Type(IDC_LOGON_USER, a), Type(IDC_LOGON_PASSWORD, b), Press(IDOK)};
    };
    auto emptied = Expect([](HWND d) {
        EXPECT_EQ(Text(d, IDC_LOGON_USER), u"");
        EXPECT_EQ(Text(d, IDC_LOGON_PASSWORD), u"");
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(d, IDC_LOGON_USER));
    });
    // Three attempts in one showing, as a refusal leaves the dialog open. "abc" twice matches but
    // is shorter than 4; "abcd" and "abce" are long enough but differ; the last pair meets both
    // rules and closes it.
    Driven<CPasswordExpired> dlg(entries(u"abc", u"abc") + std::vector<Step>{emptied} + entries(u"abcd", u"abce") +
                                     std::vector<Step>{emptied} + entries(u"abcd", u"abcd"),
                                 nullptr);
    dlg.m_nMinimumLength = 4;
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(CString(u"abcd"), dlg.m_strNewPassword);
    // Two boxes for three attempts: the accepted one raised none. The assertion also stops the
    // test before the indexing below if there are fewer.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], u"The password must be at least of 4 chars !");
    EXPECT_EQ(boxes[1], u"Password entered did not match !");
}
