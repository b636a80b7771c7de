// The fake world behind the variable-record tests.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

#include "runtime/app/WdeDoc.h"
#include "tests/common/VariantBuilders.h"

namespace rtdbtest {

namespace {
FakeWorld g_world;
alignas(8) char g_databaseTag[8];
CWdeDoc* g_project = nullptr;
}  // namespace

FakeWorld& World() { return g_world; }
CDBVariableDoc* FakeDatabase() { return reinterpret_cast<CDBVariableDoc*>(g_databaseTag); }

void RecordTest::SetUp() {
    g_world = FakeWorld();
    if (!g_project) g_project = new CWdeDoc;
    rtdb::DatabaseServices db;
    db.GetProjectDoc = [](CDBVariableDoc*) { return g_project; };
    db.QueueInUseChange = [](CDBVariableDoc*, CDBVariableObj* v, BOOL inUse) { g_world.queued.emplace_back(v, inUse); };
    db.IsTimeStampNotifying = [](CDBVariableDoc*) -> BOOL { return g_world.timeStampNotifying; };
    db.AddTraceEntry = [](CDBVariableDoc*, const rtdb::TraceEntry& e) { g_world.traces.push_back(e); };
    rtdb::SetDatabaseServices(db);
    rtdb::ProjectServices ps;
    ps.GetActiveUserMask = [](CWdeDoc*, DWORD& mask) -> BOOL {
        mask = g_world.userMask;
        return g_world.userLoggedOn;
    };
    ps.IsPasswordMngEnabled = [](CWdeDoc*) -> BOOL { return g_world.passwordMng; };
    rtdb::SetProjectServices(ps);
    CGlobalData& g = GetGlobalData();
    g.m_pFlagArea = m_area;
    g.m_nFlagAreaSize = sizeof m_area;
    g.m_dwUIThreadId = 0;
}

void RecordTest::TearDown() {
    for (CDBVariableObj* v : m_variables) delete v;
    m_variables.clear();
    CGlobalData& g = GetGlobalData();
    g.m_pFlagArea = nullptr;
    g.m_nFlagAreaSize = 0;
    rtdb::SetDatabaseServices({});
    rtdb::SetProjectServices({});
}

CDBVariableObj* RecordTest::MakeVariable(BYTE type, bool shared, DWORD address, WORD bit) {
    auto* v = new CDBVariableObj(FakeDatabase(), type, enum_VAR_AREA_FLAG, address, bit, nullptr);
    v->Name = u"Var";
    v->Shared = shared;
    v->Retentive = false;
    v->Defined = true;
    EXPECT_TRUE(v->InitValue());
    m_variables.push_back(v);
    return v;
}

VARIANT MakeR8(double x) { return testutil::VR8(x); }

VARIANT MakeI4(LONG x) { return testutil::VI4(x); }

VARIANT MakeText(const char16_t* text) { return testutil::VBstr(text); }

}  // namespace rtdbtest
