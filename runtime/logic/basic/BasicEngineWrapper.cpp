// The Basic engine wrapper: engine creation, its numbered members, the event
// sink and the error object that carries a host's exception into the code.
#include "platform/platform.h"

#include "runtime/logic/basic/BasicEngineWrapper.h"

#include "platform/basic/EngineObject.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/MessageQueue.h"

#include <mutex>

namespace {

// The thread's main window: only the application's own thread has one.
HWND ThreadMainWindow() {
    CWinApp* app = AfxGetApp();
    // The application object is the same one whichever thread asks, so comparing thread ids is
    // what keeps a script thread from getting a window that belongs to another thread. On such a
    // thread the answer is null, and both WindowHandle and OverrideModalWindowOwner build on that.
    if (!app || app->m_nThreadID != GetCurrentThreadId() || !app->m_pMainWnd) return nullptr;
    return app->m_pMainWnd->GetSafeHwnd();
}

// Takes the length from the BSTR itself instead of looking for a terminator, so embedded null
// characters survive. A null BSTR is a valid empty string and becomes an empty CString.
CString FromBstr(BSTR b) { return b ? CString(b, static_cast<int>(SysStringLen(b))) : CString(); }

}  // namespace

// The stop can arrive in either code field of a dispatch exception, so both are tested. The SCODE
// carries the first stop code in its low word: 0x272F is 10031. A null pointer or an exception of
// another class fails the cast and gives false.
bool IsBasicStopException(const CException* e) {
    auto* d = dynamic_cast<const COleDispatchException*>(e);
    if (!d) return false;
    return d->m_wCode == kBasicStopCode1 || d->m_wCode == kBasicStopCode2 || d->m_scError == kBasicStopScode;
}

// ---- CWW_BasicBaseObj -------------------------------------------------------------------------

CWW_BasicBaseObj::CWW_BasicBaseObj() {
    // The lock exists from construction on, before there is an engine, so GetEngineThreadId can be
    // called at any time in the wrapper's life.
    m_attachBlock = new AttachBlock;
    InitializeCriticalSection(&m_attachBlock->lock);
}

CWW_BasicBaseObj::~CWW_BasicBaseObj() {
    // Must come first: it cuts the sink's pointer to this object before the members go away. The
    // engine is released here but not asked to close; that request is made in CloseEngine, which
    // DeleteBasicObject calls beforehand.
    DisconnectEvents();
    if (m_attachBlock) {
        for (AttachNode* n = m_attachBlock->head; n;) {
            // The successor is read before the node is deleted, since the link is gone with it.
            AttachNode* next = n->next;
            delete n;
            n = next;
        }
        DeleteCriticalSection(&m_attachBlock->lock);
        delete m_attachBlock;
        m_attachBlock = nullptr;
    }
    delete m_extra;
    m_extra = nullptr;
    m_engine.ReleaseDispatch();
}

DWORD CWW_BasicBaseObj::GetEngineThreadId() {
    // Pairs with the locked write in CreateEngine, so a thread other than the engine's own can
    // ask.
    EnterCriticalSection(&m_attachBlock->lock);
    const DWORD id = m_attachBlock->threadId;
    LeaveCriticalSection(&m_attachBlock->lock);
    return id;
}

void CWW_BasicBaseObj::ConnectEvents() {
    // The sink is created and stored before anything can fail. Each early return below therefore
    // leaves it in m_sinkDispatch, where DisconnectEvents finds and releases it.
    auto* sink = new CWW_BasicObjEventSink(this);
    sink->EnableAutomation();
    m_sinkDispatch = sink->GetIDispatch(FALSE);  // takes over the creator's reference
    IConnectionPointContainer* container = nullptr;
    if (FAILED(m_engine.m_lpDispatch->QueryInterface(IID_IConnectionPointContainer,
                                                     reinterpret_cast<void**>(&container))) ||
        !container)
        return;
    IConnectionPoint* point = nullptr;
    const HRESULT hr = container->FindConnectionPoint(plat::basic::DIID_BasicEngineEvents, &point);
    // The container serves only for the lookup; the connection point holds its own reference and
    // is released separately.
    container->Release();
    if (FAILED(hr) || !point) return;
    // The reference from FindConnectionPoint moves into the member here, even if Advise then
    // fails. In that case the cookie stays 0, and DisconnectEvents skips Unadvise but still
    // releases the point.
    m_connectionPoint = point;
    DWORD cookie = 0;
    if (SUCCEEDED(point->Advise(m_sinkDispatch, &cookie))) m_adviseCookie = cookie;
}

