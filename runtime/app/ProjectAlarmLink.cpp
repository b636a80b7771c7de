// The project document's answers to its alarms and to the commands.
#include "platform/platform.h"

#include "runtime/app/ProjectAlarmLink.h"

#include "platform/ui/ui.h"
#include "runtime/app/EventLog.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/RecordServices.h"

namespace {

// Answers the alarm manager and the command interpreter on behalf of project documents. The alarm
// link keeps one document pointer and passes questions on to that document or to what it reaches
// through it: event log, user manager, database. The command host keeps no document; it takes one
// as an argument and gives an empty or neutral answer when that is null. Both look up strings
// through LookupString, which calls a function held in the project services. Users leave as
// records copied by RecordOf, so a recipient list holds no pointers into the user manager.
AlarmRecipientUser RecordOf(const CUser& user) {
    AlarmRecipientUser record;
    record.name = user.m_strName;
    record.countryCode = user.m_strMobileCountryCode;
    record.areaCode = user.m_strMobileAreaCode;
    record.phoneNumber = user.m_strMobilePhoneNumber;
    record.email = user.m_strEmail;
    return record;
}

// The lookup is a function pointer in the project services that may be unset, so it is tested
// before the call; unset means FALSE. An empty id is refused as well, without asking the service.
BOOL LookupString(CWdeDoc* document, const CString& id, CString& text) {
    const auto& services = rtdb::GetProjectServices();
    return services.LookupString && !id.IsEmpty() && services.LookupString(document, id, text);
}

}  // namespace

CDBVariableDoc* CProjectAlarmLink::GetDatabase() { return m_document->GetDatabase(); }
CString CProjectAlarmLink::GetAlarmsPath() { return m_document->GetAlarmsPath(); }
CString CProjectAlarmLink::GetProjectPath() { return m_document->GetPathName(); }
CString CProjectAlarmLink::GetAlarmsFile() {
    return CWdeDoc::GetSectionPath(m_document->GetPathName(), SECTION_ALARMS);
}
CString CProjectAlarmLink::GetProjectName() { return m_document->GetProjectName(); }
bool CProjectAlarmLink::IsChildProject() { return m_document->GetRootDocument() != m_document; }
// Running means no more here than not stopping. The automation object's IsRunning tests the
// RUNSTATE_RUNNING bit instead, so the two can give different answers for the same document.
bool CProjectAlarmLink::IsProjectRunning() { return !m_document->IsInStoppingMode(); }
bool CProjectAlarmLink::StoreUnicodeProject() { return m_document->UnicodeProject; }
bool CProjectAlarmLink::LogStringID() { return m_document->LogStringID; }

void CProjectAlarmLink::AddLogMessage(const AlarmLogRecord& r) {
    CEventLog* log = m_document->GetEventLog();
    if (!log) return;
    // An empty user name goes out as a null pointer, so the log can tell no user from a named one.
    log->AddLogMessage(r.type, r.Text(), r.targets, r.Source().GetString(), r.ExtraText().GetString(), &r.time,
                       r.ExtraNumber(), r.User().IsEmpty() ? nullptr : r.User().GetString(), LONG(r.severity),
                       r.uniqueId, r.transactionId);
}

void CProjectAlarmLink::AddSysLogMessage(const CString& text, UINT targets) {
    m_document->AddSysLogMessage(text, targets);
}

// A named user reads the texts in the language of that user, whose table is
// loaded on first need; without one the active user's or the project's.
BOOL CProjectAlarmLink::GetStringFromID(const CString& id, CString& text, const CString& userName) {
    CUserManager* users = userName.IsEmpty() ? nullptr : m_document->GetUserManager();
    CUser* user = users ? users->FindUser(userName) : nullptr;
    if (!user) return LookupString(m_document, id, text);
    // This path goes round LookupString, so it needs its own test for the empty id.
    if (id.IsEmpty()) return FALSE;
    m_document->LoadUserLanguageTable(user);
    return m_document->GetStringFromID(id, text, user);
}

BOOL CProjectAlarmLink::IsStringID(const CString& text) {
    CString found;
    return LookupString(m_document, text, found);
}

CString CProjectAlarmLink::GetActiveUserName() {
    CUserManager* users = m_document->GetUserManager();
    return users ? users->GetActiveUserName() : CString();
}

bool CProjectAlarmLink::IsPasswordManagementOn() {
    CUserManager* users = m_document->GetUserManager();
    return users && users->IsPasswordMngEnabled();
}

bool CProjectAlarmLink::GetUserAccessMask(const CString& user, DWORD& mask) {
    CUserManager* users = m_document->GetUserManager();
    if (!users) return false;
    // An empty name stands for the active user. When the answer is false, mask keeps the caller's
    // value, so the result must be tested before the mask is used.
    CUser* found = user.IsEmpty() ? users->GetActiveUser() : users->FindUser(user);
    if (!found) return false;
    mask = found->GetAccessMask();
    return true;
}

