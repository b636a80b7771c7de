// Child projects: loaded on the first request by name, each with its own
// sections and variables, registered even when they fail to open; started
// and stopped with their parent, fully or lightly as their record says;
// names with a parent or child prefix and the events they name; the files
// and variables of the tree.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectCmdTarget.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/app/User.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drivers/Driver.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// Builds the text of a RealTimeDB section with one variable. The name goes into the XML as it
// stands, so it must hold no character that needs escaping. Giving each project a different name
// lets a later FindVariable tell which database was really opened.
std::string Variables(const std::string& name) {
    return Section("RealTimeDB", "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\" Shared=\"0\">" +
                                     name + "</Name></Variable></VariableList>");
}

class ChildProjectsTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the documents local to a test body go first, then
    // the folder, and the output window last. Documents can therefore still log, and still find
    // their files, while they close.
    apptest::OutputWindow output;
    ProjectFolder folder;

    // Plant with the children Boiler (file name only), Pump (absolute path,
    // own name), a second "Pump" and a missing one.
    void WriteProjects(bool pumpAutoStart = false) {
        // Path() gives a Windows path that starts with a backslash, here
        // "\app_<pid>_<test>\Units\Pump.hmiprj". It becomes UTF-8 because the project file is put
        // together as a byte string.
        const std::string pumpPath = plat::ToUtf8(folder.Path("Units\\Pump.hmiprj").Str());
        const std::string pump2Path = plat::ToUtf8(folder.Path("Units\\Pump2.hmiprj").Str());
        // The order of the entries matters: tests pick children by index, 0 for Boiler, 1 for
        // Pump, 2 for the second Pump and 3 for Missing, whose file is never written. The
        // auto-start attribute is left out altogether unless pumpAutoStart asks for it.
        folder.Write("Plant.hmiprj",
                     Section("ProjectSettings", "<ChildProjectsList>"
                                                "<ChildProject>Boiler.hmiprj</ChildProject>"
                                                "<ChildProject ChildProjectName=\"Pump\" ChildProjectStartable=\"1\" "
                                                "ChildProjectNetworkServer=\"Panel2\"" +
                                                    std::string(pumpAutoStart ? " ChildProjectAutoStart=\"1\"" : "") +
                                                    ">" + pumpPath +
                                                    "</ChildProject>"
                                                    "<ChildProject ChildProjectName=\"Pump\">" +
                                                    pump2Path +
                                                    "</ChildProject>"
                                                    "<ChildProject>Missing.hmiprj</ChildProject>"
                                                    "</ChildProjectsList>"));
        // Each project's database lies beside its project file under the same base name. The four
        // variables differ (Flow, Temp, Speed, Other), so finding one identifies the project, and
        // even the two entries called Pump can be told apart.
        folder.Write("plant.hmirealtimedb", Variables("Flow"));
        folder.Write("Boiler.hmiprj", Section("ProjectSettings", ""));
        folder.Write("boiler.hmirealtimedb", Variables("Temp"));
        // Host paths take forward slashes, and Write creates the Units folder on the way.
        folder.Write("Units/Pump.hmiprj", Section("ProjectSettings", ""));
        folder.Write("Units/pump.hmirealtimedb", Variables("Speed"));
        folder.Write("Units/Pump2.hmiprj", Section("ProjectSettings", ""));
        folder.Write("Units/pump2.hmirealtimedb", Variables("Other"));
    }
};

