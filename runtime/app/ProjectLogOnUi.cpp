#include "platform/platform.h"

#include "runtime/app/ProjectLogOnUi.h"

#include "platform/ui/ui.h"
#include "runtime/app/User.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/synopticview.h"
#include "runtime/shell/dialogs/GetPasswordDlg.h"
#include "runtime/shell/frames/ScreenFrames.h"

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

void CProjectUserHost::RunUserScript(CUser&, const CString& script) { m_document->RunScript(script, 1, TRUE); }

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

} // namespace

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
        return m_document->ShowPasswordExpiredScreen(prompt->passwordScreen, userName, UINT(minimumLength),
                                                     newPassword)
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

namespace {

// The screen document the window shows, made for one showing from the
// resource; it starts from its design state with the parameters given.
class CPromptScreen {
public:
    CPromptScreen(CWdeDoc* project, CResourceSynoptic* resource) : m_resource(resource) {
        m_loaded = resource->AcquireResource(nullptr, FALSE) != FALSE;
        const CString name = resource->GetTitleText().IsEmpty() ? resource->GetName() : resource->GetTitleText();
        m_copy = std::make_unique<CResourceSynoptic>(project, name, resource->GetFilePath());
        m_copy->SetTitle(resource->GetScreenTitle().GetString());
        m_copy->SetModalCopy(true);
        m_copy->SetExcludedFromLoadedList(true);
        m_copyLoaded = m_copy->AcquireResource(nullptr, FALSE) != FALSE;
    }
    ~CPromptScreen() {
        if (m_copyLoaded) m_copy->ReleaseResource();
        m_copy.reset();
        if (m_loaded) m_resource->ReleaseResource();
    }
    CPromptScreen(const CPromptScreen&) = delete;
    CPromptScreen& operator=(const CPromptScreen&) = delete;

    void Set(const char16_t* name, const CComVariant& value) { m_copy->m_runtimeValues[CString(name)] = value; }
    // The value converted to the type; false when it cannot be.
    bool Get(const char16_t* name, VARTYPE type, CComVariant& value) {
        auto it = m_copy->m_runtimeValues.find(CString(name));
        if (it == m_copy->m_runtimeValues.end()) return false;
        return SUCCEEDED(VariantChangeType(&value, &it->second, 0, type));
    }
    bool GetText(const char16_t* name, CString& text) {
        CComVariant v;
        if (!Get(name, VT_BSTR, v)) return false;
        text = v.bstrVal ? CString(v.bstrVal) : CString();
        return true;
    }
    bool GetBool(const char16_t* name) {
        CComVariant v;
        return Get(name, VT_BOOL, v) && v.boolVal != VARIANT_FALSE;
    }

    // Centred on the work area of the monitor under the last input, the
    // screen's own size; false when the window was cancelled.
    bool Run(const CWdeDoc& project) {
        if (!m_copyLoaded) return false;
        RECT work{};
        POINT at{};
        ::GetCursorPos(&at);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        HMONITOR monitor = ::MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
        if (monitor && ::GetMonitorInfoW(monitor, &info)) work = info.rcWork;
        else ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const LONG cx = (work.left + work.right) / 2, cy = (work.top + work.bottom) / 2;
        const LONG halfW = m_copy->SizeX / 2, halfH = m_copy->SizeY / 2;
        RECT rect{cx - halfW, cy - halfH, cx + halfW, cy + halfH};
        DWORD style = 0;
        if (project.ExtCaption) style |= WS_CAPTION;
        if (project.ExtBorder) style |= WS_BORDER;
        if (project.ExtResizeable) style |= WS_THICKFRAME;
        if (project.ExtSysMenu) style |= WS_SYSMENU;
        CCreateContext context;
        context.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        context.m_pCurrentDoc = m_copy.get();
        return CModalFrameLock::RunModal(RUNTIME_CLASS(CChildModalFrame), 15103, &rect, style,
                                         CWnd::FromHandle(PromptParentWindow()), &context, FALSE, TRUE) != FALSE;
    }

private:
    CResourceSynoptic* m_resource;
    std::unique_ptr<CResourceSynoptic> m_copy;
    bool m_loaded = false, m_copyLoaded = false;
};

} // namespace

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
