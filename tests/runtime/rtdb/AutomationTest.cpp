// Tests of the database's automation objects as a script engine calls them:
// the database object, the variable object, and the late-bound variables
// object with its name rules and collect mode.
#include "platform/platform.h"

#include "RtdbTestProject.h"
#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/DBVariableCmdTarget.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/LocalClock.h"
#include "runtime/rtdb/VariableCmdTarget.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/DispatchCall.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using rtdbtest::LoadPlant;
using rtdbtest::ProjectFolder;

// The VARIANT owns a newly allocated BSTR, so whoever ends up with it has to release it with
// VariantClear. Copying the struct copies just the pointer, not the text.
VARIANT Str(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}
// Holds its value inline, as R8 does, so there is nothing to release and copies are independent.
VARIANT I4(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}
VARIANT R8(double d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}

using testutil::Call;
using testutil::Invoke;

// Gives each test its own loaded and running database, with the global running flag set.
// Late-bound puts store nothing while that flag is false, so tests that write through them depend
// on it.
class AutomationTest : public ::testing::Test {
protected:
    // Order matters: the database is built on the raw project pointer, and variables are loaded
    // before the runtime and threads start. A failed load returns here and gtest skips the test
    // body, but TearDown still runs.
    void SetUp() override {
        CreateHeadlessOutputWindow();
        m_project = std::make_unique<rtdbtest::CTestProject>(m_folder);
        m_db = std::make_unique<CDBVariableDoc>(m_project.get());
        ASSERT_TRUE(LoadPlant(*m_db, m_folder));
        m_db->StartRuntime();
        m_db->StartThreads(nullptr, nullptr);
        m_wasRunning = GetGlobalData().m_bRunning;
        GetGlobalData().m_bRunning = true;
    }
    // Runs after failed tests too, so it restores the process-wide flag for whatever follows. The
    // database is stopped, then destroyed ahead of the project whose raw pointer it was given.
    void TearDown() override {
        GetGlobalData().m_bRunning = m_wasRunning;
        // VariableObjectAndOrphans stops and destroys the database itself, which leaves this
        // pointer null.
        if (m_db) {
            m_db->RequestStop();
            EXPECT_TRUE(testutil::WaitUntil([&] { return m_db->WaitStopped() != FALSE; }, 60000, 20));
        }
        m_db.reset();
        m_project.reset();
        DestroyOutputWindow();
    }
    // Declared first because the project is constructed from it; members are destroyed in reverse
    // order, so the folder outlives both the project and the database.
    ProjectFolder m_folder;
    std::unique_ptr<rtdbtest::CTestProject> m_project;
    std::unique_ptr<CDBVariableDoc> m_db;
    bool m_wasRunning = false;
};

