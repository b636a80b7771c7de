// CChildNotMDIFrame: the frame of a screen shown in a window of its own. For
// now what the document templates need: its run-time class; it is the
// framework's top-level frame with its view.
#pragma once

#include "platform/ui/FrameWnd.h"

class CChildNotMDIFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CChildNotMDIFrame)
public:
    CChildNotMDIFrame();
    ~CChildNotMDIFrame() override;
};
