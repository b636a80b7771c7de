// COleDispatchDriver calling an automation object: arguments, results,
// by-ref write-back, properties, failures as exceptions, ownership.
#include "platform/platform.h"

#include "tests/platform/com/AutomationSample.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Drives a CSampleAuto object through COleDispatchDriver and checks results, by-ref values,
// properties, error codes and the object's reference count. The fixture gives each test a fresh
// object whose first reference the driver owns, and the destroyed flag tells when the last one is
// gone. Tests look both at what the driver returns and at the object's own members. The last test
// does without the fixture and creates the object through a registered class instead.
class DriverTest : public ::testing::Test {
protected:
    // Members are built in declaration order: obj only takes the address of destroyed, which gets
    // its false afterwards, and driver comes last because it needs obj.
    CSampleAuto* obj = new CSampleAuto(&destroyed);
    bool destroyed = false;
    // FALSE asks for the pointer without an added reference, so releasing the driver is enough to
    // destroy the object.
    COleDispatchDriver driver{obj->GetIDispatch(FALSE)};
};

TEST_F(DriverTest, CallsMethodsWithTypedArguments) {
    LONG sum = 0;
    // The VTS macros are string literals that join into one signature, which says how many
    // variable arguments follow and how each is read.
    driver.InvokeHelper(kAdd, DISPATCH_METHOD, VT_I4, &sum, VTS_I4 VTS_I4, 40, 2);
    EXPECT_EQ(sum, 42);

    // Declared as BSTR and sent as such, whatever the C++ type.
    static const BYTE parms[] = VTS_BSTR VTS_VARIANT;
    VARIANT opt = I4(7);
    CString text;
    driver.InvokeHelper(kConcat, DISPATCH_METHOD, VT_BSTR, &text, parms, u"n=", opt);
    EXPECT_EQ(std::u16string(text.GetString()), u"n=7");
    // The same signature accepts a CString object for the BSTR, and Missing() fills the place of
    // the optional argument.
    driver.InvokeHelper(kConcat, DISPATCH_METHOD, VT_BSTR, &text, parms, CString(u"x"), Missing());
    EXPECT_EQ(std::u16string(text.GetString()), u"x<none>");

    // A result converted to the type asked for.
    DOUBLE asDouble = 0;
    driver.InvokeHelper(kAdd, DISPATCH_METHOD, VT_R8, &asDouble, VTS_I4 VTS_I4, 1, 2);
    EXPECT_EQ(asDouble, 3.0);
    BOOL ready = FALSE;
    // A null signature passes no arguments. The result must arrive as the C++ TRUE (1), not as
    // VARIANT_TRUE (-1).
    driver.InvokeHelper(kExplicit, DISPATCH_METHOD, VT_BOOL, &ready, NULL);
    EXPECT_EQ(ready, TRUE);

    VARIANT echoed;
    VariantInit(&echoed);
    VARIANT sent = Str(u"v");
    // A VT_VARIANT result is handed over whole, so the test owns echoed and clears it along with
    // sent.
    driver.InvokeHelper(kEcho, DISPATCH_METHOD, VT_VARIANT, &echoed, VTS_VARIANT, sent);
    EXPECT_EQ(echoed.vt, VT_BSTR);
    VariantClear(&echoed);
    VariantClear(&sent);
}

TEST_F(DriverTest, ByRefArgumentsComeBack) {
    LONG value = 8;
    driver.InvokeHelper(kTwice, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_PI4, &value);
    EXPECT_EQ(value, 16);
    BSTR text = SysAllocString(u"go");
    // The text grows from two characters to three and the BSTR may be replaced, so the pointer
    // held after the call is the one to read and free.
    driver.InvokeHelper(kAppend, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_PBSTR, &text);
    EXPECT_EQ(std::u16string(plat::BstrView(text)), u"go!");
    SysFreeString(text);
}

TEST_F(DriverTest, PropertiesGetAndSet) {
    driver.SetProperty(kCount, VT_I4, 5);
    // Looking at the member directly keeps a wrong set from being hidden by an equally wrong get.
    EXPECT_EQ(obj->m_count, 5);
    LONG count = 0;
    driver.GetProperty(kCount, VT_I4, &count);
    EXPECT_EQ(count, 5);
    driver.SetProperty(kLabel, VT_BSTR, u"tank");
    CString label;
    driver.GetProperty(kLabel, VT_BSTR, &label);
    EXPECT_EQ(std::u16string(label.GetString()), u"tank");
}