TEST_F(ChildProjectsTest, ChildIsLoadedOnDemandWithItsOwnVariables) {
    WriteProjects();
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));
    // Opening the parent reads only the list of children. Nothing above this line may ask for a
    // child, or the check would lose its meaning.
    EXPECT_TRUE(plant.GetLoadedChildren().empty());

    // Boiler's entry has no ChildProjectName, so it answers to its file name without the
    // extension: "Boiler.hmiprj" is asked for as "Boiler".
    CWdeDoc* boiler = plant.GetChildProject(u"Boiler");
    ASSERT_NE(boiler, nullptr);
    EXPECT_EQ(plant.GetLoadedChildren().size(), 1u);
    EXPECT_EQ(boiler->GetParentDocument(), &plant);
    EXPECT_EQ(boiler->GetRootDocument(), &plant);
    // The lookups go both ways: the child sees its own Temp but not the parent's Flow, and the
    // parent does not see Temp. A database shared by the two would fail here.
    EXPECT_NE(boiler->GetDatabase()->FindVariable(u"Temp"), nullptr);
    EXPECT_EQ(boiler->GetDatabase()->FindVariable(u"Flow"), nullptr);
    EXPECT_EQ(plant.GetDatabase()->FindVariable(u"Temp"), nullptr);
    // The two lookups differ: LookupChildProjectName gives the name used in requests and prefixes,
    // FindChildProjectName the file text as the parent's list holds it, extension included.
    EXPECT_EQ(plant.LookupChildProjectName(boiler), CString(u"Boiler"));
    EXPECT_EQ(plant.FindChildProjectName(boiler), CString(u"Boiler.hmiprj"));
    CChildProjectInfo info;
    EXPECT_TRUE(boiler->GetChildProjectInfo(info));
    // The record belongs to the parent's list, so a project without a parent has none and the call
    // returns false. Below, info is read only after another call that returned true.
    EXPECT_FALSE(plant.GetChildProjectInfo(info));

    // The second request finds the loaded one; names compare exactly.
    EXPECT_EQ(plant.GetChildProject(u"Boiler"), boiler);
    // A name that matches no entry gives null and loads nothing, which is why the count below is
    // still 1.
    EXPECT_EQ(plant.GetChildProject(u"boiler"), nullptr);
    EXPECT_EQ(plant.GetChildProject(u"Nothing"), nullptr);
    EXPECT_EQ(plant.GetLoadedChildren().size(), 1u);

    // Of two entries with one name the first in file order answers.
    CWdeDoc* pump = plant.GetChildProject(u"Pump");
    ASSERT_NE(pump, nullptr);
    // Speed is declared only in Units/pump.hmirealtimedb. Had the second entry answered, its
    // database would have held Other instead.
    EXPECT_NE(pump->GetDatabase()->FindVariable(u"Speed"), nullptr);
    EXPECT_TRUE(pump->GetChildProjectInfo(info));
    // The flags are compared as a whole and not bit by bit, so a stray auto-start flag would fail
    // too; WriteProjects() was called without it.
    EXPECT_EQ(info.Flags, CChildProjectInfo::CHILD_STARTABLE);
    EXPECT_EQ(info.ChildProjectNetworkServer, CString(u"Panel2"));
}

TEST_F(ChildProjectsTest, LoadAllRegistersFailedChildrenAndLoadsEachOnce) {
    WriteProjects();
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));

    // One child that fails to open makes the result false but does not end the pass: all four
    // entries are registered, both Pumps among them.
    EXPECT_FALSE(plant.LoadAllChildProjects());
    const auto children = plant.GetLoadedChildren();
    ASSERT_EQ(children.size(), 4u);
    CWdeDoc* missing = children[3].second;
    // The document that failed to open keeps the path as the list gives it, "Missing.hmiprj",
    // while the logged line further down names the full path.
    EXPECT_EQ(missing->GetPathName(), CString(u"Missing.hmiprj"));
    EXPECT_EQ(plant.LookupChildProjectName(missing), CString(u"Missing"));
    // A request by name also returns a child that failed to open. A non-null result therefore
    // proves that the child is registered, not that its project could be read.
    EXPECT_EQ(plant.GetChildProject(u"Missing"), missing);
    bool logged = false;
    const std::u16string expected = u"Failed to open the child project '" + folder.Path("Missing.hmiprj").Str() + u"'";
    // SystemTexts has cut off the time stamps, so the whole line can be compared and not just a
    // part of it.
    for (const auto& line : apptest::SystemTexts()) logged = logged || line == expected;
    EXPECT_TRUE(logged);

    // Already loaded: nothing is loaded again.
    EXPECT_TRUE(plant.LoadAllChildProjects());
    // The second pass returned true although Missing still has no file: the result speaks of the
    // children loaded by that call, and there were none. Comparing the whole lists shows that no
    // document was replaced by a new one.
    EXPECT_EQ(plant.GetLoadedChildren(), children);

    plant.CloseChildProjects();
    EXPECT_TRUE(plant.GetLoadedChildren().empty());
    // After the close, pointers taken from the list must no longer be read through. Here the old
    // pointer serves only as a key to search for, and a project that is not among the children
    // gives an empty name.
    EXPECT_EQ(plant.LookupChildProjectName(missing), CString());
}

TEST_F(ChildProjectsTest, ChildrenRunAndStopWithTheirParent) {
    WriteProjects(true);
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));
    // No child is requested before the run, so RunProject must load them itself. It succeeds even
    // though Missing cannot be opened.
    ASSERT_TRUE(plant.RunProject(nullptr));
    const auto children = plant.GetLoadedChildren();
    ASSERT_EQ(children.size(), 4u) << "loaded for the run";
    // The list keeps the file order of WriteProjects, so 0 is Boiler and 1 is the startable Pump.
    CWdeDoc* boiler = children[0].second;
    CWdeDoc* pump = children[1].second;
    // Pump is startable and starts with its parent: a full run.
    EXPECT_TRUE(pump->GetRunState() & RUNSTATE_RUNNING);
    EXPECT_TRUE(pump->GetRunState() & RUNSTATE_MANAGERS_RUNNING) << "its managers run with the parent's";
    // Boiler only gets its variables served: no managers of its own.
    EXPECT_FALSE(boiler->GetRunState() & RUNSTATE_RUNNING);
    // STARTED without RUNNING is what marks the light start. Code that wants to know whether a
    // child is served at all must not test RUNNING alone.
    EXPECT_TRUE(boiler->GetRunState() & RUNSTATE_STARTED);
    EXPECT_EQ(boiler->StartOptions1, 0);
    EXPECT_EQ(boiler->StartOptions2, 0);

    // PrepareStopProject comes before StopProject, on the parent only; the children are stopped
    // through it.
    plant.PrepareStopProject();
    ASSERT_TRUE(plant.StopProject(nullptr));
    EXPECT_FALSE(pump->GetRunState() & RUNSTATE_MANAGERS_RUNNING);
    EXPECT_FALSE(boiler->GetRunState() & RUNSTATE_MANAGERS_RUNNING);
}

