// The actions of the command types other than Variable, each from its XML
// and the calls it makes of the services seam (a fake records them): screens
// (local and served to a network client), language, menu, users, help,
// events, remote assistance, system, alarm and report commands; and the
// period, duration and date texts of statistics reports.
#include "platform/platform.h"

#include "platform/win32/DateNumber.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/commands/MainThreadCommands.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestUpdater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace commands {
// Feeds command XML to CCommandInterpreter and compares the service calls it makes, its result and
// the system lines it writes with expected texts. The fixture installs a fake services object and
// a fake host through global setters; the fake screen and recipes append to the same list of
// calls, so one joined string shows the order across all of them. Commands given a caller are
// queued in the fake host and run when the test asks for it. The report text functions are
// declared here and called directly, and one test starts a real script instead of using the fakes.
LONG PeriodFromName(const CString& name);
double DurationFromText(const CString& text);
void DatesFromText(const CString& text, DATE& start, DATE& end);
}  // namespace commands

namespace {

using testutil::CTestDatabase;

std::string U8(const CString& s) { return plat::ToUtf8(s.Str()); }

// Stands for the screen that holds the command. It writes into the services' list through a
// reference, so its records outlast the short-lived object, but the list has to outlive the
// screen.
class CFakeScreen : public ICommandScreen {
public:
    CFakeScreen(std::vector<std::string>& calls, LONG id) : m_calls(calls), m_id(id) {}
    // A close command's name is compared with this full path and with the title MAIN, without
    // regard to case.
    CString GetScreenName() override { return u"\\Proj\\MAIN.hmiscr"; }
    CString GetScreenTitle() override { return u"MAIN"; }
    LONG GetScreenID() override { return m_id; }
    CWdeDoc* GetScreenDocument() override { return nullptr; }
    BOOL OpenSynoptic(int mode, const PrintSettings* print) override {
        m_calls.push_back("own " + std::to_string(mode) + (print ? " print" : ""));
        return TRUE;
    }
    void RefreshViews() override { m_calls.push_back("refresh"); }

private:
    std::vector<std::string>& m_calls;
    LONG m_id;
};

// One class plays both a recipe and a plain data logger, and IsRecipe is the difference the
// commands act on: "move next" on the data logger is refused before anything is queued.
class CFakeRecipe : public ICommandRecipe {
public:
    CFakeRecipe(std::vector<std::string>& calls, bool recipe) : m_calls(calls), m_recipe(recipe) {}
    CString GetName() override { return u"R"; }
    bool IsRecipe() override { return m_recipe; }
    void QueueRecipeCommand(int code, const CString& text, const CString& sep, const CString& file) override {
        m_calls.push_back("recipe " + std::to_string(code) + " [" + U8(text) + "] [" + U8(sep) + "] [" + U8(file) +
                          "]");
    }
    // This text comes back as the first bracket of "recipe 0 [SELECT 1] [;] [;]" when a query is
    // executed.
    CString ReadQueryVariables() override { return u"SELECT 1"; }
    BOOL ExportValuesToCSV(BYTE sep, const CString& file, LONG append) override {
        // The separator is a BYTE, so to_string prints its number: the default semicolon shows as
        // 59 and Sep="44" as 44.
        m_calls.push_back("export " + std::to_string(sep) + " " + U8(file) + " " + std::to_string(append));
        return TRUE;
    }
    BOOL ImportValuesFromCSV(BYTE sep, const CString& file) override {
        m_calls.push_back("import " + std::to_string(sep) + " " + U8(file));
        // Failing here lets the import row check that the command passes the failure on and writes
        // a system line.
        return FALSE;
    }
    BOOL GetRecipeTableExportFile(CString& out, const CString& file, LONG) override {
        // The added extension shows that the command uses the name returned here: "t" in the XML
        // is queued as "t.csv".
        out = file + u".csv";
        return TRUE;
    }
    BOOL ImportRecipeTableFromCSV(const CString&, const CString&) override { return TRUE; }
    BOOL ExportTableToCSV(BYTE, const CString&, LONG) override { return TRUE; }

private:
    std::vector<std::string>& m_calls;
    bool m_recipe;
};

class CFakeServices : public CCommandServices {
public:
    std::vector<std::string> calls;
    // At -1 the command has no screen of its own, so "next" returns FALSE without asking for a
    // neighbour.
    LONG screenId = -1;  // a command's screen with this ID when >= 0
    CString neighbour;
    // FALSE plays a cancelled dialog. The command still returns TRUE then, but sets no language.
    BOOL chooseResult = FALSE;
    CString chosen = u"Italiano";
    int menuResult = -1;
    bool eventExists = false;
    UINT maxHistory = 10;
    // Both recipes hold a reference to this object's list, so a copy of the services would go on
    // recording into the original.
    CFakeRecipe logger{calls, false}, recipe{calls, true};

