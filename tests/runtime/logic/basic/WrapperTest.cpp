// The Basic engine wrapper driven as a host drives it: code, handlers,
// events, errors and teardown.
#include "platform/platform.h"

#include "runtime/logic/basic/BasicEngineWrapper.h"

#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/MessageQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Keeps the callbacks of the wrapper in the order they arrive, so tests can check them after the
// call has returned.
class CRecordingWrapper : public CWW_BasicNoUIObj {
public:
    void Begin() override { events.push_back(u"Begin"); }
    void End() override { events.push_back(u"End"); }
    void DebugPrint(LPCTSTR text) override { printed.push_back(text); }
    // Text, line and offset are copied while the alert is being delivered, so the checks do not
    // depend on how long the wrapper keeps them.
    void ErrorAlert() override {
        ++errors;
        GetErrorText(errorText);
        errorLine = GetErrorLine();
        errorOffset = GetErrorOffset();
    }
    std::vector<CString> events, printed;
    int errors = 0;
    CString errorText;
    LONG errorLine = 0;
    SHORT errorOffset = 0;
};

class WrapperTest : public ::testing::Test {
protected:
    // CreateEngine needs the engine class to be registered, so this runs once before the first
    // test of the suite.
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
};

TEST_F(WrapperTest, LoadsCodeAndCallsHandlers) {
    CRecordingWrapper w;
    w.CreateEngine();
    ASSERT_TRUE(w.HasEngine());
    w.SetCode(u"Dim n\r\nSub Loading()\r\n n = 41\r\nEnd Sub\r\nFunction Next1(ByVal d As Long) As Long\r\n n = n + "
              u"d\r\n Next1 = n\r\nEnd Function\r\n");
    // Has to come before the handlers are called, because a disabled engine refuses to run them.
    w.SetEnabled(TRUE);
    // The driver takes over the returned reference and releases it when it goes out of scope.
    COleDispatchDriver loading(w.CreateModuleInstance(u"Sub Loading() '#Handles Optional"));
    ASSERT_TRUE(IsScriptHandlerDefined(loading));
    InvokeScriptHandler(loading, VTS_NONE);
    COleDispatchDriver next(w.CreateModuleInstance(u"Function Next1(ByVal d As Long) As Long"));
    VARIANT r;
    // Loading left 41 in the module variable n and the argument adds 1, so 42 shows that module
    // variables survive from one call to the next.
    InvokeScriptFunction(next, &r, VTS_I4, 1L);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 42);
    VariantClear(&r);
    // One Begin and End pair for each of the two calls. Creating the instances and asking whether
    // a handler is defined must not add any.
    EXPECT_EQ(w.events, (std::vector<CString>{u"Begin", u"End", u"Begin", u"End"}));
}

}  // namespace

