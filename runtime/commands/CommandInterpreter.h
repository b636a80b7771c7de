// CCommandInterpreter: one command of a command list. It is built from its
// "CommandType" XML text, its variables are bound for a requester, it runs on
// the caller's thread (or, for user-interface actions started elsewhere, is
// handed to the main thread) and its owner destroys it.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/com/Variant.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

#include <memory>
#include <set>
#include <string>

class CWdeDoc;
class CPropertyBaseUpdater;
class CCommandInterpreter;
class ICommandOwner;
struct IDispatch;
namespace commands {
struct HandOver;
}

// Command types; 12 is "none".
enum eCommandTypes : int {
    enum_ct_synoptic = 0,
    enum_ct_script = 1,
    enum_ct_variable = 2,
    enum_ct_changelanguage = 3,
    enum_ct_menu = 4,
    enum_ct_report = 5,
    enum_ct_system = 6,
    enum_ct_users = 7,
    enum_ct_help = 8,
    enum_ct_alarm = 9,
    enum_ct_event = 10,
    enum_ct_remote_assistance = 11,
    enum_ct_unknown = 12,
};

// Modes of a Variable command; 19-21 have no enumerator of their own.
enum eSetVariableMode : int {
    enum_svm_set = 0,
    enum_svm_reset = 1,
    enum_svm_toggle = 2,
    enum_svm_strobe = 3,
    enum_svm_increase = 4,
    enum_svm_decrease = 5,
    enum_svm_alphanumeric = 6,
    enum_svm_numeric = 7,
    enum_svm_AppendValue = 8,
    enum_svm_BackValue = 9,
    enum_svm_SwapPlusMinus = 10,
    enum_svm_AppendDecimalMode = 11,
    enum_svm_MoveValue = 12,
    enum_svm_ResetStatistics = 13,
    enum_svm_MoveMinValue = 14,
    enum_svm_MoveMaxValue = 15,
    enum_svm_MoveAveValue = 16,
    enum_svm_SetStringID = 17,
    enum_svm_SetSynopticAlias = 18,
    SVM_CLEAR_TRACE = 19,
    SVM_APPEND_TEXT = 20,
    SVM_DECIMAL_APPEND_TEXT = 21,
};

// Page settings handed to printing by screen, alarm and report commands.
struct PrintSettings {
    bool keepProportions = false;
    LONG pageWidth = -1, pageHeight = -1;
    LONG leftMargin = -1, rightMargin = -1, topMargin = -1, bottomMargin = -1;  // -1 = not set
    bool showPrintDialog = false;
    UINT maxPages = 0;
    bool landscape = false;
    LONG port = -1;  // -1 = undefined
    CString printerName, portSettings;
};

// One entry of a previous/next screen history.
class CScreenHistoryEntry {
public:
    CScreenHistoryEntry(const CString& screen, const CString& parameterFile, CWdeDoc* document)
        : Document(document), Screen(screen), ParameterFile(parameterFile) {}
    CWdeDoc* Document;  // not owned
    CString Screen;
    CString ParameterFile;
};

// The attributes of each command type. A reader leaves a field as the caller
// set it when its attribute is missing or not a number, except where the
// field's comment names a default.
struct SynopticCommandArgs {
    CString synoptic;  // default empty
    LONG action = 0;
    UINT monitor = 0;  // default 0
    CString parameter;  // default empty
    RECT rect{};  // x, y, x + width, y + height; width and height default 0
    bool caption = false, border = false, resizeable = false, sysMenu = false, minimizeBox = false, maximizeBox = false;
};
struct ScriptCommandArgs {
    CString script;  // default empty
    LONG action = 0;
    CString parameters;  // default empty
    LONG newInstAllowed = 0;
    UINT timeout = 0;
};
struct VariableCommandArgs {
    CString variable, secondVariable;  // default empty
    LONG action = 0;
    UINT strobe = 0;
    CString value;  // default empty
    CString max = u"100.0";  // "100.0" when missing or empty
    CString min = u"0.0";  // "0.0" when missing or empty
    UINT chars = 0;
    CString alias;  // default empty
    LONG pwd = 0;
};
struct ReportCommandArgs {
    CString dlr;  // default empty
    LONG action = 0;
    RECT rect{};  // as for screens, with "Height"
    bool toolbar = false, groupTree = false, selectDate = false;  // selectDate default false
    CString templateFile, destinationFile, query;
    UINT maxPages = 0;
    LONG referencePeriod = 0;  // default 0
    LONG exportFormat = 0;  // default 0 from build 1050 on, else 1
    BYTE separator = 59;  // default ';'
    CString pathExport;  // default empty
    LONG appendExport = 0;  // default 0
    CString recipient, embeddedReport;
};
struct SystemCommandArgs {
    LONG action = 0;
    CString parameters, workingPath;
    UINT timeout = 0;  // default 0
};
struct UsersCommandArgs {
    LONG action = 0;
    UINT level = 0;  // default 0
};
struct HelpCommandArgs {
    LONG action = 0;
    CString topic;  // default empty
};
struct AlarmCommandArgs {
    LONG action = 0;
    CString areaFilter, report, period, duration, date, templateFile, destinationFile, query, recipient;
    bool toolbar = false, groupTree = false;
    UINT maxPages = 0;
};

