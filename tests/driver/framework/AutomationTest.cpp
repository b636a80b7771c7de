// The driver's automation objects through IDispatch as a script reaches
// them: the driver object (one client, the key, start and stop, job events
// to advised sinks), the job object and the station objects.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/DriverAutomationKey.h"
#include "driver/app/DriverInterface.h"
#include "driver/app/JobInterface.h"
#include "driver/app/StationInterface.h"
#include "driver/app/WorkThread.h"
#include "driver/app/TCPIPStation.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/FakeDispatch.h"
#include "tests/common/VariantBuilders.h"

#include <mutex>
#include <string>
#include <vector>

using testdrv::FrameworkTest;
using testutil::Call;

namespace {

// Drives the driver's automation objects by member name, as a script does, and checks both the
// answers and the C++ state behind them. Get and Put leave the outcome of a call in a Call object.
// DriverObjectTest runs a whole PlainApp over FakeHost and a settings file with one station and
// one job; the other cases build jobs and stations by hand. References matter throughout: several
// tests drop the last reference, or delete the C++ object under a pointer still held, and check
// what follows. The fake host, the driver pointer, the data root and the error reporter are
// process-wide, so SetUp and TearDown must stay in step.
VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}

VARIANT Long(LONG x) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = x;
    return v;
}

// Calls by name; get unless told otherwise.
void Get(Call& call, IDispatch* object, const char16_t* name, std::initializer_list<VARIANT> args = {}) {
    // Both flags are passed, so the one helper reaches properties and methods without the test
    // having to know which a member is.
    testutil::Invoke(call, object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

void Put(Call& call, IDispatch* object, const char16_t* name, VARIANT value) {
    testutil::Invoke(call, object, name, DISPATCH_PROPERTYPUT, {value});
}

// A sink that records its events and may raise a dispatch error.
class RecordingSink : public testutil::FakeDispatch {
public:
    // With raise at 0 the sink accepts events; any other value is handed back as the error code of
    // each call.
    explicit RecordingSink(WORD raise = 0) : m_raise(raise) {}
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO* info, UINT*) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            // An event without exactly one string argument is recorded as "?", so a wrong argument
            // list fails the comparison later instead of breaking the sink.
            std::u16string arg = params && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR
                                     ? std::u16string(plat::BstrView(params->rgvarg[0].bstrVal))
                                     : u"?";
            events.emplace_back(id, arg);
        }
        // Comes after the recording, so a sink that refuses an event still counts it.
        if (!m_raise) return S_OK;
        if (info) {
            info->wCode = m_raise;
            // By the COM rules the caller frees this string, so each refusal allocates a new one.
            info->bstrDescription = SysAllocString(u"sink refused");
        }
        return DISP_E_EXCEPTION;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return events.size();
    }
    std::mutex lock;
    std::vector<std::pair<DISPID, std::u16string>> events;

private:
    WORD m_raise;
};

// Report is a plain function without an object to store into, so the texts gather here; SetUp
// empties the list for each test.
std::vector<std::u16string> g_reported;
void Report(const std::u16string& text) { g_reported.push_back(text); }

// Follows the COM path from object to container to the connection point of the driver's events.
// Both interfaces are released here, since the connection itself does not depend on them. The
// return value is the cookie, or 0 when a step failed, which is why the callers expect a non-zero
// value.
DWORD Advise(IDispatch* object, IUnknown* sink) {
    IConnectionPointContainer* container = nullptr;
    EXPECT_EQ(S_OK, object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)));
    if (!container) return 0;
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(S_OK, container->FindConnectionPoint(DIID_IDriverInterfaceEvents, &point));
    DWORD cookie = 0;
    // The expectation above does not stop the function, so a missing point has to be skipped here.
    if (point) {
        EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
        point->Release();
    }
    container->Release();
    return cookie;
}

// The names are tied to the tests: variable A is the one SetUp adds to the host, and PLC1 and
// Pump1 are looked up through the driver object. PLC9 must stay absent, because two tests use it
// as an unknown station.
constexpr char kOneStation[] = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings>
  <JobList>
    <Job><Name Station="PLC1" Type="0">Pump1</Name><VariableList V0="A"/></Job>
  </JobList>
  <StationList>
    <Station><Name>PLC1</Name></Station>
  </StationList>
</DriverSettings>)";

// The framework form of the driver (its own Init and threads), with a plain
// station class.
class PlainApp : public testdrv::FrameworkApp {
public:
    CStation* CreateStation(const std::u16string& name) override { return new CStation(name); }
    CRuntimeClass* GetWorkThreadClass() override { return RUNTIME_CLASS(CDirtyWorkThread); }
};

class DriverObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        plat::ReloadRegistry();
        testdrv::FakeHost::Instance().Reset();
        testdrv::FakeHost::Instance().Add("A", DRIVER_VAR_WORD, 2);
        // Lands in Proj below the folder set as data root, which the tests name as "\\Proj\\" when
        // they start the driver. It has to be written before that start.
        folder.WriteFile("Proj/Kaldra.drvsettings", kOneStation);
        app.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
        SetDriverApp(&app);
        app.SetNewCallbacks(testdrv::FakeHost::kCookie, &testdrv::FakeHost::GetValueCallback,
                            &testdrv::FakeHost::SetValueCallback, &testdrv::FakeHost::SetInUseCallback);
        app.variableInfoCallback = &testdrv::FakeHost::VariableInfoCallback;
        app.logCallback = &testdrv::FakeHost::LogCallback;
        g_reported.clear();
        CEventTarget::SetErrorReporter(&Report);
    }
    void TearDown() override {
        // Stops the driver while the reporter, the driver pointer and the data root are still set;
        // clearing them first would take them from a driver still running. Some tests have stopped
        // it already, so ShutDown is also called here on a driver that is not initialised.
        app.ShutDown();
        CEventTarget::SetErrorReporter(nullptr);
        SetDriverApp(nullptr);
        plat::SetDataRoot("");
        plat::ReloadRegistry();
    }
    static testdrv::FakeHost& host() { return testdrv::FakeHost::Instance(); }
    // A refusal is a result, not a failed call: the HRESULT is expected to be S_OK even for a
    // wrong key, and only a boolean VARIANT_TRUE counts as started.
    bool InitDriver(IDispatch* object, const char16_t* key) {
        Call call;
        testutil::Invoke(call, object, u"InitDriver", DISPATCH_METHOD, {Text(key), Text(u"\\Proj\\")});
        EXPECT_EQ(S_OK, call.hr);
        return call.result.vt == VT_BOOL && call.result.boolVal == VARIANT_TRUE;
    }

    // Declared before app, so it is destroyed after it and the files outlast the driver.
    testdrv::TestFolder folder;
    PlainApp app;
};

TEST_F(DriverObjectTest, HandedOutOnlyWithTheSettingAndOnceMade) {
    // The interface setting has not been switched on yet, so even a request with 1 gets nothing.
    EXPECT_EQ(nullptr, app.GetDispInterface(1));
    app.EnableCOMInterface = 1;
    auto* first = static_cast<IDispatch*>(app.GetDispInterface(0));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, app.GetDispInterface(1));
    // Gives back the reference of the second hand-out. The first one's reference keeps the object
    // alive until the end of the test.
    first->Release();
    IUnknown* typed = nullptr;
    EXPECT_EQ(S_OK, first->QueryInterface(IID_IDriverInterface, reinterpret_cast<void**>(&typed)));
    typed->Release();
    // The class information names the event interface for clients.
    IProvideClassInfo2* info = nullptr;
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&info)));
    GUID events{};
    EXPECT_EQ(S_OK, info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events));
    EXPECT_EQ(DIID_IDriverInterfaceEvents, events);
    // 2 is no known kind. The GUID filled by the call before must also be wiped, so a caller that
    // ignores the error is not left with an old identifier.
    EXPECT_EQ(E_INVALIDARG, info->GetGUID(2, &events));
    EXPECT_EQ(GUID_NULL, events);
    info->Release();
    // The class is made by its program identifier as well.
    RegisterDriverInterfaceClass();
    CLSID clsid{};
    EXPECT_EQ(S_OK, CLSIDFromProgID(kDriverProgId, &clsid));
    EXPECT_EQ(CLSID_KaldraDriver, clsid);
    first->Release();  // the host's reference of the first hand-out
    // The last release must also make the application forget the object; otherwise it would keep a
    // dangling pointer.
    EXPECT_EQ(nullptr, app.AutomationObject());
}

TEST_F(DriverObjectTest, FirstCalledObjectIsTheOneClientAndItsReleaseStopsTheDriver) {
    auto* first = new CMPIDriverInterface;
    auto* second = new CMPIDriverInterface;
    // FALSE means no added reference: the pointer carries the one the object was made with, so a
    // single Release ends its life.
    IDispatch* a = first->GetIDispatch(FALSE);
    IDispatch* b = second->GetIDispatch(FALSE);

    Call delay;
    // A mere property read is enough to make this object the client. What decides is the first
    // call, not the order in which the objects were made.
    Get(delay, a, u"DelayEvents");
    EXPECT_EQ(S_OK, delay.hr);
    EXPECT_EQ(100, delay.Number());
    EXPECT_TRUE(first->IsRegistered());

    Call refused;
    Get(refused, b, u"DelayEvents");
    // While the first object is the client, the second is turned away before the property is even
    // answered, and it does not become registered by trying.
    EXPECT_EQ(E_UNEXPECTED, refused.hr);
    EXPECT_FALSE(second->IsRegistered());

    ASSERT_TRUE(InitDriver(a, tarkon::kDriverAutomationKey));
    EXPECT_TRUE(app.IsInitialised());
    a->Release();  // the last reference: the driver is shut down
    EXPECT_FALSE(app.IsInitialised());

    // The first object is gone with its registration, so the one refused earlier can now take its
    // place. The pointer named first must not be used from here on.
    ASSERT_TRUE(InitDriver(b, tarkon::kDriverAutomationKey));
    EXPECT_TRUE(second->IsRegistered());
    EXPECT_TRUE(app.IsInitialised());
    b->Release();
    EXPECT_FALSE(app.IsInitialised());
}

