// Buttons: stored forms, pictures, and what presses, keys and variable
// changes do.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WindowTable.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/controls/ControlPictures.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace controltest;

namespace {

// The mechanic argument is spliced into a tag that is still open, so it must bring its attributes,
// the closing bracket and the element's text: PushStyle="2">0 becomes a Mechanic element with that
// attribute and the text 0. An argument of just >0 gives no attributes. The extra part lands after
// Mechanic, as a child of obj.
CString ButtonXML(const char16_t* word, const char16_t* mechanic, const char16_t* extra = u"") {
    return CString(u"<obj kind=\"Button\"><type x=\"10\" y=\"20\" width=\"100\" height=\"40\">") + word +
           u"</type><Border>3</Border><Mechanic " + mechanic + u"</Mechanic>" + extra + u"</obj>";
}

// Gives null both for an empty pointer and for an object of another class, so callers assert on it
// before use. The unique_ptr keeps the ownership.
CDrawButton* AsButton(const std::unique_ptr<CDrawObj>& o) { return dynamic_cast<CDrawButton*>(o.get()); }

class BuildHost : public CCommandHost {
public:
    // The host is registered for exactly as long as this object lives. The destructor sets null
    // rather than the former host, so two of these must not be nested.
    explicit BuildHost(LONG build) : m_build(build) { SetCommandHost(this); }
    ~BuildHost() override { SetCommandHost(nullptr); }
    LONG GetProjectBuild(CWdeDoc*) override { return m_build; }
    LONG m_build;
};

}  // namespace

TEST(ButtonForm, HandWrittenXmlGivesKindsStylesAndMechanics) {
    struct Case {
        const char* what;
        const char16_t* word;
        const char16_t* mechanic;
        int kind, mechanicStyle;
        BYTE ex, ex2;
    };
    // The last two columns are the expected PushStyleEx and PushStyleEx2 after loading. The rows
    // with a PushStyle show the conversion: 2 becomes 5 and 5, 17 becomes 41 and 100, while 99
    // falls back to 0 and 0.
    const Case cases[] = {
        {"the word hotregion is a check box", u"hotregion", u"PushStyle=\"2\">0", CDrawButton::check, 0, 5, 5},
        {"the word checked is a radio group", u"checked", u"PushStyle=\"17\">0", CDrawButton::radio, 0, 41, 100},
        {"an unknown word is a push button", u"lever", u">0", CDrawButton::push, 0, 0, 0},
        {"impulsive without a mechanic style", u"normal", u"Impulsive=\"1\">0", CDrawButton::push, 2, 0, 0},
        {"a mechanic is on/off whatever the impulse", u"normal", u"Impulsive=\"true\">1", CDrawButton::push, 1, 0, 0},
        {"an explicit style stays", u"radio", u"MechanicStyle=\"4\" PushStyleEx=\"9\">0", CDrawButton::groupbox, 4, 9,
         9},
        {"an unknown table number is the plain look", u"normal", u"PushStyle=\"99\">0", CDrawButton::push, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto object = LoadXML(ButtonXML(c.word, c.mechanic));
        CDrawButton* b = AsButton(object);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->ButtonKind, c.kind);
        EXPECT_EQ(b->MechanicStyle, c.mechanicStyle);
        EXPECT_EQ(b->PushStyleEx, c.ex);
        EXPECT_EQ(b->PushStyleEx2, c.ex2);
        EXPECT_EQ(b->Border, 3);
        // The XML gives a position and a size, the object holds edges: 10 + 100 is 110, and 20 +
        // 40 is 60 below.
        EXPECT_EQ(b->LogicalRect.right, 110);
        EXPECT_EQ(b->LogicalRect.bottom, 60);
    }
    // Older projects took the new looks from PushStyle directly.
    BuildHost old(1049);
    // The load must happen while the host above is alive, so that a question for the project's
    // build is answered with 1049. PushStyle 20 then ends as 42 in PushStyleEx2 and 44 in
    // PushStyleEx.
    auto object = LoadXML(ButtonXML(u"normal", u"PushStyle=\"20\">0"));
    EXPECT_EQ(AsButton(object)->PushStyleEx2, 42);
    EXPECT_EQ(AsButton(object)->PushStyleEx, 44);
}

