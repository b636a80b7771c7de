// The command record: the XML readers of every command type from one table,
// parsing and the description, SetCommandType and GetXML, the binding of
// variables, the execution frame (unknown types, low memory, the hand-over
// of user-interface commands to the main thread with their real result).
#include "platform/platform.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/MainThreadCommands.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestUpdater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using testutil::CTestDatabase;

// Builds the XML text that the CCommandInterpreter constructor parses: Cmd(u"Help",
// u"topic=\"a\"") gives <CommandType topic="a">Help</CommandType>. The strings are joined without
// escaping, so callers must pass attributes that are already valid XML.
CString Cmd(const char16_t* type, const char16_t* attributes) {
    return CString(u"<CommandType ") + attributes + u">" + type + u"</CommandType>";
}

// ---- Readers ------------------------------------------------------------------------------

struct ReaderCase {
    // Shown by SCOPED_TRACE when a check fails, because the EXPECT lines inside the lambdas do not
    // tell which row they belong to.
    const char* name;
    const char16_t* type;
    const char16_t* attributes;
    // Receives the command already parsed from this row and calls the reader that suits its type,
    // so one loop can serve argument structures of different types.
    std::function<void(CCommandInterpreter&)> check;
};

// Table of reader calls. The rows also fix what a reader does with attributes that are absent,
// empty, malformed or spelled with another case, since stored commands depend on these rules.
TEST(CommandXmlTest, ReadersOfEveryTypeFromTheirAttributes) {
    const ReaderCase cases[] = {
        {"synoptic", u"Synoptic",
         u"synoptic=\"Main\" action=\"2\" monitor=\"1\" parameter=\"p.par\" x=\"10\" y=\"20\" width=\"300\" "
         u"height=\"200\" Caption=\"true\" Border=\"0\" Resizeable=\"1\" SysMenu=\"yes\" KeepPrintProportions=\"1\" "
         u"PageW=\"210\" LMargin=\"5\"",
         [](CCommandInterpreter& c) {
             SynopticCommandArgs a;
             // Set to true beforehand so that the check below proves the reader writes FALSE for
             // "yes" and does not just leave the field alone.
             a.sysMenu = true;
             PrintSettings p;
             c.GetSynopticCommand(a, &p);
             EXPECT_EQ(a.synoptic, CString(u"Main"));
             EXPECT_EQ(a.action, 2);
             EXPECT_EQ(a.monitor, 1u);
             EXPECT_EQ(a.parameter, CString(u"p.par"));
             EXPECT_EQ(a.rect.left, 10);
             EXPECT_EQ(a.rect.top, 20);
             // The attributes hold a position and a size, while the rectangle holds edges: 10 +
             // 300 = 310 and 20 + 200 = 220.
             EXPECT_EQ(a.rect.right, 310);
             EXPECT_EQ(a.rect.bottom, 220);
             EXPECT_TRUE(a.caption);
             EXPECT_FALSE(a.border);
             EXPECT_TRUE(a.resizeable);
             EXPECT_FALSE(a.sysMenu);  // "yes" is a non-empty text other than "true" or "1"
             EXPECT_FALSE(a.minimizeBox);
             EXPECT_TRUE(p.keepProportions);
             EXPECT_EQ(p.pageWidth, 210);
             // PageHeight is absent from the attributes, and -1 marks a page size that was not
             // given.
             EXPECT_EQ(p.pageHeight, -1);
             EXPECT_EQ(p.leftMargin, 5);
         }},
        {"script", u"Script", u"script=\"Calc\" action=\"1\" parameters=\"a,b\" newInstAllowed=\"1\" timeout=\"5000\"",
         [](CCommandInterpreter& c) {
             ScriptCommandArgs a;
             c.GetScriptCommand(a);
             EXPECT_EQ(a.script, CString(u"Calc"));
             EXPECT_EQ(a.action, 1);
             EXPECT_EQ(a.parameters, CString(u"a,b"));
             EXPECT_EQ(a.newInstAllowed, 1);
             EXPECT_EQ(a.timeout, 5000u);
         }},
        {"variable", u"Variable",
         u"variable=\"Tank.3\" SecondVariable=\"Copy\" action=\"3\" strobe=\"500\" value=\"1\" max=\"\" chars=\"8\" "
         u"alias=\"A1\" pwd=\"1\"",
         [](CCommandInterpreter& c) {
             VariableCommandArgs a;
             c.GetVariableCommand(a);
             EXPECT_EQ(a.variable, CString(u"Tank.3"));
             EXPECT_EQ(a.secondVariable, CString(u"Copy"));
             EXPECT_EQ(a.action, 3);
             EXPECT_EQ(a.strobe, 500u);
             EXPECT_EQ(a.value, CString(u"1"));
             // max is present but empty, and the result is the same kind of default that the
             // absent min gets below: an empty text does not count as a limit.
             EXPECT_EQ(a.max, CString(u"100.0"));
             EXPECT_EQ(a.min, CString(u"0.0"));
             EXPECT_EQ(a.chars, 8u);
             EXPECT_EQ(a.alias, CString(u"A1"));
             EXPECT_EQ(a.pwd, 1);
         }},
        {"action not a number keeps the caller's value", u"Variable", u"action=\"x\"",
         [](CCommandInterpreter& c) {
             VariableCommandArgs a;
             // A value other than the structure's own default, so that the check can tell "left
             // untouched" from "reset to the default".
             a.action = 7;
             c.GetVariableCommand(a);
             EXPECT_EQ(a.action, 7);
         }},
        {"system", u"System", u"action=\"9\" parameters=\"\\Windows\\calc.exe\" workingpath=\"\\Temp\" timeout=\"250\"",
         [](CCommandInterpreter& c) {
             SystemCommandArgs a;
             c.GetSystemCommand(a);
             EXPECT_EQ(a.action, 9);
             EXPECT_EQ(a.parameters, CString(u"\\Windows\\calc.exe"));
             EXPECT_EQ(a.workingPath, CString(u"\\Temp"));
             EXPECT_EQ(a.timeout, 250u);
         }},
        {"report", u"Report",
         u"dlr=\"Log1\" action=\"2\" x=\"1\" y=\"2\" width=\"30\" Height=\"40\" height=\"99\" Toolbar=\"1\" "
         u"TemplateFile=\"t.rtf\" MaxPages=\"3\" ReferencePeriod=\"2\" Sep=\"44\" PathExpDataLogger=\"\\Exp\" "
         u"AppendDataExpDataLogger=\"1\" PageHeight=\"297\" PrintDlg=\"1\" Port=\"2\" Printer=\"P1\" EmbRep=\"R\"",
         [](CCommandInterpreter& c) {
             ReportCommandArgs a;
             PrintSettings p;
             c.GetReportCommand(a, 1100, &p);
             EXPECT_EQ(a.dlr, CString(u"Log1"));
             // Attribute names are case-sensitive here: 2 + 40 = 42 comes from "Height", whereas
             // "height" would have given 2 + 99 = 101.
             EXPECT_EQ(a.rect.bottom, 42);  // "Height", not "height"
             EXPECT_EQ(a.rect.right, 31);
             EXPECT_TRUE(a.toolbar);
             EXPECT_FALSE(a.selectDate);
             EXPECT_EQ(a.templateFile, CString(u"t.rtf"));
             EXPECT_EQ(a.maxPages, 3u);
             EXPECT_EQ(a.referencePeriod, 2);
             // No export format is given in the attributes. With 1100 as the second argument the
             // default is 0; the next row shows that lower values can give another one.
             EXPECT_EQ(a.exportFormat, 0);
             EXPECT_EQ(a.separator, 44);
             EXPECT_EQ(a.pathExport, CString(u"\\Exp"));
             EXPECT_EQ(a.appendExport, 1);
             EXPECT_EQ(a.embeddedReport, CString(u"R"));
             EXPECT_EQ(p.pageHeight, 297);
             EXPECT_TRUE(p.showPrintDialog);
             EXPECT_EQ(p.port, 2);
             EXPECT_EQ(p.printerName, CString(u"P1"));
         }},
        {"report defaults by build", u"Report", u"dlr=\"Log1\"",
         [](CCommandInterpreter& c) {
             ReportCommandArgs a;
             // The second argument selects the defaults for attributes that are absent: 1049 still
             // gives export format 1, and 1050 is the first value tested that gives 0. The null
             // pointer shows that print settings are optional.
             c.GetReportCommand(a, 1049, nullptr);
             EXPECT_EQ(a.exportFormat, 1);
             EXPECT_EQ(a.separator, 59);
             // The same structure is read again while it still holds 1, so the 0 below proves that
             // the default is written over an older value.
             c.GetReportCommand(a, 1050, nullptr);
             EXPECT_EQ(a.exportFormat, 0);
         }},
        {"users", u"Users", u"action=\"0\" level=\"12\"",
         [](CCommandInterpreter& c) {
             UsersCommandArgs a;
             c.GetUsersCommand(a);
             EXPECT_EQ(a.level, 12u);
         }},
        {"users level written as a signed 16-bit number", u"Users", u"action=\"0\" level=\"-1\"",
         [](CCommandInterpreter& c) {
             UsersCommandArgs a;
             c.GetUsersCommand(a);
             // The level is kept as an unsigned 16-bit number, so -1 wraps to 65536 - 1 = 65535.
             // Without that cut a 32-bit field would hold a far larger number.
             EXPECT_EQ(a.level, 65535u);
         }},
        {"help", u"Help", u"action=\"1\" topic=\"Pumps\"",
         [](CCommandInterpreter& c) {
             HelpCommandArgs a;
             c.GetHelpCommand(a);
             EXPECT_EQ(a.action, 1);
             EXPECT_EQ(a.topic, CString(u"Pumps"));
         }},
        {"alarm", u"Alarm",
         u"action=\"3\" AreaFilter=\"Area1\" Report=\"r\" Period=\"1\" TemplateFile=\"a.rtf\" Toolbar=\"1\" "
         u"MaxPages=\"9\" Landscape=\"1\" LeftMargin=\"7\"",
         [](CCommandInterpreter& c) {
             AlarmCommandArgs a;
             PrintSettings p;
             c.GetAlarmCommand(a, &p);
             EXPECT_EQ(a.action, 3);
             EXPECT_EQ(a.areaFilter, CString(u"Area1"));
             EXPECT_EQ(a.templateFile, CString(u"a.rtf"));
             EXPECT_TRUE(a.toolbar);
             EXPECT_EQ(a.maxPages, 9u);
             EXPECT_TRUE(p.landscape);
             EXPECT_EQ(p.leftMargin, 7);
         }},
        {"language, menu, event and remote assistance by name", u"Menu", u"menu=\"M1\" x=\"-1\" y=\"5\"",
         [](CCommandInterpreter& c) {
             // These attributes are read by name through GetAttribute, which returns the text as
             // written; no conversion to a number takes place.
             EXPECT_EQ(c.GetAttribute(u"menu"), CString(u"M1"));
             EXPECT_EQ(c.GetAttribute(u"y"), CString(u"5"));
             EXPECT_EQ(c.GetType(), enum_ct_menu);
         }},
    };
    for (const ReaderCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A new command for every row, so nothing read or defaulted in one row can leak into the
        // next.
        CCommandInterpreter command(Cmd(test.type, test.attributes).GetString(), nullptr);
        test.check(command);
    }
}

