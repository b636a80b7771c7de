// CCmdTarget and dispatch maps driven through IDispatch as a script drives
// them; the type information generated from the map.
#include "platform/platform.h"

#include "tests/platform/com/AutomationSample.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

// Runs automation calls against CSampleAuto and compares HRESULTs, results and side effects with
// expected values, then covers reference counts, generated type information, event sinks and a
// hand-written IDispatch. CallByName resolves a name and hands over to CallById, which builds the
// DISPPARAMS, invokes and clears the arguments. An entry's id is its position in the dispatch map
// unless it names its own, so the map order below has to match SampleDispid in the header.
// Explicit shows both: it has id 100 yet still uses up position 10, which makes Level 11. The
// DispatchTest cases get a new object each, while the plain tests create and release their own.
IMPLEMENT_DYNAMIC(CSampleAuto, CCmdTarget)
IMPLEMENT_DYNAMIC(CSampleDerived, CSampleAuto)

BEGIN_DISPATCH_MAP(CSampleAuto, CCmdTarget)
DISP_FUNCTION(CSampleAuto, "Add", Add, VT_I4, VTS_I4 VTS_I4)
DISP_FUNCTION(CSampleAuto, "Concat", Concat, VT_BSTR, VTS_BSTR VTS_VARIANT)
DISP_FUNCTION(CSampleAuto, "Twice", Twice, VT_EMPTY, VTS_PI4)
DISP_FUNCTION(CSampleAuto, "Append", Append, VT_EMPTY, VTS_PBSTR)
DISP_PROPERTY(CSampleAuto, "Count", m_count, VT_I4)
DISP_PROPERTY_EX(CSampleAuto, "Label", GetLabel, SetLabel, VT_BSTR)
DISP_PROPERTY_PARAM(CSampleAuto, "Item", GetItem, SetItem, VT_R8, VTS_I2)
DISP_PROPERTY_EX(CSampleAuto, "Version", GetVersion, SetNotSupported, VT_I4)
DISP_FUNCTION(CSampleAuto, "Fail", Fail, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CSampleAuto, "Explicit", 100, IsReady, VT_BOOL, VTS_NONE)
DISP_PROPERTY_NOTIFY(CSampleAuto, "Level", m_level, OnLevelChanged, VT_R8)
DISP_FUNCTION(CSampleAuto, "Boom", Boom, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CSampleAuto, "NoMemory", NoMemory, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CSampleAuto, "Echo", Echo, VT_VARIANT, VTS_VARIANT)
DISP_DEFVALUE(CSampleAuto, "Label")
DISP_FUNCTION(CSampleAuto, "Drop", Drop, VT_EMPTY, VTS_NONE)
DISP_PROPERTY(CSampleAuto, "Enabled", m_enabled, VT_BOOL)
END_DISPATCH_MAP()

BEGIN_DISPATCH_MAP(CSampleDerived, CSampleAuto)
DISP_FUNCTION(CSampleDerived, "Extra", Extra, VT_I4, VTS_NONE)
END_DISPATCH_MAP()

HRESULT CallById(IDispatch* disp, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result, UINT* argErr,
                 EXCEPINFO* info) {
    // DISPPARAMS lists arguments last first, so Add(2, 3) travels as {3, 2}. The copy is shallow:
    // both vectors hold the same BSTR pointers, so only one of them may be cleared.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // params points at this local, so it has to stay alive until Invoke returns.
    DISPID put = DISPID_PROPERTYPUT;
    // The new value of a put is the last argument, which the reversal moves to slot 0, where named
    // arguments belong. Item(1) = 9.25 is sent as {9.25, 1} with only the 9.25 named. A put
    // without arguments names nothing, so the callee sees an empty list and can answer
    // DISP_E_BADPARAMCOUNT.
    const bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 && !args.empty();
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), isPut ? &put : nullptr,
                      static_cast<UINT>(reversed.size()), isPut ? 1u : 0u};
    // Gives Invoke somewhere to write the index when the caller does not ask for it.
    UINT dummy = 0;
    HRESULT hr = disp->Invoke(id, IID_NULL, 0, flags, &params, result, info, argErr ? argErr : &dummy);
    // The arguments belong to this function, whatever hr says. Clearing a VT_BYREF variant only
    // empties the variant, so variables that a test passes by reference survive the call.
    for (auto& v : args) VariantClear(&v);
    return hr;
}

// Takes over args on both paths: a failed lookup clears them here, otherwise CallById does.
HRESULT CallByName(IDispatch* disp, const char16_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                   UINT* argErr, EXCEPINFO* info) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) {
        // CallById is not reached on this path, so strings in args would leak without this loop.
        for (auto& v : args) VariantClear(&v);
        return hr;
    }
    return CallById(disp, id, flags, std::move(args), result, argErr, info);
}

