// The edit control's caret and selection, and the combo box's text part
// and dropped-down list, driven by posted keys and mouse input from tables;
// how they look is compared with a golden picture.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/gdi/Text.h"
#include "tests/common/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace uitest;

namespace {

using Action = std::function<void(HWND)>;

// Posts and then empties the queue, so each message is handled before the next one is made.
// Posting matters for keys: the thread's key state changes as key messages are taken from the
// queue, and a sent message would leave it alone.
void Post(HWND h, UINT m, WPARAM w, LPARAM l = 0) {
    PostMessageW(h, m, w, l);
    Drain();
}
// Returns a step to be run later with a window, not the key press itself: the case tables are
// built before the control of the case exists.
Action Key(UINT vk) {
    return [vk](HWND h) {
        Post(h, WM_KEYDOWN, vk);
        Post(h, WM_KEYUP, vk);
    };
}
// The key with Shift held, as the thread's key state has it.
Action ShiftKey(UINT vk) {
    // Shift goes down before the key and up after it, all through the queue. Without the last
    // message Shift would stay held for the following steps of the case.
    return [vk](HWND h) {
        Post(h, WM_KEYDOWN, VK_SHIFT);
        Key(vk)(h);
        Post(h, WM_KEYUP, VK_SHIFT);
    };
}
// Sends characters alone, with no key messages around them, so "\b" stands for the backspace
// character. The text is captured by value, as the action outlives the argument.
Action Type(std::u16string text) {
    return [text](HWND h) {
        for (char16_t c : text) Post(h, WM_CHAR, c);
    };
}
Action Sel(int a, int b) {
    return [a, b](HWND h) { SendMessageW(h, EM_SETSEL, static_cast<WPARAM>(a), b); };
}
// Mouse messages in client coordinates of the control.
Action Click(int x, int y, WPARAM keys = 0) {
    // The keys argument adds modifiers such as MK_SHIFT to both messages. MK_LBUTTON is only in
    // the press, since at the release the button is no longer down.
    return [=](HWND h) {
        Post(h, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(x, y));
        Post(h, WM_LBUTTONUP, keys, MAKELPARAM(x, y));
    };
}
Action Drag(int x1, int x2, int y) {
    // Moves by way of the midpoint, so the selection has to follow more than one step. x1 may be
    // right of x2: the drag then runs backwards and the selection must still read in order.
    return [=](HWND h) {
        Post(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x1, y));
        Post(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((x1 + x2) / 2, y));
        Post(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x2, y));
        Post(h, WM_LBUTTONUP, 0, MAKELPARAM(x2, y));
    };
}
Action DoubleClick(int x, int y) {
    return [=](HWND h) {
        // Windows reports a double click as press, release, double click, release. The plain click
        // therefore comes first, and the control sees the caret placed before the word is chosen.
        Click(x, y)(h);
        Post(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
        Post(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    };
}

std::pair<DWORD, DWORD> Selection(HWND h, UINT message = EM_GETSEL) {
    // 99 is beyond every position these tests expect, so a control that leaves the two values
    // unwritten is not mistaken for one that answers 0, 0.
    DWORD a = 99, b = 99;
    SendMessageW(h, message, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
}

// The x of a character position of a single-line edit's text (no scroll).
int XOf(HWND edit, const std::u16string& text, size_t pos) {
    // Measures with the control's own font, as another font would put the click beside the wrong
    // letter. The 1 added at the end is the text's distance from the client area's left edge.
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0)));
    SIZE sz{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(pos), &sz);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    return 1 + sz.cx;
}

// Gives the codes the control sent to its parent, in the order they came. The log is copied, not
// emptied, so a test must call Take before the steps it wants to look at.
std::vector<WORD> Notifications(HWND control) {
    std::vector<WORD> codes;
    for (const Seen& s : TheLog().Copy())
        if (s.message == WM_COMMAND && reinterpret_cast<HWND>(s.lParam) == control) codes.push_back(HIWORD(s.wParam));
    return codes;
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept so that TearDown can give the screen back as it was. The tests count on 640 by 480
        // at 32 bits: one places a combo box near the lower edge, another copies pixels four bytes
        // at a time.
        screen = plat::GetScreenFormat();
        ASSERT_TRUE(plat::SetScreenFormat(32, 640, 480));
        // Without SHMI_TEST_DATA the path is relative, so the font is found only when the tests
        // run from the directory that holds tests/data.
        const char* d = std::getenv("SHMI_TEST_DATA");
        ASSERT_TRUE(plat::RegisterFontFile(u"", std::string(d ? d : "tests/data") + "/fonts/DejaVuSans.ttf"));
        frame = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
        font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
        // Creating the frame has already logged messages; dropping them lets each test begin with
        // an empty log.
        TheLog().Take();
    }
    void TearDown() override {
        // The frame takes its remaining children with it, so tests may leave controls behind. It
        // goes before the font, which those controls still use.
        DestroyWindow(frame);
        DeleteObject(font);
        plat::ClearFontFiles();
        plat::SetScreenFormat(screen.bitsPerPixel, screen.width, screen.height);
    }
    HWND Make(const char16_t* cls, DWORD style, const char16_t* text, int x, int y, int w, int h, int id = 7) {
        // For a child window the menu argument carries the control's id, which is why the number
        // is cast to HMENU.
        HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, frame,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        // The font is set after creation, so a control gets its size with its default font first
        // and must adapt when this message arrives.
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return c;
    }
    HWND Combo(DWORD style, std::initializer_list<const char16_t*> items, int y = 10) {
        // The items are added in the order given and none is chosen. A test that needs a current
        // item sets it with CB_SETCURSEL.
        HWND c = Make(u"ComboBox", style, u"", 10, y, 150, 22);
        for (const char16_t* s : items) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        return c;
    }
    plat::ScreenFormat screen;
    HWND frame = nullptr;
    HFONT font = nullptr;
};

}  // namespace