void CWW_BasicBaseObj::DisconnectEvents() {
    // This makes a second call harmless: CloseEngine disconnects, and the destructor does so again
    // later. The connection point is only ever stored after the sink, so without a sink there is
    // nothing else to undo.
    if (!m_sinkDispatch) return;
    if (m_connectionPoint) {
        // Unadvise needs the point, so it precedes the release, and it ends the engine's
        // subscription to the sink.
        if (m_adviseCookie) m_connectionPoint->Unadvise(m_adviseCookie);
        m_adviseCookie = 0;
        m_connectionPoint->Release();
        m_connectionPoint = nullptr;
    }
    // Detach runs while the wrapper's own reference still keeps the sink alive. If somebody else
    // holds another reference, the sink outlives the wrapper, and its handlers then find a null
    // owner and return.
    if (auto* sink = static_cast<CWW_BasicObjEventSink*>(CCmdTarget::FromIDispatch(m_sinkDispatch))) sink->Detach();
    m_sinkDispatch->Release();
    m_sinkDispatch = nullptr;
}

// These defaults leave their by-reference arguments as they came. The sink writes those arguments
// back after the call, so a host that does not override GetMacroCaption, MapMacroName or
// OverrideTypeLibHelp returns the engine's own values to it.
void CWW_BasicBaseObj::DebugPrint(LPCTSTR) {}
void CWW_BasicBaseObj::DebugTrace(LPCTSTR) {}
void CWW_BasicBaseObj::ErrorLog(SHORT) {}
void CWW_BasicBaseObj::MacroBegin(LPCTSTR) {}
void CWW_BasicBaseObj::MacroEnd(LPCTSTR) {}
void CWW_BasicBaseObj::OverrideTypeLibHelp(LPCTSTR, LONG, BOOL&) {}
void CWW_BasicBaseObj::Synchronizing(LPCTSTR, LONG) {}
void CWW_BasicBaseObj::GetMacroCaption(CString&) {}
void CWW_BasicBaseObj::MapMacroName(CString&, CString&) {}
LPDISPATCH CWW_BasicBaseObj::NewInstance(LPCTSTR, LPCTSTR) { return nullptr; }
BOOL CWW_BasicBaseObj::ParseProperties(LPCTSTR, LPCTSTR) { return FALSE; }
SHORT CWW_BasicBaseObj::ReadMacro(LPCTSTR, CString&) { return 1; }

void CWW_BasicBaseObj::DoEvents() {
    if (CWinThread* thread = AfxGetThread()) thread->OnIdle(0);
    // The bound lets the script go on even when dispatched messages keep posting new ones.
    for (int i = 0; i < 100; ++i) {
        MSG msg{};
        // Looks without removing, so that WM_QUIT stays in the queue for the thread's own message
        // loop. Taking it out here would lose the request to end.
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) || msg.message == WM_QUIT) break;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void CWW_BasicBaseObj::ModalDialog(BOOL) {
    // The user-interface layer keeps no modeless state of its own to switch:
    // its modal loops disable their owner windows themselves.
}

void CWW_BasicBaseObj::OverrideModalWindowOwner(HWND& owner) {
    // The main window is only the condition, not the answer: with a dialog open above it, the
    // active window is that dialog, and the script's next modal window is then owned by it.
    if (ThreadMainWindow()) owner = GetActiveWindow();
}

HWND CWW_BasicBaseObj::WindowHandle() { return ThreadMainWindow(); }