VARIANT I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT I2(SHORT v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I2;
    x.iVal = v;
    return x;
}
VARIANT R8(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
// Allocates a BSTR. Passed as an argument to CallByName or CallById it is freed there; kept in a
// local, it is the test's to clear.
VARIANT Str(const char16_t* s) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(s);
    return x;
}
VARIANT Missing() {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_ERROR;
    x.scode = DISP_E_PARAMNOTFOUND;
    return x;
}

namespace {

// "vt:value" of a result, for readable table entries.
std::string Show(const VARIANT& v) {
    switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_I4: return "i4:" + std::to_string(v.lVal);
    // VARIANT_TRUE is -1, so a true result reads "bool:-1" and not "bool:1".
    case VT_BOOL: return "bool:" + std::to_string(v.boolVal);
    // std::to_string prints six decimals, so 2.5 becomes "r8:2.500000"; expected strings have to
    // be spelled that way.
    case VT_R8: return "r8:" + std::to_string(v.dblVal);
    case VT_BSTR: return "bstr:" + plat::ToUtf8(std::u16string(plat::BstrView(v.bstrVal)));
    default: return "vt" + std::to_string(v.vt);
    }
}

// Frees the strings a failed Invoke handed to the caller and zeroes the struct, so one EXCEPINFO
// can serve several calls in a row. SysFreeString accepts null, so an unfilled struct is fine too.
void ClearInfo(EXCEPINFO& e) {
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrHelpFile);
    e = EXCEPINFO{};
}

// The object starts with one reference and GetIDispatch(FALSE) adds none, so disp takes over that
// first reference. The Release in TearDown therefore destroys obj; a test must neither delete obj
// nor release disp without an AddRef of its own.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override { disp = obj->GetIDispatch(FALSE); }
    void TearDown() override { disp->Release(); }
    CSampleAuto* obj = new CSampleAuto;
    IDispatch* disp = nullptr;
};

// One call by name and its expected outcome.
struct Case {
    const char16_t* member;
    WORD flags;
    // A function and not a stored vector, because CallByName clears what it is given; each call
    // builds new variants.
    std::vector<VARIANT> (*args)();
    HRESULT hr;
    // Text as produced by Show; "empty" means the result variant was left untouched.
    const char* result;
    // Index into the reversed argument array, compared only when hr is DISP_E_TYPEMISMATCH. With
    // two arguments the first parameter is index 1 and the second is 0.
    UINT argErr;
};

