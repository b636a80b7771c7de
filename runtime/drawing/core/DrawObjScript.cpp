// The drawing object's Basic events: the table of the common events, the
// handler test, the firing operations and the code's part of the object's
// life. The engine side lives behind IDrawScriptHost.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObjScript.h"

#include "platform/com/Bstr.h"
#include "platform/gdi/gdi.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/ScriptEventArgs.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/RecordServices.h"

#include <atomic>
#include <utility>

namespace {

// Connects a drawing object with the Basic code behind it through one exchangeable host, which
// holds the code texts and makes the engine objects. An event passes through a common path: the
// code is searched for a handler, the engine object is made on first need, and the host calls the
// handler with the packed arguments. Events with a flag read the answer back from those arguments.
// The start binds variables before the loading event, and the stop fires the unloading event
// before the engine object is released. With no host set, events do nothing.
std::atomic<IDrawScriptHost*> g_host{nullptr};

// The position in this table is the event number, so the entries must keep the order of the
// DRAWEVENT constants. HasEventHandler takes the text up to the parenthesis from here to search
// the code.
const char16_t* const kPrototypes[DRAWEVENT_COUNT] = {
    u"Sub OnPreSymbolLoading() '#Handles Optional",
    u"Sub SymbolLoading() '#Handles Optional",
    u"Sub SymbolUnloading() '#Handles Optional",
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
    u"Sub OnChange(ChangeType As Integer) '#Handles Optional",
    u"Sub OnToolTip(Show As Boolean) '#Handles Optional",
    u"Sub SetFocus() '#Handles Optional",
    u"Sub KillFocus() '#Handles Optional",
    u"Sub OnTimer() '#Handles Optional",
    u"Sub OnTextChanging(bRet As Boolean) '#Handles Optional",
    u"Sub OnTextChanged(ChangedText As String) '#Handles Optional",
    u"Sub OnFireSynapse(SynapseName As String) '#Handles Optional",
    u"Sub OnFireExecution() '#Handles Optional",
    u"Sub OnExecutionPending() '#Handles Optional",
    u"Sub OnChangeExecutionToPromoter(bRet as Boolean) '#Handles Optional",
    u"Sub OnChangeExecutionCanceled() '#Handles Optional",
    u"Sub OnSize(nWidth As Integer, nHeight As Integer) '#Handles Optional",
    u"Sub OnPrePaint(ByVal hdc As Long, bRet as Boolean) '#Handles Optional",
    u"Sub OnPostPaint(ByVal hdc As Long) '#Handles Optional",
};

}  // namespace

void SetDrawScriptHost(IDrawScriptHost* host) { g_host = host; }
IDrawScriptHost* GetDrawScriptHost() { return g_host.load(); }

const char16_t* GetDrawEventPrototype(int index) {
    // Covers the common events only; for the numbers that kinds add, and for negative ones, the
    // result is null.
    return index >= 0 && index < DRAWEVENT_COUNT ? kPrototypes[index] : nullptr;
}

// ---- the code's texts and handlers -------------------------------------------------------

const CString* CDrawObj::GetScriptCode(int* first, int* second) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!Script || !host) {
        if (first) *first = 0;
        if (second) *second = 0;
        return nullptr;
    }
    // Points to the text that the host refers to, not to a copy, so the caller must not free it.
    return &host->GetCodeText(*Script, first, second);
}

BOOL CDrawObj::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    for (const char16_t* prototype : kPrototypes) list.AddTail(CString(prototype));
    // The count is added to and not set, so that a kind can append its prototypes after these and
    // add their number. Callers start it at 0.
    if (count) *count += DRAWEVENT_COUNT;
    if (withVariables && Script)
        if (IDrawScriptHost* host = GetDrawScriptHost()) host->GetVariableHandlerPrototypes(*Script, list);
    return TRUE;
}

BOOL CDrawObj::HasEventHandler(int index) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!Script || !host || index < 0) return FALSE;
    // A negative cache value means not yet searched; 0 and above are the stored answer and save
    // the text search, which matters for events as frequent as mouse moves.
    const int cached = host->GetHandlerCache(*Script, index);
    if (cached >= 0) return cached ? TRUE : FALSE;
    // Kinds append their own prototypes after the common ones.
    CString prototype;
    if (index < DRAWEVENT_COUNT) {
        prototype = kPrototypes[index];
    } else {
        CStringList list;
        int n = 0;
        GetEventPrototypes(list, &n, FALSE);
        // A number beyond the prototypes of this kind has no handler; nothing is cached for it.
        if (index >= n) return FALSE;
        prototype = list.GetAt(list.FindIndex(index));
    }
    const int paren = prototype.ReverseFind(u'(');
    // From the KeyDown prototype this keeps "Sub KeyDown(". The parameter names therefore do not
    // matter, and the parenthesis keeps "Sub Click(" from matching a longer name such as "Sub
    // ClickAll(".
    const CString head = paren >= 0 ? prototype.Left(paren + 1) : prototype;
    const bool present = host->GetCodeText(*Script, nullptr, nullptr).Find(head) >= 0;
    host->SetHandlerCache(*Script, index, present);
    return present ? TRUE : FALSE;
}