    void Add(const std::string& s) { calls.push_back(s); }
    CString GetProjectPath(CWdeDoc*) override { return u"\\Proj\\"; }
    CString GetDataLoggerRecipePath(CWdeDoc*) override { return u"\\Proj\\DLR\\"; }
    CString GetLogPath(CWdeDoc*) override { return u"\\Proj\\Logs\\"; }
    CString GetProgramFolder() override { return u"\\prog\\"; }
    std::unique_ptr<ICommandScreen> GetCommandScreen(CPropertyBaseUpdater*, ICommandOwner*) override {
        // A new screen is made for each request and handed over to the caller; what it recorded
        // stays in calls.
        if (screenId < 0) return nullptr;
        return std::make_unique<CFakeScreen>(calls, screenId);
    }
    BOOL OpenScreen(CWdeDoc*, const CString& name, int mode, const CString& parameter, const RECT& rect, UINT,
                    DWORD style, const PrintSettings* print) override {
        char text[160];
        // The temporary strings behind the c_str() pointers live until the whole snprintf call
        // ends. An empty parameter leaves two blanks in a row, as in "open B 0  5,6,5,6 C20000",
        // where x=5 and y=6 without a size make right equal left and bottom equal top. The style
        // is in hex: C00000 is the default, and Caption="0" with Border="0" brings it to 0. Text
        // beyond 159 characters would be cut.
        snprintf(
            text, sizeof text, "open %s %d %s %ld,%ld,%ld,%ld %lX%s", U8(name).c_str(), mode, U8(parameter).c_str(),
            long(rect.left), long(rect.top), long(rect.right), long(rect.bottom), static_cast<unsigned long>(style),
            print ? (" print " + std::to_string(print->pageWidth) + " " + std::to_string(print->leftMargin)).c_str()
                  : "");
        Add(text);
        return TRUE;
    }
    CString GetNeighbourScreen(CWdeDoc*, LONG id, bool next) override {
        Add(std::string(next ? "next " : "prev ") + std::to_string(id));
        // An empty name means there is no neighbour; the command then opens nothing and returns
        // FALSE.
        return neighbour;
    }
    BOOL RunSafeScreen(CWdeDoc*, const CString& screen, const CString& parameter) override {
        Add("safe " + U8(screen) + " " + U8(parameter));
        return TRUE;
    }
    CString GetStartupScreenName(CWdeDoc*) override { return u"Start"; }
    UINT GetBackButtonMaxHistory(CWdeDoc*) override { return maxHistory; }
    BOOL ExecuteEvent(CWdeDoc*, const CString& name) override {
        Add("event " + U8(name));
        return eventExists;
    }
    void BroadcastRemoteAssistance(WPARAM w, LPARAM l) override {
        // Action 2 arrives here as "remote 7 1". Action 9 is out of range and makes no call, yet
        // the command returns TRUE.
        Add("remote " + std::to_string(w) + " " + std::to_string(l));
    }
    BOOL ChooseLanguage(CWdeDoc*, CString& language) override {
        Add("choose");
        // On a cancel the caller's string stays untouched.
        if (chooseResult) language = chosen;
        return chooseResult;
    }
    BOOL SetActiveLanguage(CWdeDoc*, const CString& language) override {
        Add("language " + U8(language));
        return TRUE;
    }
    int TrackMenu(CWdeDoc*, const CString& menu, LONG x, LONG y) override {
        // A coordinate the XML leaves out arrives as -1: x="10" alone gives "menu M 10 -1".
        Add("menu " + U8(menu) + " " + std::to_string(x) + " " + std::to_string(y));
        return menuResult;
    }
    BOOL CheckAccessLevel(CWdeDoc*, UINT level) override {
        Add("check " + std::to_string(level));
        // Level 0 alone is granted, so any other level goes on to LogOnForLevel. The level is a
        // 16-bit unsigned value by the time it arrives: 40000 stays 40000 and -1 becomes 65535.
        return level == 0;
    }
    BOOL LogOnForLevel(CWdeDoc*, UINT level) override {
        Add("logon " + std::to_string(level));
        // The refused log-on becomes the command's own result, FALSE.
        return FALSE;
    }
    void LogOffActiveUser(CWdeDoc*) override { Add("logoff"); }
    BOOL GetUserEditorSettings(CWdeDoc*, UserEditorSettings& s) override {
        // These settings become the editor's command line: the program is completed with the
        // program folder, both flags give -e -c, the lengths give -u4 -p6, and both paths are
        // quoted because the users file has a blank in its name.
        s.program = u"Tools\\UserEditor.exe";
        s.crf21 = s.cryptProject = true;
        s.minimumUserLength = 4;
        s.minimumPasswordLength = 6;
        s.usersPath = u"\\Proj\\My Users.hmiusr";
        return TRUE;
    }
    BOOL WriteUserDescriptions(CWdeDoc*) override {
        // Recorded so that the row can check the order: the descriptions are written before the
        // editor starts.
        Add("descriptions");
        return TRUE;
    }
    BOOL StartProgram(const CString& line) override {
        Add("start " + U8(line));
        return TRUE;
    }
    BOOL ShowInfoPopup(const CString& text) override {
        Add("popup " + U8(text));
        return TRUE;
    }
    void PostMainWindowMessage(UINT message) override { Add("post " + std::to_string(message)); }
    void SetPowerOffAtExit() override { Add("poweroff"); }
    void BeginProcessWait(const CString& caption) override { Add("wait " + U8(caption)); }
    void EndProcessWait() override { Add("waited"); }
    BOOL RunProgramAndWait(const CString& line, const CString&, DWORD timeout, bool pump) override {
        // The timeout is printed unsigned. Action 2 passes 0 and does not pump, while action 3
        // with timeout="0" waits without limit, which shows as 4294967295 with "pump". The FALSE
        // below becomes the command's result, and EndProcessWait must still follow it.
        Add("run " + U8(line) + " " + std::to_string(timeout) + (pump ? " pump" : ""));
        return FALSE;
    }
    // A bare file name is completed with the project folder, and a timeout other than 0 asks for
    // waiting: ding.wav with timeout="5" gives "sound \Proj\ding.wav wait".
    void PlaySoundFile(const CString& path, bool wait) override { Add("sound " + U8(path) + (wait ? " wait" : "")); }
    void Beep() override { Add("beep"); }
    BOOL PostHistoricalLogMessage(CWdeDoc*, UINT message) override {
        Add("hislog " + std::to_string(message));
        // The rows expect TRUE although this returns FALSE, so the command must not take its
        // result from the post. The trace, acknowledge, reset and statistics calls below do the
        // same.
        return FALSE;
    }
    BOOL PostTraceMessage(CWdeDoc*, UINT message) override {
        Add("trace " + std::to_string(message));
        return FALSE;
    }
    BOOL AckAllAlarms(CWdeDoc*, const CString& area, const CString* user) override {
        // A null user prints as "-", which keeps "no user given" apart from an empty name. A
        // served screen passes its client's user, as in "ack [] Remote".
        Add("ack [" + U8(area) + "] " + (user ? U8(*user) : "-"));
        return FALSE;
    }
    BOOL ResetAllAlarms(CWdeDoc*, const CString& area, const CString* user) override {
        Add("reset [" + U8(area) + "] " + (user ? U8(*user) : "-"));
        return FALSE;
    }
    BOOL ResetAlarmStatistics(CWdeDoc*, const CString& area, const CString* user) override {
        Add("statistics [" + U8(area) + "] " + (user ? U8(*user) : "-"));
        return FALSE;
    }
    BOOL ToggleAlarmSound(CWdeDoc*) override {
        Add("sound-toggle");
        return TRUE;
    }
    int RunTextReport(const TextReportRequest& r, CString& error) override {
        // The kind follows from the action: 6 gives 0 and 8 gives 2 for alarms, 15 gives 0 and 18
        // gives 3 for reports. Templates are completed with the project folder and destinations
        // with the DLR folder.
        Add("text " + std::to_string(int(r.kind)) + " " + U8(r.templateFile) + " " + U8(r.destinationFile) + " " +
            U8(r.dataSource) + " [" + U8(r.query) + "]" + (r.caller ? " caller" : ""));
        // The error is filled even on success, so the command has to go by the returned number.
        // With the query "bad" the result is -3, the command fails and this text becomes its
        // system line.
        error = u"Template missing";
        return r.query == u"bad" ? -3 : 0;
    }
    BOOL RunStatisticsReport(CWdeDoc*, const StatisticsReportRequest& r) override {
        // For Report="Stat\AlarmStat" the report comes from the program folder with .hmirep added,
        // and the output goes to the log folder as AlarmStat_view.pdf. The 7 is the period read
        // from "last 30 DAYS", the 11 is the action.
        Add("statreport " + U8(r.reportPath) + " " + U8(r.outputFile) + " " + std::to_string(r.period) + " " +
            std::to_string(r.mode));
        return TRUE;
    }
    BOOL RunEmbeddedReports(CWdeDoc*, const EmbeddedReportsRequest& r) override {
        std::string list;
        // Brackets make an empty name visible: "A;;B" must arrive as [A][][B], not shortened to
        // two reports. The output file takes the last part of the first name, so Reports\Daily
        // gives Daily_view.pdf.
        for (INT_PTR i = 0; i < r.reports.GetSize(); ++i) list += "[" + U8(r.reports[i]) + "]";
        Add("embedded " + list + " " + U8(r.outputFile) + " " + std::to_string(r.mode));
        return TRUE;
    }
    ICommandRecipe* FindDataLoggerRecipe(CWdeDoc*, const CString& name) override {
        // Log is the data logger and Rec the recipe; any other name is unknown. The fake keeps
        // ownership of both.
        if (name == u"Log") return &logger;
        if (name == u"Rec") return &recipe;
        return nullptr;
    }
};

// Supplies one string, ID 12, so that other help topics fall back to a file or to their own text,
// and holds queued commands until the test runs them.
class CStringsHost : public CCommandHost {
public:
    BOOL GetStringFromID(CWdeDoc*, const CString& id, CString& text) override {
        if (id != u"12") return FALSE;
        text = u"Pump help";
        return TRUE;
    }
    BOOL QueueMainThreadCommand(CWdeDoc*, CCommandInterpreter* command) override {
        // The list is run after Run has destroyed its local interpreter, so the queued command has
        // to be an object with a life of its own.
        list.Append(command);
        return TRUE;
    }
    CMainThreadCommands list;
};

// Pastes the attributes in as they stand and makes the type the text of the element. Nothing is
// escaped, so quotes or ampersands inside a value must already be written as XML entities.
CString Cmd(const char16_t* type, const char16_t* attributes) {
    return CString(u"<CommandType ") + attributes + u">" + type + u"</CommandType>";
}

class CommandActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The setters receive pointers to members of the fixture, so TearDown has to clear them
        // before the fixture is destroyed.
        SetCommandServices(&m_services);
        SetCommandHost(&m_host);
        // Makes the test's own thread count as the UI thread while the commands run.
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    }
    void TearDown() override {
        SetCommandServices(nullptr);
        SetCommandHost(nullptr);
    }
    // Runs the command and gives its calls, joined by " | ".
    std::string Run(const char16_t* type, const char16_t* attributes, BOOL& result, ICommandOwner* owner = nullptr,
                    CPropertyBaseUpdater* caller = nullptr) {
        // Without clearing, the text would still hold the calls of the command before. Calls made
        // later, by a queued command, are read from m_services.calls directly.
        m_services.calls.clear();
        // The interpreter lives for this one run, so nothing but the fakes and the owner carries
        // state from one command to the next.
        CCommandInterpreter command(Cmd(type, attributes).GetString(), owner);
        result = command.Execute(nullptr, caller);
        std::string joined;
        for (const std::string& c : m_services.calls) joined += (joined.empty() ? "" : " | ") + c;
        return joined;
    }
    // Declared first, so it exists before the fakes and is destroyed after them. The system lines
    // the tests count are read through its class.
    CTestDatabase m_db{u""};
    CFakeServices m_services;
    CStringsHost m_host;
};