// Writes arguments into one command, passes its XML to a second one and reads them back. Writers
// and readers are checked against each other, so a name changed on one side alone breaks the test.
TEST(CommandXmlTest, WritersRoundTrip) {
    CCommandInterpreter command;
    // The type has to be set before the arguments are written: SetCommandType starts a new
    // document and would discard attributes written earlier.
    command.SetCommandType(enum_ct_variable);
    VariableCommandArgs a;
    a.variable = u"Level";
    a.action = enum_svm_increase;
    a.value = u"10";
    a.max = u"250";
    a.strobe = 300;
    command.SetVariableCommand(a);
    CCommandInterpreter copy(command.GetXML().GetString(), nullptr);
    EXPECT_EQ(copy.GetType(), enum_ct_variable);
    VariableCommandArgs b;
    copy.GetVariableCommand(b);
    EXPECT_EQ(b.variable, CString(u"Level"));
    EXPECT_EQ(b.action, enum_svm_increase);
    EXPECT_EQ(b.max, CString(u"250"));
    EXPECT_EQ(b.strobe, 300u);

    CCommandInterpreter report;
    report.SetCommandType(enum_ct_report);
    ReportCommandArgs r;
    r.dlr = u"L";
    // The structure holds edges, but the reader adds a width and height to the position. For right
    // = 15 and bottom = 26 to come back, the writer must store 15 - 5 = 10 and 26 - 6 = 20.
    r.rect = RECT{5, 6, 15, 26};
    PrintSettings p;
    p.landscape = true;
    p.printerName = u"PDF";
    report.SetReportCommand(r, &p);
    CCommandInterpreter back(report.GetXML().GetString(), nullptr);
    ReportCommandArgs r2;
    PrintSettings p2;
    back.GetReportCommand(r2, 1100, &p2);
    EXPECT_EQ(r2.rect.right, 15);
    EXPECT_EQ(r2.rect.bottom, 26);
    EXPECT_TRUE(p2.landscape);
    EXPECT_EQ(p2.printerName, CString(u"PDF"));
    // Without print settings the writer leaves them out.
    CCommandInterpreter plain;
    plain.SetCommandType(enum_ct_report);
    plain.SetReportCommand(r, nullptr);
    // Find gives a negative number when the text does not occur, so this states that no printer
    // attribute was written at all.
    EXPECT_LT(plain.GetXML().Find(u"Printer"), 0);
}