TEST_F(Controls, EditCaretAndSelectionFollowKeysAndMouse) {
    const std::u16string words = u"one two three";
    struct Case {
        const char* what;
        DWORD style;
        std::u16string text;
        std::vector<Action> actions;
        std::u16string result;
        DWORD selA, selB;
    };
    // A throwaway edit with the place, size, border and font of the single-line edits below, so
    // positions measured in it hold for them too.
    HWND probe = Make(u"Edit", WS_BORDER, words.c_str(), 10, 10, 200, 22, 99);
    // In "one two three", 3 is the end of "one", 7 the end of "two", and 5 lies between the t and
    // the w of "two".
    const int afterOne = XOf(probe, words, 3), afterTwo = XOf(probe, words, 7), inTwo = XOf(probe, words, 5);
    DestroyWindow(probe);
    // The less obvious results: Left after selecting 1 to 4 gives 3, as it steps from the caret at
    // 4 and not to the selection's start. In the three-line text the lines begin at 0, 5 and 8. Up
    // from 11, column 3, meets "d" with one character and stops at its end, 6. A second Up gives
    // 1, not 3: the column is taken anew from the short line. A password's double click takes all
    // 13 characters, so it does not give away where the words end.
    const Case cases[] = {
        {"typing replaces the selection", 0, u"Hello", {Sel(1, 3), Type(u"X")}, u"HXlo", 2, 2},
        {"shift extends from the caret",
         0,
         u"Hello",
         {Key(VK_HOME), ShiftKey(VK_RIGHT), ShiftKey(VK_RIGHT), Type(u"J")},
         u"Jllo",
         1,
         1},
        {"a reversed selection reads in order", 0, u"Hello", {Key(VK_END), ShiftKey(VK_HOME)}, u"Hello", 0, 5},
        {"backspace deletes the selection", 0, u"Hello", {Sel(0, 2), Type(u"\b")}, u"llo", 0, 0},
        {"the selection is dropped by an arrow", 0, u"Hello", {Sel(1, 4), Key(VK_LEFT)}, u"Hello", 3, 3},
        {"a click places the caret", 0, words, {Click(afterOne, 8)}, words, 3, 3},
        {"a click right of the text: the end", 0, words, {Click(190, 8)}, words, 13, 13},
        {"shift+click selects from the caret",
         0,
         words,
         {Click(afterOne, 8), Click(afterTwo, 8, MK_SHIFT)},
         words,
         3,
         7},
        {"dragging selects", 0, words, {Drag(afterTwo, afterOne, 8)}, words, 3, 7},
        {"a double click selects the word", 0, words, {DoubleClick(inTwo, 8)}, words, 4, 7},
        {"a password's double click selects it all", ES_PASSWORD, words, {DoubleClick(inTwo, 8)}, words, 0, 13},
        {"lines: up keeps the column or ends the line",
         ES_MULTILINE,
         u"abc\r\nd\r\nefgh",
         {Key(VK_END), Sel(11, 11), Key(VK_UP)},
         u"abc\r\nd\r\nefgh",
         6,
         6},
        {"lines: up again",
         ES_MULTILINE,
         u"abc\r\nd\r\nefgh",
         {Sel(11, 11), Key(VK_UP), Key(VK_UP)},
         u"abc\r\nd\r\nefgh",
         1,
         1},
        {"lines: home and end stay on the line",
         ES_MULTILINE,
         u"abc\r\nd\r\nefgh",
         {Sel(9, 9), Key(VK_HOME), ShiftKey(VK_END)},
         u"abc\r\nd\r\nefgh",
         8,
         12},
        {"lines: a click on the second line",
         ES_MULTILINE,
         u"abc\r\nd\r\nefgh",
         {Click(190, 20)},
         u"abc\r\nd\r\nefgh",
         6,
         6},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh edit, so no selection or undo is carried over. The multi-line
        // ones are 60 high to have all three lines in view, which the click at y 20 on the second
        // line needs.
        HWND edit = Make(u"Edit", WS_BORDER | c.style, c.text.c_str(), 10, 10, 200, c.style & ES_MULTILINE ? 60 : 22);
        SetFocus(edit);
        for (const Action& a : c.actions) a(edit);
        EXPECT_EQ(c.result, TextOf(edit)) << c.what;
        EXPECT_EQ(std::make_pair(c.selA, c.selB), Selection(edit)) << c.what;
        DestroyWindow(edit);
    }
}