// One row of the table: the command to build, the calls it must make, its result and, where given,
// the system line it must write.
struct ActionCase {
    const char* name;
    const char16_t* type;
    const char16_t* attributes;
    // Empty means the command must not reach the services at all, as for a report file outside the
    // project's folders, which is refused before the report runs.
    const char* calls;
    BOOL result;
    // A fragment of the line is enough, for example "Command execution failed : 'Menu". Left null,
    // system lines are not checked for the row.
    const char16_t* systemLine = nullptr;  // a line the command writes
    bool prefix = false;  // the calls start so (a time-stamped file follows)
};

TEST_F(CommandActionsTest, EachTypeFromItsXml) {
    // The path rows show that the check follows the resolved path, not the mere presence of dots.
    // Day\..\o.txt stays below the DLR folder and is passed on unchanged, while
    // Reports\..\..\etc\t.txt climbs above \Proj and is refused, as are a rooted \tmp\o.txt and a
    // network path.
    const ActionCase cases[] = {
        {"open normal, maximize box only", u"Synoptic",
         u"synoptic=\"B\" action=\"0\" MaximizeBox=\"1\" x=\"5\" y=\"6\"", "open B 0  5,6,5,6 C20000", TRUE},
        {"no action opens normal", u"Synoptic", u"synoptic=\"B\" Caption=\"0\" Border=\"0\"", "open B 0  0,0,0,0 0",
         TRUE},
        {"print by name", u"Synoptic", u"synoptic=\"B\" action=\"4\" LMargin=\"7\"", "open B 4  0,0,0,0 0 print -1 7",
         TRUE},
        {"safe", u"Synoptic", u"synoptic=\"B\" action=\"3\" parameter=\"p.par\"", "safe B p.par", TRUE},
        {"synapse", u"Synoptic", u"synoptic=\"S\" action=\"6\"", "open S 6  0,0,0,0 0", TRUE},
        {"next without a screen", u"Synoptic", u"action=\"7\"", "", FALSE},
        {"language by name", u"Language", u"action=\"Deutsch\"", "language Deutsch", TRUE},
        {"language asked, cancelled", u"Language", u"action=\"\"", "choose", TRUE},
        {"menu missing", u"Menu", u"menu=\"M\" x=\"10\"", "menu M 10 -1", FALSE, u"Command execution failed : 'Menu"},
        {"log on granted", u"Users", u"action=\"0\" level=\"0\"", "check 0", TRUE},
        {"log on high level stays unsigned", u"Users", u"action=\"0\" level=\"40000\"", "check 40000 | logon 40000",
         FALSE},
        {"log on level -1 is 65535", u"Users", u"action=\"0\" level=\"-1\"", "check 65535 | logon 65535", FALSE},
        {"log off", u"Users", u"action=\"1\"", "logoff", TRUE},
        {"user editor", u"Users", u"action=\"2\"",
         "descriptions | start \"\\prog\\Tools\\UserEditor.exe\" -e -c -u4 -p6 \"\\Proj\\My Users.hmiusr\"", TRUE},
        {"users mode out of range", u"Users", u"action=\"3\"", "", FALSE, u"Command execution failed : 'Users"},
        {"help from the string table", u"Help", u"action=\"1\" topic=\"12\"", "popup Pump help", TRUE},
        {"help topic as text", u"Help", u"action=\"0\" topic=\"No such file\"", "popup No such file", TRUE},
        {"event started", u"Event", u"eventname=\"Missing\"", "event Missing", FALSE,
         u"Command execution failed : 'Event"},
        {"remote show chat", u"RemoteAssistance", u"RemoteAssistanceAction=\"2\"", "remote 7 1", TRUE},
        {"remote out of range", u"RemoteAssistance", u"RemoteAssistanceAction=\"9\"", "", TRUE},
        {"shut down OS", u"System", u"action=\"0\"", "poweroff | post 34061", TRUE, u"Shutting down OS from command"},
        {"shut down app", u"System", u"action=\"1\"", "post 16", TRUE, u"Shutting down App from command"},
        {"run program", u"System", u"action=\"2\" parameters=\"prog.exe a\"", "run prog.exe a 0", FALSE},
        {"run and wait without limit", u"System", u"action=\"3\" parameters=\"calc.exe\" timeout=\"0\"",
         "wait Waiting for process 'calc.exe' | run calc.exe 4294967295 pump | waited", FALSE},
        {"sound from the project folder", u"System", u"action=\"4\" parameters=\"ding.wav\"", "sound \\Proj\\ding.wav",
         TRUE},
        {"sound waited", u"System", u"action=\"4\" parameters=\"ding.wav\" timeout=\"5\"",
         "sound \\Proj\\ding.wav wait", TRUE},
        {"beep", u"System", u"action=\"5\"", "beep", TRUE},
        {"wait", u"System", u"action=\"9\" timeout=\"1\"", "", TRUE},
        {"empty system messages", u"System", u"action=\"10\"", "hislog 1298", TRUE},
        {"empty driver messages", u"System", u"action=\"11\"", "hislog 1299", TRUE},
        {"empty trace", u"System", u"action=\"12\"", "trace 1370", TRUE},
        {"reboot unsupported", u"System", u"action=\"7\"", "", FALSE, u"Command execution failed : 'System"},
        {"mode 13", u"System", u"action=\"13\"", "", FALSE, u"Command execution failed : 'System"},
        {"mode -1", u"System", u"action=\"-1\"", "", FALSE, u"Command execution failed : 'System"},
        {"ack area", u"Alarm", u"action=\"0\" AreaFilter=\"Boiler\"", "ack [Boiler] -", TRUE},
        {"reset all", u"Alarm", u"action=\"1\"", "reset [] -", TRUE},
        {"toggle sound", u"Alarm", u"action=\"2\"", "sound-toggle", TRUE},
        {"reset statistics", u"Alarm", u"action=\"15\" AreaFilter=\"A\"", "statistics [A] -", TRUE},
        {"empty alarm table", u"Alarm", u"action=\"16\"", "hislog 1297", TRUE},
        {"export report unsupported", u"Alarm", u"action=\"5\"", "", FALSE, u"Command execution failed : 'Alarm"},
        {"alarm text report", u"Alarm", u"action=\"8\" TemplateFile=\"t.txt\" DestinationFile=\"o.txt\" Query=\"q\"",
         "text 2 \\Proj\\t.txt \\Proj\\DLR\\o.txt !HisLog [q]", TRUE},
        {"alarm text report failing", u"Alarm", u"action=\"6\" Query=\"bad\"",
         "text 0 \\Proj\\ \\Proj\\DLR\\ !HisLog [bad]", FALSE, u"Template missing"},
        {"alarm text report climbing out of the project", u"Alarm",
         u"action=\"8\" TemplateFile=\"Reports\\..\\..\\etc\\t.txt\" DestinationFile=\"o.txt\"", "", FALSE,
         u"The file '\\Proj\\Reports\\..\\..\\etc\\t.txt' is outside the project's folders"},
        {"text report saved outside the project", u"Report",
         u"action=\"17\" dlr=\"Log\" TemplateFile=\"t.txt\" DestinationFile=\"\\tmp\\o.txt\"", "", FALSE,
         u"The file '\\tmp\\o.txt' is outside the project's folders"},
        {"text report with a network template", u"Report", u"action=\"15\" dlr=\"Log\" TemplateFile=\"\\\\srv\\t.txt\"",
         "", FALSE, u"is outside the project's folders"},
        {"text report in a subfolder of the project", u"Report",
         u"action=\"18\" dlr=\"Log\" TemplateFile=\"Rep\\.\\t.txt\" DestinationFile=\"Day\\..\\o.txt\"",
         "text 3 \\Proj\\Rep\\.\\t.txt \\Proj\\DLR\\Day\\..\\o.txt Log []", TRUE},
        {"statistics view", u"Alarm", u"action=\"11\" Report=\"Stat\\AlarmStat\" Period=\"last 30 DAYS\"",
         "statreport \\prog\\Stat\\AlarmStat.hmirep \\Proj\\Logs\\AlarmStat_view.pdf 7 11", TRUE},
        {"statistics without report", u"Alarm", u"action=\"12\"", "", FALSE},
        {"move next on a data logger", u"Report", u"action=\"7\" dlr=\"Log\"", "", FALSE,
         u"The DataLogger-Recipe 'Log' is not a recipe"},
        {"move next on a recipe", u"Report", u"action=\"7\" dlr=\"Rec\"", "recipe 4 [] [;] [;]", TRUE},
        {"execute query", u"Report", u"action=\"12\" dlr=\"Rec\"", "recipe 0 [SELECT 1] [;] [;]", TRUE},
        {"read recipe", u"Report", u"action=\"26\" dlr=\"Rec\"", "recipe 10 [] [;] [;]", TRUE},
        {"recipe missing", u"Report", u"action=\"8\" dlr=\"None\"", "", FALSE,
         u"The DataLogger-Recipe 'None' cannot be found"},
        {"text report of an unknown source", u"Report", u"action=\"15\" dlr=\"Other\"",
         "text 0 \\Proj\\ \\Proj\\DLR\\ Other []", TRUE},
        {"text report with a query needs the source", u"Report", u"action=\"15\" dlr=\"Other\" Query=\"q\"", "", FALSE,
         u"The DataLogger-Recipe 'Other' cannot be found"},
        {"export recipe values", u"Report", u"action=\"19\" dlr=\"Rec\" PathExpDataLogger=\"v.csv\"",
         "export 59 v.csv 0", TRUE},
        {"export values of a data logger", u"Report", u"action=\"19\" dlr=\"Log\"", "", FALSE,
         u"Command execution failed : 'Report"},
        {"import values failing", u"Report", u"action=\"20\" dlr=\"Rec\" Sep=\"44\" PathExpDataLogger=\"v.csv\"",
         "import 44 v.csv", FALSE, u"Command execution failed : 'Report"},
        {"export recipe table", u"Report", u"action=\"27\" dlr=\"Rec\" PathExpDataLogger=\"t\"",
         "recipe 12 [] [;] [t.csv]", TRUE},
        {"embedded view", u"Report", u"action=\"22\" EmbRep=\"Reports\\Daily\"",
         "embedded [Reports\\Daily] \\Proj\\DLR\\Daily_view.pdf 22", TRUE},
        {"embedded print of two", u"Report", u"action=\"23\" EmbRep=\"A;B\"", "embedded [A][B] \\Proj\\DLR\\A_", TRUE,
         nullptr, true},
        {"embedded with an empty name", u"Report", u"action=\"24\" EmbRep=\"A;;B\"",
         "embedded [A][][B] \\Proj\\DLR\\A_", TRUE, nullptr, true},
        {"embedded mail unsupported", u"Report", u"action=\"25\" EmbRep=\"A\"", "", FALSE,
         u"Command execution failed : 'Report"},
        {"show unsupported", u"Report", u"action=\"0\" dlr=\"Rec\"", "", FALSE, u"Command execution failed : 'Report"},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines pile up over the rows and several rows expect the same text, such as the three
        // failing System modes, so the count is taken before the run and must grow by exactly one.
        const int linesBefore = c.systemLine ? CTestDatabase::SystemLines(c.systemLine) : 0;
        // Starts as the opposite of the expected result, so a value that was never set cannot
        // match.
        BOOL result = !c.result;
        const std::string calls = Run(c.type, c.attributes, result);
        if (c.prefix) {
            // rfind with position 0 looks at the start of the text and nowhere else, which makes
            // it a prefix test. The printed report's file name goes on with a time stamp after
            // "A_" and cannot be compared whole.
            EXPECT_EQ(calls.rfind(c.calls, 0), 0u) << calls;
        } else {
            EXPECT_EQ(calls, c.calls);
        }
        EXPECT_EQ(result, c.result);
        if (c.systemLine) {
            EXPECT_EQ(CTestDatabase::SystemLines(c.systemLine), linesBefore + 1);
        }
    }
}

