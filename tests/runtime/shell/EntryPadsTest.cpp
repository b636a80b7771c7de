// The operator's entry pads driven by keys posted one at a time, as a
// finger would press them: typing through the value field, backspace,
// caps lock, password masking, length limits; the number pad's masks,
// separators, sign key, limits and its refusals.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/shell/dialogs/AlphanumericEntry.h"
#include "runtime/shell/dialogs/NumericEntry.h"
#include "tests/runtime/shell/DialogDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace shelltest;

std::vector<Step> Type(const char16_t* keys) {
    std::vector<Step> s;
    for (const char16_t* k = keys; *k; ++k) s.push_back(Press(*k));
    return s;
}
std::vector<std::u16string> g_boxes;
int RecordBox(HWND, const std::u16string& text, const std::u16string&, UINT) {
    g_boxes.push_back(text);
    return IDOK;
}

class ProjectStrings : public IProjectStrings {
public:
    std::map<CString, CString> texts;
    BOOL GetStringFromID(const CString& id, CString& text) override {
        auto it = texts.find(id);
        if (it == texts.end()) return FALSE;
        text = it->second;
        return TRUE;
    }
};

class EntryPads : public ::testing::Test {
protected:
    void SetUp() override {
        g_boxes.clear();
        plat::SetMessageBoxAnswerer(&RecordBox);
        InstallProjectStrings(&strings);
        GetGlobalData().m_chDecimalSep = u'.';
        GetGlobalData().m_chThousandSep = u',';
    }
    void TearDown() override {
        InstallProjectStrings(nullptr);
        plat::SetMessageBoxAnswerer(nullptr);
        GetGlobalData().m_chDecimalSep = u'.';
        GetGlobalData().m_chThousandSep = u',';
    }
    ProjectStrings strings;
};

Step Expect(int id, std::u16string text) {
    return [id, text](HWND dlg) { EXPECT_EQ(text, TextOf(id ? ::GetDlgItem(dlg, id) : dlg)) << "control " << id; };
}
Step Select(int start, int end) {
    return [start, end](HWND dlg) { ::SendDlgItemMessageW(dlg, 317, EM_SETSEL, start, end); };
}

// A pad key clicked with the mouse, which takes the focus as a click on a
// button does, and a key typed on the keyboard to where the focus is.
Step Click(int id) {
    return [id](HWND dlg) {
        ::SetFocus(::GetDlgItem(dlg, id));
        Press(id)(dlg);
    };
}
Step Typed(char16_t c) {
    return [c](HWND) { ::PostMessageW(::GetFocus(), WM_CHAR, c, 0); };
}

}  // namespace

// Typing on a keyboard after a pad key's click: the keys go into the text.
// They once went to the clicked pad key (lost) or, for a letter that marks
// a pad key, pressed it: "e" entered the text so far, "l" was Caps Lock.
TEST_F(EntryPads, KeysTypedAfterAPadKeysClickGoIntoTheText) {
    {
        Driven<CAlphanumericEntry> pad({Click('H'), Typed(u'e'), Typed(u'l'), Click(381), Typed(u'p'), Press(IDOK)},
                                       nullptr);
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(CString(u"Help"), pad.m_strValue);
    }
    {
        Driven<CNumericEntry> pad(
            {Click('1'), Typed(u'2'), Click(379), Typed(u'3'), Click('4'), Typed(u'5'), Press(IDOK)}, nullptr);
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(345, pad.m_dValue);
    }
}

TEST_F(EntryPads, AlphanumericKeysTypeThroughTheField) {
    const struct {
        const char16_t* initial;
        std::vector<Step> steps;
        const char16_t* result;
        bool caretAfterText = false;
    } cases[] = {
        // The first key replaces the selected proposal.
        {u"old", Type(u"AB C"), u"AB C"},
        // Opened by a typed key, which the next keys follow.
        {u"1", Type(u"630"), u"1630", true},
        {u"1", Type(u"6") + std::vector<Step>{Press(380)} + Type(u"2"), u"12", true},
        // Backspace at the start of a text without selection changes nothing.
        {u"", Type(u"XY") + std::vector<Step>{Select(0, 0), Press(380)}, u"XY"},
        {u"", std::vector<Step>{Press(380)}, u""},
        // With a selection it deletes exactly the selection, else one character.
        {u"", Type(u"ABCDE") + std::vector<Step>{Select(1, 3), Press(380)}, u"ADE"},
        {u"", Type(u"ABC") + std::vector<Step>{Press(380)}, u"AB"},
        // Delete empties the field.
        {u"", Type(u"ABC") + std::vector<Step>{Press(379)} + Type(u"Q"), u"Q"},
        // Caps lock: letters lower case, digits and signs unchanged; twice restores.
        {u"",
         Type(u"A") + std::vector<Step>{Press(381), Expect('Q', u"q"), Expect('1', u"1")} + Type(u"B1+") +
             std::vector<Step>{Press(381), Expect('Q', u"Q")} + Type(u"C"),
         u"Ab1+C"},
    };
    for (const auto& c : cases) {
        Driven<CAlphanumericEntry> pad(c.steps + std::vector<Step>{Press(IDOK)}, nullptr);
        pad.m_strValue = c.initial;
        pad.m_bCaretAfterText = c.caretAfterText;
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(CString(c.result), pad.m_strValue);
    }
}