bool CProjectAlarmLink::FindRecipientGroup(const CString& name, std::vector<AlarmRecipientUser>& list) {
    CUserManager* users = m_document->GetUserManager();
    if (!users) return false;
    CUserGroup* group = users->FindUserGroup(name);
    if (!group) return false;
    // The lock is held while both member lists are walked and copied. The records go to the end of
    // the list, which is not cleared first.
    std::lock_guard guard(users->UserLock());
    for (CUser* user : group->GetUsers()) list.push_back(RecordOf(*user));
    CUserGroup* other = users->FindGroupOfUsers(name);
    // The second lookup can find another group for the same name, whose members are added too. The
    // comparison keeps one group found by both lookups from being listed twice.
    if (other && other != group)
        for (CUser* user : other->GetUsers()) list.push_back(RecordOf(*user));
    return true;
}

bool CProjectAlarmLink::FindRecipientUser(const CString& name, AlarmRecipientUser& record) {
    CUserManager* users = m_document->GetUserManager();
    CUser* user = users ? users->FindUser(name) : nullptr;
    // A disabled account is answered like an unknown name, and record stays as it was.
    if (!user || user->m_bAccountDisabled) return false;
    record = RecordOf(*user);
    return true;
}

HWND CProjectAlarmLink::GetMainWindow() { return static_cast<HWND>(GetGlobalData().m_pMainWnd); }
CString CProjectAlarmLink::GetShownUserName() { return GetGlobalData().m_strUIUserName; }

void CProjectAlarmLink::SetSystemVariable(const char16_t* name, double value) {
    CDBVariableDoc* database = m_document->GetDatabase();
    // A project without a database or without this variable is no error: the value is dropped.
    if (CDBVariableObj* variable = database ? database->FindVariable(name) : nullptr)
        variable->SetValueDouble(value, nullptr);
}

void CProjectAlarmLink::ShowProgress(const CString& text) { m_document->ShowStatusText(text); }

int CProjectAlarmLink::GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) {
    return int(GetKivXCEApp().GetProfileInt(section, entry, defaultValue));
}

// ---- Commands -----------------------------------------------------------------------------

CDBVariableDoc* CAppCommandHost::GetDatabase(CWdeDoc* document) { return document ? document->GetDatabase() : nullptr; }

void CAppCommandHost::GetRenamedResourceName(CWdeDoc* document, CString& name, int kind) {
    if (document) document->GetRenamedResourceName(name, kind);
}

BOOL CAppCommandHost::AlphaNumericEntry(CString& text, BOOL password, const CString& title, UINT maxChars) {
    return GetGlobalData().AlphaNumericEntry(text, FALSE, password, title.GetString(), maxChars);
}

BOOL CAppCommandHost::NumericEntry(double& value, const CString& title, const double* maximum, const double* minimum,
                                   const CString& format, int variableType) {
    // The entry may scale the bounds in place and restores them: copies.
    double high = maximum ? *maximum : 0, low = minimum ? *minimum : 0;
    // Types outside 0 to 254 become 255. Without the range test the cast would keep the low byte:
    // 300 would arrive as 44 and pass for another type.
    const BYTE type = variableType >= 0 && variableType < 255 ? BYTE(variableType) : BYTE(255);
    return GetGlobalData().NumericEntry(value, FALSE, title.GetString(), maximum ? &high : nullptr,
                                        minimum ? &low : nullptr, format.IsEmpty() ? nullptr : format.GetString(),
                                        type);
}

BOOL CAppCommandHost::GetStringFromID(CWdeDoc* document, const CString& id, CString& text) {
    return document && LookupString(document, id, text);
}

BOOL CAppCommandHost::QueueMainThreadCommand(CWdeDoc* document, CCommandInterpreter* command) {
    // The command is taken over in either case. If the document accepts it, the queue has it;
    // without a document or main window, or when the document declines, it is deleted here. The
    // caller must not use or delete the pointer after the call, whatever the answer.
    if (!document || !GetGlobalData().m_pMainWnd || !document->QueueMainThreadCommand(command)) {
        delete command;
        return FALSE;
    }
    return TRUE;
}

BOOL CAppCommandHost::IsProjectRunning(CWdeDoc* document) { return document && !document->IsInStoppingMode(); }

LONG CAppCommandHost::GetProjectBuild(CWdeDoc* document) { return document ? document->Build : 1100; }

// A null variable is a valid argument and selects the message code 0x055A instead of 0x0559.
// Without a user manager the line is posted with an empty user name.
void CAppCommandHost::ClearTraceRows(CWdeDoc* document, CDBVariableObj* variable) {
    if (!document) return;
    CUserManager* users = document->GetUserManager();
    // The audit line names the user who ran the command.
    document->PostTraceMessage(variable ? 0x0559 : 0x055A, variable, users ? users->GetActiveUserName() : CString());
}

bool CProjectAlarmLink::LoadCompiledAlarms() { return m_document && m_document->LoadCompiledAlarms(); }

bool CProjectAlarmLink::SaveCompiledAlarms() { return m_document && m_document->SaveCompiledAlarms(); }