TEST_F(CommandActionsTest, ScreensOfTheCommand) {
    BOOL result = FALSE;
    // From here on the command has a screen of its own with ID 3, which next and previous pass on
    // as their starting point.
    m_services.screenId = 3;
    // Next and previous by screen ID, opened normal.
    m_services.neighbour = u"Second";
    EXPECT_EQ(Run(u"Synoptic", u"action=\"7\"", result), "next 3 | open Second 0  0,0,0,0 C00000");
    EXPECT_TRUE(result);
    // With no previous screen the search is still recorded, but no open may follow.
    m_services.neighbour.Empty();
    EXPECT_EQ(Run(u"Synoptic", u"action=\"8\"", result), "prev 3");
    EXPECT_FALSE(result);

    // Print of the command's own screen, and a close naming it in its forms.
    EXPECT_EQ(Run(u"Synoptic", u"action=\"4\"", result), "own 4 print");
    class COwner : public ICommandOwner {
    public:
        CWdeDoc* GetCommandDocument() override { return nullptr; }
    } owner;
    // No name, the title and the full path all mean the command's own screen, in any case of
    // letters, so each one closes it directly.
    for (const char16_t* name : {u"", u"main", u"\\proj\\main.hmiscr"}) {
        const CString attributes = CString(u"action=\"5\" synoptic=\"") + name + u"\"";
        EXPECT_EQ(Run(u"Synoptic", attributes.GetString(), result, &owner), "own 5") << U8(name);
    }
    // A name with an extension is not completed with the project path.
    EXPECT_EQ(Run(u"Synoptic", u"action=\"5\" synoptic=\"MAIN.hmiscr\"", result, &owner),
              "open MAIN.hmiscr 5  0,0,0,0 C00000");
    // Another screen's name is handed to OpenScreen with mode 5 instead of closing the command's
    // own screen.
    EXPECT_EQ(Run(u"Synoptic", u"action=\"5\" synoptic=\"Other\"", result, &owner), "open Other 5  0,0,0,0 C00000");

    // A caller's open is queued and runs later on the main thread without it.
    testutil::CTestUpdater button(u"Button1", u"Button");
    // The result is already TRUE when the command is queued, before any screen has been opened.
    EXPECT_EQ(Run(u"Synoptic", u"action=\"0\" synoptic=\"B\" MinimizeBox=\"1\"", result, nullptr, &button), "");
    EXPECT_TRUE(result);
    // Must hold before the list runs, because the check after it reads the last recorded call,
    // which does not exist if nothing was queued.
    ASSERT_EQ(m_host.list.GetCount(), 1u);
    m_host.list.Run();
    // MinimizeBox="1" adds 10000 to the default style C00000, where MaximizeBox="1" adds 20000 in
    // the table above.
    EXPECT_EQ(m_services.calls.back(), "open B 0  0,0,0,0 C10000");
}

