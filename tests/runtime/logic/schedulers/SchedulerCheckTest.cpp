// When schedulers fire and end: the time types, the weekly plan's bit map
// and time ranges, holidays and the enable variable, on a fixed clock.
#include "platform/platform.h"

#include "tests/runtime/logic/schedulers/SchedulerTestSupport.h"

namespace schedtest {
namespace {

using SchedulerCheck = SchedulerFixture;

TEST_F(SchedulerCheck, DayFiresOnceAtTheSetMinuteEndsAtTheNextCheckAndSurvivesARestart) {
    auto s = Make(enum_ST_DAY);
    ASSERT_TRUE(s->Start());
    CheckAt(*s, 2026, 12, 14, 8, 29, 58);
    EXPECT_EQ(Ons(), 0);
    CheckAt(*s, 2026, 12, 14, 8, 30, 0);
    EXPECT_EQ(Ons(), 1);
    EXPECT_TRUE(s->HasRunFlag(CSchedulerObject::RUN_EXECUTED));
    CheckAt(*s, 2026, 12, 14, 8, 30, 2);
    EXPECT_EQ(Offs(), 1);
    CheckAt(*s, 2026, 12, 14, 8, 30, 4);
    EXPECT_EQ(Ons(), 1) << "not twice the same day";

    // The state file keeps the firing across a restart on the same day.
    auto again = Make(enum_ST_DAY);
    ASSERT_TRUE(again->Start());
    CheckAt(*again, 2026, 12, 14, 8, 30, 10);
    EXPECT_EQ(Ons(), 1);
    CheckAt(*again, 2026, 12, 15, 8, 30, 0);
    EXPECT_EQ(Ons(), 2) << "the next day";
}

struct TimeCase {
    LONG type;
    int day;  // of December 2026: the 14th is a Monday
    int hour, minute;
    bool fires;
};

TEST_F(SchedulerCheck, WeekdayTypesFireOnlyOnTheirDay) {
    const TimeCase cases[] = {
        {enum_ST_FRIDAY, 18, 8, 30, true},    {enum_ST_FRIDAY, 17, 8, 30, false},  {enum_ST_SUNDAY, 20, 8, 30, true},
        {enum_ST_MONDAY, 14, 8, 30, true},    {enum_ST_SATURDAY, 19, 8, 30, true}, {enum_ST_SATURDAY, 19, 8, 31, false},
        {enum_ST_WEDNESDAY, 16, 8, 30, true}, {enum_ST_DAY, 16, 9, 30, false},
    };
    int index = 0;
    for (const TimeCase& c : cases) {
        Set(u"OnCount", 0);
        Set(u"OffCount", 0);
        At(2026, 12, c.day, 0, 0);
        CString name;
        name.Format(u"W%d", index++);
        auto s = Make(c.type, name);
        s->Start();
        s->StateFileName.Empty();
        CheckAt(*s, 2026, 12, c.day, c.hour, c.minute);
        EXPECT_EQ(Ons(), c.fires ? 1 : 0) << "type " << c.type << " day " << c.day;
        CheckAt(*s, 2026, 12, c.day, c.hour, c.minute, 2);
        EXPECT_EQ(Offs(), c.fires ? 1 : 0) << "type " << c.type << " ends at the next check";
    }
}

TEST_F(SchedulerCheck, MinuteAndHourFireOnEveryNewMinuteOrHour) {
    At(2026, 12, 14, 10, 0, 0);
    auto minute = Make(enum_ST_MINUTE, u"M");
    auto hour = Make(enum_ST_HOUR, u"H");
    minute->Start();
    hour->Start();
    // The last time starts one day back: the same minute and hour as now.
    CheckAt(*minute, 2026, 12, 14, 10, 0, 30);
    EXPECT_EQ(Ons(), 0);
    CheckAt(*minute, 2026, 12, 14, 10, 1, 0);
    EXPECT_EQ(Ons(), 1);
    CheckAt(*minute, 2026, 12, 14, 10, 1, 2);
    EXPECT_EQ(Offs(), 1);
    CheckAt(*minute, 2026, 12, 14, 10, 2, 0);
    EXPECT_EQ(Ons(), 2);

    CheckAt(*hour, 2026, 12, 14, 10, 59, 0);
    EXPECT_EQ(Ons(), 2);
    CheckAt(*hour, 2026, 12, 14, 11, 0, 0);
    EXPECT_EQ(Ons(), 3);
}

TEST_F(SchedulerCheck, MonthFiresInANewMonthAtTheSetTimeAndResetAllowsItAgain) {
    At(2026, 12, 14, 8, 0);
    auto s = Make(enum_ST_MONTH);
    s->Start();
    CheckAt(*s, 2026, 12, 14, 8, 30);
    EXPECT_EQ(Ons(), 0) << "the last time is in this month";
    CheckAt(*s, 2027, 1, 3, 8, 29);
    EXPECT_EQ(Ons(), 0);
    CheckAt(*s, 2027, 1, 3, 8, 30);
    EXPECT_EQ(Ons(), 1) << "the first day of the new month that reaches the set time";
    CheckAt(*s, 2027, 1, 4, 8, 30);
    EXPECT_EQ(Ons(), 1);

    // Reset ends a firing and moves the last time into the previous month.
    CheckAt(*s, 2027, 2, 1, 8, 30);
    ASSERT_EQ(Ons(), 2);
    EXPECT_EQ(Offs(), 1);
    EXPECT_TRUE(s->Reset());
    EXPECT_EQ(Offs(), 2);
    EXPECT_EQ(s->GetLastTime().GetMonth(), 1);
    CheckAt(*s, 2027, 2, 1, 8, 30, 30);
    EXPECT_EQ(Ons(), 3);
}

TEST_F(SchedulerCheck, DateFiresOnItsDayAndMonthAndWholeHolidays) {
    auto s = Make(enum_ST_DATE, u"D", 6, 0);
    s->SetTime(COleDateTime(2020, 12, 24, 6, 0, 0));
    s->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, true);
    s->Start();
    CheckAt(*s, 2026, 12, 24, 6, 0);
    EXPECT_EQ(Ons(), 1) << "any year";
    CheckAt(*s, 2026, 12, 24, 6, 1);
    EXPECT_EQ(Offs(), 1);
    ASSERT_TRUE(s->AddHoliday(COleDateTime(2000, 12, 26, 0, 0, 0)));
    CheckAt(*s, 2026, 12, 26, 15, 17);
    EXPECT_EQ(Ons(), 2) << "a holiday needs no set time";
    CheckAt(*s, 2026, 12, 26, 23, 59);
    EXPECT_EQ(Ons(), 2) << "and stays on all day";
    EXPECT_EQ(Offs(), 1);
    CheckAt(*s, 2026, 12, 27, 0, 0);
    EXPECT_EQ(Offs(), 2);
}

struct BitCase {
    int byte, bit;
    int day;  // of December 2026
    int hour, minute;
    bool active;
};

TEST_F(SchedulerCheck, PlanBitMapIsMondayFirstInQuarterHours) {
    const BitCase cases[] = {
        {0, 0, 14, 0, 0, true},     {0, 0, 14, 0, 14, true},   {0, 0, 14, 0, 15, false},
        {0, 0, 20, 0, 0, false},    {83, 7, 20, 23, 45, true}, {83, 7, 20, 23, 59, true},
        {83, 7, 19, 23, 45, false}, {12, 0, 15, 0, 0, true},   {1, 2, 14, 2, 30, true},
    };
    for (const BitCase& c : cases) {
        auto s = Make(enum_ST_PLAN, u"P");
        s->Plan[c.byte] = BYTE(1 << c.bit);
        s->Start();
        s->StateFileName.Empty();
        const double before = Ons();
        CheckAt(*s, 2026, 12, c.day, c.hour, c.minute);
        EXPECT_EQ(Ons() - before, c.active ? 1 : 0)
            << "byte " << c.byte << " bit " << c.bit << " on the " << c.day << " at " << c.hour << ":" << c.minute;
        EXPECT_TRUE(IsPlanBitSet(s->Plan, (c.byte * 8 + c.bit) / 96, (c.byte * 8 + c.bit) % 96 / 4,
                                 (c.byte * 8 + c.bit) % 4 * 15));
    }
}

TEST_F(SchedulerCheck, PlanRangesIncludeTheirEndMinuteAndSetTheirVariable) {
    auto s = Make(enum_ST_PLAN, u"R");
    s->PlanItems[0].push_back(Range(8, 0, 12, 30, u"Item", u"5"));
    s->Start();
    CheckAt(*s, 2026, 12, 14, 7, 59);
    EXPECT_EQ(Value(u"Item"), 0);
    CheckAt(*s, 2026, 12, 14, 8, 0);
    EXPECT_EQ(Value(u"Item"), 5);
    EXPECT_EQ(Ons(), 0) << "the range's own command replaces the ON commands";
    Set(u"Item", 0);
    CheckAt(*s, 2026, 12, 14, 12, 30);
    EXPECT_EQ(Value(u"Item"), 0) << "an active range runs its command once";
    EXPECT_EQ(Offs(), 0);
    CheckAt(*s, 2026, 12, 14, 12, 31);
    EXPECT_EQ(Offs(), 1);
    CheckAt(*s, 2026, 12, 21, 8, 15);
    EXPECT_EQ(Value(u"Item"), 5) << "again a week later";
}

TEST_F(SchedulerCheck, RangesWithoutStartNeverApplyAndWithoutEndLastTheDay) {
    auto s = Make(enum_ST_PLAN, u"R");
    s->PlanItems[0].push_back(Range(-1, -1, 23, 59));
    s->PlanItems[1].push_back(Range(20, 0, -1, -1));
    s->Start();
    CheckAt(*s, 2026, 12, 14, 12, 0);
    EXPECT_EQ(Ons(), 0);
    CheckAt(*s, 2026, 12, 15, 19, 59);
    EXPECT_EQ(Ons(), 0);
    CheckAt(*s, 2026, 12, 15, 20, 0);
    EXPECT_EQ(Ons(), 1) << "a range without a variable runs the ON commands";
    CheckAt(*s, 2026, 12, 15, 23, 59);
    EXPECT_EQ(Ons(), 1);
    EXPECT_EQ(Offs(), 0);
    CheckAt(*s, 2026, 12, 16, 0, 0);
    EXPECT_EQ(Offs(), 1);
}

TEST_F(SchedulerCheck, RangeCommandsBorrowTheFirstVariableCommandOfTheOnList) {
    auto s = Make(enum_ST_PLAN, u"R");
    s->Commands.RemoveAll();
    s->Commands.AddTail(u"<CommandType variable=\"Other\" action=\"4\" value=\"1\">Variable</CommandType>");
    s->PlanItems[0].push_back(Range(8, 0, 9, 0, u"Item", u"3"));
    s->PlanItems[0].push_back(Range(8, 0, 9, 0, u"", u"7"));
    s->Start();
    CheckAt(*s, 2026, 12, 14, 8, 0);
    EXPECT_EQ(Value(u"Item"), 3) << "the borrowed increase by the item's value";
    EXPECT_EQ(Value(u"Other"), 7) << "an empty variable keeps the borrowed one";
}

TEST_F(SchedulerCheck, HolidaysChooseSundayOrTheHolidayPlan) {
    for (bool asSunday : {true, false}) {
        Set(u"OnCount", 0);
        auto s = Make(enum_ST_PLAN, u"H");
        s->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, true);
        s->SetOption(CSchedulerObject::OPT_HOLIDAYS_AS_SUNDAY, asSunday);
        SetPlanBit(s->Plan, 6, 10, 0);  // Sunday 10:00
        SetPlanBit(s->HolidayPlan, 0, 11, 0);  // Monday 11:00 of the holiday plan
        ASSERT_TRUE(s->AddHoliday(COleDateTime(2026, 12, 14, 0, 0, 0)));
        s->Start();
        s->StateFileName.Empty();
        CheckAt(*s, 2026, 12, 14, 10, 0);
        EXPECT_EQ(Ons(), asSunday ? 1 : 0);
        CheckAt(*s, 2026, 12, 14, 11, 0);
        EXPECT_EQ(Ons(), 1) << (asSunday ? "Sunday 11:00 is off" : "the holiday plan's Monday 11:00");
        CheckAt(*s, 2026, 12, 21, 11, 0);
        EXPECT_EQ(Ons(), 1) << "the next Monday is no holiday";
    }
}

