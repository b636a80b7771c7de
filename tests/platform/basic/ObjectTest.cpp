// Tests of the Basic engine with host objects: late-bound properties and
// methods through IDispatch, Set and Nothing, errors of objects, reference
// counts, and stopping a running script.
#include "platform/platform.h"

#include "tests/platform/basic/BasicTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace basictest;

namespace {

// A hand-written automation object: Value (default property), Add(a, b),
// Child (object property), Tick (calls a hook), Fail (raises),
// Minus(a, b), which takes its arguments by name too, and Zone(i), an
// indexed property of four values.
class TestObject : public IDispatch {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
        *ppv = this;
        // The pointer handed out carries its own reference, which the caller has to release, as
        // COM requires.
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
    // Reaching zero deletes nothing, because the tests keep these objects on the stack. The count
    // is there only to be compared with its starting value.
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
    STDMETHOD(GetTypeInfoCount)(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Basic ignores case in names, so both member and argument names are raised to upper case
    // before they're compared with the tables.
    static std::u16string Up(const char16_t* s) {
        std::u16string n(s);
        for (auto& c : n) c = plat::ToUpper(c);
        return n;
    }
    // names[0] is the member and the names after it are arguments. The id returned is the position
    // in members, so that order has to agree with the case numbers in Invoke.
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        static const char16_t* members[] = {u"VALUE", u"ADD", u"CHILD", u"TICK", u"FAIL", u"MINUS", u"ZONE"};
        ids[0] = -1;
        for (int i = 0; i < 7; ++i)
            if (Up(names[0]) == members[i]) ids[0] = i;
        if (ids[0] < 0) return DISP_E_UNKNOWNNAME;
        for (UINT k = 1; k < count; ++k) {
            std::u16string a = Up(names[k]);
            // Only member 5, MINUS, takes named arguments. A name such as c in Minus(a:=1, c:=2)
            // is refused here, and the script sees error 5.
            if (ids[0] != 5 || (a != u"A" && a != u"B")) return DISP_E_UNKNOWNNAME;
            ids[k] = a == u"A" ? 0 : 1;
        }
        return S_OK;
    }
    STDMETHOD(Invoke)
    (DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei, UINT*) override {
        // Let and Set arrive under different flags. Both count as a put here, and the child
        // property tells them apart later.
        bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        switch (id) {
        case 0:
            if (put) {
                value = Value(dp->rgvarg[0]);
                return S_OK;
            }
            // The result pointer may be null when the caller doesn't want the value.
            if (result) VariantCopy(result, &value.raw());
            return S_OK;
        case 1: {
            if (dp->cArgs != 2) return DISP_E_BADPARAMCOUNT;
            // Arguments come right to left.
            Value a(dp->rgvarg[1]), b(dp->rgvarg[0]);
            result->vt = VT_I4;
            result->lVal = a.ToLong() + b.ToLong();
            return S_OK;
        }
        case 2:
            if (put) {
                // The child can only be assigned by reference, that is with Set; a plain
                // assignment is refused as a type mismatch.
                if (!(flags & DISPATCH_PROPERTYPUTREF)) return DISP_E_TYPEMISMATCH;
                child = Value(dp->rgvarg[0]);
                return S_OK;
            }
            VariantCopy(result, &child.raw());
            return S_OK;
        case 3:
            // Counted before the hook runs, so a hook sees 1 during the first call. The tests that
            // act on the first or hundredth tick depend on this.
            ++ticks;
            if (onTick) onTick();
            return S_OK;
        case 5: {
            // Named arguments first in rgvarg, then positional right to left.
            Value ab[2];
            UINT positional = dp->cArgs - dp->cNamedArgs;
            // Each named value goes to the slot its id names. Minus(b:=1, a:=10) fills ab[1] with
            // 1 and ab[0] with 10 whatever the written order, giving 9.
            for (UINT k = 0; k < dp->cNamedArgs; ++k) ab[dp->rgdispidNamedArgs[k]] = Value(dp->rgvarg[k]);
            // Positional values are read from the end of rgvarg. For Minus(7, b:=2), cArgs is 2
            // and one argument is named, so rgvarg[1], the 7, goes to ab[0] and the result is 5.
            for (UINT k = 0; k < positional; ++k) ab[k] = Value(dp->rgvarg[dp->cArgs - 1 - k]);
            result->vt = VT_I4;
            result->lVal = ab[0].ToLong() - ab[1].ToLong();
            return S_OK;
        }
        case 6: {
            // The put's value is rgvarg[0]; the index follows it.
            const UINT index = put ? 1 : 0;
            // A get carries one argument and a put two. Zone(1, 2) = 3 brings three and is
            // refused, which the script sees as error 450.
            if (dp->cArgs != index + 1) return DISP_E_BADPARAMCOUNT;
            const LONG i = Value(dp->rgvarg[index]).ToLong();
            // Checked before zones is touched, so index 9 never reaches the array; the script gets
            // error 9.
            if (i < 0 || i >= 4) return DISP_E_BADINDEX;
            if (put) {
                zones[i] = Value(dp->rgvarg[0]);
                return S_OK;
            }
            if (result) VariantCopy(result, &zones[i].raw());
            return S_OK;
        }
        case 4:
            ei->scode = static_cast<SCODE>(0x800A03E9);  // error 1001
            // By the COM rule for EXCEPINFO, the caller takes over this string and frees it.
            ei->bstrDescription = SysAllocString(u"device offline");
            return DISP_E_EXCEPTION;
        default: return DISP_E_MEMBERNOTFOUND;
        }
    }

