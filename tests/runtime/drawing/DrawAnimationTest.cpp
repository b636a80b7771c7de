// The filling animation: its stored forms, and the extended-fill level
// following a variable of a running database.
#include "platform/platform.h"

#include "platform/com/ComPtr.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/common/StoredForms.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testutil::LoadXMLAs;
using testutil::SaveBinary;
using testutil::SaveXML;
using testutil::TryLoadBinary;

class DrawAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDrawObjectKinds();
        GetGlobalData().m_bRunning = true;
    }
};

// Gives the object a filling with a fixed low end of 10 and a maximum taken from LevelMax. VarLL
// stays empty, so Low remains in force, while High = 50 gives way to the variable once that is
// linked.
void SetFilling(CDrawObj& object, const CString& level) {
    object.Dynamics = new CDynamicDrawObj(&object);
    auto& fc = object.Dynamics->FC;
    fc.enabled = true;
    fc.VarL = level;
    fc.VarLH = u"LevelMax";
    fc.Type = 4;
    fc.Low = 10;
    fc.High = 50;
}

void ExpectFilling(CDrawObj& object) {
    // An ASSERT in a helper returns only from the helper. It prevents the null access below, but
    // the calling test goes on.
    ASSERT_NE(object.Dynamics, nullptr);
    const auto& fc = object.Dynamics->FC;
    EXPECT_TRUE(fc.enabled);
    EXPECT_EQ(fc.VarL, u"Level");
    EXPECT_EQ(fc.VarLH, u"LevelMax");
    EXPECT_TRUE(fc.VarLL.IsEmpty());
    EXPECT_EQ(fc.Type, 4);
    EXPECT_EQ(fc.Low, 10);
    EXPECT_EQ(fc.High, 50);
}

}  // namespace

TEST_F(DrawAnimation, FillingSettingsSurviveXmlAndBinary) {
    CDrawRect source;
    SetFilling(source, u"Level");
    const CString xml = SaveXML(source);
    // Loading starts its search for animation settings at "Visible", so that element must be
    // written even though its own value is 0.
    EXPECT_GE(xml.Find(u"<Visible>0</Visible>"), 0) << xml.ToUtf8();
    EXPECT_GE(xml.Find(u"Format=\"x\""), 0) << xml.ToUtf8();
    auto fromXml = LoadXMLAs<CDrawRect>(xml);
    ExpectFilling(*fromXml);

    CDrawRect fromBinary;
    ASSERT_TRUE(TryLoadBinary(fromBinary, SaveBinary(source)));
    ExpectFilling(fromBinary);

    // Copies carry their own settings.
    std::unique_ptr<CDrawObj> copy(source.Clone(nullptr));
    ExpectFilling(*copy);
    // The values alone could match through a shared pointer, so the addresses are compared as
    // well.
    EXPECT_NE(copy->Dynamics, source.Dynamics);

    // The animation elements are looked up from "Visible" on: an "FC" before it is not seen.
    auto early = LoadXMLAs<CDrawRect>(u"<obj><type x=\"0\" y=\"0\" width=\"10\" height=\"10\">rect</type><Name>A</Name>"
                                      u"<FC VarL=\"Level\">1</FC><Visible>0</Visible></obj>");
    EXPECT_EQ(early->Dynamics, nullptr);

    // An object without animation settings saves none and loads none.
    CDrawRect plain;
    plain.Dynamics = new CDynamicDrawObj(&plain);
    EXPECT_EQ(SaveXML(plain).Find(u"Visible"), -1);
    CDrawRect plainBack;
    ASSERT_TRUE(TryLoadBinary(plainBack, SaveBinary(plain)));
    EXPECT_EQ(plainBack.Dynamics, nullptr);
}

TEST_F(DrawAnimation, CutAnimationBlockIsRefused) {
    CDynamicDrawObj source;
    source.FC.enabled = true;
    source.FC.VarL = u"Level";
    const std::vector<BYTE> bytes = SaveBinary(source);
    CDynamicDrawObj whole;
    // The complete stream has to load first; otherwise the refusals in the loop could come from a
    // form that never loads at all.
    ASSERT_TRUE(TryLoadBinary(whole, bytes));
    EXPECT_EQ(whole.FC.VarL, u"Level");
    // Tries every proper prefix, from no bytes at all up to one byte short of the full form.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CDynamicDrawObj target;
        EXPECT_FALSE(TryLoadBinary(target, std::vector<BYTE>(bytes.begin(), bytes.begin() + cut))) << cut;
    }
}

namespace {

// A screen that resolves the names in a running database.
class DatabaseScreen : public FakeScreen {
public:
    explicit DatabaseScreen(testutil::CTestDatabase& db) : m_db(db) {}
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        // 255 selects the whole variable. This screen does not split off a bit number, so the name
        // is looked up exactly as given.
        bit = 255;
        return m_db[name.GetString()];
    }

private:
    // Only a reference, so the database has to be declared before the screen and outlive it.
    testutil::CTestDatabase& m_db;
};

// The assertion leaves only this helper, so a refused write marks the test as failed while the
// caller carries on.
void Set(CDBVariableObj* variable, double value) {
    CComVariant v(value);
    ASSERT_TRUE(variable->SetValue(&v, nullptr, FALSE));
}

}  // namespace

TEST_F(DrawAnimation, LevelFollowsTheVariable) {
    testutil::CTestDatabase db(u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                               u"<Variable><Name Type=\"8\" AreaType=\"1\">LevelMax</Name></Variable>");
    // Set before the runtime starts, so that the first case works with the range 10 to 50.
    Set(db[u"LevelMax"], 50);
    DatabaseScreen screen(db);
    CDrawRect rect(RECT{0, 0, 100, 200});
    rect.SetScreen(&screen);
    SetFilling(rect, u"Level");
    ASSERT_TRUE(rect.StartRuntime(TRUE));
    EXPECT_EQ(rect.ExtFill, 4);  // the filling direction is the animation's while linked

    struct Case {
        const char* what;
        const char16_t* variable;
        double value;
        int percent;
    };
    // The rows build on each other, since only one variable changes per row. Level is still 80
    // from the third row when the maximum moves to 150, which gives (80 - 10) / (150 - 10) = 50
    // percent. With the maximum at 5, below the low end of 10, the same level counts as full.
    const Case cases[] = {
        {"in range", u"Level", 30, 50},  // (30 - 10) / (50 - 10)
        {"below the low end", u"Level", 2, 0},
        {"above the high end", u"Level", 80, 100},
        {"maximum moves", u"LevelMax", 150, 50},  // 80 of 10..150
        {"maximum under minimum", u"LevelMax", 5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the queue before the write, so that the wait below cannot be satisfied by an
        // entry left from an earlier step.
        screen.TakeQueue();
        Set(db[c.variable], c.value);
        // The change can arrive after Set has returned, so the test polls for up to ten seconds.
        // The poll itself takes the object out of the queue, which is why its pending changes are
        // then processed by a direct call.
        ASSERT_TRUE(testutil::WaitUntil([&] { return !screen.TakeQueue().empty(); }, 10000));
        rect.ProcessPendingChanges();
        EXPECT_EQ(rect.ExtFillValue, c.percent);
    }

    // Stopped, the object no longer follows.
    rect.StopRuntime();
    screen.TakeQueue();
    Set(db[u"Level"], 20);
    rect.ProcessPendingChanges();
    EXPECT_EQ(rect.ExtFillValue, 100);
}
