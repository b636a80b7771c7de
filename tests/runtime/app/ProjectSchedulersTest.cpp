// The project's schedulers: definitions read from the scheduler section,
// started with their thread only while the project runs, and stopped; the
// schedulers made and removed at run time, kept in the run-time file.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectSchedulers.h"
#include "runtime/app/User.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/logic/schedulers/SchedulerManager.h"
#include "runtime/logic/schedulers/SchedulerObject.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

const char kClsid[] = "{5A0C3E2B-7D41-4C8E-9B6A-1F2E3D4C5B6A}";

class ProjectSchedulersTest : public ::testing::Test {
protected:
    apptest::OutputWindow output;
    ProjectFolder folder;
};

TEST_F(ProjectSchedulersTest, SectionDefinitionsRunOnlyWhileTheProjectRuns) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "", kClsid));
    folder.Write("plant.hmisch",
                 Section("SchedulerObject",
                         "<SchedulerList xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                         "<Scheduler><Name type=\"2\" time=\"2026-01-01T08:30:00Z\">Daily</Name></Scheduler>"
                         "<Scheduler><Name type=\"12\">Weekly</Name></Scheduler></SchedulerList>",
                         kClsid));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    CSchedulerManager& schedulers = GetProjectSchedulers(doc);
    ASSERT_EQ(schedulers.Definitions.size(), 2u);
    EXPECT_EQ(schedulers.Definitions[1]->Type.load(), enum_ST_PLAN);

    EXPECT_TRUE(StartProjectSchedulers(doc));
    EXPECT_EQ(schedulers.GetThread(), nullptr) << "not while the project is not running";

    // The document's start starts them; a further start keeps them running.
    doc.StartThreads(nullptr, nullptr);
    ASSERT_TRUE(StartProjectSchedulers(doc));
    EXPECT_NE(schedulers.GetThread(), nullptr);
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Initializing Schedulers..."));
    CSchedulerObject* daily = FindProjectScheduler(doc, u"Daily");
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(daily->StateFileName, doc.GetDataPath() + (doc.GetDataPath().Right(1) == u"\\" ? u"" : u"\\") +
                                        doc.GetProjectName() + u"_Daily.sst");
    EXPECT_TRUE(daily->HasRunFlag(CSchedulerObject::RUN_STARTED));
    EXPECT_NE(FindProjectScheduler(doc, u"Weekly"), nullptr);

    ASSERT_TRUE(StopProjectSchedulers(doc, 10000));
    EXPECT_EQ(FindProjectScheduler(doc, u"Daily"), nullptr);
    EXPECT_EQ(schedulers.GetThread(), nullptr);
    doc.RequestStop();
}

TEST_F(ProjectSchedulersTest, RuntimeSchedulersAreKeptInTheRuntimeFile) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "", kClsid));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    CUser user(nullptr);
    user.m_dwAccessMask = 0x00030000;

    EXPECT_TRUE(doc.AddRuntimeScheduler(u"Shift", nullptr, FALSE));
    EXPECT_FALSE(doc.AddRuntimeScheduler(u"Shift", &user, TRUE)) << "the name is taken";
    EXPECT_TRUE(doc.AddRuntimeScheduler(u"Night", &user, TRUE));
    CSchedulerObject* shift = doc.FindScheduler(u"Shift");
    ASSERT_NE(shift, nullptr);
    EXPECT_FALSE(shift->HasOption(CSchedulerObject::OPT_HOLIDAYS_AS_SUNDAY)) << "unchanged by the refused add";
    EXPECT_EQ(shift->AccessLevelRead, 0xFFFF0000u);

    // What another run reads back.
    const auto reread = [&] {
        CWdeDoc again;
        EXPECT_TRUE(again.OnOpenDocument(folder.Path("Plant.hmiprj")));
        CSchedulerManager& schedulers = GetProjectSchedulers(again);
        schedulers.LoadRuntimeSchedulers();
        CString names;
        for (CSchedulerObject* s : schedulers.Dynamic) {
            CString entry;
            entry.Format(u"%s %d %d;", s->Name.GetString(), int(s->Type.load()),
                         int(s->HasOption(CSchedulerObject::OPT_HOLIDAYS_AS_SUNDAY)) + 2 * int(s->Visible));
            names += entry;
        }
        return names;
    };
    EXPECT_EQ(CString(u"Shift 12 2;Night 12 1;"), reread());
    CSchedulerObject* night = doc.FindScheduler(u"Night");
    ASSERT_NE(night, nullptr);
    EXPECT_EQ(night->AccessLevelRead, 0x00030000u) << "the user's mask";
    EXPECT_EQ(night->AccessLevelWrite, 0x00030000u);

    EXPECT_TRUE(doc.RemoveRuntimeScheduler(u"Shift"));
    EXPECT_FALSE(doc.RemoveRuntimeScheduler(u"Shift")) << "already gone";
    EXPECT_EQ(doc.FindScheduler(u"Shift"), nullptr);
    EXPECT_EQ(CString(u"Night 12 1;"), reread());

    // The scheduler thread takes the additions and the removal once.
    EXPECT_TRUE(doc.ApplyPendingSchedulerChanges());
    EXPECT_FALSE(doc.ApplyPendingSchedulerChanges());
}

}  // namespace