TEST_F(ChildProjectsTest, PrefixesNameTheProjectThatOwnsTheRest) {
    WriteProjects();
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));
    CWdeDoc* boiler = plant.GetChildProject(u"Boiler");
    ASSERT_NE(boiler, nullptr);
    // Each row gives the project asked, the name, the expected owner and what must be left of the
    // name. "..\Boiler\Main" asked of Boiler goes up to Plant, down again to Boiler and leaves
    // "Main". In the last row the "..\" is cut off although there is no owner, so a caller has to
    // check the result for null and cannot judge by the name.
    const struct {
        CWdeDoc* from;
        const char16_t* name;
        CWdeDoc* owner;
        const char16_t* rest;
    } cases[] = {
        {&plant, u"Boiler\\Main", boiler, u"Main"},
        {&plant, u"Nothing\\Main", &plant, u"Nothing\\Main"},  // no such child: a folder of its own
        {&plant, u"Main", &plant, u"Main"},
        {boiler, u"..\\Main", &plant, u"Main"},
        {boiler, u"..\\Boiler\\Main", boiler, u"Main"},
        {&plant, u"..\\Main", nullptr, u"Main"},  // a top project has no parent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.name));
        // ResolveProjectPrefix changes the string it is given, so each case works on a fresh copy,
        // and the rest can be compared only after the call.
        CString name = c.name;
        EXPECT_EQ(c.owner, c.from->ResolveProjectPrefix(name));
        EXPECT_EQ(CString(c.rest), name);
    }
}

// An event that counts in its project's variable.
std::string CountingEvent(const std::string& name, const std::string& variable, bool atServer) {
    // The command is itself XML kept inside an attribute, hence the escaped brackets and quotes.
    // Unescaped, the text for Speed reads <CommandType variable="Speed" action="4" value="1"
    // max="1000">Variable</CommandType>. Each execution raises the variable by 1, so its value
    // tells how often the event ran; the counts in the tests stay far below the maximum of 1000.
    return "<Event><Name RunAtServer=\"" + std::string(atServer ? "1" : "0") + "\">" + name +
           "</Name><Commands n0=\"&lt;CommandType variable=&quot;" + variable +
           "&quot; action=&quot;4&quot; value=&quot;1&quot; max=&quot;1000&quot;&gt;Variable&lt;/CommandType&gt;\"/>"
           "</Event>";
}

