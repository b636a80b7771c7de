// The main frame's questions answered from the project document.
#include "platform/platform.h"

#include "runtime/app/MainFrameHost.h"
#include "runtime/app/StopWatchdog.h"

#include "runtime/alarms/AlarmCommentDialogs.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/app/ProjectAlarmLink.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"

CWdeDoc* CAppFrameHost::Document() const { return m_document ? m_document : GetGlobalData().m_pDoc; }

IMainFrameHost::StartSettings CAppFrameHost::GetStartSettings() {
    StartSettings s;
    if (CWdeDoc* doc = Document()) {
        s.showTraceBar = doc->ShowTraceBar;
        s.startFullScreen = doc->StartFullScreen;
        s.showStatusBar = doc->ShowStatusBar;
    }
    return s;
}

bool CAppFrameHost::OpenStartupScreen() {
    CWdeDoc* doc = Document();
    if (!doc || doc->EffectiveStartupScreen.IsEmpty()) return true;
    if (!(doc->StartOptions2 & START_COMMANDS_AND_SCREENS)) return true;
    return doc->OpenStartupScreen() != FALSE;
}

void CAppFrameHost::OpenScreenInMainFrame(LPARAM screen) {
    if (screen) reinterpret_cast<CResourceSynoptic*>(screen)->OpenInMainFrame();
}

bool CAppFrameHost::IsProjectHeld() {
    CWdeDoc* doc = Document();
    if (!doc) return false;
    const BYTE state = doc->GetRunState();
    return (state & RUNSTATE_MANAGERS_PENDING) || !(state & RUNSTATE_MANAGERS_RUNNING);
}

void CAppFrameHost::PrepareStop() { CStopWatchdog::Process().StopStarted(); }

CString CAppFrameHost::GetActiveLanguage() {
    CWdeDoc* doc = Document();
    return doc ? doc->GetActiveLanguage() : CString();
}

void CAppFrameHost::GetLanguages(CStringArray& languages) {
    languages.RemoveAll();
    CWdeDoc* doc = Document();
    if (!doc) return;
    std::vector<CString> found;
    doc->EnumLanguages(found);
    for (const CString& language : found) languages.Add(language);
}

void CAppFrameHost::SetActiveLanguage(const CString& language) {
    if (CWdeDoc* doc = Document()) doc->SetActiveLanguage(&language, FALSE, nullptr);
}

bool CAppFrameHost::DriversAnswer(CStringArray* lost) {
    CWdeDoc* doc = Document();
    return !doc || !GetGlobalData().m_bRunning.load() || doc->AreDriversHealthy(lost);
}

void CAppFrameHost::WriteVariable(const char16_t* name, VARIANT& value) {
    CWdeDoc* doc = Document();
    CDBVariableDoc* database = doc ? doc->GetDatabase() : nullptr;
    if (CDBVariableObj* variable = database ? database->FindVariable(name) : nullptr)
        variable->SetValue(&value, nullptr, FALSE);
    VariantClear(&value);
}

