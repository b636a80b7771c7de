// The project's IL logic: its program read with the LogicAndScripts section,
// run on the project's logic thread while the project runs and taken off it
// when the project stops; the object logic thread that screens and drawing
// objects add their programs to.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectIL.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/logic/il/ILCode.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"5\" AreaType=\"1\" Address=\"0\">Count</Name></Variable>"
                         "<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"4\">Start</Name></Variable>"
                         "<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"5\">Motor</Name></Variable>"
                         "<Variable><Name Type=\"5\" AreaType=\"1\" Address=\"8\">Other</Name></Variable>"
                         "</VariableList>";

class ProjectILTest : public ::testing::Test {
protected:
    void Open(const std::string& logic) {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("plant.hmiils", Section("LogicAndScripts", logic));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    }
    CDBVariableObj* Var(const char16_t* name) { return doc.GetDatabase()->FindVariable(name); }
    double Get(const char16_t* name) { return Var(name)->GetValueAsDouble(); }
    void Stop() {
        doc.PrepareStopProject();
        ASSERT_TRUE(doc.StopProject(nullptr));
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
};

const char kCounter[] = "<ILCode StartSel=\"2\" SelLength=\"0\">// the project's logic\nL Count\nINC 1\nT Count\n"
                        "A Start\n= Motor</ILCode>";

TEST_F(ProjectILTest, ProjectProgramRunsWhileTheProjectRuns) {
    Open(kCounter);
    CILCode* code = doc.GetILCode();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->StartSel, 2);
    EXPECT_EQ(doc.GetProjectIL()->GetThread(true), nullptr);  // nothing before the run

    for (int run = 0; run < 2; ++run) {
        const double before = Get(u"Count");
        ASSERT_TRUE(doc.RunProject(nullptr));
        ASSERT_NE(doc.GetProjectIL()->GetThread(true), nullptr);
        EXPECT_TRUE(testutil::WaitUntil([&] { return Get(u"Count") >= before + 3; }, 10000));
        Var(u"Start")->SetValueDouble(1, nullptr);
        EXPECT_TRUE(testutil::WaitUntil([&] { return Get(u"Motor") == 1; }, 10000));
        Var(u"Start")->SetValueDouble(0, nullptr);
        EXPECT_TRUE(testutil::WaitUntil([&] { return Get(u"Motor") == 0; }, 10000));
        Stop();
        EXPECT_EQ(doc.GetProjectIL()->GetThread(true), nullptr);
        EXPECT_TRUE(code->Links.empty());
    }
    const auto texts = apptest::SystemTexts();
    EXPECT_EQ(apptest::CountText(texts, u"Loading Project IL Logic Executer..."), 2u);
    EXPECT_EQ(apptest::CountText(texts, u"Stopping Project IL Logic Executer"), 2u);
}

// The stop asks the logic thread again and again whether it has ended; one
// held up in its cycle (here by a listener of the variable it writes) is
// waited for with one wait text per stop, however often the stop asks.
TEST_F(ProjectILTest, AThreadSlowToEndIsWaitedForWithOneTextPerStop) {
    Open(kCounter);
    struct Holder : CPropertyBaseUpdater {
        int GetObjectInfo(CString& name, CString& type, BOOL) override {
            name = u"Holder";
            type = u"Test";
            return 0;
        }
        int GetStateImage() override { return 0; }
        void Remove(BOOL, BOOL) override {}
        CWdeDoc* GetProjectDoc() override { return nullptr; }
        void OnVariableChanged(CDBVariableObj*, CPropertyBaseUpdater*) override {
            if (!armed.exchange(false)) return;
            SetEvent(entered);
            Sleep(300);  // the logic thread's cycle, held
        }
        std::atomic<bool> armed{false};
        HANDLE entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ~Holder() override { CloseHandle(entered); }
    } holder;
    for (int run = 1; run <= 2; ++run) {
        ASSERT_TRUE(doc.RunProject(nullptr));
        Var(u"Count")->SetInUse(TRUE, &holder, 0, nullptr, TRUE);
        holder.armed = true;
        ASSERT_EQ(WaitForSingleObject(holder.entered, 10000), WAIT_OBJECT_0);
        Stop();
        Var(u"Count")->SetInUse(FALSE, &holder, 0, nullptr, TRUE);
        EXPECT_EQ(apptest::CountText(apptest::SystemTexts(), u"Waiting for Project IL Logic Executer..."), size_t(run));
    }
}

TEST_F(ProjectILTest, EmptyOrBrokenProgramStartsNoThread) {
    // The line names the file of the program.
    CString logicFile = folder.Path("plant.hmiils");
    logicFile.MakeLower();
    const std::u16string broken = u"Error compiling the IL Logic for 'Plant' (Project, file '" + logicFile.Str() +
                                  u"') : 'Variable not found' at the line 2";
    struct Case {
        const char* what;
        std::string logic;
        bool hasCode;
        const char16_t* message;
    } cases[] = {
        {"empty", "<ILCode StartSel=\"0\" SelLength=\"0\"></ILCode>", false, nullptr},
        {"none", "<Other/>", false, nullptr},
        {"broken", "<ILCode>A Start\nA Missing\n= Motor</ILCode>", true, broken.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.logic);
        EXPECT_EQ(doc.GetILCode() != nullptr, c.hasCode);
        ASSERT_TRUE(doc.RunProject(nullptr));
        EXPECT_EQ(doc.GetProjectIL()->GetThread(true), nullptr);
        if (c.message) {
            EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), c.message));
        }
        Stop();
    }
}

TEST_F(ProjectILTest, ObjectProgramsJoinTheObjectThreadOnlyWhileRunning) {
    Open("");
    struct Owner : CPropertyBaseUpdater, IILCodeOwner {
        explicit Owner(CWdeDoc& d) : doc(d) {}
        int GetObjectInfo(CString& name, CString& type, BOOL) override {
            name = u"Main";
            type = u"Screen";
            return 0;
        }
        int GetStateImage() override { return 0; }
        void Remove(BOOL, BOOL) override {}
        CWdeDoc* GetProjectDoc() override { return &doc; }
        CDBVariableDoc* GetILDatabase() override { return doc.GetDatabase(); }
        CWdeDoc& doc;
    } owner(doc);
    CILCode screen;
    screen.ILCode = u"L Other\nINC 1\nT Other";

    // Without a running project no thread is made.
    EXPECT_EQ(doc.AddILLogic(&screen), 0);
    EXPECT_EQ(doc.RemoveILLogic(&screen), 0);
    EXPECT_EQ(doc.GetProjectIL()->GetThread(false), nullptr);

    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_EQ(doc.RemoveILLogic(&screen), 0);  // a removal creates none
    EXPECT_EQ(doc.GetProjectIL()->GetThread(false), nullptr);
    ASSERT_TRUE(screen.PrepareRun(&owner));
    EXPECT_EQ(doc.AddILLogic(&screen), 1);
    EXPECT_EQ(doc.AddILLogic(&screen), 1);
    CILLogicThread* thread = doc.GetProjectIL()->GetThread(false);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetProgramCount(), 1u);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Get(u"Other") >= 2; }, 10000));
    EXPECT_EQ(doc.RemoveILLogic(&screen), 1);
    screen.ClearVariableLinks();
    Stop();
    EXPECT_EQ(doc.GetProjectIL()->GetThread(false), nullptr);
}

}  // namespace
