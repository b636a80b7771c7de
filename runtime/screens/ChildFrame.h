// CChildFrame: the frame of a screen shown inside the main window. For now
// what the document templates need: its run-time class and its loading as a
// child window of the main window (a top-level window when there is none).
#pragma once

#include "platform/ui/FrameWnd.h"

class CChildFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CChildFrame)
public:
    CChildFrame();
    ~CChildFrame() override;
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
};
