// The one place where the higher layers' implementations of the lower layers'
// interfaces are installed.
#include "platform/platform.h"

#include "platform/basic/EngineObject.h"

#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/reports/ReportObjects.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/app/RuntimeInstall.h"

#include "runtime/app/HistoryViewerLink.h"
#include "runtime/app/ViewerStationLink.h"
#include "runtime/app/NetServerTablesLink.h"
#include "runtime/app/TrendHistoryLink.h"

#include "runtime/app/EventLog.h"
#include "runtime/app/ProjectAlarmLink.h"
#include "runtime/app/ProjectCommands.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/app/ProjectSchedulers.h"
#include "runtime/app/PromptScreen.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/HourSchedulerLink.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/datawnd/DrawDLRwnd.h"
#include "runtime/drivers/DriverLink.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/basic/AlarmScriptEngine.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "runtime/logic/basic/TypeLibraryConstants.h"
#include "runtime/app/ProjectIL.h"
#include "runtime/logic/objects/ExpEvaluatorObj.h"
#include "runtime/logic/objects/ExpEvaluatorThread.h"
#include "runtime/foundation/ParserPool.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/logic/objects/IOPortInterface.h"
#include "runtime/logic/objects/UIInterface.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/dialogs/OperatorEntry.h"

namespace {

// The project as the layers below the application reach it.
class CDocumentProjectLink : public IProjectLink {
public:
    void AddSysLogMessage(CWdeDoc* project, const CString& text, UINT targets) override {
        project->AddSysLogMessage(text, targets);
    }
    CString GetFolder(CWdeDoc* project, ProjectFolder folder) override {
        switch (folder) {
        case ProjectFolder::Project: return project->GetProjectPath();
        case ProjectFolder::Data: return project->GetDataPath();
        case ProjectFolder::Alarms: return project->GetAlarmsPath();
        case ProjectFolder::Drawing: return project->GetDrawingPath();
        case ProjectFolder::Log: return project->GetLogPath();
        case ProjectFolder::DataLoggerRecipe: return project->GetDataLoggerRecipePath();
        case ProjectFolder::NetworkUserLog: return project->GetNetworkUserLogPath();
        }
        return CString();
    }
    IEventLog* GetEventLog(CWdeDoc* project) override { return project->GetEventLog(); }
    UINT GetNumActiveUsers(CWdeDoc* project) override {
        CUserManager* users = project->GetUserManager();
        return users ? UINT(users->GetNumActiveUsers()) : 0;
    }
};

// The project's code parser on a worker of its database's parser pool: a
// Basic engine of that worker that records the variable names a text uses.
class CBasicPoolParser : public CPoolParser {
public:
    explicit CBasicPoolParser(CDBVariableDoc* database) : m_parser(database) {
        try {
            m_parser.Setup();
        } catch (CException* e) {
            e->Delete();
        }
    }
    void Parse(const CString& text, CStringList& result) override {
        m_parser.ParseUsedVariables(text);
        for (POSITION p = m_parser.m_usedNames.GetHeadPosition(); p;) {
            const CString& name = m_parser.m_usedNames.GetNext(p);
            if (!result.Find(name)) result.AddTail(name);
        }
    }
    void CloseEngine() override {
        try {
            m_parser.CloseEngine();
        } catch (CException* e) {
            e->Delete();
        }
    }

private:
    CParserVarUsedObj m_parser;
};

// The project's input screens: the screen a project setting names, run
// modally as a private instance with the entry's parameters.
class CDocumentEntryScreens : public IEntryScreens {
public:
    int KeypadSizeClass() override {
        CWdeDoc* doc = GetGlobalData().m_pDoc;
        return doc ? static_cast<int>(doc->SmallKeypad) : 0;
    }
    int RunParameterScreen(const char16_t* setting, EntryParameters& parameters, const EntryFormats& formats) override {
        CWdeDoc* doc = GetGlobalData().m_pDoc;
        const CString* name = doc ? ScreenSetting(*doc, setting) : nullptr;
        CResourceSynoptic* screen = name && !name->IsEmpty() ? doc->FindScreenResource(*name) : nullptr;
        if (!screen) return -1;
        CPromptScreen prompt(doc, screen);
        for (const auto& [parameter, value] : parameters) prompt.Set(parameter, value);
        for (const auto& [parameter, mask] : formats) prompt.SetFormat(parameter, mask);
        if (!prompt.Run(*doc, true)) return 0;
        for (auto& [parameter, value] : parameters) prompt.Get(parameter, value);
        return 1;
    }

private:
    static const CString* ScreenSetting(const CWdeDoc& doc, const char16_t* setting) {
        const CString name(setting);
        if (name == u"AlphaNumericScreen") return &doc.AlphaNumericScreen;
        if (name == u"NumericScreen") return &doc.NumericScreen;
        if (name == u"TraceCommentScreen") return &doc.TraceCommentScreen;
        if (name == u"AckCommentScreen") return &doc.AckCommentScreen;
        return nullptr;
    }
};

}  // namespace

