// Change notification: who hears a change (others, not a device-side writer
// its own), the filter that drops changes that changed nothing, quality-only
// changes, single-bit writes that ask to be told, and the trace entry.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

using namespace rtdbtest;

namespace {

class NotificationTest : public RecordTest {};

TEST_F(NotificationTest, ListenersHearOthersButADriverNotItsOwnWrites) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD, true, 0);
    CListener screen(u"Screen"), driver(u"Driver");
    v->SetInUse(TRUE, &screen, 0, nullptr, TRUE);
    v->SetInUse(TRUE, &driver, 1, nullptr, TRUE);
    ASSERT_TRUE(driver.IsDriverRequester());

    VARIANT x = MakeI4(5);
    ASSERT_TRUE(v->SetValue(&x, &driver, TRUE));
    EXPECT_EQ(1u, screen.heard.size());
    EXPECT_TRUE(driver.heard.empty());
    EXPECT_EQ(&driver, screen.heard[0].second);

    x = MakeI4(6);
    ASSERT_TRUE(v->SetValue(&x, &screen, FALSE));
    EXPECT_EQ(1u, driver.heard.size());
    // A kind-0 holder still hears its own write: only the driver mark filters.
    EXPECT_EQ(2u, screen.heard.size());

    v->SetInUse(FALSE, &screen, 0, nullptr, TRUE);
    v->SetInUse(FALSE, &driver, 1, nullptr, TRUE);
}

// Writers skip the listener walk of a variable nobody holds: whoever marks,
// releases, or is forgotten by a reset must be heard from or not at once.
TEST_F(NotificationTest, OnlyTheCurrentHoldersHearAChange) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DOUBLE);
    CListener a(u"A"), b(u"B");
    double next = 0;
    auto write = [&] {
        VARIANT x = MakeR8(++next);
        ASSERT_TRUE(v->SetValue(&x, nullptr, TRUE));
    };
    write();
    v->SetInUse(TRUE, &a, 0, nullptr, TRUE);
    v->SetInUse(TRUE, &b, 0, nullptr, TRUE);
    write();
    v->SetInUse(FALSE, &a, 0, nullptr, TRUE);
    write();
    v->SetInUse(FALSE, &b, 0, nullptr, TRUE);
    write();
    EXPECT_EQ(1u, a.heard.size());
    EXPECT_EQ(2u, b.heard.size());
    v->SetInUse(TRUE, &a, 0, nullptr, TRUE);
    write();
    EXPECT_EQ(2u, a.heard.size());
    v->ResetRuntimeState();
    write();
    EXPECT_EQ(2u, a.heard.size());
    v->SetInUse(TRUE, &a, 0, nullptr, TRUE);
    write();
    EXPECT_EQ(3u, a.heard.size());
    v->SetInUse(FALSE, &a, 0, nullptr, TRUE);
}

// A worker thread's write keeps its changer's description as the change
// comment; the text follows the changer, also when the same thread wrote
// another changer's text just before.
TEST_F(NotificationTest, WorkerWritesCommentWithTheirChanger) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DOUBLE);
    CDBVariableObj* w = MakeVariable(enum_VAR_TYPE_DOUBLE);
    CListener pump(u"Pump"), valve(u"Valve");
    struct Case {
        CDBVariableObj* variable;
        CPropertyBaseUpdater* changer;
        const char16_t* comment;
    };
    const Case cases[] = {
        {v, &pump, u"Object Type Pump, Test, 7"}, {v, &pump, u"Object Type Pump, Test, 7"},
        {w, &pump, u"Object Type Pump, Test, 7"}, {v, &valve, u"Object Type Valve, Test, 7"},
        {v, nullptr, u"Object Type : Unknown"},   {v, &pump, u"Object Type Pump, Test, 7"},
    };
    double next = 0;
    for (const Case& c : cases) {
        VARIANT x = MakeR8(++next);
        ASSERT_TRUE(c.variable->SetValue(&x, c.changer, TRUE));
        EXPECT_EQ(CString(c.comment), c.variable->LastChangeComment);
    }
    pump.m_name = u"Pump 2";
    VARIANT x = MakeR8(++next);
    ASSERT_TRUE(v->SetValue(&x, &pump, TRUE));
    EXPECT_EQ(CString(u"Object Type Pump 2, Test, 7"), v->LastChangeComment);
}

TEST_F(NotificationTest, UnchangedValueIsFilteredUnlessTimeStampsCount) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DOUBLE);
    CListener l;
    v->SetInUse(TRUE, &l, 0, nullptr, TRUE);
    VARIANT x = MakeR8(1.5);
    ASSERT_TRUE(v->SetValue(&x, nullptr, TRUE));
    ASSERT_EQ(1u, l.heard.size());
    COleDateTime stamp(45000.5);
    ASSERT_TRUE(v->SetValue(&x, nullptr, TRUE, nullptr, &stamp));
    EXPECT_EQ(1u, l.heard.size());
    World().timeStampNotifying = true;
    COleDateTime later(45001.5);
    ASSERT_TRUE(v->SetValue(&x, nullptr, TRUE, nullptr, &later));
    EXPECT_EQ(2u, l.heard.size());
    v->SetInUse(FALSE, &l, 0, nullptr, TRUE);
}

