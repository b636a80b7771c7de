// CChildNotMDIFrame: a screen's frame in a window of its own.
#include "platform/platform.h"

#include "runtime/screens/ChildNotMDIFrame.h"

IMPLEMENT_DYNCREATE(CChildNotMDIFrame, CFrameWnd)

CChildNotMDIFrame::CChildNotMDIFrame() = default;
CChildNotMDIFrame::~CChildNotMDIFrame() = default;
