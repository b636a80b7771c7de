// CStartupProject: the modeless progress window of a top-level run or stop.
// It shows the project title, the current status text, a progress bar and a
// log of every status text shown so far, and keeps the program's other
// windows disabled while it exists. It is a real dialog of the window layer,
// drawn also without a display, so its controls can be read back.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/OXHookWnd.h"
#include "runtime/foundation/ThreadInterface.h"

#include <mutex>
#include <vector>

class CWdeDoc;
class CStartupProject;

// Control ids of the dialog (resource 160).
enum : int {
    IDD_STARTUP_PROJECT = 160,
    IDC_STARTUP_LOG = 317,
    IDC_STARTUP_PROGRESS = 1007,
    IDC_STARTUP_PICTURE = 496,
    IDC_STARTUP_TITLE = 406,
    IDC_STARTUP_STATUS = 110,
};

// The hook on the status field: every text set into it that differs from
// the last one is added as a line to the log box.
class CMyStaticTextCtrl : public COXHookWnd {
public:
    CMyStaticTextCtrl() = default;
    ~CMyStaticTextCtrl() override;
    void Attach(HWND status, HWND log, CStartupProject* dialog);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void AppendToLog(const CString& text);

    HWND m_hLog = nullptr;
    CStartupProject* m_pDialog = nullptr;
    CString m_lastText;
};

class CStartupProject : public CDialog, public IStatusTextWindow, public IProgressBar {
public:
    explicit CStartupProject(CWdeDoc* document);
    ~CStartupProject() override;
    CStartupProject(const CStartupProject&) = delete;
    CStartupProject& operator=(const CStartupProject&) = delete;

    // The status field's text; a text equal to the current one adds no log
    // line. Any thread: another thread's text is handed to the window's own.
    void SetStatusText(const CString& text) override;
    CString GetStatusText() const;
    // Every status text logged, in order.
    std::vector<CString> GetLog() const;
    const CString& GetTitle() const { return m_title; }

    // The progress bar's standard messages (step size 1).
    void SetRange(int low, int high) override;
    void SetPos(int pos) override;
    void StepIt() override;
    int GetPos() const;

    // Shows the window only while the main window is visible; hides it on
    // false.
    void Show(bool show);
    bool IsShown() const;

    BOOL OnInitDialog() override;
    void OnOK() override {}  // the operator cannot close it
    void OnCancel() override {}  // the operator cannot close it
    void OnDestroy();
    void OnCancelMode();
    LRESULT OnPendingStatus(WPARAM, LPARAM);

private:
    friend class CMyStaticTextCtrl;
    void Logged(const CString& text);
    bool OnOwnThread() const;
    LRESULT ToBar(UINT msg, WPARAM wp, LPARAM lp) const;
    void GiveBackWindows();

    CWdeDoc* m_pDocument;
    CString m_title;
    HWND m_hPrevActive = nullptr;
    bool m_bDisabledMain = false;
    bool m_bGivenBack = false;
    CMyStaticTextCtrl m_statusHook;
    HFONT m_hFont = nullptr;
    DWORD m_ownerThread = 0;

    mutable std::mutex m_lock;  // the log and a text waiting for the window's thread
    std::vector<CString> m_log;
    CString m_pendingStatus;
    bool m_statusPending = false;

    DECLARE_MESSAGE_MAP()
};