TEST_F(SchedulerCheck, HolidayListIgnoresTheYear) {
    auto s = Make(enum_ST_PLAN);
    const COleDateTime christmas(2026, 12, 25, 0, 0, 0);
    EXPECT_FALSE(s->AddHoliday(christmas)) << "without HasHolidays";
    EXPECT_FALSE(s->IsHoliday(christmas));
    s->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, true);
    EXPECT_TRUE(s->AddHoliday(christmas));
    EXPECT_FALSE(s->AddHoliday(COleDateTime(1999, 12, 25, 13, 0, 0)));
    EXPECT_TRUE(s->IsHoliday(COleDateTime(2031, 12, 25, 18, 0, 0)));
    EXPECT_TRUE(s->AddHoliday(COleDateTime(2026, 1, 6, 0, 0, 0)));
    EXPECT_FALSE(s->RemoveHoliday(COleDateTime(2026, 1, 7, 0, 0, 0)));
    EXPECT_TRUE(s->RemoveHoliday(COleDateTime(2020, 1, 6, 0, 0, 0)));
    EXPECT_FALSE(s->IsHoliday(COleDateTime(2026, 1, 6, 0, 0, 0)));

    CGlobalData& g = GetGlobalData();
    const CString savedFormat = g.ShortDateFormat();
    const char16_t savedSeparator = g.m_chDateSep.load();
    EXPECT_TRUE(s->AddHoliday(COleDateTime(2026, 1, 6, 0, 0, 0)));
    g.SetShortDateFormat(u"dd.MM.yyyy");
    g.m_chDateSep = u'.';
    EXPECT_EQ(s->GetHolidaysString(u"; "), CString(u"25.12; 06.01"));
    g.SetShortDateFormat(u"M/d/yyyy");
    g.m_chDateSep = u'/';
    EXPECT_EQ(s->GetHolidaysString(u","), CString(u"12/25,01/06"));
    g.SetShortDateFormat(savedFormat);
    g.m_chDateSep = savedSeparator;
    s->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, false);
    EXPECT_EQ(s->GetHolidaysString(u","), CString());
}

