// The change path through the screen interface, and alias replacement.
#include "platform/platform.h"

#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/core/AliasText.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// Records what reaches the object's run time.
class CountingRect : public CDrawRect {
public:
    // Notes the variable and then lets the rectangle do its usual work, so recording does not
    // change the behaviour under test.
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override {
        applied.push_back(variable);
        return CDrawRect::OnVariableValueChanged(variable);
    }
    std::vector<CDBVariableObj*> applied;
};

// Makes distinct addresses such as 0x1000 and 0x2000 with no variable behind them. They serve as
// identities only: code on this path that read through one would fail. None equals null or the -1
// used for a refresh.
CDBVariableObj* FakeVariable(int n) { return reinterpret_cast<CDBVariableObj*>(static_cast<uintptr_t>(0x1000 * n)); }

}  // namespace

TEST(DrawRuntime, VariableChangesReachTheObjectOncePerBatch) {
    FakeScreen screen;
    CountingRect object;
    object.SetScreen(&screen);
    object.StartRuntime(TRUE);
    // Without links the object ignores notifications.
    object.OnVariableChanged(FakeVariable(1), nullptr);
    EXPECT_TRUE(screen.TakeQueue().empty());

    // From here on the object has somewhere to collect changes, and notifications are no longer
    // ignored.
    object.EnsurePendingChanges();
    // The notifications come from a second thread, as the change path must allow. Variable 1 is
    // reported three times and variable 2 once, yet the screen gets the object once and the object
    // gets each variable once, in the order first reported.
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) object.OnVariableChanged(FakeVariable(1), nullptr);
        object.OnVariableChanged(FakeVariable(2), nullptr);
    });
    // The queue is read only after the thread has ended, so all four notifications are in.
    other.join();
    std::vector<CDrawObj*> queued = screen.TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], &object);
    EXPECT_FALSE(object.ProcessPendingChanges());
    ASSERT_EQ(object.applied.size(), 2u);
    EXPECT_EQ(object.applied[0], FakeVariable(1));
    EXPECT_EQ(object.applied[1], FakeVariable(2));

    // A later change queues the object again; an empty tick refreshes with -1.
    object.OnVariableChanged(FakeVariable(3), nullptr);
    EXPECT_EQ(screen.TakeQueue().size(), 1u);
    // Cleared so that the two calls below can be counted alone: the first hands over variable 3,
    // the second finds nothing pending and passes -1.
    object.applied.clear();
    object.ProcessPendingChanges();
    object.ProcessPendingChanges();
    ASSERT_EQ(object.applied.size(), 2u);
    EXPECT_EQ(object.applied[1], reinterpret_cast<CDBVariableObj*>(-1));
    object.StopRuntime();
}

TEST(DrawRuntime, AliasesFromObjectGroupAndScreenTables) {
    FakeScreen screen;
    screen.aliases[u"Tank"] = u"ScreenTank";
    screen.aliases[u"Line"] = u"L2";
    screen.aliases[u"Empty"] = u"";
    CDrawGroup group(RECT{0, 0, 10, 10});
    group.SetScreen(&screen);
    group.EnsureAliases().SetAt(u"Pump", u"P7");
    auto* object = new CDrawRect(RECT{0, 0, 5, 5});
    // The screen was given to the group, not to this object, so the object reaches the group's
    // table and the screen's aliases through its parent.
    group.AddChild(object);
    object->EnsureAliases().SetAt(u"Tank", u"T1");
    object->EnsureAliases().SetAt(u"Skip", u"");
    object->EnsureAliases().SetAt(u"None", u"(null)");

    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    // The search runs from the object to its group to the screen, and the first table that knows
    // the name decides. A name that none of them knows keeps its marks, so the text stays
    // recognisable.
    const Case cases[] = {
        {u"<<Tank>>.Level", u"T1.Level"},  // the object's table wins over the screen's
        {u"<<Pump>>:Speed", u"P7:Speed"},  // the group's table
        {u"<<Line>>_<<Tank>>", u"L2_T1"},  // the screen's table
        {u"&lt;&lt;Tank&gt;&gt;", u"T1"},  // escaped marks
        {u"A<<None>>B", u"AB"},  // "(null)" is empty
        {u"<<Unknown>>x", u"<<Unknown>>x"},  // unknown stays
        {u"<<Open", u"<<Open"},  // never closed
        {u"plain", u"plain"},
    };
    for (const Case& c : cases) {
        // Replacement changes the text in place, so each row works on its own copy.
        CString text = c.text;
        object->ReplaceAliases(text, FALSE);
        EXPECT_EQ(text, c.expected) << CString(c.text).Str().size();
    }
    // A screen alias is recorded for its users; an object alias is not.
    EXPECT_EQ(screen.aliasUsers.count(u"Tank"), 0u);
    // "Line" was found in the screen's table and so has a recorded user; "Tank" was answered by
    // the object's own table before the screen was asked.
    EXPECT_EQ(screen.aliasUsers.count(u"Line"), 1u);
}