void CWW_BasicBaseObj::GetStringProperty(DISPID dispid, CString& text) {
    // Without an engine the caller's text is left unchanged, not emptied, so a caller that needs a
    // defined result passes in an empty string.
    if (!HasEngine()) return;
    m_engine.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &text, VTS_NONE);
}

void CWW_BasicBaseObj::SetStringProperty(DISPID dispid, const CString& text) {
    if (!HasEngine()) return;
    m_engine.SetProperty(dispid, VT_BSTR, text);
}

SHORT CWW_BasicBaseObj::GetErrorOffset() { return GetShortProperty(basic_dispid::kErrorOffset); }

LONG CWW_BasicBaseObj::GetErrorLine() {
    LONG line = 0;
    if (HasEngine()) m_engine.InvokeHelper(basic_dispid::kErrorLine, DISPATCH_PROPERTYGET, VT_I4, &line, VTS_NONE);
    return line;
}

void CWW_BasicBaseObj::SetBoolProperty(DISPID dispid, BOOL value) {
    if (!HasEngine()) return;
    // Reduces every nonzero BOOL to one value, so 2 reaches the engine as true just as 1 does.
    m_engine.SetProperty(dispid, VT_BOOL, value ? true : false);
}

BOOL CWW_BasicBaseObj::GetBoolProperty(DISPID dispid) {
    // The preset FALSE is also the answer without an engine; a caller that must tell the two apart
    // asks HasEngine first.
    BOOL value = FALSE;
    if (HasEngine()) m_engine.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BOOL, &value, VTS_NONE);
    return value;
}

SHORT CWW_BasicBaseObj::GetShortProperty(DISPID dispid) {
    SHORT value = 0;
    if (HasEngine()) m_engine.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_I2, &value, VTS_NONE);
    return value;
}

void CWW_BasicBaseObj::SetEnabled(BOOL enabled) { SetBoolProperty(basic_dispid::kEnabled, enabled); }
BOOL CWW_BasicBaseObj::GetEnabled() { return GetBoolProperty(basic_dispid::kEnabled); }

void CWW_BasicBaseObj::InitOptions() {
    if (!HasEngine()) return;
    m_engine.SetProperty(basic_dispid::kInitOptions, VT_I2, static_cast<SHORT>(255));
}

BOOL CWW_BasicBaseObj::AddExtension(LPCTSTR prefix, LPDISPATCH object) {
    BOOL ok = FALSE;
    // FALSE comes back when there is no engine or when the engine answers so; a call that fails
    // outright throws instead. A null prefix is sent as an empty one and thus means bare names.
    if (HasEngine())
        m_engine.InvokeHelper(basic_dispid::kAddExtension, DISPATCH_METHOD, VT_BOOL, &ok, VTS_BSTR VTS_DISPATCH,
                              prefix ? prefix : u"", object);
    return ok;
}

BOOL CWW_BasicBaseObj::AddNamedObject(LPCTSTR name, LPDISPATCH object) {
    BOOL ok = FALSE;
    if (HasEngine())
        m_engine.InvokeHelper(basic_dispid::kAddNamedObject, DISPATCH_METHOD, VT_BOOL, &ok, VTS_BSTR VTS_DISPATCH,
                              name ? name : u"", object);
    return ok;
}

LPDISPATCH CWW_BasicBaseObj::CreateModuleInstance(LPCTSTR prototype) {
    LPDISPATCH handler = nullptr;
    // A handler object does not by itself prove that the code contains the procedure;
    // IsScriptHandlerDefined asks the object for that.
    if (HasEngine())
        m_engine.InvokeHelper(basic_dispid::kCreateModuleInstance, DISPATCH_METHOD, VT_DISPATCH, &handler, VTS_BSTR,
                              prototype ? prototype : u"");
    return handler;
}

