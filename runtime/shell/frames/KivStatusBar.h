// CKivStatusBar: the main frame's status bar. Its owner-drawn panes are
// painted by the owner (WM_DRAWITEM with the bar's id), and a double tap on
// a pane sends the pane's id to the owner as a command.
#pragma once

#include "platform/ui/StatusBar.h"

class CKivStatusBar : public CStatusBar {
public:
    CKivStatusBar() = default;
    ~CKivStatusBar() override = default;

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    CWnd* m_pOwner = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