class CCommandInterpreter {
public:
    CCommandInterpreter();
    // Parses the text; owner as the command list's owner gives it (a
    // project document, a screen or a drawing object), or none.
    CCommandInterpreter(LPCTSTR xml, ICommandOwner* owner);
    virtual ~CCommandInterpreter();
    CCommandInterpreter(const CCommandInterpreter&) = delete;
    // Copies the XML text, description, type, owner, re-post fields and the
    // synchronous flag; the archive, links, strobe state and automation
    // object stay.
    CCommandInterpreter& operator=(const CCommandInterpreter& other);

    // The automation dispatch of the command, made on first request.
    virtual IDispatch* GetAutomationObject(BOOL addRef);

    // Reads the XML text: type and description. FALSE for an unknown type.
    BOOL Parse();
    // Replaces the XML text and parses it again.
    void SetXMLText(const CString& xml);
    // Starts a new document holding only the "CommandType" element of the type.
    void SetCommandType(int type);
    // The archive's document text, kept as the XML text.
    CString GetXML();

    // Readers and writers of the current "CommandType" element. Print
    // settings are read into and written from the record when one is given.
    void GetSynopticCommand(SynopticCommandArgs& args, PrintSettings* print = nullptr);
    void SetSynopticCommand(const SynopticCommandArgs& args, const PrintSettings* print = nullptr);
    void GetScriptCommand(ScriptCommandArgs& args);
    void GetVariableCommand(VariableCommandArgs& args);
    void SetVariableCommand(const VariableCommandArgs& args);
    void GetSystemCommand(SystemCommandArgs& args);
    // projectBuild chooses the default of "ExportFormat".
    void GetReportCommand(ReportCommandArgs& args, LONG projectBuild, PrintSettings* print = nullptr);
    void SetReportCommand(const ReportCommandArgs& args, const PrintSettings* print = nullptr);
    void GetUsersCommand(UsersCommandArgs& args);
    void GetHelpCommand(HelpCommandArgs& args);
    void SetMenuCommand(const CString& menu, LONG x, LONG y);
    void GetAlarmCommand(AlarmCommandArgs& args, PrintSettings* print = nullptr);
    void SetAlarmCommand(const AlarmCommandArgs& args, const PrintSettings* print = nullptr);
    // Attributes the types without a reader use ("action", "menu", "x", ...).
    CString GetAttribute(const char16_t* name);
    bool HasAttribute(const char16_t* name);
    // Sets an attribute of the current "CommandType" element.
    void SetAttribute(const char16_t* name, const CString& value);

    // The missing-variable lines a requester has said while binding a batch
    // of commands (a scheduler's lists): one command's line is not repeated
    // by the next that names the same variable the same way.
    using SaidLines = std::set<std::u16string>;
    // Binds the five links of a Variable command for the requester; TRUE
    // when the Variable or the SecondVariable link was bound.
    BOOL BindVariables(CWdeDoc* document, CPropertyBaseUpdater* requester, SaidLines* said = nullptr);
    // Drops the in-use marks of the five links.
    void ReleaseVariables();

