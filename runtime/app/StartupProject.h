// CStartupProject: the progress window of a top-level run or stop. It shows
// the project title, the current status text, a progress bar and a log of
// every status text shown so far. Without a display it keeps the same state,
// so the steps it records can be checked.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <mutex>
#include <vector>

class CWdeDoc;

class CStartupProject {
public:
    explicit CStartupProject(CWdeDoc* document);
    ~CStartupProject();
    CStartupProject(const CStartupProject&) = delete;
    CStartupProject& operator=(const CStartupProject&) = delete;

    // A text equal to the current one adds no log line.
    void SetStatusText(const CString& text);
    CString GetStatusText() const;
    std::vector<CString> GetLog() const;
    const CString& GetTitle() const { return m_title; }

    void SetRange(int low, int high);
    void SetPos(int pos);
    void StepIt();
    int GetPos() const;

    // Shown only when the main window is visible and not in safe mode.
    bool IsShown() const { return m_shown; }
    void Show(bool show) { m_shown = show; }

private:
    CString m_title;
    mutable std::mutex m_lock; // managers write status texts from their own threads too
    CString m_status;
    std::vector<CString> m_log;
    int m_low = 0, m_high = 100, m_pos = 0;
    bool m_shown = false;
};