    // Starts at 1 for the test's own hold, so a count of 1 after the engine is gone means that
    // every reference was returned.
    std::atomic<int> refs{1};
    Value value;
    // An object value holding null, not an empty value, so that Host.Child Is Nothing is True
    // before anything is set.
    Value child = Value::Object(nullptr);
    Value zones[4];
    int ticks = 0;
    // Runs inside the script's call to Tick, which lets a test act on the engine in the middle of
    // a run.
    std::function<void()> onTick;
};

struct ObjectCase {
    const char* name;
    const char* body;  // the body of Function Main
    const char* expected;
};

// Error 424 means that the value is no object at all, while 91 means an object variable that holds
// Nothing. In the named argument row, 10 - 1, 7 - 2 and 5 - 1 join to "954". In the nested With,
// the inner block writes 3 + 4 to Other and leaves Host at 2, hence "27".
TEST(BasicObjects, LateBoundCallsSetAndNothing) {
    const ObjectCase cases[] = {
        {"property put and get, method with arguments", "Host.Value = 5\nMain = Host.Value + Host.Add(2, 3)",
         "Long 10"},
        {"method called as a statement with arguments", "Host.Value = \"a\"\nHost.Tick\nMain = Host.Value", "String a"},
        {"an object property starts as Nothing", "Dim c\nSet c = Host.Child\nMain = c Is Nothing", "Boolean True"},
        {"Set of an object property and identity",
         "Set Host.Child = Other\nMain = Host.Child.Add(1, 1) & (Host.Child Is Other) & (Host Is Other)",
         "String 2TrueFalse"},
        {"Let of an object gives its default value", "Dim x\nOther.Value = 42\nx = Other\nMain = x", "Integer 42"},
        {"an object indexed with no member calls its default", "Host.Value = 7\nMain = Host()", "Integer 7"},
        {"Set of a non-object", "Dim x\nSet x = 5", "Error 424"},
        {"member of a non-object", "Dim o\nMain = o.Value", "Error 424"},
        {"member of Nothing", "Dim o\nSet o = Nothing\nMain = o.Value", "Error 91"},
        {"unknown member", "Main = Host.NoSuchThing", "Error 438"},
        {"an object's exception becomes the script's error", "Host.Fail", "Error 1001"},
        {"an object's error can be trapped",
         "On Error Resume Next\nHost.Fail\nMain = Err.Number & \" \" & Err.Description", "String 1001 device offline"},
        {"Nothing assigned with Set", "Dim o\nSet o = Host\nSet o = Nothing\nMain = o Is Nothing", "Boolean True"},
        {"Is on non-objects", "Main = 1 Is 2", "Error 424"},
        {"named arguments of a method", "Main = Host.Minus(b:=1, a:=10) & Host.Minus(7, b:=2) & Host.Minus(5, 1)",
         "String 954"},
        {"an unknown named argument", "Main = Host.Minus(a:=1, c:=2)", "Error 5"},
        {"With block, nested, with members as statements",
         "With Host\n .Value = 2\n .Tick\n Set .Child = Other\n With .Child\n  .Value = .Add(3, 4)\n End With\n Main = "
         ".Value & Other.Value\nEnd With",
         "String 27"},
    };
    for (const auto& c : cases) {
        // Declared outside the inner block, so the engine is destroyed first and the counts are
        // read after it has let go.
        TestObject host, other;
        {
            Engine e;
            e.AddObject(u"Host", &host);
            e.AddObject(u"Other", &other);
            EXPECT_EQ(RunMain(e, std::string("Function Main()\n") + c.body + "\nEnd Function\n"), c.expected) << c.name;
            // After Set Host.Child = Other, this value holds a reference to other, which would
            // leave its count above 1 in the check below.
            host.child = Value::Object(nullptr);  // no cycle between the two
        }
        // Every reference the engine took is given back.
        EXPECT_EQ(host.refs.load(), 1) << c.name;
        EXPECT_EQ(other.refs.load(), 1) << c.name;
    }
}

// A collection of values; its enumerator counts the references it holds.
class Collection : public IDispatch {
public:
    class Enum : public IEnumVARIANT {
    public:
        // Construction and destruction keep liveEnums in step, so an enumerator the engine forgets
        // to release shows up as a count above zero.
        explicit Enum(Collection* c) : c(c) { ++c->liveEnums; }
        virtual ~Enum() { --c->liveEnums; }
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
            if (riid != IID_IUnknown && riid != IID_IEnumVARIANT) {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            *ppv = this;
            AddRef();
            return S_OK;
        }
        STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
        STDMETHOD_(ULONG, Release)() override {
            // The count is copied first because the member can't be read once the object has
            // deleted itself.
            int n = --refs;
            if (n == 0) delete this;
            return static_cast<ULONG>(n);
        }
        // pos is kept between calls, so each call goes on where the last one stopped. Asked for
        // two at a time over three items, it gives 2 with S_OK and then 1 with S_FALSE, which
        // tells the caller that the end was reached.
        STDMETHOD(Next)(ULONG celt, VARIANT* out, ULONG* got) override {
            ULONG n = 0;
            for (; n < celt && pos < c->items.size(); ++n, ++pos) {
                // VariantCopy clears its target first, so the caller's raw memory has to be made a
                // valid empty variant before it.
                VariantInit(&out[n]);
                VariantCopy(&out[n], &c->items[pos].raw());
            }
            if (got) *got = n;
            return n == celt ? S_OK : S_FALSE;
        }
        STDMETHOD(Skip)(ULONG n) override {
            pos += n;
            return S_OK;
        }
        STDMETHOD(Reset)() override {
            pos = 0;
            return S_OK;
        }
        STDMETHOD(Clone)(IEnumVARIANT**) override { return E_NOTIMPL; }
        // A plain pointer without a reference, so the collection must outlive its enumerators.
        Collection* c;
        size_t pos = 0;
        int refs = 1;
    };
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
    STDMETHOD(GetTypeInfoCount)(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        // For Each asks for this one id. When enumerable is false the answer is the same as for a
        // missing member, and the script gets error 438.
        if (id != DISPID_NEWENUM || !enumerable) return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_UNKNOWN;
        // The new enumerator starts with a count of 1, and that reference passes to the caller, so
        // no AddRef is needed.
        result->punkVal = new Enum(this);
        return S_OK;
    }
    std::vector<Value> items;
    bool enumerable = true;
    int refs = 1;
    int liveEnums = 0;
};

// Exit For leaves items unread, so that row shows whether the enumerator is released on an early
// exit too. In the object row each Add(1, 2) is 3, and two items make Long 6.
TEST(BasicObjects, ForEachOverACollection) {
    const ObjectCase cases[] = {
        {"every item in order", "Dim x\nFor Each x In Items\n Main = Main & x & \",\"\nNext", "String 1,two,3.5,"},
        {"Exit For lets go of the enumerator", "Dim x\nFor Each x In Items\n Exit For\nNext\nMain = \"out\"",
         "String out"},
        {"objects as items are Set", "Dim o\nFor Each o In Objects\n Main = Main + o.Add(1, 2)\nNext", "Long 6"},
        {"an object without an enumerator", "Dim x\nFor Each x In NoEnum\nNext", "Error 438"},
        {"Nothing", "Dim x, n\nSet n = Nothing\nFor Each x In n\nNext", "Error 91"},
    };
    for (const auto& c : cases) {
        Collection items, objects, noEnum;
        TestObject member;
        items.items = {Value::Long(1), Value::Str(u"two"), Value::Dbl(3.5)};
        member.AddRef();  // one reference for each item, which takes it over
        member.AddRef();
        // Both items are the same object, so member stands at 3 here: the test's own reference and
        // one for each item.
        objects.items = {Value::Object(&member), Value::Object(&member)};
        noEnum.enumerable = false;
        {
            Engine e;
            e.AddObject(u"Items", &items);
            e.AddObject(u"Objects", &objects);
            e.AddObject(u"NoEnum", &noEnum);
            EXPECT_EQ(RunMain(e, std::string("Function Main()\n") + c.body + "\nEnd Function\n"), c.expected) << c.name;
        }
        EXPECT_EQ(items.liveEnums + objects.liveEnums, 0) << c.name;
        // Dropping the items gives back their two references. Only the test's own may remain, so
        // anything above 1 was left by the loop.
        objects.items.clear();
        EXPECT_EQ(member.refs.load(), 1) << c.name;
    }
}

// Value = 3 and Tick reach the object although no object is named, while zz, which it doesn't
// know, becomes a variable. Add(3, 2) then gives 5.
TEST(BasicObjects, UnnamedObjectLendsItsMembers) {
    TestObject global;
    {
        Engine e;
        e.AddObject(u"", &global);
        // Declared names win over the object's members; other undeclared
        // names stay implicit variables.
        EXPECT_EQ(RunMain(e, "Function Main()\n Value = 3\n Tick\n zz = 2\n Main = Add(Value, zz) & \" \" & (Child Is "
                             "Nothing)\nEnd Function\n"),
                  "String 5 True");
        EXPECT_EQ(global.ticks, 1);
        // The script declares its own Add, which must win over the object's; otherwise the result
        // would be 3.
        EXPECT_EQ(RunMain(e, "Function Add(a, b)\n Add = \"mine\"\nEnd Function\nFunction Main()\n Main = Add(1, "
                             "2)\nEnd Function\n"),
                  "String mine");
        // A name called with an argument can't be taken for an implicit variable, so the module is
        // refused when it is compiled.
        EXPECT_EQ(RunMain(e, "Function Main()\n Nowhere 1\nEnd Function\n"), "Error 35 (compile)");
    }
    EXPECT_EQ(global.refs.load(), 1);
}

// The script's own object lends its members to bare names: every statement
// form works on it as it does through the object's name.
TEST(BasicObjects, BareMembersOfTheLendingObjectInEveryForm) {
    // Bare and named forms are mixed on purpose: a value put one way and read the other proves
    // that both reach the same object. The loop row sums the squares 0 + 1 + 4 + 9 = 14, and the
    // computed row writes (1 + 2) * 10 to index 2.
    const ObjectCase cases[] = {
        {"plain put and get, bare", "Value = 5\nMain = Value", "Integer 5"},
        {"plain put and get, explicit", "Host.Value = 5\nMain = Host.Value", "Integer 5"},
        {"indexed put and get, bare", "Zone(2) = 40\nMain = Zone(2)", "Integer 40"},
        {"indexed put and get, explicit", "Host.Zone(2) = 40\nMain = Host.Zone(2)", "Integer 40"},
        {"bare put read explicitly", "Zone(1) = \"a\"\nMain = Host.Zone(1)", "String a"},
        {"explicit put read bare", "Host.Zone(3) = 7.5\nMain = Zone(3)", "Double 7.5"},
        {"bare and through a variable, mixed",
         "Dim g\nSet g = Host\ng.Zone(0) = 1\nZone(0) = Zone(0) + g.Zone(0)\nMain = Zone(0)", "Integer 2"},
        {"index and value computed", "Dim i\ni = 1\nZone(i + 1) = Host.Add(i, 2) * 10\nMain = Zone(2)", "Long 30"},
        {"Let keyword on the bare form", "Let Zone(2) = 9\nMain = Zone(2)", "Integer 9"},
        {"bare indexed put inside a loop",
         "Dim i\nFor i = 0 To 3\n Zone(i) = i * i\nNext\nMain = Zone(0) + Zone(1) + Zone(2) + Zone(3)", "Integer 14"},
        {"the object's refusal reaches the script", "Zone(9) = 1", "Error 9"},
        {"the refusal can be trapped", "On Error Resume Next\nZone(9) = 1\nMain = Err.Number", "Long 9"},
        {"wrong argument count", "Zone(1, 2) = 3", "Error 450"},
    };
    for (const auto& c : cases) {
        TestObject host;
        {
            Engine e;
            // The same object is registered twice, so the engine has to give back the references
            // of both entries before the count is 1 again.
            e.AddObject(u"", &host);
            e.AddObject(u"Host", &host);
            EXPECT_EQ(RunMain(e, std::string("Function Main()\n") + c.body + "\nEnd Function\n"), c.expected) << c.name;
        }
        EXPECT_EQ(host.refs.load(), 1) << c.name;
    }
}

// The endings cover a plain loop, a For whose step of 0 never moves, While, a backward GoTo and
// unbounded recursion, since each repeats by a different route and all must notice the request.
TEST(BasicObjects, StopRequestEndsARunawayLoop) {
    const char* loops[] = {
        "Sub Main()\n Do\n  Host.Tick\n Loop\nEnd Sub\n",
        "Sub Main()\n Dim i\n For i = 1 To 2 Step 0\n  Host.Tick\n Next\nEnd Sub\n",
        "Sub Main()\n While True: Host.Tick: Wend\nEnd Sub\n",
        "Sub Main()\n Again:\n Host.Tick\n GoTo Again\nEnd Sub\n",
        "Sub Main()\n Host.Tick\n Main\nEnd Sub\n",
    };
    for (const char* text : loops) {
        TestObject host;
        Engine e;
        host.onTick = [&] {
            // The request is made from inside a host call, on the thread that runs the script. The
            // count must then stay at exactly 100, so the script may not come round to another
            // Tick.
            if (host.ticks == 100) e.RequestStop();
        };
        e.AddObject(u"Host", &host);
        ASSERT_TRUE(e.Compile(plat::FromUtf8(text))) << text;
        EXPECT_FALSE(e.Run(u"Main")) << text;
        EXPECT_TRUE(e.LastError().stopped) << text;
        EXPECT_EQ(e.LastError().number, 18) << text;
        EXPECT_EQ(host.ticks, 100) << text;
        // The next run starts without the old request.
        host.onTick = nullptr;
        host.ticks = 0;
        // Running a short module on the same engine proves that the stop request was used up and
        // doesn't end the next run.
        ASSERT_TRUE(e.Compile(u"Sub Main()\n Host.Tick\nEnd Sub\n"));
        EXPECT_TRUE(e.Run(u"Main"));
    }
}

// The host's run check is called on the running script's thread, in a loop
// without any host call too, no more often than its interval; it may stop
// the run. Removed, it is called no more.
namespace runcheck {
// Check takes no arguments, so the engine and what it observes are kept in globals. The test sets
// the pointer before the run and clears it before the engine goes away.
Engine* g_engine = nullptr;
std::atomic<int> g_calls{0};
std::atomic<bool> g_onOtherThread{false};
// Written by the runner thread before it installs the check, so Check always compares with a value
// already set.
std::thread::id g_runner;
std::chrono::steady_clock::time_point g_first, g_last;
void Check() {
    if (std::this_thread::get_id() != g_runner) g_onOtherThread = true;
    const auto now = std::chrono::steady_clock::now();
    // The old count is compared, so only the first call sets g_first, while g_last moves with
    // every call.
    if (g_calls++ == 0) g_first = now;
    g_last = now;
    // The fourth call ends the loop, which has no other way out.
    if (g_calls == 4 && g_engine) g_engine->RequestStop();
}
}  // namespace runcheck

TEST(BasicObjects, TheRunCheckLooksFromTheRunningThreadAndMayStopTheRun) {
    TestObject host;  // outlives the engine, which holds it
    Engine e;
    runcheck::g_engine = &e;
    runcheck::g_calls = 0;
    // The loop makes no host call, so the check can only come from the engine's own execution of
    // instructions.
    ASSERT_TRUE(e.Compile(u"Sub Main()\n Dim i As Long\n Do\n  i = i + 1\n Loop\nEnd Sub\n"));
    std::thread runner([&] {
        runcheck::g_runner = std::this_thread::get_id();
        plat::basic::SetRunCheck(&runcheck::Check, 50);
        EXPECT_FALSE(e.Run(u"Main"));
        EXPECT_TRUE(e.LastError().stopped);
        // Removed once the run has ended; the second half of the test depends on no check being
        // installed.
        plat::basic::SetRunCheck(nullptr, 0);
    });
    // After the join the globals written by the runner can be read here without a race.
    runner.join();
    EXPECT_EQ(runcheck::g_calls.load(), 4);
    EXPECT_FALSE(runcheck::g_onOtherThread.load());
    // Four calls at least 50 ms apart (less the coarse clock's tick).
    EXPECT_GE(runcheck::g_last - runcheck::g_first, std::chrono::milliseconds(3 * 40));

    // Long enough for several checks, were one still installed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // With no check left to stop it, this hook ends the run after 200 ms, time enough for about
    // four calls at the old interval.
    host.onTick = [&] {
        if (std::chrono::steady_clock::now() >= end) e.RequestStop();
    };
    e.AddObject(u"Host", &host);
    ASSERT_TRUE(e.Compile(u"Sub Main()\n Do: Host.Tick: Loop\nEnd Sub\n"));
    EXPECT_FALSE(e.Run(u"Main"));
    EXPECT_EQ(runcheck::g_calls.load(), 4);
    runcheck::g_engine = nullptr;
}

// A nested Run is allowed while Main waits in Tick, but Compile is refused because it would
// replace the module in use. Main then goes on and gets Helper() + 1 = 6.
TEST(BasicObjects, HostCallbackIntoTheRunningEngine) {
    TestObject host;
    Engine e;
    // The starting values are the opposite of what is expected, so the test fails if the hook
    // never runs.
    bool compiled = true, nestedOk = false;
    Value nested;
    host.onTick = [&] {
        // Acts on the first tick alone, so that a later call can't overwrite the results.
        if (host.ticks != 1) return;
        nestedOk = e.Run(u"Helper", &nested);
        compiled = e.Compile(u"Sub Other()\nEnd Sub\n");
    };
    e.AddObject(u"Host", &host);
    ASSERT_TRUE(e.Compile(u"Function Helper()\n Helper = 5\nEnd Function\nFunction Main()\n Host.Tick\n Main = "
                          u"Helper() + 1\nEnd Function\n"));
    Value r;
    ASSERT_TRUE(e.Run(u"Main", &r));
    EXPECT_TRUE(nestedOk);
    EXPECT_EQ(Describe(nested), "Integer 5");
    EXPECT_FALSE(compiled);  // refused: the module is running
    EXPECT_EQ(Describe(r), "Integer 6");
}

// A host object that runs the script again from its method nests dispatch
// loops on the machine stack: the stack budget ends that with "Out of stack
// space" in the innermost run, never with a crash, and the runs outside it
// go on.
TEST(BasicObjects, ReentryThroughTheHostIsOutOfStackSpace) {
    TestObject host;
    Engine e;
    int depth = 0, deepest = 0;
    LONG failed = 0;
    host.onTick = [&] {
        deepest = std::max(deepest, ++depth);
        // Runs unwind from the inside out, so the first failure seen is that of the innermost run.
        // The hook then returns normally, and the run around it finishes with success.
        if (!e.Run(u"Main") && failed == 0) failed = e.LastError().number;
        --depth;
    };
    e.AddObject(u"Host", &host);
    ASSERT_TRUE(e.Compile(u"Function Main()\n Host.Tick\n Main = 1\nEnd Function\n"));
    Value r;
    ASSERT_TRUE(e.Run(u"Main", &r));
    EXPECT_EQ(Describe(r), "Integer 1");
    EXPECT_EQ(failed, 28);
    // Shows that nesting did take place; a refusal of the very first nested run would leave this
    // at 1.
    EXPECT_GT(deepest, 1);
    EXPECT_EQ(depth, 0);
    // The engine is whole after it.
    host.onTick = nullptr;
    // The same module must run again without a hook, so no used-up stack budget is left behind.
    ASSERT_TRUE(e.Run(u"Main", &r));
}

TEST(BasicObjects, StopRequestFromAnotherThread) {
    TestObject host;
    Engine e;
    std::promise<void> running;
    host.onTick = [&] {
        // Only on the first tick, because setting a promise a second time throws.
        if (host.ticks == 1) running.set_value();
    };
    e.AddObject(u"Host", &host);
    ASSERT_TRUE(e.Compile(u"Sub Main()\n Do: Host.Tick: Loop\nEnd Sub\n"));
    bool ok = true;
    std::thread runner([&] { ok = e.Run(u"Main"); });
    // Waits until the script is known to be running. A request made before the run began could be
    // dropped at its start, and the loop would then never end.
    running.get_future().wait();
    e.RequestStop();
    // Joined before ok and the last error are read, since the runner thread writes them.
    runner.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(e.LastError().stopped);
}

}  // namespace
