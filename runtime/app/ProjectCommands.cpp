// The project document's answers to the command actions: paths, screens,
// events, languages, menus, users, the help popup, alarms, data loggers,
// recipes and text reports, and the main window.
#include "platform/platform.h"

#include "runtime/app/ProjectCommands.h"

#include "platform/ui/WinApp.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/ProjectMenus.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/ProjectNavBar.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/logging/HisLogThread.h"
#include "runtime/logging/Report.h"
#include "runtime/reports/TextReport.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/shell/frames/RoPopup.h"
#include "runtime/shell/frames/SelectLanguage.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A data logger or recipe as the report commands see it. It holds only the
// definition's address, which the project looks up afresh for each command.
class CCommandRecipeOf : public ICommandRecipe {
public:
    // The report must not be null, since the members use it unchecked. FindDataLoggerRecipe
    // returns before it gets here when no report was found.
    explicit CCommandRecipeOf(CReport* report) : m_report(report) {}
    CString GetName() override { return m_report->GetName(); }
    bool IsRecipe() override { return m_report->IsRecipe; }
    // The report receives the addresses of the caller's strings, which are good only as long as
    // those strings live.
    void QueueRecipeCommand(int code, const CString& text, const CString& separator, const CString& file) override {
        m_report->QueueRecipeCommand(code, &text, &separator, &file);
    }
    // The refresh has to come first: Query is read as RefreshQueryTexts leaves it, and the other
    // order would return the text of an earlier refresh.
    CString ReadQueryVariables() override {
        m_report->RefreshQueryTexts();
        return m_report->Query;
    }
    // The separator byte is widened to a UTF-16 unit of the same value, so 59 becomes a semicolon.
    // A non-zero appendDate, including the -1 that automation uses for true, becomes TRUE.
    BOOL ExportValuesToCSV(BYTE separator, const CString& file, LONG appendDate) override {
        return m_report->ExportRecipeValues(char16_t(separator), file, appendDate ? TRUE : FALSE);
    }
    BOOL ImportValuesFromCSV(BYTE separator, const CString& file) override {
        return m_report->ImportRecipeValues(char16_t(separator), file);
    }
    // The name comes back in exportFile, while file is only an input to it.
    BOOL GetRecipeTableExportFile(CString& exportFile, const CString& file, LONG appendDate) override {
        return m_report->MakeRecipeCsvFileName(exportFile, file, appendDate ? TRUE : FALSE);
    }
    // Takes the separator as text and passes it on whole, where the value import and the exports
    // take a single byte.
    BOOL ImportRecipeTableFromCSV(const CString& separator, const CString& file) override {
        return m_report->ImportRecipeTable(separator, file);
    }
    BOOL ExportTableToCSV(BYTE separator, const CString& file, LONG appendDate) override {
        // A named local, because the export takes this flag by address. It lives until the call
        // has returned.
        const BOOL stamp = appendDate ? TRUE : FALSE;
        return m_report->ExportTableToCsv(char16_t(separator), file, &stamp);
    }

private:
    CReport* m_report;
};

// Copies the command's print settings field by field, turning keepProportions into 1 or 0. Fields
// of the result that aren't set here keep their defaults.
SynopticPrintOptions ToScreenPrint(const PrintSettings& p) {
    SynopticPrintOptions o;
    o.keepProportions = p.keepProportions ? 1 : 0;
    o.pageWidth = p.pageWidth;
    o.pageHeight = p.pageHeight;
    o.left = p.leftMargin;
    o.right = p.rightMargin;
    o.top = p.topMargin;
    o.bottom = p.bottomMargin;
    return o;
}

// Shows a screen to the commands without owning it. GetCommandScreen makes a new one for each
// request, unlike the recipe adapters, which are kept and reused.
class CScreenOfCommand : public ICommandScreen {
public:
    explicit CScreenOfCommand(CResourceSynoptic* screen) : m_screen(screen) {}
    // A screen with no path yet answers with its plain name, so callers must not take the result
    // for a file path.
    CString GetScreenName() override {
        const CString& path = m_screen->GetPathName();
        return path.IsEmpty() ? m_screen->GetName() : path;
    }
    // Keeps the name part that SplitFilePath finds and drops the extension. A screen without a
    // path sends its plain name through the same split.
    CString GetScreenTitle() override {
        CString extension, name;
        SplitFilePath(GetScreenName(), extension, name);
        return name;
    }
    LONG GetScreenID() override { return m_screen->ID; }
    CWdeDoc* GetScreenDocument() override { return m_screen->GetProject(); }
    BOOL OpenSynoptic(int mode, const PrintSettings* print) override {
        SynopticPrintOptions options;
        if (print) options = ToScreenPrint(*print);
        // Without print settings the screen gets null, not the address of default options, so it
        // can tell the two cases apart. The options are a local and last only for this call.
        return m_screen->OpenSynoptic(mode, nullptr, nullptr, 0, 0, print ? &options : nullptr, 0);
    }
    void RefreshViews() override { m_screen->UpdateAllViews(5, nullptr); }

private:
    CResourceSynoptic* m_screen;
};

