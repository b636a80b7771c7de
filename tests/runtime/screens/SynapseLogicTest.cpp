// The synapse logic of a small screen: the execution order from the tied
// connectors, a loop refused, and values carried from block to block with
// the execution passed on, the blocks' scripts played by the test through
// the objects' automation.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/screens/SynapseLogic.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/SysLogLines.h"

#include <map>
#include <set>
#include <vector>

namespace {

using testutil::FakeProject;

// A block whose "code" handles the synapse events.
class CBlock : public CDrawObj {
public:
    explicit CBlock(const char16_t* name) : CDrawObj(RECT{0, 0, 10, 10}) {
        Name = name;
        Script = reinterpret_cast<CScriptCode*>(this);  // opaque to the fake host
    }
    ~CBlock() override { Script = nullptr; }
    CWdeDoc* GetProjectDoc() override { return FakeProject(); }
    BOOL HasEventHandler(int index) override {
        return index == DRAWEVENT_FIREEXECUTION || index == DRAWEVENT_FIRESYNAPSE || index == DRAWEVENT_EXECUTIONPENDING
                   ? TRUE
                   : FALSE;
    }
};

// Connection points and ties kept by the test.
class CTopology : public ISynapseTopology {
public:
    bool GetAnchors(CDrawObj* object, std::vector<SynapseAnchor>& anchors) override {
        auto it = points.find(object);
        if (it == points.end()) return false;
        anchors = it->second;
        return true;
    }
    bool GetTies(CDrawObj* connector, LONG& s, int& sa, LONG& e, int& ea) override {
        auto it = ties.find(connector);
        if (it == ties.end()) return false;
        s = static_cast<LONG>(it->second.from->GetID());
        sa = it->second.fromAnchor;
        e = static_cast<LONG>(it->second.to->GetID());
        ea = it->second.toAnchor;
        return true;
    }
    struct Tie {
        CDrawObj* from;
        int fromAnchor;
        CDrawObj* to;
        int toAnchor;
    };
    std::map<CDrawObj*, std::vector<SynapseAnchor>> points;
    std::map<CDrawObj*, Tie> ties;
};

struct Event {
    CDrawObj* object;
    int index;
    CString text;
    bool operator==(const Event& o) const { return object == o.object && index == o.index && text == o.text; }
};

class CRecordingHost : public IDrawScriptHost {
public:
    CScriptCode* ReadCodeXML(CDrawObj&, CScriptCode* code, markup::CMarkupArchive&) override { return code; }
    void WriteCodeXML(CScriptCode&, markup::CMarkupArchive&) override {}
    bool IsCodeEmpty(const CScriptCode&) override { return false; }
    CScriptCode* CopyCode(CDrawObj&, CScriptCode* target, const CScriptCode*) override { return target; }
    void DeleteCode(CScriptCode*) override {}
    CScriptCode* MakeCode(CDrawObj&, const CString&) override { return nullptr; }
    const CString& GetCodeText(const CScriptCode&, int*, int*) override { return m_text; }
    int GetHandlerCache(CScriptCode&, int) override { return -1; }
    void SetHandlerCache(CScriptCode&, int, bool) override {}
    void GetVariableHandlerPrototypes(const CScriptCode&, CStringList&) override {}
    void EmptyRunTables(CScriptCode&) override {}
    bool BindEventVariables(CDrawObj&, CScriptCode&) override { return false; }
    bool IsEngineAvailable() override { return true; }
    void* PrepareScriptObject(CDrawObj& object) override { return object.ScriptObject = this; }
    void ReleaseScriptObject(CDrawObj& object) override { object.ScriptObject = nullptr; }
    void SetScriptEnabled(CDrawObj&, bool) override {}
    bool CallEventHandler(CDrawObj& object, int index, VARIANT* args, int count) override {
        events.push_back({&object, index, count && args[0].vt == VT_BSTR ? CString(args[0].bstrVal) : CString()});
        return true;
    }
    void CallVariableHandler(CDrawObj&, CDBVariableObj*) override {}
    void FreeThreadObjects() override {}
    void StopRunningScripts(DWORD) override {}
    bool IsScriptRunning(CDrawObj&) override { return false; }
    std::vector<Event> Take() { return std::exchange(events, {}); }
    std::vector<Event> events;
    CString m_text = u"code";
};

class CLogicScreen : public CResourceSynoptic {
public:
    void FireEvent(int event) override { screenEvents.push_back(event); }
    std::vector<int> screenEvents;
};

struct Fixture {
    Fixture() {
        SetDrawScriptHost(&host);
        SetSynapseTopology(&topology);
        screen.SetProject(FakeProject());
    }
    ~Fixture() {
        SetSynapseTopology(nullptr);
        SetDrawScriptHost(nullptr);
    }
    CBlock* Block(const char16_t* name, std::vector<SynapseAnchor> points) {
        auto* b = new CBlock(name);
        screen.AddDrawObject(b);
        // Objects with connection points carry unique IDs.
        b->SetID(static_cast<DWORD>(++ids));
        topology.points[b] = std::move(points);
        return b;
    }
    void Connect(CDrawObj* from, int fromAnchor, CDrawObj* to, int toAnchor) {
        auto* line = new CDrawObj(RECT{0, 0, 1, 1});
        screen.AddDrawObject(line);
        topology.ties[line] = {from, fromAnchor, to, toAnchor};
    }
    screentest::Running running;
    int ids = 100;
    CRecordingHost host;
    CTopology topology;
    CLogicScreen screen;
};

const SynapseAnchor kIn{1, u"in", 0, true, false};
const SynapseAnchor kOut{2, u"out", 1, false, false};

TEST(SynapseLogic, OrderFollowsTheConnectorsAndRefusesALoop) {
    Fixture f;
    CBlock* a = f.Block(u"A", {kOut});
    CBlock* b = f.Block(u"B", {kIn, kOut});
    CBlock* c = f.Block(u"C", {kIn});
    CBlock* d = f.Block(u"D", {kOut});
    f.Connect(a, 2, b, 1);
    f.Connect(b, 2, c, 1);
    f.Connect(d, 2, b, 1);
    f.screen.RebuildSnapTies();
    ASSERT_TRUE(f.screen.HasSynapseLogic());
    // D, whose connector ends at B, comes before B.
    EXPECT_EQ(f.screen.GetSynapseLogic()->order, (std::vector<CDrawObj*>{a, d, b, c}));

    f.Connect(c, 1, c, 1);
    f.screen.RebuildSnapTies();
    EXPECT_TRUE(f.screen.GetSynapseLogic()->order.empty());
    EXPECT_TRUE(f.screen.GetSynapseLogic()->loopError);
    f.screen.ExecuteSynapseLogic();
    EXPECT_FALSE(f.screen.IsSynapseLogicRunning());
}

TEST(SynapseLogic, ValuesFlowAlongTheChainAndThePassEnds) {
    Fixture f;
    CBlock* a = f.Block(u"A", {kOut});
    CBlock* b = f.Block(u"B", {kIn, kOut});
    CBlock* c = f.Block(u"C", {kIn});
    f.Connect(a, 2, b, 1);
    f.Connect(b, 2, c, 1);
    auto write = [&](CDrawObj* o, const char16_t* point, LONG value) {
        VARIANT args[] = {testutil::VBstr(point), testutil::VI4(value)};
        DISPID id = DISPID_UNKNOWN, put = DISPID_PROPERTYPUT;
        LPOLESTR names[] = {const_cast<LPOLESTR>(u"SynapseValue")};
        IDispatch* d = o->GetIDispatch(FALSE);
        EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        VARIANT reversed[] = {args[1], args[0]};
        DISPPARAMS params{reversed, &put, 2, 1};
        UINT err = 0;
        const HRESULT hr = d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, &err);
        for (VARIANT& v : args) VariantClear(&v);
        return hr;
    };
    auto read = [&](CDrawObj* o, const char16_t* point) {
        testutil::Call call;
        testutil::Invoke(call, o->GetIDispatch(FALSE), u"SynapseValue", DISPATCH_PROPERTYGET, {testutil::VBstr(point)});
        return call.Number();
    };