// Checks how the text of the element chooses the command type and how the description is put
// together from type, action and target.
TEST(CommandXmlTest, ParseTypesAndDescriptions) {
    struct Case {
        const char16_t* type;
        const char16_t* attributes;
        // The type name is matched with its case: "Variable" is recognised, "variable" gives
        // enum_ct_unknown and an empty description.
        int expectedType;
        // The parts shown depend on type and action. A System command with action 9 shows its
        // timeout, 1500; a Report with action 23 shows EmbRep, "Monthly", and not dlr. An action
        // without a text of its own leaves an empty part, hence the two separators in a row.
        const char16_t* description;
    } cases[] = {
        {u"Variable", u"variable=\"Tank\" action=\"3\"", enum_ct_variable, u"Variable - strobe - Tank"},
        {u"variable", u"variable=\"Tank\"", enum_ct_unknown, u""},
        {u"Synoptic", u"synoptic=\"Main\" action=\"1\"", enum_ct_synoptic, u"Screen - open modal - Main"},
        {u"System", u"action=\"9\" timeout=\"1500\"", enum_ct_system, u"System -  - 1500"},
        {u"System", u"action=\"2\"", enum_ct_system, u"System - Launch App"},
        {u"Report", u"action=\"23\" EmbRep=\"Monthly\" dlr=\"L\"", enum_ct_report, u"Report-Recipe -  - Monthly"},
        {u"Report", u"action=\"1\" dlr=\"L\"", enum_ct_report, u"Report-Recipe - print - L"},
        {u"Language", u"action=\"German\"", enum_ct_changelanguage, u"Change Language - German"},
        {u"Help", u"topic=\"Pumps\"", enum_ct_help, u"Help - Pumps"},
        {u"Event", u"eventname=\"E1\"", enum_ct_event, u"Event - E1"},
        {u"Alarm", u"action=\"0\"", enum_ct_alarm, u"Alarm - Ack All"},
        {u"RemoteAssistance", u"RemoteAssistanceAction=\"2\"", enum_ct_remote_assistance,
         u"RemoteAssistance - Show Chat"},
    };
    for (const Case& c : cases) {
        // The trace needs narrow text, so the UTF-16 type name is converted first.
        SCOPED_TRACE(CString(c.type).ToUtf8());
        CCommandInterpreter command(Cmd(c.type, c.attributes).GetString(), nullptr);
        EXPECT_EQ(command.GetType(), c.expectedType);
        EXPECT_EQ(command.GetDescription(), CString(c.description));
    }
}