TEST(ButtonForm, SavingKeepsTheStylesConsistentAndDropsAMechanicsCommands) {
    CDrawButton b(RECT{0, 0, 80, 30});
    b.ButtonKind = CDrawButton::check;
    // Just the newest of the three style numbers is set. Saving derives the two older ones from
    // it, so 31 is expected to be written together with PushStyleEx 30 and PushStyle 16.
    b.PushStyleEx2 = 31;
    b.Commands.AddTail(Command(u"A"));
    const CString doc = SaveXML(b, u"Button");
    EXPECT_NE(doc.Find(u">hotregion</type>"), -1) << plat::ToUtf8(std::u16string_view(doc.Str()));
    EXPECT_NE(doc.Find(u"PushStyleEx2=\"31\""), -1);
    EXPECT_NE(doc.Find(u"PushStyleEx=\"30\""), -1);
    EXPECT_NE(doc.Find(u"PushStyle=\"16\""), -1);
    EXPECT_EQ(AsButton(LoadXML(doc))->Commands.GetCount(), 1);

    // The same button still has its command in the list; with Mechanic set, the saved form leaves
    // it out and the reloaded button has none. The kind has to survive this unchanged.
    b.Mechanic = true;
    auto back = LoadXML(SaveXML(b, u"Button"));
    EXPECT_EQ(AsButton(back)->Commands.GetCount(), 0);
    EXPECT_EQ(AsButton(back)->ButtonKind, CDrawButton::check);
}

TEST(ButtonForm, BinaryFormKeepsEverySetting) {
    // This flag is global, so it is raised for both halves of the round trip and lowered again
    // before the checks, or later tests would find it still set.
    GetGlobalData().m_bRunning = true;
    CDrawButton b(RECT{5, 6, 95, 46});
    b.ButtonKind = CDrawButton::radio;
    b.Images[CDrawButton::imageUp] = u"up.png";
    b.Images[CDrawButton::imageDisable] = u"off.png";
    b.BtnImageOverlap = true;
    b.Border = 2;
    b.CheckVariable = u"Sel";
    b.MechanicStyle = 3;
    b.CentralZero = true;
    b.PushStyleEx2 = 107;
    b.NumOptBtn = 3;
    b.RadioCheckSize = 3;
    b.CustomRadioCheckSize = 14;
    b.ImpulsiveTime = 700;
    b.CommandsOnMouseMove = true;
    b.CommandsWhileDown.AddTail(Command(u"R"));
    b.KeyCode = 0x74;
    b.VirtualKey = 1;
    b.EnableShortcut = true;
    CDrawButton c;
    // Apart from its constructor, nothing but LoadBinary fills c, so a value that differs from a
    // new button's can have come only through the saved bytes.
    LoadBinary(c, SaveBinary(b));
    GetGlobalData().m_bRunning = false;
    EXPECT_EQ(c.ButtonKind, CDrawButton::radio);
    EXPECT_EQ(c.LogicalRect.right, 95);
    EXPECT_EQ(c.Images[CDrawButton::imageUp], u"up.png");
    EXPECT_EQ(c.Images[CDrawButton::imageDisable], u"off.png");
    EXPECT_TRUE(c.BtnImageOverlap);
    EXPECT_EQ(c.CheckVariable, u"Sel");
    EXPECT_EQ(c.MechanicStyle, 3);
    EXPECT_TRUE(c.CentralZero);
    EXPECT_EQ(c.PushStyleEx2, 107);
    EXPECT_EQ(c.NumOptBtn, 3);
    EXPECT_EQ(c.CustomRadioCheckSize, 14u);
    EXPECT_EQ(c.ImpulsiveTime, 700u);
    EXPECT_TRUE(c.CommandsOnMouseMove);
    EXPECT_EQ(c.CommandsWhileDown.GetCount(), 1);
    EXPECT_EQ(c.KeyCode, 0x74);
    EXPECT_TRUE(c.EnableShortcut);
}

