// The screen's Basic events: the prototypes, the handler test, the firing
// operations, the close query's answer and the default action of gestures.
// The code and the engines live behind ISynopticScriptHost.
#include "platform/platform.h"

#include "runtime/screens/SynopticScript.h"

#include "runtime/commands/CommandInterpreter.h"
#include "platform/ui/Controls.h"
#include "runtime/drawing/core/ScriptEventArgs.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticView.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// Null until a host is registered, and the pointer may change between calls. Functions here
// therefore copy it into a local, so the null check and the use that follows see the same host.
std::atomic<ISynopticScriptHost*> g_host{nullptr};

// Indexed by event number, so the rows must stay in the order of the SYNEVENT constants. The text
// up to the opening parenthesis is also the key that finds a handler in the code. The wheel and
// gesture rows are each two adjacent literals joined into one; a comma between the halves would
// shift every later event.
const char16_t* const kPrototypes[kSynopticEventCount] = {
    u"Sub SynopticLoading() '#Handles Optional",
    u"Sub SynopticUnloading() '#Handles Optional",
    u"Sub KeyDown(KeyCode As Integer, Shift As Integer) '#Handles Optional",
    u"Sub KeyPress(KeyAscii As Integer) '#Handles Optional",
    u"Sub KeyUp(KeyCode As Integer, Shift As Integer) '#Handles Optional",
    u"Sub DblClick() '#Handles Optional",
    u"Sub Click() '#Handles Optional",
    u"Sub MouseDown(Button As Integer, Shift As Integer, X As Single, Y As Single) '#Handles Optional",
    u"Sub MouseMove(Button As Integer, Shift As Integer, X As Single, Y As Single) '#Handles Optional",
    u"Sub MouseUp(Button As Integer, Shift As Integer, X As Single, Y As Single) '#Handles Optional",
    u"Sub MouseWheel(Button As Integer, Shift As Integer, Delta As Integer, X As Single, Y As Single) '#Handles "
    u"Optional",
    u"Sub OnGesture(Button As Integer, Shift As Integer, X1 As Integer, Y1 As Integer, X2 As Integer, Y2 As "
    u"Integer, ElapsedTime As Single, bRet As Boolean) '#Handles Optional",
    u"Sub SetFocus() '#Handles Optional",
    u"Sub KillFocus() '#Handles Optional",
    u"Sub OnActivate(bActive As Boolean) '#Handles Optional",
    u"Sub OnTimer() '#Handles Optional",
    u"Sub OnStartSynapsisExecution() '#Handles Optional",
    u"Sub OnStopSynapsisExecution() '#Handles Optional",
    u"Sub OnQueryEndSession(bRet As Boolean) '#Handles Optional",
    u"Sub OnSize(nWidth As Integer, nHeight As Integer) '#Handles Optional",
};

// The handler test comes first, so a screen without this handler never gets a script object on its
// account. Creation may leave the object null, hence the second check. The host receives the
// argument array itself, which lets callers read by-reference results such as bRet back
// afterwards.
bool Fire(CResourceSynoptic& screen, int index, CScriptEventArgs* args) {
    if (!screen.HasEventHandler(index)) return false;
    screen.CreateScriptObject();
    ISynopticScriptHost* host = GetSynopticScriptHost();
    if (!host || !screen.m_pScriptObject) return false;
    return host->CallEventHandler(screen, index, args ? args->Data() : nullptr, args ? args->Count() : 0);
}
// Takes the result of a chained CScriptEventArgs() expression. The temporary lives until the end
// of the full statement, so its data stays valid during the host call.
bool Fire(CResourceSynoptic& screen, int index, CScriptEventArgs& args) { return Fire(screen, index, &args); }

}  // namespace

void SetSynopticScriptHost(ISynopticScriptHost* host) { g_host = host; }
ISynopticScriptHost* GetSynopticScriptHost() { return g_host.load(); }

const char16_t* GetSynopticEventPrototype(int index) {
    return index >= 0 && index < kSynopticEventCount ? kPrototypes[index] : nullptr;
}

// ---- the code -------------------------------------------------------------------------------

void CResourceSynoptic::SetScript(CScriptCode* code) {
    ISynopticScriptHost* host = GetSynopticScriptHost();
    // Setting the same pointer again must not delete the code that is about to be kept. Passing
    // null drops the current code.
    if (m_pScript && m_pScript != code && host) host->DeleteCode(m_pScript);
    m_pScript = code;
}