namespace {

TEST_F(WrapperTest, ErrorsCarryTheLineAsTheUserWroteIt) {
    CRecordingWrapper w;
    w.CreateEngine();
    w.SetCode(u"Sub Main()\r\n  Dim a\r\n  a = 1 / 0\r\nEnd Sub\r\n");
    w.SetEnabled(TRUE);
    COleDispatchDriver main(w.CreateModuleInstance(u"Sub Main()"));
    InvokeScriptHandler(main, VTS_NONE);
    EXPECT_EQ(w.errors, 1);
    EXPECT_EQ(w.errorLine, 3);
    EXPECT_GE(w.errorOffset, 0);
    EXPECT_GT(w.errorText.Find(u"Division by zero"), -1) << w.errorText.ToUtf8();
}

TEST_F(WrapperTest, HandlersOfUndefinedSubsAndDisabledEngines) {
    CRecordingWrapper w;
    w.CreateEngine();
    w.SetCode(u"Sub Main()\r\nEnd Sub\r\n");
    // An undefined Sub is no error at this point: the instance can be requested and
    // IsScriptHandlerDefined then answers FALSE. Hosts can therefore ask before they call.
    COleDispatchDriver none(w.CreateModuleInstance(u"Sub Unloading() '#Handles Optional"));
    EXPECT_FALSE(IsScriptHandlerDefined(none));
    // A disabled engine refuses to run: the host sees the silent stop code.
    w.SetEnabled(FALSE);
    COleDispatchDriver main(w.CreateModuleInstance(u"Sub Main()"));
    // The refusal arrives as an exception passed by pointer, so the handler must delete it after
    // IsBasicStopException has looked at it.
    bool stopped = false;
    try {
        InvokeScriptHandler(main, VTS_NONE);
    } catch (CException* e) {
        stopped = IsBasicStopException(e);
        e->Delete();
    }
    EXPECT_TRUE(stopped);
}

TEST_F(WrapperTest, EvaluateAndDebugPrint) {
    CRecordingWrapper w;
    w.CreateEngine();
    w.SetCode(u"Const K = 20\r\nSub Main()\r\n  Debug.Print \"v=\" & K\r\nEnd Sub\r\n");
    w.SetEnabled(TRUE);
    // The expression sees the module's constant K: 20 * 2 + 2 gives 42, returned as text.
    EXPECT_EQ(w.Evaluate(u"K * 2 + 2"), CString(u"42"));
    COleDispatchDriver main(w.CreateModuleInstance(u"Sub Main()"));
    InvokeScriptHandler(main, VTS_NONE);
    EXPECT_EQ(w.printed, (std::vector<CString>{u"v=20"}));
}

TEST_F(WrapperTest, AWrapperWithoutEngineStillTearsDown) {
    // Created on the heap because DeleteBasicObject destroys the object at the end. Until then
    // each call must cope with the absent engine: closing succeeds, the error text stays untouched
    // and no instance is returned.
    auto* w = new CRecordingWrapper;
    EXPECT_EQ(w->GetRunState(), 0);
    EXPECT_TRUE(w->CloseEngine());
    CString text = u"unchanged";
    w->GetErrorText(text);
    EXPECT_EQ(text, CString(u"unchanged"));
    EXPECT_EQ(w->CreateModuleInstance(u"Sub Main()"), nullptr);
    DeleteBasicObject(w);
}

TEST_F(WrapperTest, CloseEngineReleasesItAndTheEvents) {
    CRecordingWrapper w;
    w.CreateEngine();
    EXPECT_EQ(w.GetEngineThreadId(), GetCurrentThreadId());
    EXPECT_TRUE(w.CloseEngine());
    EXPECT_FALSE(w.HasEngine());
    EXPECT_EQ(w.GetRunState(), 0);
}

// The engine belongs to the thread that created it.
TEST_F(WrapperTest, CallsFromAnotherThreadAreRefused) {
    CRecordingWrapper w;
    w.CreateEngine();
    bool refused = false;
    // The exception is caught inside the thread function, since one that escapes from it would end
    // the process. The flag is read only after join, so the two threads never use it at the same
    // time.
    std::thread other([&] {
        try {
            w.SetCode(u"Sub Main()\r\nEnd Sub\r\n");
        } catch (CException* e) {
            refused = true;
            e->Delete();
        }
    });
    other.join();
    EXPECT_TRUE(refused);
}

TEST_F(WrapperTest, ErrorObjectsFromExceptions) {
    struct Case {
        CException* exception;
        LONG number;
        const char16_t* description;
    };
    // The arguments are description, help context and error code, so the number expected below is
    // 1001 and not 7.
    auto* dispatch = new COleDispatchException(u"Tank empty", 7, 1001);
    dispatch->m_strSource = u"Pump";
    // A null description skips the comparison of the text, as for the COleException. A plain
    // CException carries neither number nor text and becomes E_UNEXPECTED with an empty
    // description.
    const Case cases[] = {
        {dispatch, 1001, u"Tank empty"},
        {new COleException(E_OUTOFMEMORY), static_cast<LONG>(E_OUTOFMEMORY), nullptr},
        {new CException(), static_cast<LONG>(E_UNEXPECTED), u""},
    };
    for (const Case& c : cases) {
        auto* error = new CWW_BasicErrorObject(c.exception);
        EXPECT_EQ(error->m_number, c.number);
        if (c.description) {
            EXPECT_EQ(error->m_description, CString(c.description));
        }
        // The engine reads Number and Description through the dispatch map.
        COleDispatchDriver d(error->GetIDispatch(TRUE));
        LONG number = 0;
        CString description;
        d.GetProperty(0, VT_I4, &number);
        d.GetProperty(0x60020004, VT_BSTR, &description);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(description, error->m_description);
        // Gives up the creator's reference only. The driver d holds another one, taken by
        // GetIDispatch(TRUE), which keeps the object alive until the end of this loop pass.
        error->InternalRelease();
        c.exception->Delete();
    }
}

// A host's exception raised into the engine outside a run becomes the
// engine's error, as the running code would see it.
TEST_F(WrapperTest, RaiseScriptErrorPassesNumberAndText) {
    CRecordingWrapper w;
    w.CreateEngine();
    w.SetCode(u"Sub Main()\r\nEnd Sub\r\n");
    COleDispatchException e(u"Valve stuck", 0, 1234);
    // The exception lives on the stack, so a call of Delete on it must not try to free its memory.
    e.m_bAutoDelete = FALSE;
    EXPECT_TRUE(w.RaiseScriptError(&e));
    EXPECT_EQ(w.errors, 1);
    EXPECT_EQ(w.errorText, CString(u"Valve stuck"));
    // No statement was running, so there is no position in the source to report.
    EXPECT_EQ(w.errorOffset, -1);
}

// Gives the test access to m_sinkDispatch, so that it can call the sink directly instead of going
// through a running script.
class CSinkProbe : public CRecordingWrapper {
public:
    LPDISPATCH Sink() const { return m_sinkDispatch; }
};

TEST_F(WrapperTest, UnhandledMacroRequestsAnswerOneWithNoCode) {
    CSinkProbe w;
    w.CreateEngine();
    ASSERT_NE(w.Sink(), nullptr);
    // The output string starts with a value, so the null checked below proves that the sink
    // cleared it and did not merely leave it alone.
    BSTR code = SysAllocString(u"stale");
    SHORT result = 0;
    // Dispatch arguments are stored in reverse order: args[2] is the first parameter, the name,
    // and args[0] the last, the result.
    VARIANT args[3];
    for (auto& a : args) VariantInit(&a);
    args[2].vt = VT_BSTR;
    args[2].bstrVal = SysAllocString(u"Helpers");
    args[1].vt = VT_BYREF | VT_BSTR;
    args[1].pbstrVal = &code;
    args[0].vt = VT_BYREF | VT_I2;
    args[0].piVal = &result;
    DISPPARAMS dp{args, nullptr, 3, 0};
    EXPECT_EQ(w.Sink()->Invoke(18, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(code, nullptr);
    // Only this element owns a string. The other two refer to local variables and have nothing to
    // free.
    VariantClear(&args[2]);
}

TEST_F(WrapperTest, DoEventsDispatchesAtMostAHundredAndStopsAtQuit) {
    CRecordingWrapper w;
    const DWORD self = GetCurrentThreadId();
    // Empties the queue of this thread and counts what was in it. PeekMessage returns nonzero for
    // WM_QUIT too, so that message is counted like the others.
    auto remaining = [] {
        int n = 0;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ++n;
        return n;
    };
    // Removes messages left from earlier, which would distort the counts below.
    remaining();
    for (int i = 0; i < 150; ++i) PostThreadMessage(self, WM_APP + 7, 0, 0);
    // One call handles 100 of the 150 messages, so 50 remain. The limit keeps a busy queue from
    // holding up the script without end.
    w.DoEvents();
    EXPECT_EQ(remaining(), 50);

    PostThreadMessage(self, WM_APP + 7, 0, 0);
    PostThreadMessage(self, WM_QUIT, 0, 0);
    PostThreadMessage(self, WM_APP + 7, 0, 0);
    w.DoEvents();
    // The message before WM_QUIT is dispatched. WM_QUIT itself must still be in the queue, so that
    // the outer message loop can see it, together with the message behind it.
    EXPECT_EQ(remaining(), 2);
}

}  // namespace
