// What the application's command host gives the Variable commands of a
// running project: the entry pads of modes 6 and 7 get everything the
// command and its variable carry (the variable's name as title, the limits
// from the linked variables, the engineering limits or the command's texts,
// the display format and type, the password flag and the length), a
// confirmed entry is written and a cancelled one writes nothing; and the
// descriptions of commands name renamed screens, scripts and menus by their
// new names.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// Records what a pad was asked and answers as the operator would.
struct RecordingEntry : IOperatorEntry {
    // Every argument is recorded before the answer is looked at, so a cancelled call still counts
    // and still shows what the command passed. The value works both ways: the incoming text is
    // kept in shownText, and it is overwritten only when an answer is set. A null title is kept as
    // a marker text, which tells it apart from an empty title.
    BOOL AlphaNumericEntry(CString& value, BOOL, BOOL isPassword, const char16_t* title, UINT maxChars) override {
        ++calls;
        shownText = value;
        this->title = title ? CString(title) : CString(u"<null>");
        password = isPassword;
        this->maxChars = maxChars;
        if (!answerText) return FALSE;
        value = *answerText;
        return TRUE;
    }
    // Limits come by pointer, and a null pointer is kept as an empty optional, so a missing limit
    // cannot be mistaken for a limit of 0.
    BOOL NumericEntry(double& value, BOOL, const char16_t* title, double* maxValue, double* minValue,
                      const char16_t* mask, BYTE variableType) override {
        ++calls;
        shownValue = value;
        this->title = title ? CString(title) : CString(u"<null>");
        maximum = maxValue ? std::optional<double>(*maxValue) : std::nullopt;
        minimum = minValue ? std::optional<double>(*minValue) : std::nullopt;
        format = mask ? CString(mask) : CString(u"<null>");
        type = variableType;
        if (!answerNumber) return FALSE;
        value = *answerNumber;
        return TRUE;
    }
    // The two comment entries leave calls untouched, so the counts in the tests stand for the text
    // and number pads alone.
    int TraceCommentEntry(double, double, const CString&, const CString&, CString&, const char16_t*, BYTE) override {
        return -1;
    }
    int AckCommentEntry(const CString&, const CString&, const CString&, const CString&, const CString&, BOOL&,
                        CString&) override {
        return -1;
    }

    int calls = 0;
    CString title, shownText, format;
    double shownValue = 0;
    BOOL password = FALSE;
    UINT maxChars = 0;
    std::optional<double> maximum, minimum;
    BYTE type = 0;
    // An empty answer plays the operator cancelling. That is the default state, so a test that
    // wants a confirmed entry has to set the answer before it runs the command.
    std::optional<CString> answerText;
    std::optional<double> answerNumber;
};

// The tests rely on these values: Level's type 4 is the type the number pad must receive, High and
// Low supply 80 and 20 as linked limits, and ready is the text first shown for Status.
const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"4\" InitialValue=\"50\">Level</Name></Variable>"
                         "<Variable><Name Type=\"8\" InitialValue=\"80\">High</Name></Variable>"
                         "<Variable><Name Type=\"8\" InitialValue=\"20\">Low</Name></Variable>"
                         "<Variable><Name Type=\"9\" InitialValue=\"ready\">Status</Name></Variable>"
                         "</VariableList>";

class CommandEntryPadsTest : public ::testing::Test {
protected:
    // The files must exist before the document is opened, and the running mark is set before the
    // project starts. A failed assertion leaves this method early but TearDown still runs, so
    // running is set last and tells it whether there is a project to stop.
    void SetUp() override {
        saved = GetOperatorEntry();
        InstallOperatorEntry(&entry);
        // The keys are in lower case while the commands in the tests write OldMain, OldInit and
        // OldMenu, so the lookup has to match across case.
        folder.Write("Plant.hmiprj", Section("ProjectSettings",
                                             "<RenamedScreens><item key=\"oldmain\" value=\"Main\"/></RenamedScreens>"
                                             "<RenamedScripts><item key=\"oldinit\" value=\"Init\"/></RenamedScripts>"
                                             "<RenamedMenus><item key=\"oldmenu\" value=\"Tools\"/></RenamedMenus>"));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        savedRunning = GetGlobalData().m_bRunning;
        GetGlobalData().m_bRunning = true;
        ASSERT_TRUE(doc.RunProject(nullptr));
        running = true;
    }
    // The previous pad goes back once the project has stopped. Without that, the installed pointer
    // would outlive the entry member, which dies with the fixture.
    void TearDown() override {
        if (running) {
            doc.PrepareStopProject();
            doc.StopProject(nullptr);
        }
        GetGlobalData().m_bRunning = savedRunning;
        InstallOperatorEntry(saved);
    }

    // The attributes are pasted unescaped into the command's XML, so callers must pass well-formed
    // attribute text. Variables are bound before the command executes, and FALSE can come from
    // either step. A cancelled entry still gives TRUE, so look at the variable to learn whether
    // anything was written.
    BOOL Run(const std::string& attributes) {
        CCommandInterpreter command(
            CString(plat::FromUtf8("<CommandType " + attributes + ">Variable</CommandType>").c_str()), &doc);
        if (!command.BindVariables(&doc, nullptr)) return FALSE;
        return command.Execute(&doc, nullptr);
    }
    CDBVariableObj* Variable(const char16_t* name) { return doc.GetDatabase()->FindVariable(name); }

    IOperatorEntry* saved = nullptr;
    bool savedRunning = false, running = false;
    RecordingEntry entry;
    apptest::OutputWindow output;
    ProjectFolder folder;
    // Declared last, the document is destroyed first, while the folder and the recording pad still
    // exist.
    CWdeDoc doc;
};