TEST_F(CommandActionsTest, LanguageChosenAndServedScreensSkipTheDialog) {
    BOOL result = FALSE;
    m_services.chooseResult = TRUE;
    EXPECT_EQ(Run(u"Language", u"action=\"\"", result), "choose | language Italiano");
    EXPECT_TRUE(result);

    class CServed : public ICommandOwner {
    public:
        CWdeDoc* GetCommandDocument() override { return nullptr; }
        bool IsServedToNetworkClient() override { return true; }
    } served;
    // For a network client the empty name goes straight to SetActiveLanguage, although
    // chooseResult is still TRUE: no dialog may open at the device.
    EXPECT_EQ(Run(u"Language", u"action=\"\"", result, &served), "language ");
    // A menu is not tracked for a network client either, and here the command fails.
    EXPECT_EQ(Run(u"Menu", u"menu=\"M\"", result, &served), "");
    EXPECT_FALSE(result);
}

TEST_F(CommandActionsTest, HelpTextFiles) {
    testutil::ScopedDataRoot root("cmdhelp");
    // Writes raw bytes below the data root. The UTF-16 sample needs its explicit length of 10, 2
    // for the mark and 4 * 2 for the characters, since it contains zero bytes. Its literal is
    // split after \xFE because the A that follows would otherwise be read as another hex digit.
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(root.Path() + "/" + name, std::ios::binary) << bytes;
    };
    // A byte-order mark and four characters; a single byte holds none.
    write("ten.txt", std::string("\xFF\xFE"
                                 "A\0b\0c\0D\0",
                                 10));
    write("one.txt", std::string("x"));
    write("empty.txt", std::string());
    BOOL result = FALSE;
    EXPECT_EQ(Run(u"Help", u"topic=\"\\ten.txt\"", result), "popup AbcD");
    // The file exists, so its content counts, but one byte is half a UTF-16 character and the
    // popup comes up empty.
    EXPECT_EQ(Run(u"Help", u"topic=\"\\one.txt\"", result), "popup ");
    // A file of no bytes is treated like no file: the topic itself becomes the text.
    EXPECT_EQ(Run(u"Help", u"topic=\"\\empty.txt\"", result), "popup \\empty.txt");
}