CString CWW_BasicBaseObj::Evaluate(LPCTSTR expression) {
    CString value;
    // Evaluate is a property with an argument, hence the property-get flag together with a
    // parameter list.
    if (HasEngine())
        m_engine.InvokeHelper(basic_dispid::kEvaluate, DISPATCH_PROPERTYGET, VT_BSTR, &value, VTS_BSTR,
                              expression ? expression : u"");
    return value;
}

BOOL CWW_BasicBaseObj::ClearCode() {
    BOOL ok = FALSE;
    if (HasEngine())
        m_engine.InvokeHelper(basic_dispid::kClearCode, DISPATCH_METHOD, VT_BOOL, &ok, VTS_BSTR, LPCTSTR(u""));
    return ok;
}

SHORT CWW_BasicBaseObj::GetRunState() { return HasEngine() ? GetShortProperty(basic_dispid::kRunState) : 0; }

BOOL CWW_BasicBaseObj::CloseEngine() {
    if (!HasEngine()) return TRUE;
    BOOL closed = FALSE;
    // The engine is asked while its events are still connected, so whatever it fires while closing
    // still reaches the host. An exception from this call leaves the wrapper as it was, just as a
    // refusal does.
    m_engine.InvokeHelper(basic_dispid::kCloseEngine, DISPATCH_METHOD, VT_BOOL, &closed, VTS_NONE);
    if (!closed) return FALSE;
    // Events are disconnected before the engine is released. Afterwards HasEngine is false, so
    // another CloseEngine answers TRUE and CreateEngine can make a new engine. The recorded thread
    // id is not reset and remains until then.
    DisconnectEvents();
    m_engine.ReleaseDispatch();
    return TRUE;
}

BOOL CWW_BasicBaseObj::RaiseScriptError(CException* exception) {
    if (!HasEngine()) return FALSE;
    // The error object starts with one reference, held here. GetIDispatch(FALSE) adds none, so a
    // single InternalRelease on either way out balances it, and an engine that wants to keep the
    // object must add its own.
    auto* error = new CWW_BasicErrorObject(exception);
    BOOL ok = FALSE;
    try {
        m_engine.InvokeHelper(basic_dispid::kRaiseScriptError, DISPATCH_METHOD, VT_BOOL, &ok, VTS_DISPATCH,
                              error->GetIDispatch(FALSE));
    } catch (...) {
        error->InternalRelease();
        // Rethrows the same exception pointer, so the duty to delete it passes to the host's catch
        // handler.
        throw;
    }
    error->InternalRelease();
    return ok;
}

void CWW_BasicBaseObj::SynchronizationInput(LPCTSTR text) {
    if (!HasEngine()) return;
    m_engine.InvokeHelper(basic_dispid::kSyncInput, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4,
                          text ? text : u"", static_cast<LONG>(0));
}

void CWW_BasicBaseObj::HandleDispatchException(CException* exception) {
    // The exception is not deleted on any path here; it still belongs to the handler that caught
    // it.
    if (!exception || IsBasicStopException(exception)) return;
    char16_t text[512] = {};
    // The buffer only serves to find out whether there is a text. The text the script sees is
    // fetched again by CWW_BasicErrorObject.
    if (!exception->GetErrorMessage(text, 512) || !text[0]) DebugPrint(u"No error message is available.");
    // This is itself a call into the engine and can throw, so it may leave the caller's catch
    // handler with a new exception.
    RaiseScriptError(exception);
}

// ---- CWW_BasicNoUIObj ---------------------------------------------------------------------------

void CWW_BasicNoUIObj::CreateEngine() {
    // A repeated call keeps the existing engine. If creation fails, the function returns silently,
    // and HasEngine is how the caller finds out.
    if (HasEngine()) return;
    if (!m_engine.CreateDispatch(plat::basic::CLSID_BasicEngine)) return;
    // The thread id is stored before the events are connected, so it is already right when the
    // first event arrives.
    EnterCriticalSection(&m_attachBlock->lock);
    m_attachBlock->threadId = GetCurrentThreadId();
    LeaveCriticalSection(&m_attachBlock->lock);
    ConnectEvents();
}

