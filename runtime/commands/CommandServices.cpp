// The installed command services and the answers of the base: platform
// services that need no project (program starts, sounds, beeps, the
// connector's broadcast) work; everything of a project writes one line
// naming what is missing and fails.
#include "platform/platform.h"

#include "runtime/commands/CommandServices.h"

#include "platform/ui/Sound.h"
#include "platform/ui/WinUser.h"
#include "runtime/commands/CommandStrings.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"

#include <atomic>

namespace {
CCommandServices g_baseServices;
std::atomic<CCommandServices*> g_services{nullptr};
}  // namespace

void SetCommandServices(CCommandServices* services) { g_services = services; }

CCommandServices& GetCommandServices() {
    CCommandServices* s = g_services.load();
    return s ? *s : g_baseServices;
}

void CCommandServices::NotAvailable(const char16_t* service) {
    RegisterCommandStrings();
    GetGlobalData().LogSystemMessage(IDS_CMD_SERVICE_MISSING, LOG_COLOUR_MESSAGE, CString(service));
}

CString CCommandServices::GetProjectPath(CWdeDoc*) { return CString(); }
CString CCommandServices::GetProjectFilePath(CWdeDoc*) { return CString(); }
CString CCommandServices::GetDataLoggerRecipePath(CWdeDoc*) { return CString(); }
CString CCommandServices::GetLogPath(CWdeDoc*) { return CString(); }
CString CCommandServices::GetProgramFolder() { return CString(); }
CWdeDoc* CCommandServices::GetCallerDocument(CPropertyBaseUpdater*) { return nullptr; }

std::unique_ptr<ICommandScreen> CCommandServices::GetCommandScreen(CPropertyBaseUpdater*, ICommandOwner*) {
    return nullptr;
}
BOOL CCommandServices::OpenScreen(CWdeDoc*, const CString&, int, const CString&, const RECT&, UINT, DWORD,
                                  const PrintSettings*) {
    NotAvailable(u"screens");
    return FALSE;
}
CString CCommandServices::GetNeighbourScreen(CWdeDoc*, LONG, bool) { return CString(); }
BOOL CCommandServices::RunSafeScreen(CWdeDoc*, const CString&, const CString&) {
    NotAvailable(u"safe mode");
    return FALSE;
}
CString CCommandServices::GetStartupScreenName(CWdeDoc*) { return CString(); }
UINT CCommandServices::GetBackButtonMaxHistory(CWdeDoc*) { return 10; }

BOOL CCommandServices::ExecuteEvent(CWdeDoc*, const CString&) {
    NotAvailable(u"events");
    return FALSE;
}
void CCommandServices::BroadcastRemoteAssistance(WPARAM wParam, LPARAM lParam) {
    static const UINT message = RegisterWindowMessage(u"SHMIKelmoraConnectorIPCMessage");
    SendNotifyMessage(HWND_BROADCAST, message, wParam, lParam);
}

BOOL CCommandServices::ChooseLanguage(CWdeDoc*, CString&) {
    NotAvailable(u"language choice");
    return FALSE;
}
BOOL CCommandServices::SetActiveLanguage(CWdeDoc*, const CString&) {
    NotAvailable(u"languages");
    return FALSE;
}
int CCommandServices::TrackMenu(CWdeDoc*, const CString&, LONG, LONG) { return -1; }
BOOL CCommandServices::CheckAccessLevel(CWdeDoc*, UINT) { return TRUE; }
BOOL CCommandServices::LogOnForLevel(CWdeDoc*, UINT) {
    NotAvailable(u"log-on");
    return FALSE;
}
void CCommandServices::LogOffActiveUser(CWdeDoc*) { NotAvailable(u"log-off"); }
BOOL CCommandServices::GetUserEditorSettings(CWdeDoc*, UserEditorSettings& settings) {
    settings.program = GetGlobalData().m_strEditUsersExe;
    return TRUE;
}
BOOL CCommandServices::WriteUserDescriptions(CWdeDoc*) { return FALSE; }
BOOL CCommandServices::StartProgram(const CString& commandLine) {
    DWORD error = 0;
    return ExecuteProgram(commandLine, error) ? TRUE : FALSE;
}
BOOL CCommandServices::ShowInfoPopup(const CString&) {
    NotAvailable(u"help popup");
    return FALSE;
}