TEST_F(DriverObjectTest, KeyStartAndStopThroughTheObject) {
    auto* object = new CDriverInterface;
    IDispatch* d = object->GetIDispatch(FALSE);

    // A wrong key leaves the driver untouched.
    for (const char16_t* key : {u"", u"6b0f3c2e-94a1-4d57-8e2b-3f71c0a9d514", u"not a key"}) {
        // The key is narrowed character by character for the failure message, which works because
        // these keys are plain ASCII.
        EXPECT_FALSE(InitDriver(d, key)) << std::string(key, key + std::char_traits<char16_t>::length(key));
        EXPECT_FALSE(app.IsInitialised());
    }
    Call setDriver;
    testutil::Invoke(setDriver, d, u"SetDriver", DISPATCH_METHOD, {Text(u"")});
    // Accepted here because the driver is not running; the same call after the start is expected
    // to return false.
    EXPECT_EQ(VARIANT_TRUE, setDriver.result.boolVal);
    EXPECT_TRUE(host().HasLog("does not contain any UI"));

    ASSERT_TRUE(InitDriver(d, tarkon::kDriverAutomationKey));
    EXPECT_TRUE(app.IsInitialised());
    // The right key does not restart a running driver. The lookups below rely on the first start
    // still being in force.
    EXPECT_FALSE(InitDriver(d, tarkon::kDriverAutomationKey)) << "already initialised";

    Call station;
    testutil::Invoke(station, d, u"GetDriverStation", DISPATCH_METHOD, {Text(u"PLC1")});
    ASSERT_EQ(VT_DISPATCH, station.result.vt);
    Call name;
    Get(name, station.result.pdispVal, u"Name");
    EXPECT_EQ(CString(u"PLC1"), name.Text());
    Call none;
    testutil::Invoke(none, d, u"GetDriverStation", DISPATCH_METHOD, {Text(u"PLC9")});
    // For an unknown name either an empty result or a null object will do; a script sees nothing
    // usable in both cases.
    EXPECT_TRUE(none.result.vt == VT_EMPTY || (none.result.vt == VT_DISPATCH && !none.result.pdispVal));

    Call task;
    testutil::Invoke(task, d, u"GetDriverTask", DISPATCH_METHOD, {Text(u"Pump1")});
    ASSERT_EQ(VT_DISPATCH, task.result.vt);
    Call taskName;
    Get(taskName, task.result.pdispVal, u"Name");
    EXPECT_EQ(CString(u"Pump1"), taskName.Text());

    Call setWhileRunning;
    testutil::Invoke(setWhileRunning, d, u"SetDriver", DISPATCH_METHOD, {Text(u"")});
    EXPECT_EQ(VARIANT_FALSE, setWhileRunning.result.boolVal);

    Call putTerminate;
    Put(putTerminate, d, u"TerminateDriver", testutil::VBool(true));
    // TerminateDriver is a property whose reading does the work. Writing it must be refused
    // without stopping the driver, or the first read below would not return true.
    EXPECT_EQ(DISP_E_EXCEPTION, putTerminate.hr);

    Call stop1, stop2;
    Get(stop1, d, u"TerminateDriver");
    Get(stop2, d, u"TerminateDriver");
    // The first read stops the driver and says true; the second finds nothing to stop and says
    // false.
    EXPECT_EQ(VARIANT_TRUE, stop1.result.boolVal);
    EXPECT_EQ(VARIANT_FALSE, stop2.result.boolVal);
    EXPECT_FALSE(app.IsInitialised());
    d->Release();
}