TEST(CommandXmlTest, SetCommandTypeStartsANewDocument) {
    CCommandInterpreter command(Cmd(u"Synoptic", u"synoptic=\"Main\" action=\"1\"").GetString(), nullptr);
    // Changing the type drops the attributes of the previous one; the synoptic name must not
    // survive in a Variable command.
    command.SetCommandType(enum_ct_variable);
    const CString xml = command.GetXML();
    EXPECT_GE(xml.Find(u">Variable</CommandType>"), 0);
    EXPECT_LT(xml.Find(u"synoptic"), 0);
    EXPECT_EQ(command.GetXMLText(), xml);

    // An unknown type is written with the text "CommandType". Parsing that text again yields
    // enum_ct_unknown, so such a command survives being saved and loaded.
    command.SetCommandType(enum_ct_unknown);
    CCommandInterpreter again(command.GetXML().GetString(), nullptr);
    EXPECT_GE(again.GetXMLText().Find(u">CommandType</CommandType>"), 0);
    EXPECT_EQ(again.GetType(), enum_ct_unknown);
}

// ---- Binding and execution ----------------------------------------------------------------

const char16_t kVariables[] = u"<Variable><Name Type=\"4\" AreaType=\"1\">Tank</Name></Variable>"
                              u"<Variable><Name Type=\"4\" AreaType=\"1\">Limit</Name></Variable>";