// Folds a missing document and a missing manager into one null, so the callers below need a single
// test.
CUserManager* Users(CWdeDoc* document) { return document ? document->GetUserManager() : nullptr; }
CAlarmManager* Alarms(CWdeDoc* document) { return document ? document->GetAlarmManager() : nullptr; }

// Answers the commands from the project document passed with each call. Without a document, most
// members return an empty or failing value, while a few hand the call to the base class. The
// recipe adapters are the only state kept between calls.
class CAppCommandServices : public CCommandServices {
public:
    CString GetProjectPath(CWdeDoc* document) override { return document ? document->GetProjectPath() : CString(); }
    CString GetProjectFilePath(CWdeDoc* document) override { return document ? document->GetPathName() : CString(); }
    CString GetDataLoggerRecipePath(CWdeDoc* document) override {
        return document ? document->GetDataLoggerRecipePath() : CString();
    }
    CString GetLogPath(CWdeDoc* document) override { return document ? document->GetLogPath() : CString(); }
    CString GetProgramFolder() override {
        char16_t module[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
        // The string is built from the returned length, which doesn't count a terminator. If the
        // call fails, n is 0 and the folder is taken from an empty path.
        return GetPathFolder(CString(std::u16string(module, n)));
    }
    CWdeDoc* GetCallerDocument(CPropertyBaseUpdater* caller) override {
        return caller ? caller->GetProjectDoc() : nullptr;
    }

    // The caller owns the returned adapter but not the screen behind it. Null means that neither
    // the caller nor the owner leads to a screen.
    std::unique_ptr<ICommandScreen> GetCommandScreen(CPropertyBaseUpdater* caller, ICommandOwner* owner) override {
        // The caller's screen (a drawing object's, or a screen's own script),
        // else the owner's.
        CResourceSynoptic* screen = ScreenOf(caller);
        if (!screen) screen = CResourceSynoptic::FromCommandOwner(owner);
        // An owner that isn't a drawing object turns into null here, and ScreenOf passes that on,
        // so FromRequester has to accept null.
        if (!screen) screen = ScreenOf(dynamic_cast<CDrawObj*>(owner));
        if (!screen) return nullptr;
        return std::make_unique<CScreenOfCommand>(screen);
    }
    static CResourceSynoptic* ScreenOf(CPropertyBaseUpdater* caller) {
        // A drawing object is answered from its own Screen alone. If that isn't a
        // CResourceSynoptic the result is null, with no try at FromRequester.
        if (auto* object = dynamic_cast<CDrawObj*>(caller)) return dynamic_cast<CResourceSynoptic*>(object->Screen);
        return CResourceSynoptic::FromRequester(caller);
    }
    // The unnamed UINT is not used, and the base class gets 0 in its place. The rectangle is
    // copied below because the document takes a pointer it could write through, while the caller's
    // is const.
    BOOL OpenScreen(CWdeDoc* document, const CString& name, int mode, const CString& parameter, const RECT& rect, UINT,
                    DWORD style, const PrintSettings* print) override {
        if (!document) return CCommandServices::OpenScreen(document, name, mode, parameter, rect, 0, style, print);
        RECT area = rect;  // an empty one takes the screen's own size
        SynopticPrintOptions options;
        if (print) options = ToScreenPrint(*print);
        return document->OpenScreen(name, mode, parameter, &area, style, print ? &options : nullptr);
    }
    CString GetNeighbourScreen(CWdeDoc* document, LONG id, bool next) override {
        if (!document) return CString();
        return next ? document->GetNextScreen(id) : document->GetPreviousScreen(id);
    }
    BOOL RunSafeScreen(CWdeDoc* document, const CString& screen, const CString& parameter) override {
        auto* app = dynamic_cast<CKivXCEApp*>(AfxGetApp());
        // The safe screen is started from the project's file path, not from the open document. The
        // conditional covers the whole test, so an application of another class, a null document
        // or an empty screen name gives FALSE.
        return app && document && !screen.IsEmpty() ? app->StartSafeScreen(document->GetPathName(), screen, parameter)
                                                    : FALSE;
    }
    CString GetStartupScreenName(CWdeDoc* document) override {
        return document ? document->EffectiveStartupScreen : CString();
    }
    // Reads the setting from the root document, so a child project shares its root's limit. The 10
    // applies only when there is no document or no navigation editor; a stored 0 is returned as 0.
    UINT GetBackButtonMaxHistory(CWdeDoc* document) override {
        CScreenNavigationEditor* navigation = document ? document->GetRootDocument()->GetScreenNavigation() : nullptr;
        return navigation ? navigation->BackButtonMaxHistory : 10;
    }

    BOOL ExecuteEvent(CWdeDoc* document, const CString& name) override {
        if (!document || !document->GetProjectLogic()) return FALSE;
        return document->GetProjectLogic()->ExecuteEvent(name) != 0 ? TRUE : FALSE;
    }

    // Writes language only after OK. On cancel, or without a document, the caller's text stays as
    // it was.
    BOOL ChooseLanguage(CWdeDoc* document, CString& language) override {
        if (!document) return FALSE;
        std::vector<CString> names;
        document->EnumLanguages(names);
        CStringArray languages;
        for (const CString& name : names) languages.Add(name);
        // The main window is the dialog's parent, so it is disabled while the modal dialog is
        // open.
        CSelectLanguage dialog(languages, document->GetActiveLanguage(),
                               CWnd::FromHandle(static_cast<HWND>(GetGlobalData().m_pMainWnd)));
        if (dialog.DoModal() != IDOK) return FALSE;
        language = dialog.m_strLanguage;
        return TRUE;
    }
    BOOL SetActiveLanguage(CWdeDoc* document, const CString& language) override {
        return document && document->SetActiveLanguage(&language, TRUE, nullptr);
    }
    // Gives three answers: -1 when the document or the menu is missing, 1 when TrackPopup succeeds
    // and 0 when it doesn't.
    int TrackMenu(CWdeDoc* document, const CString& name, LONG x, LONG y) override {
        CResourceMenu* menu = document ? document->GetMenuResource(name) : nullptr;
        if (!menu) return -1;
        return menu->TrackPopup(x, y) ? 1 : 0;
    }
    BOOL ShowInfoPopup(const CString& text) override {
        // The box frees itself when its window goes; one that could not be
        // made has said so.
        auto* box = new CRoPopup(text);
        if (box->GetSafeHwnd()) return TRUE;
        // Only a box without a window is deleted here. One that has a window frees itself, and
        // deleting it as well would free it twice.
        delete box;
        return FALSE;
    }
    BOOL WriteUserDescriptions(CWdeDoc* document) override {
        CUserManager* users = Users(document);
        return users && users->SaveUserDescriptions() ? TRUE : FALSE;
    }

    // With no user manager every level passes, whereas LogOnForLevel answers FALSE in the same
    // case.
    BOOL CheckAccessLevel(CWdeDoc* document, UINT level) override {
        CUserManager* users = Users(document);
        return users ? users->CheckAccessLevel(LONG(level)) : TRUE;
    }
    void LogOffActiveUser(CWdeDoc* document) override {
        if (CUserManager* users = Users(document)) users->LogOffActiveUser();
    }
    // The cap comes before the narrowing to SHORT: a level of 40000 goes on as 32767, where a bare
    // cast would wrap it to -25536, below every ordinary level.
    BOOL LogOnForLevel(CWdeDoc* document, UINT level) override {
        CUserManager* users = Users(document);
        // A level beyond the range of levels stays beyond every user's.
        return users && users->GetPasswordFromLevel(SHORT(level > 0x7FFF ? 0x7FFF : level));
    }
    BOOL GetUserEditorSettings(CWdeDoc* document, UserEditorSettings& settings) override {
        // The base class fills the settings first and the document's values then replace some of
        // them. Called later, it could overwrite them. Without a document the caller gets FALSE
        // along with the base's values.
        CCommandServices::GetUserEditorSettings(document, settings);
        if (!document) return FALSE;
        settings.crf21 = document->EnableCRF21Settings;
        settings.cryptProject = document->CryptProject;
        settings.minimumUserLength = document->MinimumUserLength;
        settings.minimumPasswordLength = document->MinimumPasswordLength;
        // ResolveProjectPath changes its argument, so it works on a copy and the document's own
        // property keeps the text it was given.
        CString path = document->RuntimeUserFileName;
        ResolveProjectPath(document->GetPathName(), path);
        settings.usersPath = path;
        return TRUE;
    }

    BOOL PostHistoricalLogMessage(CWdeDoc* document, UINT message) override {
        // The child's own log, else the log its events go to.
        for (CWdeDoc* d = document; d; d = d->GetParentDocument()) {
            // The pin lasts to the end of this pass, so it covers the post below and is dropped
            // before the next parent is tried.
            CLockThreadPointer pin(d->GetHisLogThread());
            if (!pin.IsPinned()) continue;
            // Taken from the document the command came from, not from d, so a child's user is
            // named even when a parent's log takes the message.
            CUserManager* users = Users(document);
            // The audit line names the user who ran the command.
            return static_cast<CHisLogThread*>(pin.Get())->PostReset(message,
                                                                     users ? users->GetActiveUserName() : CString());
        }
        return FALSE;
    }
    // Goes to this document only, with no climb to the parents as in PostHistoricalLogMessage.
    BOOL PostTraceMessage(CWdeDoc* document, UINT message) override {
        CUserManager* users = Users(document);
        return document ? document->PostTraceMessage(message, 0, users ? users->GetActiveUserName() : CString())
                        : FALSE;
    }

    // An empty area reaches the manager as null, not as an empty name. The two reset members below
    // do the same.
    BOOL AckAllAlarms(CWdeDoc* document, const CString& area, const CString* user) override {
        CAlarmManager* alarms = Alarms(document);
        return alarms ? alarms->AckAllAlarms(user, area.IsEmpty() ? nullptr : &area, false) : FALSE;
    }
    BOOL ResetAllAlarms(CWdeDoc* document, const CString& area, const CString* user) override {
        CAlarmManager* alarms = Alarms(document);
        return alarms ? alarms->ResetAllAlarms(user, area.IsEmpty() ? nullptr : &area) : FALSE;
    }
    BOOL ResetAlarmStatistics(CWdeDoc* document, const CString& area, const CString* user) override {
        CAlarmManager* alarms = Alarms(document);
        return alarms ? alarms->ResetAllAlarmStatistics(user, area.IsEmpty() ? nullptr : &area) : FALSE;
    }
    // TRUE says only that there was an alarm manager to ask, not whether the sound is now on or
    // off.
    BOOL ToggleAlarmSound(CWdeDoc* document) override {
        CAlarmManager* alarms = Alarms(document);
        if (!alarms) return FALSE;
        CString name;
        if (CUserManager* users = Users(document)) {
            name = users->GetActiveUserName();
            // With nobody active in the project, the global UI user stands in, but only if this
            // project knows that user and the account isn't disabled. Otherwise the name stays
            // empty and the manager gets null.
            if (name.IsEmpty() && !GetGlobalData().m_strUIUserName.IsEmpty()) {
                CUser* user = users->FindUser(GetGlobalData().m_strUIUserName);
                if (user && !user->m_bAccountDisabled) name = GetGlobalData().m_strUIUserName;
            }
        }
        alarms->ToggleAlarmSound(name.IsEmpty() ? nullptr : &name);
        return TRUE;
    }

    // One text report operation on the running project's document.
    int RunTextReport(const TextReportRequest& r, CString& error) override {
        return RunTextReportRequest(r, GetGlobalData().m_pDoc, error);
    }

    BOOL RunEmbeddedReports(CWdeDoc* document, const EmbeddedReportsRequest& request) override {
        if (!document) return CCommandServices::RunEmbeddedReports(document, request);
        CStringList names;
        // The document takes a list where the request holds an array. AddTail keeps the reports in
        // the order requested, and an empty request still goes through as an empty list.
        for (INT_PTR i = 0; i < request.reports.GetSize(); ++i) names.AddTail(request.reports[i]);
        return document->ExecuteEmbeddedReportCommand(names, request, request.mode);
    }
    BOOL RunStatisticsReport(CWdeDoc* document, const StatisticsReportRequest& request) override {
        if (!document) return CCommandServices::RunStatisticsReport(document, request);
        return document->ExecuteReportDataCommand(request.reportPath, request, request.mode);
    }

    // The adapter belongs to the map, so the caller must not delete it, and asking again for the
    // same report gives the same pointer. It stays valid after the lock is released, because map
    // entries don't move and no member here erases one.
    ICommandRecipe* FindDataLoggerRecipe(CWdeDoc* document, const CString& name) override {
        CReport* report = document ? FindProjectDataLogger(*document, name) : nullptr;
        if (!report) return nullptr;
        std::lock_guard guard(m_recipeLock);
        // For a new report, operator[] inserts an empty pointer that the next line fills. An entry
        // left from an earlier report at the same address still serves, as an adapter holds
        // nothing but that address.
        std::unique_ptr<CCommandRecipeOf>& adapter = m_recipes[report];
        if (!adapter) adapter = std::make_unique<CCommandRecipeOf>(report);
        return adapter.get();
    }

private:
    // Guards the map alone. Calls made through a returned adapter run outside it.
    std::mutex m_recipeLock;
    std::map<CReport*, std::unique_ptr<CCommandRecipeOf>> m_recipes;
};

}  // namespace

void InstallProjectCommands() {
    // Made on the first call and kept until the program ends, so the address handed over stays
    // good while commands run. A second call installs the same object again, with its recipe
    // adapters.
    static CAppCommandServices services;
    SetCommandServices(&services);
}