// ---- CWW_BasicObjEventSink ------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWW_BasicObjEventSink, CCmdTarget)

CWW_BasicObjEventSink::CWW_BasicObjEventSink(CWW_BasicBaseObj* owner) : m_owner(owner) {}
CWW_BasicObjEventSink::~CWW_BasicObjEventSink() = default;

LPUNKNOWN CWW_BasicObjEventSink::GetInterfaceHook(REFIID iid) {
    // The engine asks the sink for its event interface by id, not for plain IDispatch. Answering
    // both ids with the object's dispatch part leads the events into the dispatch map below;
    // without this, Advise would be refused. No reference is added, because the framework does
    // that after the hook returns.
    if (iid == plat::basic::DIID_BasicEngineEvents || iid == plat::basic::DIID_BasicEngineEvents2) return &m_xDispatch;
    return nullptr;
}

void CWW_BasicObjEventSink::OnDebugPrint(LPCTSTR text) {
    // The pattern of most handlers here: nothing happens once the owner is detached, and a null
    // text becomes an empty one, so overrides need no null check.
    if (m_owner) m_owner->DebugPrint(text ? text : u"");
}
void CWW_BasicObjEventSink::OnDoEvents() {
    if (m_owner) m_owner->DoEvents();
}
void CWW_BasicObjEventSink::OnErrorAlert() {
    if (m_owner) m_owner->ErrorAlert();
}
void CWW_BasicObjEventSink::OnBegin() {
    if (m_owner) m_owner->Begin();
}
void CWW_BasicObjEventSink::OnEnd() {
    if (m_owner) m_owner->End();
}
void CWW_BasicObjEventSink::OnPause() {
    if (m_owner) m_owner->Pause();
}
void CWW_BasicObjEventSink::OnResume() {
    if (m_owner) m_owner->Resume();
}
void CWW_BasicObjEventSink::OnPending() {
    if (m_owner) m_owner->Pending();
}

void CWW_BasicObjEventSink::OnReadMacro(LPCTSTR name, BSTR* code, SHORT* result) {
    // The old text is freed before the owner is checked, so even a detached sink leaves null and
    // not the engine's earlier string.
    if (code) {
        SysFreeString(*code);
        *code = nullptr;
    }
    if (!m_owner) return;
    CString text;
    const SHORT handled = m_owner->ReadMacro(name ? name : u"", text);
    // Empty code leaves the output null while the host's answer is still passed on: a ReadMacro
    // that returns 0 with no text gives a null string and the result 0.
    if (code && !text.IsEmpty()) *code = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
    if (result) *result = handled;
}

void CWW_BasicObjEventSink::OnGetMacroCaption(BSTR* caption) {
    if (!m_owner || !caption) return;
    // The caption goes both ways. It is copied before the old string is freed, and the engine
    // receives a newly allocated string even if the host changed nothing.
    CString text = FromBstr(*caption);
    m_owner->GetMacroCaption(text);
    SysFreeString(*caption);
    *caption = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
}

void CWW_BasicObjEventSink::OnMacroBegin(LPCTSTR text) {
    if (m_owner) m_owner->MacroBegin(text ? text : u"");
}
void CWW_BasicObjEventSink::OnMacroEnd(LPCTSTR text) {
    if (m_owner) m_owner->MacroEnd(text ? text : u"");
}

void CWW_BasicObjEventSink::OnNewInstance(LPCTSTR name, LPCTSTR param, LPDISPATCH* result) {
    if (!m_owner || !result) return;
    // The reference returned by the host passes on to the engine without another AddRef, so an
    // override must return one that it gives away.
    LPDISPATCH made = m_owner->NewInstance(name ? name : u"", param ? param : u"");
    // The slot may already hold an object; its reference is dropped before being overwritten, or
    // it would leak.
    if (*result) (*result)->Release();
    *result = made;
}

