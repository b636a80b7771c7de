// CSystemTray: the runtime's icon in the platform's notification area, with
// its tip and the callback message that goes to the parent (the main
// frame). An add that fails waits for the shell's "TaskbarCreated".
#pragma once

#include "platform/ui/Shell.h"
#include "platform/ui/Wnd.h"

class CSystemTray : public CWnd {
public:
    CSystemTray();
    ~CSystemTray() override;

    // The tip is cut to 63 characters.
    BOOL Create(CWnd* parent, UINT callbackMessage, const CString& tip, HICON icon);
    BOOL SetIcon(HICON icon);
    BOOL ShowIcon();
    BOOL RemoveIcon();

    const NOTIFYICONDATAW& IconData() const { return m_iconData; }
    BOOL IsHidden() const { return m_bHidden; }
    BOOL IsAddPending() const { return m_bAddPending; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override {}

private:
    NOTIFYICONDATAW m_iconData{};
    BOOL m_bEnabled = FALSE;
    BOOL m_bHidden = FALSE;
    BOOL m_bRemoved = FALSE;
    BOOL m_bAddPending = FALSE;
    UINT m_savedFlags = 0;
};