TEST_F(AutomationTest, DatabaseObject) {
    IDispatch* db = m_db->GetIDispatch(FALSE);
    ASSERT_NE(db, nullptr);
    // Asking again gives the same object, not a new one. FALSE means no reference is added for the
    // caller, which is why this pointer is not released here.
    EXPECT_EQ(m_db->GetIDispatch(FALSE), db);
    ASSERT_TRUE(m_db->FindVariable(u"Level")->SetValueDouble(7, nullptr));

    // Arguments are listed in the order a script writes them. Boolean answers arrive as numbers,
    // with VARIANT_TRUE reading as -1, whereas the -1 from GetVariableSize is its answer for an
    // unknown name. Unknown names give a plain result here, not a failed call.
    struct {
        const char16_t* member;
        std::vector<VARIANT> args;
        double number;
    } numbers[] = {
        {u"GetVariableValue", {Str(u"Level")}, 7},
        {u"QualityOf", {Str(u"Level")}, 192},
        {u"QualityOf", {Str(u"Nowhere")}, 4},
        {u"GetVariableSize", {Str(u"Motor1")}, 4},
        {u"GetVariableSize", {Str(u"Label")}, 5},
        {u"GetVariableSize", {Str(u"Nowhere")}, -1},
        {u"GetNumStructDefinitions", {}, 1},
        {u"IsValidVariable", {Str(u"OutOfArea")}, 0},
        {u"IsValidVariable", {Str(u"Level")}, -1},
        {u"SetVariableValue", {Str(u"Ratio"), R8(2.25)}, -1},
        {u"SetVariableValue", {Str(u"Nowhere"), R8(1)}, 0},
    };
    for (auto& c : numbers) {
        Call real;
        // DISPPARAMS takes arguments last first: for SetVariableValue the value 2.25 lands in slot
        // 0 and the name "Ratio" in slot 1. The copy shares its BSTRs with c.args, so just one of
        // the two vectors may be cleared.
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.member)};
        ASSERT_EQ(db->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << CString(c.member).ToUtf8();
        DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
        UINT argError = 0;
        real.hr = db->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &real.result, &real.error, &argError);
        // The caller of Invoke still owns the arguments. After this loop the strings in c.args are
        // freed as well and must not be used again.
        for (VARIANT& v : reversed) VariantClear(&v);
        EXPECT_EQ(real.hr, S_OK) << CString(c.member).ToUtf8();
        EXPECT_EQ(real.Number(), c.number) << CString(c.member).ToUtf8();
    }
    // Confirms that the SetVariableValue row reached the variable and did not merely report
    // success.
    EXPECT_EQ(m_db->FindVariable(u"Ratio")->GetValueAsDouble(), 2.25);

    // Two ways of answering an unknown name: GetVariableValue yields an empty result, while the
    // VariableInUse property raises a script exception carrying a code and a description.
    Call unknown;
    Invoke(unknown, db, u"GetVariableValue", DISPATCH_METHOD, {Str(u"Nowhere")});
    EXPECT_EQ(unknown.result.vt, VT_EMPTY);
    Call inUse;
    Invoke(inUse, db, u"VariableInUse", DISPATCH_PROPERTYGET, {Str(u"Nowhere")});
    EXPECT_EQ(inUse.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(inUse.error.wCode, 87);
    EXPECT_EQ(CString(inUse.error.bstrDescription), CString(u"Invalid Parameter"));

    Call column;
    Invoke(column, db, u"TraceDBTimeColName", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(column.Text(), CString(u"TimeCol"));
    Call description;
    Invoke(description, db, u"TraceDBVarDescNameColName", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(description.Text(), CString(u"TagDescCol"));
    Call setColumn;
    Invoke(setColumn, db, u"TraceDBTimeColName", DISPATCH_PROPERTYPUT, {Str(u"When")});
    EXPECT_EQ(m_db->TraceSettings.TimeCol, CString(u"When"));

    Call address;
    SHORT type = 0, area = 0, sub = 0;
    LONG at = 0;
    {
        // Filled by hand in reverse: args[4] is the first parameter, the name, and args[0] the
        // last. The other four are by-reference outputs that write straight into the locals above,
        // so each VT_ type must match the width of its local.
        VARIANT args[5];
        for (VARIANT& v : args) VariantInit(&v);
        args[4] = Str(u"PumpOn");
        args[3].vt = VT_I2 | VT_BYREF, args[3].piVal = &type;
        args[2].vt = VT_I2 | VT_BYREF, args[2].piVal = &area;
        args[1].vt = VT_I4 | VT_BYREF, args[1].plVal = &at;
        args[0].vt = VT_I2 | VT_BYREF, args[0].piVal = &sub;
        // The method is called by its number without a name lookup, so renumbering the dispatch
        // ids breaks this test even if the names stay the same.
        DISPID id = 45;
        DISPPARAMS params{args, nullptr, 5, 0};
        UINT argError = 0;
        address.hr = db->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &address.result, &address.error, &argError);
        // Just the name owns memory; the by-reference arguments point at locals on the stack.
        VariantClear(&args[4]);
    }
    EXPECT_EQ(address.hr, S_OK);
    EXPECT_EQ(type, enum_VAR_TYPE_BIT);
    EXPECT_EQ(area, enum_VAR_AREA_FLAG);
    EXPECT_EQ(sub, 3);
}

// A count after the colon turns the new variable into an array: "Buffer:16" becomes "Buffer" with
// type ARRAY and 16 kept in Bit. A count of zero is not taken as one, so "Zero:0" stays whole as
// the name and keeps its WORD type.
TEST_F(AutomationTest, CreateNewVarNamesAndCounts) {
    IDispatch* db = m_db->GetIDispatch(FALSE);
    struct {
        const char16_t* name;
        BYTE type;
        const char16_t* created;
        BYTE createdType;
        WORD bit;
    } cases[] = {
        {u"Buffer:16", enum_VAR_TYPE_BYTE, u"Buffer", enum_VAR_TYPE_ARRAY, 16},
        {u"Single", enum_VAR_TYPE_BYTE, u"Single", enum_VAR_TYPE_BYTE, 0},
        {u"Zero:0", enum_VAR_TYPE_WORD, u"Zero:0", enum_VAR_TYPE_WORD, 0},
    };
    for (const auto& c : cases) {
        Call call;
        Invoke(call, db, u"CreateNewVar", DISPATCH_METHOD, {Str(c.name), I4(c.type), Str(u"")});
        ASSERT_EQ(call.hr, S_OK) << CString(c.name).ToUtf8();
        ASSERT_EQ(call.result.vt, VT_DISPATCH);
        CDBVariableObj* v = m_db->LookupVariable(c.created);
        ASSERT_NE(v, nullptr) << CString(c.created).ToUtf8();
        EXPECT_EQ(v->Type, c.createdType);
        EXPECT_EQ(v->Bit, c.bit);
        // The returned object has to belong to the variable just created, so it must report the
        // shortened name, not the one passed in.
        Call name;
        Invoke(name, call.result.pdispVal, u"GetName", DISPATCH_METHOD, {});
        EXPECT_EQ(name.Text(), CString(c.created));
    }
}

TEST_F(AutomationTest, VariableObjectAndOrphans) {
    IDispatch* db = m_db->GetIDispatch(FALSE);
    Call motor;
    Invoke(motor, db, u"GetVariableObject", DISPATCH_METHOD, {Str(u"Motor1")});
    ASSERT_EQ(motor.result.vt, VT_DISPATCH);
    Call speed;
    Invoke(speed, motor.result.pdispVal, u"GetMemberObjectFromName", DISPATCH_METHOD, {Str(u"Speed")});
    ASSERT_EQ(speed.result.vt, VT_DISPATCH);
    // Borrowed from speed.result, which holds the reference, so speed must not be cleared while
    // this pointer is in use.
    IDispatch* speedObject = speed.result.pdispVal;
    Call setValue;
    Invoke(setValue, speedObject, u"Value", DISPATCH_PROPERTYPUT, {I4(321)});
    EXPECT_EQ(m_db->LookupVariable(u"Motor1:Speed")->GetValueAsDouble(), 321.0);
    Call mode;
    // A mode outside the accepted values raises an exception; 3 is refused, while 1 goes through
    // and is stored in NetMode.
    Invoke(mode, speedObject, u"NetworkClientMode", DISPATCH_PROPERTYPUT, {I4(3)});
    EXPECT_EQ(mode.hr, DISP_E_EXCEPTION);
    Call modeOk;
    Invoke(modeOk, speedObject, u"NetworkClientMode", DISPATCH_PROPERTYPUT, {I4(1)});
    EXPECT_EQ(modeOk.hr, S_OK);
    EXPECT_EQ(m_db->LookupVariable(u"Motor1:Speed")->NetMode, 1);
    Call ms;
    Invoke(ms, speedObject, u"GetTimeStampMs", DISPATCH_METHOD, {});
    EXPECT_EQ(ms.Number(), 0);

    // A dynamic tag's object outlives the tag: after the stop it refuses calls.
    Call tag;
    // The bracketed part becomes the name of the tag, so "[ARV]Samples\1" is answered with "ARV"
    // and can then be looked up under that name.
    Invoke(tag, db, u"GetDynamicVariable", DISPATCH_METHOD, {Str(u"[ARV]Samples\\1")});
    EXPECT_EQ(tag.Text(), CString(u"ARV"));
    // This object comes with a reference that the test owns, which keeps it alive past the stop
    // until the Release below.
    IDispatch* tagObject = m_db->LookupVariable(u"ARV")->CreateAutomationObject(m_db->LookupVariable(u"ARV"), nullptr);
    ASSERT_NE(tagObject, nullptr);
    m_db->RequestStop();
    ASSERT_TRUE(testutil::WaitUntil([&] { return m_db->WaitStopped() != FALSE; }, 60000, 20));
    Call late;
    Invoke(late, tagObject, u"GetName", DISPATCH_METHOD, {});
    EXPECT_TRUE(FAILED(late.hr));
    tagObject->Release();

    // The database object of a deleted database refuses calls too.
    db->AddRef();
    m_db.reset();
    Call gone;
    Invoke(gone, db, u"GetNumVariables", DISPATCH_METHOD, {});
    EXPECT_TRUE(FAILED(gone.hr));
    db->Release();
}

// A variable that its creator deletes (a screen's local variable), not the
// database: the objects scripts still hold of it refuse calls.
TEST_F(AutomationTest, ObjectsOfAVariableDeletedOutsideTheDatabaseAreOrphaned) {
    // Built directly with new so that the test can delete it while the database is still running.
    // The database pointer is still passed in, although the variable is not one the plant loaded.
    auto* local = new CDBVariableObj(m_db.get(), enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    local->Name = u"Local";
    local->Shared = false;
    local->Defined = true;
    ASSERT_TRUE(local->InitValue());
    // The two ways a script can hold a variable: its own object, here with an added reference, and
    // a separately created one. Both references belong to the test and are released after the
    // variable is gone.
    IDispatch* own = local->GetIDispatch(TRUE);
    IDispatch* other = local->CreateAutomationObject(local, nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    // Both objects must work first; otherwise the failures after the delete would prove nothing
    // about the deletion.
    for (IDispatch* object : {own, other}) {
        Call name;
        Invoke(name, object, u"GetName", DISPATCH_METHOD, {});
        EXPECT_EQ(name.Text(), CString(u"Local"));
    }
    delete local;
    for (IDispatch* object : {own, other}) {
        Call name;
        Invoke(name, object, u"GetName", DISPATCH_METHOD, {});
        EXPECT_TRUE(FAILED(name.hr));
        // Writes are checked besides reads, since a put that got through would store into freed
        // memory.
        Call value;
        Invoke(value, object, u"Value", DISPATCH_PROPERTYPUT, {I4(5)});
        EXPECT_TRUE(FAILED(value.hr));
        object->Release();
    }
}

TEST_F(AutomationTest, VariableObjectSettings) {
    CDBVariableObj* ratio = m_db->FindVariable(u"Ratio");
    IDispatch* object = ratio->GetIDispatch(FALSE);
    ASSERT_NE(object, nullptr);
    // Each row writes through the script property and then reads the C++ field directly, so a
    // getter and setter that agree on the wrong field would not pass. Property and field names can
    // differ, as with ScaleRawMax and RawMax.
    struct {
        const char16_t* property;
        VARIANT value;
        bool (*stored)(const CDBVariableObj&);
    } cases[] = {
        {u"TraceEnable", I4(1), [](const CDBVariableObj& v) { return v.EnableTrace; }},
        {u"ScaleRawMax", R8(4096), [](const CDBVariableObj& v) { return v.RawMax == 4096; }},
        {u"TraceMaxAgeDays", I4(7), [](const CDBVariableObj& v) { return v.TraceDurationDays == 7; }},
        {u"OPCGroupName", Str(u"Fast"), [](const CDBVariableObj& v) { return v.OPCGroup == u"Fast"; }},
        {u"DeadBandValueHigh", R8(2.5), [](const CDBVariableObj& v) { return v.DeadBandValueHigh == 2.5; }},
        {u"Description", Str(u"Mix"), [](const CDBVariableObj& v) { return v.Description == u"Mix"; }},
    };
    for (auto& c : cases) {
        Call put;
        Invoke(put, object, c.property, DISPATCH_PROPERTYPUT, {c.value});
        EXPECT_EQ(put.hr, S_OK) << CString(c.property).ToUtf8();
        EXPECT_TRUE(c.stored(*ratio)) << CString(c.property).ToUtf8();
    }
    Call readOnly;
    Invoke(readOnly, object, u"StatisticData", DISPATCH_PROPERTYPUT, {I4(1)});
    EXPECT_EQ(readOnly.hr, DISP_E_EXCEPTION);
    // The result of the put is not checked. What counts is the read afterwards, which must give 0
    // although 3 was written.
    Call rights;
    Invoke(rights, object, u"OPCServerAccessRights", DISPATCH_PROPERTYPUT, {I4(3)});
    Call rightsRead;
    Invoke(rightsRead, object, u"OPCServerAccessRights", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(rightsRead.Number(), 0);
}

TEST_F(AutomationTest, LateBoundVariables) {
    CPtrArray dispatches;
    CStringArray names, events;
    m_db->GetAutomationInfo(dispatches, names, events);
    ASSERT_EQ(dispatches.GetSize(), 1);
    auto* variables = static_cast<IDispatch*>(dispatches[0]);
    ASSERT_TRUE(m_db->FindVariable(u"Level")->SetValueDouble(12, nullptr));
    // Creates the members of Motor1 up front, because names below such as Motor1_Speed refer to
    // them.
    ASSERT_TRUE(m_db->CreateStructMembers(m_db->FindVariable(u"Motor1")));

    Call level;
    Invoke(level, variables, u"Level", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(level.hr, S_OK);
    EXPECT_EQ(level.result.vt, VT_I4);  // an unsigned 16-bit value reaches scripts as 32 bits
    EXPECT_EQ(level.Number(), 12);
    Call put;
    Invoke(put, variables, u"Setpoint", DISPATCH_PROPERTYPUT, {R8(4.5)});
    EXPECT_EQ(put.hr, S_OK);
    EXPECT_EQ(m_db->FindVariable(u"Setpoint")->GetValueAsDouble(), 4.5);

    // A structure as a whole has no script name, but its members do, joined with an underscore
    // where the database uses a colon. The system variable is found with its colon in place.
    struct {
        const char16_t* name;
        HRESULT hr;
    } names2[] = {{u"Motor1", DISP_E_UNKNOWNNAME},
                  {u"Motor1_Speed", S_OK},
                  {u"Nowhere", DISP_E_UNKNOWNNAME},
                  {u"_SysVar_:PlatformVerBuild", S_OK}};
    for (const auto& c : names2) {
        DISPID id = 0;
        LPOLESTR n[] = {const_cast<LPOLESTR>(c.name)};
        EXPECT_EQ(variables->GetIDsOfNames(GUID_NULL, n, 1, 0, &id), c.hr) << CString(c.name).ToUtf8();
    }

    // The array's script object: elements by "e<index>" below the element
    // count, published to scripts under "-Samples.".
    void* slot = nullptr;
    // The map stores the address of an IDispatch pointer, not the pointer itself, hence the extra
    // dereference on the next line.
    ASSERT_TRUE(m_db->ScriptNames.Lookup(u"-Samples.", slot));
    IDispatch* elements = *static_cast<IDispatch**>(slot);
    ASSERT_NE(elements, nullptr);
    WORD raw = 77;
    // Puts the value into flag memory behind the variable's back, so e2 must read live memory.
    // With 2-byte elements counted from zero, e2 lies 4 bytes in, which places the start of the
    // array at byte 40.
    std::memcpy(m_db->FlagArea + 44, &raw, 2);
    Call e2;
    Invoke(e2, elements, u"e2", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(e2.hr, S_OK);
    // Elements keep their unsigned 16-bit type, unlike Level above, which was widened to VT_I4.
    EXPECT_EQ(e2.result.vt, VT_UI2);
    EXPECT_EQ(e2.Number(), 77);
    DISPID id = 0;
    LPOLESTR e4[] = {const_cast<LPOLESTR>(u"e4")};
    EXPECT_EQ(elements->GetIDsOfNames(GUID_NULL, e4, 1, 0, &id), DISP_E_UNKNOWNNAME);

    // Collect mode records what a script names and touches nothing.
    CStringList used;
    // A separate target on the same database, so the object used above stays in normal mode. The
    // list is declared first and therefore outlives the collector that points to it.
    CVariableCmdTarget collector(m_db.get());
    collector.CollectNames = 1;
    collector.CollectedNames = &used;
    // In this mode each lookup succeeds, even for "Nowhere", yet unknown names are not recorded
    // and repeats are dropped. Four lookups thus leave two entries, with Motor1_Run stored under
    // its database name Motor1:Run.
    for (const char16_t* name : {u"Level", u"Motor1_Run", u"Nowhere", u"Level"}) {
        LPOLESTR n[] = {const_cast<LPOLESTR>(name)};
        EXPECT_EQ(collector.GetLateBound()->GetIDsOfNames(GUID_NULL, n, 1, 0, &id), S_OK);
    }
    ASSERT_EQ(used.GetCount(), 2);
    EXPECT_EQ(used.GetHead(), CString(u"Level"));
    EXPECT_EQ(used.GetTail(), CString(u"Motor1:Run"));
    collector.CollectNames = 0;  // the list is the test's

    // Before the program runs nothing is read or written.
    GetGlobalData().m_bRunning = false;
    // The put reports success but is ignored: Setpoint keeps the 4.5 written earlier instead of
    // taking 9.
    Call idle;
    Invoke(idle, variables, u"Setpoint", DISPATCH_PROPERTYPUT, {R8(9)});
    EXPECT_EQ(idle.hr, S_OK);
    EXPECT_EQ(m_db->FindVariable(u"Setpoint")->GetValueAsDouble(), 4.5);
}

}  // namespace

namespace {

// Whole seconds on: the kept span rounded half away from zero, plus the time
// since the variable went on while it is on.
TEST_F(AutomationTest, StatisticTotalTimeOnCountsWholeSeconds) {
    CDBVariableObj* ratio = m_db->FindVariable(u"Ratio");
    IDispatch* object = ratio->GetIDispatch(FALSE);
    ASSERT_NE(object, nullptr);
    auto read = [&] {
        Call get;
        Invoke(get, object, u"StatisticTotalTimeOn", DISPATCH_PROPERTYGET, {});
        EXPECT_EQ(get.hr, S_OK);
        return get.Number();
    };
    // Without a statistics entry the property reads as 0 and does not fail.
    if (!ratio->Statistics[STAT_TOTAL]) {
        EXPECT_EQ(read(), 0.0);
    }
    if (!ratio->Statistics[STAT_TOTAL]) ratio->Statistics[STAT_TOTAL] = new CStatisticDataValue(ratio);
    CStatisticDataValue& total = *ratio->Statistics[STAT_TOTAL];
    // OLE dates and spans count in days, so one second is 1/86400.
    const double second = 1.0 / 86400.0;
    // The negative row tells rounding away from zero apart from adding a half and truncating,
    // which would turn -1.6 into -1. The last row is two whole days: 2 * 86400 = 172800.
    struct {
        double span;
        double expected;
    } spans[] = {{1.6 * second, 2}, {1.4 * second, 1}, {-1.6 * second, -2}, {2.0, 172800}};
    for (const auto& s : spans) {
        total.TotTimeOn = COleDateTimeSpan(s.span);
        // A default time means the variable is not on now, so the result comes from the kept span
        // alone.
        total.LastTimeOn = COleDateTime();
        EXPECT_EQ(read(), s.expected) << s.span;
    }
    // On for ten seconds now, after three kept ones.
    total.TotTimeOn = COleDateTimeSpan(3 * second);
    // Uses the database's local clock and moves it back ten seconds, in days. Three kept seconds
    // plus ten running ones give 13; the upper bound of 15 leaves room for time passing before the
    // read.
    total.LastTimeOn = COleDateTime(rtdb::LocalNow().m_dt - 10 * second);
    const double seconds = read();
    EXPECT_GE(seconds, 13.0);
    EXPECT_LE(seconds, 15.0);
    // The total can be read by scripts but not set; a put raises an exception.
    Call put;
    Invoke(put, object, u"StatisticTotalTimeOn", DISPATCH_PROPERTYPUT, {R8(5)});
    EXPECT_EQ(put.hr, DISP_E_EXCEPTION);
}

}  // namespace