void CWW_BasicObjEventSink::OnParseProperties(LPCTSTR name, LPCTSTR text, VARIANT_BOOL* result) {
    if (!m_owner) return;
    const BOOL r = m_owner->ParseProperties(name ? name : u"", text ? text : u"");
    // Automation expects -1 for true, so a BOOL of 1 is translated and not copied.
    if (result) *result = r ? VARIANT_TRUE : VARIANT_FALSE;
}

void CWW_BasicObjEventSink::OnDebugTrace(LPCTSTR text) {
    if (m_owner) m_owner->DebugTrace(text ? text : u"");
}
void CWW_BasicObjEventSink::OnHandleError() {
    if (m_owner) m_owner->HandleError();
}

void CWW_BasicObjEventSink::OnOverrideModalWindowOwner(LONG* owner) {
    if (!m_owner || !owner) return;
    // The event carries the handle as a 32-bit LONG. Going through ULONG avoids sign extension:
    // 0x80000010 widens to 0x0000000080000010, not to 0xFFFFFFFF80000010. The way back keeps the
    // low 32 bits, which are the significant ones of a window handle.
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<ULONG>(*owner)));
    m_owner->OverrideModalWindowOwner(h);
    *owner = static_cast<LONG>(reinterpret_cast<uintptr_t>(h));
}

void CWW_BasicObjEventSink::OnModalDialog(BOOL entering) {
    if (m_owner) m_owner->ModalDialog(entering);
}

void CWW_BasicObjEventSink::OnWindowHandle(LONG* handle) {
    // A detached sink leaves the engine's value alone, whereas an owner on a thread without a main
    // window writes 0.
    if (!m_owner || !handle) return;
    *handle = static_cast<LONG>(reinterpret_cast<uintptr_t>(m_owner->WindowHandle()));
}

void CWW_BasicObjEventSink::OnDebugClear() {
    if (m_owner) m_owner->DebugClear();
}

void CWW_BasicObjEventSink::OnMapMacroName(BSTR* name, BSTR* path) {
    if (!m_owner || !name || !path) return;
    // Both texts are copied before either string is freed, as the host may derive one from the
    // other.
    CString n = FromBstr(*name), p = FromBstr(*path);
    m_owner->MapMacroName(n, p);
    SysFreeString(*name);
    *name = SysAllocStringLen(n.GetString(), static_cast<UINT>(n.GetLength()));
    SysFreeString(*path);
    *path = SysAllocStringLen(p.GetString(), static_cast<UINT>(p.GetLength()));
}

void CWW_BasicObjEventSink::OnErrorLog(SHORT value) {
    if (m_owner) m_owner->ErrorLog(value);
}

void CWW_BasicObjEventSink::OnOverrideTypeLibHelp(LPCTSTR text, LONG value, VARIANT_BOOL* handled) {
    if (!m_owner) return;
    // The engine's incoming flag is handed to the host as its starting value. With a null pointer
    // the host still runs, starting from FALSE, and its decision is dropped.
    BOOL h = handled && *handled != VARIANT_FALSE;
    m_owner->OverrideTypeLibHelp(text ? text : u"", value, h);
    if (handled) *handled = h ? VARIANT_TRUE : VARIANT_FALSE;
}

void CWW_BasicObjEventSink::OnSynchronizing(LPCTSTR text, LONG value) {
    if (m_owner) m_owner->Synchronizing(text ? text : u"", value);
}

void CWW_BasicObjEventSink::OnBasicDialogIdle() {
    if (m_owner) m_owner->OnBasicDialogIdle();
}

