// The main frame's questions answered from the project document.
#include "platform/platform.h"

#include "runtime/app/MainFrameHost.h"

#include "runtime/alarms/AlarmManager.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/Dbvarobj.h"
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
