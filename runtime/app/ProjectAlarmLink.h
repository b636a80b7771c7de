// The project document as its alarms and commands see it: CProjectAlarmLink
// answers the alarm manager's questions about one document (event log,
// strings, users, paths, system variables), and CAppCommandHost answers the
// command interpreter's for every document (main-thread hand-over, strings,
// run state).
#pragma once

#include "runtime/alarms/AlarmHost.h"
#include "runtime/commands/CommandHost.h"

class CWdeDoc;

class CProjectAlarmLink : public IAlarmProject {
public:
    explicit CProjectAlarmLink(CWdeDoc* document) : m_document(document) {}

    CWdeDoc* GetDocument() override { return m_document; }
    CDBVariableDoc* GetDatabase() override;
    CString GetAlarmsPath() override;
    CString GetProjectPath() override;
    CString GetAlarmsFile() override;
    CString GetProjectName() override;
    bool IsChildProject() override;
    bool IsProjectRunning() override;
    bool StoreUnicodeProject() override;
    bool LogStringID() override;
    void AddLogMessage(const AlarmLogRecord& record) override;
    void AddSysLogMessage(const CString& text, UINT targets) override;
    BOOL GetStringFromID(const CString& id, CString& text, const CString& user) override;
    BOOL IsStringID(const CString& text) override;
    CString GetActiveUserName() override;
    bool IsPasswordManagementOn() override;
    bool GetUserAccessMask(const CString& user, DWORD& mask) override;
    bool FindRecipientGroup(const CString& name, std::vector<AlarmRecipientUser>& users) override;
    bool FindRecipientUser(const CString& name, AlarmRecipientUser& user) override;
    HWND GetMainWindow() override;
    CString GetShownUserName() override;
    void SetSystemVariable(const char16_t* name, double value) override;
    void ShowProgress(const CString& text) override;
    int GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) override;
    bool LoadCompiledAlarms() override;
    bool SaveCompiledAlarms() override;

private:
    CWdeDoc* m_document;
};

class CAppCommandHost : public CCommandHost {
public:
    CDBVariableDoc* GetDatabase(CWdeDoc* document) override;
    void GetRenamedResourceName(CWdeDoc* document, CString& name, int kind) override;
    BOOL GetStringFromID(CWdeDoc* document, const CString& id, CString& text) override;
    BOOL QueueMainThreadCommand(CWdeDoc* document, CCommandInterpreter* command) override;
    BOOL IsProjectRunning(CWdeDoc* document) override;
    LONG GetProjectBuild(CWdeDoc* document) override;
    // The shell's pads (or the project's entry screens), as edit boxes and
    // scripts open them.
    BOOL AlphaNumericEntry(CString& text, BOOL password, const CString& title, UINT maxChars) override;
    BOOL NumericEntry(double& value, const CString& title, const double* maximum, const double* minimum,
                      const CString& format, int variableType) override;
    void ClearTraceRows(CWdeDoc* document, CDBVariableObj* variable) override;
};