// The engine calls by the numbers in this map, so they must match its event interface. Each
// parameter list must match the signature of its handler, because the framework builds the call
// from it and the compiler does not check the two against each other. Numbers without an entry,
// such as 12 to 15 and 27, are answered as unknown members; entries with empty handlers accept the
// event and do nothing.
BEGIN_DISPATCH_MAP(CWW_BasicObjEventSink, CCmdTarget)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "Change", 1, OnChange, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "DebugPrint", 2, OnDebugPrint, VT_EMPTY, VTS_BSTR)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "DoEvents", 3, OnDoEvents, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "Help", 4, OnHelp, VT_EMPTY, VTS_BSTR VTS_PBOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "ErrorAlert", 5, OnErrorAlert, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "Begin", 6, OnBegin, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "End", 7, OnEnd, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "Pause", 8, OnPause, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "Resume", 9, OnResume, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "Pending", 10, OnPending, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "StatusBar", 11, OnStatusBar, VT_EMPTY, VTS_BSTR VTS_BOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "CloseSheet", 16, OnCloseSheet, VT_EMPTY, VTS_I2 VTS_PI2)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "GetMacroName", 17, OnGetMacroName, VT_EMPTY, VTS_BSTR VTS_BOOL VTS_PI2)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "ReadMacro", 18, OnReadMacro, VT_EMPTY, VTS_BSTR VTS_PBSTR VTS_PI2)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "WriteMacro", 19, OnWriteMacro, VT_EMPTY, VTS_BSTR VTS_BSTR VTS_PI2)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "GetMacroCaption", 20, OnGetMacroCaption, VT_EMPTY, VTS_PBSTR)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "MacroBegin", 21, OnMacroBegin, VT_EMPTY, VTS_BSTR)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "MacroEnd", 22, OnMacroEnd, VT_EMPTY, VTS_BSTR)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "OverrideMenuCommand", 23, OnOverrideMenuCommand, VT_EMPTY, VTS_I2 VTS_PBOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "NewInstance", 24, OnNewInstance, VT_EMPTY, VTS_BSTR VTS_BSTR VTS_PDISPATCH)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "ParseProperties", 25, OnParseProperties, VT_EMPTY, VTS_BSTR VTS_BSTR VTS_PBOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "UpdateProperties", 26, OnUpdateProperties, VT_EMPTY, VTS_BSTR VTS_PBSTR)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "DebugTrace", 28, OnDebugTrace, VT_EMPTY, VTS_BSTR)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "HandleError", 29, OnHandleError, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "OverrideModalWindowOwner", 30, OnOverrideModalWindowOwner, VT_EMPTY, VTS_PI4)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "ModalDialog", 31, OnModalDialog, VT_EMPTY, VTS_BOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "EnterDesignMode", 32, OnEnterDesignMode, VT_EMPTY, VTS_PBOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "LeaveDesignMode", 33, OnLeaveDesignMode, VT_EMPTY, VTS_PBOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "WindowHandle", 34, OnWindowHandle, VT_EMPTY, VTS_PI4)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "CloseWindow", 35, OnCloseWindow, VT_EMPTY, VTS_PBOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "OpenSheet", 36, OnOpenSheet, VT_EMPTY, VTS_I2)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "ActiveSheetChange", 37, OnActiveSheetChange, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "FileMRUChange", 38, OnFileMRUChange, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "ModalIdeDialog", 39, OnModalIdeDialog, VT_EMPTY, VTS_BOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "DebugClear", 40, OnDebugClear, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "MapMacroName", 41, OnMapMacroName, VT_EMPTY, VTS_PBSTR VTS_PBSTR)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "SelChange", 42, OnSelChange, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "ErrorLog", 43, OnErrorLog, VT_EMPTY, VTS_I2)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "FontChanged", 44, OnFontChanged, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "OverrideTypeLibHelp", 45, OnOverrideTypeLibHelp, VT_EMPTY,
                 VTS_BSTR VTS_I4 VTS_PBOOL)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "Synchronizing", 46, OnSynchronizing, VT_EMPTY, VTS_BSTR VTS_I4)