void InstallScreenProject();
void InstallProjectAccess();
void InstallReportProject();
void InstallSystemVariableLink();

namespace {

// The answer of a box nobody can be asked: the button that declines.
LONG DecliningAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

// A script's MsgBox asks the operator on the panel from the screens' thread,
// whose modal loops a stop ends (the box then answers with its declining
// button). Another thread's box no stop would end: it is logged and
// declined. Without a display it answers vbOK, as the engine alone does.
void InstallScriptMessageBoxes() {
    plat::basic::SetMsgBoxHandler([](std::u16string_view prompt, LONG buttons, std::u16string_view title) -> LONG {
        if (!plat::MessageBoxesShown()) return IDOK;
        const std::u16string text(prompt), caption(title);
        if (GetCurrentThreadId() == GetGlobalData().m_dwUIThreadId)
            return ::MessageBoxW(GetActiveWindow(), text.c_str(), caption.c_str(), UINT(buttons));
        const LONG answer = DecliningAnswer(UINT(buttons));
        GetGlobalData().LogSystemText(CString(u"A script's message box off the screens' thread was declined: ") +
                                          caption.c_str() + u": " + text.c_str(),
                                      LOG_COLOUR_MESSAGE);
        return answer;
    });
}

}  // namespace

void InstallRuntimeServices() {
    InstallScreenProject();
    InstallReportProject();
    InstallProjectAccess();
    // Every kind is known before the first screen loads: a screen may hold
    // objects an embedded report saved, and a report those of a screen.
    RegisterDrawObjectKinds();
    RegisterScreenObjectKinds();
    RegisterXamlKinds();
    RegisterReportObjectTypes();
    // The alarm windows observe the alarms of their project (a child project
    // that does not run by itself: its parent's).
    SetAlarmManagerResolver([](CWdeDoc* document) -> CAlarmManager* {
        return document ? document->GetAlarmOwner()->GetAlarmManager() : nullptr;
    });
    InstallHistoryViewerLink();
    InstallViewerStationLink();
    InstallNetServerTablesLink();
    InstallNetServerProjectLink();
    InstallTrendHistoryLink();
    InstallHourSchedulerLink();
    static CDocumentProjectLink project;
    InstallProjectLink(&project);
    InstallSystemVariableLink();
    InstallProjectDriverFactory(&GetDriverLinkFactory());
    InstallSystemColors(&GetGlobalDrawing());
    static CAppCommandHost commands;
    SetCommandHost(&commands);
    InstallProjectCommands();
    CDrawTrendObj::SetDataLoggerFinder([](IDrawScreen* screen, const CString& name) -> CReport* {
        CWdeDoc* document = screen ? screen->GetProjectDocument() : nullptr;
        return document ? FindProjectDataLogger(*document, name) : nullptr;
    });
    CDrawDLRWnd::SetDataLoggerLookup([](CWdeDoc* document, const CString& name) -> CReport* {
        return document ? FindProjectDataLogger(*document, name) : nullptr;
    });
    static CDocumentEntryScreens screens;
    static COperatorEntry entry(&screens);
    InstallOperatorEntry(&entry);
    InstallAlarmScriptEngine();
    InstallTypeLibraryConstants();
    InstallDrawScriptHost();
    InstallSynopticScriptHost();
    InstallScriptMessageBoxes();
    InstallProjectCodeBlocks();
    LogicManagerHooks evaluator;
    evaluator.start = [](CWdeDoc& project) -> BOOL {
        StartExpressionEvaluator(&project, project.GetDatabase());
        return TRUE;
    };
    evaluator.stop = [](CWdeDoc& project) -> BOOL {
        StopExpressionEvaluator(project.GetDatabase());
        return TRUE;
    };
    CProjectLogic::SetExpressionEvaluatorHooks(evaluator);
    LogicManagerHooks schedulers;
    schedulers.start = [](CWdeDoc& project) { return StartProjectSchedulers(project); };
    schedulers.stop = [](CWdeDoc& project) { return StopProjectSchedulers(project); };
    schedulers.signal = SignalProjectSchedulers;
    CProjectLogic::SetSchedulerHooks(schedulers);
    InstallScriptCommands();
    CDBVariableDoc::SetScriptParserFactory([](void* owner) -> CPoolParser* {
        auto* project = static_cast<CWdeDoc*>(owner);
        return new CBasicPoolParser(project ? project->GetDatabase() : nullptr);
    });
    ScriptObjectFactories objects;
    objects.CreateUIInterface = [](CScriptExecuter& executer) {
        return (new CUIInterface(&executer))->GetIDispatch(FALSE);
    };
    objects.CreateIOPortInterface = [](CScriptExecuter&) { return (new CIOPortInterface())->GetIDispatch(FALSE); };
    SetScriptObjectFactories(objects);
}