TEST_F(Controls, EditLinesScrollToTheCaret) {
    std::u16string text;
    for (int i = 0; i < 10; ++i) text += u"line " + std::u16string(1, char16_t(u'0' + i)) + (i < 9 ? u"\r\n" : u"");
    // Room for three lines.
    HWND edit = Make(u"Edit", ES_MULTILINE, text.c_str(), 10, 10, 150, 3 * 15 + 2);
    SetFocus(edit);
    Sel(static_cast<int>(text.size()), static_cast<int>(text.size()))(edit);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    plat::PaintAll();
    EXPECT_EQ(7, SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    // Scrolling away leaves the caret where it is, the next key brings it back.
    SendMessageW(edit, EM_LINESCROLL, 0, -5);
    plat::PaintAll();
    EXPECT_EQ(2, SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    Key(VK_UP)(edit);
    plat::PaintAll();
    EXPECT_EQ(6, SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0)) << "line 8 holds the caret, the last shown";
    Key(VK_HOME)(edit);
    for (int i = 0; i < 8; ++i) Key(VK_UP)(edit);
    plat::PaintAll();
    EXPECT_EQ(0, SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    DestroyWindow(edit);
}

// A multi-line edit without ES_AUTOHSCROLL wraps what is wider than it: after
// the last space that fits, or in a word longer than the width; the lines of
// the line messages and keys are the shown ones. With ES_AUTOHSCROLL a line
// stays one line.
TEST_F(Controls, EditLinesWrapAtTheWidth) {
    const std::u16string words = u"alpha beta gamma delta epsilon zeta eta theta iota kappa";
    const std::u16string word(60, u'x');
    // The two texts take the two ways of wrapping: one breaks at spaces, the other is a single
    // word of 60 letters that has to be cut because it has no space.
    for (const std::u16string& text : {words, word}) {
        HWND edit = Make(u"Edit", ES_MULTILINE, text.c_str(), 10, 10, 80, 120);
        const LRESULT count = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
        EXPECT_GT(count, 2) << "wrapped";
        RECT client;
        GetClientRect(edit, &client);
        HDC dc = GetDC(edit);
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0));
        HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
        size_t covered = 0;
        for (LRESULT i = 0; i < count; ++i) {
            // The start comes from the line's index, but EM_LINELENGTH wants a character position.
            // Passing i there would ask about whichever line holds character i.
            const size_t start = size_t(SendMessageW(edit, EM_LINEINDEX, WPARAM(i), 0));
            const size_t len = size_t(SendMessageW(edit, EM_LINELENGTH, WPARAM(start), 0));
            const std::u16string line = text.substr(start, len);
            SIZE size{};
            GetTextExtentPoint32W(dc, line.c_str(), int(line.size()), &size);
            // Measured with the edit's own font, each shown line must fit the client width. This
            // would catch a break placed one word or one letter too late.
            EXPECT_LE(size.cx, client.right - client.left) << "line " << i;
            if (text == words) {
                EXPECT_NE(line.front(), u' ');
                EXPECT_NE(line.back(), u' ');
                // A word is never cut.
                EXPECT_TRUE(start == 0 || text[start - 1] == u' ') << "line " << i;
            }
            covered += len;
        }
        SelectObject(dc, old);
        ReleaseDC(edit, dc);
        // A space at which a line breaks belongs to neither line. Four lines of words thus leave
        // out three spaces, while the cut word of x's loses nothing, and the lengths must add up
        // to the whole text again.
        const size_t spaces = text == words ? size_t(count - 1) : 0;
        EXPECT_EQ(text.size(), covered + spaces) << "every character is on a line";
        // Down goes to the next shown line.
        SetFocus(edit);
        Sel(0, 0)(edit);
        Key(VK_DOWN)(edit);
        EXPECT_EQ(1, SendMessageW(edit, EM_LINEFROMCHAR, WPARAM(-1), 0));
        DestroyWindow(edit);
    }
    HWND scrolled = Make(u"Edit", ES_MULTILINE | ES_AUTOHSCROLL, words.c_str(), 10, 10, 80, 120);
    EXPECT_EQ(1, SendMessageW(scrolled, EM_GETLINECOUNT, 0, 0));
    DestroyWindow(scrolled);
}

// A log appended line by line at its end: the text grows as written, the
// limit still holds, and an undoable replacement still has its undo.
TEST_F(Controls, EditAppendsAtTheEndLikeALog) {
    HWND edit = Make(u"Edit", ES_MULTILINE, u"", 10, 10, 150, 60);
    const auto TextOf = [](HWND h) {
        // One more than the length leaves room for the terminating null; the string is then cut
        // back to the count that was really copied. The name hides the shared TextOf within this
        // test.
        std::u16string t(size_t(GetWindowTextLengthW(h)) + 1, u'\0');
        t.resize(size_t(GetWindowTextW(h, t.data(), int(t.size()))));
        return t;
    };
    std::u16string expected;
    for (int i = 0; i < 200; ++i) {
        const std::u16string line = u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u"\r\n";
        const LRESULT end = GetWindowTextLengthW(edit);
        // An empty selection at the end turns the replacement into an append. FALSE in the next
        // call asks for no undo, which is why EM_CANUNDO must still say no after 200 lines.
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
        expected += line;
    }
    EXPECT_EQ(TextOf(edit), expected);
    EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    // The text is 200 lines of 8 characters, 1600 in all, so the limit is 1603. Of "12345" only
    // "123" fits: the insertion is cut short, not refused as a whole.
    SendMessageW(edit, EM_SETLIMITTEXT, expected.size() + 3, 0);
    SendMessageW(edit, EM_SETSEL, expected.size(), expected.size());
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"12345"));
    EXPECT_EQ(TextOf(edit), expected + u"123");
    // Zero lifts the limit again. Without this the "!" below would find the text full and there
    // would be nothing to undo.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(edit, EM_SETSEL, expected.size() + 3, -1);
    // TRUE makes this replacement undoable. The undo must take back the "!" alone and leave what
    // was appended before without undo.
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"!"));
    EXPECT_EQ(TextOf(edit), expected + u"123!");
    EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    SendMessageW(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(TextOf(edit), expected + u"123");
    DestroyWindow(edit);
}

