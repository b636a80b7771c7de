// Dynamic variables and tasks added at run time on a running driver against
// the stand-in MPI service: variables from the host's file placed in jobs
// (neighbours joined), served into the host, kept across a restart and
// removed again; tasks added, found and removed through the driver object.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/DriverAutomationKey.h"
#include "driver/app/DriverInterface.h"
#include "driver/app/WorkThread.h"
#include "tests/common/DispatchCall.h"
#include "tools/mpiservice/MpiStandIn.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using mpistandin::Area;
using testutil::Call;

namespace {

constexpr char kProject[] = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings>
  <GeneralSettings PollingTime="0" PollingTimeNotInUse="0" DefRefreshTimeNotInUse="300"/>
  <JobList/>
  <StationList>
    <Station><Name MaxRetries="0">PLC1</Name><Timeouts RxTimeout="500" TxTimeout="500"/></Station>
  </StationList>
</DriverSettings>)";

constexpr char kVariables[] = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DV>
  <Variable Name="D1" Settings="Sta=PLC1|Addr=DB1.DBW20"/>
  <Variable Name="D2" Settings="Sta=PLC1|Addr=DB1.DBW22"/>
  <Variable Name="Bad" Settings="Sta=PLC1|Addr=QQ7"/>
</DV>)";

VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}

bool NoObject(const Call& call) {
    return call.result.vt == VT_EMPTY || (call.result.vt == VT_DISPATCH && !call.result.pdispVal);
}

class DynamicRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        host().Reset();
        ASSERT_TRUE(service.Start(0));
        ::setenv("SHMI_MPI_PORT", std::to_string(service.Port()).c_str(), 1);
        service.AddDataBlock(2, 1, 64);
        service.Write(2, Area::DataBlock, 1, 20, {0x01, 0x02, 0x03, 0x04});
        for (const char* n : {"D1", "D2", "Bad"}) host().Add(n, DRIVER_VAR_WORD, 2);
        folder.WriteFile("Proj/Kaldra.drvsettings", kProject);
        app.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
        SetDriverApp(&app);
        app.SetNewCallbacks(testdrv::FakeHost::kCookie, &testdrv::FakeHost::GetValueCallback,
                            &testdrv::FakeHost::SetValueCallback, &testdrv::FakeHost::SetInUseCallback);
        app.logCallback = &testdrv::FakeHost::LogCallback;
        app.variableInfoCallback = &testdrv::FakeHost::VariableInfoCallback;
    }
    void TearDown() override {
        app.ShutDown();
        app.RemoveAllStations();
        SetDriverApp(nullptr);
        service.Stop();
        ::unsetenv("SHMI_MPI_PORT");
        plat::SetDataRoot("");
    }
    static testdrv::FakeHost& host() { return testdrv::FakeHost::Instance(); }
    INT Init() {
        return app.Init(nullptr, nullptr, 0, 0, 0, 0, u"\\Proj\\", 0, &testdrv::FakeHost::VariableInfoCallback);
    }
    // A task's object by name, released at once: whether the driver has it.
    bool HasTask(const char16_t* name) {
        LPDISPATCH d = app.GetAutomationTask(name);
        if (d) d->Release();
        return d != nullptr;
    }

    testdrv::TestFolder folder;
    mpistandin::MpiStandIn service;
    CMPIApp app;
};

TEST_F(DynamicRunTest, VariablesArePlacedServedKeptAndRemoved) {
    ASSERT_EQ(1, Init());
    EXPECT_EQ(0, app.DynamicVariable(nullptr)) << "no last run to load";
    folder.WriteFile("Proj/dyn.xml", kVariables);
    EXPECT_EQ(1, app.DynamicVariable(u"\\Proj\\dyn.xml"));

    // The refused text comes back.
    const std::string answer = folder.ReadFile("Proj/dyn.xml");
    EXPECT_NE(std::string::npos, answer.find("Name=\"Bad\"")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("Name=\"D1\"")) << answer;

    // The neighbours share one job; the first request's jobs were saved.
    EXPECT_TRUE(HasTask(u"DynTask 0"));
    EXPECT_FALSE(HasTask(u"DynTask 1"));
    const std::string saved = folder.ReadFile("Proj/Kaldra.dynsettings");
    EXPECT_NE(std::string::npos, saved.find("DynTask 0")) << saved;

    // On a screen that shows them.
    app.VariableInUse(u"D1", 1);
    app.VariableInUse(u"D2", 1);
    app.Startup();
    ASSERT_TRUE(host().WaitFor([] {
        return host().Number("D1") == 0x0102 && host().Number("D2") == 0x0304 &&
               host().Quality("D1") == DRIVER_QUALITY_GOOD && host().Quality("D2") == DRIVER_QUALITY_GOOD;
    }));
    service.Write(2, Area::DataBlock, 1, 22, {0x00, 0x09});
    ASSERT_TRUE(host().WaitFor([] { return host().Number("D2") == 9; }));

    // The next start takes the saved jobs over and serves them again.
    app.ShutDown();
    service.Write(2, Area::DataBlock, 1, 20, {0x00, 0x05});
    ASSERT_EQ(1, Init());
    EXPECT_EQ(1, app.DynamicVariable(nullptr));
    EXPECT_EQ(0, app.DynamicVariable(nullptr)) << "loaded once";
    app.VariableInUse(u"D1", 1);
    app.Startup();
    ASSERT_TRUE(host().WaitFor([] { return host().Number("D1") == 5 && host().Quality("D1") == DRIVER_QUALITY_GOOD; }));
    ASSERT_TRUE(HasTask(u"DynTask 0"));

    // Removing: the unknown pair fails the call but not the others, and the
    // job goes with its last variable.
    CDirtyWorkThread* work = app.WorkThread();
    ASSERT_NE(nullptr, work);
    std::vector<std::pair<std::u16string, std::u16string>> pairs = {{u"D1", u"Sta=PLC1|Addr=DB1.DBW20"},
                                                                    {u"Nope", u"Sta=PLC1|Addr=DB1.DBW60"},
                                                                    {u"D2", u"Sta=PLC1|Addr=DB1.DBW22"}};
    EXPECT_FALSE(work->RemoveDynamicVariables(pairs));
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(host().WaitFor([&] { return !HasTask(u"DynTask 0"); }));
}

