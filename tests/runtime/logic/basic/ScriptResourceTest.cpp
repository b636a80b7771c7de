// Script resources from hand-written ".hmibas" files: settings and defaults,
// counted loading, copies, prototypes and the resource-type table.
#include "platform/platform.h"

#include "platform/mfc/Exception.h"
#include "runtime/logic/basic/ScriptResource.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

// Each setting here differs from the value a bare file leaves behind (RunAtServer 0 against TRUE,
// MaxInstances 4 against 1, SyncroScriptTimeout 750 against 5000), so an attribute that is not
// read shows up as a failed check. The Mode flags mix "1" and "true" because both spellings must
// read as TRUE.
const char* const kFullScript = R"(<?xml version="1.0" encoding="UTF-8"?>
<KivResource>
  <CLSID>{00000000-0000-0000-0000-000000000000}</CLSID>
  <ScriptCode StartSel="3" SelLength="1" OutStatusBar="1" OutLog="0" OutPrinter="0">Sub Main()
  Pump = 1
End Sub</ScriptCode>
  <EventVarList n0="Level" n1="Tank[2].Temp"/>
  <Mode RunAtServer="0" UseUIInterface="1" SeparateThread="true" UseItsTrace="1" ModalDialogs="1"/>
  <Execution ThreadPriority="2" StatusVariable="ScriptState" MaxInstances="4" SleepExecution="10" SyncroScriptTimeout="750"/>
</KivResource>
)";

// Has neither Mode, Execution nor EventVarList, so what a resource holds after loading it are the
// defaults.
const char* const kBareScript = R"(<?xml version="1.0" encoding="UTF-8"?>
<KivResource><ScriptCode>Sub Main()
End Sub</ScriptCode></KivResource>
)";

class ScriptResourceTest : public ::testing::Test {
protected:
    // The temporary stream is closed at the end of its statement, so the file is complete on disk
    // before the path is returned. Writing the same name again replaces the contents. The returned
    // path starts with a backslash and leaves out the root directory: "Pump.hmibas" gives
    // "\Pump.hmibas".
    CString Write(const char* file, const char* text) {
        std::ofstream(root.Path() + "/" + file) << text;
        return CString(u"\\") + CString(std::string(file));
    }
    testutil::ScopedDataRoot root{"scriptres"};
};

}  // namespace

TEST_F(ScriptResourceTest, ReadsCodeModeAndExecutionSettings) {
    CScriptResource resource(nullptr, u"Pump", Write("Pump.hmibas", kFullScript));
    ASSERT_TRUE(resource.AcquireResource(nullptr, FALSE));
    EXPECT_GE(resource.ScriptCode.Code.Find(u"Pump = 1"), 0);
    EXPECT_EQ(resource.ScriptCode.StartSel, 3);
    EXPECT_EQ(resource.ScriptCode.OutLog, 0);
    // One variable for each of the attributes n0 and n1 of EventVarList.
    EXPECT_EQ(resource.ScriptCode.EventVariables.GetCount(), 2);
    EXPECT_FALSE(resource.RunAtServer);
    EXPECT_TRUE(resource.UseUIInterface);
    EXPECT_TRUE(resource.SeparateThread);
    EXPECT_TRUE(resource.UseOwnTrace);
    EXPECT_TRUE(resource.ModalDialogs);
    EXPECT_EQ(resource.ThreadPriority, enum_stp_abovenormal);
    EXPECT_EQ(resource.StatusVariable, CString(u"ScriptState"));
    EXPECT_EQ(resource.MaxInstances, 4u);
    EXPECT_EQ(resource.SleepExecution, 10u);
    EXPECT_EQ(resource.SyncroScriptTimeout, 750u);
    EXPECT_TRUE(resource.ReleaseResource());
}

TEST_F(ScriptResourceTest, MissingModeAndExecutionKeepTheDefaults) {
    CScriptResource resource(nullptr, u"Bare", Write("Bare.hmibas", kBareScript));
    ASSERT_TRUE(resource.AcquireResource(nullptr, FALSE));
    EXPECT_TRUE(resource.RunAtServer);
    // The four flags are joined with OR, so a single one that defaults to TRUE fails the check.
    EXPECT_FALSE(resource.UseUIInterface || resource.SeparateThread || resource.UseOwnTrace || resource.ModalDialogs);
    EXPECT_EQ(resource.SyncroScriptTimeout, 5000u);
    EXPECT_EQ(resource.MaxInstances, 1u);
    EXPECT_EQ(resource.ThreadPriority, enum_stp_belownormal);
    resource.ReleaseResource();
}