// The line messages name a line by index or by a character position
// (-1: the caret's), an empty line and a line break's own characters
// included.
TEST_F(Controls, EditLineMessagesFindLinesByPosition) {
    const std::u16string text = u"abc\r\nd\r\n\r\nefgh";  // lines at 0, 5, 8 and 10
    HWND edit = Make(u"Edit", ES_MULTILINE, text.c_str(), 10, 10, 150, 60);
    Sel(12, 12)(edit);
    struct Case {
        UINT message;
        int w;
        LRESULT expected;
    };
    const Case cases[] = {
        {EM_GETLINECOUNT, 0, 4},  {EM_LINEINDEX, 0, 0},     {EM_LINEINDEX, 3, 10},   {EM_LINEINDEX, 4, -1},
        {EM_LINEINDEX, -1, 10},   {EM_LINEFROMCHAR, 4, 0},  {EM_LINEFROMCHAR, 5, 1}, {EM_LINEFROMCHAR, 9, 2},
        {EM_LINEFROMCHAR, 99, 3}, {EM_LINEFROMCHAR, -1, 3}, {EM_LINELENGTH, 0, 3},   {EM_LINELENGTH, 6, 1},
        {EM_LINELENGTH, 8, 0},    {EM_LINELENGTH, -1, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, SendMessageW(edit, c.message, static_cast<WPARAM>(c.w), 0))
            << "message " << c.message << " at " << c.w;
    // EM_GETLINE copies at most the size in the buffer's first word.
    auto line = [&](WPARAM index, WORD room) {
        char16_t buf[16] = {};
        // EM_GETLINE finds the room, in characters, in the first word of the buffer it is to fill,
        // so it must be written there before the call.
        std::memcpy(buf, &room, sizeof room);
        const LRESULT n = SendMessageW(edit, EM_GETLINE, index, reinterpret_cast<LPARAM>(buf));
        // The message adds no terminating null, so the length has to come from its result. With
        // room for 2, "efgh" gives "ef"; an empty line and a line that does not exist both give 0.
        return std::u16string(buf, static_cast<size_t>(n));
    };
    EXPECT_EQ(u"abc", line(0, 16));
    EXPECT_EQ(u"ef", line(3, 2));
    EXPECT_EQ(u"", line(2, 16));
    EXPECT_EQ(u"", line(4, 16));
    DestroyWindow(edit);
}

TEST_F(Controls, ComboListsKeepTheirOrderUnlessSorted) {
    HWND plain = Combo(CBS_DROPDOWNLIST, {u"none", u"=", u">", u"<"});
    HWND sorted = Combo(CBS_DROPDOWNLIST | CBS_SORT, {u"none", u"=", u">", u"<"}, 40);
    auto item = [](HWND c, int i) {
        char16_t buf[16] = {};
        SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        return std::u16string(buf);
    };
    EXPECT_EQ(u"none", item(plain, 0));
    EXPECT_EQ(u"<", item(plain, 3));
    // In the sorted list the order is "<", "=", ">", "none"; in the plain one "<" was added last
    // and stays last.
    EXPECT_EQ(u"<", item(sorted, 0));
    EXPECT_EQ(u"none", item(sorted, 3));
    // CB_INSERTSTRING puts an item where it is asked, also in a sorted list.
    EXPECT_EQ(1, SendMessageW(sorted, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"zz")));
    EXPECT_EQ(u"zz", item(sorted, 1));
    // A drop-down list's text chooses an item; other texts are refused.
    EXPECT_EQ(TRUE, SendMessageW(plain, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u">")));
    EXPECT_EQ(2, SendMessageW(plain, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(CB_ERR, SendMessageW(plain, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"other")));
    // The refused text must also leave the choice as it was, at ">" with index 2. The call after
    // this fails because a drop-down list has no edit part to select in.
    EXPECT_EQ(2, SendMessageW(plain, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(CB_ERR, SendMessageW(plain, CB_SETEDITSEL, 0, MAKELPARAM(0, -1)));
}

TEST_F(Controls, ComboTextPartEditsLikeAnEditLine) {
    struct Case {
        const char* what;
        std::vector<Action> actions;
        std::u16string text;
        DWORD selA, selB;
    };
    // Start and end travel in the low and high word of one parameter, so -1 arrives as 0xFFFF. As
    // an end it means the end of the text, as a start it means no selection.
    auto editSel = [](int a, int b) { return [=](HWND h) { SendMessageW(h, CB_SETEDITSEL, 0, MAKELPARAM(a, b)); }; };
    // Each case starts with "Pump 12" selected from 0 to 7. With 5 to -1 selected, "7" replaces
    // "12" and the caret stands at 6. End, Left and backspace delete the "1" before position 6,
    // which leaves "Pump 2" and the caret at 5. With the limit at 8 only the "3" of "345" still
    // fits.
    const Case cases[] = {
        {"the focus selects it all", {}, u"Pump 12", 0, 7},
        {"the first key replaces it", {Type(u"V")}, u"V", 1, 1},
        {"a selection is replaced", {editSel(5, -1), Type(u"7")}, u"Pump 7", 6, 6},
        {"-1 as start: no selection", {editSel(-1, 0), Type(u"!")}, u"Pump 12!", 8, 8},
        {"backspace and arrows", {Key(VK_END), Key(VK_LEFT), Type(u"\b")}, u"Pump 2", 5, 5},
        {"shift and home select", {Key(VK_END), ShiftKey(VK_HOME), Type(u"x")}, u"x", 1, 1},
        {"delete", {Key(VK_HOME), Key(VK_DELETE)}, u"ump 12", 0, 0},
        {"a limit refuses more",
         {[](HWND h) { SendMessageW(h, CB_LIMITTEXT, 8, 0); }, Key(VK_END), Type(u"345")},
         u"Pump 123",
         8,
         8},
        {"choosing an item selects its text", {Key(VK_DOWN)}, u"Valve", 0, 5},
    };
    for (const Case& c : cases) {
        HWND combo = Combo(CBS_DROPDOWN, {u"Pump 12", u"Valve"});
        // The item is chosen before the focus comes, since it is the focus that selects the text:
        // in the other order there would be nothing to select yet.
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        SetFocus(combo);
        for (const Action& a : c.actions) a(combo);
        EXPECT_EQ(c.text, TextOf(combo)) << c.what;
        EXPECT_EQ(std::make_pair(c.selA, c.selB), Selection(combo, CB_GETEDITSEL)) << c.what;
        DestroyWindow(combo);
    }
    // A click on the text places the caret and does not drop the list.
    HWND combo = Combo(CBS_DROPDOWN, {u"Pump 12"});
    SetWindowTextW(combo, u"Pump 12");
    SetFocus(combo);
    Click(4, 10)(combo);
    EXPECT_EQ(std::make_pair(DWORD(0), DWORD(0)), Selection(combo, CB_GETEDITSEL));
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    DestroyWindow(combo);
}

TEST_F(Controls, ComboListOpensPicksAndCloses) {
    enum : WORD {
        kDrop = CBN_DROPDOWN,
        kUp = CBN_CLOSEUP,
        kChange = CBN_SELCHANGE,
        kOk = CBN_SELENDOK,
        kCancel = CBN_SELENDCANCEL
    };
    // Screen points of the pop-up's second item and of a place outside.
    auto popupItem = [](HWND, int item) {
        // The list is a top-level window of its own, not a child of the combo box, so it is looked
        // for by class among the top-level windows. Only a visible one counts.
        HWND popup = nullptr;
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            char16_t cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (std::u16string(cls) == u"ComboLBox" && IsWindowVisible(w)) popup = w;
        }
        RECT r{};
        GetWindowRect(popup, &r);
        const int rows = 3;
        // The height less the two border pixels, shared by the three items of this test. With rows
        // 14 high, item 2 is hit at 1 + 28 + 7 = 36 below the top, the middle of its row. Another
        // number of items needs another value in rows.
        const int ih = (r.bottom - r.top - 2) / rows;
        return POINT{r.left + 20, r.top + 1 + ih * item + ih / 2};
    };
    auto inject = [](POINT p) {
        // Takes screen points and goes through the display's input, so the press reaches whichever
        // window is there: the list, the frame or the box. Click, in contrast, posts straight to
        // one control.
        plat::InjectMouse(WM_MOUSEMOVE, p.x, p.y);
        plat::InjectMouse(WM_LBUTTONDOWN, p.x, p.y);
        plat::InjectMouse(WM_LBUTTONUP, p.x, p.y);
        Drain();
    };
    // Through the display's input, which makes a second press in time a
    // double click.
    const Action arrow = [&](HWND h) {
        // The box is 150 wide, so x 140 is on the arrow at its right end.
        POINT p{140, 10};
        ClientToScreen(h, &p);
        inject(p);
    };
    struct Case {
        const char* what;
        std::vector<Action> actions;
        int cur;
        std::vector<WORD> notes;
    };
    // The order of the notifications is the point. With the keys, Down reports the change while
    // the list is still open, and closing adds only the close-up. With the mouse the list closes
    // first, then the choice is confirmed, and a change is reported only if the item is another
    // one. A click elsewhere closes and then cancels.
    const Case cases[] = {
        {"F4, down, Enter", {Key(VK_F4), Key(VK_DOWN), Key(VK_RETURN)}, 1, {kDrop, kChange, kUp}},
        {"F4 twice", {Key(VK_F4), Key(VK_F4)}, 0, {kDrop, kUp}},
        {"Escape", {Key(VK_F4), Key(VK_ESCAPE)}, 0, {kDrop, kUp}},
        {"a click on the arrow, a click on an item",
         {Click(140, 10), [&](HWND h) { inject(popupItem(h, 2)); }},
         2,
         {kDrop, kUp, kOk, kChange}},
        {"a click on the chosen item",
         {Click(140, 10), [&](HWND h) { inject(popupItem(h, 0)); }},
         0,
         {kDrop, kUp, kOk}},
        {"a click elsewhere",
         {Click(140, 10),
          [&](HWND) {
              // Inside the 400 by 300 frame but far from both the box and its list.
              inject(POINT{380, 280});
          }},
         0,
         {kDrop, kUp, kCancel}},
        {"the focus goes", {Key(VK_F4), [&](HWND) { SetFocus(frame); }}, 0, {kDrop, kUp}},
        // The second press comes as a double click: still a press.
        {"a click on the arrow, Escape and a click on it at once",
         {arrow, Key(VK_ESCAPE), arrow, Key(VK_ESCAPE)},
         0,
         {kDrop, kUp, kDrop, kUp}},
    };
    for (const Case& c : cases) {
        HWND combo = Combo(CBS_DROPDOWNLIST, {u"Pump", u"Valve", u"Motor"});
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        SetFocus(combo);
        // Drops what filling the box, choosing an item and taking the focus have logged, so that
        // only the actions' notifications are compared.
        TheLog().Take();
        for (const Action& a : c.actions) a(combo);
        EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) << c.what;
        EXPECT_EQ(c.cur, SendMessageW(combo, CB_GETCURSEL, 0, 0)) << c.what;
        std::vector<WORD> notes;
        // The focus codes depend on which window had the focus and are not part of what a case
        // describes, so they are left out.
        for (WORD n : Notifications(combo))
            if (n != CBN_SETFOCUS && n != CBN_KILLFOCUS) notes.push_back(n);
        EXPECT_EQ(c.notes, notes) << c.what;
        DestroyWindow(combo);
    }
}

