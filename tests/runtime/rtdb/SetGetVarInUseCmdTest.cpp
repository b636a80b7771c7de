// The collecting automation object of the script glue: the names a script
// reads or writes that the database knows are listed once; nothing is read
// or written; without a database every call raises the dispatch exception.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RtdbTestProject.h"

#include "runtime/rtdb/SetGetVarInUseCmd.h"

#include <algorithm>
#include <vector>

namespace {

HRESULT CallByName(IDispatch* object, const char16_t* method, std::initializer_list<VARIANT> args, VARIANT& result) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(method)};
    HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.begin(), args.end());
    std::reverse(reversed.begin(), reversed.end());
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    EXCEPINFO error{};
    UINT argError = 0;
    hr = object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, &error, &argError);
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrHelpFile);
    for (VARIANT& v : reversed) VariantClear(&v);
    return hr;
}

VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}

TEST(SetGetVarInUseCmd, CollectsKnownNamesOnce) {
    rtdbtest::ProjectFolder folder;
    rtdbtest::CTestProject project(folder);
    CDBVariableDoc db(&project);
    auto* pump = new CDBVariableObj(&db, enum_VAR_TYPE_BIT, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    pump->Name = u"Pump";
    pump->Defined = true;
    db.Variables.SetAt(u"Pump", pump);

    CStringList names;
    auto* cmd = new CSetGetVarInUseCmd;
    cmd->Database = &db;
    cmd->Names = &names;
    IDispatch* dispatch = cmd->GetIDispatch(FALSE);
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(S_OK, CallByName(dispatch, u"GetVariableValue", {Text(u"Pump")}, result));
    EXPECT_EQ(VT_EMPTY, result.vt);
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_I4;
    one.lVal = 1;
    ASSERT_EQ(S_OK, CallByName(dispatch, u"SetVariableValue", {Text(u"Pump"), one}, result));
    EXPECT_EQ(VT_BOOL, result.vt);
    EXPECT_NE(0, result.boolVal);
    ASSERT_EQ(S_OK, CallByName(dispatch, u"GetVariableValue", {Text(u"Nowhere")}, result));
    ASSERT_EQ(1, names.GetCount());
    EXPECT_EQ(CString(u"Pump"), names.GetHead());
    EXPECT_EQ(0.0, pump->GetValueAsDouble());  // nothing written

    cmd->Database = nullptr;
    EXPECT_EQ(DISP_E_EXCEPTION, CallByName(dispatch, u"GetVariableValue", {Text(u"Pump")}, result));
    cmd->ExternalRelease();
}

}  // namespace
