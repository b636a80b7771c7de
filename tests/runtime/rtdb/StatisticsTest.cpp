// Running statistics: samples, time on, the typed minimum, maximum and
// average, and the roll-over of the day, week, month and year sets.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

using namespace rtdbtest;

namespace {

class StatisticsTest : public RecordTest {};

COleDateTime Date(int y, int m, int d, int h = 12) {
    COleDateTime t;
    t.SetDateTime(y, m, d, h, 0, 0);
    return t;
}

TEST(StatisticDataValue, SamplesKeepTypedExtremesAndTimeOn) {
    CStatisticDataValue s;
    s.SetValueType(enum_VAR_TYPE_SIGNWORD);
    VARIANT v = MakeI4(5);
    s.AddSample(v, Date(2026, 3, 2, 8));
    EXPECT_EQ(VT_I2, s.MinValue.vt);
    EXPECT_EQ(5, s.MinValue.iVal);
    EXPECT_EQ(5, s.MaxValue.iVal);
    EXPECT_EQ(5, s.AveValue.iVal);
    v = MakeI4(0);
    s.AddSample(v, Date(2026, 3, 2, 9));
    v = MakeI4(10);
    s.AddSample(v, Date(2026, 3, 2, 10));
    v = MakeI4(0);
    s.AddSample(v, Date(2026, 3, 2, 13));
    EXPECT_EQ(0, s.MinValue.iVal);
    EXPECT_EQ(10, s.MaxValue.iVal);
    EXPECT_DOUBLE_EQ(4, s.Updates);
    // On from 08:00 to 09:00 and from 10:00 to 13:00.
    EXPECT_NEAR(4.0 / 24, s.TotTimeOn.m_span, 1e-9);
    EXPECT_EQ(0.0, s.LastTimeOn.m_dt);
    s.Reset();
    EXPECT_DOUBLE_EQ(0, s.Updates);
    EXPECT_EQ(VT_I2, s.AveValue.vt);
}

TEST(StatisticDataValue, BitAverageStaysABit) {
    CStatisticDataValue s;
    s.SetValueType(enum_VAR_TYPE_BIT);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    s.AddSample(v);
    v.boolVal = VARIANT_FALSE;
    s.AddSample(v);
    EXPECT_EQ(VT_BOOL, s.AveValue.vt);
    EXPECT_EQ(VT_BOOL, s.MinValue.vt);
    EXPECT_EQ(VARIANT_FALSE, s.MinValue.boolVal);
    EXPECT_EQ(VARIANT_TRUE, s.MaxValue.boolVal);
}

struct RollCase {
    const char* what;
    COleDateTime reference, now;
    bool day, week, month, year;
};

TEST_F(StatisticsTest, PeriodSetsRestartWhenTheirPeriodIsLeft) {
    // 2026-03-03 is a Tuesday, 2026-03-04 a Wednesday.
    const RollCase cases[] = {
        {"same day", Date(2026, 3, 3, 8), Date(2026, 3, 3, 20), false, false, false, false},
        {"Tuesday to next Monday", Date(2026, 3, 3), Date(2026, 3, 9), true, true, false, false},
        {"Wednesday to Sunday", Date(2026, 3, 4), Date(2026, 3, 8), true, false, false, false},
        {"more than a week", Date(2026, 3, 4), Date(2026, 3, 12), true, true, false, false},
        {"new month", Date(2026, 3, 31), Date(2026, 4, 1), true, false, true, false},
        {"new year", Date(2026, 12, 31), Date(2027, 1, 1), true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
        v->StatisticData = true;
        ASSERT_TRUE(v->InitValue());
        VARIANT x = MakeI4(3);
        for (auto* set : v->Statistics) {
            set->AddSample(x);
            set->LastTimeReference = c.reference;
        }
        const bool expected[] = {c.day, c.week, c.month, c.year};
        EXPECT_EQ(c.day || c.week || c.month || c.year, !!v->UpdateStatisticPeriods(c.now));
        EXPECT_DOUBLE_EQ(1, v->Statistics[STAT_TOTAL]->Updates);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(expected[i] ? 0 : 1, v->Statistics[STAT_DAY + i]->Updates) << i;
    }
}

}  // namespace