// Gives the requester a name and a type; both turn up in the message about a variable that is not
// found, as 'Button1, Button.
class CRequester : public testutil::CTestUpdater {
public:
    CRequester() : CTestUpdater(u"Button1", u"Button") {}
};

// Plays the document and the main thread for the commands. Commands handed over are put in a list
// that runs when a test calls list.Run(), so the test decides when the main thread gets to work.
class CTestHost : public CCommandHost {
public:
    explicit CTestHost(CDBVariableDoc* database) : m_database(database) {}
    // The document argument is ignored, which is why the tests can bind and execute with a null
    // document.
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_database; }
    // Called on the thread that executes the command. Append returning true is counted as a
    // wake-up of the main thread. TRUE is returned even if the list drops the command; its caller
    // learns of that through the result of Execute.
    BOOL QueueMainThreadCommand(CWdeDoc*, CCommandInterpreter* command) override {
        ++queued;
        if (list.Append(command)) ++wakeups;
        return TRUE;
    }
    CMainThreadCommands list;
    // Atomic because worker threads raise these counters while the test thread polls them.
    std::atomic<int> queued{0}, wakeups{0};

private:
    CDBVariableDoc* m_database;
};

// Installs the test host for the whole process during one test and takes the global settings back
// afterwards.
class CommandExecutionTest : public ::testing::Test {
protected:
    void SetUp() override { SetCommandHost(&m_host); }
    void TearDown() override {
        // The host, the help action, the memory probe and the low-memory latch live outside the
        // fixture. They are cleared here so that the next test neither reaches a destroyed host
        // nor starts with the latch set.
        SetCommandHost(nullptr);
        SetCommandAction(enum_ct_help, nullptr);
        CGlobalData::SetAvailableVirtualProbe(nullptr);
        GetGlobalData().m_bLowMemoryLatch = false;
    }
    // Must stay declared before m_host, whose initialiser takes the database pointer from it;
    // members are built in the order of their declaration.
    CTestDatabase m_db{kVariables};
    CTestHost m_host{m_db.db.get()};
    CRequester m_requester;
};

// Follows one command through binding, a repeated binding and release, then one whose variable
// does not exist.
TEST_F(CommandExecutionTest, BindingResolvesLinksAndMarksThemOnce) {
    CCommandInterpreter literal(Cmd(u"Variable", u"variable=\"Tank.2\" value=\"5\" max=\"Limit\"").GetString(),
                                nullptr);
    EXPECT_TRUE(literal.BindVariables(nullptr, &m_requester));
    EXPECT_EQ(literal.GetLink(CCommandInterpreter::LINK_VARIABLE).Variable, m_db[u"Tank"]);
    // "Tank.2" is split into the variable Tank and bit 2 of it.
    EXPECT_EQ(literal.GetLink(CCommandInterpreter::LINK_VARIABLE).Bit, 2);
    // value="5" names no variable, so its link stays null and the text serves as a literal;
    // max="Limit" does name one and is linked.
    EXPECT_EQ(literal.GetLink(CCommandInterpreter::LINK_VALUE).Variable, nullptr);
    EXPECT_EQ(literal.GetLink(CCommandInterpreter::LINK_MAX).Variable, m_db[u"Limit"]);

    // Taken after the first binding. A second binding must not raise the use count again, because
    // a single ReleaseVariables takes back just one use and the variable would otherwise stay
    // marked.
    const LONG before = m_db[u"Tank"]->InUseCount;
    EXPECT_TRUE(literal.BindVariables(nullptr, &m_requester));
    EXPECT_EQ(m_db[u"Tank"]->InUseCount, before);
    literal.ReleaseVariables();
    EXPECT_EQ(m_db[u"Tank"]->InUseCount, before - 1);

    CCommandInterpreter missing(Cmd(u"Variable", u"variable=\"Nothing\" action=\"0\"").GetString(), nullptr);
    // A variable that is not found makes the binding fail and logs one line with the requester and
    // the command.
    EXPECT_FALSE(missing.BindVariables(nullptr, &m_requester));
    EXPECT_EQ(CTestDatabase::SystemLines(u"Command Variable not found for 'Button1, Button (command Variable - set"),
              1);
    // Executing in spite of the failed binding returns FALSE and logs the command's description,
    // so the failure shows up a second time with its target.
    EXPECT_FALSE(missing.Execute(nullptr, &m_requester));
    EXPECT_EQ(CTestDatabase::SystemLines(u"Command execution failed : 'Variable - set - Nothing'"), 1);
}