// An owner whose screen is shown by a network client. Commands leave their requests in the state
// it points to, and the test reads them there in place of service calls.
class CServedScreen : public ICommandOwner {
public:
    CWdeDoc* GetCommandDocument() override { return nullptr; }
    bool IsServedToNetworkClient() override { return true; }
    ServedScreenState* GetServedScreenState() override { return &state; }
    ServedScreenState state;
};

TEST_F(CommandActionsTest, AServedScreenNavigatesItsClient) {
    CServedScreen screen;
    screen.state.currentScreen = u"A";
    // A small limit, so that four openings are enough to push an entry out.
    m_services.maxHistory = 3;
    BOOL result = FALSE;
    // Opening makes no service call; the request and its parameter file land in the state, and the
    // current screen moves to the front of the history.
    EXPECT_EQ(Run(u"Synoptic", u"action=\"0\" synoptic=\"B\" parameter=\"b.par\"", result, &screen), "");
    EXPECT_TRUE(result);
    EXPECT_EQ(screen.state.requestedScreen, CString(u"B"));
    EXPECT_EQ(screen.state.requestedParameterFile, CString(u"b.par"));
    EXPECT_EQ(screen.state.previousScreen, CString(u"A"));
    ASSERT_EQ(screen.state.history.size(), 1u);
    EXPECT_EQ(screen.state.history.front().Screen, CString(u"A"));

    // Closing requests the previous screen again; with no history the start-up screen.
    EXPECT_TRUE(Run(u"Synoptic", u"action=\"5\"", result, &screen).empty());
    // The close takes A back out of the history, so the next one finds it empty and falls back to
    // GetStartupScreenName.
    EXPECT_EQ(screen.state.requestedScreen, CString(u"A"));
    EXPECT_TRUE(screen.state.history.empty());
    Run(u"Synoptic", u"action=\"5\"", result, &screen);
    EXPECT_TRUE(result);
    EXPECT_EQ(screen.state.requestedScreen, CString(u"Start"));

    // The history keeps the newest entries only.
    for (const char16_t* name : {u"S1", u"S2", u"S3", u"S4"}) {
        // No client is there to take up a request, so the test sets the current screen itself. It
        // is this screen that enters the history, not the requested XS1 to XS4.
        screen.state.currentScreen = name;
        Run(u"Synoptic", (CString(u"action=\"1\" synoptic=\"X") + name + u"\"").GetString(), result, &screen);
    }
    ASSERT_EQ(screen.state.history.size(), 3u);
    // The newest entry is at the front: after S1 to S4 with a limit of 3 the history is S4, S3,
    // S2, and S1 has been dropped.
    EXPECT_EQ(screen.state.history.back().Screen, CString(u"S2"));

    // Nothing is printed for a client, and its user acts on alarms.
    EXPECT_EQ(Run(u"Synoptic", u"action=\"4\"", result, &screen), "");
    EXPECT_FALSE(result);
    screen.state.userName = u"Remote";
    EXPECT_EQ(Run(u"Alarm", u"action=\"0\"", result, &screen), "ack [] Remote");
    // Toggling the sound and running a text report are refused for a client, without a call and
    // with FALSE.
    EXPECT_EQ(Run(u"Alarm", u"action=\"2\"", result, &screen), "");
    EXPECT_FALSE(result);
    EXPECT_EQ(Run(u"Alarm", u"action=\"6\"", result, &screen), "");
    EXPECT_FALSE(result);
}