TEST_F(DriverObjectTest, JobEventsReachEveryAdvisedSinkAndRefusalsShowNothing) {
    auto* object = new CDriverInterface;
    IDispatch* d = object->GetIDispatch(FALSE);
    ASSERT_TRUE(InitDriver(d, tarkon::kDriverAutomationKey));
    Call delay;
    // Set before any event is raised, since the time check below compares against these 200
    // milliseconds.
    Put(delay, d, u"DelayEvents", Long(200));
    ASSERT_EQ(S_OK, delay.hr);
    EXPECT_EQ(200u, app.eventDelay);

    // Three sinks refuse with different codes and the fourth accepts. They live on the stack and
    // are never unadvised by hand, so the driver object has to be released before they go out of
    // scope.
    RecordingSink quiet(10031), busy(10202), failing(7), plain;
    for (RecordingSink* sink : {&quiet, &busy, &failing, &plain}) EXPECT_NE(0u, Advise(d, sink));
    EXPECT_EQ(4u, object->SinkCount());

    testdrv::WordJob job;
    job.name = u"Pump1";
    // Taken before the first event, so the measured time covers the whole delay.
    const DWORD start = GetTickCount();
    app.OnNewData(&job);
    app.OnQualityChanged(&job);
    // Waits on plain alone, which was advised last; the checks on the other three depend on sinks
    // being served in the order they were advised.
    ASSERT_TRUE(host().WaitFor([&] { return plain.Count() >= 2; }, 5000));
    EXPECT_GE(GetTickCount() - start, 200u) << "the delay groups the events";
    for (RecordingSink* sink : {&quiet, &busy, &failing, &plain}) {
        ASSERT_EQ(2u, sink->Count());
        // Id 1 belongs to new data and 3 to the quality change. The order of the two calls has to
        // survive the delay.
        EXPECT_EQ(1, sink->events[0].first);
        EXPECT_EQ(u"Pump1", sink->events[0].second);
        EXPECT_EQ(3, sink->events[1].first);
    }
    // Only the sink with another error is reported, once per event.
    ASSERT_EQ(2u, g_reported.size());
    // Three sinks refuse two events each, six refusals in all. Those with codes 10031 and 10202
    // are dropped, which leaves the two with code 7.
    EXPECT_EQ(u"sink refused", g_reported[0]);
    d->Release();
}

// ---- the job object

class JobObjectTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        station = new CStation(u"PLC1");
        job = new testdrv::WordJob;
        job->name = u"Pump1";
        job->taskType = CJob::Output;
        job->conditionalVariable = u"Cond";
        job->swapBytes = 1;
        job->pollingTime = 100;
        job->pollingTimeNotInUse = 1000;
        // Equal to the not-in-use time, because the job starts out not in use; the polling test
        // depends on this.
        job->currentInterval = 1000;
        job->variableList = {u"A", u"B"};
        job->totalSize = 4;
        // Four bytes to match totalSize. This image is what the read buffer test gets back.
        job->previousImage = {1, 2, 3, 4};
        job->AttachToStation(station);
        // True adds a reference for the test, which TearDown gives back.
        d = job->GetDispatch(true);
    }
    void TearDown() override {
        // Tests may already have released the object or deleted the job. They then set the pointer
        // to null, which this check and delete both accept. The job goes before the station it is
        // attached to.
        if (d) d->Release();
        delete job;
        delete station;
        FrameworkTest::TearDown();
    }
    CStation* station = nullptr;
    testdrv::WordJob* job = nullptr;
    IDispatch* d = nullptr;
};

