// The project's side of its users: CProjectUserHost runs a user's log-on and
// log-off actions; CProjectLogOnUi shows the log-on prompts, as dialogs or as
// the project's own screens.
#include "platform/platform.h"

#include "runtime/app/ProjectLogOnUi.h"

#include "runtime/app/PromptScreen.h"

#include "platform/ui/ui.h"
#include "runtime/app/User.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/dialogs/GetPasswordDlg.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <map>
#include <memory>
#include <vector>

// ---- CProjectUserHost

bool CProjectUserHost::IsRuntimeActive() const { return GetAppRunFlags().RuntimeActive.load(); }

void CProjectUserHost::SetModified() { m_document->SetModified(); }

void CProjectUserHost::SetActiveLanguage(const CString& language) {
    // No user given: the switch fills the table of the calling thread's
    // active user, who is the one going online.
    m_document->SetActiveLanguage(&language, TRUE, nullptr);
}

CUserManager* CProjectUserHost::GetUserManager() { return m_document->GetUserManager(); }

void CProjectUserHost::ClearUserStringTable(CUser& user) { m_document->ClearUserStringTable(&user); }

std::vector<CString> CProjectUserHost::GetReadableVariables(CUser& user) {
    std::map<CString, CDBVariableObj*> variables;
    m_document->GetUserVariables(variables, &user, TRUE);
    const DWORD mask = user.GetAccessMask();
    std::vector<CString> names;
    for (const auto& [name, variable] : variables) {
        // Reading only: a variable the user may write but not read stays out.
        const DWORD read = variable->AccessLevelRead;
        if (read == ACCESS_READ_EVERYONE || (read & mask) != 0) names.push_back(name);
    }
    return names;
}

bool CProjectUserHost::GetVariableItems(const CString& name, std::vector<CString>& items) {
    CDBVariableDoc* database = m_document->GetDatabase();
    CDBVariableObj* variable = database ? database->FindVariable(name) : nullptr;
    if (!variable) return false;
    if (variable->Type == enum_VAR_TYPE_ARRAY) {
        for (WORD i = 0; i < variable->Bit; ++i) {
            CString item;
            item.Format(u"Item[%u]", unsigned(i));
            items.push_back(item);
        }
        return true;
    }
    if (variable->Type == enum_VAR_TYPE_STRUCT && variable->Elements) {
        for (POSITION pos = variable->Elements->GetHeadPosition(); pos;)
            if (CDBVariableObj* member = variable->Elements->GetNext(pos)) items.push_back(member->Name);
        return true;
    }
    return false;
}

// The script sees the user it runs for as its current user.
void CProjectUserHost::RunUserScript(CUser& user, const CString& script) {
    m_document->RunScript(script, 1, TRUE, nullptr, nullptr, user.GetIDispatch(FALSE));
}

void CProjectUserHost::RunCommandList(CUser&, const CStringList& commands) {
    HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    m_document->RunCommandList(commands);
    ::SetCursor(previous);
}

// ---- Prompts

HWND PromptParentWindow() {
    CGlobalData& g = GetGlobalData();
    HWND main = static_cast<HWND>(g.m_pMainWnd);
    if (GetCurrentThreadId() != g.m_dwUIThreadId && main) return main;
    return ::GetActiveWindow();
}

namespace {

// One prompt in progress on this thread: the dialog it shows again and
// again, its parent, the screens the project names, and the current
// project it replaced. Prompts nest (a log-on script may ask again).
struct Prompt {
    CWdeDoc* savedCurrent = nullptr;
    CWnd* parent = nullptr;
    std::unique_ptr<CGetPasswordDlg> dialog;
    CResourceSynoptic* logOnScreen = nullptr;
    CResourceSynoptic* passwordScreen = nullptr;
};
thread_local std::vector<std::unique_ptr<Prompt>> t_prompts;

Prompt* Current() { return t_prompts.empty() ? nullptr : t_prompts.back().get(); }

CResourceSynoptic* FindPromptScreen(CWdeDoc* document, const CString& name) {
    return name.IsEmpty() ? nullptr : document->FindScreenResource(name);
}

}  // namespace

void CProjectLogOnUi::BeginPrompt() {
    auto prompt = std::make_unique<Prompt>();
    CGlobalData& g = GetGlobalData();
    prompt->parent = CWnd::FromHandle(PromptParentWindow());
    // The dialogs, pads, screens and texts of the prompt are this project's.
    prompt->savedCurrent = g.m_pDoc;
    g.m_pDoc = m_document;
    prompt->dialog = std::make_unique<CGetPasswordDlg>(prompt->parent);
    prompt->logOnScreen = FindPromptScreen(m_document, m_document->GetPasswordScreen);
    prompt->passwordScreen = FindPromptScreen(m_document, m_document->PasswordExpiredScreen);
    t_prompts.push_back(std::move(prompt));
}