void CDrawObj::CreateScriptObject() {
    IDrawScriptHost* host = GetDrawScriptHost();
    // An existing engine object is kept, so the method can be called before each event at little
    // cost.
    if (!host || ScriptObject || !Script || !AvCE || !host->IsEngineAvailable()) return;
    if (!GetProjectDoc()) return;
    if (host->GetCodeText(*Script, nullptr, nullptr).IsEmpty()) return;
    // An object that is not shown in client copies gets no engine object there either, in line
    // with UpdateVisibility.
    if (!VisibleWC && Screen && Screen->IsClientCopy()) return;
    host->PrepareScriptObject(*this);
}

// ---- firing ---------------------------------------------------------------------------------

namespace {

// The common steps of every event: a handler in the code, the engine object
// made, then the call. False when no handler ran.
bool Fire(CDrawObj& object, int index, CScriptEventArgs* args) {
    // Tested first, so that objects without a handler do not cause an engine object to be made.
    if (!object.HasEventHandler(index)) return false;
    object.CreateScriptObject();
    IDrawScriptHost* host = GetDrawScriptHost();
    // Making the engine object can end without one, for instance when the code is empty or the
    // engine is not available, so the pointer is tested again.
    if (!object.ScriptObject || !host) return false;
    return host->CallEventHandler(object, index, args ? args->Data() : nullptr, args ? args->Count() : 0);
}
// Lets the argument builders, whose chained calls yield a reference, be passed directly.
bool Fire(CDrawObj& object, int index, CScriptEventArgs& args) { return Fire(object, index, &args); }

}  // namespace

void CDrawObj::FireEvent(int index) { Fire(*this, index, nullptr); }

BOOL CDrawObj::FireEventBool(int index) {
    CScriptEventArgs a;
    a.Flag(true);
    // The flag starts as true, so the result is FALSE only if a handler ran and cleared it.
    // Without a handler the action goes ahead.
    return !Fire(*this, index, &a) || a.FlagAt(0) ? TRUE : FALSE;
}

BOOL CDrawObj::FireEventObjectBool(int index, IDispatch* object) {
    CScriptEventArgs a;
    a.Disp(object).Flag(true);
    // The object is argument 0 and the flag argument 1, hence the index.
    return !Fire(*this, index, &a) || a.FlagAt(1) ? TRUE : FALSE;
}

void CDrawObj::FireKeyDown(SHORT keyCode, SHORT shift) {
    Fire(*this, DRAWEVENT_KEYDOWN, CScriptEventArgs().Key(keyCode, shift));
}

void CDrawObj::FireKeyPress(SHORT keyAscii) { Fire(*this, DRAWEVENT_KEYPRESS, CScriptEventArgs().I2(keyAscii)); }

void CDrawObj::FireKeyUp(SHORT keyCode, SHORT shift) {
    Fire(*this, DRAWEVENT_KEYUP, CScriptEventArgs().Key(keyCode, shift));
}

void CDrawObj::FireMouseDown(SHORT button, SHORT shift, float x, float y) {
    Fire(*this, DRAWEVENT_MOUSEDOWN, CScriptEventArgs().Mouse(button, shift, x, y));
}

void CDrawObj::FireMouseMove(SHORT button, SHORT shift, float x, float y) {
    Fire(*this, DRAWEVENT_MOUSEMOVE, CScriptEventArgs().Mouse(button, shift, x, y));
}

void CDrawObj::FireMouseUp(SHORT button, SHORT shift, float x, float y) {
    Fire(*this, DRAWEVENT_MOUSEUP, CScriptEventArgs().Mouse(button, shift, x, y));
}

void CDrawObj::FireMouseWheel(SHORT button, SHORT shift, SHORT delta, float x, float y) {
    Fire(*this, DRAWEVENT_MOUSEWHEEL, CScriptEventArgs().Wheel(button, shift, delta, x, y));
}