// Typing into a drop-down combo's text while its list is dropped scrolls
// the list to the first item that begins with the text (any case) and
// lights it; the text stays as typed until Enter or a click takes the lit
// item. Escape, F4 and Alt+arrow close the list over the typed text.
TEST_F(Controls, ComboTypingLightsTheFirstMatchInTheDroppedList) {
    // More items than the dropped list's eight rows, unsorted.
    const std::initializer_list<const char16_t*> items = {u"Agitator", u"Boiler", u"Cooler",  u"Dryer",
                                                          u"Feeder",   u"Heater", u"Mixer",   u"Pump",
                                                          u"Silo",     u"Tank",   u"Valve A", u"Valve B"};
    auto alt = [](UINT vk) {
        // System key messages stand for a key pressed with Alt held; no message for the Alt key
        // itself is posted.
        return [vk](HWND h) {
            Post(h, WM_SYSKEYDOWN, vk);
            Post(h, WM_SYSKEYUP, vk);
        };
    };
    struct Case {
        const char* what;
        std::vector<Action> actions;
        std::u16string text;
        int cur;
        bool dropped;
        bool selChange;  // a CBN_SELCHANGE came
    };
    // The indices count from 0, so "va" lights "Valve A", 10, and not "Valve B", 11. Closing
    // without Enter drops the lit item if the text is only its beginning: "bo" gives -1, while
    // "pump" is the whole item in another case and keeps 7. Typing alone reports no CBN_SELCHANGE,
    // but Down and Enter do. In the closed box typing leaves the first choice, 0, in place.
    const Case cases[] = {
        {"typing lights the first match", {Key(VK_F4), Type(u"va")}, u"va", 10, true, false},
        {"in any case", {Key(VK_F4), Type(u"PU")}, u"PU", 7, true, false},
        {"no match: the text stands, nothing lit", {Key(VK_F4), Type(u"xyz")}, u"xyz", -1, true, false},
        {"backspace matches again", {Key(VK_F4), Type(u"vx\b")}, u"v", 10, true, false},
        {"an empty text lights nothing", {Key(VK_F4), Type(u"b\b")}, u"", -1, true, false},
        {"Enter takes the lit item", {Key(VK_F4), Type(u"bo"), Key(VK_RETURN)}, u"Boiler", 1, false, true},
        {"Enter without a match keeps the text", {Key(VK_F4), Type(u"xyz"), Key(VK_RETURN)}, u"xyz", -1, false, false},
        {"Escape keeps the typed text", {Key(VK_F4), Type(u"bo"), Key(VK_ESCAPE)}, u"bo", -1, false, false},
        {"F4 keeps the typed text", {Key(VK_F4), Type(u"bo"), Key(VK_F4)}, u"bo", -1, false, false},
        {"Alt+Down drops, Alt+Up closes", {alt(VK_DOWN), Type(u"si"), alt(VK_UP)}, u"si", -1, false, false},
        {"a closed list keeps the typed item's selection",
         {Key(VK_F4), Type(u"pump"), Key(VK_ESCAPE)},
         u"pump",
         7,
         false,
         false},
        {"Down steps on from the lit item", {Key(VK_F4), Type(u"va"), Key(VK_DOWN)}, u"Valve B", 11, true, true},
        {"closed, typing leaves the list alone", {Type(u"va")}, u"va", 0, false, false},
    };
    for (const Case& c : cases) {
        HWND combo = Combo(CBS_DROPDOWN, items);
        // Begins with "Agitator" chosen, so -1 in a case means that the typing has cleared the
        // choice. The focus then selects the text, and the first typed letter replaces it.
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        SetFocus(combo);
        TheLog().Take();
        for (const Action& a : c.actions) a(combo);
        EXPECT_EQ(c.text, TextOf(combo)) << c.what;
        EXPECT_EQ(c.cur, SendMessageW(combo, CB_GETCURSEL, 0, 0)) << c.what;
        EXPECT_EQ(c.dropped, SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0) << c.what;
        const std::vector<WORD> notes = Notifications(combo);
        EXPECT_EQ(c.selChange, std::count(notes.begin(), notes.end(), WORD(CBN_SELCHANGE)) > 0) << c.what;
        DestroyWindow(combo);
    }

    // The lit item scrolled to the list's top (as far as the list goes) is
    // the one under a click there: the click takes it.
    auto dropped = [] {
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            char16_t cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (std::u16string(cls) == u"ComboLBox" && IsWindowVisible(w)) return w;
        }
        return HWND{};
    };
    // Hides the Click action for the rest of this test; the presses below go through InjectMouse.
    struct Click {
        std::u16string typed;
        int row;  // the lit item's row in the dropped list
        std::u16string taken;
        int cur;
    };
    // Twelve items in eight rows let the list scroll by four at most. "Cooler", item 2, can reach
    // the top row; "Valve B", item 11, cannot and stays in row 11 - 4 = 7.
    for (const Click& k : {Click{u"co", 0, u"Cooler", 2}, Click{u"VALVE b", 11 - 4, u"Valve B", 11}}) {
        HWND combo = Combo(CBS_DROPDOWN, items);
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        SetFocus(combo);
        Key(VK_F4)(combo);
        Type(k.typed)(combo);
        HWND popup = dropped();
        ASSERT_TRUE(popup);
        RECT r{};
        GetWindowRect(popup, &r);
        const int ih = (r.bottom - r.top - 2) / 8;
        // Emptied after the typing, so the one CBN_SELCHANGE counted below can only come from the
        // click.
        TheLog().Take();
        const POINT at{r.left + 20, r.top + 1 + ih * k.row + ih / 2};
        plat::InjectMouse(WM_MOUSEMOVE, at.x, at.y);
        plat::InjectMouse(WM_LBUTTONDOWN, at.x, at.y);
        plat::InjectMouse(WM_LBUTTONUP, at.x, at.y);
        Drain();
        EXPECT_EQ(k.taken, TextOf(combo)) << "typed " << std::string(k.typed.begin(), k.typed.end());
        EXPECT_EQ(k.cur, SendMessageW(combo, CB_GETCURSEL, 0, 0));
        EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        const std::vector<WORD> notes = Notifications(combo);
        EXPECT_EQ(1, std::count(notes.begin(), notes.end(), WORD(CBN_SELCHANGE))) << "the text changed to the item";
        DestroyWindow(combo);
    }
}