TEST_F(JobObjectTest, MembersFromTheJob) {
    // A null text selects the number for comparison. Booleans arrive as VARIANT_TRUE, so swapBytes
    // set to 1 is expected as -1, and the task type Output as 2.
    struct Row {
        const char16_t* name;
        const char16_t* text;  // expected text, or null for a number
        double number;
    } rows[] = {
        {u"Name", u"Pump1", 0},
        {u"Station", u"PLC1", 0},
        {u"TaskType", nullptr, 2},
        {u"GetFlatVariableList", u"A;B", 0},
        {u"GetVariableListSeparator", u";", 0},
        {u"ConditionalVariable", u"Cond", 0},
        {u"IsValid", nullptr, 0},
        {u"SwapBytes", nullptr, -1},
        {u"SwapWords", nullptr, 0},
        {u"PollingTime", nullptr, 100},
        {u"PollingTimeNoInUse", nullptr, 1000},
        {u"GetTotalSizeBytes", nullptr, 4},
        {u"AutoDelete", nullptr, 0},
        {u"InUse", nullptr, 0},
        {u"GetMaxByteSize", nullptr, 32767},
        {u"HasBeenExecuted", nullptr, 0},
        {u"WriteOutputsAtStartup", nullptr, 0},
        {u"LastExecutionTime", nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        Call call;
        Get(call, d, row.name);
        ASSERT_EQ(S_OK, call.hr);
        if (row.text)
            EXPECT_EQ(CString(row.text), call.Text());
        else
            EXPECT_EQ(row.number, call.Number());
    }
    Call station;
    Get(station, d, u"GetStationObject");
    ASSERT_EQ(VT_DISPATCH, station.result.vt);
    Call stationName;
    Get(stationName, station.result.pdispVal, u"Name");
    EXPECT_EQ(CString(u"PLC1"), stationName.Text());

    Call xml;
    Get(xml, d, u"GetXMLSettings");
    // Position 0 means the text has to begin with this element, not just contain it.
    EXPECT_EQ(0, std::u16string(xml.Text()).find(u"<XMLSettings>"));
    EXPECT_NE(std::u16string::npos, std::u16string(xml.Text()).find(u"Pump1"));

    // The value written does not matter; the write itself has to fail.
    for (const char16_t* readOnly : {u"Name", u"Station", u"TaskType", u"SwapBytes", u"InUse"}) {
        Call put;
        Put(put, d, readOnly, Long(1));
        EXPECT_EQ(DISP_E_EXCEPTION, put.hr);
    }
}

// Without the driver's registered type library each object still describes
// itself: one type information of its own dispatch interface, whose names
// give the dispatch ids, and no write entry for a read-only property.
TEST_F(JobObjectTest, EveryObjectDescribesItsDispatchInterface) {
    auto* driverObject = new CDriverInterface;
    IDispatch* driver = driverObject->GetIDispatch(FALSE);
    // One dial-up station supplies three of the five objects: its general, its TCP/IP and its
    // dial-up part.
    std::unique_ptr<CTCPIPRASStation> dial(new CTCPIPRASStation(u"Dial"));
    IDispatch* stationObject = dial->GetStationDispatch(true);
    IDispatch* tcp = dial->GetTCPIPDispatch(true);
    IDispatch* ras = dial->GetSubStationDispatch(true);
    struct Case {
        const char* what;
        IDispatch* object;
        const IID& iid;
        const char16_t* member;
        DISPID dispid;
        const char16_t* readOnly;
    } cases[] = {
        {"driver", driver, IID_IDriverInterface, u"InitDriver", 4, u"TerminateDriver"},
        {"job", d, IID_IJobInterface, u"TaskType", 4, u"TaskType"},
        {"station", stationObject, IID_IStationInterface, u"StationType", 6, u"StationType"},
        {"tcp/ip", tcp, IID_ITCPIPStationInterface, u"BackupServerAddress", 12, nullptr},
        {"dial-up", ras, IID_IRASStationInterface, u"TotalConnectionTime", 13, u"IsConnected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(nullptr, c.object);
        UINT count = 0;
        EXPECT_EQ(S_OK, c.object->GetTypeInfoCount(&count));
        EXPECT_EQ(1u, count);
        ITypeInfo* info = nullptr;
        // The count is 1, so index 0 is the sole valid one and 1 is already out of range.
        EXPECT_EQ(DISP_E_BADINDEX, c.object->GetTypeInfo(1, 0, &info));
        ASSERT_EQ(S_OK, c.object->GetTypeInfo(0, 0, &info));
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
        EXPECT_EQ(c.iid, attr->guid);
        EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
        // Copied because attr may not be touched after ReleaseTypeAttr, while the loop below still
        // needs the count.
        const WORD funcs = attr->cFuncs;
        info->ReleaseTypeAttr(attr);

        LPOLESTR names[] = {const_cast<LPOLESTR>(c.member)};
        MEMBERID id = MEMBERID_NIL;
        EXPECT_EQ(S_OK, info->GetIDsOfNames(names, 1, &id));
        EXPECT_EQ(c.dispid, id);
        DISPID viaObject = DISPID_UNKNOWN;
        // A client may look the name up in the type information or ask the object; both ways have
        // to end at the same id.
        EXPECT_EQ(S_OK, c.object->GetIDsOfNames(IID_NULL, names, 1, 0, &viaObject));
        EXPECT_EQ(c.dispid, viaObject);
        LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"NoSuchMember")};
        EXPECT_EQ(DISP_E_UNKNOWNNAME, info->GetIDsOfNames(unknown, 1, &id));

        if (c.readOnly) {
            LPOLESTR ro[] = {const_cast<LPOLESTR>(c.readOnly)};
            MEMBERID roId = MEMBERID_NIL;
            ASSERT_EQ(S_OK, info->GetIDsOfNames(ro, 1, &roId));
            int gets = 0, puts = 0;
            // A type library describes reading and writing a property as separate functions with
            // one member id, so the entries of that id are counted by kind. A read-only property
            // must show one read and no write.
            for (UINT i = 0; i < funcs; ++i) {
                FUNCDESC* f = nullptr;
                ASSERT_EQ(S_OK, info->GetFuncDesc(i, &f));
                if (f->memid == roId) {
                    gets += f->invkind == INVOKE_PROPERTYGET;
                    puts += f->invkind == INVOKE_PROPERTYPUT;
                }
                info->ReleaseFuncDesc(f);
            }
            EXPECT_EQ(1, gets);
            EXPECT_EQ(0, puts) << "a read-only property has no write entry";
        }
        info->Release();
    }
    // The three parts are released while their station is still alive, and only then is the
    // station destroyed.
    ras->Release();
    tcp->Release();
    stationObject->Release();
    dial.reset();
    driver->Release();
}

