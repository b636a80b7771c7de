// CWaitProgress: shows the steps of a long start-up task in the main
// frame's status bar and the idle prompt again at its end. Only the
// outermost one on the UI thread shows anything; on other threads it does
// nothing.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win32/Types.h"

class CWaitProgress {
public:
    CWaitProgress(int start, int total, int step, UINT firstTextId);
    virtual ~CWaitProgress();
    CWaitProgress(const CWaitProgress&) = delete;
    CWaitProgress& operator=(const CWaitProgress&) = delete;

    // textId (UINT)-1: counts without changing the text. -1 when this one
    // does not show the indicator.
    int Step(UINT textId);

private:
    void SetText(const CString& text);

    HWND m_mainFrame = nullptr;
    int m_nPane = 0;
    int m_nStepCount = 0;
    int m_nStepTotal = 0;
    int m_nReserved = 1;
    bool m_bOwnsIndicator = false;
};