BOOL CDrawObj::FireGestureEvent(int button, int shift, int x1, int y1, int x2, int y2, float seconds) {
    CScriptEventArgs a;
    a.Gesture(static_cast<SHORT>(button), static_cast<SHORT>(shift), static_cast<SHORT>(x1), static_cast<SHORT>(y1),
              static_cast<SHORT>(x2), static_cast<SHORT>(y2), seconds);
    // The other way round from FireEventBool: without a handler the result is FALSE. The flag has
    // index 7 because button, shift, four coordinates and the time take 0 to 6.
    return Fire(*this, DRAWEVENT_GESTURE, &a) && a.FlagAt(7) ? TRUE : FALSE;
}

void CDrawObj::FireChange(SHORT changeType) { Fire(*this, DRAWEVENT_CHANGE, CScriptEventArgs().I2(changeType)); }

BOOL CDrawObj::FireTextChanging() { return FireEventBool(DRAWEVENT_TEXTCHANGING); }

void CDrawObj::FireTextChanged(const CString& text) {
    Fire(*this, DRAWEVENT_TEXTCHANGED, CScriptEventArgs().Str(text));
}

void CDrawObj::FireSynapse(const CString& name) { Fire(*this, DRAWEVENT_FIRESYNAPSE, CScriptEventArgs().Str(name)); }

BOOL CDrawObj::FireChangeExecutionToPromoter() { return FireEventBool(DRAWEVENT_TOPROMOTER); }

void CDrawObj::FireSize(SHORT width, SHORT height) {
    Fire(*this, DRAWEVENT_SIZE, CScriptEventArgs().I2(width).I2(height));
}

BOOL CDrawObj::FirePrePaint(HDC dc) {
    // Tested before the device context is saved, so that painting objects without a handler costs
    // no GDI calls.
    if (!HasEventHandler(DRAWEVENT_PREPAINT)) return TRUE;
    // The handler may select objects or change the clipping. The saved state is restored after it,
    // so the painting that follows starts from the same context.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, DrawRect.left, DrawRect.top, DrawRect.right, DrawRect.bottom);
    CScriptEventArgs a;
    a.I4(static_cast<LONG>(reinterpret_cast<intptr_t>(dc))).Flag(true);
    const bool ran = Fire(*this, DRAWEVENT_PREPAINT, &a);
    RestoreDC(dc, saved);
    // FALSE comes back only if a handler ran and cleared its flag, which is argument 1 after the
    // device context.
    return !ran || a.FlagAt(1) ? TRUE : FALSE;
}

void CDrawObj::FirePostPaint(HDC dc) {
    if (!HasEventHandler(DRAWEVENT_POSTPAINT)) return;
    const int saved = SaveDC(dc);
    // Limits what the handler draws to the object's rectangle; the restore below lifts the limit
    // again.
    IntersectClipRect(dc, DrawRect.left, DrawRect.top, DrawRect.right, DrawRect.bottom);
    CScriptEventArgs a;
    a.I4(static_cast<LONG>(reinterpret_cast<intptr_t>(dc)));
    Fire(*this, DRAWEVENT_POSTPAINT, &a);
    RestoreDC(dc, saved);
}

void CDrawObj::FireTimerEvent() {
    // A tick that arrives while the OnTimer handler runs is dropped.
    if (InTimerEvent) return;
    InTimerEvent = 1;
    FireEvent(DRAWEVENT_TIMER);
    InTimerEvent = 0;
}

void CDrawObj::FireSetFocus() {
    // Set before the event, so that code reached from the handler already sees the new focus
    // state.
    HasFocus = 1;
    FireEvent(DRAWEVENT_SETFOCUS);
}

void CDrawObj::FireKillFocus() {
    HasFocus = 0;
    FireEvent(DRAWEVENT_KILLFOCUS);
}

void CDrawObj::FireVariableChanged(CDBVariableObj* variable) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!Script || !host || !variable) return;
    // Does not go through the common firing path, because a variable's handler has no event
    // number; the host finds it from the variable.
    CreateScriptObject();
    if (ScriptObject) host->CallVariableHandler(*this, variable);
}

// ---- the code's part of the object's life ----------------------------------------------------

void CDrawObj::OnPreLoad() {
    // The event comes first, since it may need the run tables and the engine object that are
    // cleared below. An object made just for it is released again, and a later event makes a new
    // one.
    FireEvent(DRAWEVENT_PRESYMBOLLOADING);
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!host) return;
    if (Script) host->EmptyRunTables(*Script);
    if (ScriptObject) host->ReleaseScriptObject(*this);
}