TEST_F(JobObjectTest, PollingTimesChangeTheCurrentIntervalOnlyForTheirState) {
    Call put;
    Put(put, d, u"PollingTime", Long(500));
    EXPECT_EQ(500u, job->pollingTime);
    // 500 is stored as the in-use time, but the job is not in use, so the running interval stays
    // at 1000.
    EXPECT_EQ(1000u, job->currentInterval) << "not in use";
    // From here the in-use time governs: 300 takes effect at once, while the 2000 written
    // afterwards is stored and leaves the interval at 300.
    job->state |= CJob::JobInUse;
    Put(put, d, u"PollingTime", Long(300));
    EXPECT_EQ(300u, job->currentInterval);
    Put(put, d, u"PollingTimeNoInUse", Long(2000));
    EXPECT_EQ(2000u, job->pollingTimeNotInUse);
    EXPECT_EQ(300u, job->currentInterval) << "in use";
}

TEST_F(JobObjectTest, ByteBuffersReadAndWriteTheBlock) {
    Call read;
    Get(read, d, u"GetReadByteBuffer");
    ASSERT_EQ(VT_ARRAY | VT_UI1, read.result.vt);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(read.result.parray, 1, &lower);
    SafeArrayGetUBound(read.result.parray, 1, &upper);
    // Four bytes give the bounds 0 and 3; the upper bound is the last index, not the length.
    EXPECT_EQ(0, lower);
    EXPECT_EQ(3, upper);

    // The array back: all 4 bytes.
    VARIANT array;
    VariantInit(&array);
    // VariantCopy duplicates the array, so changing a byte below leaves the result of the read as
    // it was.
    VariantCopy(&array, &read.result);
    BYTE* data = static_cast<BYTE*>(array.parray->pvData);
    data[0] = 9;
    Call write;
    VARIANT ref;
    VariantInit(&ref);
    // Passed as a reference to a variant, the way a script hands over a variable.
    ref.vt = VT_VARIANT | VT_BYREF;
    ref.pvarVal = &array;
    testutil::Invoke(write, d, u"SetWriteByteBuffer", DISPATCH_METHOD, {ref});
    // Cleared before the checks, so the job must have taken its own copy of the bytes.
    VariantClear(&array);
    ASSERT_EQ(S_OK, write.hr);
    EXPECT_EQ(VARIANT_TRUE, write.result.boolVal);
    // Shows the changed first byte with the other three from the image read earlier. The write is
    // only requested at this point.
    EXPECT_EQ((std::vector<BYTE>{9, 2, 3, 4}), job->pendingBlock);
    EXPECT_TRUE(job->blockWriteRequested);

    // A text on a block of 2: its first two bytes, the rest kept.
    job->totalSize = 2;
    job->pendingBlock = {7, 7};
    VARIANT text = Text(u"ABC");
    VARIANT textRef;
    VariantInit(&textRef);
    textRef.vt = VT_VARIANT | VT_BYREF;
    textRef.pvarVal = &text;
    Call writeText;
    testutil::Invoke(writeText, d, u"SetWriteByteBuffer", DISPATCH_METHOD, {textRef});
    VariantClear(&text);
    // The text gives one byte per character. With a block of 2 the "C" is dropped and the block
    // does not grow.
    EXPECT_EQ((std::vector<BYTE>{'A', 'B'}), job->pendingBlock);

    job->totalSize = 0;
    Call empty;
    Get(empty, d, u"GetReadByteBuffer");
    // A job without bytes answers with an empty variant rather than an array of length 0.
    EXPECT_EQ(VT_EMPTY, empty.result.vt);
}

TEST_F(JobObjectTest, AGoneJobRefusesTheScriptAndTheObjectStaysSafe) {
    Call before;
    Get(before, d, u"Name");
    EXPECT_EQ(S_OK, before.hr);
    // The automation object outlives its job while the test holds a reference, so it has to notice
    // that the job is gone and refuse further calls.
    delete job;
    // Keeps TearDown from deleting the job a second time.
    job = nullptr;
    Call after;
    Get(after, d, u"Name");
    EXPECT_EQ(E_UNEXPECTED, after.hr);
    d->Release();  // the last reference
    d = nullptr;
}