TEST_F(ScriptResourceTest, LoadsOnceUnloadsAtLastReleaseAndRefusesAnExtraRelease) {
    const CString path = Write("Count.hmibas", kFullScript);
    CScriptResource resource(nullptr, u"Count", path);
    ASSERT_TRUE(resource.AcquireResource(nullptr, FALSE));
    // A change of the file is not seen while the resource stays loaded.
    Write("Count.hmibas", kBareScript);
    // The second acquire only raises the user count from 1 to 2. Had it read the file again, the
    // bare script would have replaced the code and "Pump = 1" would be gone.
    ASSERT_TRUE(resource.AcquireResource(nullptr, FALSE));
    EXPECT_GE(resource.ScriptCode.Code.Find(u"Pump = 1"), 0);
    EXPECT_EQ(resource.Users(), 2);
    // Takes the count from 2 to 1, which must leave the code in place for the remaining user.
    EXPECT_TRUE(resource.ReleaseResource());
    EXPECT_FALSE(resource.ScriptCode.Code.IsEmpty());
    EXPECT_TRUE(resource.ReleaseResource());
    EXPECT_TRUE(resource.ScriptCode.Code.IsEmpty()) << "unloaded by the last user";
    // With no users left a release reports FALSE and the count stays at 0 instead of going to -1.
    EXPECT_FALSE(resource.ReleaseResource());
    EXPECT_EQ(resource.Users(), 0);
}

TEST_F(ScriptResourceTest, ModifiedResourceKeepsItsContents) {
    CScriptResource resource(nullptr, u"Mod", Write("Mod.hmibas", kFullScript));
    ASSERT_TRUE(resource.AcquireResource(nullptr, FALSE));
    // Without this mark the release below, being the last one, would empty the code as in the
    // counting test. The mark protects edits that exist only in memory.
    resource.SetModified();
    resource.ReleaseResource();
    EXPECT_FALSE(resource.ScriptCode.Code.IsEmpty());
    CString name, type;
    // With FALSE as the last argument the name carries a "*" for a modified resource; with TRUE,
    // as below, it comes back plain.
    resource.GetObjectInfo(name, type, FALSE);
    EXPECT_EQ(name, CString(u"Mod*"));
    EXPECT_EQ(resource.GetObjectInfo(name, type, TRUE), 37);
    EXPECT_EQ(name, CString(u"Mod"));
}