void CProjectLogOnUi::EndPrompt() {
    if (t_prompts.empty()) return;
    GetGlobalData().m_pDoc = t_prompts.back()->savedCurrent;
    t_prompts.pop_back();
}

bool CProjectLogOnUi::UsesLogOnScreen() {
    Prompt* prompt = Current();
    return prompt && prompt->logOnScreen;
}

int CProjectLogOnUi::ShowLogOn(LogOnEntry& entry) {
    Prompt* prompt = Current();
    if (!prompt) return -1;
    if (prompt->logOnScreen) {
        return m_document->ShowGetPasswordScreen(prompt->logOnScreen, entry.levelText, entry.userName, entry.password,
                                                 entry.changeRequest, entry.preset)
                   ? IDOK
                   : IDCANCEL;
    }
    CGetPasswordDlg& dlg = *prompt->dialog;
    dlg.m_nLevel = entry.level;
    dlg.m_strLevelText = entry.levelText;
    dlg.m_bPreset = entry.preset ? TRUE : FALSE;
    dlg.m_strUserName = entry.preset ? entry.userName : CString();
    dlg.m_strFailure = entry.failure;
    const INT_PTR result = dlg.DoModal();
    if (result != IDOK) return static_cast<int>(result);
    if (!entry.preset) entry.userName = dlg.m_strUserName;
    entry.password = dlg.m_strPassword;
    entry.changeRequest = dlg.m_bChangePassword != 0;
    return IDOK;
}

int CProjectLogOnUi::ShowPasswordExpired(int minimumLength, const CString& userName, CString& newPassword) {
    Prompt* prompt = Current();
    if (prompt && prompt->passwordScreen) {
        return m_document->ShowPasswordExpiredScreen(prompt->passwordScreen, userName, UINT(minimumLength), newPassword)
                   ? IDOK
                   : IDCANCEL;
    }
    CPasswordExpired dlg(prompt ? prompt->parent : CWnd::FromHandle(PromptParentWindow()));
    dlg.m_nMinimumLength = minimumLength;
    const INT_PTR result = dlg.DoModal();
    if (result == IDOK) newPassword = dlg.m_strNewPassword;
    return static_cast<int>(result);
}

void CProjectLogOnUi::ShowMessage(const CString& text) { MessageBoxText(text, MB_OK); }

// ---- The prompt screens

BOOL CWdeDoc::ShowGetPasswordScreen(CResourceSynoptic* screen, const CString& levelText, CString& userName,
                                    CString& password, bool& changeRequest, bool lockUser) {
    password.Empty();
    if (!lockUser) userName.Empty();
    if (!screen) return FALSE;
    CPromptScreen prompt(this, screen);
    prompt.Set(u"title_", CComVariant(levelText.GetString()));
    prompt.Set(u"user_", CComVariant(userName.GetString()));
    prompt.Set(u"password_", CComVariant(u""));
    prompt.Set(u"OK_", CComVariant(false));
    prompt.Set(u"reset_", CComVariant(false));
    prompt.Set(u"userLocked_", CComVariant(LONG(lockUser ? 1 : 0)));
    if (!prompt.Run(*this)) return FALSE;
    const bool confirmed = prompt.GetBool(u"OK_");
    prompt.GetText(u"user_", userName);
    prompt.GetText(u"password_", password);
    changeRequest = false;
    changeRequest = prompt.GetBool(u"reset_");
    return confirmed ? TRUE : FALSE;
}

BOOL CWdeDoc::ShowPasswordExpiredScreen(CResourceSynoptic* screen, const CString& userName, UINT minimumLength,
                                        CString& newPassword) {
    newPassword.Empty();
    if (!screen) return FALSE;
    CPromptScreen prompt(this, screen);
    prompt.Set(u"title_", CComVariant(userName.GetString()));
    CComVariant minimum;
    minimum.vt = VT_UI4;
    minimum.ulVal = minimumLength;
    prompt.Set(u"nMinimunPasswordLength_", minimum);
    prompt.Set(u"password_", CComVariant(u""));
    prompt.Set(u"OK_", CComVariant(false));
    if (!prompt.Run(*this)) return FALSE;
    bool confirmed = prompt.GetBool(u"OK_");
    prompt.GetText(u"password_", newPassword);
    if (UINT(newPassword.GetLength()) < minimumLength) confirmed = false;
    return confirmed ? TRUE : FALSE;
}
