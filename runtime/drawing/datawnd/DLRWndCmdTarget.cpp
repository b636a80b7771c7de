// The data-logger window's automation object: the members it shares with
// the log windows, the logger's name and the fields' display columns.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DLRWndCmdTarget.h"

#include "runtime/drawing/core/DrawCmdTarget.h"
#include "runtime/drawing/datawnd/DrawDLRwnd.h"

IMPLEMENT_DYNAMIC(CDLRWndCmdTarget, CCmdTarget)

using namespace drawauto;

CViewerCmdTarget* CDrawDLRWnd::CreateKindAutomation() { return new CDLRWndCmdTarget(this); }

CDLRWndCmdTarget::CDLRWndCmdTarget(CDrawDLRWnd* owner) : CLogWndCmdTarget(owner) {}
CDrawDLRWnd& CDLRWndCmdTarget::Window() const { return *static_cast<CDrawDLRWnd*>(Owner); }

BSTR CDLRWndCmdTarget::GetDLR() { return Text(Window().DLR); }
void CDLRWndCmdTarget::SetDLR(LPCTSTR v) { Window().SetDataLogger(Str(v)); }

BEGIN_DISPATCH_MAP(CDLRWndCmdTarget, CCmdTarget)
LOG_COMMON(CDLRWndCmdTarget, 28, 44, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 45)
LOG_COLUMN(CDLRWndCmdTarget, DLR_FIELD_TIME, "SubItemTime", 12, "SubItemTimePos", 16, "SubItemTimeWidth", 20)
LOG_COLUMN(CDLRWndCmdTarget, DLR_FIELD_USER, "SubItemUser", 13, "SubItemUserPos", 17, "SubItemUserWidth", 21)
LOG_COLUMN(CDLRWndCmdTarget, DLR_FIELD_REASON, "SubItemReason", 24, "SubItemReasonPos", 25, "SubItemReasonWidth", 26)
LOG_PROP(CDLRWndCmdTarget, "DLR", 27, GetDLR, SetDLR, VT_BSTR)
END_DISPATCH_MAP()
