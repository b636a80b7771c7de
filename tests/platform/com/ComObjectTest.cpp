// COM objects end to end: initialisation counts, the class registry,
// an IDispatch with named arguments, a connection point firing to two
// sinks, and VARIANT ownership rules.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Drives the platform's COM layer through a small automation object and checks return codes,
// reference counts and who frees what. The fixture initialises COM and registers a factory, so a
// test reaches the counter through CoCreateInstance, the path a client takes. A call to Invoke
// that changes the count goes through SetCount, which fires the connection point, and the sinks
// record the new value they are handed. Sinks live on the test's stack and count references
// without deleting themselves, so a count back at 1 shows that outside references were returned.
// The VARIANT tests at the end need neither the fixture nor the counter.
DEFINE_GUID(CLSID_TestCounter, 0x5A1F0001, 0x1111, 0x2222, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);
DEFINE_GUID(DIID_TestEvents, 0x5A1F0002, 0x1111, 0x2222, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

constexpr DISPID kDispCount = 1;
constexpr DISPID kDispAdd = 2;
constexpr DISPID kDispOnChanged = 10;

// A counter object: property Count, method Add(step, [times]) and an event
// OnChanged(newCount) on DIID_TestEvents.
class Counter final : public IDispatch, public IConnectionPointContainer {
public:
    // The connection point is declared last, so the reference count is already built when it
    // receives the address of its owner.
    Counter() : m_events(this, DIID_TestEvents) {}

    // IUnknown and IDispatch give the same pointer, because a cast straight to IUnknown would be
    // ambiguous between the two bases. The container interface is a different subobject with its
    // own address, so it needs its own cast. On failure the output is null and no reference is
    // taken.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch)
            *ppv = static_cast<IDispatch*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because m_ref no longer exists once the object has deleted
        // itself.
        const ULONG n = m_ref.Release();
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // The first name is the member and later ones are its parameters, so "times" and "step" are
    // accepted only past index 0. Parameter ids are zero-based positions and are separate from
    // member ids: "times" gives 1, the same number as kDispCount. An unknown name does not stop
    // the loop; the other ids are still filled in and the call returns DISP_E_UNKNOWNNAME.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            const std::u16string_view n(names[i]);
            if (plat::CompareNoCase(n, u"Count") == 0)
                ids[i] = kDispCount;
            else if (plat::CompareNoCase(n, u"Add") == 0)
                ids[i] = kDispAdd;
            else if (i > 0 && plat::CompareNoCase(n, u"times") == 0)
                ids[i] = 1;
            else if (i > 0 && plat::CompareNoCase(n, u"step") == 0)
                ids[i] = 0;
            else
                ids[i] = DISPID_UNKNOWN, hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO* excep,
                        UINT* argErr) override {
        if (id == kDispCount && (flags & DISPATCH_PROPERTYGET)) {
            if (result) {
                // VariantInit overwrites without freeing, so the caller must pass a variant that
                // owns nothing.
                VariantInit(result);
                result->vt = VT_I4;
                result->lVal = m_count;
            }
            return S_OK;
        }
        if (id == kDispCount && (flags & DISPATCH_PROPERTYPUT)) {
            // By Automation convention the new value of a put is a named argument with the id
            // DISPID_PROPERTYPUT, so a plain positional value is refused here.
            if (p->cNamedArgs != 1 || p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTOPTIONAL;
            VARIANT v;
            VariantInit(&v);
            // The value is converted before anything is stored, so a bad one leaves the count
            // alone and fires no event. The position reported is 0 because the value is the sole
            // argument.
            if (FAILED(VariantChangeType(&v, &p->rgvarg[0], 0, VT_I4))) {
                if (argErr) *argErr = 0;
                return DISP_E_TYPEMISMATCH;
            }
            SetCount(v.lVal);
            return S_OK;
        }
        if (id == kDispAdd && (flags & DISPATCH_METHOD)) {
            // Positional arguments come last-first after the named ones.
            const VARIANT* step = nullptr;
            const VARIANT* times = nullptr;
            // rgvarg holds the named arguments first and then the positional ones in reverse. For
            // Add(5, times:=3), cArgs is 2 and cNamedArgs is 1: the named loop takes times from
            // rgvarg[0], then k = 0 reads index 2 - 1 - 0 = 1 and finds step. For a plain Add(5,
            // 3), k = 0 reads index 1, the 5, and k = 1 reads index 0, the 3.
            const UINT positional = p->cArgs - p->cNamedArgs;
            for (UINT i = 0; i < p->cNamedArgs; ++i) (p->rgdispidNamedArgs[i] == 0 ? step : times) = &p->rgvarg[i];
            for (UINT k = 0; k < positional; ++k) {
                const VARIANT* arg = &p->rgvarg[p->cArgs - 1 - k];
                (k == 0 ? step : times) = arg;
            }
            // The step is required, while a missing times falls back to 1 below.
            if (!step) return DISP_E_PARAMNOTOPTIONAL;
            VARIANT s, t;
            VariantInit(&s);
            VariantInit(&t);
            if (FAILED(VariantChangeType(&s, step, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
            t.vt = VT_I4;
            t.lVal = 1;
            if (times && FAILED(VariantChangeType(&t, times, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
            // A negative step is an error of the method itself, so it travels as DISP_E_EXCEPTION
            // with the details in EXCEPINFO. The caller owns the description string and must free
            // it. Returning here keeps the count unchanged and the sinks silent.
            if (s.lVal < 0) {
                if (excep) {
                    *excep = EXCEPINFO{};
                    excep->bstrDescription = SysAllocString(u"negative step");
                    excep->scode = E_INVALIDARG;
                }
                return DISP_E_EXCEPTION;
            }
            SetCount(m_count + s.lVal * t.lVal);
            return S_OK;
        }
        // A known id with the wrong flag also ends up here, as does DISPID_VALUE, which is why a
        // counter cannot be converted to a number through a default property.
        return DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        plat::ConnectionPoint* points[] = {&m_events};
        return plat::EnumConnectionPointsOf(points, 1, ppEnum);
    }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        plat::ConnectionPoint* points[] = {&m_events};
        return plat::FindConnectionPointIn(points, 1, riid, ppCP);
    }

private:
    // Private, so the counter can't be put on the stack or deleted from outside; Release is the
    // one way to destroy it.
    ~Counter() = default;
    // The count is stored before the event fires, so a sink that reads Count from its handler gets
    // the new value. The event is sent even if the value is the same as before. The argument lives
    // on this stack frame, so a sink must copy what it wants to keep; a VT_I4 owns nothing and
    // needs no clearing.
    void SetCount(LONG value) {
        m_count = value;
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = value;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        m_events.Fire(kDispOnChanged, &params);
    }
    plat::RefCount m_ref;
    LONG m_count = 0;
    plat::ConnectionPoint m_events;
};

// An event sink that records what it was told.
class Sink final : public IDispatch {
public:
    // An event interface of this kind is called through IDispatch::Invoke, so a request for
    // DIID_TestEvents is answered with the plain IDispatch pointer.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_TestEvents) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Doesn't delete at zero, since the test owns the sink as a local variable.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        EXPECT_EQ(id, kDispOnChanged);
        EXPECT_EQ(flags, DISPATCH_METHOD);
        EXPECT_EQ(p->cArgs, 1u);
        // Reading lVal without looking at vt relies on SetCount sending a VT_I4.
        seen.push_back(p->rgvarg[0].lVal);
        return S_OK;
    }
    // Starts at 1 for the test's own hold. A value of 2 therefore means one outside reference, and
    // 1 means none is left.
    std::atomic<ULONG> refs{1};
    std::vector<LONG> seen;
};

// Gives each test an initialised thread and a registered counter class. Teardown removes the class
// before it gives back the initialisation, the reverse of the setup order.
class ComTest : public ::testing::Test {
protected:
    void SetUp() override {
        // S_OK, not S_FALSE, is demanded: S_FALSE would mean an earlier test on this thread left
        // an initialisation unbalanced.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        plat::RegisterComClass(CLSID_TestCounter, u"Test.Counter.1", [](REFIID riid, void** ppv) {
            // A new counter starts with one reference, which belongs to this factory.
            // QueryInterface adds the caller's, and Release then drops the factory's. If the
            // interface is refused, that same Release takes the count to zero and destroys the
            // object, so nothing leaks.
            Counter* c = new Counter;
            const HRESULT hr = c->QueryInterface(riid, ppv);
            c->Release();
            return hr;
        });
    }
    void TearDown() override {
        plat::UnregisterComClass(CLSID_TestCounter);
        CoUninitialize();
    }

    // A failed creation is recorded but doesn't stop the test here, so the caller may get an empty
    // pointer back.
    CComPtr<IDispatch> Create() {
        CComPtr<IDispatch> d;
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&d)),
                  S_OK);
        return d;
    }
};