TEST_F(CommandExecutionTest, UnknownTypeAndLowMemory) {
    CCommandInterpreter unknown(u"<CommandType>Nothing</CommandType>", nullptr);
    EXPECT_FALSE(unknown.Execute(nullptr, nullptr));
    EXPECT_EQ(CTestDatabase::SystemLines(u"Unknown command to execute"), 1);

    // Static so that the probe, a lambda without captures, can read it while the test changes it.
    static SIZE_T available = 1000;
    CGlobalData::SetAvailableVirtualProbe([] { return available; });
    CCommandInterpreter set(Cmd(u"Variable", u"variable=\"Tank\" action=\"0\" value=\"4\"").GetString(), nullptr);
    set.BindVariables(nullptr, &m_requester);
    // Low memory does not stop the command: all three runs succeed and write 4, while the warning
    // is logged once.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(set.Execute(nullptr, nullptr));
    EXPECT_EQ(testutil::Number(m_db[u"Tank"]), 4.0);
    EXPECT_EQ(CTestDatabase::SystemLines(u"You are running on a low memory condition !"), 1);
    // One run with plenty of memory ends the low-memory condition, so the next shortage is
    // reported anew and the total becomes 2.
    available = SIZE_T(1) << 40;
    set.Execute(nullptr, nullptr);
    available = 1000;
    set.Execute(nullptr, nullptr);
    EXPECT_EQ(CTestDatabase::SystemLines(u"You are running on a low memory condition !"), 2);
}

// A main thread held up: the commands handed to it stop at the list's
// bound; a caller whose command is dropped gets FALSE at once, said once,
// and the count once the list has drained.
TEST_F(CommandExecutionTest, CommandsForAHeldMainThreadStopAtTheirBound) {
    // Static for the lambda without captures below, hence the explicit reset: the value would
    // outlast a single run of the test.
    static std::atomic<int> runs{0};
    runs = 0;
    SetCommandAction(enum_ct_help, [](CCommandInterpreter&, CWdeDoc*, CPropertyBaseUpdater*) -> BOOL {
        ++runs;
        return TRUE;
    });
    // Makes this thread the main thread. Commands from other threads are then handed over, and
    // they wait because this thread does not call Run yet.
    GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    m_host.list.Limit.MaxEntries = 1;
    BOOL kept = FALSE;
    std::thread first([&] {
        CCommandInterpreter c(Cmd(u"Help", u"topic=\"a\"").GetString(), nullptr);
        kept = c.Execute(nullptr, nullptr);
    });
    ASSERT_TRUE(testutil::WaitUntil([&] { return m_host.queued.load() == 1; }, 10000));
    // Starts as TRUE, so a FALSE below must have been written by Execute.
    BOOL dropped[2] = {TRUE, TRUE};
    for (BOOL& result : dropped) {
        std::thread other([&] {
            CCommandInterpreter c(Cmd(u"Help", u"topic=\"b\"").GetString(), nullptr);
            result = c.Execute(nullptr, nullptr);
        });
        other.join();  // not held: its command never waits
    }
    EXPECT_FALSE(dropped[0]);
    EXPECT_FALSE(dropped[1]);
    // Two commands were dropped but the message appears once; it is logged on reaching the bound
    // and not for every drop.
    EXPECT_EQ(
        CTestDatabase::SystemLines(u"The queue of the commands for the main thread has reached its bound of 1 entries"),
        1);
    // Has to come before the join: the first thread is waiting in Execute for a result that Run
    // produces.
    m_host.list.Run();
    first.join();
    EXPECT_TRUE(kept);
    // One run for three commands: the dropped ones are not kept for later.
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(CTestDatabase::SystemLines(
                  u"The queue of the commands for the main thread has drained; 2 entries were dropped"),
              1);
}

