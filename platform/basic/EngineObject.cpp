// The engine control: an IDispatch over Engine with its connection point of
// events, and the handler objects that CreateModuleInstance hands out.
//
// The code is compiled when it is put (property 8) and again, before the
// next run, when an extension or named object is added afterwards, so that
// names the new object answers resolve. A run never loses its module: while
// code runs, ClearCode and a recompilation wait until the outermost run has
// ended, and CloseEngine is refused.
#include "platform/platform.h"

#include "platform/basic/Engine.h"
#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Unicode.h"

#include <mutex>

namespace plat::basic {

// Wraps the script engine as a COM object that hosts drive by member number, firing events outward
// and handing out one small object per procedure to call. Code and named objects collect in the
// engine object first; a compilation then builds a fresh Engine from both. A handler's call goes
// back through the engine object, which compiles if needed, fires Begin, runs the procedure,
// copies changed arguments back, reports an error and fires End. The count of running calls
// decides whether compiling, clearing and closing may happen now. Except for the switches that
// read or set atomics, the object answers on the thread that created it.
const CLSID CLSID_BasicEngine = {0xB20ABC7B, 0x3858, 0x11D6, {0x8F, 0x7F, 0x00, 0x00, 0x86, 0x1E, 0xF0, 0x1D}};
const IID DIID_BasicEngineEvents = {0xB20ABC7A, 0x3858, 0x11D6, {0x8F, 0x7F, 0x00, 0x00, 0x86, 0x1E, 0xF0, 0x1D}};
const IID DIID_BasicEngineEvents2 = {0xB20ABC77, 0x3858, 0x11D6, {0x8F, 0x7F, 0x00, 0x00, 0x86, 0x1E, 0xF0, 0x1D}};

namespace {

// RPC_E_WRONG_THREAD: the object belongs to another thread.
const HRESULT kWrongThread = static_cast<HRESULT>(0x8001010E);
// The error object's members that RaiseScriptError reads.
constexpr DISPID kErrObjNumber = 0;
constexpr DISPID kErrObjDescription = 0x60020004;

// Guards the one process-wide message box handler, which is set and read through MsgBoxSlot;
// whoever calls that function holds this lock while using the reference it returns.
std::mutex g_msgBoxLock;
MsgBoxHandler& MsgBoxSlot() {
    static MsgBoxHandler handler;
    return handler;
}

// The i-th argument, counted from the left (rgvarg holds them right to left).
const VARIANT* Arg(const DISPPARAMS* dp, UINT i, UINT skip = 0) {
    // A missing argument gives null instead of an index that wraps below zero. With cArgs 3,
    // argument 0 is rgvarg[2] and argument 2 is rgvarg[0].
    if (!dp || i + skip >= dp->cArgs) return nullptr;
    return &dp->rgvarg[dp->cArgs - 1 - i];
}

// Converts the argument to text in a variant of its own, so the caller's argument stays as it was.
// On failure out is untouched, which lets callers pass a member directly. The text is copied
// before VariantClear frees the converted string, and a null BSTR counts as empty text.
bool ArgText(const DISPPARAMS* dp, UINT i, std::u16string& out) {
    const VARIANT* v = Arg(dp, i);
    if (!v) return false;
    VARIANT t;
    VariantInit(&t);
    if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(v), 0, VT_BSTR))) return false;
    out.assign(t.bstrVal ? BstrView(t.bstrVal) : std::u16string_view());
    VariantClear(&t);
    return true;
}

// A null v is a plain failure, so the result of PutValue can be passed unchecked. The converted
// variant needs no clearing because a VT_BOOL owns nothing.
bool ArgBool(const VARIANT* v, bool& out) {
    if (!v) return false;
    VARIANT t;
    VariantInit(&t);
    if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(v), 0, VT_BOOL))) return false;
    out = t.boolVal != VARIANT_FALSE;
    return true;
}

// The value of a property put: the one named DISPID_PROPERTYPUT.
const VARIANT* PutValue(const DISPPARAMS* dp) { return dp && dp->cArgs >= 1 ? &dp->rgvarg[0] : nullptr; }