// ---- the station objects

TEST_F(FrameworkTest, StationObjectsAndTheirParts) {
    std::unique_ptr<CStation> plain(new CStation(u"Plain"));
    std::unique_ptr<CTCPIPStation> tcp(new CTCPIPStation(u"Net"));
    // No smart pointer holds this job; the end of the test detaches and deletes it.
    auto* pump = new testdrv::WordJob;
    pump->name = u"Pump1";
    pump->AttachToStation(plain.get());
    plain->lastErrorCode = 12;
    plain->lastErrorText = u"timeout";

    IDispatch* s = plain->GetStationDispatch(true);
    // The station carries error code 12 and yet IsInError is expected as 0: a stored last error
    // does not by itself put the station in error.
    struct Row {
        const char16_t* name;
        const char16_t* text;
        double number;
    } rows[] = {
        {u"Name", u"Plain", 0},          {u"IsInError", nullptr, 0},
        {u"LastErrorCode", nullptr, 12}, {u"LastErrorString", u"timeout", 0},
        {u"Quality", nullptr, 8},        {u"StationType", nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        Call call;
        Get(call, s, row.name);
        ASSERT_EQ(S_OK, call.hr);
        if (row.text)
            EXPECT_EQ(CString(row.text), call.Text());
        else
            EXPECT_EQ(row.number, call.Number());
    }
    // Accepts both forms of no object, an empty variant and a null dispatch pointer.
    auto isNull = [](Call& c) { return c.result.vt == VT_EMPTY || (c.result.vt == VT_DISPATCH && !c.result.pdispVal); };
    Call found, caseDiffers, base, sub;
    testutil::Invoke(found, s, u"GetTask", DISPATCH_METHOD, {Text(u"Pump1")});
    // Differs from the job's name in one capital only, and must not find it.
    testutil::Invoke(caseDiffers, s, u"GetTask", DISPATCH_METHOD, {Text(u"pump1")});
    Get(base, s, u"GetBaseStationInterface");
    Get(sub, s, u"GetSubStationInterface");
    ASSERT_EQ(VT_DISPATCH, found.result.vt);
    EXPECT_NE(nullptr, found.result.pdispVal);
    EXPECT_TRUE(isNull(caseDiffers));
    EXPECT_TRUE(isNull(base));
    EXPECT_TRUE(isNull(sub));
    Call xml;
    Get(xml, s, u"GetXMLSettings");
    EXPECT_NE(std::u16string::npos, std::u16string(xml.Text()).find(u"Plain"));

    // The TCP/IP part.
    IDispatch* ts = tcp->GetStationDispatch(true);
    Call tcpSub;
    Get(tcpSub, ts, u"GetSubStationInterface");
    ASSERT_EQ(VT_DISPATCH, tcpSub.result.vt);
    // Borrowed from tcpSub, which holds the reference, so t is not released on its own.
    IDispatch* t = tcpSub.result.pdispVal;
    Call self, back;
    Get(self, t, u"GetSubStationInterface");
    Get(back, t, u"GetBaseStationInterface");
    // The TCP/IP part is its own sub-station, and its base leads back to the very object it was
    // reached from.
    EXPECT_EQ(t, self.result.pdispVal);
    EXPECT_EQ(ts, back.result.pdispVal);
    Call put, ping, port;
    // Any non-zero number switches the option on, so 5 reads back as a plain true.
    Put(put, t, u"EnablePing", Long(5));
    Get(ping, t, u"EnablePing");
    EXPECT_EQ(VARIANT_TRUE, ping.result.boolVal);
    Put(put, t, u"ServerPort", Long(102));
    EXPECT_EQ(102, tcp->ServerPort);
    Put(put, t, u"ServerAddress", Text(u"10.0.0.5"));
    EXPECT_EQ(u"10.0.0.5", tcp->ServerAddress);

    // A station that goes while a script holds its objects.
    IDispatch* held = t;
    // A reference of the test's own, so the object surely outlives the station destroyed next.
    held->AddRef();
    tcp.reset();
    Call refused;
    Get(refused, held, u"RxTimeout");
    // The object must answer without touching the destroyed station behind it.
    EXPECT_EQ(E_UNEXPECTED, refused.hr);
    held->Release();
    ts->Release();

    // Detached while the station still exists, so the station is not left with a pointer to a
    // deleted job.
    pump->DetachFromStation();
    delete pump;
    s->Release();
}

}  // namespace