TEST_F(EntryPads, AlphanumericCaptionsLimitAndPassword) {
    {
        // Empty texts leave the template's captions.
        Driven<CAlphanumericEntry> pad({Expect(0, u"Alphanumeric Keypad Entry"), Expect(406, u"Value:"),
                                        Expect(IDOK, u"&Enter"), Expect(381, u"Caps &Lock"), Press(IDCANCEL)},
                                       nullptr);
        pad.m_strValue = u"kept";
        EXPECT_EQ(IDCANCEL, pad.DoModal());
        EXPECT_EQ(CString(u"kept"), pad.m_strValue);
    }
    {
        Driven<CAlphanumericEntry> pad({Expect(0, u"Name"), Expect(IDOK, u"OK"), Expect(406, u"Who:"), Press(IDOK)},
                                       nullptr);
        pad.m_strTitle = u"Name";
        pad.m_strOkText = u"OK";
        pad.m_strValueLabel = u"Who:";
        EXPECT_EQ(IDOK, pad.DoModal());
    }
    {
        // A sixth character is refused; a longer initial text is kept whole.
        Driven<CAlphanumericEntry> pad(
            std::vector<Step>{Select(0, 0)} + Type(u"ABCDEFG") + std::vector<Step>{Press(IDOK)}, nullptr);
        pad.m_nMaxChars = 5;
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(CString(u"ABCDE"), pad.m_strValue);
        Driven<CAlphanumericEntry> longer({Press(IDOK)}, nullptr);
        longer.m_nMaxChars = 5;
        longer.m_strValue = u"ABCDEFGH";
        EXPECT_EQ(IDOK, longer.DoModal());
        EXPECT_EQ(CString(u"ABCDEFGH"), longer.m_strValue);
    }
    {
        // Masked, and still returns the typed text.
        Driven<CAlphanumericEntry> pad(Type(u"PW1") + std::vector<Step>{[](HWND dlg) {
                                                                            HWND f = ::GetDlgItem(dlg, 317);
                                                                            EXPECT_TRUE(::GetWindowLongW(f, GWL_STYLE) &
                                                                                        ES_PASSWORD);
                                                                            EXPECT_EQ(f, ::GetFocus());
                                                                        },
                                                                        Press(IDOK)},
                                       nullptr);
        pad.m_bPassword = TRUE;
        pad.m_strValue = u"secret";
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(CString(u"PW1"), pad.m_strValue);
    }
}

TEST_F(EntryPads, NumericFormatsByMaskAndType) {
    const char16_t xx_xx[] = {u'x', u'x', u'.', u'x', u'x', 0};
    const char16_t xxx[] = {u'x', u'x', u'x', 0};
    const char16_t grouped[] = {u'x', u'x', u'x', u',', u'x', u'x', u'x', u'.', u'x', u'x', 0};
    const char16_t groupedOne[] = {u'x', u',', u'x', u'x', u'x', u'.', u'x', 0};
    const struct {
        const char16_t* mask;
        BYTE type;
        double value;
        BOOL group;
        char16_t decimal, thousands;
        const char16_t* text;
    } cases[] = {
        {xx_xx, 2, 1234, FALSE, u'.', u',', u"12.34"},  // integer of hundredths
        {xx_xx, 2, 5000, FALSE, u'.', u',', u"50.00"},
        {xx_xx, 8, 12.5, FALSE, u'.', u',', u"12.50"},  // a double is not scaled
        {xxx, 2, 5, FALSE, u'.', u',', u"005"},
        {grouped, 8, 1234567.891, TRUE, u'.', u',', u"1,234,567.89"},
        {grouped, 8, 1234567.891, FALSE, u'.', u',', u"1234567.89"},
        {groupedOne, 8, 1234.5, TRUE, u',', u'.', u"1.234,5"},
        {u"%.*g", 8, 0.1, FALSE, u'.', u',', u"0.1"},
        {u"%.*g", 8, 1.0 / 3, FALSE, u'.', u',', u"0.333333333333333"},
        {u"%.*g", 8, 2.5, FALSE, u',', u'.', u"2,5"},
        {u"<%s>", 8, 2.5, FALSE, u'.', u',', u"<2.5>"},
    };
    for (const auto& c : cases) {
        GetGlobalData().m_chDecimalSep = c.decimal;
        GetGlobalData().m_chThousandSep = c.thousands;
        CNumericEntry pad(nullptr);
        pad.m_strFormat = c.mask;
        pad.m_nVariableType = c.type;
        CString text;
        pad.FormatValue(c.value, text, c.group);
        EXPECT_EQ(CString(c.text), text) << "case " << &c - cases << " value " << c.value;
    }
}