namespace {
HWND MainWindow() { return static_cast<HWND>(GetGlobalData().m_pMainWnd); }
// The main window's state while a program runs (main thread only).
struct ProcessWait {
    bool enabled = false;
    CString caption;
} g_wait;
}  // namespace

void CCommandServices::PostMainWindowMessage(UINT message) {
    if (HWND main = MainWindow())
        PostMessage(main, message, 0, 0);
    else
        NotAvailable(u"main window");
}
void CCommandServices::SetPowerOffAtExit() { GetGlobalData().m_bPowerOffRequest = true; }
void CCommandServices::BeginProcessWait(const CString& caption) {
    HWND main = MainWindow();
    if (!main) return;
    g_wait.enabled = IsWindowEnabled(main) != FALSE;
    EnableWindow(main, FALSE);
    char16_t text[512] = {};
    GetWindowText(main, text, 511);
    g_wait.caption = text;
    SetWindowText(main, caption.GetString());
}
void CCommandServices::EndProcessWait() {
    HWND main = MainWindow();
    if (!main) return;
    SetWindowText(main, g_wait.caption.GetString());
    if (g_wait.enabled) EnableWindow(main, TRUE);
    BringWindowToTop(main);
    SetActiveWindow(main);
    SetForegroundWindow(main);
    if (GetWindowLong(main, GWL_STYLE) & WS_MINIMIZE) ShowWindow(main, 13);
}
BOOL CCommandServices::RunProgramAndWait(const CString& commandLine, const CString&, DWORD timeout, bool pump) {
    DWORD error = 0;
    return ExecuteProgramAndWait(commandLine, error, timeout, pump) ? TRUE : FALSE;
}
void CCommandServices::PlaySoundFile(const CString& path, bool wait) {
    PlaySound(path.GetString(), nullptr, SND_FILENAME | SND_NODEFAULT | (wait ? SND_SYNC : SND_ASYNC));
}
void CCommandServices::Beep() { MessageBeep(0x30); }
BOOL CCommandServices::PostHistoricalLogMessage(CWdeDoc*, UINT) {
    NotAvailable(u"historical log");
    return FALSE;
}
BOOL CCommandServices::PostTraceMessage(CWdeDoc*, UINT) {
    NotAvailable(u"trace database");
    return FALSE;
}

BOOL CCommandServices::AckAllAlarms(CWdeDoc*, const CString&, const CString*) {
    NotAvailable(u"alarms");
    return FALSE;
}
BOOL CCommandServices::ResetAllAlarms(CWdeDoc*, const CString&, const CString*) {
    NotAvailable(u"alarms");
    return FALSE;
}
BOOL CCommandServices::ResetAlarmStatistics(CWdeDoc*, const CString&, const CString*) {
    NotAvailable(u"alarms");
    return FALSE;
}
BOOL CCommandServices::ToggleAlarmSound(CWdeDoc*) {
    NotAvailable(u"alarm sound");
    return FALSE;
}

int CCommandServices::RunTextReport(const TextReportRequest&, CString& error) {
    error = FormatResourceString(IDS_CMD_SERVICE_MISSING, CString(u"text reports"));
    return -1;
}
BOOL CCommandServices::RunStatisticsReport(CWdeDoc*, const StatisticsReportRequest&) {
    NotAvailable(u"embedded reports");
    return FALSE;
}
BOOL CCommandServices::RunEmbeddedReports(CWdeDoc*, const EmbeddedReportsRequest&) {
    NotAvailable(u"embedded reports");
    return FALSE;
}
ICommandRecipe* CCommandServices::FindDataLoggerRecipe(CWdeDoc*, const CString&) { return nullptr; }