// Both outputs are set to zero even when the result is null. The returned pointer refers to the
// host's own text, so the caller must not free it.
const CString* CResourceSynoptic::GetScriptCode(int* first, int* second) {
    if (first) *first = 0;
    if (second) *second = 0;
    ISynopticScriptHost* host = GetSynopticScriptHost();
    return m_pScript && host ? &host->GetCodeText(*m_pScript) : nullptr;
}

BOOL CResourceSynoptic::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    for (const char16_t* prototype : kPrototypes) list.AddTail(CString(prototype));
    // Adds to the caller's total instead of setting it, so the caller must initialise it.
    // Prototypes appended for variables are not part of this number.
    if (count) *count += kSynopticEventCount;
    if (withVariables && m_pScript)
        if (ISynopticScriptHost* host = GetSynopticScriptHost()) host->GetVariableHandlerPrototypes(*m_pScript, list);
    return TRUE;
}

BOOL CResourceSynoptic::HasEventHandler(int index) {
    ISynopticScriptHost* host = GetSynopticScriptHost();
    if (!m_pScript || !host || index < 0 || index >= kSynopticEventCount) return FALSE;
    // A negative cache value means not yet searched; zero and positive values are the remembered
    // answers.
    const int cached = host->GetHandlerCache(*m_pScript, index);
    if (cached >= 0) return cached ? TRUE : FALSE;
    const CString prototype(kPrototypes[index]);
    // For the KeyDown event this gives "Sub KeyDown(". Keeping the parenthesis stops "Sub Click("
    // from matching a procedure named ClickAll, and leaving out the rest lets the parameter names
    // differ.
    const CString head = prototype.Left(prototype.Find(u'(') + 1);
    const bool present = host->GetCodeText(*m_pScript).Find(head) >= 0;
    // Absence is remembered too, which spares frequent events such as mouse moves a text search
    // each time.
    host->SetHandlerCache(*m_pScript, index, present);
    return present ? TRUE : FALSE;
}

void CResourceSynoptic::CreateScriptObject() {
    ISynopticScriptHost* host = GetSynopticScriptHost();
    // Safe to repeat before every event: an existing object is kept, and missing or empty code
    // creates none.
    if (!host || m_pScriptObject || !m_pScript || host->GetCodeText(*m_pScript).IsEmpty()) return;
    host->PrepareScriptObject(*this);
}

void CResourceSynoptic::ReleaseScriptObject() {
    if (ISynopticScriptHost* host = GetSynopticScriptHost())
        if (m_pScriptObject) host->ReleaseScriptObject(*this);
}

bool CResourceSynoptic::IsScriptExecuting() {
    ISynopticScriptHost* host = GetSynopticScriptHost();
    return host && m_pScriptObject && host->IsScriptRunning(*this);
}

// ---- the events -----------------------------------------------------------------------------

void CResourceSynoptic::FireEvent(int event) { Fire(*this, event, nullptr); }

void CResourceSynoptic::FireActivate(bool active) { Fire(*this, SYNEVENT_ACTIVATE, CScriptEventArgs().Flag(active)); }

void CResourceSynoptic::FireSize(int width, int height) {
    // The handler's parameters are 16-bit, so only sizes up to 32767 arrive unchanged.
    Fire(*this, SYNEVENT_SIZE, CScriptEventArgs().I2(static_cast<SHORT>(width)).I2(static_cast<SHORT>(height)));
}

BOOL CResourceSynoptic::FireQueryEndSession() {
    CScriptEventArgs a;
    // The answer starts as true, so a handler that never touches bRet allows the session to end.
    a.Flag(true);
    // The conditional applies to the whole "or" expression. Without a successful handler call the
    // result is TRUE; FALSE needs a handler that ran and set bRet to False. The flag must be read
    // after the call.
    return !Fire(*this, SYNEVENT_QUERYENDSESSION, &a) || a.FlagAt(0) ? TRUE : FALSE;
}

void CResourceSynoptic::FireKeyDown(SHORT keyCode, SHORT shift) {
    Fire(*this, SYNEVENT_KEYDOWN, CScriptEventArgs().Key(keyCode, shift));
}

void CResourceSynoptic::FireKeyPress(SHORT keyAscii) {
    Fire(*this, SYNEVENT_KEYPRESS, CScriptEventArgs().I2(keyAscii));
}

void CResourceSynoptic::FireKeyUp(SHORT keyCode, SHORT shift) {
    Fire(*this, SYNEVENT_KEYUP, CScriptEventArgs().Key(keyCode, shift));
}

