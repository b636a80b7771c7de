// The wrapper of the Basic engine control through which every script of the
// runtime runs. CWW_BasicBaseObj drives one engine late-bound by its
// numbered members, receives its events through CWW_BasicObjEventSink and
// turns each into a virtual operation; CWW_BasicNoUIObj is the variant that
// creates the engine, and every script host derives from it.
//
// An engine belongs to the thread that created it: every call into it, and
// every event it fires, happens on that thread. Hosts that run on several
// threads keep their engines per thread and release a thread's engines with
// DeleteBasicObject when the thread ends.
//
// Engine calls throw the framework's automation exceptions (by pointer, as
// COleDispatchDriver does); each host catches those of its own calls. A
// wrapper whose engine could not be created does nothing on every call:
// GetRunState answers 0 and CloseEngine TRUE, so teardown still works.
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/OleDispatchDriver.h"
#include "platform/mfc/String.h"
#include "platform/win32/Sync.h"

class CWW_BasicObjEventSink;

// The engine's members by dispatch identifier, as the hosts use them.
namespace basic_dispid {
enum : DISPID {
    kCode = 8,
    kErrorLine = 11,
    kErrorOffset = 12,
    kErrorText = 13,
    kWorkDisabled = 19,
    kEnabled = 20,
    kCodeCompiled = 23,
    kAddExtension = 24,
    kEvaluate = 29,
    kHostOption = 32,
    kCreateModuleInstance = 38,
    kCloseEngine = 39,
    kRaiseScriptError = 41,
    kRunState = 43,
    kClearCode = 48,
    kDisabledCommands = 57,
    kAddNamedObject = 65,
    kInitOptions = 68,
    kNoUserInterface = 121,
    kSyncSwitch = 122,
    kSyncInput = 123,
    kCaption = -518,
};
}  // namespace basic_dispid

// Members of a handler object from CreateModuleInstance.
namespace basic_handler {
enum : DISPID {
    kDefined = 0,  // get: bool, the code defines the procedure
    kCall = 1,  // method: calls it
    kCallResult = 2,  // method: calls it and returns its result
};
}  // namespace basic_handler

// Error codes and the SCODE with which the engine says that a run was
// stopped; every host treats them as silent.
constexpr WORD kBasicStopCode1 = 10031;
constexpr WORD kBasicStopCode2 = 10202;
constexpr SCODE kBasicStopScode = static_cast<SCODE>(0x800A272F);

// True for an exception that only tells that the engine stopped the code.
bool IsBasicStopException(const CException* e);

class CWW_BasicBaseObj {
public:
    CWW_BasicBaseObj();
    virtual ~CWW_BasicBaseObj();
    CWW_BasicBaseObj(const CWW_BasicBaseObj&) = delete;
    CWW_BasicBaseObj& operator=(const CWW_BasicBaseObj&) = delete;

    // ---- events of the engine, in the engine's order ------------------------------------
    virtual void Begin() {}
    virtual void DebugClear() {}
    virtual void DebugPrint(LPCTSTR text);
    virtual void DebugTrace(LPCTSTR text);
    virtual void OnBasicDialogIdle() {}
    // Runs the thread's idle processing once, then dispatches at most 100
    // pending messages (stops early when none waits or the next is WM_QUIT).
    virtual void DoEvents();
    virtual void End() {}
    virtual void ErrorAlert() {}
    virtual void ErrorLog(SHORT value);
    virtual void HandleError() {}
    virtual void MacroBegin(LPCTSTR text);
    virtual void MacroEnd(LPCTSTR text);
    // Switches the application's modeless windows off while a modal dialog
    // of the script is open.
    virtual void ModalDialog(BOOL entering);
    // When the thread has a main window: the thread's active window (0 for
    // none); otherwise the handle stays as it is.
    virtual void OverrideModalWindowOwner(HWND& owner);
    virtual void OverrideTypeLibHelp(LPCTSTR text, LONG value, BOOL& handled);
    virtual void Pause() {}
    virtual void Pending() {}
    virtual void Resume() {}
    virtual void Synchronizing(LPCTSTR text, LONG value);
    // The thread's main window, 0 without one.
    virtual HWND WindowHandle();
    virtual void GetMacroCaption(CString& caption);
    virtual void MapMacroName(CString& name, CString& path);
    // Null: the engine makes no instance.
    virtual LPDISPATCH NewInstance(LPCTSTR name, LPCTSTR param);
    virtual BOOL ParseProperties(LPCTSTR name, LPCTSTR text);
    // 0 when code was supplied in code, 1 when not handled.
    virtual SHORT ReadMacro(LPCTSTR name, CString& code);
    virtual void CreateEngine() = 0;