TEST_F(ChildProjectsTest, EventsOfTheParentAndOfChildrenRunByTheirPrefix) {
    // Pump runs with its parent; Remote runs too, but its parent gives it a
    // network server, where its "run at server" events go.
    folder.Write("Plant.hmiprj",
                 Section("ProjectSettings", "<ChildProjectsList>"
                                            "<ChildProject ChildProjectStartable=\"1\" ChildProjectAutoStart=\"1\">"
                                            "Pump.hmiprj</ChildProject>"
                                            "<ChildProject ChildProjectStartable=\"1\" ChildProjectAutoStart=\"1\" "
                                            "ChildProjectNetworkServer=\"Panel2\">Remote.hmiprj</ChildProject>"
                                            "</ChildProjectsList>"));
    folder.Write("plant.hmirealtimedb", Variables("Flow"));
    folder.Write("plant.hmievt",
                 Section("Events", "<EventList>" + CountingEvent("Manual", "Flow", false) + "</EventList>"));
    // Both children get the same variables and events, so any difference in behaviour comes from
    // the network server in Remote's entry alone.
    for (const char* child : {"Pump", "Remote"}) {
        const std::string lower = child[0] == 'P' ? "pump" : "remote";
        folder.Write(std::string(child) + ".hmiprj", Section("ProjectSettings", ""));
        folder.Write(lower + ".hmirealtimedb",
                     Section("RealTimeDB", "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\">Speed</Name>"
                                           "</Variable><Variable><Name Type=\"4\" AreaType=\"1\">Hits</Name>"
                                           "</Variable></VariableList>"));
        // Manual and Here both count in Speed, one marked to run at the server and one not. The
        // event Remote alone counts in Hits, so Hits shows whether a handed-over event also ran
        // locally. In "Remote\Remote" the first part is the project, the second the event.
        folder.Write(lower + ".hmievt", Section("Events", "<EventList>" + CountingEvent("Manual", "Speed", true) +
                                                              CountingEvent("Here", "Speed", false) +
                                                              CountingEvent("Remote", "Hits", true) + "</EventList>"));
    }
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(plant.RunProject(nullptr));
    CWdeDoc* pump = plant.GetChildProject(u"Pump");
    CWdeDoc* remote = plant.GetChildProject(u"Remote");
    ASSERT_TRUE(pump && remote);
    auto counter = [](CWdeDoc* project, const char16_t* name) { return project->GetDatabase()->FindVariable(name); };
    // The value is polled, since the test does not rely on the command having finished when
    // ExecuteEvent returns. The comparison is exact, so each step must wait for its own count
    // before the next event is sent.
    auto reaches = [](CDBVariableObj* v, double n) {
        return testutil::WaitUntil([&] { return v->GetValueAsDouble() == n; }, 10000);
    };

    // ExecuteEvent returns 1 when the event was found and 0 when not. Pump's Manual is marked to
    // run at the server, but Pump has no network server, so it runs here. Together the three calls
    // leave Speed at 2 and Flow at 1.
    EXPECT_EQ(plant.GetProjectLogic()->ExecuteEvent(u"Pump\\Manual"), 1);
    EXPECT_TRUE(reaches(counter(pump, u"Speed"), 1));
    EXPECT_EQ(pump->GetProjectLogic()->ExecuteEvent(u"..\\Manual"), 1);
    EXPECT_TRUE(reaches(counter(&plant, u"Flow"), 1));
    EXPECT_EQ(pump->GetProjectLogic()->ExecuteEvent(u"..\\Pump\\Manual"), 1);
    EXPECT_TRUE(reaches(counter(pump, u"Speed"), 2));
    // Here the prefix does name a child, and the event is missing in that child: the search does
    // not fall back to the parent's events.
    EXPECT_EQ(plant.GetProjectLogic()->ExecuteEvent(u"Pump\\Nothing"), 0);
    EXPECT_EQ(plant.GetProjectLogic()->ExecuteEvent(u"..\\Manual"), 0) << "a top project has no parent";
    // Remote's local event runs here; its "run at server" one is handed to
    // the network client (which runs nothing here: the local count stays).
    EXPECT_EQ(plant.GetProjectLogic()->ExecuteEvent(u"Remote\\Here"), 1);
    EXPECT_TRUE(reaches(counter(remote, u"Speed"), 1));
    // The return value is left unchecked on purpose of the test's scope: what counts is that Hits
    // does not move.
    plant.GetProjectLogic()->ExecuteEvent(u"Remote\\Remote");
    // This local event acts as a marker. Waiting until Speed is 2 gives an event sent before it
    // time to show up in Hits; reading Hits at once could see 0 merely because it was too early.
    EXPECT_EQ(plant.GetProjectLogic()->ExecuteEvent(u"Remote\\Here"), 1);
    EXPECT_TRUE(reaches(counter(remote, u"Speed"), 2));
    EXPECT_EQ(counter(remote, u"Hits")->GetValueAsDouble(), 0) << "the event handed over ran here";

    plant.PrepareStopProject();
    ASSERT_TRUE(plant.StopProject(nullptr));
}