TEST(ButtonForm, NamesAndStylePictures) {
    CDrawButton b;
    b.ButtonKind = CDrawButton::check;
    b.ObjectNumber = 12;
    CString name;
    // The name is the kind's label with the object number joined on directly, without a space.
    b.GetName(name);
    EXPECT_EQ(name, u"Check Box12");
    // A yellow light has no pressed picture: the number below it is used.
    b.ButtonKind = CDrawButton::push;
    b.PushStyleEx2 = 5;
    b.Pressed = 1;
    EXPECT_EQ(b.GetStylePictureNumber(), 1472);
    // Checked has its own picture, so the same style moves from 1472 to 1473 once it is no longer
    // pressed.
    b.Pressed = 0;
    b.Checked = 1;
    EXPECT_EQ(b.GetStylePictureNumber(), 1473);
    // With this mechanic the picture follows Position. Checked is still 1 from above, yet position
    // 0 gives 1472 and not the checked picture 1473.
    b.MechanicStyle = 3;
    b.CentralZero = true;
    b.Position = 0;
    EXPECT_EQ(b.GetStylePictureNumber(), 1472);
    b.Position = 1;
    EXPECT_EQ(b.GetStylePictureNumber(), 1471);
}

// A rename reaches the variables inside the variable commands, the check
// variable and the pictures; an empty new name keeps the old one, and a
// command without variables stays as it was.
TEST(ButtonForm, RenamesReachTheCommandsVariablesAndThePictures) {
    // The button stores its commands as XML text, so the command is built with one interpreter,
    // stored by GetXML and parsed again by a second one after the rename.
    CCommandInterpreter write;
    write.SetCommandType(enum_ct_variable);
    VariableCommandArgs args;
    args.variable = u"Old";
    args.secondVariable = u"Kept";
    write.SetVariableCommand(args);
    CDrawButton b;
    b.Commands.AddTail(write.GetXML());
    b.CommandsOnDown.AddTail(Command(u"screen"));
    b.CheckVariable = u"Check";
    b.Images[1] = u"up.bmp";
    CMapStringToString names;
    names.SetAt(u"Old", u"New");
    names.SetAt(u"Kept", u"");
    names.SetAt(u"Check", u"Checked");
    b.ReplaceVariableNames(names);
    CCommandInterpreter read(b.Commands.GetHead().GetString(), nullptr);
    VariableCommandArgs back;
    read.GetVariableCommand(back);
    EXPECT_EQ(back.variable, CString(u"New"));
    EXPECT_EQ(back.secondVariable, CString(u"Kept"));
    EXPECT_EQ(b.CheckVariable, CString(u"Checked"));
    // The rename goes through the press list as well; a command without variables must come out
    // with the identical text, not merely an equivalent one.
    EXPECT_EQ(b.CommandsOnDown.GetHead(), Command(u"screen"));

    CMapStringToString texts;
    texts.SetAt(u"up.bmp", u"up_de.bmp");
    // Pictures are renamed by this second call with its own map, from old text to new text; the
    // map of variable names above has no entry for them.
    b.ReplaceTextStrings(texts);
    EXPECT_EQ(b.Images[1], CString(u"up_de.bmp"));
}