TEST_F(SchedulerCheck, DefaultHolidaysCountForPlanSchedulersOnly) {
    SetDefaultHolidayList({COleDateTime(2000, 5, 1, 0, 0, 0)});
    auto plan = Make(enum_ST_PLAN);
    auto date = Make(enum_ST_DATE);
    plan->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, true);
    date->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS, true);
    const COleDateTime mayDay(2027, 5, 1, 9, 0, 0);
    EXPECT_TRUE(plan->IsHoliday(mayDay));
    EXPECT_FALSE(date->IsHoliday(mayDay));
}

TEST_F(SchedulerCheck, EnableVariableGatesAndEndsAFiring) {
    Set(u"Enable", 1);
    auto s = Make(enum_ST_DAY);
    s->EnableVar = u"Enable";
    s->Start();
    // A day scheduler that fires and is checked within its minute stays
    // executed only until the next check; keep it executed with a plan.
    auto plan = Make(enum_ST_PLAN, u"P");
    plan->EnableVar = u"Enable";
    SetPlanBit(plan->Plan, 0, 8, 30);
    plan->Start();
    CheckAt(*plan, 2026, 12, 14, 8, 30);
    ASSERT_EQ(Ons(), 1);
    Set(u"Enable", 0);
    EXPECT_FALSE(plan->HasRunFlag(CSchedulerObject::RUN_ENABLED)) << "told by the variable";
    CheckAt(*plan, 2026, 12, 14, 8, 31);
    EXPECT_EQ(Offs(), 1) << "the OFF commands when disabled";
    CheckAt(*s, 2026, 12, 14, 8, 30);
    EXPECT_EQ(Ons(), 1) << "disabled: no firing";
    Set(u"Enable", 1);
    CheckAt(*s, 2026, 12, 14, 8, 30, 2);
    EXPECT_EQ(Ons(), 2);

    auto missing = Make(enum_ST_DAY, u"Lost");
    missing->EnableVar = u"NoSuchVariable";
    missing->Start();
    EXPECT_TRUE(missing->HasRunFlag(CSchedulerObject::RUN_ENABLED));
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"Cannot find the variable value 'NoSuchVariable' for the Scheduler 'Lost'"),
              1);
}