TEST(StatisticsReportTextsTest, PeriodsDurationsAndDates) {
    // Period names match without regard to case and give the number a statistics report is asked
    // for.
    EXPECT_EQ(commands::PeriodFromName(u"last 30 DAYS"), 7);
    EXPECT_EQ(commands::PeriodFromName(u"Last week"), 0);
    EXPECT_EQ(commands::PeriodFromName(u"Last 10 years"), 13);
    // A day count stands before the comma: 1 + 2.5 / 24 = 1.1041666 days. A number alone is
    // seconds, and two parts are hours and minutes, not minutes and seconds.
    EXPECT_NEAR(commands::DurationFromText(u"1,2:30:00"), 1.1041666, 1e-6);
    EXPECT_NEAR(commands::DurationFromText(u"90"), 90 / 86400.0, 1e-12);
    EXPECT_NEAR(commands::DurationFromText(u"3:15"), 3 / 24.0 + 15 / 1440.0, 1e-12);
    // Nonzero start values, so a date left unwritten does not pass for a parsed one.
    DATE start = 1, end = 1, expected = 0;
    // Day comes before month. Dates without a time cover whole days: the start is at midnight and
    // the end at 23:59:59.
    commands::DatesFromText(u"01/02/2024 15/02/2024", start, end);
    plat::DateFromParts(2024, 2, 1, 0, 0, 0, 0, expected);
    EXPECT_EQ(start, expected);
    plat::DateFromParts(2024, 2, 15, 23, 59, 59, 0, expected);
    EXPECT_EQ(end, expected);
    commands::DatesFromText(u"01/02/2024 10:20:30 02/2024", start, end);
    plat::DateFromParts(2024, 2, 1, 10, 20, 30, 0, expected);
    EXPECT_EQ(start, expected);
    // "02/2024" lacks its day, so the end becomes 0 and does not keep the value of the call
    // before; the start is still read, with its time.
    EXPECT_EQ(end, 0.0);
}

}  // namespace