// Gives a borrowed pointer: no reference is added, so whoever keeps the object must add one, as
// AddObject does. A missing argument or one of another type gives null, which AddExtension takes
// as an option text without an object.
IDispatch* ArgDispatch(const DISPPARAMS* dp, UINT i) {
    const VARIANT* v = Arg(dp, i);
    if (!v) return nullptr;
    VARTYPE t = v->vt;
    if (t == (VT_BYREF | VT_DISPATCH)) return v->ppdispVal ? *v->ppdispVal : nullptr;
    if (t == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        return v->pvarVal->vt == VT_DISPATCH ? v->pvarVal->pdispVal : nullptr;
    if (t == VT_DISPATCH || t == VT_UNKNOWN) return v->pdispVal;
    return nullptr;
}

void SetBool(VARIANT* r, bool b) {
    if (!r) return;
    VariantInit(r);
    r->vt = VT_BOOL;
    r->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

// Overwrites the variant without clearing it, so it must not own anything yet; Invoke initialises
// its result on entry for this reason. The receiver of the variant owns the new string.
void SetText(VARIANT* r, std::u16string_view s) {
    if (!r) return;
    VariantInit(r);
    r->vt = VT_BSTR;
    r->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

// Writes a value back into a by-reference argument, converted to the
// argument's own type; a value that does not convert leaves it unchanged.
void WriteBack(const VARIANT& target, const Value& v) {
    // Taking the flag off leaves the type the caller's variable really has: VT_BYREF | VT_I4 gives
    // VT_I4, which selects both the conversion and the pointer to write through.
    VARTYPE base = static_cast<VARTYPE>(target.vt & ~VT_BYREF);
    if (!(target.vt & VT_BYREF) || !target.byref) return;
    if (base == VT_VARIANT) {
        VARIANT copy;
        VariantInit(&copy);
        // The copy is made before the target is cleared, so a failed copy leaves the caller's old
        // value in place.
        if (FAILED(VariantCopy(&copy, &v.raw()))) return;
        VariantClear(target.pvarVal);
        *target.pvarVal = copy;
        return;
    }
    VARIANT c;
    VariantInit(&c);
    // The conversion also checks the range: a Long of 300 does not fit a VT_UI1 target, so the
    // call fails and the caller keeps the old byte.
    if (FAILED(VariantChangeType(&c, const_cast<VARIANT*>(&v.raw()), 0, base))) return;
    switch (base) {
    case VT_I2: *target.piVal = c.iVal; break;
    case VT_I4: *target.plVal = c.lVal; break;
    case VT_R4: *target.pfltVal = c.fltVal; break;
    case VT_R8: *target.pdblVal = c.dblVal; break;
    case VT_DATE: *target.pdate = c.date; break;
    case VT_CY: *target.pcyVal = c.cyVal; break;
    case VT_BOOL: *target.pboolVal = c.boolVal; break;
    case VT_UI1: *target.pbVal = c.bVal; break;
    case VT_BSTR:
        // The old string belongs to the variable and is freed before the new one takes its place;
        // SysFreeString accepts null.
        SysFreeString(*target.pbstrVal);
        *target.pbstrVal = c.bstrVal;
        c.vt = VT_EMPTY;  // ownership moved
        break;
    case VT_DISPATCH:
        if (*target.ppdispVal) (*target.ppdispVal)->Release();
        *target.ppdispVal = c.pdispVal;
        // The reference now belongs to the caller's variable. Without this the VariantClear below
        // would release it a second time.
        c.vt = VT_EMPTY;
        break;
    default: break;
    }
    VariantClear(&c);
}

// Fills the exception record that goes with DISP_E_EXCEPTION. Clearing it first leaves wCode at 0,
// as COM wants when scode carries the error. The strings are handed to the caller, who frees them.
void FillException(EXCEPINFO* ei, SCODE scode, std::u16string_view text) {
    if (!ei) return;
    *ei = EXCEPINFO{};
    ei->scode = scode;
    ei->bstrSource = SysAllocString(u"Basic");
    ei->bstrDescription = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// The procedure name of a handler prototype such as
// "?B1|Sub Main() '#Handles Optional" or "Function Evaluate(ByRef Expr As String) As Variant".
std::u16string ProcNameOf(std::u16string_view proto) {
    // The part up to the bar is dropped; a prototype that starts with a question mark but has no
    // bar gives an empty name, for which Invoke hands out no handler.
    if (!proto.empty() && proto[0] == u'?') {
        size_t bar = proto.find(u'|');
        proto = bar == std::u16string_view::npos ? std::u16string_view() : proto.substr(bar + 1);
    }
    std::u16string up(proto);
    for (auto& c : up) c = plat::ToUpper(c);
    size_t at = std::u16string::npos;
    // The keyword must start the text or follow a blank, so "MYSUB X" does not match, and the
    // earlier of the two keywords wins. For "SUB MAIN()" the match is at 0 and at becomes 4; the
    // name then ends at 8, before the parenthesis, giving "MAIN".
    for (const char16_t* kw : {u"SUB ", u"FUNCTION "}) {
        size_t p = up.find(kw);
        if (p != std::u16string::npos && (p == 0 || up[p - 1] == u' ' || up[p - 1] == u'\t') && p < at)
            at = p + std::char_traits<char16_t>::length(kw);
    }
    if (at == std::u16string::npos) return {};
    while (at < up.size() && (up[at] == u' ' || up[at] == u'\t')) ++at;
    size_t end = at;
    auto nameChar = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
    };
    while (end < up.size() && nameChar(up[end])) ++end;
    // The name comes back in upper case. Engine looks procedures up by their upper-case name, so
    // the spelling in the prototype need not match the code's.
    return up.substr(at, end - at);
}

// Handler stores only a pointer to the engine object, so this declaration is enough for now. The
// Handler bodies that call into it stand below the full definition.
class EngineObject;

// IDispatch of an object driven by number only: no type information, no names.
class NumberedDispatch : public IDispatch {
public:
    STDMETHOD(GetTypeInfoCount)(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        // Each requested id is marked unknown before the call fails, so a caller that reads the
        // array finds no stale numbers.
        for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

protected:
    // Protected and not virtual: nobody can delete an object through this base. The final classes
    // below delete themselves in Release.
    ~NumberedDispatch() = default;
};

// A handler object: one procedure of the engine's module, called by number.
class Handler final : public NumberedDispatch {
public:
    // Stores the name without checking that the module has such a procedure. That is asked at each
    // use, so a handler made before the code was put works once the code defines its procedure.
    Handler(EngineObject* engine, std::u16string proc);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        return plat::QueryInterfaceOf<IDispatch>(this, IID_IDispatch, riid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_refs.Add(); }
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Invoke)
    (DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei, UINT* argErr) override;

private:
    ~Handler();
    plat::RefCount m_refs;
    EngineObject* m_engine;  // holds a reference
    std::u16string m_proc;
};

// One object in three roles: the dispatch interface the host drives, the container of its event
// connection point, and the EngineHost its own Engine calls back during a run. Host calls can
// therefore arrive while a script is running, which is why the methods test m_running before they
// replace or drop the engine.
class EngineObject final : public NumberedDispatch, public IConnectionPointContainer, public EngineHost {
public:
    EngineObject() : m_events(this, DIID_BasicEngineEvents), m_thread(GetCurrentThreadId()) {}

    // IUnknown (shared by both interfaces and the connection point).
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // Two bases derive from IUnknown, so the cast names one of them. Both ids give the same
        // pointer every time, as COM's rule of object identity requires.
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
        } else if (riid == IID_IConnectionPointContainer) {
            *ppv = static_cast<IConnectionPointContainer*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_refs.Add(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG n = m_refs.Release();
        if (n == 0) delete this;
        return n;
    }

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override {
        plat::ConnectionPoint* points[] = {&m_events};
        return plat::EnumConnectionPointsOf(points, 1, ppEnum);
    }
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override {
        plat::ConnectionPoint* points[] = {&m_events};
        return plat::FindConnectionPointIn(points, 1, riid, ppCP);
    }

    // IDispatch (driven by number only)
    STDMETHOD(Invoke)
    (DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei, UINT*) override;

    // EngineHost: what the running code asks for.
    void DebugPrint(std::u16string_view text) override {
        VARIANT a;
        VariantInit(&a);
        a.vt = VT_BSTR;
        a.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        DISPPARAMS dp{&a, nullptr, 1, 0};
        m_events.Fire(engine_event::kDebugPrint, &dp);
        // With the synchronisation switch on, a remote station follows the
        // script's trace: every line goes to it too.
        if (m_syncSwitch) {
            // Arguments lie right to left, so the trace text in args[1] is the event's first
            // argument and the number 0 its second. args[1] shares the string of a; only a is
            // cleared, after both events.
            VARIANT args[2];
            VariantInit(&args[0]);
            args[0].vt = VT_I4;
            args[0].lVal = 0;
            args[1] = a;
            DISPPARAMS sp{args, nullptr, 2, 0};
            m_events.Fire(engine_event::kSynchronizing, &sp);
        }
        VariantClear(&a);
    }
    void DoEvents() override { m_events.Fire(engine_event::kDoEvents, nullptr); }
    LONG MsgBox(std::u16string_view prompt, LONG buttons, std::u16string_view title) override {
        MsgBoxHandler h;
        {
            // The handler is copied under the lock and called outside it. A box may stay open for
            // as long as the user likes, and a handler that calls SetMsgBoxHandler does not
            // deadlock.
            std::lock_guard<std::mutex> g(g_msgBoxLock);
            h = MsgBoxSlot();
        }
        FireModal(true);
        // Without a handler the answer is 1, the value of vbOK. The modal events are fired in a
        // pair in that case too, so a sink that counts them stays balanced.
        LONG r = 1;
        if (h) r = h(prompt, buttons, title.empty() ? std::u16string_view(m_caption) : title);
        FireModal(false);
        return r;
    }
    // Hands a stored error over once: the flag is cleared first, so the next question answers
    // false until RaiseScriptError stores another.
    bool TakeRaisedError(LONG& number, std::u16string& description) override {
        if (!m_raised) return false;
        m_raised = false;
        number = m_raisedNumber;
        description = std::move(m_raisedText);
        return true;
    }

    // The calls of a handler object.
    bool HasProcedure(const std::u16string& proc) {
        // The order of the tests matters: the thread is checked before anything can compile, and
        // m_engine is used only after EnsureCompiled has returned true, which implies that an
        // engine exists. Asking can therefore compile the code and fire the error event.
        return OnThread() && !m_closed && EnsureCompiled() && m_engine->HasProcedure(proc);
    }
    HRESULT RunHandler(const std::u16string& proc, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei);
    bool OnThread() const { return GetCurrentThreadId() == m_thread; }

private:
    ~EngineObject() { ReleaseAll(); }

    void FireModal(bool entering) {
        VARIANT a;
        VariantInit(&a);
        a.vt = VT_BOOL;
        a.boolVal = entering ? VARIANT_TRUE : VARIANT_FALSE;
        DISPPARAMS dp{&a, nullptr, 1, 0};
        m_events.Fire(engine_event::kModalDialog, &dp);
    }

    // The Engine took references of its own to the named objects, so both sides must let go before
    // an object can be destroyed.
    void ReleaseAll() {
        m_engine.reset();
        for (auto& o : m_objects)
            if (o.second) o.second->Release();
        m_objects.clear();
    }

    // Compiles the code when it changed or objects were added since; not
    // while code runs (the run keeps the module it started with).
    bool EnsureCompiled() {
        // A failed compilation is remembered as well: the same code with the same objects is not
        // compiled again on every call.
        if (m_engine && !m_dirty) return m_compiledOk;
        // m_dirty stays set here, so the first call after the run has ended compiles the new
        // state. Until then the answer is about the module that is running.
        if (m_running > 0) return m_engine && m_compiledOk;
        auto e = std::make_unique<Engine>();
        // Host, stop flag and objects must be set before Compile, which builds the interpreter
        // with them and resolves names against the objects. Because the stop flag is this object's
        // own, Engine::Run does not clear it when a run starts.
        e->SetHost(this);
        e->SetStopFlag(&m_stop);
        for (auto& [name, obj] : m_objects) e->AddObject(name, obj);
        m_engine = std::move(e);
        // Cleared before compiling, so an object added while Compile is at work marks the code as
        // changed again instead of being lost.
        m_dirty = false;
        m_compiledOk = m_engine->Compile(m_code);
        if (!m_compiledOk) {
            Record(m_engine->LastError());
            // A syntax error is told once per code text, not at every
            // recompilation for a new object.
            if (!m_compileReported) {
                m_compileReported = true;
                m_events.Fire(engine_event::kErrorAlert, nullptr);
            }
        }
        return m_compiledOk;
    }

    void Record(const EngineError& e) {
        m_errNumber = e.number;
        m_errText = plat::FromUtf8(e.description);
        m_errLine = e.line;
        m_errCol = e.col;
    }

    // Keeps its own reference and accepts a name that is already in the list. Engine::AddObject
    // compares upper-case names, so after "Tank" and then "TANK" the later object is the one the
    // code reaches; unnamed objects are all kept.
    void AddObject(std::u16string name, IDispatch* obj) {
        if (obj) obj->AddRef();
        m_objects.emplace_back(std::move(name), obj);
        m_dirty = true;
    }

    bool AddExtension(const std::u16string& prefix, IDispatch* obj) {
        // Option texts of the engine ("$Feature ...", a type library
        // reference "{...}#2.0#0#") come without an object.
        if (!obj) return !prefix.empty();
        // "-This." is the script's own object, whose members the code calls
        // by bare names; "-Tag1." (the variables' script objects) and
        // "Name." name their object.
        std::u16string up = prefix;
        for (auto& c : up) c = plat::ToUpper(c);
        if (prefix.empty() || up == u"-THIS.") {
            AddObject(u"", obj);
            return true;
        }
        // One leading dash and one trailing dot come off: "-Tag1." becomes "Tag1" and "Pump."
        // becomes "Pump". A prefix of only "-." leaves nothing and is refused, since an empty name
        // would lend the object's members to the whole module.
        std::u16string name = prefix;
        if (name.front() == u'-') name.erase(0, 1);
        if (!name.empty() && name.back() == u'.') name.pop_back();
        if (name.empty()) return false;
        AddObject(std::move(name), obj);
        return true;
    }

    // The code goes with its extensions and named objects: a pooled engine's
    // next owner lends its own.
    void ClearNow() {
        // Unlike ReleaseAll this also forgets the code text and leaves the object open for new
        // code.
        m_pendingClear = false;
        m_code.clear();
        m_engine.reset();
        for (auto& o : m_objects)
            if (o.second) o.second->Release();
        m_objects.clear();
        m_compiledOk = false;
        // No compilation is lost by this: with m_engine null, EnsureCompiled builds a new engine
        // whatever m_dirty says.
        m_dirty = false;
    }

    HRESULT Evaluate(const std::u16string& text, VARIANT* result, EXCEPINFO* ei);
    // The common answer to a run refused or ended by the stop flag. Its scode lets the caller tell
    // a stop from an error in the script.
    HRESULT Stopped(EXCEPINFO* ei) {
        FillException(ei, kStoppedScode, u"Execution stopped");
        return DISP_E_EXCEPTION;
    }

    plat::RefCount m_refs;
    plat::ConnectionPoint m_events;
    DWORD m_thread;
    std::atomic<bool> m_stop{false};  // !enabled: read by the running code
    // The depth of nested runs and evaluations, not a yes or no. It is atomic because the run
    // state may be read from other threads while the script's thread changes it.
    std::atomic<int> m_running{0};
    std::vector<std::pair<std::u16string, IDispatch*>> m_objects;  // owned references
    std::unique_ptr<Engine> m_engine;
    std::u16string m_code, m_caption, m_disabledCommands;
    // m_dirty says that the code or the objects are newer than m_engine; m_compiledOk is the
    // outcome of the last compilation; m_compileReported holds back a second error event for the
    // same code text.
    bool m_compiledOk = false, m_dirty = false, m_closed = false, m_pendingClear = false, m_compileReported = false;
    bool m_workDisabled = false, m_hostOption = false, m_noUserInterface = false, m_syncSwitch = false;
    SHORT m_initOptions = 0;
    LONG m_errNumber = 0;
    std::u16string m_errText;
    int m_errLine = 0, m_errCol = 0;
    // An error raised from outside waits in these three members until the running code takes it
    // through TakeRaisedError. RunHandler drops one that nobody took when the outermost run ends.
    bool m_raised = false;
    LONG m_raisedNumber = 0;
    std::u16string m_raisedText;
};

HRESULT EngineObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei,
                             UINT*) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const bool get = !put;
    if (result) VariantInit(result);
    // The switches other threads may use to stop a looping script.
    switch (id) {
    // These cases stand before the thread check and touch nothing but atomics and the caller's own
    // variants. A case that needs other members belongs below the check.
    case engine_id::kEnabled:
        if (put) {
            bool on = false;
            if (!ArgBool(PutValue(dp), on)) return DISP_E_TYPEMISMATCH;
            m_stop.store(!on, std::memory_order_relaxed);
        } else {
            SetBool(result, !m_stop.load(std::memory_order_relaxed));
        }
        return S_OK;
    case engine_id::kRunState:
        if (put) return DISP_E_MEMBERNOTFOUND;
        if (result) {
            result->vt = VT_I2;
            result->iVal = m_running.load() > 0 ? -1 : 0;
        }
        return S_OK;
    case engine_id::kCanStop:
        if (put) return DISP_E_MEMBERNOTFOUND;
        SetBool(result, m_running.load() == 0);
        return S_OK;
    default: break;
    }
    if (!OnThread()) return kWrongThread;
    // Everything else may release this object through an event sink.
    IDispatch* self = this;
    // The reference is held to the end of the call, whichever return is taken. If a sink drops the
    // host's last reference, the object is deleted only when pin goes out of scope, after the last
    // use of a member.
    self->AddRef();
    struct Pin {
        IDispatch* p;
        ~Pin() { p->Release(); }
    } pin{self};

    std::u16string text;
    bool b = false;
    switch (id) {
    case engine_id::kCode:
        if (!put) {
            SetText(result, m_code);
            return S_OK;
        }
        // The index cArgs - 1 counted from the left is rgvarg[0], the value being put. PutValue is
        // tested first because it also rules out a null dp and a count of 0, for which the
        // subtraction would wrap.
        if (!PutValue(dp) || !ArgText(dp, dp->cArgs - 1, text)) return DISP_E_TYPEMISMATCH;
        m_code = std::move(text);
        // A new text may report its own syntax error, so the mark of the previous text is taken
        // back before compiling.
        m_compileReported = false;
        m_dirty = true;
        if (m_running > 0) return S_OK;  // compiled when the run has ended
        EnsureCompiled();
        return S_OK;
    case engine_id::kCaption:
        if (get) {
            SetText(result, m_caption);
            return S_OK;
        }
        if (!PutValue(dp) || !ArgText(dp, dp->cArgs - 1, m_caption)) return DISP_E_TYPEMISMATCH;
        return S_OK;
    case engine_id::kDisabledCommands:
        if (get) {
            SetText(result, m_disabledCommands);
            return S_OK;
        }
        if (!PutValue(dp) || !ArgText(dp, dp->cArgs - 1, m_disabledCommands)) return DISP_E_TYPEMISMATCH;
        return S_OK;
    case engine_id::kErrorLine:
        if (result) {
            result->vt = VT_I4;
            result->lVal = m_errLine;
        }
        return S_OK;
    case engine_id::kErrorOffset:
        if (result) {
            result->vt = VT_I2;
            // The column counts from 1 and the offset from 0: column 5 gives 4, and column 0 on a
            // known line gives 0. Without a line the answer is -1.
            result->iVal = static_cast<SHORT>(m_errLine > 0 ? std::max(m_errCol - 1, 0) : -1);
        }
        return S_OK;
    case engine_id::kErrorText: SetText(result, m_errText); return S_OK;
    // Reading this property compiles pending changes, so it can fire the error event.
    case engine_id::kCodeCompiled: SetBool(result, !m_closed && EnsureCompiled()); return S_OK;
    case engine_id::kWorkDisabled:
    case engine_id::kHostOption:
    case engine_id::kNoUserInterface:
    case engine_id::kSyncSwitch: {
        // The four switches differ only in the member they keep, so the get and the put below work
        // through one pointer.
        bool* field = id == engine_id::kWorkDisabled      ? &m_workDisabled
                      : id == engine_id::kHostOption      ? &m_hostOption
                      : id == engine_id::kNoUserInterface ? &m_noUserInterface
                                                          : &m_syncSwitch;
        if (get) {
            SetBool(result, *field);
            return S_OK;
        }
        if (!ArgBool(PutValue(dp), b)) return DISP_E_TYPEMISMATCH;
        *field = b;
        return S_OK;
    }
    case engine_id::kInitOptions:
        if (get) {
            if (result) {
                result->vt = VT_I2;
                result->iVal = m_initOptions;
            }
            return S_OK;
        }
        if (!PutValue(dp)) return DISP_E_BADPARAMCOUNT;
        {
            VARIANT t;
            VariantInit(&t);
            // A number outside the 16-bit range, such as 40000, fails to convert and leaves the
            // options as they were.
            if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(PutValue(dp)), 0, VT_I2))) return DISP_E_TYPEMISMATCH;
            m_initOptions = t.iVal;
        }
        return S_OK;
    case engine_id::kAddExtension:
    case engine_id::kAddNamedObject: {
        if (m_closed) return E_UNEXPECTED;
        if (!ArgText(dp, 0, text)) return DISP_E_BADPARAMCOUNT;
        IDispatch* obj = ArgDispatch(dp, 1);
        // A named object keyed like the variables' script objects ("-Tank")
        // is known by its bare name.
        if (id == engine_id::kAddNamedObject && !text.empty() && text.front() == u'-') text.erase(0, 1);
        // A refused object is reported as False in the result, with S_OK as the call's own
        // outcome. A named object needs an object, while an extension may come without one.
        bool ok =
            id == engine_id::kAddExtension ? AddExtension(text, obj) : (obj ? (AddObject(text, obj), true) : false);
        SetBool(result, ok);
        return S_OK;
    }
    case engine_id::kEvaluate:
        if (!ArgText(dp, 0, text)) return DISP_E_BADPARAMCOUNT;
        return Evaluate(text, result, ei);
    case engine_id::kCreateModuleInstance: {
        // After closing, a caller gets an empty object with success, not an error, and no handler
        // is made that would keep this object alive.
        if (m_closed) {
            if (result) {
                result->vt = VT_DISPATCH;
                result->pdispVal = nullptr;
            }
            return S_OK;
        }
        if (!ArgText(dp, 0, text)) return DISP_E_BADPARAMCOUNT;
        std::u16string proc = ProcNameOf(text);
        if (result) {
            result->vt = VT_DISPATCH;
            result->pdispVal = proc.empty() ? nullptr : new Handler(this, std::move(proc));
        }
        return S_OK;
    }
    case engine_id::kCloseEngine:
        // The test comes before any change, so a refused close leaves engine and objects as they
        // were. Once m_closed is set nothing here takes it back.
        if (m_running > 0) {
            SetBool(result, false);
            return S_OK;
        }
        m_closed = true;
        ReleaseAll();
        SetBool(result, true);
        return S_OK;
    case engine_id::kClearCode:
        if (m_running > 0) {
            // The run's module stays until the run has ended.
            m_pendingClear = true;
            // Setting the stop flag asks the running code to end soon; the call that brings
            // m_running back to 0 then does the clearing.
            m_stop.store(true, std::memory_order_relaxed);
        } else {
            ClearNow();
        }
        SetBool(result, true);
        return S_OK;
    case engine_id::kRaiseScriptError: {
        IDispatch* err = ArgDispatch(dp, 0);
        if (!err) return DISP_E_TYPEMISMATCH;
        // Fetches one property of the error object by number and converts it into out, which must
        // be initialised beforehand. The raw value is cleared in both outcomes, and a member that
        // fails or does not convert gives false.
        auto read = [&](DISPID member, VARTYPE vt, VARIANT& out) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            VARIANT r;
            VariantInit(&r);
            HRESULT hr = err->Invoke(member, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);
            if (SUCCEEDED(hr)) hr = VariantChangeType(&out, &r, 0, vt);
            VariantClear(&r);
            return SUCCEEDED(hr);
        };
        VARIANT num, desc;
        VariantInit(&num);
        VariantInit(&desc);
        if (!read(kErrObjNumber, VT_I4, num)) return DISP_E_TYPEMISMATCH;
        // An SCODE is reduced to the language's own number below: 0x800A000D has facility 0xA and
        // becomes 13, while a plain 13 is not negative and stays as it is.
        LONG n = num.lVal;
        std::u16string d;
        // The description is optional. When it cannot be read d stays empty, and outside a run the
        // standard text for the number takes its place.
        if (read(kErrObjDescription, VT_BSTR, desc) && desc.bstrVal) d.assign(BstrView(desc.bstrVal));
        VariantClear(&desc);
        // An SCODE of the language's facility carries the error number in its low word.
        if (n < 0 && HRESULT_FACILITY(n) == 0xA) n = HRESULT_CODE(n);
        if (m_running > 0) {
            // The running code sees it when the host call it is in returns.
            m_raised = true;
            m_raisedNumber = n;
            m_raisedText = std::move(d);
        } else {
            m_errNumber = n;
            m_errText = d.empty() ? plat::FromUtf8(ErrorText(n)) : std::move(d);
            m_errLine = 0;
            m_errCol = 0;
            m_events.Fire(engine_event::kErrorAlert, nullptr);
        }
        SetBool(result, true);
        return S_OK;
    }
    case engine_id::kSyncInput: SetBool(result, true); return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT EngineObject::Evaluate(const std::u16string& text, VARIANT* result, EXCEPINFO* ei) {
    if (m_closed) return E_UNEXPECTED;
    if (m_stop.load(std::memory_order_relaxed)) return Stopped(ei);
    // The outcome is not tested: after a failed compilation the Engine holds no module and
    // Engine::Evaluate compiles an empty one, so an expression that needs no module names still
    // works.
    if (!m_engine || m_dirty) EnsureCompiled();
    if (!m_engine) return E_UNEXPECTED;
    Value r;
    // Counted like a run, so that a host object called by the expression cannot close the engine
    // or replace it while it is at work.
    ++m_running;
    bool ok = m_engine->Evaluate(text, r);
    --m_running;
    if (m_running == 0 && m_pendingClear) ClearNow();
    if (!ok) {
        const EngineError& e = m_engine ? m_engine->LastError() : EngineError();
        if (e.stopped) return Stopped(ei);
        Record(e);
        // Packs the number the way RaiseScriptError unpacks it: error 11 becomes 0x800A000B.
        FillException(ei, MAKE_HRESULT(1, 0xA, e.number & 0xFFFF), m_errText);
        return DISP_E_EXCEPTION;
    }
    std::u16string s;
    // Null and Empty get their texts here without a conversion. ToString can throw for a value
    // that has no text, and a C++ exception must not leave a COM method, so it becomes an
    // exception record.
    try {
        s = r.IsNull() ? std::u16string(u"Null") : r.IsEmpty() ? std::u16string() : r.ToString();
    } catch (const BasicError& e) {
        FillException(ei, MAKE_HRESULT(1, 0xA, e.number & 0xFFFF), plat::FromUtf8(e.description));
        return DISP_E_EXCEPTION;
    }
    SetText(result, s);
    return S_OK;
}

