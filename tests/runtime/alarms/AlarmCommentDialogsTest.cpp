// The alarm comment dialogs driven by posted keys: the acknowledge comment
// refuses blanks, takes "Use for all" and the project's texts and its font
// from the keypad size; the entry pad replaces the edit; the last-comment
// dialog accepts an empty comment and names the alarm in its caption.
#include "platform/platform.h"

#include "runtime/alarms/AlarmCommentDialogs.h"
#include "runtime/foundation/RuntimeServices.h"
#include "tests/runtime/alarms/AlarmTestSupport.h"
#include "tests/runtime/shell/DialogDriver.h"
#include "tests/common/RuntimeFakes.h"

#include <gtest/gtest.h>

using namespace shelltest;
using namespace alarmtest;

namespace {

// The character is posted, so it reaches the edit only when the dialog's message loop dispatches
// it, after this step has returned. Its effect must be checked in a later step, never in this one.
Step Type(WORD edit, char16_t c) {
    return [edit, c](HWND dlg) { ::PostMessageW(::GetDlgItem(dlg, edit), WM_CHAR, c, 0); };
}
Step OkEnabled(bool enabled) {
    return [enabled](HWND dlg) { EXPECT_EQ(enabled, ::IsWindowEnabled(::GetDlgItem(dlg, IDOK)) != FALSE); };
}
// Only the pointer is captured, so the text must outlive the dialog's run; the string literals
// passed here do.
Step Caption(const char16_t* text) {
    return [text](HWND dlg) { EXPECT_EQ(TextOf(dlg), std::u16string(text)); };
}

// The operator's pad answers with a fixed text.
class CPad : public testutil::PadEntry {
public:
    // Keeps the text it was handed before overwriting it, so a test can check both what the dialog
    // offered the pad and what it did with the answer.
    BOOL AlphaNumericEntry(CString& value, BOOL, BOOL, const char16_t*, UINT) override {
        started = value;
        value = answer;
        return TRUE;
    }
    BOOL NumericEntry(double&, BOOL, const char16_t*, double*, double*, const char16_t*, BYTE) override {
        return FALSE;
    }
    // The marker differs from an empty string, so a pad that was never opened can't pass for one
    // opened with an empty value.
    CString answer = u"from pad", started = u"<not asked>";
};

class AlarmCommentDialogsTest : public ::testing::Test {
protected:
    // The pads are locals of the test bodies, so the installed pointer must be cleared before the
    // next test could use it.
    void TearDown() override { InstallOperatorEntry(nullptr); }
    CTestAlarmProject m_project{nullptr};
};

TEST_F(AlarmCommentDialogsTest, AcknowledgeCommentRefusesBlanksAndTakesUseForAll) {
    m_project.strings[u"_TITLE_COMMENTACK_"] = u"Why?";
    m_project.strings[u"_USEFORALL_COMMENTACK_"] = u"All of them";
    Driven<CCommentOnAck> dlg({Caption(u"Why?"),
                               [](HWND d) {
                                   EXPECT_EQ(TextOf(::GetDlgItem(d, 1573)), u"All of them");
                                   // This test sets no project text for this label, so the default
                                   // one is expected.
                                   EXPECT_EQ(TextOf(::GetDlgItem(d, 1041)), u"Alarm Name :");
                                   EXPECT_EQ(TextOf(::GetDlgItem(d, 1046)), u"Tank - Hi");
                                   EXPECT_EQ(::GetDlgItem(d, 317), ::GetFocus());
                               },
                               OkEnabled(false), Type(317, u' '), OkEnabled(false), Type(317, u'x'), OkEnabled(true),
                               [](HWND d) { ::SendMessageW(::GetDlgItem(d, 1573), BM_SETCHECK, BST_CHECKED, 0); },
                               Press(IDOK)},
                              &m_project, 0);
    dlg.m_strAlarmName = u"Tank - Hi";
    EXPECT_EQ(IDOK, dlg.DoModal());
    // The leading blank survives: blanks alone keep OK disabled, but an accepted comment is not
    // trimmed.
    EXPECT_EQ(dlg.m_strComment, CString(u" x"));
    EXPECT_TRUE(dlg.m_bUseForAll);
}

TEST_F(AlarmCommentDialogsTest, ThePadStartsEmptyAndReplacesTheComment) {
    CPad pad;
    InstallOperatorEntry(&pad);
    Driven<CCommentOnAck> dlg({Type(317, u'a'), Press(3), OkEnabled(true), Press(IDOK)}, &m_project, 0);
    EXPECT_EQ(IDOK, dlg.DoModal());
    // The edit already held "a" when the pad opened, yet the pad was given an empty text.
    EXPECT_EQ(pad.started, CString());
    EXPECT_EQ(dlg.m_strComment, CString(u"from pad"));

    // A pad answer of blanks leaves OK disabled.
    pad.answer = u"   ";
    // The typed "a" alone would enable OK, so finding it disabled shows that the pad's answer is
    // checked too.
    Driven<CCommentOnAck> blanks({Type(317, u'a'), Press(3), OkEnabled(false), Press(IDCANCEL)}, &m_project, 0);
    EXPECT_EQ(IDCANCEL, blanks.DoModal());
}

// The template's font size, read where the dialog is shown.
class CFontProbe : public CCommentOnAck {
public:
    using CCommentOnAck::CCommentOnAck;
    // Walks the in-memory template word by word. It relies on the menu and class each being absent
    // (one zero word) or an ordinal (0xFFFF and a number), not a name.
    WORD Points() const {
        const WORD* words = reinterpret_cast<const WORD*>(m_lpDialogTemplate);
        size_t at = 9;  // style, extended style, count, x, y, cx, cy
        at += words[at] == 0xFFFF ? 2 : 1;  // menu
        at += words[at] == 0xFFFF ? 2 : 1;  // class
        while (words[at] != 0) ++at;  // caption
        // The walk stops on the caption's terminator, and the point size follows it. With no menu,
        // no class and an empty caption, words 9 to 11 are zero and the size is word 12.
        return words[at + 1];
    }
};

TEST_F(AlarmCommentDialogsTest, TheFontFollowsTheKeypadSize) {
    const struct {
        int keypad;
        WORD points;
    } cases[] = {{1, 8}, {2, 20}, {0, 14}};
    for (const auto& c : cases) {
        // Zero matches none of the expected sizes, so a step that never ran fails the test.
        WORD points = 0;
        // The step is built before the dialog it inspects, so it goes through this pointer, which
        // must be set before DoModal runs the steps.
        Driven<CFontProbe>* self = nullptr;
        Driven<CFontProbe> dlg({[&](HWND) { points = self->Points(); }, Press(IDCANCEL)}, &m_project, c.keypad);
        self = &dlg;
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
        EXPECT_EQ(points, c.points) << c.keypad;
    }
}

TEST_F(AlarmCommentDialogsTest, LastCommentCaptionAndEmptyComment) {
    {
        // No project is set here, so the default caption is expected.
        Driven<CLastComment> dlg({Caption(u"Comment"), OkEnabled(true), Press(IDOK)});
        dlg.m_strComment = u"";
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_EQ(dlg.m_strComment, CString());
    }
    {
        Driven<CLastComment> dlg({Caption(u"Comment - Tank"), Press(IDCANCEL)});
        dlg.m_strAlarmName = u"Tank";
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
    }
    m_project.strings[u"_TITLE_LASTCOMMENTACK_"] = u"Notes";
    m_project.strings[u"_OK_LASTCOMMENTACK_"] = u"Keep";
    CPad pad;
    InstallOperatorEntry(&pad);
    Driven<CLastComment> dlg({Caption(u"Notes - Tank"),
                              [](HWND d) { EXPECT_EQ(TextOf(::GetDlgItem(d, IDOK)), u"Keep"); }, Press(1000),
                              Press(IDOK)});
    // The constructor call passes no project, so it is set here, before DoModal.
    dlg.m_pProject = &m_project;
    dlg.m_strAlarmName = u"Tank";
    dlg.m_strComment = u"old";
    EXPECT_EQ(IDOK, dlg.DoModal());
    // Unlike the acknowledge dialog, this one hands its present comment to the pad.
    EXPECT_EQ(pad.started, CString(u"old"));
    EXPECT_EQ(dlg.m_strComment, CString(u"from pad"));
}

}  // namespace