TEST_F(ChildProjectsTest, FilesAndVariablesOfTheTree) {
    WriteProjects();
    folder.Write("Plant.hmiprj_c.jpg", "derived");
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));

    CStringList files;
    // With both flags FALSE the list covers the parent alone, and collecting it must not load any
    // child.
    plant.GetProjectFiles(files, FALSE, FALSE);
    EXPECT_TRUE(plant.GetLoadedChildren().empty());
    // Looks for a file whose path ends in the given text, ignoring case. Both sides are lowered on
    // copies, so the list itself stays as it was, and the length is checked first so that a
    // shorter path cannot match.
    const auto has = [&](const CString& tail) {
        for (POSITION pos = files.GetHeadPosition(); pos;) {
            CString file = files.GetNext(pos);
            file.MakeLower();
            CString lower = tail;
            lower.MakeLower();
            if (file.GetLength() >= lower.GetLength() && file.Right(lower.GetLength()) == lower) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(u"\\plant.hmirealtimedb"));
    EXPECT_FALSE(has(u"_c.jpg")) << "derived files are left out";
    EXPECT_FALSE(has(u"\\units\\pump.hmirealtimedb")) << "only the project folder's top level";
    files.RemoveAll();
    // With both flags TRUE the children's files are added, each behind its project's name. This
    // call loads the children, unlike the one above.
    plant.GetProjectFiles(files, TRUE, TRUE);
    bool prefixed = false;
    // "Pump\" has five characters, which is the 5 in Left(5).
    for (POSITION pos = files.GetHeadPosition(); pos;)
        if (files.GetNext(pos).Left(5) == u"Pump\\") prefixed = true;
    EXPECT_TRUE(prefixed) << "a child's files behind its name";
    EXPECT_EQ(plant.GetLoadedChildren().size(), 4u) << "the children are loaded for it";

    CWdeDoc* boiler = plant.GetChildProject(u"Boiler");
    CDBVariableObj* temp = boiler->GetDatabase()->FindVariable(u"Temp");
    ASSERT_NE(temp, nullptr);
    CUser user(nullptr);
    // The mask is a single bit, so each row below can be checked by hand: 0x00040000 & 0x00080000
    // is 0, while 0x000C0000 contains the bit.
    user.m_dwAccessMask = 0x00040000;
    // A variable is listed when either mask lets the user in; the read mask alone does not decide.
    // In the fourth and fifth row reading shares no bit with the user and the write mask is
    // enough.
    const struct {
        DWORD read, write;
        bool listed;
    } cases[] = {
        {0xFFFF0000, 0, true},  // everyone reads it
        {0x00080000, 0, false},  // neither mask shares a bit
        {0x00040000, 0, true},  // the user's bit
        {0x00080000, 0xFFFF0000, true},  // everyone writes it
        {0x00080000, 0x000C0000, true},  // the write mask shares a bit
    };
    for (const auto& c : cases) {
        temp->AccessLevelRead = c.read;
        temp->AccessLevelWrite = c.write;
        // A new map for each case, so that an entry from an earlier row cannot pass for a hit.
        std::map<CString, CDBVariableObj*> variables;
        EXPECT_TRUE(plant.GetUserVariables(variables, &user, TRUE));
        // A child's variable is keyed by the child's name, a backslash and its own name; the
        // parent's Flow has no prefix. Flow's masks are never touched, so it must appear in each
        // round, even when Temp is held back.
        EXPECT_EQ(c.listed, variables.count(u"Boiler\\Temp") == 1) << std::hex << c.read << " " << c.write;
        EXPECT_EQ(1u, variables.count(u"Flow"));
    }
    EXPECT_TRUE(plant.CanCloseFrame());
}

// What a script reads of the child projects through the project object.
TEST_F(ChildProjectsTest, AutomationObjectReachesChildrenParentAndTheirRecords) {
    WriteProjects();
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));
    // TRUE takes a reference, given back by the Release at the end of the test. The FALSE in the
    // comparison further down takes none, so nothing is released for it.
    IDispatch* root = plant.GetDispatch(TRUE);
    ASSERT_NE(root, nullptr);
    // Passing both the method and the property-get flag lets one helper serve methods and
    // properties alike. Each call must return S_OK, so "no such child" and "no record" are checked
    // as ordinary answers, not as errors. The Call is returned on the heap because it holds the
    // result that the caller reads.
    auto get = [](IDispatch* object, const char16_t* name, std::initializer_list<VARIANT> args = {}) {
        auto call = std::make_unique<testutil::Call>();
        testutil::Invoke(*call, object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
        EXPECT_EQ(call->hr, S_OK) << plat::ToUtf8(name);
        return call;
    };
    auto child = get(root, u"GetChildProject", {testutil::VBstr(u"Pump")});
    ASSERT_EQ(child->result.vt, VT_DISPATCH);
    // This pointer is borrowed from the result held in child and has no reference of its own, so
    // child must be kept until pump is no longer used.
    IDispatch* pump = child->result.pdispVal;
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(pump, plant.GetChildProject(u"Pump")->GetDispatch(FALSE));
    EXPECT_EQ(get(root, u"GetChildProject", {testutil::VBstr(u"Nothing")})->result.pdispVal, nullptr);
    EXPECT_EQ(get(root, u"GetFatherProject")->result.pdispVal, nullptr);
    EXPECT_EQ(get(pump, u"GetFatherProject")->result.pdispVal, root);
    // Compared with 0 and not with 1, because a true VARIANT_BOOL is -1 as a number.
    EXPECT_NE(get(pump, u"IsChildProject")->Number(), 0.0);
    EXPECT_EQ(get(root, u"IsChildProject")->Number(), 0.0);

    // The parent's record of Pump: startable, not with its father, served by Panel2.
    EXPECT_EQ(get(pump, u"ChildProjectName")->Text(), CString(u"Pump"));
    EXPECT_NE(get(pump, u"ChildProjectStartable")->Number(), 0.0);
    // 0 because WriteProjects() left out the auto-start attribute; being startable does not imply
    // starting with the father.
    EXPECT_EQ(get(pump, u"StartChildProjectWithFather")->Number(), 0.0);
    EXPECT_EQ(get(pump, u"ChildProjectNetworkServer")->Text(), CString(u"Panel2"));
    EXPECT_EQ(get(pump, u"ChildProjectActiveNetworkServer")->Text(), CString(u"Panel2"));
    testutil::Call put;
    // The new value has to land in the parent's record, not in a copy held by the automation
    // object. It is therefore read back twice, through the object and through GetChildProjectInfo.
    testutil::Invoke(put, pump, u"ChildProjectNetworkServer", DISPATCH_PROPERTYPUT, {testutil::VBstr(u"Panel3")});
    EXPECT_EQ(put.hr, S_OK);
    EXPECT_EQ(get(pump, u"ChildProjectNetworkServer")->Text(), CString(u"Panel3"));
    CChildProjectInfo info;
    ASSERT_TRUE(plant.GetChildProject(u"Pump")->GetChildProjectInfo(info));
    EXPECT_EQ(info.ChildProjectNetworkServer, CString(u"Panel3"));
    // A top project has no record: empty, false, and the setter changes nothing.
    EXPECT_EQ(get(root, u"ChildProjectName")->Text(), CString());
    EXPECT_EQ(get(root, u"ChildProjectNetworkServer")->Text(), CString());
    EXPECT_EQ(get(root, u"ChildProjectStartable")->Number(), 0.0);
    // The child's result is let go before the root reference, and both before plant is destroyed
    // at the end of the test.
    child.reset();
    root->Release();
}

}  // namespace