    // Runs the command on the calling thread; the caller becomes the changer
    // of every variable write. TRUE when carried out.
    BOOL Execute(CWdeDoc* document, CPropertyBaseUpdater* caller);
    // FALSE for a command of a screen copy served to a network client.
    BOOL CanPostToMainThread();
    // The hand-over of user-interface actions: FALSE on the main thread (the
    // action runs here); otherwise TRUE, with handedResult the result of the
    // action as the main thread ran it.
    BOOL PostToMainThread(CWdeDoc* document, CPropertyBaseUpdater* caller, BOOL& handedResult);

    // Ends the pending strobe of this id: the timer stops and the saved
    // value is written back. Also the timer procedure of strobes.
    static void CALLBACK StrobeTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
    // Applies a network client's pad entry for this command.
    void ApplyRemoteEntry(const CString& text, CPropertyBaseUpdater* requester);

    // Message 737 with the description and the XML text (colour kind 1).
    void ReportFailure() const;

    int GetType() const { return m_nType; }
    const CString& GetDescription() const { return m_strDescription; }
    const CString& GetXMLText() const { return m_strXML; }
    ICommandOwner* GetOwner() const { return m_pOwner; }
    CDBVariablePlusBit& GetLink(int index) { return m_links[index]; }
    UINT_PTR GetStrobeTimer() const;

    // Set for the project's start-up commands and the log-on and log-off
    // commands: a strobe then waits on the calling thread.
    bool Synchronous = false;
    CWdeDoc* RepostDocument = nullptr;
    CPropertyBaseUpdater* RepostCaller = nullptr;

    // Link indexes.
    enum : int { LINK_VARIABLE, LINK_SECOND, LINK_VALUE, LINK_MIN, LINK_MAX, LINK_COUNT };

    // The automation object behind the dispatch (CommandAutomation.h); the
    // first one made stays for the command's life.
    IDispatch* AutomationDispatch = nullptr;
    void* AutomationObject = nullptr;
    // Destroys the command, or hands it to its automation object while a
    // script still holds that (the object destroys it at its last release).
    static void Destroy(CCommandInterpreter* command);

private:
    // Detaches and releases the automation object (the destructor's part).
    void ReleaseAutomation();

public:
private:
    friend class CVariableCommand;
    void BuildDescription();
    BOOL ExecuteVariable(CWdeDoc* document, CPropertyBaseUpdater* caller);
    // The other types' branches of Execute (ScreenCommands.cpp,
    // PanelCommands.cpp, SystemCommands.cpp, AlarmReportCommands.cpp).
    BOOL ExecuteSynoptic(CWdeDoc* document, CPropertyBaseUpdater* caller);
    BOOL ExecuteLanguage(CWdeDoc* document, CPropertyBaseUpdater* caller);
    BOOL ExecuteMenu(CWdeDoc* document);
    BOOL ExecuteUsers(CWdeDoc* document);
    BOOL ExecuteHelp(CWdeDoc* document, CPropertyBaseUpdater* caller);
    BOOL ExecuteEvent(CWdeDoc* document);
    BOOL ExecuteRemoteAssistance(CWdeDoc* document);
    BOOL ExecuteSystem(CWdeDoc* document);
    BOOL ExecuteAlarm(CWdeDoc* document, CPropertyBaseUpdater* caller);
    BOOL ExecuteReport(CWdeDoc* document, CPropertyBaseUpdater* caller);
    // The project path the caller's document (else the document) resolves against.
    CString CallerProjectPath(CWdeDoc* document, CPropertyBaseUpdater* caller);
    CWdeDoc* CallerDocument(CWdeDoc* document, CPropertyBaseUpdater* caller);
    void EndPendingStrobe();

    CString m_strXML;
    markup::CMarkupArchive m_archive{3};
    CString m_strDescription;
    int m_nType = enum_ct_unknown;
    CDBVariablePlusBit m_links[LINK_COUNT];
    ICommandOwner* m_pOwner = nullptr;
    VARIANT m_strobeSaved{};
    // Set on a copy handed to the main thread: the waiting caller's record.
    std::shared_ptr<commands::HandOver> m_handOver;
    friend class CMainThreadCommands;
    UINT_PTR m_strobeTimer = 0;  // under the strobe lock
};

// The reserved report name of the historical log.
CString GetHistoricalLogName();