// A variable everyone may read is filtered in the writer's hold of the value
// lock, one with a read mask when the bracket closes: both hear the same.
TEST_F(NotificationTest, FilterAnswersAlikeWithAndWithoutAReadMask) {
    World().userLoggedOn = true;
    World().userMask = 0x5;
    for (DWORD readMask : {ACCESS_READ_EVERYONE, DWORD(0x4)}) {
        SCOPED_TRACE(readMask);
        CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DOUBLE);
        v->AccessLevelRead = readMask;
        CListener l;
        v->SetInUse(TRUE, &l, 0, nullptr, TRUE);
        const WORD good = QUALITY_GOOD, bad = QUALITY_BAD;
        struct Step {
            double value;
            const WORD* quality;
            size_t heard;
        };
        const Step steps[] = {{1, nullptr, 1}, {1, nullptr, 1}, {2, &good, 2}, {2, &bad, 3},
                              {2, &bad, 3},    {3, &bad, 4},    {3, &good, 5}};
        for (const Step& step : steps) {
            VARIANT x = MakeR8(step.value);
            ASSERT_TRUE(v->SetValue(&x, nullptr, TRUE, step.quality));
            EXPECT_EQ(step.heard, l.heard.size()) << step.value;
            EXPECT_EQ(v->Quality, v->PrevQuality);
        }
        v->SetInUse(FALSE, &l, 0, nullptr, TRUE);
    }
}

// A write to a variable nobody listens to closes no bracket, yet what it
// stored is what the first listener's filter compares with: the value and
// the quality told.
TEST_F(NotificationTest, AChangeNobodyHeardIsTheOneBeforeForTheFirstListener) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DOUBLE);
    const WORD bad = QUALITY_BAD;
    VARIANT x = MakeR8(4);
    ASSERT_TRUE(v->SetValue(&x, nullptr, TRUE, &bad));
    EXPECT_EQ(QUALITY_BAD, v->PrevQuality);
    CListener l;
    v->SetInUse(TRUE, &l, 0, nullptr, TRUE);
    x = MakeR8(4);
    ASSERT_TRUE(v->SetValue(&x, nullptr, TRUE, &bad));
    EXPECT_TRUE(l.heard.empty());
    x = MakeR8(5);
    ASSERT_TRUE(v->SetValue(&x, nullptr, TRUE, &bad));
    EXPECT_EQ(1u, l.heard.size());
    v->SetInUse(FALSE, &l, 0, nullptr, TRUE);
}

TEST_F(NotificationTest, QualityOnlyWritesNotifyOnlyARealChange) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    CListener l;
    v->SetInUse(TRUE, &l, 0, nullptr, TRUE);
    VARIANT empty;
    VariantInit(&empty);
    const WORD good = QUALITY_GOOD, bad = QUALITY_BAD;
    ASSERT_TRUE(v->SetValue(&empty, nullptr, TRUE, &good));
    EXPECT_TRUE(l.heard.empty());
    ASSERT_TRUE(v->SetValue(&empty, nullptr, TRUE, &bad));
    EXPECT_EQ(1u, l.heard.size());
    EXPECT_EQ(QUALITY_BAD, v->Quality);
    EXPECT_EQ(QUALITY_BAD, v->PrevQuality);
    ASSERT_TRUE(v->SetValue(&empty, nullptr, TRUE));
    EXPECT_EQ(1u, l.heard.size());
    v->SetInUse(FALSE, &l, 0, nullptr, TRUE);
}

TEST_F(NotificationTest, BitWriteFlagNotifiesEvenWithoutAChange) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_BYTE, true, 4);
    CListener l;
    v->SetInUse(TRUE, &l, 0, nullptr, TRUE);
    ASSERT_TRUE(v->SetBitValue(0.0, 3, nullptr, 0));
    EXPECT_TRUE(l.heard.empty());
    ASSERT_TRUE(v->SetBitValue(0.0, 3, nullptr, 1));
    EXPECT_EQ(1u, l.heard.size());
    EXPECT_EQ(3, v->NotifyIndex);
    v->SetInUse(FALSE, &l, 0, nullptr, TRUE);
}

TEST_F(NotificationTest, TracedChangeCarriesOldNewAndChanger) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_SIGNDWORD);
    v->EnableTrace = true;
    v->Group = u"Plant.Line1";
    v->TraceAddGroupCol = true;
    CListener changer(u"Pump");
    VARIANT x = MakeI4(7);
    ASSERT_TRUE(v->SetValue(&x, &changer, FALSE, nullptr, nullptr, u"operator"));
    ASSERT_EQ(1u, World().traces.size());
    const rtdb::TraceEntry& e = World().traces[0];
    EXPECT_EQ(v, e.variable);
    EXPECT_EQ(CString(u"operator"), e.user);
    EXPECT_EQ(CString(u"Object Type Pump, Test, 7"), e.comment);
    EXPECT_EQ(CString(u"Plant\\Line1"), e.group);
    EXPECT_TRUE(e.itemName.IsEmpty());
    // The same value again is no change and leaves no trace.
    x = MakeI4(7);
    ASSERT_TRUE(v->SetValue(&x, &changer, FALSE));
    EXPECT_EQ(1u, World().traces.size());
}

TEST_F(NotificationTest, StatisticsSampleEveryWriteBeforeTheFilter) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    v->StatisticData = true;
    ASSERT_TRUE(v->InitValue());
    ASSERT_NE(nullptr, v->Statistics[STAT_TOTAL]);
    for (LONG x : {4, 4, 10}) {
        VARIANT value = MakeI4(x);
        ASSERT_TRUE(v->SetValue(&value, nullptr, FALSE));
    }
    CStatisticDataValue* total = v->Statistics[STAT_TOTAL];
    EXPECT_DOUBLE_EQ(3, total->Updates);
    EXPECT_EQ(VT_UI2, total->MaxValue.vt);
    EXPECT_EQ(10, total->MaxValue.uiVal);
    EXPECT_EQ(4, total->MinValue.uiVal);
    EXPECT_EQ(6, total->AveValue.uiVal);
}

}  // namespace