    // ---- calls into the engine -----------------------------------------------------------
    bool HasEngine() const { return m_engine.m_lpDispatch != nullptr; }
    // The engine's dispatch interface (not add-ref'ed), null without engine.
    LPDISPATCH GetEngineDispatch() const { return m_engine.m_lpDispatch; }
    // The thread that created the engine; 0 before.
    DWORD GetEngineThreadId();

    void GetStringProperty(DISPID dispid, CString& text);
    void SetStringProperty(DISPID dispid, const CString& text);
    void GetCaption(CString& caption) { GetStringProperty(basic_dispid::kCaption, caption); }
    void SetCaption(const CString& caption) { SetStringProperty(basic_dispid::kCaption, caption); }
    void GetErrorText(CString& text) { GetStringProperty(basic_dispid::kErrorText, text); }
    // Puts the module text (property 8).
    void SetCode(const CString& code) { SetStringProperty(basic_dispid::kCode, code); }
    void GetCode(CString& code) { GetStringProperty(basic_dispid::kCode, code); }
    // Property 12: the 0-based column of the last error, -1 without position.
    SHORT GetErrorOffset();
    // Property 11: the line of the last error as the engine counts it.
    LONG GetErrorLine();
    // Boolean and integer properties by number (19, 23, 32, 121, 122 ...).
    void SetBoolProperty(DISPID dispid, BOOL value);
    BOOL GetBoolProperty(DISPID dispid);
    SHORT GetShortProperty(DISPID dispid);

    void SetEnabled(BOOL enabled);
    BOOL GetEnabled();
    // Property 68 := 255.
    void InitOptions();
    // Lends the members of an automation object to the code under a prefix
    // (empty: bare names; "-This." the script's own object); an option text
    // such as "$Feature ExtensionCache False" comes with a null object.
    BOOL AddExtension(LPCTSTR prefix, LPDISPATCH object);
    BOOL AddNamedObject(LPCTSTR name, LPDISPATCH object);
    // A handler object for one Sub or Function prototype of the code, or
    // null (the caller owns the reference).
    LPDISPATCH CreateModuleInstance(LPCTSTR prototype);
    // The value of an expression as text.
    CString Evaluate(LPCTSTR expression);
    BOOL ClearCode();
    // 0 without engine; -1 while code runs.
    SHORT GetRunState();
    // TRUE at once without engine. FALSE (and nothing else) when the engine
    // refuses; otherwise the sink is disconnected and the engine released.
    BOOL CloseEngine();
    // Passes the exception into the running code as a Basic run-time error.
    BOOL RaiseScriptError(CException* exception);
    // Method 123 (synchronisation input).
    void SynchronizationInput(LPCTSTR text);
    // The catch handler around the host's calls into the engine: stop codes
    // are silent; an exception without text prints the framework's "no error
    // message" text; then the exception is raised in the running code.
    virtual void HandleDispatchException(CException* exception);

protected:
    // What the sink reaches.
    friend class CWW_BasicObjEventSink;
    // Connects the sink to a freshly created engine; a failing step leaves
    // the wrapper without events but with the engine.
    void ConnectEvents();
    void DisconnectEvents();

    struct AttachNode {
        CString text;
        WORD spare = 0;
        AttachNode* next = nullptr;
    };
    struct AttachBlock {
        CRITICAL_SECTION lock;
        DWORD threadId = 0;
        AttachNode* head = nullptr;
    };

    COleDispatchDriver m_engine;
    LPDISPATCH m_sinkDispatch = nullptr;
    IConnectionPoint* m_connectionPoint = nullptr;
    DWORD m_adviseCookie = 0;
    AttachBlock* m_attachBlock = nullptr;
    CObject* m_extra = nullptr;
};

// The wrapper without development environment: the one that creates engines.
class CWW_BasicNoUIObj : public CWW_BasicBaseObj {
public:
    CWW_BasicNoUIObj() = default;
    void CreateEngine() override;
};

// Receives the engine's events and hands them to the owning wrapper.
class CWW_BasicObjEventSink : public CCmdTarget {
    DECLARE_DYNAMIC(CWW_BasicObjEventSink)
public:
    explicit CWW_BasicObjEventSink(CWW_BasicBaseObj* owner);
    ~CWW_BasicObjEventSink() override;

    // Cut when the wrapper goes, so that late events reach nobody.
    void Detach() { m_owner = nullptr; }

    CWW_BasicBaseObj* m_owner;
    void* m_ideOwner = nullptr;  // no development environment in this system

    LPUNKNOWN GetInterfaceHook(REFIID iid) override;

