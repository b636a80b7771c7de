// Tests of the engine control driven by dispatch identifiers: set-up,
// handler objects bound by name, by-reference handler arguments, events,
// errors through the error event and the error properties, Evaluate over
// extension objects, stopping (from an event and from another thread),
// ClearCode and CloseEngine during a run, and errors raised by the host.
#include "platform/platform.h"

#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "tests/platform/basic/BasicTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <thread>

using namespace basictest;
namespace id = plat::basic::engine_id;
namespace ev = plat::basic::engine_event;

namespace {

// A minimal IDispatch base for the test objects; reference counted.
class TestDispatch : public IDispatch {
public:
    // Release deletes through this base type, so the virtual destructor is what lets the maps,
    // strings and hooks of the derived classes be destroyed too.
    virtual ~TestDispatch() = default;
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        // A derived class widens the set of accepted interfaces through Answers. Each accepted id
        // gets the same IDispatch pointer, which works because the event interface is called
        // through Invoke alone.
        if (riid == IID_IUnknown || riid == IID_IDispatch || Answers(riid)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
    STDMETHOD_(ULONG, Release)() override {
        // The count is kept in a local because the object may be gone after the delete. The
        // returned number matters: the last test expects 0 from it to prove that the engine kept
        // no reference.
        int n = --refs;
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    // No type information is offered, so callers have to go through GetIDsOfNames and Invoke with
    // plain numbers.
    STDMETHOD(GetTypeInfoCount)(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    virtual bool Answers(REFIID) { return false; }
    // The count starts at 1: whoever calls new owns that reference and must give it back with
    // Release, not delete.
    std::atomic<int> refs{1};
};

// Variables by name, as the variable database's global object offers them:
// any known name is a read/write property. Tick calls a hook.
class Vars : public TestDispatch {
public:
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        std::string n = plat::ToUtf8(std::u16string(names[0]));
        // The lookup ignores case by raising the asked name to upper case. Set does no such
        // conversion, so names must be stored in upper case: a script's "Level" finds "LEVEL", but
        // a key stored as "Level" would not be found.
        for (auto& c : n) c = static_cast<char>(toupper(c));
        if (n == "TICK") {
            // Tick has an id far above those of the variables, which count up from 1. Invoke tests
            // for it first, so the table must stay below 1000 entries.
            ids[0] = 1000;
            return S_OK;
        }
        auto it = index.find(n);
        // A refusal is not remembered here. A name that fails now is found as soon as Set adds it,
        // which the evaluation test relies on with the variable C.
        if (it == index.end()) return DISP_E_UNKNOWNNAME;
        ids[0] = it->second;
        return S_OK;
    }
    STDMETHOD(Invoke)(DISPID d, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*, UINT*) override {
        if (d == 1000) {
            if (onTick) onTick();
            return S_OK;
        }
        // Ids are one-based while the vector is zero-based: with A and B set, A is id 1 in slot 0
        // and B is id 2 in slot 1. Id 0, the default member, is refused, so this object has no
        // value of its own.
        if (d < 1 || d > static_cast<DISPID>(values.size())) return DISP_E_MEMBERNOTFOUND;
        if (flags & DISPATCH_PROPERTYPUT) {
            values[d - 1] = Value(dp->rgvarg[0]);
            return S_OK;
        }
        // A caller that doesn't want the value passes null. VariantCopy clears the target before
        // it copies, so the result must arrive as an initialised VARIANT, and the caller then owns
        // its own copy of any string.
        if (result) VariantCopy(result, &values[d - 1].raw());
        return S_OK;
    }
    // Changing a known name keeps its id, and nothing is removed, so an id handed out earlier
    // stays good for the life of the object.
    void Set(const std::string& name, Value v) {
        auto it = index.find(name);
        if (it == index.end()) {
            values.push_back(std::move(v));
            // The size is read after the push, which makes the first id 1 and keeps 0 free.
            index[name] = static_cast<DISPID>(values.size());
        } else {
            values[it->second - 1] = std::move(v);
        }
    }
    // An unknown name throws std::out_of_range. The reference lasts only until Set adds another
    // name, because the vector may then move its elements.
    Value& Get(const std::string& name) { return values[index.at(name) - 1]; }

    std::map<std::string, DISPID> index;
    std::vector<Value> values;
    // Runs inside Invoke, so the script is still in the middle of its Tick statement when the hook
    // acts on the engine.
    std::function<void()> onTick;
};

// A variable's script object: its value is the default member, Quality a
// member.
class TagObject : public TestDispatch {
public:
    explicit TagObject(LONG v) : value(Value::Long(v)) {}
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        std::u16string n(names[0]);
        for (auto& c : n) c = plat::ToUpper(c);
        if (n == u"VALUE") {
            // Id 0 is the standard default member. An expression such as Tag1 * 2 reads the object
            // through it without naming Value.
            ids[0] = 0;
            return S_OK;
        }
        if (n == u"QUALITY") {
            ids[0] = 1;
            return S_OK;
        }
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHOD(Invoke)(DISPID d, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*, UINT*) override {
        // Quality is a constant that ignores the flags, so the expected 192 can't be confused with
        // the value 21 the test gives the object.
        if (d == 1) {
            result->vt = VT_I4;
            result->lVal = 192;
            return S_OK;
        }
        if (d != 0) return DISP_E_MEMBERNOTFOUND;
        if (flags & DISPATCH_PROPERTYPUT) {
            // An assignment to the object by its bare name ends here: the object stays in place
            // and only its held value changes, which the test then reads directly.
            value = Value(dp->rgvarg[0]);
            return S_OK;
        }
        VariantCopy(result, &value.raw());
        return S_OK;
    }
    Value value;
};

// The event sink: records every event, lets a test act on one.
class Sink : public TestDispatch {
public:
    // Advise asks the sink for the connection point's own interface. Without this answer the
    // connection made in SetUp would be refused.
    bool Answers(REFIID riid) override { return riid == plat::basic::DIID_BasicEngineEvents; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    // Turns each event into one line of text, so that a test can compare the whole sequence at
    // once. An event without arguments is just its name; arguments follow in parentheses.
    STDMETHOD(Invoke)(DISPID d, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) override {
        std::string e = Name(d);
        if (dp && dp->cArgs == 1) e += "(" + plat::ToUtf8(Value(dp->rgvarg[0]).ToString()) + ")";
        // COM passes arguments last to first, so rgvarg[1] is the first one. The pair is written
        // back in call order, as in "Synchronizing(level2,0)".
        if (dp && dp->cArgs == 2)
            e += "(" + plat::ToUtf8(Value(dp->rgvarg[1]).ToString()) + "," +
                 plat::ToUtf8(Value(dp->rgvarg[0]).ToString()) + ")";
        // The event is recorded before the hook runs. Events that the hook sets off in turn are
        // therefore listed after the one that caused them.
        events.push_back(e);
        if (onEvent) onEvent(d);
        return S_OK;
    }
    static std::string Name(DISPID d) {
        switch (d) {
        case ev::kDebugPrint: return "DebugPrint";
        case ev::kDoEvents: return "DoEvents";
        case ev::kErrorAlert: return "ErrorAlert";
        case ev::kBegin: return "Begin";
        case ev::kEnd: return "End";
        case ev::kModalDialog: return "ModalDialog";
        case ev::kSynchronizing: return "Synchronizing";
        // An id without a name still yields readable text, so an unexpected event shows up in a
        // failed comparison with its number.
        default: return "Event" + std::to_string(d);
        }
    }
    std::vector<std::string> events;
    std::function<void(DISPID)> onEvent;
};

// The error object the hosts pass to RaiseScriptError.
class ErrorObject : public TestDispatch {
public:
    ErrorObject(LONG n, std::u16string d) : number(n), description(std::move(d)) {}
    // No name is known here: the number and the description can be fetched only by their fixed ids
    // in Invoke.
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHOD(Invoke)(DISPID d, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        if (d == 0) {
            result->vt = VT_I4;
            result->lVal = number;
            return S_OK;
        }
        if (d == 0x60020004) {
            result->vt = VT_BSTR;
            // Each read allocates a new string that passes to the caller, who frees it by clearing
            // the VARIANT.
            result->bstrVal = SysAllocString(description.c_str());
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    LONG number;
    std::u16string description;
};

// What one call gave back. The scode and description are filled only when hr is DISP_E_EXCEPTION,
// and the result stays at its default for a property put.
struct Outcome {
    HRESULT hr = S_OK;
    Value result;
    SCODE scode = 0;
    std::u16string description;
};

// One Invoke with arguments given left to right.
Outcome Call(IDispatch* d, DISPID member, WORD flags, std::vector<VARIANT> args = {}) {
    // Invoke expects the last argument first: {name, object} goes out with the object in
    // rgvarg[0]. The VARIANTs are copied bit by bit, so the caller still owns their strings and
    // must clear them.
    std::vector<VARIANT> rev(args.rbegin(), args.rend());
    // A property put has to mark its new value as a named argument with this id; other calls pass
    // no named arguments.
    DISPID putId = DISPID_PROPERTYPUT;
    bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    DISPPARAMS dp{rev.empty() ? nullptr : rev.data(), put ? &putId : nullptr, static_cast<UINT>(rev.size()),
                  put ? 1u : 0u};
    Outcome o;
    // Zeroed so that strings the engine leaves alone are null, which SysFreeString accepts below.
    EXCEPINFO ei{};
    o.hr = d->Invoke(member, IID_NULL, 0, flags, &dp, put ? nullptr : &o.result.raw(), &ei, nullptr);
    if (o.hr == DISP_E_EXCEPTION) {
        o.scode = ei.scode;
        if (ei.bstrDescription) o.description = std::u16string(plat::BstrView(ei.bstrDescription));
        // After an exception the caller owns all three strings, so they are freed here once the
        // description has been copied.
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
    }
    return o;
}

// Allocates the string, so the VARIANT must be cleared by whoever ends up with it. Put and Method
// do that themselves; tests that use Call directly clear it on their own.
VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}
VARIANT Bool(bool b) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1 with all bits set, not the 1 that a C++ bool would convert to.
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
VARIANT Disp(IDispatch* d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = d;  // borrowed; the engine takes its own reference
    return v;
}
VARIANT Int(SHORT i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = i;
    return v;
}

// An engine created through the class registry with a sink advised and the
// variables A = 2 and B = 3 as a global extension.
class BasicEngineControl : public ::testing::Test {
protected:
    // Runs before each test. COM must be initialised and the class registered before
    // CoCreateInstance can find the engine. A failed ASSERT here keeps the test body from running
    // without an engine or a sink.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        plat::basic::RegisterBasicEngineClass();
        ASSERT_EQ(CoCreateInstance(plat::basic::CLSID_BasicEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&engine)),
                  S_OK);
        IConnectionPointContainer* cpc = nullptr;
        ASSERT_EQ(engine->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
        ASSERT_EQ(cpc->FindConnectionPoint(plat::basic::DIID_BasicEngineEvents, &cp), S_OK);
        // The container is needed only to find the connection point, which carries a reference of
        // its own until TearDown.
        cpc->Release();
        sink = new Sink();
        ASSERT_EQ(cp->Advise(sink, &cookie), S_OK);
        vars = new Vars();
        vars->Set("A", Value::Long(2));
        vars->Set("B", Value::Long(3));
        // The caption comes back later as the title of a MsgBox that names none, which the message
        // box test checks.
        Put(id::kCaption, Text(u"TestScript"));
        // The text argument carries a feature switch here instead of a prefix, so no object goes
        // with it.
        EXPECT_TRUE(Method(id::kAddExtension, {Text(u"$Feature ExtensionCache False"), Disp(nullptr)}));
        EXPECT_TRUE(Method(id::kAddExtension, {Text(u""), Disp(vars)}));
    }
    // The order matters: events are cut off first, then the engine is closed and released, and
    // only then do the sink and the variables lose the fixture's reference. COM is shut down last,
    // after these releases.
    void TearDown() override {
        if (cp) {
            cp->Unadvise(cookie);
            cp->Release();
        }
        Outcome closed = Call(engine, id::kCloseEngine, DISPATCH_METHOD);
        // CloseEngine answers False while a script runs, so this also checks that the test left no
        // run behind.
        EXPECT_TRUE(closed.result.ToBool());
        // Expects the very last reference to go, so a test must release each handler it took
        // before it ends.
        EXPECT_EQ(engine->Release(), 0u);
        sink->Release();
        vars->Release();
        CoUninitialize();
    }

    // Takes over the value and clears it. Don't pass a VARIANT from Disp: clearing it would
    // release a reference that was only borrowed.
    void Put(DISPID member, VARIANT v) {
        EXPECT_EQ(Call(engine, member, DISPATCH_PROPERTYPUT, {v}).hr, S_OK) << member;
        VariantClear(&v);
    }
    // The HRESULT is dropped, so a failed read shows only through the result.
    Value Get(DISPID member) { return Call(engine, member, DISPATCH_PROPERTYGET).result; }
    bool Method(DISPID member, std::vector<VARIANT> args) {
        Outcome o = Call(engine, member, DISPATCH_METHOD, args);
        // Only strings are cleared, since they were allocated for the call. An object from Disp is
        // borrowed, and clearing it would take away the test's own reference.
        for (auto& a : args)
            if (a.vt == VT_BSTR) VariantClear(&a);
        return o.hr == S_OK && o.result.ToBool();
    }
    // A syntax error in the text is told by the error event and not by the put, so the S_OK check
    // inside Put holds for faulty code as well.
    void Code(const char16_t* text) { Put(id::kCode, Text(text)); }
    // A handler object for a prototype; null when the engine gave none.
    IDispatch* Handler(const char16_t* proto) {
        VARIANT p = Text(proto);
        Outcome o = Call(engine, id::kCreateModuleInstance, DISPATCH_METHOD, {p});
        VariantClear(&p);
        if (o.result.vt() != VT_DISPATCH || !o.result.raw().pdispVal) return nullptr;
        IDispatch* h = o.result.raw().pdispVal;
        // The result in o releases its reference when this function returns. The extra one keeps
        // the handler alive, and the test has to release it.
        h->AddRef();
        return h;
    }
    // A handler object exists even when the code has no such procedure; this property tells the
    // two cases apart.
    bool Defined(IDispatch* h) {
        return Call(h, plat::basic::handler_id::kDefined, DISPATCH_PROPERTYGET).result.ToBool();
    }
    // Joins the position and the message as "line:offset text", for example "3:2 Subscript out of
    // range".
    std::string Error() {
        return std::to_string(Get(id::kErrorLine).ToLong()) + ":" + std::to_string(Get(id::kErrorOffset).ToLong()) +
               " " + plat::ToUtf8(Get(id::kErrorText).ToString());
    }

    IDispatch* engine = nullptr;
    IConnectionPoint* cp = nullptr;
    DWORD cookie = 0;
    Sink* sink = nullptr;
    Vars* vars = nullptr;
};

// The three procedures pass data through the module variable: Loading stores 2 + 3 = 5 in loaded,
// Main writes 5 * 10 = 50 to B, and Click prints "click" followed by 5. The results hold only if
// loaded survives from one call to the next.
TEST_F(BasicEngineControl, HandlersBoundByNameShareTheModule) {
    Code(u"Dim loaded\r\n"
         u"Sub Loading()\r\n  loaded = A + B\r\nEnd Sub\r\n"
         u"Sub Main()\r\n  B = loaded * 10\r\nEnd Sub\r\n"
         u"Sub Click()\r\n  Debug.Print \"click\"; loaded\r\nEnd Sub\r\n");
    EXPECT_TRUE(Get(id::kCodeCompiled).ToBool());
    Put(id::kEnabled, Bool(true));
    IDispatch* loading = Handler(u"Sub Loading() '#Handles Optional");
    // The text before the bar doesn't belong to the procedure's name: the handler still finds
    // Main.
    IDispatch* main = Handler(u"?B1|Sub Main() '#Handles Optional");
    IDispatch* click = Handler(u"Sub Click() '#Handles Optional");
    IDispatch* unloading = Handler(u"Sub Unloading() '#Handles Optional");
    ASSERT_TRUE(loading && main && click && unloading);
    EXPECT_TRUE(Defined(loading));
    EXPECT_TRUE(Defined(main));
    EXPECT_FALSE(Defined(unloading));

    // Throughout these tests member 1 runs a Sub, and member 2 runs a Function and returns its
    // value.
    EXPECT_EQ(Call(loading, 1, DISPATCH_METHOD).hr, S_OK);
    EXPECT_EQ(Call(main, 1, DISPATCH_METHOD).hr, S_OK);
    EXPECT_EQ(vars->Get("B").ToLong(), 50);
    EXPECT_EQ(Call(click, 1, DISPATCH_METHOD).hr, S_OK);
    // Calling the absent procedure starts no run: the list below has just three Begin and End
    // pairs for four calls.
    EXPECT_EQ(Call(unloading, 1, DISPATCH_METHOD).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(sink->events,
              (std::vector<std::string>{"Begin", "End", "Begin", "End", "Begin", "DebugPrint(click5)", "End"}));
    for (IDispatch* h : {loading, main, click, unloading}) h->Release();
}

TEST_F(BasicEngineControl, DebugPrintLinesFollowTheSynchronisationSwitch) {
    Code(u"Sub Main()\r\n  Debug.Print \"level\"; A\r\nEnd Sub\r\n");
    Put(id::kEnabled, Bool(true));
    IDispatch* main = Handler(u"?B1|Sub Main() '#Handles Optional");
    ASSERT_TRUE(main);
    // Off, on and off again shows that the switch works in both directions on a handler that
    // already exists.
    for (bool on : {false, true, false}) {
        Put(id::kSyncSwitch, Bool(on));
        sink->events.clear();
        EXPECT_EQ(Call(main, 1, DISPATCH_METHOD).hr, S_OK);
        std::vector<std::string> expected{"Begin", "DebugPrint(level2)"};
        // The extra event repeats the printed text with a second argument of 0, straight after the
        // DebugPrint it belongs to.
        if (on) expected.push_back("Synchronizing(level2,0)");
        expected.push_back("End");
        EXPECT_EQ(sink->events, expected) << on;
    }
    main->Release();
}

TEST_F(BasicEngineControl, HandlerArgumentsComeBackByReference) {
    Code(u"Sub OnSetAlarm(bSet As Boolean, bRet As Boolean)\r\n  bRet = Not bSet\r\nEnd Sub\r\n"
         u"Sub OnTag_1Changed(ByRef value As Variant)\r\n  value = value & \"!\"\r\nEnd Sub\r\n"
         u"Sub MouseDown(Button As Integer, Shift As Integer, X As Single, Y As Single)\r\n"
         u"  Debug.Print Button; Shift; X + Y\r\nEnd Sub\r\n"
         u"Function Evaluate(ByRef Expr As String) As Variant\r\n\tEvaluate = Eval(Expr)\r\nEnd Function\r\n");
    IDispatch* alarm = Handler(u"Sub OnSetAlarm(bSet As Boolean, bRet As Boolean) '#Handles Optional");
    IDispatch* changed = Handler(u"Sub OnTag_1Changed(ByRef value As Variant)");
    IDispatch* mouse =
        Handler(u"Sub MouseDown(Button As Integer, Shift As Integer, X As Single, Y As Single) '#Handles Optional");
    IDispatch* eval = Handler(u"Function Evaluate(ByRef Expr As String) As Variant");
    ASSERT_TRUE(alarm && changed && mouse && eval);

    VARIANT_BOOL ret = VARIANT_FALSE;
    // The VARIANT holds only a pointer to ret. The handler computes Not False, and the engine has
    // to write the True through that pointer, or ret would keep its starting value.
    VARIANT byRefBool;
    byRefBool.vt = VT_BYREF | VT_BOOL;
    byRefBool.pboolVal = &ret;
    EXPECT_EQ(Call(alarm, 1, DISPATCH_METHOD, {Bool(false), byRefBool}).hr, S_OK);
    EXPECT_EQ(ret, VARIANT_TRUE);

    VARIANT value = Text(u"on");
    VARIANT byRefVar;
    byRefVar.vt = VT_BYREF | VT_VARIANT;
    byRefVar.pvarVal = &value;
    EXPECT_EQ(Call(changed, 1, DISPATCH_METHOD, {byRefVar}).hr, S_OK);
    EXPECT_EQ(Value(value).ToString(), u"on!");
    // The handler replaced the string behind the reference, so this frees "on!" and not the "on"
    // allocated above.
    VariantClear(&value);

    VARIANT x, y;
    VariantInit(&x);
    x.vt = VT_R4;
    x.fltVal = 1.5f;
    y = x;
    // 1.5 + 1.5 gives 3, and the semicolons print the parts without gaps: 1, 4 and 3 become "143".
    EXPECT_EQ(Call(mouse, 1, DISPATCH_METHOD, {Int(1), Int(4), x, y}).hr, S_OK);
    // End is the last event of the run, so the printed line is the one before it.
    EXPECT_EQ(sink->events.at(sink->events.size() - 2), "DebugPrint(143)");

    // The evaluator's function: an expression over the extension's variables.
    VARIANT expr = Text(u"A * 10 + B");
    // The ByRef parameter also accepts a plain value. With A = 2 and B = 3 the result is 2 * 10 +
    // 3 = 23, a Long because the variables are Longs.
    Outcome o = Call(eval, 2, DISPATCH_METHOD, {expr});
    VariantClear(&expr);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(Describe(o.result), "Long 23");
    for (IDispatch* h : {alarm, changed, mouse, eval}) h->Release();
}

TEST_F(BasicEngineControl, ErrorsGoToTheErrorEventWithTheirPosition) {
    // A syntax error: reported once when the code is put, with line and offset.
    Code(u"Sub Main()\r\n  x = 1 + * 2\r\nEnd Sub\r\n");
    EXPECT_FALSE(Get(id::kCodeCompiled).ToBool());
    EXPECT_EQ(sink->events, std::vector<std::string>{"ErrorAlert"});
    // Lines count from 1 and offsets from 0: in "  x = 1 + * 2" the stray asterisk stands at
    // offset 10. Only the position is compared, so the wording of the message is free to change.
    EXPECT_EQ(Error().substr(0, 5), "2:10 ");
    IDispatch* h = Handler(u"Sub Main()");
    ASSERT_TRUE(h);
    EXPECT_FALSE(Defined(h));
    h->Release();

    // A run-time error of a handler: the call succeeds, the event tells.
    sink->events.clear();
    Code(u"Sub Main()\r\n  Dim a(2)\r\n  a(5) = 1\r\nEnd Sub\r\n"
         u"Sub Trapped()\r\n  On Error Resume Next\r\n  Err.Raise 1001\r\nEnd Sub\r\n");
    EXPECT_TRUE(sink->events.empty());
    h = Handler(u"Sub Main()");
    IDispatch* trapped = Handler(u"Sub Trapped()");
    EXPECT_EQ(Call(h, 1, DISPATCH_METHOD).hr, S_OK);
    EXPECT_EQ(sink->events, (std::vector<std::string>{"Begin", "ErrorAlert", "End"}));
    // The third line is "  a(5) = 1", whose statement starts at offset 2. Dim a(2) ends at index
    // 2, so 5 is out of range.
    EXPECT_EQ(Error(), "3:2 Subscript out of range");
    sink->events.clear();
    EXPECT_EQ(Call(trapped, 1, DISPATCH_METHOD).hr, S_OK);
    // An error the script handles itself raises no ErrorAlert; only the Begin and End of the run
    // are seen.
    EXPECT_EQ(sink->events, (std::vector<std::string>{"Begin", "End"}));
    h->Release();
    trapped->Release();
}

TEST_F(BasicEngineControl, EvaluateReadsExtensionVariables) {
    struct Case {
        const char16_t* expr;
        const char* expected;  // the text, or "error <number>"
    };
    // The rows cover plain values, errors at compile time and at run time, and Null. Len("abc") *
    // A is 3 * 2 = 6. The last row lets a script create the engine class by name, which works
    // because SetUp registered it.
    const Case cases[] = {
        {u"A + B", "5"},
        {u"A & \"-\" & B", "2-3"},
        {u"Len(\"abc\") * A", "6"},
        {u"IIf_(1)", "error 35"},
        {u"A +", "error 1002"},
        {u"1 / 0", "error 11"},
        {u"Null", "Null"},
        {u"IsObject(CreateObject(\"SolvaneHMI.BasicEngine\"))", "True"},
    };
    for (const auto& c : cases) {
        VARIANT e = Text(c.expr);
        Outcome o = Call(engine, id::kEvaluate, DISPATCH_PROPERTYGET, {e});
        VariantClear(&e);
        // For an exception the error number is the low 16 bits of the scode, so a division by zero
        // reads "error 11". Other failures print their whole HRESULT.
        std::string got = o.hr == S_OK
                              ? plat::ToUtf8(o.result.ToString())
                              : "error " + std::to_string(o.hr == DISP_E_EXCEPTION ? HRESULT_CODE(o.scode) : o.hr);
        EXPECT_EQ(got, c.expected) << plat::ToUtf8(c.expr);
    }
    // A variable the extension learns later is found by the next evaluation.
    vars->Set("C", Value::Long(7));
    VARIANT e = Text(u"C - A");
    EXPECT_EQ(Call(engine, id::kEvaluate, DISPATCH_PROPERTYGET, {e}).result.ToString(), u"5");
    VariantClear(&e);
}

TEST_F(BasicEngineControl, VariableObjectsByPrefixStandForTheirValues) {
    TagObject* tag = new TagObject(21);
    EXPECT_TRUE(Method(id::kAddExtension, {Text(u"-Tag1."), Disp(tag)}));
    struct Case {
        const char16_t* expr;
        const char* expected;
    };
    // Arithmetic and comparison read the default member: -21 + 2 gives -19, and Tag1 = 21 is True.
    // IsObject still sees the object itself, while A is a plain Long.
    const Case cases[] = {
        {u"Tag1 * 2", "42"},
        {u"Tag1.Quality", "192"},
        {u"-Tag1 + A", "-19"},
        {u"Tag1 = 21", "True"},
        {u"Abs(Tag1) & \"|\" & IsObject(Tag1) & \"|\" & TypeName(A)", "21|True|Long"},
        {u"Tag1", "21"},
    };
    for (const auto& c : cases) {
        VARIANT e = Text(c.expr);
        Outcome o = Call(engine, id::kEvaluate, DISPATCH_PROPERTYGET, {e});
        VariantClear(&e);
        EXPECT_EQ(plat::ToUtf8(o.result.ToString()), c.expected) << plat::ToUtf8(c.expr);
    }
    Code(u"Sub Main()\r\n  If Tag1 > 20 Then Tag1 = Tag1 + 1\r\nEnd Sub\r\n");
    IDispatch* main = Handler(u"Sub Main()");
    EXPECT_EQ(Call(main, 1, DISPATCH_METHOD).hr, S_OK);
    // The value was 21, so the condition held and the assignment went into the object as 22
    // instead of replacing Tag1 by a number.
    EXPECT_EQ(Describe(tag->value), "Long 22");
    main->Release();
    tag->Release();
}

// The loop has no exit of its own, so only the disabling from the event ends it. The test then
// checks what the caller, the properties and the module variable show.
TEST_F(BasicEngineControl, DisablingFromDoEventsStopsTheRun) {
    Code(u"Dim n\r\nSub Main()\r\n  Do\r\n    n = n + 1\r\n    DoEvents\r\n  Loop\r\nEnd Sub\r\n"
         u"Function Count()\r\n  Count = n\r\nEnd Function\r\n");
    IDispatch* main = Handler(u"Sub Main()");
    IDispatch* count = Handler(u"Function Count()");
    int doEvents = 0;
    sink->onEvent = [&](DISPID d) {
        if (d != ev::kDoEvents) return;
        // The run state is -1 while a script runs and 0 after it.
        EXPECT_EQ(Get(id::kRunState).ToLong(), -1);
        // Nothing may pull the module from under the run.
        EXPECT_FALSE(Call(engine, id::kCloseEngine, DISPATCH_METHOD).result.ToBool());
        // The script adds 1 to n before each DoEvents, so n is 3 when the third event switches the
        // engine off.
        if (++doEvents == 3) Put(id::kEnabled, Bool(false));
    };
    Outcome o = Call(main, 1, DISPATCH_METHOD);
    // A stopped run reaches the caller as an exception, unlike a run-time error of the script,
    // which returns S_OK and is told by the event.
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.scode, plat::basic::kStoppedScode);
    EXPECT_EQ(Get(id::kRunState).ToLong(), 0);
    EXPECT_FALSE(Get(id::kEnabled).ToBool());
    // While disabled nothing runs; enabled again, the module kept its state.
    EXPECT_EQ(Call(count, 2, DISPATCH_METHOD).scode, plat::basic::kStoppedScode);
    sink->onEvent = nullptr;
    Put(id::kEnabled, Bool(true));
    // n started as Empty, which counts as Integer 0 in the first addition, so three rounds give an
    // Integer and not a Long.
    EXPECT_EQ(Describe(Call(count, 2, DISPATCH_METHOD).result), "Integer 3");
    main->Release();
    count->Release();
}

TEST_F(BasicEngineControl, ClearCodeDuringARunWaitsForItsEnd) {
    Code(u"Sub Main()\r\n  Do\r\n    DoEvents\r\n  Loop\r\nEnd Sub\r\n");
    IDispatch* main = Handler(u"Sub Main()");
    sink->onEvent = [&](DISPID d) {
        if (d == ev::kDoEvents) {
            // The call is accepted during the run and also stops it, or the endless loop would
            // never return.
            EXPECT_TRUE(Method(id::kClearCode, {Text(u"")}));
        }
    };
    EXPECT_EQ(Call(main, 1, DISPATCH_METHOD).scode, plat::basic::kStoppedScode);
    sink->onEvent = nullptr;
    Put(id::kEnabled, Bool(true));
    // The handler object outlives the module it was bound to: it can still be asked, and says that
    // Main is gone.
    EXPECT_FALSE(Defined(main));
    main->Release();
}

TEST_F(BasicEngineControl, StopFromAnotherThread) {
    Code(u"Sub Main()\r\n  Dim i\r\n  Do\r\n    i = i + 1\r\n  Loop\r\nEnd Sub\r\n");
    IDispatch* main = Handler(u"Sub Main()");
    // Holds the other thread back until the script has really started. A promise can be set only
    // once, so this hook allows for a single run.
    std::promise<void> begun;
    sink->onEvent = [&](DISPID d) {
        if (d == ev::kBegin) begun.set_value();
    };
    // The script has no DoEvents, so this thread is the only thing that ends it. The checks are
    // EXPECTs for that reason: an ASSERT would leave the lambda early, before Enabled is put to
    // False, and the main thread would loop for ever.
    std::thread stopper([&] {
        plat::SetThreadName("basic-stopper");
        begun.get_future().wait();
        EXPECT_EQ(Call(engine, id::kRunState, DISPATCH_PROPERTYGET).result.ToLong(), -1);
        EXPECT_FALSE(Call(engine, id::kCanStop, DISPATCH_PROPERTYGET).result.ToBool());
        // Only the stop switches work from another thread.
        VARIANT t = Text(u"1");
        EXPECT_EQ(Call(engine, id::kEvaluate, DISPATCH_PROPERTYGET, {t}).hr, static_cast<HRESULT>(0x8001010E));
        VariantClear(&t);
        EXPECT_EQ(Call(engine, id::kEnabled, DISPATCH_PROPERTYPUT, {Bool(false)}).hr, S_OK);
    });
    Outcome o = Call(main, 1, DISPATCH_METHOD);
    // Joined before the results are checked, and in any case before begun and main, which the
    // thread or the hook uses, go away.
    stopper.join();
    EXPECT_EQ(o.scode, plat::basic::kStoppedScode);
    EXPECT_TRUE(Get(id::kCanStop).ToBool());
    main->Release();
}

TEST_F(BasicEngineControl, ErrorsRaisedByTheHost) {
    Code(u"Function Main()\r\n  On Error Resume Next\r\n  Tick\r\n  Main = Err.Number & \" \" & Err.Description\r\nEnd "
         u"Function\r\n");
    IDispatch* main = Handler(u"Function Main()");
    ErrorObject* err = new ErrorObject(1001, u"device offline");
    // Tick leads into Vars, whose hook raises the error while the statement runs. The script's On
    // Error Resume Next catches it there, and the next line reads the number and description that
    // ErrorObject supplied.
    vars->onTick = [&] { EXPECT_TRUE(Method(id::kRaiseScriptError, {Disp(err)})); };
    EXPECT_EQ(Describe(Call(main, 2, DISPATCH_METHOD).result), "String 1001 device offline");

    // Outside a run the error goes straight to the error event, without a position.
    vars->onTick = nullptr;
    sink->events.clear();
    EXPECT_TRUE(Method(id::kRaiseScriptError, {Disp(err)}));
    EXPECT_EQ(sink->events, std::vector<std::string>{"ErrorAlert"});
    EXPECT_EQ(Error(), "0:-1 device offline");
    err->Release();
    main->Release();
}

TEST_F(BasicEngineControl, MsgBoxGoesThroughTheHandlerInsideModalDialogEvents) {
    std::vector<std::string> asked;
    // Takes the place of a real dialog, which would wait for a user. Prompt, buttons and title are
    // recorded, and the 7 returned becomes the script's Integer result.
    plat::basic::SetMsgBoxHandler([&](std::u16string_view p, LONG b, std::u16string_view t) {
        asked.push_back(plat::ToUtf8(std::u16string(p)) + "/" + std::to_string(b) + "/" +
                        plat::ToUtf8(std::u16string(t)));
        return 7L;
    });
    Code(u"Function Main()\r\n  Main = MsgBox(\"Stop pump?\", 36)\r\nEnd Function\r\n");
    IDispatch* main = Handler(u"Function Main()");
    EXPECT_EQ(Describe(Call(main, 2, DISPATCH_METHOD).result), "Integer 7");
    // The handler is set by a free function and not on this engine, and it refers to the local
    // list asked, so it must be removed before the test returns.
    plat::basic::SetMsgBoxHandler(nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"Stop pump?/36/TestScript"});
    // The two ModalDialog events enclose the call, True before it and False after it.
    EXPECT_EQ(sink->events, (std::vector<std::string>{"Begin", "ModalDialog(True)", "ModalDialog(False)", "End"}));
    main->Release();
}

// Works without the fixture: the engine comes from its factory function instead of the class
// registry, with no sink and no variables, and the test does its own clean-up.
TEST(BasicEngineObject, NamedObjectsAndTheWrongThread) {
    IDispatch* engine = nullptr;
    ASSERT_EQ(plat::basic::CreateBasicEngine(IID_IDispatch, reinterpret_cast<void**>(&engine)), S_OK);
    Vars* obj = new Vars();
    obj->Set("LEVEL", Value::Long(42));
    VARIANT name = Text(u"Tank"), none = Text(u"");
    EXPECT_TRUE(Call(engine, id::kAddNamedObject, DISPATCH_METHOD, {name, Disp(obj)}).result.ToBool());
    // A named object under the empty name lends its members.
    EXPECT_TRUE(Call(engine, id::kAddNamedObject, DISPATCH_METHOD, {none, Disp(obj)}).result.ToBool());
    VariantClear(&name);
    VariantClear(&none);
    // The same object answers both ways, by its name and directly, so 42 + 42 gives 84.
    VARIANT e = Text(u"Tank.Level + Level");
    EXPECT_EQ(Call(engine, id::kEvaluate, DISPATCH_PROPERTYGET, {e}).result.ToString(), u"84");
    VariantClear(&e);

    std::thread other([&] {
        plat::SetThreadName("basic-other");
        VARIANT c = Text(u"Sub X()\r\nEnd Sub\r\n");
        // Putting code from a foreign thread is refused with the same HRESULT as Evaluate in the
        // stop test, while reading the run state still works.
        EXPECT_EQ(Call(engine, id::kCode, DISPATCH_PROPERTYPUT, {c}).hr, static_cast<HRESULT>(0x8001010E));
        VariantClear(&c);
        EXPECT_EQ(Call(engine, id::kRunState, DISPATCH_PROPERTYGET).result.ToLong(), 0);
    });
    other.join();
    EXPECT_TRUE(Call(engine, id::kCloseEngine, DISPATCH_METHOD).result.ToBool());
    // A closed engine hands out no handlers.
    VARIANT p = Text(u"Sub X()");
    Outcome h = Call(engine, id::kCreateModuleInstance, DISPATCH_METHOD, {p});
    VariantClear(&p);
    // The result still has the object type but holds a null pointer, which is why Handler checks
    // both.
    EXPECT_EQ(h.result.vt(), VT_DISPATCH);
    EXPECT_EQ(h.result.raw().pdispVal, nullptr);
    EXPECT_EQ(engine->Release(), 0u);
    // The object was added twice. A count of 0 here shows that the engine gave back all the
    // references it took for both entries.
    EXPECT_EQ(obj->Release(), 0u);
}

}  // namespace