// In a dialog, Enter and Escape are the dropped list's, not the default
// and Cancel buttons'; closed, they are the dialog's again.
TEST_F(Controls, ComboDroppedListKeepsEnterAndEscapeFromTheDialog) {
    for (const UINT vk : {UINT(VK_RETURN), UINT(VK_ESCAPE)}) {
        HWND combo = Combo(CBS_DROPDOWN, {u"Pump", u"Valve"});
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        SetFocus(combo);
        Key(VK_F4)(combo);
        Type(u"va")(combo);
        auto press = [&] {
            // Each press starts with an empty log and gives the number of commands that are not
            // from the combo box, which are those of the dialog's buttons.
            TheLog().Take();
            // The message is built by hand and given to IsDialogMessageW, as a dialog's message
            // loop would do. That is where Enter and Escape become button commands unless the
            // control claims them.
            MSG msg{combo, WM_KEYDOWN, vk, 0, 0, {}};
            IsDialogMessageW(frame, &msg);
            Drain();
            int commands = 0;
            for (const Seen& s : TheLog().Copy())
                if (s.message == WM_COMMAND && s.lParam != reinterpret_cast<LPARAM>(combo)) ++commands;
            return commands;
        };
        // The same key is pressed twice and the order matters: the first press closes the list and
        // presses no button, so the second one finds it closed and goes to the dialog. Enter takes
        // the lit "Valve", Escape leaves the typed "va".
        EXPECT_EQ(0, press()) << "dropped: no button pressed";
        EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(vk == VK_RETURN ? u"Valve" : u"va", TextOf(combo));
        EXPECT_EQ(1, press()) << "closed: the dialog's button";
        DestroyWindow(combo);
    }
}