const Case kCases[] = {
    {u"add", DISPATCH_METHOD,
     [] {
         // Member names are matched without regard to case, here "add" and in the next row "ADD".
         return std::vector{I4(2), I4(3)};
     },
     S_OK, "i4:5", 0},
    {u"ADD", DISPATCH_METHOD | DISPATCH_PROPERTYGET,
     [] {
         // Method and property-get flags together, as a caller sends them that cannot tell a call
         // from a read.
         return std::vector{I4(2), I4(3)};
     },
     S_OK, "i4:5", 0},
    {u"Add", DISPATCH_METHOD,
     [] {
         // Arguments are converted to the declared type: the text "40" and a 16-bit 2 both become
         // LONG, giving 42.
         return std::vector{Str(u"40"), I2(2)};
     },
     S_OK, "i4:42", 0},
    {u"Add", DISPATCH_METHOD,
     [] {
         // "x" is no number. It is the first of two arguments, so after the reversal the error
         // index is 1; the next row has the bad value second and expects 0.
         return std::vector{Str(u"x"), I4(2)};
     },
     DISP_E_TYPEMISMATCH, "empty", 1},
    {u"Add", DISPATCH_METHOD,
     [] {
         return std::vector{I4(2), Str(u"y")};
     },
     DISP_E_TYPEMISMATCH, "empty", 0},
    {u"Add", DISPATCH_METHOD, [] { return std::vector{I4(1)}; }, DISP_E_BADPARAMCOUNT, "empty", 0},
    {u"Add", DISPATCH_METHOD,
     [] {
         return std::vector{I4(1), I4(2), I4(3)};
     },
     DISP_E_BADPARAMCOUNT, "empty", 0},
    {u"Add", DISPATCH_METHOD,
     [] {
         // Both parameters of Add are required, so an omitted marker counts as a type mismatch and
         // is not defaulted.
         return std::vector{Missing(), I4(2)};
     },
     DISP_E_TYPEMISMATCH, "empty", 1},
    {u"Add", DISPATCH_PROPERTYPUT, [] { return std::vector{I4(1)}; }, DISP_E_MEMBERNOTFOUND, "empty", 0},
    {u"Concat", DISPATCH_METHOD, [] { return std::vector{Str(u"a")}; }, S_OK, "bstr:a<none>", 0},
    {u"Concat", DISPATCH_METHOD,
     [] {
         // Passing the marker explicitly gives the same result as leaving the trailing VARIANT
         // out, as in the row before.
         return std::vector{Str(u"a"), Missing()};
     },
     S_OK, "bstr:a<none>", 0},
    {u"Concat", DISPATCH_METHOD,
     [] {
         // The 5 is converted to text for the BSTR parameter, while the 7 arrives as a VARIANT and
         // Concat itself turns it into text: "5" + "7".
         return std::vector{I4(5), I4(7)};
     },
     S_OK, "bstr:57", 0},
    {u"Concat", DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, DISP_E_BADPARAMCOUNT, "empty", 0},
    {u"Count", DISPATCH_PROPERTYGET, [] { return std::vector<VARIANT>{}; }, S_OK, "i4:0", 0},
    {u"Count", DISPATCH_PROPERTYGET, [] { return std::vector{I4(1)}; }, DISP_E_BADPARAMCOUNT, "empty", 0},
    {u"Count", DISPATCH_PROPERTYPUT, [] { return std::vector{Str(u"z")}; }, DISP_E_TYPEMISMATCH, "empty", 0},
    {u"Version", DISPATCH_PROPERTYGET, [] { return std::vector<VARIANT>{}; }, S_OK, "i4:3", 0},
    {u"Version", DISPATCH_PROPERTYPUT, [] { return std::vector{I4(4)}; }, DISP_E_EXCEPTION, "empty", 0},
    {u"Item", DISPATCH_PROPERTYGET, [] { return std::vector{I2(2)}; }, S_OK, "r8:2.500000", 0},
    {u"Item", DISPATCH_PROPERTYGET, [] { return std::vector{Str(u"1")}; }, S_OK, "r8:1.500000", 0},
    {u"Item", DISPATCH_PROPERTYGET, [] { return std::vector<VARIANT>{}; }, DISP_E_BADPARAMCOUNT, "empty", 0},
    {u"Item", DISPATCH_PROPERTYGET, [] { return std::vector{I2(9)}; }, DISP_E_EXCEPTION, "empty", 0},
    {u"Explicit", DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, S_OK, "bool:-1", 0},
    {u"Fail", DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, DISP_E_EXCEPTION, "empty", 0},
    {u"Boom", DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, DISP_E_EXCEPTION, "empty", 0},
    {u"NoMemory", DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, E_OUTOFMEMORY, "empty", 0},
    {u"Echo", DISPATCH_METHOD, [] { return std::vector{Str(u"e")}; }, S_OK, "bstr:e", 0},
    {u"Twice", DISPATCH_METHOD, [] { return std::vector{I4(4)}; }, DISP_E_TYPEMISMATCH, "empty", 0},
    {u"Nope", DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, DISP_E_UNKNOWNNAME, "empty", 0},
};

TEST_F(DispatchTest, TableOfCalls) {
    // The rows share one object. No row changes a property successfully, which is why Count still
    // reads 0 and Item still has its initial values; a row with a successful put would affect
    // those after it.
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::ToUtf8(c.member) + " flags " + std::to_string(c.flags));
        VARIANT result;
        VariantInit(&result);
        // No row expects this index, so a mismatch that fails to write argErr is noticed.
        UINT argErr = 12345;
        EXCEPINFO info{};
        HRESULT hr = CallByName(disp, c.member, c.flags, c.args(), &result, &argErr, &info);
        EXPECT_EQ(hr, c.hr);
        EXPECT_EQ(Show(result), c.result);
        if (hr == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(argErr, c.argErr);
        }
        // Covers Boom as well, which throws a plain std::runtime_error: a description has to be
        // supplied for it too.
        if (hr == DISP_E_EXCEPTION) {
            EXPECT_NE(info.bstrDescription, nullptr);
        }
        VariantClear(&result);
        ClearInfo(info);
    }
}

