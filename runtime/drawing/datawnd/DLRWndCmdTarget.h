// The data-logger window's own automation object ("DLRWndInterface"). It
// keeps nothing but the link to its window; a write stores the setting,
// which the window takes at its next refresh, layout or repaint. The window
// makes it on the first request; a script may hold it longer than the
// window lives, and then every call is refused.
#pragma once

#include "runtime/drawing/viewers/ViewerCmdTargets.h"

class CDrawDLRWnd;

class CDLRWndCmdTarget : public CLogWndCmdTarget {
    DECLARE_DYNAMIC(CDLRWndCmdTarget)
public:
    explicit CDLRWndCmdTarget(CDrawDLRWnd* owner);
    CString GetDispatchInterfaceName() const override { return u"IDLRWndCmdTarget"; }
    CDrawDLRWnd& Window() const;

    BSTR GetDLR();
    // Another logger: the one found for the old name is forgotten.
    void SetDLR(LPCTSTR v);

    // The field's display column as the window maps it, not the log
    // windows' configured one.
    using CViewerCmdTarget::GetPos;
    using CViewerCmdTarget::SetPos;

    DECLARE_DISPATCH_MAP()
};