TEST_F(CommandExecutionTest, UserInterfaceCommandsAreHandedToTheMainThreadWithTheirResult) {
    static std::atomic<DWORD> ranOn{0};
    static std::atomic<int> runs{0};
    SetCommandAction(enum_ct_help, [](CCommandInterpreter& c, CWdeDoc*, CPropertyBaseUpdater*) -> BOOL {
        ranOn = GetCurrentThreadId();
        ++runs;
        // The result depends on the topic, so the test can tell whether a caller received the
        // result of its own command or that of the other.
        return c.GetAttribute(u"topic") == u"ok" ? TRUE : FALSE;
    });
    // On the main thread the action runs at once.
    GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    CCommandInterpreter direct(Cmd(u"Help", u"topic=\"ok\"").GetString(), nullptr);
    EXPECT_TRUE(direct.Execute(nullptr, nullptr));
    EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
    // Nothing was queued. A main thread that queued its own command and waited for it would block
    // itself.
    EXPECT_EQ(m_host.queued.load(), 0);

    // From two other threads: two queued copies, one wake-up, run in order on
    // the main thread, and each caller gets its own result.
    BOOL results[2] = {TRUE, TRUE};
    // Counts callers that have returned from Execute. It must still be 0 before Run, which shows
    // that both are waiting.
    std::atomic<int> done{0};
    std::thread first([&] {
        CCommandInterpreter c(Cmd(u"Help", u"topic=\"fails\"").GetString(), nullptr);
        results[0] = c.Execute(nullptr, nullptr);
        ++done;
    });
    ASSERT_TRUE(testutil::WaitUntil([&] { return m_host.queued.load() == 1; }, 10000));
    std::thread second([&] {
        CCommandInterpreter c(Cmd(u"Help", u"topic=\"ok\"").GetString(), nullptr);
        results[1] = c.Execute(nullptr, nullptr);
        ++done;
    });
    ASSERT_TRUE(testutil::WaitUntil([&] { return m_host.queued.load() == 2; }, 10000));
    // The second command joins a list whose wake-up is already pending; a single Run then works
    // through both.
    EXPECT_EQ(m_host.wakeups.load(), 1);
    EXPECT_EQ(done.load(), 0);
    m_host.list.Run();
    first.join();
    second.join();
    EXPECT_FALSE(results[0]);
    EXPECT_TRUE(results[1]);
    // One direct run plus two handed over.
    EXPECT_EQ(runs.load(), 3);
    EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
}

// A screen shown to a network client must not open user-interface commands on this machine; the
// same command without such an owner goes through.
TEST_F(CommandExecutionTest, AServedScreenRefusesUserInterfaceCommands) {
    class CServedScreen : public ICommandOwner {
    public:
        CWdeDoc* GetCommandDocument() override { return nullptr; }
        bool IsServedToNetworkClient() override { return true; }
    } screen;
    // The action itself succeeds every time, so the FALSE below can come only from the refusal and
    // not from the action.
    SetCommandAction(enum_ct_help, [](CCommandInterpreter&, CWdeDoc*, CPropertyBaseUpdater*) -> BOOL { return TRUE; });
    CCommandInterpreter help(Cmd(u"Help", u"topic=\"x\"").GetString(), &screen);
    EXPECT_FALSE(help.CanPostToMainThread());
    EXPECT_FALSE(help.Execute(nullptr, nullptr));
    CCommandInterpreter own(Cmd(u"Help", u"topic=\"x\"").GetString(), nullptr);
    GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    EXPECT_TRUE(own.Execute(nullptr, nullptr));
}

// With a host that does not take over main-thread commands, Execute on another thread has to
// return FALSE and must not wait for a result that will never come.
TEST_F(CommandExecutionTest, AHandOverThatNobodyServesIsAFailure) {
    CCommandHost plainHost;  // no main-thread list
    SetCommandHost(&plainHost);
    SetCommandAction(enum_ct_help, [](CCommandInterpreter&, CWdeDoc*, CPropertyBaseUpdater*) -> BOOL { return TRUE; });
    GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    // Preset to TRUE so that the failure is seen to come from Execute. That join returns at all is
    // part of the test.
    BOOL result = TRUE;
    std::thread worker([&] {
        CCommandInterpreter help(Cmd(u"Help", u"topic=\"x\"").GetString(), nullptr);
        result = help.Execute(nullptr, nullptr);
    });
    worker.join();
    EXPECT_FALSE(result);
}

}  // namespace