    f.screen.ExecuteSynapseLogic();
    ASSERT_TRUE(f.screen.IsSynapseLogicRunning());
    EXPECT_EQ(f.screen.screenEvents, (std::vector<int>{SYNEVENT_STARTSYNAPSES}));
    EXPECT_EQ(f.host.Take(), (std::vector<Event>{{a, DRAWEVENT_FIREEXECUTION, {}}}));

    // A keeps the execution until it writes its output.
    f.screen.SynapseStep();
    EXPECT_EQ(f.host.Take(), (std::vector<Event>{{a, DRAWEVENT_EXECUTIONPENDING, {}}}));
    // An input point takes no value from a script.
    EXPECT_EQ(write(b, u"in", 1), DISP_E_EXCEPTION);
    EXPECT_EQ(write(a, u"out", 5), S_OK);
    f.screen.SynapseStep();
    EXPECT_EQ(f.host.Take(), (std::vector<Event>{{b, DRAWEVENT_FIRESYNAPSE, u"in"}, {b, DRAWEVENT_FIREEXECUTION, {}}}));
    EXPECT_EQ(read(b, u"in"), 5);

    EXPECT_EQ(write(b, u"out", 10), S_OK);
    f.screen.SynapseStep();
    EXPECT_EQ(f.host.Take(), (std::vector<Event>{{c, DRAWEVENT_FIRESYNAPSE, u"in"}, {c, DRAWEVENT_FIREEXECUTION, {}}}));
    EXPECT_EQ(read(c, u"in"), 10);

    // C has no output: the pass ends, and without cyclic execution the logic stops.
    f.screen.SynapseStep();
    EXPECT_FALSE(f.screen.IsSynapseLogicRunning());
    EXPECT_EQ(f.screen.screenEvents, (std::vector<int>{SYNEVENT_STARTSYNAPSES, SYNEVENT_STOPSYNAPSES}));

    // Cyclic: the values are cleared and the pass starts again at A.
    f.screen.CyclicSynapseExecution = true;
    f.host.Take();
    f.screen.ExecuteSynapseLogic();
    f.host.Take();
    write(a, u"out", 1);
    f.screen.SynapseStep();
    write(b, u"out", 2);
    f.screen.SynapseStep();
    f.host.Take();
    f.screen.SynapseStep();
    EXPECT_TRUE(f.screen.IsSynapseLogicRunning());
    EXPECT_EQ(read(c, u"in"), 0);
    EXPECT_EQ(f.host.Take(), (std::vector<Event>{{a, DRAWEVENT_FIREEXECUTION, {}}}));
}

}  // namespace
