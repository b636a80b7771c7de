// CLongOperation: the modeless "Please, wait..." window that a script shows
// during a long operation. It keeps the windows behind it disabled, may
// offer Cancel, and records in a process-wide flag whether the operator
// aborted. At most one exists in the process; a second gets no window.
#pragma once

#include "platform/ui/Dialog.h"

#include <vector>

class CLongOperation : public CDialog {
public:
    enum { IDD = 8099 };
    enum : WORD { IDC_MESSAGE = 110 };
    // parent null: the application's main window. The window is created
    // at once (hidden while the parent is visible; the creator shows it).
    CLongOperation(const CString& message, HWND parent, BOOL hideCancel);
    ~CLongOperation() override;

    // Re-enables what the window disabled, then destroys it.
    BOOL DestroyWindow() override;

    // A long-operation window exists in the process.
    static bool IsShown();
    // The operator aborted the last long-operation window (kept until the
    // next one is constructed).
    static BOOL IsAborted();

    CString m_strMessage;
    BOOL m_bHideCancel = FALSE;
    BOOL m_bActive = FALSE;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Close();
    void Reenable();

    BOOL m_bParentDisabled = FALSE;
    HWND m_otherWindow = nullptr;
    HWND m_parent = nullptr;
    std::vector<WORD> m_template;
};