namespace {

// Builds a string table with a single entry. As in Variables, key and value are inserted
// unescaped.
std::string StringTable(const std::string& key, const std::string& value) {
    return Section("strings", "<list><item key=\"" + key + "\" value=\"" + value + "\"/></list>");
}

TEST_F(ChildProjectsTest, LanguageSwitchReachesTheLoadedChildren) {
    WriteProjects();
    // A table's file name is the project's base name in lower case, then "string", with the
    // language as its extension.
    folder.Write("plantstring.English", StringTable("Title", "Plant"));
    folder.Write("plantstring.Deutsch", StringTable("Title", "Anlage"));
    folder.Write("boilerstring.English", StringTable("Burner", "Burner"));
    folder.Write("boilerstring.Deutsch", StringTable("Burner", "Brenner"));
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));
    // Boiler is requested before the language is set, because the switch is passed on to children
    // that are loaded at that moment.
    CWdeDoc* boiler = plant.GetChildProject(u"Boiler");
    ASSERT_NE(boiler, nullptr);
    const CString english = u"English";
    ASSERT_TRUE(plant.SetActiveLanguage(&english, FALSE));
    CString text;
    ASSERT_TRUE(boiler->GetStringFromID(u"Burner", text, nullptr));
    // In English the text equals its key, so this check alone would not show that the table was
    // used. "Brenner" after the second switch does, and it shows as well that the English table
    // was replaced.
    EXPECT_EQ(text, CString(u"Burner"));
    EXPECT_EQ(boiler->GetActiveLanguage(), english) << "the child remembers the language too";

    const CString deutsch = u"Deutsch";
    ASSERT_TRUE(plant.SetActiveLanguage(&deutsch, FALSE));
    ASSERT_TRUE(boiler->GetStringFromID(u"Burner", text, nullptr));
    EXPECT_EQ(text, CString(u"Brenner"));
    ASSERT_TRUE(plant.GetStringFromID(u"Title", text, nullptr));
    EXPECT_EQ(text, CString(u"Anlage"));
}

// A driver of the parent hears a child's variable under the child's name and
// a backslash; a single-bit write comes as "%s.%d=%d" to a driver that takes
// bit writes, a whole-value write as the plain name.
std::vector<std::string> g_notices;