TEST(ButtonPaint, KindsMatchTheirGoldenPictures) {
    struct Case {
        const char* name;
        std::function<void(CDrawButton&)> setup;
    };
    const Case cases[] = {
        {"button_check_checked",
         [](CDrawButton& b) {
             b.ButtonKind = CDrawButton::check;
             b.Checked = 1;
             b.Text = u"Pump";
         }},
        {"button_radio_labels",
         [](CDrawButton& b) {
             b.ButtonKind = CDrawButton::radio;
             b.NumOptBtn = 3;
             b.RadioCheckSize = 3;
             b.CustomRadioCheckSize = 14;
             // Three parts, separated by bars, match the three options set in NumOptBtn.
             b.Text = u"Mode|Auto|Hand";
             // For a radio group Checked is the number of the chosen option counted from zero, so
             // 1 marks the second one.
             b.Checked = 1;
         }},
        {"button_groupbox",
         [](CDrawButton& b) {
             b.ButtonKind = CDrawButton::groupbox;
             b.Text = u"Line";
         }},
        {"button_pushed_disabled",
         [](CDrawButton& b) {
             b.Text = u"Stop";
             b.Pressed = 1;
             b.Enabled = 0;
         }},
        {"button_hotregion", [](CDrawButton& b) { b.ButtonKind = CDrawButton::hotregion; }},
    };
    for (const Case& c : cases) {
        testgdi::Canvas canvas(120, 80);
        canvas.FillWhite();
        CDrawButton b(RECT{10, 10, 110, 70});
        LOGFONTW font{};
        // A negative height asks for the height of the characters, not of the whole cell. Face and
        // size are fixed here because the golden picture depends on both.
        font.lfHeight = -12;
        const char16_t face[] = u"DejaVu Sans";
        // The array includes its terminating zero, so the copy ends the name as well: 12 units,
        // well within the 32 of lfFaceName.
        std::copy(std::begin(face), std::end(face), font.lfFaceName);
        b.SetLogFont(font);
        b.Brush = LOGBRUSH{BS_SOLID, 0xE0E0E0, 0};
        b.Pen.lopnColor = 0x202020;
        // The setup comes after the common font and colours, so a case may replace them, and
        // before RecalcPosition, so that the layout is worked out from the final kind and options.
        c.setup(b);
        b.RecalcPosition(nullptr, FALSE);
        b.Draw(canvas.dc);
        EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, std::string("drawing/") + c.name), "") << c.name;
    }
}