// Runs one procedure for a handler. A stop comes back as DISP_E_EXCEPTION, whereas an untrapped
// run-time error comes back as S_OK with the error event and the error properties telling of it,
// so a caller cannot judge a run by the HRESULT alone.
HRESULT EngineObject::RunHandler(const std::u16string& proc, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei) {
    if (!OnThread()) return kWrongThread;
    if (m_closed) return E_UNEXPECTED;
    if (m_stop.load(std::memory_order_relaxed)) return Stopped(ei);
    if (!EnsureCompiled()) return S_OK;  // the syntax error was reported when compiling
    if (!m_engine->HasProcedure(proc)) return DISP_E_MEMBERNOTFOUND;
    IDispatch* self = this;
    self->AddRef();
    struct Pin {
        IDispatch* p;
        ~Pin() { p->Release(); }
    } pin{self};

    std::vector<Value> args;
    UINT n = dp ? dp->cArgs : 0;
    // Reverses the order of the dispatch arguments: with three of them, args[0] is made from
    // rgvarg[2]. The write-back after the run uses the same index, so each value returns to the
    // argument it came from.
    for (UINT i = 0; i < n; ++i) args.emplace_back(dp->rgvarg[n - 1 - i]);
    // Begin and End are fired only around the outermost run; a handler called from within running
    // code adds none.
    const bool outermost = m_running == 0;
    // Counted as running before Begin, so that whoever Begin wakes sees it.
    ++m_running;
    if (outermost) m_events.Fire(engine_event::kBegin, nullptr);
    Value r;
    bool ok = m_engine->Run(proc, args, &r);
    --m_running;
    // Done whether the run succeeded or failed, so changes made before an error reach the caller
    // too. Arguments that were not passed by reference are skipped by WriteBack.
    for (UINT i = 0; i < n && i < args.size(); ++i) WriteBack(dp->rgvarg[n - 1 - i], args[i]);
    // Taken as a copy before any further event: a sink may start another run, which resets the
    // engine's last error.
    EngineError err = m_engine->LastError();
    HRESULT hr = S_OK;
    if (!ok && err.stopped) {
        hr = Stopped(ei);
    } else if (!ok) {
        // A run-time error the code did not trap goes to the error event;
        // the host reads it from the error properties.
        Record(err);
        m_events.Fire(engine_event::kErrorAlert, nullptr);
    } else if (result) {
        VariantCopy(result, &r.raw());
    }
    if (outermost) {
        m_raised = false;
        m_events.Fire(engine_event::kEnd, nullptr);
        // The clearing comes after the End event, and the error has been copied by then, because
        // ClearNow destroys the engine that held it.
        if (m_pendingClear && m_running == 0) ClearNow();
    }
    return hr;
}