TEST_F(DynamicRunTest, AJoinedVariableBeyondTheAggregationLimitGetsItsOwnJob) {
    ASSERT_EQ(1, Init());
    app.AggregationLimit = 3;
    folder.WriteFile("Proj/dyn.xml", kVariables);
    EXPECT_EQ(1, app.DynamicVariable(u"\\Proj\\dyn.xml"));
    EXPECT_TRUE(HasTask(u"DynTask 0"));
    EXPECT_TRUE(HasTask(u"DynTask 1"));
    app.VariableInUse(u"D1", 1);
    app.VariableInUse(u"D2", 1);
    app.Startup();
    ASSERT_TRUE(host().WaitFor([] { return host().Number("D1") == 0x0102 && host().Number("D2") == 0x0304; }));
}

TEST_F(DynamicRunTest, TasksAreAddedFoundAndRemovedThroughTheDriverObject) {
    auto* object = new CDriverInterface;
    IDispatch* d = object->GetIDispatch(FALSE);
    Call before;
    testutil::Invoke(before, d, u"AddDriverTask", DISPATCH_METHOD, {Text(u"T1"), Text(u"Sta=PLC1|Addr=DB1.DBW20")});
    EXPECT_TRUE(NoObject(before)) << "not initialised";

    Call init;
    testutil::Invoke(init, d, u"InitDriver", DISPATCH_METHOD, {Text(tarkon::kDriverAutomationKey), Text(u"\\Proj\\")});
    ASSERT_EQ(VARIANT_TRUE, init.result.boolVal);

    Call added;
    testutil::Invoke(added, d, u"AddDriverTask", DISPATCH_METHOD, {Text(u"T1"), Text(u"Sta=PLC1|Addr=DB1.DBW20")});
    ASSERT_EQ(VT_DISPATCH, added.result.vt);
    ASSERT_NE(nullptr, added.result.pdispVal);
    Call name;
    testutil::Invoke(name, added.result.pdispVal, u"Name", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(CString(u"T1"), name.Text());

    struct Refused {
        const char16_t* name;
        const char16_t* settings;
    };
    for (const Refused& r : {Refused{u"T1", u"Sta=PLC1|Addr=DB1.DBW30"}, Refused{u"T2", u"Sta=PLC1|Addr=QQ7"},
                             Refused{u"T3", u"Addr=DB1.DBW30"}}) {
        Call refused;
        testutil::Invoke(refused, d, u"AddDriverTask", DISPATCH_METHOD, {Text(r.name), Text(r.settings)});
        EXPECT_TRUE(NoObject(refused)) << std::string(r.settings,
                                                      r.settings + std::char_traits<char16_t>::length(r.settings));
    }

    Call found;
    testutil::Invoke(found, d, u"GetDriverTask", DISPATCH_METHOD, {Text(u"T1")});
    ASSERT_EQ(VT_DISPATCH, found.result.vt);
    EXPECT_EQ(added.result.pdispVal, found.result.pdispVal);

    Call removed, again, gone;
    testutil::Invoke(removed, d, u"RemoveDriverTask", DISPATCH_METHOD, {Text(u"T1")});
    EXPECT_EQ(VARIANT_TRUE, removed.result.boolVal);
    testutil::Invoke(again, d, u"RemoveDriverTask", DISPATCH_METHOD, {Text(u"T1")});
    EXPECT_EQ(VARIANT_FALSE, again.result.boolVal);
    testutil::Invoke(gone, d, u"GetDriverTask", DISPATCH_METHOD, {Text(u"T1")});
    EXPECT_TRUE(NoObject(gone));

    // The script still holds the removed task's object: it is refused, not
    // a way into freed memory.
    Call late;
    testutil::Invoke(late, added.result.pdispVal, u"Name", DISPATCH_PROPERTYGET, {});
    EXPECT_NE(S_OK, late.hr);

    Call stop;
    testutil::Invoke(stop, d, u"TerminateDriver", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(VARIANT_TRUE, stop.result.boolVal);
    d->Release();
}

}  // namespace