TEST_F(DriverTest, FailuresBecomeExceptions) {
    try {
        driver.InvokeHelper(kFail, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE);
        ADD_FAILURE() << "no exception";
    } catch (COleDispatchException* e) {
        EXPECT_EQ(e->m_wCode, 87);
        EXPECT_EQ(std::u16string(e->m_strDescription.GetString()), u"Invalid Parameter");
        // These exceptions are thrown as pointers, and the catcher frees them with Delete().
        e->Delete();
    }
    try {
        driver.SetProperty(kVersion, VT_I4, 1);
        ADD_FAILURE() << "no exception";
    } catch (COleDispatchException* e) {
        // The refusal to write kVersion arrives in m_scError of a dispatch exception, while the
        // cases below are read from m_sc.
        EXPECT_EQ(e->m_scError, CTL_E_SETNOTSUPPORTED);
        e->Delete();
    }

    struct {
        const char* what;
        // Each case wraps its own call, as signatures and arguments differ; it runs only inside
        // the try block of the loop.
        std::function<void()> call;
        SCODE sc;
    } const cases[] = {
        {"unknown member", [&] { driver.InvokeHelper(999, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE); },
         DISP_E_MEMBERNOTFOUND},
        {"argument count", [&] { driver.InvokeHelper(kAdd, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4, 1, 2); },
         E_INVALIDARG},
        {"unconvertible",
         [&] { driver.InvokeHelper(kAdd, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4 VTS_I4, u"x", 1); }, E_INVALIDARG},
        {"byref storage",
         [&] {
             // A SHORT has 2 bytes where VTS_PI4 promises a 4-byte LONG. Writing through it would
             // overrun s, so the pointer's type has to be refused before the call.
             SHORT s = 0;
             driver.InvokeHelper(kTwice, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_PI4, &s);
         },
         E_INVALIDARG},
        {"byref by value", [&] { driver.InvokeHelper(kTwice, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_PI4, 3); },
         E_INVALIDARG},
        {"result type",
         [&] {
             LONG r = 0;
             // The method returns text, and text beginning with abc cannot become a LONG, so it is
             // the result that fails to convert.
             driver.InvokeHelper(kConcat, DISPATCH_METHOD, VT_I4, &r, VTS_BSTR, u"abc");
         },
         DISP_E_TYPEMISMATCH},
        {"refused",
         [&] {
             // The flag stays off after this case, and the loop's end has to restore it.
             obj->m_allow = false;
             driver.InvokeHelper(kExplicit, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE);
         },
         E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (COleException* e) {
            EXPECT_EQ(e->m_sc, c.sc);
            e->Delete();
        }
    }
    // A refused kExplicit also gives E_UNEXPECTED, so it is allowed again to make the next failure
    // come from the missing interface alone.
    obj->m_allow = true;
    driver.ReleaseDispatch();
    EXPECT_TRUE(destroyed);
    try {
        driver.InvokeHelper(kExplicit, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE);
        ADD_FAILURE() << "no exception";
    } catch (COleException* e) {
        EXPECT_EQ(e->m_sc, E_UNEXPECTED);
        e->Delete();
    }
}

TEST_F(DriverTest, OwnershipOfTheInterface) {
    {
        // The copy takes its own reference, 1 to 2, and gives it back at the end of the scope.
        COleDispatchDriver copy(driver);
        EXPECT_EQ(obj->RefCount(), 2);
    }
    EXPECT_EQ(obj->RefCount(), 1);
    // Detaching hands the driver's reference to p without releasing it.
    LPDISPATCH p = driver.DetachDispatch();
    EXPECT_EQ(driver.m_lpDispatch, nullptr);
    EXPECT_FALSE(destroyed);
    // With FALSE the driver does not own the reference, so ReleaseDispatch lets go of the pointer
    // and the object lives on.
    driver.AttachDispatch(p, FALSE);
    driver.ReleaseDispatch();
    EXPECT_FALSE(destroyed);
    driver.AttachDispatch(p);
    // The previous line attached p with ownership, so replacing it by null releases the last
    // reference.
    driver.AttachDispatch(nullptr);
    EXPECT_TRUE(destroyed);
}

// {5B0C1E2C-7F33-4C51-9A0D-3E5F6A7B8C9D}
DEFINE_GUID(CLSID_SampleAuto, 0x5B0C1E2C, 0x7F33, 0x4C51, 0x9A, 0x0D, 0x3E, 0x5F, 0x6A, 0x7B, 0x8C, 0x9D);

TEST(DispatchDriver, CreateDispatchThroughTheClassRegistry) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The process id keeps the name distinct between test processes that run at once.
    const std::u16string progId = plat::FromUtf8("Test.SampleAuto." + std::to_string(getpid()));
    plat::RegisterComClass(CLSID_SampleAuto, progId, [](REFIID riid, void** ppv) {
        auto* obj = new CSampleAuto;
        HRESULT hr = obj->ExternalQueryInterface(riid, ppv);
        // The new object starts with one reference and a successful query adds the caller's.
        // Dropping the first leaves the caller as sole owner, or destroys the object if the query
        // failed.
        obj->ExternalRelease();
        return hr;
    });
    COleDispatchDriver byName;
    ASSERT_TRUE(byName.CreateDispatch(progId.c_str()));
    LONG sum = 0;
    byName.InvokeHelper(kAdd, DISPATCH_METHOD, VT_I4, &sum, VTS_I4 VTS_I4, 2, 2);
    EXPECT_EQ(sum, 4);
    COleDispatchDriver byClsid;
    EXPECT_TRUE(byClsid.CreateDispatch(CLSID_SampleAuto));

    COleException error;
    COleDispatchDriver none;
    // An unknown name gives FALSE and fills error; it does not throw.
    EXPECT_FALSE(none.CreateDispatch(u"No.Such.Class", &error));
    EXPECT_NE(error.m_sc, S_OK);
    EXPECT_EQ(none.m_lpDispatch, nullptr);

    // The drivers' destructors would run only after CoUninitialize, so the objects are released
    // here while COM is still up.
    byName.ReleaseDispatch();
    byClsid.ReleaseDispatch();
    plat::UnregisterComClass(CLSID_SampleAuto);
    CoUninitialize();
}

}  // namespace