TEST_F(Controls, ComboListDropsBelowOrAboveAtTheScreensEnd) {
    // The screen is 480 high. With the frame at 440 a box 22 high at most ends at 462, and the 18
    // pixels left cannot hold three rows, so the list has to open upwards.
    for (int y : {10, 440}) {
        HWND combo = Combo(CBS_DROPDOWNLIST, {u"a", u"b", u"c"}, 0);
        SetWindowPos(frame, nullptr, 0, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        SetFocus(combo);
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        RECT box, list{};
        GetWindowRect(combo, &box);
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            char16_t cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (std::u16string(cls) == u"ComboLBox") GetWindowRect(w, &list);
        }
        if (y == 10)
            EXPECT_EQ(box.bottom, list.top);
        else
            EXPECT_EQ(box.top, list.bottom);
        // Closed before the box is destroyed, so that the next round does not find this round's
        // list when it searches by class.
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        DestroyWindow(combo);
    }
    SetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The height a combo box is given is its height with the list dropped: the
// closed box is its text field, the controls under it show and take their
// clicks, and the list fills the given height.
TEST_F(Controls, ComboClosedBoxIsItsFieldAndTheListTheGivenHeight) {
    auto fontHeight = [](HFONT f) {
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, f);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        return static_cast<int>(tm.tmHeight);
    };
    auto height = [](HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        return static_cast<int>(r.bottom - r.top);
    };
    auto droppedList = [] {
        // Stays an empty rectangle when no list is visible, which then fails the comparison with
        // the box's lower edge.
        RECT list{};
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            char16_t cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (std::u16string(cls) == u"ComboLBox" && IsWindowVisible(w)) GetWindowRect(w, &list);
        }
        return list;
    };
    // The closed height comes from the font alone, its text height plus 8, whatever height the box
    // is created with.
    const int closed = fontHeight(font) + 8;
    for (DWORD style : {DWORD(CBS_DROPDOWN), DWORD(CBS_DROPDOWNLIST)}) {
        SCOPED_TRACE(style == CBS_DROPDOWN ? "drop-down" : "drop-down list");
        // Asks for 120 although the closed box will be far lower. The twelve items are there so
        // that the given height, and not their number, limits the list.
        HWND combo = Make(u"ComboBox", style | WS_VSCROLL, u"", 10, 10, 150, 120);
        for (const char16_t* item : {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        // From 40 to 60 it lies within the 10 to 130 asked for the combo box. A box that really
        // took up 120 would cover it and catch the click meant for it.
        HWND below = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 40, 150, 20, frame, 8);
        EXPECT_EQ(height(combo), closed);

        // A click under the closed box reaches the control there.
        TheLog().Take();
        RECT b;
        GetWindowRect(below, &b);
        plat::InjectMouse(WM_LBUTTONDOWN, b.left + 5, b.top + 5);
        plat::InjectMouse(WM_LBUTTONUP, b.left + 5, b.top + 5);
        Drain();
        bool clicked = false;
        for (const Seen& seen : TheLog().Copy()) clicked |= seen.hwnd == below && seen.message == WM_LBUTTONDOWN;
        EXPECT_TRUE(clicked);
        EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));

        // Dropped, the list reaches down to the given height in whole rows.
        RECT box;
        GetWindowRect(combo, &box);
        SetFocus(combo);
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        RECT list = droppedList();
        EXPECT_EQ(list.top, box.bottom);
        const int item = fontHeight(font) + 2;
        // The list may not pass the given height and may fall short by less than one row. With a
        // 14 pixel font the closed box takes 22, and of the 98 left six rows of 16 and the two
        // border pixels use all.
        EXPECT_LE(list.bottom, box.top + 120);
        EXPECT_GT(list.bottom, box.top + 120 - item);
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);

        // Moved with a new height: the list's; moved with the closed one:
        // the list keeps its height.
        SetWindowPos(combo, nullptr, 10, 10, 150, 200, SWP_NOZORDER);
        EXPECT_EQ(height(combo), closed);
        // A caller that moves the box often passes back the height it has just read. That height
        // must not be taken for the dropped one, or the list would have no room; it still reaches
        // to 200 below.
        MoveWindow(combo, 10, 10, 150, closed, TRUE);
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        list = droppedList();
        // The box has been moved to the place it had, so the top read before still holds.
        EXPECT_LE(list.bottom, box.top + 200);
        EXPECT_GT(list.bottom, box.top + 200 - item);
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);

        // A larger font makes a taller field.
        HFONT large = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
        // The field grows by the message alone, with no resize from outside. The font is deleted
        // only after the box that uses it.
        SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(large), FALSE);
        EXPECT_EQ(height(combo), fontHeight(large) + 8);
        DestroyWindow(combo);
        DestroyWindow(below);
        DeleteObject(large);
    }
}

