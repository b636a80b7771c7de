// What the users of a project need of it: CProjectUserHost runs a user's
// log-on and log-off actions (language, script, commands); CProjectLogOnUi
// shows the log-on prompts' dialogs, or the project's own log-on and
// password screens when its settings name them.
#pragma once

#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"

class CWdeDoc;
class CResourceSynoptic;

class CProjectUserHost : public IUserHost {
public:
    explicit CProjectUserHost(CWdeDoc* document) : m_document(document) {}
    bool IsRuntimeActive() const override;
    void SetModified() override;
    void SetActiveLanguage(const CString& language) override;
    void ClearUserStringTable(CUser& user) override;
    void RunUserScript(CUser& user, const CString& script) override;
    void RunCommandList(CUser& user, const CStringList& commands) override;
    CUserManager* GetUserManager() override;
    std::vector<CString> GetReadableVariables(CUser& user) override;
    bool GetVariableItems(const CString& name, std::vector<CString>& items) override;

private:
    CWdeDoc* m_document;
};

class CProjectLogOnUi : public ILogOnUi {
public:
    explicit CProjectLogOnUi(CWdeDoc* document) : m_document(document) {}
    void BeginPrompt() override;
    void EndPrompt() override;
    bool UsesLogOnScreen() override;
    int ShowLogOn(LogOnEntry& entry) override;
    int ShowPasswordExpired(int minimumLength, const CString& userName, CString& newPassword) override;
    void ShowMessage(const CString& text) override;

private:
    CWdeDoc* m_document;
};

// The window a prompt's dialogs and screens are modal over: the active
// window, or, on a thread other than the main UI thread, the main window.
HWND PromptParentWindow();