TEST_F(ChildProjectsTest, DriverNoticesCarryTheChildPrefixAndTheWrittenBit) {
    WriteProjects();
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));
    CWdeDoc* boiler = plant.GetChildProject(u"Boiler");
    ASSERT_NE(boiler, nullptr);
    CDBVariableObj* temp = boiler->GetDatabase()->FindVariable(u"Temp");
    CDBVariableObj* flow = plant.GetDatabase()->FindVariable(u"Flow");
    ASSERT_NE(temp, nullptr);
    ASSERT_NE(flow, nullptr);
    // The project is not run in this test, so the variables are marked as defined and given their
    // values by hand before anything is written to them.
    temp->Defined = flow->Defined = true;
    ASSERT_TRUE(temp->InitValue());
    ASSERT_TRUE(flow->InitValue());

    CDriver driver(plant.GetDatabase());
    // The driver's entry points are plain function pointers, so the lambdas can capture nothing.
    // That is why the notices go to a global and bitWrites below is static.
    driver.m_pfnVariableChanged = [](LPCSTR text) -> INT {
        g_notices.emplace_back(text);
        return 1;
    };
    static bool bitWrites = true;
    driver.m_pfnSupportDirectBitWrite = []() -> INT { return bitWrites ? 1 : 0; };
    // Bit 3 of Temp written as 1 gives "Boiler\Temp.3=1"; the same kind of write to a driver
    // without bit writes gives only "Boiler\Temp". The last row follows a bit write to Flow, so it
    // also shows that a whole-value write does not repeat the earlier bit.
    const struct {
        CDBVariableObj* variable;
        int bit;  // -1: the whole value
        double value;
        bool bitWrites;
        const char* notice;
    } cases[] = {
        {temp, -1, 7, true, "Boiler\\Temp"},    {temp, 3, 1, true, "Boiler\\Temp.3=1"},
        {temp, 3, 0, true, "Boiler\\Temp.3=0"}, {temp, 2, 1, false, "Boiler\\Temp"},
        {flow, 0, 1, true, "Flow.0=1"},         {flow, -1, 2, true, "Flow"},
    };
    for (const auto& c : cases) {
        g_notices.clear();
        // Set before the write and the notice, since the driver's callback reads it when asked.
        bitWrites = c.bitWrites;
        if (c.bit < 0)
            c.variable->SetValueDouble(c.value, nullptr);
        else
            c.variable->SetBitValue(c.value, static_cast<BYTE>(c.bit), nullptr, 1);
        // The test reports the change itself, after the write, because the notice describes the
        // write that came last. Exactly one notice is expected for it.
        driver.OnVariableChanged(c.variable, nullptr);
        ASSERT_EQ(g_notices.size(), 1u) << c.notice;
        EXPECT_EQ(g_notices[0], c.notice);
    }
    // The child's own driver hears its variable without a prefix.
    CDriver own(boiler->GetDatabase());
    // Same receiver, but a driver built on Boiler's database. The prefix thus depends on where the
    // driver sits relative to the variable, not on the variable alone.
    own.m_pfnVariableChanged = driver.m_pfnVariableChanged;
    g_notices.clear();
    temp->SetValueDouble(9, nullptr);
    own.OnVariableChanged(temp, nullptr);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0], "Temp");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Takes the place of the output window while its address is in m_pOutputWnd, and keeps the lines
// of any page without time stamps. The vector has no lock, so it suits only tests whose lines come
// from one thread.
class SystemPage : public IOutputWindow {
public:
    std::vector<std::string> lines;
    void AddPageLine(UINT, const CString& text, int) override { lines.push_back(text.ToUtf8()); }
    // Counts lines that contain both texts, each line once however often they occur in it. With b
    // left out, only a decides.
    size_t Count(const std::string& a, const std::string& b = std::string()) const {
        size_t n = 0;
        for (const std::string& line : lines)
            n += line.find(a) != std::string::npos && line.find(b) != std::string::npos;
        return n;
    }
};

// A project's variables: the array Values, Third on its element 2, Remote
// on a driver's address and Fourth without settings.
std::string DynamicVariables() {
    // The tag is left open on purpose: each user of v either adds a DynamicSettings attribute or
    // closes it straight away with ">", as Fourth does.
    const std::string v = "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\" Shared=\"0\"";
    return Section("RealTimeDB", "<VariableList>"
                                 "<Variable><Name Type=\"10\" ElementType=\"4\" AreaType=\"1\" Address=\"0\" Bit=\"5\" "
                                 "Shared=\"0\">Values</Name></Variable>" +
                                     v + " DynamicSettings=\"[ARV]Values\\2\">Third</Name></Variable>" + v +
                                     " DynamicSettings=\"[DRV]TestDriver.W5\">Remote</Name></Variable>" + v +
                                     ">Fourth</Name></Variable>"
                                     "</VariableList>");
}

