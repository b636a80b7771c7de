// ON and OFF commands whose variable the database lacks: the start says
// each missing variable once, however many of the lists' commands name it,
// and every run of a failing command says its failure once.
#include "platform/platform.h"

#include "runtime/foundation/GlobalData.h"
#include "tests/runtime/logic/schedulers/SchedulerTestSupport.h"
#include "tests/common/OutputLines.h"

#include <algorithm>

namespace schedtest {
namespace {

using SystemPage = testutil::OutputLines;

using SchedulerFailure = SchedulerFixture;

std::u16string SetCommand(const char16_t* variable, const char16_t* value) {
    return std::u16string(u"<CommandType variable=\"") + variable + u"\" action=\"0\" value=\"" + value +
           u"\">Variable</CommandType>";
}

TEST_F(SchedulerFailure, AMissingVariableIsSaidOncePerStartAndEachFailedRunOnce) {
    SystemPage page;
    auto s = Make(enum_ST_DAY);
    s->Commands.RemoveAll();
    s->CommandsOff.RemoveAll();
    // Switched on and off, as a shift flag is; a second ON command on it too.
    s->Commands.AddTail(SetCommand(u"Missing", u"1").c_str());
    s->Commands.AddTail(SetCommand(u"Missing", u"1").c_str());
    s->CommandsOff.AddTail(SetCommand(u"Missing", u"0").c_str());
    s->CommandsOff.AddTail(SetCommand(u"Other", u"0").c_str());
    // Plan ranges on the missing variable are built at the start as well.
    s->Type = enum_ST_PLAN;
    s->PlanItems[1].push_back(Range(8, 0, 9, 0, u"Missing", u"5"));
    s->PlanItems[2].push_back(Range(8, 0, 9, 0, u"Missing", u"5"));
    ASSERT_TRUE(s->Start());
    const std::string notFound = "Command Variable not found for 'S, Scheduler (command Variable - set - Missing)";
    EXPECT_EQ(page.Count(notFound), 1u) << testing::PrintToString(page.lines);
    const size_t atStart = page.lines.size();
    EXPECT_EQ(atStart, 1u) << testing::PrintToString(page.lines);

    // A restart binds again and says it again, once.
    ASSERT_TRUE(s->Start());
    EXPECT_EQ(page.Count(notFound), 2u);

    // Each command that fails at its run says so once per run.
    page.lines.clear();
    s->RunOnCommands();
    const std::string failed = "Command execution failed : 'Variable - set - Missing' : '" +
                               CString(SetCommand(u"Missing", u"1").c_str()).ToUtf8() + "'";
    EXPECT_EQ(page.Count(failed), 2u) << testing::PrintToString(page.lines);
    EXPECT_EQ(page.lines.size(), 2u);
}

}  // namespace
}  // namespace schedtest