namespace {

TEST_F(FrameworkTest, TheDialUpPartOfADialUpStation) {
    std::unique_ptr<CTCPIPRASStation> dial(new CTCPIPRASStation(u"Dial"));
    IDispatch* s = dial->GetStationDispatch(true);
    Call sub;
    Get(sub, s, u"GetSubStationInterface");
    ASSERT_EQ(VT_DISPATCH, sub.result.vt);
    // Stays valid through the reference in sub, which is why it can still be called after the
    // station is gone.
    IDispatch* r = sub.result.pdispVal;

    Call self, base, rx;
    Get(self, r, u"GetSubStationInterface");
    EXPECT_EQ(r, self.result.pdispVal);
    Get(base, r, u"GetBaseStationInterface");
    ASSERT_EQ(VT_DISPATCH, base.result.vt);
    // RxTimeout serves as a probe: an answer shows that the base is the TCP/IP part, one level
    // above the dial-up part and not the general station object.
    Get(rx, base.result.pdispVal, u"RxTimeout");
    EXPECT_EQ(S_OK, rx.hr) << "the base is the TCP/IP part";

    // Written values read back, the password never; any non-zero is true.
    Call putUser, putPass, putEnable, putRetries, user, pass, enable, retries;
    Put(putUser, r, u"UserName", Text(u"op"));
    Put(putPass, r, u"Password", Text(u"secret"));
    Put(putEnable, r, u"EnableRASCallOnThisStation", Long(0));
    Put(putRetries, r, u"NumRetries", Long(5));
    Get(user, r, u"UserName");
    Get(pass, r, u"Password");
    Get(enable, r, u"EnableRASCallOnThisStation");
    Get(retries, r, u"NumRetries");
    EXPECT_EQ(CString(u"op"), user.Text());
    EXPECT_EQ(CString(u""), pass.Text());
    // The write did arrive; the empty text above comes from the read side alone, which keeps the
    // password from scripts.
    EXPECT_EQ(u"secret", dial->Password);
    EXPECT_EQ(VARIANT_FALSE, enable.result.boolVal);
    EXPECT_EQ(5, dial->Retries);
    EXPECT_EQ(5, retries.Number());
    Call putEnableAgain;
    Put(putEnableAgain, r, u"EnableRASCallOnThisStation", Long(7));
    // The station stores 1 and not 7, so the flag is reduced to 0 or 1 on the way in.
    EXPECT_EQ(1, dial->EnableRASCallOnThisStation);

    Call putStart;
    Put(putStart, r, u"StartConnectionTime", Long(1));
    EXPECT_EQ(DISP_E_EXCEPTION, putStart.hr);
    // The connection state and times are the station's: no dial-up
    // connection is up, so it is not connected.
    dial->LastConnectionTime = 0.25;
    dial->TotalConnectionTime = 1.5;
    Call connected, last, total;
    Get(connected, r, u"IsConnected");
    Get(last, r, u"LastConnectionTime");
    Get(total, r, u"TotalConnectionTime");
    EXPECT_EQ(VARIANT_FALSE, connected.result.boolVal);
    // A DATE counts days, so 0.25 stands for six hours and the total of 1.5 for thirty-six.
    ASSERT_EQ(VT_DATE, last.result.vt);
    EXPECT_EQ(0.25, last.result.date);
    EXPECT_EQ(1.5, total.result.date);
    Call xml;
    Get(xml, r, u"GetXMLSettings");
    EXPECT_NE(std::u16string::npos, std::u16string(xml.Text()).find(u"Dial"));

    // The station goes while the script holds the object: refused.
    s->Release();
    dial.reset();
    Call late;
    Get(late, r, u"UserName");
    // Any failure will do here; what matters is that the call returns and does not succeed.
    EXPECT_NE(S_OK, late.hr);
}

}  // namespace

namespace {

// A dynamic variable for a station the driver does not have is named in the
// log and not placed; the request itself still succeeds.
TEST_F(DriverObjectTest, ADynamicVariableOfAnUnknownStationIsNamedAndSkipped) {
    // Known to the host, so the unknown station is the one thing left to object to.
    host().Add("Far", DRIVER_VAR_WORD, 2);
    // Starts the driver directly, without the automation object and its key. The station list must
    // be loaded before a dynamic variable can be checked against it.
    ASSERT_EQ(1, app.Init(nullptr, nullptr, 0, 0, 0, 0, u"\\Proj\\", 0, &testdrv::FakeHost::VariableInfoCallback));
    folder.WriteFile("Proj/dv.xml", R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DV><Variable Name="Far" Settings="Sta=PLC9|Typ=4"/></DV>)");
    // 1 reports that the request was taken, not that the variable was placed; the skip shows in
    // the log and in the missing task.
    EXPECT_EQ(1, app.DynamicVariable(u"\\Proj\\dv.xml"));
    EXPECT_TRUE(host().HasLog("Invalid Station PLC9 for Variable Far"));
    EXPECT_EQ(nullptr, app.GetAutomationTask(u"DynTask 0"));
}

}  // namespace