TEST_F(SchedulerCheck, DisabledWithoutOffOptionKeepsTheFiring) {
    Set(u"Enable", 1);
    auto plan = Make(enum_ST_PLAN, u"P");
    plan->EnableVar = u"Enable";
    plan->SetOption(CSchedulerObject::OPT_OFF_ON_DISABLED, false);
    SetPlanBit(plan->Plan, 0, 8, 30);
    plan->Start();
    CheckAt(*plan, 2026, 12, 14, 8, 30);
    Set(u"Enable", 0);
    CheckAt(*plan, 2026, 12, 14, 9, 0);
    EXPECT_EQ(Offs(), 0);
    EXPECT_TRUE(plan->HasRunFlag(CSchedulerObject::RUN_EXECUTED));
}

TEST_F(SchedulerCheck, ObjectInfoAndUsedVariables) {
    auto s = Make(enum_ST_DAY, u"Pumps");
    s->EnableVar = u"Enable";
    s->CommandsOff.AddTail(kOnCommand);
    CString name, type;
    EXPECT_EQ(s->GetObjectInfo(name, type, TRUE), 110);
    EXPECT_EQ(name, CString(u"Pumps"));
    EXPECT_EQ(type, CString(u"Scheduler"));
    CStringList used;
    ASSERT_TRUE(s->GetUsedVariables(used));
    ASSERT_EQ(used.GetCount(), 3);
    EXPECT_TRUE(used.Find(u"OnCount") && used.Find(u"OffCount") && used.Find(u"Enable"));
}

}  // namespace
}  // namespace schedtest