TEST_F(EntryPads, NumericKeysLimitsAndRefusals) {
    const char16_t xx_xx[] = {u'x', u'x', u'.', u'x', u'x', 0};
    {
        // A 16-bit integer of hundredths: 12.34 shown, 12.5 typed gives 1250.
        Driven<CNumericEntry> pad({Expect(317, u"12.34"), Expect(110, u"0.00"), Expect(496, u"50.00"), Press('1'),
                                   Press('2'), Press('.'), Press('5'), Press(IDOK)},
                                  nullptr);
        pad.m_strFormat = xx_xx;
        pad.m_nVariableType = 2;
        pad.m_dValue = 1234;
        pad.m_bHasRange = TRUE;
        pad.m_dMinValue = 0;
        pad.m_dMaxValue = 5000;
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(1250, pad.m_dValue);
    }
    {
        // The comma pad: "," typed, "." hidden; also with a not-a-number text defined.
        GetGlobalData().m_chDecimalSep = u',';
        strings.texts[CString(u"_NOTNUMERIC_PADTEXT_")] = u"Not a number";
        Driven<CNumericEntry> pad({[](HWND dlg) {
                                       EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dlg, '.')));
                                       EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dlg, ',')));
                                       EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dlg, 110))) << "no range";
                                   },
                                   Press('1'), Press('2'), Press(','), Press('5'), Press(IDOK)},
                                  nullptr);
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(12.5, pad.m_dValue);
        EXPECT_TRUE(g_boxes.empty());
    }
    {
        // The limits are accepted; 0.01 below is refused with an empty field.
        strings.texts.clear();
        GetGlobalData().m_chDecimalSep = u'.';
        Driven<CNumericEntry> pad({Press('9'), Press('.'), Press('9'), Press('9'), Press(IDOK), Expect(317, u""),
                                   Press('1'), Press('0'), Press(IDOK)},
                                  nullptr);
        pad.m_bHasRange = TRUE;
        pad.m_dMinValue = 10;
        pad.m_dMaxValue = 20;
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(10, pad.m_dValue);
        ASSERT_EQ(1u, g_boxes.size());
        EXPECT_EQ(u"Please enter a number between 10 and 20.", g_boxes[0]);
    }
    {
        // A project text without both inserts is a format of the two limits.
        g_boxes.clear();
        strings.texts[CString(u"_OUTOFRANGE_PADTEXT_")] = u"From %g to %g";
        Driven<CNumericEntry> pad({Press('3'), Press(IDOK), Press(IDCANCEL)}, nullptr);
        pad.m_bHasRange = TRUE;
        pad.m_dMinValue = 10;
        pad.m_dMaxValue = 20;
        EXPECT_EQ(IDCANCEL, pad.DoModal());
        ASSERT_EQ(1u, g_boxes.size());
        EXPECT_EQ(u"From 10 to 20", g_boxes[0]);
    }
    {
        // Clear then Enter: the framework's prompt, even with the project's text.
        g_boxes.clear();
        strings.texts[CString(u"_NOTNUMERIC_PADTEXT_")] = u"Not a number";
        Driven<CNumericEntry> pad({Press(379), Press(IDOK), Press(IDCANCEL)}, nullptr);
        pad.m_dValue = 7;
        EXPECT_EQ(IDCANCEL, pad.DoModal());
        ASSERT_EQ(1u, g_boxes.size());
        EXPECT_EQ(u"Please enter a number.", g_boxes[0]);
        EXPECT_EQ(7, pad.m_dValue);
    }
    {
        // Opened by a typed key: that key replaces the proposal and the next
        // keys follow it (the mask's decimals still scale the result).
        Driven<CNumericEntry> pad({Expect(317, u"2"), Press('5'), Press('.'), Press('5'), Press(IDOK)}, nullptr);
        pad.m_strFormat = xx_xx;
        pad.m_nVariableType = 2;
        pad.m_dValue = 1234;
        pad.m_chTyped = u'2';
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(2550, pad.m_dValue);
    }
    {
        // +/- keeps the caret after the digit, and toggles back.
        Driven<CNumericEntry> pad({Press('5'), Press(47), Expect(317, u"-5"),
                                   [](HWND dlg) {
                                       DWORD s = 0, e = 0;
                                       ::SendDlgItemMessageW(dlg, 317, EM_GETSEL, reinterpret_cast<WPARAM>(&s),
                                                             reinterpret_cast<LPARAM>(&e));
                                       EXPECT_EQ(2u, s);
                                       EXPECT_EQ(2u, e);
                                   },
                                   Press(47), Expect(317, u"5"), Press(IDOK)},
                                  nullptr);
        EXPECT_EQ(IDOK, pad.DoModal());
        EXPECT_EQ(5, pad.m_dValue);
    }
}