TEST(DrawRuntime, SelfNamingAliasEnds) {
    CDrawRect object(RECT{0, 0, 5, 5});
    // The value is its own mark, so replacing it over and over would never finish. The call must
    // return, and the text ends as it began.
    object.EnsureAliases().SetAt(u"A", u"<<A>>");
    CString text = u"<<A>>";
    object.ReplaceAliases(text, FALSE);
    EXPECT_EQ(text, u"<<A>>");
}

TEST(DrawRuntime, WholeNamesOnlyAreReplaced) {
    struct Case {
        const char16_t* text;
        const char16_t* name;
        const char16_t* value;
        const char16_t* expected;
        int count;
    };
    // A match counts only when no character of a name adjoins it. Digits and letters continue a
    // name, as in Tank2 and MyTank, and so does the dot, which keeps Tank.Level whole; +, / and
    // brackets end it. The value goes in as it is, colon included.
    const Case cases[] = {
        {u"Tank+1", u"Tank", u"T1", u"T1+1", 1},
        {u"Tank2+Tank", u"Tank", u"T1", u"Tank2+T1", 1},
        {u"MyTank*(Tank-1)", u"Tank", u"T1", u"MyTank*(T1-1)", 1},
        {u"Tank.Level/Tank", u"Tank", u"T1", u"Tank.Level/T1", 1},
        {u"(Tank)", u"Tank", u"Line:Level", u"(Line:Level)", 1},
        {u"TankTank", u"Tank", u"x", u"TankTank", 0},
        {u"", u"Tank", u"x", u"", 0},
    };
    for (const Case& c : cases) {
        CString text = c.text;
        // The function returns the number of replacements and rewrites the text, so both are
        // checked; 0 goes with an unchanged text.
        EXPECT_EQ(ReplaceWholeName(text, c.name, c.value), c.count) << CString(c.text).Str().size();
        EXPECT_EQ(text, c.expected);
    }
}

TEST(DrawRuntime, HiddenObjectIsNotInvalidatedAgain) {
    FakeScreen screen;
    CDrawRect object(RECT{0, 0, 5, 5});
    object.SetScreen(&screen);
    object.SetVisible(TRUE);
    EXPECT_TRUE(screen.hints.empty());  // already visible: nothing
    object.SetVisible(FALSE);
    EXPECT_FALSE(object.IsVisible());
    EXPECT_FALSE(screen.hints.empty());
    // Layer 33 on a screen with only layer bit 0: visible.
    object.Layer = 33;
    // The mask of shown layers is now 1, which has the lowest bit alone.
    screen.layers = 1;
    object.UpdateVisibility(FALSE);
    EXPECT_TRUE(object.IsVisible());
    // Layer 2 has its own bit in the mask, and that bit is not set, so the object is hidden.
    object.Layer = 2;
    object.UpdateVisibility(FALSE);
    EXPECT_FALSE(object.IsVisible());
}

TEST(DrawRuntime, ExternalSettingsStayInTheDataFolder) {
    testutil::ScopedDataRoot root("drawing");
    std::filesystem::create_directories(root.Path() + "/data");
    FakeScreen screen;
    screen.dataPath = u"\\data\\";
    CDrawRect object(RECT{1, 2, 30, 40});
    object.SetScreen(&screen);
    object.Name = u"Valve";
    object.Text = u"Open";
    object.ExtFile = u"valve";
    // The file is named by ExtFile with .sxml added and lies in the screen's data folder, here
    // data/valve.sxml below the root.
    ASSERT_TRUE(object.SaveExtSettings());
    EXPECT_TRUE(std::filesystem::exists(root.Path() + "/data/valve.sxml"));

    CDrawRect other(RECT{5, 5, 9, 9});
    other.SetScreen(&screen);
    other.Name = u"Other";
    other.ExtFile = u"valve";
    ASSERT_TRUE(other.LoadExtSettings());
    EXPECT_EQ(other.Text, u"Open");
    EXPECT_EQ(other.Name, u"Other");  // the file never renames the object
    EXPECT_EQ(other.LogicalRect.right, 9);  // nor moves it

    // Four ways out of the data folder: straight up, up by way of a subfolder, a path from the
    // root, and a drive letter. The third names the very file saved above and is still refused, so
    // the form of the path decides, not whether the file exists.
    for (const char16_t* outside : {u"..\\valve", u"sub\\..\\..\\valve", u"\\data\\valve", u"C:\\valve"}) {
        other.ExtFile = outside;
        EXPECT_FALSE(other.LoadExtSettings()) << CString(outside).Str().size();
        // Loading and saving must refuse alike, since saving would otherwise write outside the
        // folder.
        EXPECT_FALSE(other.SaveExtSettings());
    }
    // From the data folder, the first two paths lead to this place, one level up; its absence
    // shows that the refused saves wrote nothing there.
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "/valve.sxml"));
}