// The caption's ink stands in the middle of the face, for a screen file's
// caption without an anchor (centred, no single-line flag) and for a
// single-line anchor whose caption is wrapped to two lines.
TEST(ButtonPaint, CaptionsStandInTheMiddleOfTheFace) {
    const struct {
        const char* what;
        const char16_t* text;
        int lines;
    } cases[] = {
        {"no anchor", u"<text font-family=\"DejaVu Sans\" font-size=\"9\">Start</text>", 1},
        {"middle, wrapped",
         u"<text font-family=\"DejaVu Sans\" font-size=\"9\" text-anchor=\"middle\">Start the pump</text>", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto object = LoadXML(ButtonXML(u"normal", u">0", c.text));
        CDrawButton* b = AsButton(object);
        ASSERT_TRUE(b);
        // The rectangle from the XML is replaced by one that fills the canvas exactly, which puts
        // the middle of the face at row 30.
        b->LogicalRect = RECT{0, 0, 80, 60};
        // A light fill and a white canvas keep pure black for lines and letters, so the scan below
        // can take a pixel value of 0 as ink.
        b->Brush = LOGBRUSH{BS_SOLID, 0xE0E0E0, 0};
        b->Pen.lopnColor = 0x000000;
        b->RecalcPosition(nullptr, FALSE);
        testgdi::Canvas canvas(80, 60);
        canvas.Fill(0xFFFFFF);
        b->Draw(canvas.dc);
        // Rows with black ink inside the face (the frame lines are left out).
        int top = -1, bottom = -1, bands = 0;
        bool inBand = false;
        // The scan keeps 12 rows away from the top and bottom and 14 columns from the sides; a
        // frame line inside this area would count as ink and spoil both the middle and the number
        // of bands.
        for (int y = 12; y < 48; ++y) {
            bool ink = false;
            for (int x = 14; x < 66 && !ink; ++x) ink = canvas.Rgb(x, y) == 0;
            if (ink && top < 0) top = y;
            if (ink) bottom = y;
            // A band starts where an inked row follows an empty one. Ink in rows 18 to 26 and 33
            // to 41 makes two bands, so the count equals the number of text lines as long as an
            // empty row lies between them.
            if (ink && !inBand) ++bands;
            inBand = ink;
        }
        // Without any ink top stays -1, and the middle computed below would mean nothing, so the
        // test stops here and prints the picture.
        ASSERT_GE(top, 0) << canvas.Picture(0);
        // The middle is taken between the first and last inked rows, whatever the number of lines:
        // rows 18 and 41 give 29.5. Three rows of play leave room for letters that don't fill the
        // line's height evenly.
        EXPECT_NEAR((top + bottom) / 2.0, 30, 3) << canvas.Picture(0);
        EXPECT_EQ(bands, c.lines) << canvas.Picture(0);
    }
}

// ---- run time ------------------------------------------------------------------------------

namespace {

// Fixture for a button that runs on the test screen. A test calls Make, changes the settings it
// needs, calls Start and then sends mouse or key events; settings belong between Make and Start
// because Start lays the button out and starts it with what it finds.
class ButtonRun : public ControlTest {
protected:
    // A second call destroys the button made before, so a test that loops has to stop the running
    // one first.
    CDrawButton& Make(int kind = CDrawButton::push) {
        button = std::make_unique<CDrawButton>(RECT{0, 0, 90, 30});
        button->ButtonKind = kind;
        button->SetScreen(&screen);
        return *button;
    }
    void Start() {
        // The layout must exist before the button runs: a radio group's RowHeight, for one, is
        // what turns a mouse position into an option.
        button->RecalcPosition(nullptr, FALSE);
        button->StartRuntime(TRUE);
    }
    void TearDown() override {
        // The button holds a pointer to the fixture's screen, so it is stopped and destroyed
        // before the base class tears its part down. The pointer is null when a test never called
        // Make.
        if (button) button->StopRuntime();
        button.reset();
        ControlTest::TearDown();
    }
    // One whole mouse gesture: the move to the release point comes before the release, as with a
    // real mouse, so press and release may lie in different places. The closing Tick lets a
    // variable written by the gesture reach the button's look before the test reads it.
    void Click(POINT down, POINT up) {
        button->OnLButtonDown(0, down);
        button->OnMouseMove(0, up);
        button->OnLButtonUp(0, up);
        Tick();
    }
    std::vector<std::u16string>& Ran() { return TheWorld().ran; }
    std::unique_ptr<CDrawButton> button;
};

}  // namespace

TEST_F(ButtonRun, CommandListsRunAtPressAndRelease) {
    struct Case {
        const char* what;
        bool onMouseDown;
        POINT release;
        std::vector<std::u16string> ran;
    };
    // CommandsOnMouseDown exchanges the two moments: the list Commands then runs at the press and
    // CommandsOnDown at the release, hence "up" before "down". In the last case x = 200 lies
    // beyond the button's width of 90.
    const Case cases[] = {
        {"press list then release list", false, {40, 15}, {u"down", u"up"}},
        {"swapped moments", true, {40, 15}, {u"up", u"down"}},
        {"released outside: no release list", false, {200, 15}, {u"down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list belongs to the shared world and not to the button, so entries of the case
        // before would still be in it.
        Ran().clear();
        CDrawButton& b = Make();
        b.Commands.AddTail(Command(u"up"));
        b.CommandsOnDown.AddTail(Command(u"down"));
        b.CommandsOnMouseDown = c.onMouseDown;
        Start();
        Click({40, 15}, c.release);
        EXPECT_EQ(Ran(), c.ran);
        // The next Make destroys this button, and TearDown stops just the last one. That last one
        // is therefore stopped twice, which StopRuntime has to bear.
        button->StopRuntime();
    }
}

TEST_F(ButtonRun, RepeatListRunsWhileHeld) {
    CDrawButton& b = Make();
    b.CommandsWhileDown.AddTail(Command(u"again"));
    b.ImpulsiveTime = 20;
    Start();
    b.OnLButtonDown(0, POINT{10, 10});
    // The press itself runs nothing from this list; the first run comes with the timer, so
    // messages have to be pumped before anything shows.
    EXPECT_TRUE(Ran().empty());
    // Three runs show that the timer repeats and doesn't fire just once. The 3000 is an upper
    // limit; the wait ends as soon as the condition holds.
    EXPECT_TRUE(PumpUntil([&] { return Ran().size() >= 3; }, 3000));
    b.OnLButtonUp(0, POINT{10, 10});
    // Taken after the release, since more than three runs may have happened by then.
    const size_t count = Ran().size();
    EXPECT_EQ(b.TimerId, 0u);
    MSG msg;
    // Three periods of 20 ms pass before the queue is emptied. Timer messages arrive only through
    // the queue, so without the loop below a timer still alive would go unnoticed.
    Sleep(60);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(Ran().size(), count);
}

TEST_F(ButtonRun, OnOffToggleFollowsTheVariableBit) {
    CDBVariableObj* word = AddVariable(u"Word", enum_VAR_TYPE_WORD);
    CDrawButton& b = Make(CDrawButton::check);
    b.MechanicStyle = CDrawButton::mechOnOff;
    // The suffix picks a single bit of the word: bit 3 has the value 8, which is what the first
    // click writes and the second takes away.
    b.CheckVariable = u"Word.3";
    Start();
    Click({40, 15}, {40, 15});
    EXPECT_EQ(Read(word), 8.0);
    EXPECT_EQ(b.Checked, 1);
    Click({40, 15}, {40, 15});
    EXPECT_EQ(Read(word), 0.0);
    // The look follows the variable, not the press.
    Write(word, 8);
    Tick();
    EXPECT_EQ(b.Checked, 1);
    // A checked button with commands blocked still toggles.
    b.DisableCommandsOnCheckedState = true;
    b.Commands.AddTail(Command(u"blocked"));
    // The button is started again so that StartRuntime sees both the new flag and the new command;
    // with a command the running button hadn't taken in, an empty run list would show nothing.
    b.StopRuntime();
    Start();
    Click({40, 15}, {40, 15});
    EXPECT_TRUE(Ran().empty());
    // The word held 8, so the button was checked when clicked: its command was held back, yet the
    // bit was still cleared.
    EXPECT_EQ(Read(word), 0.0);
}

TEST_F(ButtonRun, ImpulsesEndAtReleaseOrAfterTheirTime) {
    CDBVariableObj* pulse = AddVariable(u"Pulse", enum_VAR_TYPE_BIT);
    CDrawButton& b = Make();
    b.MechanicStyle = CDrawButton::mechImpulsive;
    b.CheckVariable = u"Pulse";
    // ImpulsiveTime keeps its constructed value in this first half, where the impulse lasts
    // exactly as long as the button is held.
    Start();
    b.OnLButtonDown(0, POINT{10, 10});
    EXPECT_EQ(Read(pulse), 1.0);
    b.OnLButtonUp(0, POINT{10, 10});
    EXPECT_EQ(Read(pulse), 0.0);

    // The time is changed on a stopped button, then it starts anew. Now the impulse must last its
    // 40 ms even when the release comes at once.
    b.StopRuntime();
    b.ImpulsiveTime = 40;
    Start();
    b.OnLButtonDown(0, POINT{10, 10});
    b.OnLButtonUp(0, POINT{10, 10});
    EXPECT_EQ(Read(pulse), 1.0);  // released early: the timer ends the impulse
    // The bit is reset by a timer, so it falls only while messages are being pumped.
    EXPECT_TRUE(PumpUntil([&] { return Read(pulse) == 0.0; }, 3000));
}

TEST_F(ButtonRun, RadioGroupWritesTheOptionReleasedOn) {
    CDBVariableObj* sel = AddVariable(u"Sel", enum_VAR_TYPE_SIGNWORD);
    CDrawButton& b = Make(CDrawButton::radio);
    b.LogicalRect = RECT{0, 0, 90, 30};
    b.NumOptBtn = 3;
    b.CheckVariable = u"Sel";
    Start();
    // The height of 30 shared by three options gives rows of 10, so y = 25 is option 2, y = 15
    // option 1 and y = 5 option 0. The clicks below rely on this, which is why a different height
    // ends the test.
    ASSERT_EQ(b.RowHeight, 10);
    Click({5, 25}, {5, 25});
    EXPECT_EQ(Read(sel), 2.0);
    // The variable already holds 2 from the click before, so this checks that option 1, where the
    // press began, isn't left behind in it.
    Click({5, 15}, {5, 25});  // pressed on 1, released on 2
    EXPECT_EQ(Read(sel), 2.0);
    Click({5, 5}, {5, 5});
    EXPECT_EQ(Read(sel), 0.0);
    EXPECT_EQ(b.Checked, 0);
}

TEST_F(ButtonRun, ThreePositionSwitch) {
    CDBVariableObj* pos = AddVariable(u"Pos", enum_VAR_TYPE_SIGNWORD);
    CDrawButton& b = Make();
    b.MechanicStyle = CDrawButton::mechTristateHor;
    b.CheckVariable = u"Pos";
    Start();
    // Starting from 0, each click moves one position on and wraps after the last: 1, 2, then 0
    // again.
    for (double expected : {1.0, 2.0, 0.0}) {
        Click({45, 15}, {45, 15});  // a click steps wherever it is
        EXPECT_EQ(Read(pos), expected);
    }
    // A width of 90 makes thirds of 30: x = 5 lies in the left one and x = 85 in the right one.
    // The drag goes straight from position 0 to 2 without stopping at 1.
    Click({5, 15}, {85, 15});  // dragged from the left third to the right third
    EXPECT_EQ(Read(pos), 2.0);
    Write(pos, 0);
    // The button must take over position 0 first, since the zone in which a drag may begin depends
    // on the current position.
    Tick();
    // At position 0 the drag has to begin in the left third. This one begins at x = 85, so the
    // variable keeps its 0.
    Click({85, 15}, {45, 15});  // began outside the current position's zone
    EXPECT_EQ(Read(pos), 0.0);
    Write(pos, 7);
    Tick();
    // A value above the last position is held at 2.
    EXPECT_EQ(b.Position, 2);
    Write(pos, 300);
    Tick();
    // The value is limited to 255; keeping just its low byte would give 300 - 256 = 44.
    EXPECT_EQ(b.Checked, 255);
}

TEST_F(ButtonRun, ShortcutNeedsItsExactModifiers) {
    CDrawButton& b = Make();
    b.Commands.AddTail(Command(u"key"));
    b.KeyCode = 0x74;
    b.VirtualKey = 1;
    b.EnableShortcut = true;
    Start();
    // Feeds a made-up key message to the table of held keys, so the test sets the modifiers itself
    // and doesn't depend on a keyboard.
    auto key = [](UINT vk, bool down) {
        MSG m{};
        m.message = down ? WM_KEYDOWN : WM_KEYUP;
        m.wParam = vk;
        plat::ui::TrackKeyState(m);
    };
    // The shortcut is set up for Ctrl with the key, so this first press runs the command, and the
    // count stays at 1 from here on.
    key(VK_CONTROL, true);
    b.OnKeyDown(0x74, 1, 0);
    EXPECT_EQ(Ran().size(), 1u);
    // Ctrl is still down, so the refusal comes from the additional Shift alone.
    key(VK_SHIFT, true);
    b.OnKeyDown(0x74, 1, 0);
    EXPECT_EQ(Ran().size(), 1u);
    // Both keys are let go for the case without modifiers, and also because the table of held keys
    // isn't part of this button and would carry them into later tests.
    key(VK_SHIFT, false);
    key(VK_CONTROL, false);
    b.OnKeyDown(0x74, 1, 0);
    EXPECT_EQ(Ran().size(), 1u);
}

namespace {
// An object whose access check refuses, as for a user below its level.
class CLockedButton : public CDrawButton {
public:
    // Counting the calls lets the test tell a refused press from one that never reached the check;
    // both would leave the variable and the run list untouched.
    BOOL CheckAccess(BOOL, const CDrawUser*) override {
        ++asked;
        return FALSE;
    }
    int asked = 0;
};
}  // namespace

TEST_F(ButtonRun, AccessRefusedWritesAndRunsNothing) {
    CDBVariableObj* word = AddVariable(u"Run", enum_VAR_TYPE_BIT);
    // This button is a local and not the fixture's, so TearDown doesn't know it: the test sets its
    // screen, lays it out, starts it and stops it by hand.
    CLockedButton locked;
    locked.SetScreen(&screen);
    locked.MechanicStyle = CDrawButton::mechOnOff;
    locked.CheckVariable = u"Run";
    locked.Commands.AddTail(Command(u"locked"));
    // The press comes from the space bar here, which is meant for the button that has the focus.
    locked.HasFocus = 1;
    locked.RecalcPosition(nullptr, FALSE);
    locked.StartRuntime(TRUE);
    locked.OnKeyDown(VK_SPACE, 1, 0);
    EXPECT_EQ(locked.asked, 1);
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(Read(word), 0.0);
    locked.StopRuntime();

    // The variable's own write level: a user without its bit changes nothing.
    word->AccessLevelWrite = 0x4;
    TheWorld().passwords = true;
    // The user's bits are compared with the variable's level: 0x1 and 0x4 share no bit, so the
    // write is refused. With 0x4 further down they do, and the same click goes through.
    TheWorld().userMask = 0x1;
    CDrawButton& b = Make(CDrawButton::check);
    b.MechanicStyle = CDrawButton::mechOnOff;
    b.CheckVariable = u"Run";
    Start();
    Click({40, 15}, {40, 15});
    EXPECT_EQ(Read(word), 0.0);
    // The button isn't restarted between the two clicks, so the user's rights have to be looked up
    // when the click writes and not once at the start.
    TheWorld().userMask = 0x4;
    Click({40, 15}, {40, 15});
    EXPECT_EQ(Read(word), 1.0);
}

// Style pictures by style and state in one picture: an emergency button, a
// lit light, a pressed light (its normal picture), a pressed round button,
// a checked square, a three-position selector at its last position and a
// wide rectangle.
TEST(ButtonPaint, StylePicturesMatchTheirGolden) {
    // Has to come before the first Draw, which needs the registered style pictures.
    RegisterControlPictures();
    struct Case {
        BYTE style;
        BYTE pressed, checked;
        int mechanic, position;
    } cases[] = {{2, 0, 0, 0, 0},  {5, 0, 1, 0, 0},   {6, 1, 0, 0, 0}, {13, 1, 0, 0, 0},
                 {21, 0, 1, 0, 0}, {107, 0, 0, 3, 2}, {33, 0, 0, 0, 0}};
    testgdi::Canvas canvas(280, 70);
    canvas.FillWhite();
    int x = 0;
    for (const Case& c : cases) {
        const int w = c.style == 33 ? 64 : 36;
        // Each button begins 2 pixels into its cell and x moves on by the width plus 4, which
        // leaves 4 pixels between neighbours: the narrow ones start at 2, 42, 82 and so on.
        CDrawButton b(RECT{x + 2, 10, x + 2 + w, 46});
        b.PushStyleEx2 = c.style;
        b.Pressed = c.pressed;
        b.Checked = c.checked;
        b.MechanicStyle = c.mechanic;
        b.Position = c.position;
        b.Brush = LOGBRUSH{BS_SOLID, 0xE0E0E0, 0};
        // The null pen draws no frame, so the golden shows the style pictures without lines around
        // them.
        b.Pen = LOGPEN{PS_NULL, {0, 0}, 0};
        b.RecalcPosition(nullptr, FALSE);
        b.Draw(canvas.dc);
        x += w + 4;
    }
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/button_style_pictures"), "");
}
