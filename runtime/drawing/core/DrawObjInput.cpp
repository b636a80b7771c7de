// The drawing object's own answers to input: the push-button behaviour of an
// object with commands, the keys, and the read, write and operating access
// checks against the project's users.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObjInput.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/Wnd.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::atomic<IDrawUserAccess*> g_access{nullptr};

constexpr UINT IDS_DRAW_ACCESS_DENIED = 549;
constexpr UINT IDS_DRAW_LOGGED_ON_NOT_RUN = 62451;

void RegisterInputStrings() {
    static std::once_flag once;
    static const StringResource strings[] = {
        {IDS_DRAW_ACCESS_DENIED, u"Access to resource '%s' denied !"},
        {IDS_DRAW_LOGGED_ON_NOT_RUN, u"Logged on: '%s' was not operated, operate it again"},
    };
    std::call_once(once, [] { RegisterStringResources(strings); });
}

// Set by a write-access check that asked for a log-on which succeeded but,
// by the project's setting, does not carry the operation out: the refusal
// that follows is no missing right, and is not told as one.
thread_local bool t_loggedOnNotRun = false;
// Set by a check that opened the log-on prompt, and by one whose log-on
// succeeded and lets the operation go on: the caller completes what the
// prompt interrupted.
thread_local bool t_logOnAsked = false;
thread_local bool t_loggedOnGoesOn = false;
// The log-on prompts this thread is inside now.
thread_local int t_logOnOpen = 0;

bool PasswordsOn(CWdeDoc* project) {
    IDrawUserAccess* access = GetDrawUserAccess();
    return access && access->IsPasswordManagementOn(project);
}

// mask AND the user's (the group's when the user's is the default); 0
// without a user.
DWORD MaskFor(DWORD mask, const CDrawUser* given, CWdeDoc* project) {
    CDrawUser active;
    const CDrawUser* user = given;
    if (!user) {
        IDrawUserAccess* access = GetDrawUserAccess();
        if (access && access->GetActiveUser(project, active)) user = &active;
    }
    return user ? (mask & user->EffectiveMask()) : 0;
}

}  // namespace

void SetDrawUserAccess(IDrawUserAccess* access) { g_access = access; }
bool DrawAccessAskedLogOn() { return t_logOnAsked; }
bool DrawAccessLoggedOn() { return t_loggedOnGoesOn; }
bool DrawAccessLogOnOpen() { return t_logOnOpen > 0; }
IDrawUserAccess* GetDrawUserAccess() { return g_access.load(); }

// ---- the press of an object with commands -----------------------------------------------

BOOL CDrawObj::OnLButtonDown(UINT, POINT point) {
    if (!ListCommands) return FALSE;
    if (Screen && PointInRect(point, DrawRect)) {
        if (BOOL covered = Screen->IsPointCoveredAbove(this, point)) return covered;
    }
    const BYTE hit = HitTest(point) ? 1 : 0;
    if (hit == PointerInside) return hit;
    Pressed = 1;
    PointerInside = hit;
    return hit;
}

BOOL CDrawObj::OnMouseMove(UINT, POINT point) {
    if (!Pressed) return FALSE;
    const BYTE hit = HitTest(point) ? 1 : 0;
    if (PointerInside != hit) PointerInside = hit;
    return hit;
}

BOOL CDrawObj::OnLButtonUp(UINT, POINT) {
    if (!Pressed) return FALSE;
    const bool inside = PointerInside;
    Pressed = 0;
    PointerInside = 0;
    if (inside) ExecuteCommands();
    return inside ? TRUE : FALSE;
}

void CDrawObj::OnCancelMode() {
    // A press held through the keyboard, or ended by disabling the object,
    // runs its commands wherever the pointer is.
    const bool pressed = Pressed;
    Pressed = 0;
    PointerInside = 0;
    if (pressed) ExecuteCommands();
}

BOOL CDrawObj::OnLButtonDblClk(UINT, POINT point) {
    if (!GetGlobalData().m_bRunning) return FALSE;
    return OnLButtonDown(MK_LBUTTON, point);
}

BOOL CDrawObj::OnKeyDown(UINT key, UINT, UINT) {
    if (!Running || !HasFocus || !ListCommands) return FALSE;
    // The check comes first: any key reaching a focused object with
    // commands asks for access.
    if (!CheckAccess(TRUE, nullptr)) return FALSE;
    if (key != 32 && key != 13) return FALSE;
    ExecuteCommands();
    return TRUE;
}

// ---- access ---------------------------------------------------------------------------------