TEST_F(Controls, CaretSelectionAndOpenListMatchGoldenPictures) {
    // Keeps the frame from painting over its children, whose pixels are what the pictures compare.
    SetWindowLongW(frame, GWL_STYLE, GetWindowLongW(frame, GWL_STYLE) | WS_CLIPCHILDREN);
    HWND caret = Make(u"Edit", WS_BORDER, u"caret after 'car'", 10, 10, 180, 22, 1);
    HWND selection = Make(u"Edit", WS_BORDER | ES_NOHIDESEL, u"part selected", 10, 40, 180, 22, 2);
    HWND scrolled = Make(u"Edit", WS_BORDER | ES_NOHIDESEL | ES_AUTOHSCROLL, u"a long line that scrolls to its end", 10,
                         70, 120, 22, 3);
    HWND lines =
        Make(u"Edit", WS_BORDER | ES_MULTILINE | ES_NOHIDESEL, u"one\r\ntwo\r\nthree\r\nfour", 10, 100, 120, 34, 4);
    HWND text = Combo(CBS_DROPDOWN, {u"Pump 12", u"Valve"}, 140);
    HWND list = Combo(CBS_DROPDOWNLIST, {u"Pump", u"Valve", u"Motor"}, 170);
    // Selects "selected" in "part selected". The style ES_NOHIDESEL keeps the selection visible in
    // this edit and the next two while the focus is elsewhere.
    SendMessageW(selection, EM_SETSEL, 5, 13);
    // Position 35 is the end of the text, which is wider than the edit, so the picture has it
    // scrolled sideways.
    SendMessageW(scrolled, EM_SETSEL, 20, 35);
    // 21 is the end of "four". The edit is too low for four lines, so the scroll below is needed
    // to bring the last one into view.
    SendMessageW(lines, EM_SETSEL, 21, 21);
    SendMessageW(lines, EM_SCROLLCARET, 0, 0);
    SendMessageW(list, CB_SETCURSEL, 1, 0);
    SetWindowTextW(text, u"Pump 12");
    // The frame's pixels as they are now.
    auto check = [&](const char* name) {
        // Marks the frame and every child as stale, borders included, so the picture does not
        // depend on what earlier steps had already painted.
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        plat::PaintAll();
        DIBSECTION ds{};
        GetObjectW(plat::GetDesktopSurface(), sizeof ds, &ds);
        BITMAPINFO bi{};
        // The negative height makes the rows run from the top down. At 32 bits a row of 400 pixels
        // is 1600 bytes, the number copied per row below.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 400, -300, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP shot = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        // Copied row by row because the two bitmaps have rows of different length: the screen is
        // 640 wide, the picture 400. The frame sits at 0, 0, so its pixels begin each screen row.
        for (int y = 0; y < 300; ++y)
            std::memcpy(static_cast<uint8_t*>(bits) + y * 1600,
                        static_cast<const uint8_t*>(ds.dsBm.bmBits) + static_cast<size_t>(y) * ds.dsBm.bmWidthBytes,
                        1600);
        EXPECT_GOLDEN_PICTURE(shot, std::string("dialogs/") + name);
        DeleteObject(shot);
    };
    // The focused edit shows its caret.
    SetFocus(caret);
    SendMessageW(caret, EM_SETSEL, 3, 3);
    check("edit-caret");
    // The focused combo box shows the selection of its text.
    SetFocus(text);
    // Set after the focus, which selects the whole text of a combo box and would overwrite this
    // selection of "mp".
    SendMessageW(text, CB_SETEDITSEL, 0, MAKELPARAM(2, 4));
    check("combo-text-selection");
    // The list drops over what is below.
    SetFocus(list);
    SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
    check("combo-dropped");
    SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
}