// The variables of the Basic code (the project's code parser), then those of
// the IL code that are not named yet.
BOOL CDrawObj::GetCodeVariables(CStringList& list) {
    list.RemoveAll();
    BOOL found = FALSE;
    IDrawScriptHost* host = GetDrawScriptHost();
    // The service may not be set. Without it, or without a project, the Basic part is left out,
    // but the variables of the IL code are still collected.
    const auto databaseOf = rtdb::GetDatabaseServices().GetProjectDatabase;
    CWdeDoc* project = GetProjectDoc();
    CDBVariableDoc* database = project && databaseOf ? databaseOf(project) : nullptr;
    if (Script && host && database) {
        CVariablePtrList used;
        found = database->GetScriptUsedVariables(host->GetCodeText(*Script, nullptr, nullptr), used) ? TRUE : FALSE;
        for (POSITION p = used.GetHeadPosition(); p;) {
            const CString name = used.GetNext(p)->GetFullName();
            // The code may use a variable several times; its name is listed once.
            if (!list.Find(name)) list.AddTail(name);
        }
    }
    if (ILCode && host && host->CollectILVariables(*this, list)) found = TRUE;
    ReplaceAliasesInList(list);
    return found;
}

void CDrawObj::ReleaseScriptSite() {
    // Closes only the dialog of a long operation; the item itself is given back in
    // ReleaseScriptItem.
    if (ScriptItemObject)
        if (IDrawScriptHost* host = GetDrawScriptHost()) host->CloseLongOperationDialog(ScriptItemObject);
}

void CDrawObj::ReleaseScriptItem() {
    // Both pointers are cleared before the host is called, so a call that comes back here during
    // the release finds nothing and does not release twice.
    void* object = std::exchange(ScriptItemObject, nullptr);
    IDispatch* dispatch = std::exchange(ScriptItemDispatch, nullptr);
    if (!object && !dispatch) return;
    if (IDrawScriptHost* host = GetDrawScriptHost()) host->ReleaseUIInterface(object, dispatch);
}

bool CDrawObj::StartScript(BOOL firstStart) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!Script || !host) return false;
    // Bound before the loading event, so that its handler runs with the variables connected. The
    // result tells whether there are links, not whether a handler ran.
    const bool links = host->BindEventVariables(*this, *Script);
    // A restart that is not the first binds the variables again but does not repeat the loading
    // event.
    if (firstStart) FireEvent(DRAWEVENT_SYMBOLLOADING);
    return links;
}

void CDrawObj::StopScript() {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!Script || !host) return;
    // Must come before the tables are emptied and the object is released, as the handler still
    // uses both. It may also make the engine object, which is why the pointer is tested
    // afterwards.
    FireEvent(DRAWEVENT_SYMBOLUNLOADING);
    host->EmptyRunTables(*Script);
    if (ScriptObject) host->ReleaseScriptObject(*this);
}

void CDrawObj::SuspendScript(BOOL suspend) {
    IDrawScriptHost* host = GetDrawScriptHost();
    // The host expects the opposite sense: suspending means enabled is FALSE.
    if (ScriptObject && host) host->SetScriptEnabled(*this, !suspend);
}

void CDrawObj::CopyScriptFrom(const CDrawObj& source) {
    IDrawScriptHost* host = GetDrawScriptHost();
    // The host is given the present code along with the source's and returns the one to hold from
    // now on. Without a host the object keeps its code.
    if (host) Script = host->CopyCode(*this, Script, source.Script);
}

void CDrawObj::SerializeScriptXML(markup::CMarkupArchive& ar, bool loading) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!host) return;
    if (!loading) {
        // Empty code is not written, so an object without handlers adds nothing to the archive.
        if (Script && !host->IsCodeEmpty(*Script)) host->WriteCodeXML(*Script, ar);
        return;
    }
    // A load of the external settings keeps the code the object runs.
    if (KeepCode) return;
    Script = host->ReadCodeXML(*this, Script, ar);
}

void CDrawObj::SetScriptText(const CString& text) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!host) return;
    // The old code and its engine object go first, so that no object made from the old text stays
    // in use with the new one.
    DeleteScript();
    Script = host->MakeCode(*this, text);
}

void CDrawObj::DeleteScript() {
    IDrawScriptHost* host = GetDrawScriptHost();
    // The engine object is released before the code it was made from is deleted.
    if (ScriptObject && host) host->ReleaseScriptObject(*this);
    if (Script && host) host->DeleteCode(Script);
    Script = nullptr;
}
