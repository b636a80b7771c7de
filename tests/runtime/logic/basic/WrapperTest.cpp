// The Basic engine wrapper driven as a host drives it: code, handlers,
// events, errors and teardown.
#include "platform/platform.h"

#include "runtime/logic/basic/BasicEngineWrapper.h"

#include "platform/basic/EngineObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CRecordingWrapper : public CWW_BasicNoUIObj {
public:
    void Begin() override { events.push_back(u"Begin"); }
    void End() override { events.push_back(u"End"); }
    void DebugPrint(LPCTSTR text) override { printed.push_back(text); }
    void ErrorAlert() override
    {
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
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
};

TEST_F(WrapperTest, LoadsCodeAndCallsHandlers)
{
    CRecordingWrapper w;
    w.CreateEngine();
    ASSERT_TRUE(w.HasEngine());
    w.SetCode(u"Dim n\r\nSub Loading()\r\n n = 41\r\nEnd Sub\r\nFunction Next1(ByVal d As Long) As Long\r\n n = n + d\r\n Next1 = n\r\nEnd Function\r\n");
    w.SetEnabled(TRUE);
    COleDispatchDriver loading(w.CreateModuleInstance(u"Sub Loading() '#Handles Optional"));
    ASSERT_TRUE(IsScriptHandlerDefined(loading));
    InvokeScriptHandler(loading, VTS_NONE);
    COleDispatchDriver next(w.CreateModuleInstance(u"Function Next1(ByVal d As Long) As Long"));
    VARIANT r;
    InvokeScriptFunction(next, &r, VTS_I4, 1L);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 42);
    VariantClear(&r);
    EXPECT_EQ(w.events, (std::vector<CString>{u"Begin", u"End", u"Begin", u"End"}));
}

} // namespace