DISP_FUNCTION_ID(CWW_BasicObjEventSink, "OnBasicDialogIdle", 999, OnBasicDialogIdle, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

// ---- CWW_BasicErrorObject ----------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWW_BasicErrorObject, CCmdTarget)

CWW_BasicErrorObject::CWW_BasicErrorObject(CException* exception) {
    // Needed before RaiseScriptError asks for the dispatch interface.
    EnableAutomation();
    if (auto* d = dynamic_cast<COleDispatchException*>(exception)) {
        // A dispatch exception may carry its code in either field; the short one wins when it is
        // set. A m_wCode of 1004 gives Number 1004, while 0 with the SCODE 0x800A03EC gives
        // -2146827284, the same bits read as a signed LONG.
        m_number = d->m_wCode ? static_cast<LONG>(d->m_wCode) : static_cast<LONG>(d->m_scError);
        m_description = d->m_strDescription;
        m_source = d->m_strSource;
        m_helpContext = static_cast<LONG>(d->m_dwHelpContext);
        m_helpFile = d->m_strHelpFile;
        return;
    }
    m_number = static_cast<LONG>(COleException::Process(exception));
    if (exception) {
        // Room for 256 characters and the terminator. On this path source, help file and help
        // context keep their empty defaults.
        char16_t text[257] = {};
        if (exception->GetErrorMessage(text, 257)) m_description = text;
    }
}

// Number has the identifier 0, which automation treats as the default member, so code that uses
// the object without naming a member gets the error number.
BEGIN_DISPATCH_MAP(CWW_BasicErrorObject, CCmdTarget)
DISP_PROPERTY_ID(CWW_BasicErrorObject, "Number", 0, m_number, VT_I4)
DISP_PROPERTY_ID(CWW_BasicErrorObject, "Source", 0x60020002, m_source, VT_BSTR)
DISP_PROPERTY_ID(CWW_BasicErrorObject, "Description", 0x60020004, m_description, VT_BSTR)
DISP_PROPERTY_ID(CWW_BasicErrorObject, "HelpFile", 0x60020006, m_helpFile, VT_BSTR)
DISP_PROPERTY_ID(CWW_BasicErrorObject, "HelpContext", 0x60020008, m_helpContext, VT_I4)
END_DISPATCH_MAP()

// ---- free functions ---------------------------------------------------------------------------

BOOL IsScriptHandlerDefined(COleDispatchDriver& handler) {
    if (!handler.m_lpDispatch) return FALSE;
    BOOL defined = FALSE;
    try {
        handler.InvokeHelper(basic_handler::kDefined, DISPATCH_PROPERTYGET, VT_BOOL, &defined, VTS_NONE);
    } catch (CException* e) {
        // Framework exceptions are thrown by pointer, and this one ends here, so it has to be
        // deleted. The caller sees the same FALSE as for a procedure that is not defined.
        e->Delete();
        return FALSE;
    }
    return defined;
}

namespace {
// Guards the pointer below and is also held while the function behind it runs.
std::mutex g_resourceLock;
ScriptResourceCodeFn g_resourceLookup = nullptr;
}  // namespace

void SetScriptResourceCodeLookup(ScriptResourceCodeFn lookup) {
    std::lock_guard<std::mutex> guard(g_resourceLock);
    // Waits for a lookup in progress, so once this returns the previous function is no longer
    // running and will not be called again. Null removes the lookup.
    g_resourceLookup = lookup;
}

BOOL LookupScriptResourceCode(CWdeDoc* project, const CString& name, CString& code) {
    // Held through the call of the lookup function, so lookups from several script threads run one
    // after another. The mutex is not recursive: the installed function must not call back into
    // this function or SetScriptResourceCodeLookup on the same thread.
    std::lock_guard<std::mutex> guard(g_resourceLock);
    // On these early exits code keeps the value the caller gave it.
    if (!project || !g_resourceLookup || name.IsEmpty()) return FALSE;
    return g_resourceLookup(project, name, code);
}

void DeleteBasicObject(CWW_BasicBaseObj* wrapper) {
    if (!wrapper) return;
    try {
        // The answer is ignored on purpose of teardown: after a refusal, the destructor still
        // disconnects the events and releases the engine.
        wrapper->CloseEngine();
    } catch (CException* e) {
        // Swallowed so that the delete below is reached. Only framework exceptions are caught; one
        // of another type would pass through and leave the wrapper undeleted.
        e->Delete();
    }
    delete wrapper;
}