TEST_F(ComTest, InitialisationIsCountedPerThread) {
    // Asking again for the same mode succeeds with S_FALSE and counts, while asking for another
    // mode is refused and does not. With the fixture's own call the count is therefore 2. The
    // CoUninitialize below balances the second call, and TearDown balances the first.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(plat::ComInitCount(), 2);
    CoUninitialize();
    // Initialisation belongs to a thread: this one starts without any, although the main thread is
    // initialised and the class is registered.
    std::thread([] {
        void* p = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, &p), CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
}

TEST_F(ComTest, RegistryByClsidAndProgId) {
    CLSID clsid;
    // The ProgID was registered as "Test.Counter.1", so this lookup must ignore case.
    ASSERT_EQ(CLSIDFromProgID(u"test.counter.1", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestCounter));
    // CLSIDFromString takes a ProgID as well when the text has no braces.
    ASSERT_EQ(CLSIDFromString(u"Test.Counter.1", &clsid), S_OK);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCounter, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Test.Counter.1");
    CoTaskMemFree(progId);

    EXPECT_EQ(CLSIDFromProgID(u"Test.Missing", &clsid), CO_E_CLASSSTRING);
    // Starts as a non-null value so that the check below proves the failed call cleared it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(DIID_TestEvents, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
    CComPtr<IDispatch> outer = Create();
    // The registered factory has no parameter for an outer object, so a non-null outer must be
    // turned down.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, outer, CLSCTX_ALL, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    // Here the class is found and a counter is made, but it has no such interface; the factory's
    // own error must reach the caller.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ITypeInfo, &p), E_NOINTERFACE);
}

TEST_F(ComTest, DispatchNamedArgumentsPropertyPutAndExceptions) {
    CComPtr<IDispatch> d = Create();
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"add"), const_cast<LPOLESTR>(u"times")};
    DISPID ids[2];
    ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 2, 0x0409, ids), S_OK);
    EXPECT_EQ(ids[0], kDispAdd);

    // Add(5, times:=3): the named argument first in rgvarg.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    // The arguments are a string and a 16-bit integer on purpose, so that Add has to convert both
    // to VT_I4.
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(u"3");
    args[1].vt = VT_I2;
    args[1].iVal = 5;
    // ids[1] is the position of "times" in Add, which is 1, and not a member id.
    DISPID named[] = {ids[1]};
    // The total of 2 includes the named argument.
    DISPPARAMS p{args, named, 2, 1};
    ASSERT_EQ(d->Invoke(kDispAdd, IID_NULL, 0x0409, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
    // Arguments stay the caller's after Invoke, so the string is freed here. The other one is a
    // plain integer.
    VariantClear(&args[0]);

    CComVariant count;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(d->Invoke(kDispCount, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none, &count, nullptr, nullptr), S_OK);
    EXPECT_EQ(count.vt, VT_I4);
    // The count starts at 0, so 0 + 5 * 3 = 15.
    EXPECT_EQ(count.lVal, 15);

    // A put names its value DISPID_PROPERTYPUT; a bad value reports its position.
    CComVariant value(u"abc");
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS pp{&value, &put, 1, 1};
    // Any value but 0 would do; it shows that Invoke really wrote the position.
    UINT argErr = 99;
    EXPECT_EQ(d->Invoke(kDispCount, IID_NULL, 0x0409, DISPATCH_PROPERTYPUT, &pp, nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);

    VARIANT neg;
    VariantInit(&neg);
    neg.vt = VT_I4;
    neg.lVal = -1;
    DISPPARAMS np{&neg, nullptr, 1, 0};
    EXCEPINFO ei{};
    EXPECT_EQ(d->Invoke(kDispAdd, IID_NULL, 0x0409, DISPATCH_METHOD, &np, nullptr, &ei, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(plat::BstrView(ei.bstrDescription), u"negative step");
    SysFreeString(ei.bstrDescription);

    // The default value of an object is reached through VariantChangeType.
    CComVariant obj(static_cast<IDispatch*>(d));
    EXPECT_EQ(obj.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);  // Counter has no DISPID_VALUE
}

// The snapshot enumerators of connections and of points: Next, Skip, Reset
// and Clone walk what was there when they were made, and every reference
// they hand out or keep is given back.
TEST_F(ComTest, EnumeratorsWalkASnapshotAndBalanceReferences) {
    CComPtr<IDispatch> d = Create();
    // COM offers no way to read a count directly, so this adds a reference and takes the result of
    // giving it back, which is the count as it stood.
    const auto refsOf = [](IUnknown* u) {
        u->AddRef();
        return u->Release();
    };
    const ULONG baseline = refsOf(d);
    CComPtr<IConnectionPointContainer> cpc;
    ASSERT_EQ(d.QueryInterface(IID_IConnectionPointContainer, &cpc), S_OK);
    {
        CComPtr<IEnumConnectionPoints> points;
        ASSERT_EQ(cpc->EnumConnectionPoints(&points), S_OK);
        void* same = nullptr;
        ASSERT_EQ(points->QueryInterface(IID_IEnumConnectionPoints, &same), S_OK);
        // QueryInterface added a reference to the enumerator, and this hands it back through the
        // raw pointer.
        static_cast<IUnknown*>(same)->Release();
        EXPECT_EQ(points->QueryInterface(IID_IEnumConnections, &same), E_NOINTERFACE);
        EXPECT_EQ(same, nullptr);
        IConnectionPoint* cp[2] = {};
        ULONG fetched = 9;
        // Two are asked for and one exists, so the call gives S_FALSE and fetched tells how many
        // entries of cp are valid. Each pointer handed out carries a reference that the caller
        // must release.
        ASSERT_EQ(points->Next(2, cp, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 1u);
        IID iid{};
        ASSERT_EQ(cp[0]->GetConnectionInterface(&iid), S_OK);
        EXPECT_EQ(iid, DIID_TestEvents);
        cp[0]->Release();
        EXPECT_EQ(points->Next(1, cp, nullptr), S_FALSE);  // at the end
        CComPtr<IEnumConnectionPoints> clone;
        ASSERT_EQ(points->Reset(), S_OK);
        ASSERT_EQ(points->Clone(&clone), S_OK);
        EXPECT_EQ(points->Skip(1), S_FALSE);
        ASSERT_EQ(clone->Next(1, cp, nullptr), S_OK);  // the clone starts where the original was
        cp[0]->Release();
    }
    CComPtr<IConnectionPoint> cp;
    ASSERT_EQ(cpc->FindConnectionPoint(DIID_TestEvents, &cp), S_OK);
    Sink a, b;
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(cp->Advise(&a, &ca), S_OK);
    ASSERT_EQ(cp->Advise(&b, &cb), S_OK);
    {
        // The enumerator and its clone hold references to the sinks, so they live in this block
        // and are gone before the counts are checked after it.
        CComPtr<IEnumConnections> en;
        ASSERT_EQ(cp->EnumConnections(&en), S_OK);
        ASSERT_EQ(cp->Unadvise(ca), S_OK);  // the snapshot keeps its own reference
        // One reference is the test's own and the other is the snapshot's. The one held by the
        // connection went with Unadvise.
        EXPECT_EQ(a.refs, 2u);
        // Skipping past the first sink puts the clone at the second, so its first entry has the
        // cookie cb.
        ASSERT_EQ(en->Skip(1), S_OK);
        CComPtr<IEnumConnections> clone;
        ASSERT_EQ(en->Clone(&clone), S_OK);
        CONNECTDATA cd{};
        ASSERT_EQ(clone->Next(1, &cd, nullptr), S_OK);
        EXPECT_EQ(cd.dwCookie, cb);
        cd.pUnk->Release();
        ASSERT_EQ(en->Reset(), S_OK);
        ASSERT_EQ(en->Next(1, &cd, nullptr), S_OK);
        // The snapshot still lists the first sink under its old cookie, although it has been
        // disconnected since.
        EXPECT_EQ(cd.dwCookie, ca);
        cd.pUnk->Release();
        EXPECT_EQ(en->Next(2, &cd, nullptr), E_POINTER);  // more than one wants a count
    }
    EXPECT_EQ(a.refs, 1u);
    ASSERT_EQ(cp->Unadvise(cb), S_OK);
    EXPECT_EQ(b.refs, 1u);
    // Both pointers are released by hand, because references they hold on the counter would
    // otherwise show up in the comparison with the baseline.
    cp.Release();
    cpc.Release();
    EXPECT_EQ(refsOf(d), baseline);
}

TEST_F(ComTest, ConnectionPointFiresToEverySinkUntilUnadvised) {
    CComPtr<IDispatch> d = Create();
    CComPtr<IConnectionPointContainer> cpc;
    ASSERT_EQ(d.QueryInterface(IID_IConnectionPointContainer, &cpc), S_OK);
    CComPtr<IConnectionPoint> cp;
    ASSERT_EQ(cpc->FindConnectionPoint(DIID_TestEvents, &cp), S_OK);
    CComPtr<IConnectionPoint> none;
    // The counter implements IDispatch, but it is not an event interface it fires, so there is no
    // connection point for it.
    EXPECT_EQ(cpc->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);

    Sink a, b;
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(cp->Advise(&a, &ca), S_OK);
    ASSERT_EQ(cp->Advise(&b, &cb), S_OK);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(a.refs, 2u);

    CComPtr<IEnumConnections> en;
    ASSERT_EQ(cp->EnumConnections(&en), S_OK);
    CONNECTDATA cd[3];
    ULONG fetched = 0;
    // Three are asked for and two are connected, hence S_FALSE with fetched at 2. Only those two
    // entries are filled, so the loop releases no more than that.
    EXPECT_EQ(en->Next(3, cd, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) cd[i].pUnk->Release();
    // The snapshot keeps its own references to the sinks; left open, it would hold a.refs at 2 in
    // the check further down.
    en.Release();

    VARIANT step;
    VariantInit(&step);
    step.vt = VT_I4;
    step.lVal = 2;
    DISPPARAMS p{&step, nullptr, 1, 0};
    ASSERT_EQ(d->Invoke(kDispAdd, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(cp->Unadvise(ca), S_OK);
    EXPECT_EQ(cp->Unadvise(ca), CONNECT_E_NOCONNECTION);
    // The count goes from 2 to 4. The first sink was disconnected in between, so it has seen 2
    // alone, while the second has seen 2 and 4.
    ASSERT_EQ(d->Invoke(kDispAdd, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(a.seen, (std::vector<LONG>{2}));
    EXPECT_EQ(b.seen, (std::vector<LONG>{2, 4}));
    EXPECT_EQ(a.refs, 1u);
    ASSERT_EQ(cp->Unadvise(cb), S_OK);
    EXPECT_EQ(b.refs, 1u);

    IUnknown* notASink = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&notASink)),
        S_OK);
    DWORD cookie;
    // The counter answers IDispatch, so it can be connected; a null sink cannot.
    EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
    notASink->Release();
}

TEST(VariantLifetime, CopyIsDeepAndChangeTypeWorksInPlace) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"12,5");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Different pointers show that the string itself was copied, so each variant must be cleared
    // separately.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(plat::BstrView(b.bstrVal), u"12,5");
    // In place, with the source freed once.
    ASSERT_EQ(VariantChangeTypeEx(&b, &b, 0x0407, 0, VT_R8), S_OK);
    EXPECT_EQ(b.vt, VT_R8);
    EXPECT_EQ(b.dblVal, 12.5);
    // A failed conversion leaves the destination as it was.
    EXPECT_EQ(VariantChangeTypeEx(&a, &a, 0x0409, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(a.vt, VT_BSTR);

    // By-reference values are read through.
    LONG target = 7;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &target;
    // The copy follows the pointer and drops VT_BYREF, so b holds its own 7 and no longer depends
    // on target.
    ASSERT_EQ(VariantCopyInd(&b, &ref), S_OK);
    EXPECT_EQ(b.vt, VT_I4);
    EXPECT_EQ(b.lVal, 7);
    ASSERT_EQ(VariantChangeType(&b, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(plat::BstrView(b.bstrVal), u"7");
    VariantClear(&b);

    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x7F;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&b, &bad), DISP_E_BADVARTYPE);
    // A type code that is not valid gives DISP_E_BADVARTYPE, unlike the valid but unreachable
    // VT_DISPATCH above, which gives DISP_E_TYPEMISMATCH.
    EXPECT_EQ(VariantChangeType(&b, &a, 0, 0x7F), DISP_E_BADVARTYPE);
    VariantClear(&a);
}

// Values held inside the record are copied as its bytes; a destination that
// held a string or an object gives it up first, whichever side is plain.
TEST(VariantLifetime, PlainCopiesKeepEveryByteAndFreeWhatTheDestinationHeld) {
    DECIMAL d{};
    d.scale = 2;
    d.sign = DECIMAL_NEG;
    d.Hi32 = 7;
    d.Lo64 = 0x1122334455667788ull;
    VARIANT decimal{};
    std::memcpy(static_cast<void*>(&decimal), &d, sizeof d);
    // A DECIMAL covers the whole record including the type field, so vt must be set after the
    // bytes are copied or memcpy would overwrite it.
    decimal.vt = VT_DECIMAL;
    VARIANT real{};
    real.vt = VT_R8;
    real.dblVal = -2.5;
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"held");
    // Three sources against two kinds of destination give six copies, covering plain and owning
    // values on either side.
    for (const VARIANT* source : {&decimal, &real, &text}) {
        for (bool destinationHeldText : {false, true}) {
            VARIANT to;
            VariantInit(&to);
            if (destinationHeldText) {
                to.vt = VT_BSTR;
                to.bstrVal = SysAllocString(u"old text");
            } else {
                to.vt = VT_I4;
                to.lVal = 9;
            }
            ASSERT_EQ(S_OK, VariantCopy(&to, source));
            ASSERT_EQ(source->vt, to.vt);
            // A copied string has a new pointer, so its text is compared; the other records must
            // match byte for byte.
            if (source->vt == VT_BSTR)
                EXPECT_EQ(plat::BstrView(to.bstrVal), u"held");
            else
                EXPECT_EQ(0, std::memcmp(&to, source, sizeof(VARIANT)));
            EXPECT_EQ(S_OK, VariantClear(&to));
            EXPECT_EQ(VT_EMPTY, to.vt);
        }
    }
    // One clear is enough for the source, since the copies were separate strings and were freed
    // inside the loop.
    VariantClear(&text);
}

TEST(VariantLifetime, DefaultPropertyIsReadUnlessNoValueProp) {
    // A dispatch object with nothing but a default value, the text "2.5". It lives on the stack,
    // so Release only counts.
    class Valued final : public IDispatch {
    public:
        STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override { return --refs; }
        STDMETHODIMP GetTypeInfoCount(UINT* n) override {
            *n = 0;
            return S_OK;
        }
        STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) override {
            if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
            r->vt = VT_BSTR;
            r->bstrVal = SysAllocString(u"2.5");
            return S_OK;
        }
        ULONG refs = 1;
    } obj;
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = VT_DISPATCH;
    // The pointer is stored without AddRef, so src must not be cleared: that would release a
    // reference it never took.
    src.pdispVal = &obj;
    // Two steps are needed: the default property is read as the string "2.5", and that string is
    // then converted to a double.
    ASSERT_EQ(VariantChangeTypeEx(&dst, &src, 0x0409, 0, VT_R8), S_OK);
    EXPECT_EQ(dst.dblVal, 2.5);
    ASSERT_EQ(VariantChangeTypeEx(&dst, &src, 0x0409, 0, VT_I4), S_OK);
    EXPECT_EQ(dst.lVal, 2);  // half to even
    // The flag forbids reading the default property, which leaves no way from an object to a
    // number.
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, 0x0409, VARIANT_NOVALUEPROP, VT_R8), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(obj.refs, 1u);
}

TEST(VariantConversions, EdgesBeyondTheTable) {
    struct Case {
        const char16_t* text;
        LCID lcid;
        VARTYPE to;
        HRESULT hr;
        // Null when the conversion is meant to fail, and then no text is compared.
        const char* expected;  // as en-US text
    };
    // Several rows sit on a limit and one step past it. The largest DECIMAL is 2^96 - 1, so adding
    // one overflows. The largest currency value is (2^63 - 1) / 10000, which ends in .5807. A
    // DECIMAL keeps at most 28 decimal places, so the 29-place text ending in 15 is rounded to one
    // ending in 2. The text "&H" has a prefix without digits and "(5" is never closed, so both are
    // mismatches and not zero or five.
    const Case cases[] = {
        {u"79228162514264337593543950335", 0x0409, VT_DECIMAL, S_OK, "79228162514264337593543950335"},
        {u"79228162514264337593543950336", 0x0409, VT_DECIMAL, DISP_E_OVERFLOW, nullptr},
        {u"0.00000000000000000000000000015", 0x0409, VT_DECIMAL, S_OK, "0.0000000000000000000000000002"},
        {u"922337203685477.5807", 0x0409, VT_CY, S_OK, "922337203685477.5807"},
        {u"922337203685477.5808", 0x0409, VT_CY, DISP_E_OVERFLOW, nullptr},
        {u"18446744073709551615", 0x0409, VT_UI8, S_OK, "18446744073709551615"},
        {u"1e400", 0x0409, VT_R8, DISP_E_OVERFLOW, nullptr},
        {u"&H", 0x0409, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {u"(5", 0x0409, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {u"12 \u20ac", 0x0407, VT_I4, S_OK, "12"},
        {u"1\u00a0234,5", 0x040C, VT_R8, S_OK, "1234.5"},
        {u"Vrai", 0x040C, VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
        {u"5", 0x0413, VT_I4, E_INVALIDARG, nullptr},  // a locale without tables
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.text));
        VARIANT src, dst;
        VariantInit(&src);
        VariantInit(&dst);
        src.vt = VT_BSTR;
        src.bstrVal = SysAllocString(c.text);
        EXPECT_EQ(VariantChangeTypeEx(&dst, &src, c.lcid, 0, c.to), c.hr);
        if (c.expected) {
            // The result is always printed under 0x0409, whichever locale read it, so the expected
            // column has one notation.
            EXPECT_EQ(plat::ToUtf8(plat::VariantToText(dst, 0x0409)), c.expected);
        }
        VariantClear(&src);
        // Also correct after a failure, because dst is then still the empty variant it began as.
        VariantClear(&dst);
    }
    BSTR text = nullptr;
    // A date counts days from 30 December 1899, with the time as the fraction: 37623 is 2 January
    // 2003 and .5 is noon.
    ASSERT_EQ(VarBstrFromDate(37623.5, 0x0407, 0, &text), S_OK);
    EXPECT_EQ(plat::BstrView(text), u"02.01.2003 12:00:00");
    SysFreeString(text);
    EXPECT_EQ(VarBstrFromDate(1e7, 0x0409, 0, &text), E_INVALIDARG);
    EXPECT_EQ(VarI4FromStr(nullptr, 0x0409, 0, nullptr), E_INVALIDARG);
}

}  // namespace