BOOL CDrawObj::CheckAccess(BOOL ui, const CDrawUser* user) {
    const bool client = Screen && Screen->IsClientCopy();
    t_loggedOnNotRun = t_logOnAsked = t_loggedOnGoesOn = false;
    if (!Enabled) {
        if (ui && !client) MessageBeep(MB_ICONHAND);
        return FALSE;
    }
    if (HasWriteAccess(ui && !client, user)) return TRUE;
    t_loggedOnGoesOn = false;
    const bool loggedOn = std::exchange(t_loggedOnNotRun, false);
    if (ui) {
        RegisterInputStrings();
        CString name;
        GetName(name);
        const CString what = name + u" - " + (Screen ? Screen->GetTypeText() : CString());
        if (loggedOn) {
            GetGlobalData().LogUsersMessage(IDS_DRAW_LOGGED_ON_NOT_RUN, LOG_COLOUR_MESSAGE, what);
        } else if (client) {
            const CString text = GetGlobalData().FormatSystemMessage(IDS_DRAW_ACCESS_DENIED, what);
            Screen->QueueClientMessage(text);
        } else {
            GetGlobalData().LogUsersMessage(IDS_DRAW_ACCESS_DENIED, 2, what);
        }
    }
    return FALSE;
}

BOOL CDrawObj::HasReadAccess(const CDrawUser* user) {
    // No user management at all (a screen working alone): nothing is refused.
    if (!GetDrawUserAccess()) return TRUE;
    CWdeDoc* project = GetProjectDoc();
    if (!project) return FALSE;
    if (!PasswordsOn(project)) return TRUE;
    if (acr == kDrawAccessEveryone) return TRUE;
    return MaskFor(acr, user, project) ? TRUE : FALSE;
}

BOOL CDrawObj::HasWriteAccess(BOOL ui, const CDrawUser* user) {
    if (Screen && !Screen->HasExclusiveWriteAccess()) return FALSE;
    if (!GetDrawUserAccess()) return TRUE;
    CWdeDoc* project = GetProjectDoc();
    if (!project) return FALSE;
    if (!PasswordsOn(project)) return TRUE;
    IDrawUserAccess* access = GetDrawUserAccess();
    if (AccessLevel > 0) {
        const bool enough =
            user ? user->EffectiveLevel() >= AccessLevel : access->CheckAccessLevel(project, AccessLevel);
        if (!enough) {
            if (!ui || (Screen && Screen->IsClientCopy())) return FALSE;
            t_logOnAsked = true;
            struct OpenPrompt {
                OpenPrompt() { ++t_logOnOpen; }
                ~OpenPrompt() { --t_logOnOpen; }
            };
            bool granted;
            {
                const OpenPrompt open;
                granted = access->LogOnForLevel(project, AccessLevel);
            }
            if (!granted) return FALSE;
            // The user is logged on now; the operation that asked is only
            // carried out when the project says so.
            if (!access->GetExecCmdOnLogin(project)) {
                t_loggedOnNotRun = true;
                return FALSE;
            }
            if (Screen) Screen->FocusFirstView();
            t_loggedOnGoesOn = true;
        }
    }
    if (acw == kDrawAccessEveryone) return TRUE;
    return MaskFor(acw, user, project) ? TRUE : FALSE;
}

// ---- style source and public symbols ----------------------------------------------------------

void CDrawObj::ApplyStyleSource() {
    if ((!StyleSourceBack && !StyleSourceFore && !StyleSourceFont) || !Screen) return;
    CDrawObj* style = Screen->FindStyleTemplate(GetRuntimeClass());
    if (!style || style == this) return;
    if (StyleSourceBack) {
        Brush = style->Brush;
        ExtFillBrush = style->ExtFillBrush;
        ExtFill = style->ExtFill;
        ExtFillGrad = style->ExtFillGrad;
    }
    if (StyleSourceFore) Pen = style->Pen;
    if (StyleSourceFont) {
        if (style->Font) {
            if (!Font) Font = new LOGFONTW;
            *Font = *style->Font;
        } else {
            delete Font;
            Font = nullptr;
        }
    }
    Invalidate();
    SyncChildWindow(TRUE);
    RecalcLayout(TRUE);
}

BOOL CDrawObj::IsPublicSymbolInstance() {
    // A member of a group stands for a symbol when its group does.
    if (RelativeDepth != 0 && Container && Container != this) return Container->IsPublicSymbolInstance();
    return Screen && Screen->IsPublicSymbolName(PubName) ? TRUE : FALSE;
}

void CDrawObj::OwnWindowKillFocus() {
    if (!HasFocus) return;
    CWnd* view = Screen ? Screen->GetViewWindow() : nullptr;
    const HWND to = ::GetFocus();
    if (view && to && (to == view->GetSafeHwnd() || ::IsChild(view->GetSafeHwnd(), to))) return;
    FireKillFocus();
}