TEST_F(DispatchTest, IdsByPositionBaseFirstAndExplicit) {
    struct {
        const char16_t* name;
        DISPID id;
    } const names[] = {{u"Add", kAdd},           {u"concat", kConcat}, {u"LABEL", kLabel}, {u"Item", kItem},
                       {u"Explicit", kExplicit}, {u"Level", kLevel},   {u"Echo", kEcho}};
    for (const auto& n : names) {
        DISPID id = 0;
        LPOLESTR p[] = {const_cast<LPOLESTR>(n.name)};
        EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, p, 1, 0, &id), S_OK);
        EXPECT_EQ(id, n.id) << plat::ToUtf8(n.name);
    }
    // Start values other than DISPID_UNKNOWN show that the failed lookup writes both slots.
    DISPID ids[2] = {5, 5};
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Missing"), const_cast<LPOLESTR>(u"x")};
    EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, unknown, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // A parameter name is not known: the member still resolves.
    LPOLESTR withParam[] = {const_cast<LPOLESTR>(u"Add"), const_cast<LPOLESTR>(u"a")};
    EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, withParam, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], kAdd);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // The reserved riid argument must be IID_NULL; even a known name is refused with another one.
    EXPECT_EQ(disp->GetIDsOfNames(IID_IDispatch, withParam, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);

    // The base map fills positions 1 to 17, counting the DISP_DEFVALUE entry, so Extra, the first
    // entry of the derived map, gets 18. Base ids stay valid on a derived object.
    auto* derived = new CSampleDerived;
    IDispatch* d = derived->GetIDispatch(FALSE);
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(CallByName(d, u"extra", DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(Show(r), "i4:77");
    EXPECT_EQ(CallById(d, kExtra, DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(CallById(d, kAdd, DISPATCH_METHOD, {I4(1), I4(1)}, &r), S_OK);
    EXPECT_EQ(Show(r), "i4:2");
    // The same id on a plain CSampleAuto lies beyond the end of its map.
    EXPECT_EQ(CallById(disp, kExtra, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
    d->Release();
}

TEST_F(DispatchTest, PropertiesWriteAndReadBack) {
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(CallByName(disp, u"Count", DISPATCH_PROPERTYPUT, {Str(u"12")}, nullptr), S_OK);
    EXPECT_EQ(obj->m_count, 12);
    EXPECT_EQ(CallByName(disp, u"Label", DISPATCH_PROPERTYPUT, {Str(u"pump")}, nullptr), S_OK);
    // DISPID_VALUE is the default member, Label.
    EXPECT_EQ(CallById(disp, DISPID_VALUE, DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(Show(r), "bstr:pump");
    // r owns the returned string, which has to be freed before r is used for another result.
    VariantClear(&r);
    // Arguments are given in script order, index first and new value last.
    EXPECT_EQ(CallByName(disp, u"Item", DISPATCH_PROPERTYPUT, {I2(1), R8(9.25)}, nullptr), S_OK);
    EXPECT_EQ(obj->m_items[1], 9.25);
    // The integer 3 is converted to DOUBLE and stored, and OnLevelChanged runs once for the put.
    EXPECT_EQ(CallByName(disp, u"Level", DISPATCH_PROPERTYPUT, {I4(3)}, nullptr), S_OK);
    EXPECT_EQ(obj->m_level, 3.0);
    EXPECT_EQ(obj->m_levelNotified, 1);
    EXPECT_EQ(CallByName(disp, u"Level", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(Show(r), "r8:3.000000");
    // BOOL is an int: as a VT_BOOL property it is read and written as a truth value.
    EXPECT_EQ(CallByName(disp, u"Enabled", DISPATCH_PROPERTYPUT, {I4(5)}, nullptr), S_OK);
    EXPECT_EQ(obj->m_enabled, TRUE);
    EXPECT_EQ(CallByName(disp, u"Enabled", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(Show(r), "bool:-1");
    // The text "False" is converted to a truth value; it does not count as true for being a
    // non-empty string.
    EXPECT_EQ(CallByName(disp, u"Enabled", DISPATCH_PROPERTYPUT, {Str(u"False")}, nullptr), S_OK);
    EXPECT_EQ(obj->m_enabled, FALSE);
    // A put with no value at all.
    EXPECT_EQ(CallByName(disp, u"Label", DISPATCH_PROPERTYPUT, {}, nullptr), DISP_E_BADPARAMCOUNT);
}

TEST_F(DispatchTest, ByRefArgumentsWriteBack) {
    LONG value = 21;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &value;
    // CallById clears its copy of ref, which leaves value alone, so the doubled number can be read
    // afterwards.
    EXPECT_EQ(CallByName(disp, u"Twice", DISPATCH_METHOD, {ref}, nullptr), S_OK);
    EXPECT_EQ(value, 42);

    // Scripts pass their variables as VARIANT references.
    VARIANT var = I4(5);
    VARIANT varRef;
    VariantInit(&varRef);
    varRef.vt = VT_BYREF | VT_VARIANT;
    varRef.pvarVal = &var;
    EXPECT_EQ(CallByName(disp, u"Twice", DISPATCH_METHOD, {varRef}, nullptr), S_OK);
    // Twice takes a LONG*, which here has to lead through the outer reference to the lVal inside
    // var.
    EXPECT_EQ(var.lVal, 10);

    VARIANT text = Str(u"hi");
    VARIANT textRef;
    VariantInit(&textRef);
    textRef.vt = VT_BYREF | VT_BSTR;
    textRef.pbstrVal = &text.bstrVal;
    // Append may move the string to a new allocation. textRef points at text.bstrVal itself, so
    // text ends up holding the current pointer and stays the owner that is cleared below.
    EXPECT_EQ(CallByName(disp, u"Append", DISPATCH_METHOD, {textRef}, nullptr), S_OK);
    EXPECT_EQ(std::u16string(plat::BstrView(text.bstrVal)), u"hi!");
    VariantClear(&text);

    // A by-ref of the wrong type is refused, not reinterpreted.
    SHORT small = 1;
    VARIANT wrong;
    VariantInit(&wrong);
    wrong.vt = VT_BYREF | VT_I2;
    wrong.piVal = &small;
    // Any value but 0 would do; the check below then proves that the index was written.
    UINT argErr = 9;
    EXPECT_EQ(CallByName(disp, u"Twice", DISPATCH_METHOD, {wrong}, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    EXPECT_EQ(small, 1);

    // A by-ref argument for a by-value parameter is read through.
    LONG a = 30;
    VARIANT aRef;
    VariantInit(&aRef);
    aRef.vt = VT_BYREF | VT_I4;
    aRef.plVal = &a;
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(CallByName(disp, u"Add", DISPATCH_METHOD, {aRef, I4(1)}, &r), S_OK);
    EXPECT_EQ(Show(r), "i4:31");
}

TEST_F(DispatchTest, ExceptionsFillExcepInfo) {
    EXCEPINFO info{};
    EXPECT_EQ(CallByName(disp, u"Fail", DISPATCH_METHOD, {}, nullptr, nullptr, &info), DISP_E_EXCEPTION);
    // wCode and scode are alternatives in an EXCEPINFO: an error raised with a plain code, here
    // 87, leaves scode 0.
    EXPECT_EQ(info.wCode, 87);
    EXPECT_EQ(info.scode, 0);
    EXPECT_EQ(std::u16string(plat::BstrView(info.bstrDescription)), u"Invalid Parameter");
    ClearInfo(info);

    // Version names SetNotSupported as its setter, so the put is found and run and fails with an
    // exception, not with DISP_E_MEMBERNOTFOUND. This error comes as an scode and leaves wCode 0.
    EXPECT_EQ(CallByName(disp, u"Version", DISPATCH_PROPERTYPUT, {I4(1)}, nullptr, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.wCode, 0);
    EXPECT_EQ(info.scode, CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(std::u16string(plat::BstrView(info.bstrDescription)), u"Unable to write read-only property.");
    ClearInfo(info);

    // A C++ exception must not cross the COM boundary, so the std::runtime_error from Boom comes
    // back as E_UNEXPECTED inside the EXCEPINFO.
    EXPECT_EQ(CallByName(disp, u"Boom", DISPATCH_METHOD, {}, nullptr, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_UNEXPECTED);
    ClearInfo(info);

    // Without an EXCEPINFO the failure is still reported.
    EXPECT_EQ(CallByName(disp, u"Fail", DISPATCH_METHOD, {}, nullptr), DISP_E_EXCEPTION);
}

TEST_F(DispatchTest, BadCallsAreRefused) {
    VARIANT args[2] = {I4(1), I4(2)};
    // Only DISPID_PROPERTYPUT is used as a named argument in these tests; naming parameter 1 of a
    // method is refused.
    DISPID named[] = {1};
    DISPPARAMS p{args, named, 2, 1};
    UINT argErr = 0;
    EXPECT_EQ(disp->Invoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, &argErr), DISP_E_NONAMEDARGS);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(disp->Invoke(999, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(disp->Invoke(kAdd, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(disp->Invoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    // Claims two arguments but has no array for them.
    DISPPARAMS broken{nullptr, nullptr, 2, 0};
    EXPECT_EQ(disp->Invoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, &broken, nullptr, nullptr, nullptr), E_INVALIDARG);
    // Add counts its calls, so zero proves that none of the refused calls got as far as the
    // method.
    EXPECT_EQ(obj->m_calls, 0);
}

TEST_F(DispatchTest, InvokeNotAllowedLeavesMemberUntouched) {
    // IsInvokeAllowed now answers FALSE, which has to stop both method calls and direct writes to
    // a member variable.
    obj->m_allow = false;
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(CallByName(disp, u"Add", DISPATCH_METHOD, {I4(1), I4(2)}, &r), E_UNEXPECTED);
    EXPECT_EQ(CallByName(disp, u"Count", DISPATCH_PROPERTYPUT, {I4(7)}, nullptr), E_UNEXPECTED);
    EXPECT_EQ(obj->m_calls, 0);
    // Count is bound straight to m_count with no setter to count calls, so the value itself is the
    // evidence.
    EXPECT_EQ(obj->m_count, 0);
    EXPECT_EQ(r.vt, VT_EMPTY);
}

TEST(CmdTarget, ReferenceCountingAndFinalRelease) {
    bool destroyed = false;
    auto* obj = new CSampleAuto(&destroyed);
    EXPECT_EQ(obj->RefCount(), 1);
    IDispatch* disp = obj->GetIDispatch(TRUE);
    EXPECT_EQ(obj->RefCount(), 2);
    EXPECT_EQ(CCmdTarget::FromIDispatch(disp), obj);

    IUnknown* unk = nullptr;
    // Traces the count: 1 from new, 2 from GetIDispatch(TRUE), then one more for each successful
    // query, which makes 5. The refused query for IID_ITypeInfo adds nothing and nulls p.
    EXPECT_EQ(disp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    void* p = nullptr;
    EXPECT_EQ(disp->QueryInterface(IID_ISampleAuto, &p), S_OK);
    // GetDispatchIID names IID_ISampleAuto as the object's own dispatch interface, so the query
    // returns the same pointer as IDispatch.
    EXPECT_EQ(p, disp);
    EXPECT_EQ(disp->QueryInterface(IID_ISampleEvents, &p), S_OK);
    EXPECT_EQ(disp->QueryInterface(IID_ITypeInfo, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(obj->RefCount(), 5);
    unk->Release();
    // The interfaces obtained here share one count, so these two calls can give back references
    // gained through p. Together with unk that takes 5 down to 2, and the two ExternalRelease
    // calls see 1 and 0.
    disp->Release();
    disp->Release();
    EXPECT_EQ(obj->ExternalRelease(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(obj->ExternalRelease(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(CmdTarget, LastReleaseDuringACallWaitsForItsEnd) {
    bool destroyed = false;
    auto* obj = new CSampleAuto(&destroyed);
    IDispatch* disp = obj->GetIDispatch(FALSE);
    // Drop gives up the only reference while Invoke is still running on the object. The call must
    // still return S_OK, and the object must be gone afterwards, so disp may not be used or
    // released again.
    EXPECT_EQ(CallById(disp, kDrop, DISPATCH_METHOD, {}, nullptr), S_OK);
    EXPECT_TRUE(destroyed);
}

TEST(CmdTarget, WithoutAutomationThereIsNoDispatch) {
    // EnableAutomation is not called, so there is no dispatch interface to hand out.
    auto* plain = new CCmdTarget;
    EXPECT_EQ(plain->GetIDispatch(FALSE), nullptr);
    // A non-null start value shows that the failed query clears the pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(plain->InternalQueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CCmdTarget::FromIDispatch(nullptr), nullptr);
    plain->InternalRelease();
}

TEST(CmdTarget, ReferenceCountIsThreadSafe) {
    bool destroyed = false;
    auto* obj = new CSampleAuto(&destroyed);
    IDispatch* disp = obj->GetIDispatch(FALSE);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([disp] {
            // Each pass is balanced and the test keeps its own reference, so the count cannot
            // properly reach zero here. A lost update among the 80000 pairs would leave a total
            // other than 1 or destroy the object early.
            for (int i = 0; i < 20000; ++i) {
                disp->AddRef();
                disp->Release();
            }
        });
    // The count may be compared only after all threads have finished.
    for (auto& t : threads) t.join();
    EXPECT_EQ(obj->RefCount(), 1);
    disp->Release();
    EXPECT_TRUE(destroyed);
}

TEST(DispatchTypeInfo, OutlivesTheObject) {
    bool destroyed = false;
    auto* obj = new CSampleAuto(&destroyed);
    IDispatch* disp = obj->GetIDispatch(FALSE);
    ITypeInfo* ti = nullptr;
    ASSERT_EQ(disp->GetTypeInfo(0, 0, &ti), S_OK);
    // Drops the last reference to the object while ti is still held; the type information has to
    // work without it.
    disp->Release();
    EXPECT_TRUE(destroyed);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
    EXPECT_GT(attr->cFuncs, 0);
    ti->ReleaseTypeAttr(attr);
    ti->Release();
}

TEST(DispatchTypeInfo, ListsMembersOfTheMap) {
    auto* obj = new CSampleAuto;
    IDispatch* disp = obj->GetIDispatch(FALSE);
    UINT count = 0;
    EXPECT_EQ(disp->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* ti = nullptr;
    EXPECT_EQ(disp->GetTypeInfo(1, 0, &ti), DISP_E_BADINDEX);
    ASSERT_EQ(disp->GetTypeInfo(0, 0, &ti), S_OK);

    BSTR name = nullptr;
    EXPECT_EQ(ti->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(plat::BstrView(name)), u"ISampleAuto");
    SysFreeString(name);

    TYPEATTR* attr = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->guid == IID_ISampleAuto);

    // member -> "kind:dispid:result(params)"
    std::map<std::string, std::vector<std::string>> members;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(ti->GetFuncDesc(i, &f), S_OK);
        BSTR n = nullptr;
        UINT got = 0;
        // Asks for one name only, which is the member's own; parameter names would follow it.
        ASSERT_EQ(ti->GetNames(f->memid, &n, 1, &got), S_OK);
        // invkind is 1 for a method, 2 for a property get and 4 for a put. The types are VARTYPE
        // numbers: 2 is VT_I2, 3 VT_I4, 5 VT_R8, 11 VT_BOOL, 24 VT_VOID and 26 VT_PTR.
        std::string text = std::to_string(f->invkind) + ":" + std::to_string(f->memid) + ":" +
                           std::to_string(f->elemdescFunc.tdesc.vt) + "(";
        for (SHORT k = 0; k < f->cParams; ++k) {
            const TYPEDESC& t = f->lprgelemdescParam[k].tdesc;
            text += (k ? "," : "") + std::to_string(t.vt);
            // A by-ref parameter is described as a pointer, so the type it points to is added:
            // LONG* reads "26->3".
            if (t.vt == VT_PTR) text += "->" + std::to_string(t.lptdesc->vt);
        }
        // The get and the put of a property are separate functions with the same name, so they
        // collect under one key in the order they are listed.
        members[plat::ToUtf8(std::u16string(plat::BstrView(n)))].push_back(text + ")");
        SysFreeString(n);
        ti->ReleaseFuncDesc(f);
    }
    ti->ReleaseTypeAttr(attr);
    using V = std::vector<std::string>;
    EXPECT_EQ(members["Add"], (V{"1:1:3(3,3)"}));
    EXPECT_EQ(members["Twice"], (V{"1:3:24(26->3)"}));
    // The get returns the LONG and takes nothing; the put returns void and takes the value as its
    // parameter.
    EXPECT_EQ(members["Count"], (V{"2:5:3()", "4:5:24(3)"}));
    // For an indexed property the put takes the index first and the value last, hence (2,5).
    EXPECT_EQ(members["Item"], (V{"2:7:5(2)", "4:7:24(2,5)"}));
    // Only the get is listed, although a put by id still reaches SetNotSupported and raises its
    // error.
    EXPECT_EQ(members["Version"], (V{"2:8:3()"}));
    EXPECT_EQ(members["Explicit"], (V{"1:100:11()"}));
    EXPECT_EQ(members.count("Label"), 1u);

    MEMBERID id = 0;
    LPOLESTR lookup[] = {const_cast<LPOLESTR>(u"item")};
    EXPECT_EQ(ti->GetIDsOfNames(lookup, 1, &id), S_OK);
    EXPECT_EQ(id, kItem);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"nothing")};
    EXPECT_EQ(ti->GetIDsOfNames(unknown, 1, &id), DISP_E_UNKNOWNNAME);
    FUNCDESC* f = nullptr;
    EXPECT_EQ(ti->GetFuncDesc(1000, &f), TYPE_E_ELEMENTNOTFOUND);

    // Invoke through the type info reaches the object.
    VARIANT args[2] = {I4(4), I4(6)};
    DISPPARAMS p{args, nullptr, 2, 0};
    VARIANT r;
    VariantInit(&r);
    // The type information holds no instance of its own to call, so the target is passed in. The
    // array is already reversed: 6 is the first parameter and 4 the second.
    EXPECT_EQ(ti->Invoke(disp, kAdd, DISPATCH_METHOD, &p, &r, nullptr, nullptr), S_OK);
    EXPECT_EQ(r.lVal, 10);
    ti->Release();
    disp->Release();
}

// {5B0C1E2D-7F33-4C51-9A0D-3E5F6A7B8C9D}
DEFINE_GUID(IID_ISampleEvents2, 0x5B0C1E2D, 0x7F33, 0x4C51, 0x9A, 0x0D, 0x3E, 0x5F, 0x6A, 0x7B, 0x8C, 0x9D);

// An event sink with the ids of the source's event interfaces.
class CSampleSink : public CCmdTarget {
public:
    CSampleSink() { EnableAutomation(); }
    std::u16string m_log;
    void OnChanged(LPCTSTR name, LONG value) {
        m_log += std::u16string(name) + u"=" + plat::FromUtf8(std::to_string(value)) + u";";
    }
    void OnAlarm() { m_log += u"alarm;"; }
    // A connection point asks its sink for the event interface. Both ids are answered with the one
    // IDispatch, so events from two sources end up in the same map. The pointer is returned
    // without an added reference; the query adds it.
    LPUNKNOWN GetInterfaceHook(REFIID iid) override {
        return iid == IID_ISampleEvents || iid == IID_ISampleEvents2 ? GetIDispatch(FALSE) : nullptr;
    }
    DECLARE_DISPATCH_MAP()
};

// The ids are explicit because the source decides them. By position the entries would be 1 and 2,
// and events fired as 3 and 9 would not be found.
BEGIN_DISPATCH_MAP(CSampleSink, CCmdTarget)
DISP_FUNCTION_ID(CSampleSink, "OnChanged", 3, OnChanged, VT_EMPTY, VTS_BSTR VTS_I4)
DISP_FUNCTION_ID(CSampleSink, "OnAlarm", 9, OnAlarm, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

// The smallest container a connection point can live in.
struct SourceStub final : IConnectionPointContainer {
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Only counts and never deletes, since the stub lives on the test's stack.
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHOD(FindConnectionPoint)(REFIID, IConnectionPoint**) override { return E_NOTIMPL; }
    ULONG refs = 1;
};

TEST(CmdTarget, SinkAdvisedOnAConnectionPointReceivesEvents) {
    SourceStub source;
    plat::ConnectionPoint first(&source, IID_ISampleEvents);
    plat::ConnectionPoint second(&source, IID_ISampleEvents2);
    auto* sink = new CSampleSink;
    // Takes over the reference from new, which the Release at the end gives back.
    IUnknown* unk = sink->GetIDispatch(FALSE);
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(first.Advise(unk, &c1), S_OK);
    ASSERT_EQ(second.Advise(unk, &c2), S_OK);

    VARIANT args[2] = {I4(5), Str(u"Level")};  // reversed: value, then name
    DISPPARAMS p{args, nullptr, 2, 0};
    EXPECT_EQ(first.Fire(3, &p), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(second.Fire(9, &none), S_OK);
    // The sink has no entry 4, and its error comes back through Fire.
    EXPECT_EQ(second.Fire(4, &none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(sink->m_log, u"Level=5;alarm;");
    // The arguments were not passed through CallById, so the string made by Str has to be freed
    // here.
    VariantClear(&args[1]);

    // Both connections are ended before the test gives up its own reference, so neither connection
    // point keeps the sink.
    EXPECT_EQ(first.Unadvise(c1), S_OK);
    EXPECT_EQ(second.Unadvise(c2), S_OK);
    unk->Release();
}

// A class serving its own IDispatch (ids computed, not from a map) shares
// the object's reference count and replaces the map's interface.
class CCustomDispatch : public CCmdTarget {
public:
    CCustomDispatch() {
        EnableAutomation();
        m_xMyDispatch.outer = this;
    }
    // Has no count of its own: the IUnknown methods forward to outer, so a reference to this
    // member keeps the whole object alive. outer must be set before the interface is handed out,
    // which the constructor does.
    struct XMyDispatch final : IDispatch {
        CCustomDispatch* outer = nullptr;
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return outer->ExternalQueryInterface(riid, ppv); }
        STDMETHOD_(ULONG, AddRef)() override { return outer->ExternalAddRef(); }
        STDMETHOD_(ULONG, Release)() override { return outer->ExternalRelease(); }
        STDMETHOD(GetTypeInfoCount)(UINT* n) override {
            *n = 0;
            return S_OK;
        }
        STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        // Answers any name with the same id and fills only the first slot, so it suits lookups of
        // a single name.
        STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
            ids[0] = 4711;
            return S_OK;
        }
        // Returns the id it was called with, which lets a test see that the id from GetIDsOfNames
        // arrived here. The caller has to supply a result variant.
        STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) override {
            *r = I4(id);
            return S_OK;
        }
    } m_xMyDispatch;
    // Replaces only IDispatch; null for other ids leaves them to the normal lookup.
    LPUNKNOWN GetInterfaceHook(REFIID iid) override { return iid == IID_IDispatch ? &m_xMyDispatch : nullptr; }
};

TEST(CmdTarget, InterfaceHookComesFirst) {
    auto* obj = new CCustomDispatch;
    IDispatch* disp = nullptr;
    ASSERT_EQ(obj->ExternalQueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
    // EnableAutomation has also given the object a map-based interface, so pointer equality shows
    // that the hook was asked before it.
    EXPECT_EQ(disp, &obj->m_xMyDispatch);
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(CallByName(disp, u"anything", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(Show(r), "i4:4711");
    // Goes through the member to ExternalRelease on the object and returns the query's reference;
    // the next line drops the one from new.
    disp->Release();
    obj->ExternalRelease();
}

}  // namespace
