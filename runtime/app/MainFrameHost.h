// CAppFrameHost: what the main frame asks of the running project, answered
// from the project document: the start settings, the users' system
// variables after a log-on or log-off, the automatic log-off, and the
// panes' commands (alarm sound, log-on/log-off, language), and the
// comments that acknowledges of alarms wait for.
#pragma once

#include "runtime/shell/MainFrame.h"

#include <utility>
#include <vector>

class CWdeDoc;
class CUser;
class CAlarmThresholdObject;

class CAppFrameHost : public IMainFrameHost {
public:
    // document null: the process's open project (GetGlobalData().m_pDoc).
    explicit CAppFrameHost(CWdeDoc* document = nullptr) : m_document(document) {}

    StartSettings GetStartSettings() override;
    bool OpenStartupScreen() override;
    void OpenScreenInMainFrame(LPARAM screen) override;
    void OnUserChanged(bool logon) override;
    void CheckAutoLogOff() override;
    bool IsUserManagementOn() override;
    bool IsUserLoggedOn() override;
    CString GetActiveUserName() override;
    bool LogOn(LONG level) override;
    void LogOff() override;
    void ToggleAlarmSound() override;
    bool DriversAnswer(CStringArray* lost) override;
    void OnAckComment(WPARAM threshold, LPARAM param) override;
    // Held while the project's managers do not run (before the run, during
    // the stop, and after it).
    bool IsProjectHeld() override;
    // The main window's close begins the stop: the stop's watchdog holds
    // it to its bound from now.
    void PrepareStop() override;
    // PeriodicService keeps its default: the document's tick runs through
    // the frame's main-thread work handler, which the start installs.
    CString GetActiveLanguage() override;
    void GetLanguages(CStringArray& languages) override;
    void SetActiveLanguage(const CString& language) override;

    // "_SysVar_:ActivePassLevel", "ActiveUserName" and "ActiveMaskLevel" for
    // the user (null: nobody logged on), and the settings' last logged user.
    void WriteUserVariables(CUser* user);
    // The tick count the automatic log-off compares with; tests set it.
    void SetTickSource(DWORD (*ticks)()) { m_ticks = ticks; }

private:
    CWdeDoc* Document() const;
    void WriteVariable(const char16_t* name, VARIANT& value);
    CAlarmThresholdObject* FindThreshold(DWORD handle);
    // The operator's comment for the threshold, from the project's comment
    // screen or the built-in dialog; false when refused.
    bool AskComment(CAlarmThresholdObject* threshold, CString& comment, bool& useForAll);

    CWdeDoc* m_document;
    DWORD (*m_ticks)() = nullptr;
    // Thresholds waiting for a comment (handle, acknowledge parameter), in
    // the order they came; a handle is never in it twice.
    std::vector<std::pair<DWORD, LPARAM>> m_comments;
    bool m_askingComments = false;
};