// The cases overlap so that each source of limits has to beat the next. The first two differ only
// in the engineering flag, which turns 95 and 5 into 90 and 10; in the third the flag stays on,
// yet 80 and 20 from High and Low win.
TEST_F(CommandEntryPadsTest, TheNumberPadGetsTheLimitsFormatAndTitleAndOnlyAConfirmedValueIsWritten) {
    CDBVariableObj* level = Variable(u"Level");
    ASSERT_TRUE(level);
    level->DefaultFormat = u"xx.x";
    struct Case {
        const char* what;
        std::string attributes;
        bool engineering;
        double maximum, minimum;
    } cases[] = {
        {"the command's limit texts", "variable=\"Level\" action=\"7\" max=\"95\" min=\"5\"", false, 95, 5},
        {"the engineering limits before the texts", "variable=\"Level\" action=\"7\" max=\"95\" min=\"5\"", true, 90,
         10},
        {"the linked variables before both", "variable=\"Level\" action=\"7\" max=\"High\" min=\"Low\"", true, 80, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The engineering limits are filled in for every case, so in the first one it is the
        // cleared flag, not missing numbers, that lets the texts through.
        level->EngineeringData = c.engineering;
        level->EUMax = 90;
        level->EUMin = 10;
        // The previous case leaves 42 behind, and the pad is expected to show 50.
        level->SetValueDouble(50, nullptr);
        // Assigning a fresh recorder clears the count and the answers but keeps the object's
        // address, so the installed pointer stays valid.
        entry = RecordingEntry();
        entry.answerNumber = 42;
        EXPECT_TRUE(Run(c.attributes));
        ASSERT_EQ(entry.calls, 1);
        EXPECT_EQ(entry.title.ToUtf8(), level->GetFullName().ToUtf8());
        EXPECT_EQ(entry.shownValue, 50);
        EXPECT_EQ(entry.maximum, std::optional<double>(c.maximum));
        EXPECT_EQ(entry.minimum, std::optional<double>(c.minimum));
        EXPECT_EQ(entry.format.ToUtf8(), "xx.x");
        EXPECT_EQ(entry.type, 4);
        EXPECT_EQ(level->GetValueAsDouble(), 42);
        // Cancelled (Escape, or a value the pad refused): nothing written.
        entry.answerNumber.reset();
        EXPECT_TRUE(Run(c.attributes));
        // The second call proves the pad did open, so the cancel is what left the value alone.
        EXPECT_EQ(entry.calls, 2);
        EXPECT_EQ(level->GetValueAsDouble(), 42);
    }
}

TEST_F(CommandEntryPadsTest, TheTextPadGetsThePasswordFlagAndLengthAndOnlyAConfirmedTextIsWritten) {
    CDBVariableObj* status = Variable(u"Status");
    ASSERT_TRUE(status);
    entry.answerText = CString(u"stopped");
    EXPECT_TRUE(Run("variable=\"Status\" action=\"6\" chars=\"8\" pwd=\"1\""));
    ASSERT_EQ(entry.calls, 1);
    EXPECT_EQ(entry.title.ToUtf8(), status->GetFullName().ToUtf8());
    EXPECT_EQ(entry.shownText.ToUtf8(), "ready");
    EXPECT_TRUE(entry.password);
    EXPECT_EQ(entry.maxChars, 8u);
    EXPECT_EQ(status->GetValueText().ToUtf8(), "stopped");
    // The engineering maximum gives the length (less one); no password.
    status->EngineeringData = true;
    // The engineering maximum wins over the chars attribute: 5 less one gives 4, although the
    // command still says 8.
    status->EUMax = 5;
    entry.answerText.reset();
    EXPECT_TRUE(Run("variable=\"Status\" action=\"6\" chars=\"8\""));
    // The recorder is not reset here, so 8 and a set password flag would remain from the first run
    // had the pad not been asked again.
    EXPECT_EQ(entry.maxChars, 4u);
    EXPECT_FALSE(entry.password);
    EXPECT_EQ(status->GetValueText().ToUtf8(), "stopped");
}

TEST_F(CommandEntryPadsTest, DescriptionsNameRenamedScreensScriptsAndMenusByTheirNewNames) {
    struct Case {
        const char16_t* xml;
        const char* renamed;
    } cases[] = {
        {u"<CommandType synoptic=\"OldMain\" action=\"0\">Synoptic</CommandType>", "Main"},
        {u"<CommandType script=\"OldInit\" action=\"0\">Script</CommandType>", "Init"},
        {u"<CommandType menu=\"OldMenu\">Menu</CommandType>", "Tools"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renamed);
        // The command is neither bound nor executed; its text and its owner are enough for the
        // description.
        const CCommandInterpreter command(c.xml, &doc);
        const std::string description = command.GetDescription().ToUtf8();
        EXPECT_NE(description.find(c.renamed), std::string::npos) << description;
        // Finding the new name is not enough, as a description could carry both; the old one must
        // be gone too.
        EXPECT_EQ(description.find("Old"), std::string::npos) << description;
        // Without an owner the names stay as written.
        const CCommandInterpreter ownerless(c.xml, nullptr);
        EXPECT_NE(ownerless.GetDescription().ToUtf8().find("Old"), std::string::npos);
    }
    // With the renaming switched off nothing is translated.
    doc.EnableRenamingMng = false;
    // The same text and owner gave Main in the loop, so the switch alone makes the difference.
    const CCommandInterpreter off(cases[0].xml, &doc);
    EXPECT_NE(off.GetDescription().ToUtf8().find("OldMain"), std::string::npos);
}

}  // namespace
