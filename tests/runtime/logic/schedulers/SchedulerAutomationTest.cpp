// The scheduler's automation object as scripts call it: its members, the
// refused values, booleans as -1, and the object outliving its scheduler.
#include "platform/platform.h"

#include "tests/runtime/logic/schedulers/SchedulerTestSupport.h"
#include "runtime/logic/schedulers/SchedulerCmdTarget.h"
#include "tests/common/DispatchCall.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace schedtest {
namespace {

using testutil::Call;
using testutil::Invoke;

VARIANT I2(SHORT value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

VARIANT Date(const COleDateTime& date) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    v.date = date.m_dt;
    return v;
}

VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}

VARIANT Bytes(std::initializer_list<BYTE> bytes) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(data));
    SafeArrayUnaccessData(v.parray);
    return v;
}

using SchedulerAutomation = SchedulerFixture;

TEST_F(SchedulerAutomation, TypeRefusesValuesOutsideTheTable) {
    auto s = Make(enum_ST_DAY, u"Auto");
    IDispatch* object = s->GetIDispatch(FALSE);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(s->GetIDispatch(FALSE), object) << "one object per scheduler";
    for (SHORT bad : {SHORT(13), SHORT(-1)}) {
        Call put;
        Invoke(put, object, u"Type", DISPATCH_PROPERTYPUT, {I2(bad)});
        EXPECT_EQ(put.hr, DISP_E_EXCEPTION) << bad;
        EXPECT_EQ(put.error.wCode, 87);
        EXPECT_EQ(CString(put.error.bstrDescription ? put.error.bstrDescription : u""), CString(u"Invalid Parameter"));
    }
    EXPECT_EQ(s->Type.load(), enum_ST_DAY);
    Call put, get, name;
    Invoke(put, object, u"Type", DISPATCH_PROPERTYPUT, {I2(12)});
    EXPECT_EQ(put.hr, S_OK);
    Invoke(get, object, u"Type", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(get.result.vt, VT_I2);
    EXPECT_EQ(get.result.iVal, 12);
    Invoke(name, object, u"Name", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(CString(name.result.bstrVal), CString(u"Auto"));
}

TEST_F(SchedulerAutomation, MembersReachTheScheduler) {
    auto s = Make(enum_ST_PLAN, u"Auto");
    IDispatch* object = s->GetIDispatch(FALSE);

    Call enabled;
    Invoke(enabled, object, u"Enabled", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(enabled.result.vt, VT_BOOL);
    EXPECT_EQ(enabled.result.boolVal, VARIANT_TRUE);

    Call holidays, add, again, is;
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    Invoke(holidays, object, u"HasHolidays", DISPATCH_PROPERTYPUT, {on});
    EXPECT_TRUE(s->HasOption(CSchedulerObject::OPT_HAS_HOLIDAYS));
    Invoke(add, object, u"AddHoliday", DISPATCH_METHOD, {Date(COleDateTime(2026, 12, 25, 0, 0, 0))});
    EXPECT_EQ(add.result.boolVal, VARIANT_TRUE);
    Invoke(again, object, u"AddHoliday", DISPATCH_METHOD, {Date(COleDateTime(2027, 12, 25, 0, 0, 0))});
    EXPECT_EQ(again.result.boolVal, VARIANT_FALSE);
    Invoke(is, object, u"IsHoliday", DISPATCH_METHOD, {Date(COleDateTime(2030, 12, 25, 10, 0, 0))});
    EXPECT_EQ(is.result.boolVal, VARIANT_TRUE);

    Call setPlan, getPlan;
    std::memset(s->Plan, 0x55, SCHEDULER_PLAN_BYTES);
    Invoke(setPlan, object, u"Plan", DISPATCH_PROPERTYPUT, {Bytes({1, 2, 3})});
    EXPECT_EQ(setPlan.hr, S_OK);
    EXPECT_EQ(s->Plan[2], 3);
    EXPECT_EQ(s->Plan[3], 0) << "the rest is zeroed";
    Invoke(getPlan, object, u"Plan", DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(getPlan.result.vt, VT_ARRAY | VT_UI1);
    LONG upper = -1;
    SafeArrayGetUBound(getPlan.result.parray, 1, &upper);
    EXPECT_EQ(upper, SCHEDULER_PLAN_BYTES - 1);

    Call list, setList;
    Invoke(list, object, u"CommandList", DISPATCH_PROPERTYGET, {});
    const CString xml(list.result.bstrVal);
    EXPECT_EQ(xml.Find(u"<Commands>"), 0) << xml.ToUtf8();
    EXPECT_GE(xml.Find(u"<CommandList n0="), 0) << xml.ToUtf8();
    Invoke(setList, object, u"CommandListOff", DISPATCH_PROPERTYPUT, {Text(xml)});
    ASSERT_EQ(s->CommandsOff.GetCount(), 1);
    EXPECT_EQ(s->CommandsOff.GetHead(), CString(kOnCommand));

    Call settings;
    Invoke(settings, object, u"GetXMLSettings", DISPATCH_METHOD, {});
    EXPECT_GE(CString(settings.result.bstrVal).Find(u"<XMLSettings>"), 0);

    Call time;
    s->SetRunFlag(CSchedulerObject::RUN_EXECUTED, true);
    Invoke(time, object, u"TimeAndDate", DISPATCH_PROPERTYPUT, {Date(COleDateTime(2026, 3, 4, 5, 6, 0))});
    EXPECT_EQ(s->GetTime().GetHour(), 5);
    EXPECT_FALSE(s->HasRunFlag(CSchedulerObject::RUN_EXECUTED)) << "a new set time clears the firing";

    Call save;
    s->Start();
    Invoke(save, object, u"SaveRetentive", DISPATCH_METHOD, {});
    EXPECT_EQ(save.result.boolVal, VARIANT_TRUE);
    EXPECT_TRUE(FileExists("Plant_Auto.shp"));
}

TEST_F(SchedulerAutomation, AnObjectKeptByAScriptIsRefusedOnceTheSchedulerIsGone) {
    auto s = Make(enum_ST_DAY, u"Gone");
    IDispatch* object = s->GetIDispatch(TRUE);
    s.reset();
    Call name;
    Invoke(name, object, u"Name", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(name.hr, E_UNEXPECTED);
    object->Release();
}

}  // namespace
}  // namespace schedtest