void CAppFrameHost::WriteUserVariables(CUser* user) {
    // The user's own level and mask, or the group's where the user takes
    // the group's (GetLevel and GetAccessMask resolve that).
    LONG level = -1, mask = -1;
    CString name;
    if (user) {
        level = user->GetLevel();
        mask = LONG(user->GetAccessMask() >> 16);
        name = user->m_strName;
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = level;
    WriteVariable(u"_SysVar_:ActivePassLevel", v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(name.GetString());
    WriteVariable(u"_SysVar_:ActiveUserName", v);
    v.vt = VT_I4;
    v.lVal = mask;
    WriteVariable(u"_SysVar_:ActiveMaskLevel", v);
    GetGlobalData().m_strUIUserName = name;
}

void CAppFrameHost::OnUserChanged(bool /*logon*/) {
    CWdeDoc* doc = Document();
    CUserManager* users = doc ? doc->GetUserManager() : nullptr;
    if (!users) return;
    // The message says what happened; the variables follow who is logged
    // on now, which a later change may already have altered.
    CUser* user = users->GetActiveUser();
    WriteUserVariables(user);
    CAlarmManager* alarms = doc->GetAlarmManager();
    if (!alarms) return;
    // The alarms know a user by the name the events record.
    const CString name = users->GetActiveUserName();
    const CString* who = name.IsEmpty() ? nullptr : &name;
    alarms->SetAlarmSoundState(alarms->HasSoundingAlarms(who) ? 1 : 0, who);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = alarms->IsAlarmSoundOn(who) ? 1 : 0;
    WriteVariable(u"_SysVar_:AlarmsSoundState", v);
}

void CAppFrameHost::CheckAutoLogOff() {
    CWdeDoc* doc = Document();
    if (CUserManager* users = doc ? doc->GetUserManager() : nullptr)
        users->CheckAutoLogoff(m_ticks ? m_ticks() : GetTickCount());
}

bool CAppFrameHost::IsUserManagementOn() {
    CWdeDoc* doc = Document();
    CUserManager* users = doc ? doc->GetUserManager() : nullptr;
    return users && users->IsPasswordMngEnabled();
}

bool CAppFrameHost::IsUserLoggedOn() {
    CWdeDoc* doc = Document();
    CUserManager* users = doc ? doc->GetUserManager() : nullptr;
    return users && users->GetActiveUser() != nullptr;
}

CString CAppFrameHost::GetActiveUserName() {
    CWdeDoc* doc = Document();
    CUserManager* users = doc ? doc->GetUserManager() : nullptr;
    CUser* user = users ? users->GetActiveUser() : nullptr;
    return user ? user->m_strName : CString();
}

bool CAppFrameHost::LogOn(LONG level) { return GetKivXCEApp().AskPassword(level); }

void CAppFrameHost::LogOff() {
    CWdeDoc* doc = Document();
    if (CUserManager* users = doc ? doc->GetUserManager() : nullptr) users->LogOffActiveUser();
}

void CAppFrameHost::ToggleAlarmSound() {
    CWdeDoc* doc = Document();
    CAlarmManager* alarms = doc ? doc->GetAlarmManager() : nullptr;
    if (!alarms) return;
    // The active user's sound, or with nobody logged on the last logged
    // user's (empty: the project's own).
    CUserManager* users = doc->GetUserManager();
    CString name = users ? users->GetActiveUserName() : CString();
    if (name.IsEmpty()) name = GetGlobalData().m_strUIUserName;
    alarms->ToggleAlarmSound(name.IsEmpty() ? nullptr : &name);
}

// ---- Acknowledge comments ------------------------------------------------------------------

CAlarmThresholdObject* CAppFrameHost::FindThreshold(DWORD handle) {
    // The root's alarms first, then those of the children that run their own.
    std::vector<CWdeDoc*> projects;
    if (CWdeDoc* doc = Document()) projects.push_back(doc);
    for (size_t i = 0; i < projects.size(); ++i) {
        if (CAlarmManager* alarms = projects[i]->GetAlarmManager())
            if (CAlarmThresholdObject* t = alarms->FindThreshold(handle)) return t;
        for (const auto& child : projects[i]->GetLoadedChildren())
            if (child.second) projects.push_back(child.second);
    }
    return nullptr;
}

namespace {

CString AlarmTime(const SYSTEMTIME& st) {
    const CGlobalData& g = GetGlobalData();
    const CString date = g.FormatDate(st), time = g.FormatTime(st);
    return date.IsEmpty() ? time : time.IsEmpty() ? date : date + u" " + time;
}

}  // namespace

bool CAppFrameHost::AskComment(CAlarmThresholdObject* threshold, CString& comment, bool& useForAll) {
    CString text, help;
    threshold->GetDisplayTexts(text, help, nullptr);
    const ThresholdState state = threshold->GetState();
    const CString stateText = LoadStringResource(IDS_ALARM_STATUS_TEXT + UINT(state.status));
    const CString timeOn = AlarmTime(state.timeOn);
    const CString timeOff =
        state.status == enum_ALARMOFF || state.status == enum_ALARMOFFACKED ? AlarmTime(state.timeOff) : CString();

    BOOL all = FALSE;
    for (;;) {
        comment.Empty();
        const int result = GetGlobalData().AckCommentEntry(text, stateText, help, timeOn, timeOff, all, comment);
        if (result == -1) break;  // no comment screen in the project
        if (result <= 0) return false;
        if (!comment.IsEmpty()) {
            useForAll = all != FALSE;
            return true;
        }
        MessageBeep(MB_ICONEXCLAMATION);
    }
    CWdeDoc* doc = Document();
    CAlarmManager* alarms = doc ? doc->GetAlarmManager() : nullptr;
    CCommentOnAck dialog(alarms ? alarms->GetProject() : nullptr, doc ? int(doc->SmallKeypad) : 0);
    dialog.m_strAlarmName = text;
    dialog.m_strState = stateText;
    dialog.m_strTimeOn = timeOn;
    dialog.m_strTimeOff = timeOff;
    dialog.m_strHelp = help;
    if (dialog.DoModal() != IDOK) return false;
    comment = dialog.m_strComment;
    useForAll = dialog.m_bUseForAll != FALSE;
    return true;
}

void CAppFrameHost::OnAckComment(WPARAM threshold, LPARAM param) {
    if (threshold) {
        const DWORD handle = DWORD(threshold);
        for (auto& entry : m_comments)
            if (entry.first == handle) {
                entry.second = param;
                return;
            }
        m_comments.emplace_back(handle, param);
        return;
    }
    // The end of a batch that comes while the comments are being asked:
    // the running round takes what it queued.
    if (m_askingComments) return;
    m_askingComments = true;
    bool useForAll = false;
    CString shared;
    while (!m_comments.empty()) {
        const auto [handle, transaction] = m_comments.front();
        m_comments.erase(m_comments.begin());
        CAlarmThresholdObject* t = FindThreshold(handle);
        if (!t) continue;
        CString comment = shared;
        if (!useForAll) {
            if (!AskComment(t, comment, useForAll)) {
                m_comments.clear();
                break;
            }
            if (useForAll) shared = comment;
            // The dialog served messages: the threshold may be gone.
            t = FindThreshold(handle);
            if (!t) continue;
        }
        const int status = t->GetStatus();
        if (!t->HasOption(ALARM_OPT_SUPPORT_ACK) || (status != enum_ALARMON && status != enum_ALARMOFF)) continue;
        CString user;
        {
            std::lock_guard guard(t->StateLock);
            user = t->PendingCommentUser;
        }
        t->AckAlarm(DWORD(transaction), user.IsEmpty() ? nullptr : &user, comment);
    }
    m_askingComments = false;
}