// Dynamic settings connect anywhere in the project tree the program runs,
// also in a child whose folder lies beside the parent's; a project outside
// that tree connects none: each variable says so once and reads bad, on
// the in-use road and through a script's DynamicSettings alike, and no
// driver is looked for.
TEST_F(ChildProjectsTest, DynamicSettingsConnectOnlyInTheRunningProjectsTree) {
    // The parent of any file in the folder is the folder itself, which ProjectFolder does not hand
    // out directly.
    const fs::path host = folder.Host("x").parent_path();
    // A sibling of the project folder, not a subfolder. ProjectFolder does not remove it, so the
    // test does that itself at the end.
    const fs::path away = host.parent_path() / (host.filename().string() + "_away");
    fs::create_directories(away);
    const std::string base = plat::ToUtf8(folder.Path("").Str());
    // Path("") ends in a backslash, which is cut off before the suffix is added: "\app_1_T\"
    // becomes "\app_1_T_away\". This must name the same folder as away does on the host.
    const std::string awayPath = base.substr(0, base.size() - 1) + "_away\\";
    // Unlike ProjectFolder::Write this creates no folders, so away has to exist already.
    auto write = [&](const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; };
    folder.Write("Plant.hmiprj",
                 Section("ProjectSettings", "<ChildProjectsList><ChildProject ChildProjectName=\"Far\">" + awayPath +
                                                "Far.hmiprj</ChildProject></ChildProjectsList>"));
    folder.Write("plant.hmirealtimedb", Variables("Flow"));
    write(away / "Far.hmiprj", Section("ProjectSettings", ""));
    write(away / "far.hmirealtimedb", DynamicVariables());
    // Other gets the same variables as Far and lies in the same folder. Only Far is listed in
    // Plant, so the different outcome below comes from the project tree and not from the location.
    write(away / "Other.hmiprj", Section("ProjectSettings", ""));
    write(away / "other.hmirealtimedb", DynamicVariables());

    CWdeDoc plant, other;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(other.OnOpenDocument(CString(plat::FromUtf8(awayPath + "Other.hmiprj"))));
    CWdeDoc* far = plant.GetChildProject(u"Far");
    ASSERT_NE(far, nullptr);
    CGlobalData& g = GetGlobalData();
    CWdeDoc* const savedDoc = g.m_pDoc;
    // Makes Plant the running project, whose tree decides what may connect. The old pointer is put
    // back at the end, since this is global state that outlives the test.
    g.m_pDoc = &plant;
    SystemPage page;
    // The pointer leads to a local object, so the previous window must be put back before page
    // goes out of scope.
    IOutputWindow* const savedPage = g.m_pOutputWnd.exchange(&page);

    // The script's road: the variable object's DynamicSettings.
    auto scriptSets = [](CDBVariableDoc* db, const char16_t* name, const char16_t* settings) {
        // The Call holds the variable object that the property put below works on, so it has to
        // live until that put is done.
        auto call = std::make_unique<testutil::Call>();
        testutil::Invoke(*call, db->GetIDispatch(FALSE), u"GetVariableObject", DISPATCH_METHOD,
                         {testutil::VBstr(name)});
        ASSERT_EQ(call->result.vt, VT_DISPATCH);
        testutil::Call put;
        testutil::Invoke(put, call->result.pdispVal, u"DynamicSettings", DISPATCH_PROPERTYPUT,
                         {testutil::VBstr(settings)});
        EXPECT_EQ(put.hr, S_OK);
    };
    for (CWdeDoc* project : {far, &other}) {
        const bool inTree = project == far;
        SCOPED_TRACE(inTree ? "a child beside its parent's folder" : "a project the program does not run");
        CDBVariableDoc* db = project->GetDatabase();
        ASSERT_NE(db, nullptr);
        CDBVariableObj* values = db->FindVariable(u"Values");
        CDBVariableObj* third = db->FindVariable(u"Third");
        CDBVariableObj* remote = db->FindVariable(u"Remote");
        CDBVariableObj* fourth = db->FindVariable(u"Fourth");
        ASSERT_TRUE(values && third && remote && fourth);
        // Loading and the previous project may have written lines; the exact counts below need an
        // empty page.
        page.lines.clear();
        // A variable coming into use, twice over.
        for (int round = 0; round < 2; ++round) {
            db->ConnectDynamicForInUse(third, TRUE);
            db->ConnectDynamicForInUse(remote, TRUE);
        }
        // Setting twice checks two things: in the tree the second setting replaces the first, so
        // the index ends at 4, and outside it the second refusal adds no further line.
        scriptSets(db, u"Fourth", u"[ARV]Values\\3");
        scriptSets(db, u"Fourth", u"[ARV]Values\\4");
        if (inTree) {
            // "[ARV]Values\2" is resolved to the array variable and the index 2, with the array
            // looked up in the same project's database.
            EXPECT_EQ(values, third->ArrayParent);
            EXPECT_EQ(2, third->ArrayIndex);
            EXPECT_EQ(values, fourth->ArrayParent);
            EXPECT_EQ(4, fourth->ArrayIndex);
            EXPECT_EQ(QUALITY_GOOD, third->GetQuality());
            EXPECT_EQ(QUALITY_GOOD, fourth->GetQuality());
            EXPECT_EQ(0u, page.Count("not connected"));
            // No driver runs in this test: the tree looks for it.
            EXPECT_EQ(1u, page.Count("not installed", "TestDriver.W5"));
        } else {
            EXPECT_EQ(nullptr, third->ArrayParent);
            EXPECT_EQ(nullptr, fourth->ArrayParent);
            for (CDBVariableObj* v : {third, remote, fourth}) {
                // Third and Remote were brought into use twice and still end with InUseAux at 0,
                // so a refused connection leaves no count behind.
                EXPECT_EQ(4, v->GetQuality()) << v->Name.ToUtf8();
                EXPECT_EQ(0, v->InUseAux) << v->Name.ToUtf8();
                EXPECT_EQ(1u, page.Count("'" + v->Name.ToUtf8() + "' is not connected", "not part of the running"))
                    << v->Name.ToUtf8();
            }
            EXPECT_EQ(0u, page.Count("not installed"));
            // One line for each of the three variables and nothing else, although each of them was
            // tried twice.
            EXPECT_EQ(3u, page.lines.size());
        }
    }
    // Undone before page and plant are destroyed, so that neither global points to a dead object.
    g.m_pOutputWnd.exchange(savedPage);
    g.m_pDoc = savedDoc;
    fs::remove_all(away);
}

}  // namespace
