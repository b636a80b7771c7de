// A drawing object as the caller of a command that writes a string-table
// text (mode 17): the text comes from the project of the embedded screen the
// object stands in, else from the command's project; and a command whose
// owner is an object that stands on no screen neither sets an alias nor
// finds anything but the project's variables.
#include "platform/platform.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/shapes/DrawRect.h"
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

}  // namespace