TEST_F(ScriptResourceTest, BadFilesFailWithoutCountingAUserOrABox) {
    int boxes = 0;
    // Counts message boxes instead of showing them and answers IDOK, so an unexpected box fails
    // the last check rather than blocking the run. The lambda holds a reference to boxes, which
    // must therefore be declared first.
    testutil::ScopedMessageBox box([&](const CString&, UINT, UINT) {
        ++boxes;
        return IDOK;
    });
    CScriptResource missing(nullptr, u"Missing", u"\\Missing.hmibas");
    EXPECT_FALSE(missing.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(missing.Users(), 0);

    // The text breaks off inside the closing tag of ScriptCode, so the file opens but cannot be
    // parsed.
    CScriptResource broken(
        nullptr, u"Broken",
        Write("Broken.hmibas", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivResource><ScriptCode>x</Scr"));
    EXPECT_FALSE(broken.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(broken.Users(), 0);

    // Another root loads nothing and still counts as loaded.
    CScriptResource other(
        nullptr, u"Other",
        Write("Other.hmibas", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Other><ScriptCode>x</ScriptCode></Other>"));
    EXPECT_TRUE(other.AcquireResource(nullptr, FALSE));
    EXPECT_TRUE(other.ScriptCode.Code.IsEmpty());
    other.ReleaseResource();
    EXPECT_EQ(boxes, 0);
}

TEST_F(ScriptResourceTest, CopiesAndPrototypes) {
    CScriptResource resource(nullptr, u"Pump", Write("Pump.hmibas", kFullScript));
    // The resource has not been acquired, so cloning has to load it for the time of the copy and
    // release it again. The caller owns the returned object.
    std::unique_ptr<CScriptResource> clone(resource.CloneResource(nullptr));
    EXPECT_EQ(resource.Users(), 0) << "loaded only for the copy";
    EXPECT_EQ(clone->MaxInstances, 4u);
    EXPECT_EQ(clone->StatusVariable, CString(u"ScriptState"));
    EXPECT_EQ(clone->ScriptCode.EventVariables.GetCount(), 2);
    // The copied event variables must point back to the clone. If they kept the source as owner,
    // the pointer would dangle once the source is destroyed.
    EXPECT_EQ(clone->ScriptCode.EventVariables.GetHead()->Owner, clone.get());

    CStringList prototypes;
    int count = 0;
    // The count comes back as 3 although the list holds 5 entries, so the two must not be used
    // interchangeably.
    clone->GetEventPrototypes(prototypes, &count, TRUE);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(prototypes.GetCount(), 5);
    EXPECT_EQ(prototypes.GetHead(), CString(u"?B1|Sub Main() '#Handles Optional"));
    // Brackets and dots cannot stand in a Sub name, so each becomes an underscore: "Tank[2].Temp"
    // turns into "Tank_2__Temp", with two underscores for "]" and ".".
    EXPECT_EQ(prototypes.GetTail(), CString(u"Sub OnTank_2__TempChanged(ByRef value As Variant)"));

    CStringList names;
    // Called twice on the same list: a name that is already there must not be added again, and the
    // list is not emptied between calls.
    clone->GetUsedVariables(names);
    clone->GetUsedVariables(names);
    EXPECT_EQ(names.GetCount(), 1) << "the status variable, once";

    // Only a script resource can be copied into a script resource.
    class COther : public CScriptResource {
    public:
        COther() : CScriptResource(nullptr, u"x", u"") {}
    } sameKind;
    EXPECT_NO_THROW(clone->CopyFrom(sameKind));
    // Shares only the CPropertyBaseUpdater base with a script resource, whereas COther derives
    // from CScriptResource and is accepted although its exact class differs.
    struct CForeign : CPropertyBaseUpdater {
        int GetObjectInfo(CString&, CString&, BOOL) override { return 0; }
        int GetStateImage() override { return 0; }
        void Remove(BOOL, BOOL) override {}
        CWdeDoc* GetProjectDoc() override { return nullptr; }
    } foreign;
    bool refused = false;
    try {
        clone->CopyFrom(foreign);
    } catch (CNotSupportedException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);
}

TEST(ScriptResourceTypes, ExtensionsAndDocumentsByFileName) {
    CStringList extensions;
    // This entry must be gone afterwards: the function empties the list before filling it,
    // otherwise the count would be 7 and the head "stale".
    extensions.AddTail(u"stale");
    GetResourceExtensionList(extensions);
    ASSERT_EQ(extensions.GetCount(), 6);
    EXPECT_EQ(extensions.GetHead(), CString(u".hmibas"));
    EXPECT_EQ(extensions.GetTail(), CString(u".hmirep"));

    // The extension is matched without regard to case. A second dot in the file name gives -1
    // ("a.b.hmibas"), but a dot in a directory does not count ("dir.x/Menu.hmimenu" gives 3).
    struct Case {
        const char16_t* path;
        int type;
    } cases[] = {
        {u"Report.HMIREP", 5},        {u"Params.hmipar", 4},      {u"a.b.hmibas", -1}, {u"NoExtension", -1},
        {u"C:\\Prj\\Main.hmiscr", 1}, {u"dir.x/Menu.hmimenu", 3}, {u"Keys.hmiacc", 2}, {u"Pump.hmibas", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetResourceTypeForFile(c.path), c.type) << CString(c.path).ToUtf8();

    std::unique_ptr<CResourceBasicScript> report(CreateResourceForFile(u"Report.HMIREP", nullptr));
    ASSERT_NE(report, nullptr);
    EXPECT_NE(dynamic_cast<CResourceEmbReport*>(report.get()), nullptr);
    EXPECT_EQ(report->GetName(), CString(u"Report"));
    // A known type is not enough to get an object: ".hmipar" has type 4 in the table above, yet
    // nothing is created for it. Callers have to check for null.
    EXPECT_EQ(CreateResourceForFile(u"Params.hmipar", nullptr), nullptr);
    EXPECT_EQ(CreateResourceForFile(u"a.b.hmibas", nullptr), nullptr);

    std::unique_ptr<CResourceBasicScript> script(CreateResourceForFile(u"\\Prj\\Pump.hmibas", nullptr));
    ASSERT_NE(dynamic_cast<CScriptResource*>(script.get()), nullptr);
    EXPECT_EQ(script->GetName(), CString(u"\\Prj\\Pump.hmibas")) << "a path keeps its full name";
}