    // Handlers of the dispatch map.
    void OnChange() {}
    void OnDebugPrint(LPCTSTR text);
    void OnDoEvents();
    void OnHelp(LPCTSTR, VARIANT_BOOL*) {}
    void OnErrorAlert();
    void OnBegin();
    void OnEnd();
    void OnPause();
    void OnResume();
    void OnPending();
    void OnStatusBar(LPCTSTR, BOOL) {}
    void OnCloseSheet(SHORT, SHORT*) {}
    void OnGetMacroName(LPCTSTR, BOOL, SHORT*) {}
    void OnReadMacro(LPCTSTR name, BSTR* code, SHORT* result);
    void OnWriteMacro(LPCTSTR, LPCTSTR, SHORT*) {}
    void OnGetMacroCaption(BSTR* caption);
    void OnMacroBegin(LPCTSTR text);
    void OnMacroEnd(LPCTSTR text);
    void OnOverrideMenuCommand(SHORT, VARIANT_BOOL*) {}
    void OnNewInstance(LPCTSTR name, LPCTSTR param, LPDISPATCH* result);
    void OnParseProperties(LPCTSTR name, LPCTSTR text, VARIANT_BOOL* result);
    void OnUpdateProperties(LPCTSTR, BSTR*) {}
    void OnDebugTrace(LPCTSTR text);
    void OnHandleError();
    void OnOverrideModalWindowOwner(LONG* owner);
    void OnModalDialog(BOOL entering);
    void OnEnterDesignMode(VARIANT_BOOL*) {}
    void OnLeaveDesignMode(VARIANT_BOOL*) {}
    void OnWindowHandle(LONG* handle);
    void OnCloseWindow(VARIANT_BOOL*) {}
    void OnOpenSheet(SHORT) {}
    void OnActiveSheetChange() {}
    void OnFileMRUChange() {}
    void OnModalIdeDialog(BOOL) {}
    void OnDebugClear();
    void OnMapMacroName(BSTR* name, BSTR* path);
    void OnSelChange() {}
    void OnErrorLog(SHORT value);
    void OnFontChanged() {}
    void OnOverrideTypeLibHelp(LPCTSTR text, LONG value, VARIANT_BOOL* handled);
    void OnSynchronizing(LPCTSTR text, LONG value);
    void OnBasicDialogIdle();

    DECLARE_DISPATCH_MAP()
};

// One script error on its way into the engine.
class CWW_BasicErrorObject : public CCmdTarget {
    DECLARE_DYNAMIC(CWW_BasicErrorObject)
public:
    // From a dispatch exception: its code, texts and help; from any other:
    // the SCODE it stands for and its message text (up to 256 characters).
    explicit CWW_BasicErrorObject(CException* exception);

    LONG m_number = 0;
    CString m_source;
    CString m_description;
    CString m_helpFile;
    LONG m_helpContext = 0;

    DECLARE_DISPATCH_MAP()
};

// Fires a Basic event handler: method 1 of the handler object. params is a
// VTS byte string saying how each argument is sent.
template <class... Args>
void InvokeScriptHandler(COleDispatchDriver& handler, const char* params, Args&&... args) {
    handler.InvokeHelper(basic_handler::kCall, DISPATCH_METHOD, VT_EMPTY, nullptr, params, std::forward<Args>(args)...);
}

// Calls a Basic function handler: method 2, whose value fills result.
template <class... Args>
void InvokeScriptFunction(COleDispatchDriver& handler, VARIANT* result, const char* params, Args&&... args) {
    VariantInit(result);
    handler.InvokeHelper(basic_handler::kCallResult, DISPATCH_METHOD, VT_VARIANT, result, params,
                         std::forward<Args>(args)...);
}

// Property 0 of a handler object: the code defines its procedure. FALSE for
// an empty driver or a failing call.
BOOL IsScriptHandlerDefined(COleDispatchDriver& handler);

class CWdeDoc;
// The code text of a project's script resource by name (loaded when
// needed): how hosts answer the engine's "*name" macro requests. The
// project document installs it; without one no resource is found.
using ScriptResourceCodeFn = BOOL (*)(CWdeDoc* project, const CString& name, CString& code);
void SetScriptResourceCodeLookup(ScriptResourceCodeFn lookup);
// Under one process-wide lock; FALSE without a project, a lookup or such a
// resource.
BOOL LookupScriptResourceCode(CWdeDoc* project, const CString& name, CString& code);

// Closes the engine and deletes the wrapper, even when the engine refused
// to close. Null does nothing.
void DeleteBasicObject(CWW_BasicBaseObj* wrapper);