Handler::Handler(EngineObject* engine, std::u16string proc) : m_engine(engine), m_proc(std::move(proc)) {
    // The reference keeps the engine object alive for as long as the host holds a handler. The
    // engine object keeps no list of its handlers, so the two do not hold each other in a circle.
    static_cast<IDispatch*>(m_engine)->AddRef();
}

Handler::~Handler() { static_cast<IDispatch*>(m_engine)->Release(); }

ULONG Handler::Release() {
    ULONG n = m_refs.Release();
    if (n == 0) delete this;
    return n;
}

// Both calls run the same procedure. The plain one passes no result, so a Function's value is
// dropped, while the other initialises the variant first and has the value copied into it.
HRESULT Handler::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei, UINT*) {
    if (result) VariantInit(result);
    switch (id) {
    case handler_id::kDefined:
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
        SetBool(result, m_engine->HasProcedure(m_proc));
        return S_OK;
    case handler_id::kCall: return m_engine->RunHandler(m_proc, dp, nullptr, ei);
    case handler_id::kCallResult: return m_engine->RunHandler(m_proc, dp, result, ei);
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace

HRESULT CreateBasicEngine(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    auto* e = new EngineObject();
    // A successful query adds the caller's reference and Release drops the one from creation. If
    // the interface is not supported, that Release deletes the object and ppv has been set to
    // null.
    HRESULT hr = e->QueryInterface(riid, ppv);
    e->Release();
    return hr;
}

void RegisterBasicEngineClass() {
    plat::RegisterComClass(CLSID_BasicEngine, u"SolvaneHMI.BasicEngine", CreateBasicEngine);
}

// Replaces the handler for every engine in the process. A box already open goes on with the copy
// it took, and an empty handler makes MsgBox answer 1 again.
void SetMsgBoxHandler(MsgBoxHandler handler) {
    std::lock_guard<std::mutex> g(g_msgBoxLock);
    MsgBoxSlot() = std::move(handler);
}

}  // namespace plat::basic
