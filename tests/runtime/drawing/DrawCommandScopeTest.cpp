// A drawing object as the caller of a command that writes a string-table
// text (mode 17): the text comes from the project of the embedded screen the
// object stands in, else from the command's project; a command whose owner
// is an object that stands on no screen neither sets an alias nor finds
// anything but the project's variables; and a button builds its own command
// lists only, even when its file holds a list of the base as well.
#include "platform/platform.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "tests/runtime/drawing/ControlTestSupport.h"
#include "tests/common/TestDatabase.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

namespace {

CWdeDoc* Project(int which) {
    static int tokens[2];
    return reinterpret_cast<CWdeDoc*>(&tokens[which]);
}

class ProjectScreen : public FakeScreen {
public:
    explicit ProjectScreen(CWdeDoc* project) : m_project(project) {}
    CWdeDoc* GetProjectDocument() override { return m_project; }

private:
    CWdeDoc* m_project;
};

// Each project has its own text for "Greeting".
class StringsHost : public CCommandHost {
public:
    explicit StringsHost(CDBVariableDoc* db) : m_db(db) {}
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_db; }
    BOOL GetStringFromID(CWdeDoc* project, const CString& id, CString& text) override {
        if (id != u"Greeting") return FALSE;
        if (project == Project(0)) text = u"Hello";
        if (project == Project(1)) text = u"Hallo";
        return project == Project(0) || project == Project(1);
    }

private:
    CDBVariableDoc* m_db;
};

class DrawCommandScope : public ::testing::Test {
protected:
    void SetUp() override { SetCommandHost(&host); }
    void TearDown() override { SetCommandHost(nullptr); }
    CString Run(CDrawObj& caller, const char16_t* xml) {
        CCommandInterpreter command(xml, &caller);
        command.BindVariables(Project(0), &caller);
        EXPECT_TRUE(command.Execute(Project(0), &caller));
        return db[u"Text"]->GetValueText();
    }
    testutil::CTestDatabase db{u"<Variable><Name Type=\"9\" Shared=\"0\">Text</Name></Variable>"};
    StringsHost host{db.db.get()};
};

TEST_F(DrawCommandScope, AStringTableTextComesFromTheEmbeddedScreensProject) {
    ProjectScreen shown(Project(0)), embedded(Project(1));
    CDrawRect holder, object;
    object.SetScreen(&shown);
    const char16_t* xml = u"<CommandType variable=\"Text\" action=\"17\" value=\"Greeting\">Variable</CommandType>";
    EXPECT_EQ(Run(object, xml).ToUtf8(), "Hello") << "the command's project";
    holder.SetScreen(&embedded);
    object.SetParent(&holder);
    EXPECT_EQ(Run(object, xml).ToUtf8(), "Hallo") << "the project of the screen the object stands in";
}

TEST_F(DrawCommandScope, AnObjectOnNoScreenHasNoScreenNames) {
    CDrawRect object;
    EXPECT_EQ(Run(object, u"<CommandType variable=\"Text\" action=\"0\" value=\"7\">Variable</CommandType>").ToUtf8(),
              "7")
        << "the project's variable";
    // The alias has nowhere to go; the command still succeeds.
    CCommandInterpreter alias(u"<CommandType action=\"18\" alias=\"A\" value=\"B\">Variable</CommandType>", &object);
    EXPECT_TRUE(alias.Execute(Project(0), &object));
    // Append text takes the object's own text.
    object.Text = u"Start";
    EXPECT_EQ(Run(object, u"<CommandType variable=\"Text\" action=\"20\">Variable</CommandType>").ToUtf8(), "7Start");
}

TEST_F(DrawCommandScope, AButtonBindsItsOwnListsOnlyAndReportsAFaultOnce) {
    ProjectScreen shown(Project(0));
    const CString command =
        u"&lt;CommandType variable=&quot;NoSuchVariable&quot; action=&quot;0&quot; value=&quot;1&quot;&gt;"
        u"Variable&lt;/CommandType&gt;";
    auto object = controltest::LoadXML(
        CString(u"<obj kind=\"Button\"><type x=\"0\" y=\"0\" width=\"90\" height=\"30\">normal</type>"
                u"<Mechanic>0</Mechanic><Commands n0=\"") +
            command + u"\"/><ListCommands n0=\"" + command + u"\"/><Name>Twice</Name></obj>",
        &shown);
    auto* button = dynamic_cast<CDrawButton*>(object.get());
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->ListCommands) << "the file's base list is kept";
    const int before = testutil::CTestDatabase::SystemLines(u"Command Variable not found for 'Twice");
    button->StartRuntime(TRUE);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"Command Variable not found for 'Twice") - before, 1);
    EXPECT_EQ(button->BuiltCommands[0].size(), 1u);
    EXPECT_FALSE(button->CommandObjects) << "the base's list is not built for a button";
    // Nor when the base's list is replaced while the button runs.
    CStringList texts;
    texts.AddTail(u"<CommandType variable=\"NoSuchVariable\" action=\"0\" value=\"1\">Variable</CommandType>");
    EXPECT_TRUE(button->ReplaceCommandList(button->ListCommands, texts));
    EXPECT_FALSE(button->CommandObjects);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"Command Variable not found for 'Twice") - before, 1);
    button->StopRuntime();
}

}  // namespace