namespace {

// A started program gets its words as they are written, never through a
// shell, and a quoted program path may hold blanks.
TEST(SystemCommandProgramTest, WordsReachTheProgramUnchanged) {
    testutil::ScopedDataRoot root("cmdprog");
    const std::string folder = root.Path() + "/My Tools";
    std::filesystem::create_directories(folder);
    // The file has a blank in its name and no extension, while the command asks for "echo
    // args.exe" by its device path, so both the path and the .exe have to be translated.
    const std::string script = folder + "/echo args";
    // The script appends each argument on its own line, so args.txt shows exactly how the command
    // line was split.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << root.Path()
                          << "/args.txt\"; done\n";
    // Without the execute right the script could not be started.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    GetGlobalData().m_dwUIThreadId = 0;  // not the main thread: no window to prepare
    // Action 3 waits for the program to end, here up to 20000, so args.txt is complete before it
    // is read. No fake services are installed by this test, and the script really runs.
    CCommandInterpreter command(
        u"<CommandType action=\"3\" timeout=\"20000\" parameters=\"&quot;\\My Tools\\echo args.exe&quot; "
        u"&quot;a b&quot; ;touch x $(id) `id`\">System</CommandType>",
        nullptr);
    EXPECT_TRUE(command.Execute(nullptr, nullptr));
    std::ifstream in(root.Path() + "/args.txt");
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) words.push_back(line);
    // The quotes group "a b" into one word and are removed; the semicolon, the dollar form and the
    // backticks arrive as plain characters.
    EXPECT_EQ(words, (std::vector<std::string>{"a b", ";touch", "x", "$(id)", "`id`"}));
    // A shell would have run "touch x" after the semicolon. The file is looked for in the data
    // root and in the working directory, as either could have been the program's current folder.
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "/x"));
    EXPECT_FALSE(std::filesystem::exists("x"));
}

}  // namespace

namespace {

// A damaged command without its mode does nothing and says so.
TEST_F(CommandActionsTest, WithoutAnActionNothingIsDone) {
    BOOL result = TRUE;
    for (const char16_t* type : {u"System", u"Alarm", u"Report"}) {
        SCOPED_TRACE(plat::ToUtf8(type));
        // Set back to TRUE for each type, so the FALSE below has to come from this run.
        result = TRUE;
        // The recipe exists, so for the report it is the absent action that stops the command and
        // not an unknown name.
        EXPECT_EQ(Run(type, u"dlr=\"Rec\"", result), "");
        EXPECT_FALSE(result);
    }
    // The count is absolute here, unlike in the table test, because this test runs one System
    // command and the fixture is built anew for each test.
    EXPECT_EQ(CTestDatabase::SystemLines(u"Command execution failed : 'System"), 1);
}

}  // namespace
