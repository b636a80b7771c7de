// Tests of the project's lookups over its object lists.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/logic/schedulers/SchedulerObject.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

TEST(ProjectListsTest, SchedulersAreFoundByExactNameInTheDefinitionsOfASmallProject) {
    apptest::OutputWindow output;
    ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmisch",
                 Section("SchedulerObject", "<SchedulerList xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                                            "<Scheduler><Name type=\"12\">Weekly</Name></Scheduler>"
                                            "<Scheduler><Name type=\"12\">Nightly</Name></Scheduler></SchedulerList>"));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    CSchedulerObject* weekly = doc.FindScheduler(u"Weekly");
    ASSERT_NE(weekly, nullptr);
    EXPECT_EQ(weekly->Name, u"Weekly");
    ASSERT_NE(doc.FindScheduler(u"Nightly"), nullptr);
    EXPECT_EQ(doc.FindScheduler(u"weekly"), nullptr);
    EXPECT_EQ(doc.FindScheduler(u""), nullptr);
    // A project that does not run owns its alarms; nothing is there to acknowledge.
    EXPECT_EQ(doc.GetAlarmOwner(), &doc);
}

}  // namespace