void CResourceSynoptic::FireMouseDown(SHORT button, SHORT shift, float x, float y) {
    Fire(*this, SYNEVENT_MOUSEDOWN, CScriptEventArgs().Mouse(button, shift, x, y));
}

void CResourceSynoptic::FireMouseMove(SHORT button, SHORT shift, float x, float y) {
    Fire(*this, SYNEVENT_MOUSEMOVE, CScriptEventArgs().Mouse(button, shift, x, y));
}

void CResourceSynoptic::FireMouseUp(SHORT button, SHORT shift, float x, float y) {
    Fire(*this, SYNEVENT_MOUSEUP, CScriptEventArgs().Mouse(button, shift, x, y));
}

void CResourceSynoptic::FireMouseWheel(SHORT button, SHORT shift, SHORT delta, float x, float y) {
    Fire(*this, SYNEVENT_MOUSEWHEEL, CScriptEventArgs().Wheel(button, shift, delta, x, y));
}

// Returns TRUE when the default action was taken, FALSE when the script consumed the gesture or
// there was nothing to do.
BOOL CResourceSynoptic::HandleGesture(SHORT button, SHORT shift, SHORT x1, SHORT y1, SHORT x2, SHORT y2,
                                      float seconds) {
    CScriptEventArgs a;
    // bRet is the eighth parameter of the prototype, hence flag index 7 below.
    a.Gesture(button, shift, x1, y1, x2, y2, seconds);
    // The script consumed the gesture.
    if (Fire(*this, SYNEVENT_GESTURE, &a) && a.FlagAt(7)) return FALSE;
    const int dx = x2 - x1, dy = y2 - y1;
    if (button != 1 || (!dx && !dy)) return FALSE;
    IScreenProject* host = GetScreenProject();
    // Compares the speed held from before this call; the speed of these points is stored further
    // down, on the scrolling path only.
    if (m_gestureSpeed >= m_gestureThreshold) {
        // A swipe: the next or previous screen sideways, the start-up screen
        // downwards, closing upwards.
        SynopticCommandArgs args;
        // The longer axis decides: dx = 120, dy = -40 opens the previous screen. A tie counts as
        // vertical, so 50 and 50 opens the start-up screen.
        if (std::abs(dx) > std::abs(dy))
            args.action = dx > 0 ? enum_ops_openprev : enum_ops_opennext;
        else
            args.action = dy > 0 ? enum_ops_opennormal : enum_ops_close;
        args.synoptic =
            args.action == enum_ops_opennormal && host ? host->GetStartupScreenName(GetProject()) : GetName();
        args.caption = args.border = true;
        CCommandInterpreter command;
        command.SetCommandType(enum_ct_synoptic);
        command.SetSynopticCommand(args);
        command.Execute(GetProject(), nullptr);
        return TRUE;
    }
    // Guards the division below and leaves the stored speed as it was.
    if (seconds <= 0) return FALSE;
    // Speed along the longer axis: dx = -30, dy = 10 in 0.25 seconds gives 120 units per second.
    m_gestureSpeed = std::max(std::abs(dx), std::abs(dy)) / seconds;
    if (CSynopticView* view = GetSynopticView(); view && view->GetSafeHwnd()) {
        SCROLLINFO info{};
        // GetScrollInfo requires the size to be set beforehand. When it fails for an axis, that
        // axis is skipped.
        info.cbSize = sizeof(SCROLLINFO);
        info.fMask = SIF_ALL;
        if (dx && ::GetScrollInfo(view->GetSafeHwnd(), SB_HORZ, &info)) {
            // Scrolling runs against the drag, so the content follows the pointer: a move to the
            // left scrolls right. Each call posts at most one line step per axis, whatever the
            // distance, and the view handles it after this method has returned.
            if (dx < 0 && info.nPos < info.nMax) view->PostMessage(WM_HSCROLL, SB_LINERIGHT, 0);
            if (dx > 0 && info.nPos > info.nMin) view->PostMessage(WM_HSCROLL, SB_LINELEFT, 0);
        }
        // Tested independently of the horizontal axis, so a diagonal drag can scroll both ways.
        if (dy && ::GetScrollInfo(view->GetSafeHwnd(), SB_VERT, &info)) {
            if (dy < 0 && info.nPos < info.nMax) view->PostMessage(WM_VSCROLL, SB_LINEDOWN, 0);
            if (dy > 0 && info.nPos > info.nMin) view->PostMessage(WM_VSCROLL, SB_LINEUP, 0);
        }
    }
    return TRUE;
}
