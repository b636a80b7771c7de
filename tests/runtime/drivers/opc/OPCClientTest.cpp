// The OPC client against the stand-in OPC DA server: settings, values of
// every type with quality and time stamp, writes through the value queue,
// a shutdown and the reconnection, in-use driven group activation, dynamic
// items, and the DA 1.0 stream reader.
#include "platform/platform.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/SafeArray.h"
#include "runtime/drivers/opc/OPCClientTestThread.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/drivers/opc/OPCThreadMng.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/HeldPin.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/VariableWatcher.h"
#include "tests/common/WaitUntil.h"
#include "tools/opcserver/OpcStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include <cstring>
#include <fstream>
#include <thread>

using testutil::CTestDatabase;
using testutil::WaitUntil;

namespace {

const char16_t kVariables[] =
    u"<Variable><Name Type=\"0\" AreaType=\"1\">VBool</Name></Variable>"
    u"<Variable><Name Type=\"1\" AreaType=\"1\">VInt1</Name></Variable>"
    u"<Variable><Name Type=\"2\" AreaType=\"1\">VUInt1</Name></Variable>"
    u"<Variable><Name Type=\"3\" AreaType=\"1\">VInt2</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">VUInt2</Name></Variable>"
    u"<Variable><Name Type=\"5\" AreaType=\"1\">VInt4</Name></Variable>"
    u"<Variable><Name Type=\"6\" AreaType=\"1\">VUInt4</Name></Variable>"
    u"<Variable><Name Type=\"7\" AreaType=\"1\">VReal4</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">VReal8</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">VInt8</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">VMoney</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">VDate</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">VText</Name></Variable>"
    u"<Variable><Name Type=\"10\" ElementType=\"2\" AreaType=\"1\" Bit=\"4\">VBits</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">VWrite</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">VDyn</Name></Variable>";

// The group attributes and the items are pasted in unchanged, so callers must pass well-formed
// XML. The Node element gets no text, which leaves the node name empty; automation calls then find
// this server by its name alone. With the default of 200 for ReconnectTime a lost connection is
// retried soon enough for the waits used below.
CString Settings(const char16_t* groupAttributes, const char16_t* items, DWORD reconnect = 200) {
    CString text;
    text.Format(u"<OPCClientEditor><OPCDAClientData RefreshRateDynamicOPC=\"300\" StartupWaitTimeout=\"20000\"/>"
                u"<OPCDAList><DAServer><Node Server=\"%s\" ClassID=\"{D99511B5-E344-4843-9768-1DFE35D95D6D}\" "
                u"ReconnectTime=\"%u\" WatchdogTime=\"0\"></Node><GroupList><Group><Name %s>G1</Name>"
                u"<ItemList>%s</ItemList></Group></GroupList></DAServer></OPCDAList></OPCClientEditor>",
                opcstandin::kProgId, reconnect, groupAttributes, items);
    return text;
}

// The archive has to stand inside the root element before SerializeXML is called, hence FindElem
// followed by IntoElem. FALSE selects reading and TRUE writing. A failing ASSERT leaves just this
// helper, so after a wrong root the calling test goes on with a document that still has its
// defaults.
void Read(COPCEditorDoc& doc, const CString& text) {
    markup::CMarkupArchive ar(0);
    ar.SetDoc(text.GetString());
    ASSERT_TRUE(ar.FindElem(u"OPCClientEditor"));
    ar.IntoElem();
    doc.SerializeXML(ar, FALSE);
}

// Counts the lines of one output page that contain the text anywhere, so a short text also matches
// longer messages that include it. Without an output window or without that page the answer is 0.
// The lines are counted and not removed, so a text logged twice in a test counts 2.
int PageLines(const char16_t* pageName, const char16_t* text) {
    int n = 0;
    if (CTabViewBar* bar = GetOutputWindow())
        if (CDynHistoryCtrl* page = bar->FindPage(pageName))
            for (const auto& line : page->GetPendingLines())
                if (line.text.Find(text) >= 0) ++n;
    return n;
}

int OpcLines(const char16_t* text) { return PageLines(u"OPC Client", text); }

VARIANT I4(LONG v) {
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_I4;
    out.lVal = v;
    return out;
}

VARIANT R8(double v) {
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_R8;
    out.dblVal = v;
    return out;
}

// Reads the variable as a double whatever its own type is. The sentinel -1e300 stands for a value
// that does not convert, such as an array, and equals none of the numbers the tests wait for. The
// source variant is cleared because it may own a string or an array; the converted one holds a
// plain double and needs no clearing. Quality and stamp are optional and are passed on to
// GetValue.
double ValueOf(CDBVariableObj* v, WORD* quality = nullptr, COleDateTime* stamp = nullptr) {
    VARIANT value;
    VariantInit(&value);
    v->GetValue(&value, TRUE, quality, stamp);
    VARIANT d;
    VariantInit(&d);
    const double out = SUCCEEDED(VariantChangeType(&d, &value, 0, VT_R8)) ? d.dblVal : -1e300;
    VariantClear(&value);
    return out;
}

// Holds one database and at most one OPC document per test. Tests that need special start
// conditions fill doc themselves and skip Start; TearDown handles both kinds.
class OPCClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        opcstandin::Register();
        opcstandin::Reset();
        // The write buffer limit is global data and outlives a test. One queued value per item is
        // the setting the write tests rely on, so it is set before a test and again in TearDown,
        // after WriteQueueKeepsTheNewestValuesInOrder has changed it.
        GetGlobalData().m_nOPCWriteMaxBuffer = 1;
    }
    void TearDown() override {
        // The threads are stopped before the document is destroyed. Stop also works for a document
        // whose threads were never started, because WaitStopped answers TRUE when there is nothing
        // left to stop.
        if (doc) Stop();
        doc.reset();
        GetGlobalData().m_nOPCWriteMaxBuffer = 1;
    }

    // The order is fixed: settings first, since StartThreads decides from the configured servers
    // whether a manager is needed, then ResumeThreads. StartThreads returns TRUE even when it
    // creates no manager, so the manager pointer is checked separately.
    void Start(const CString& settings) {
        doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
        Read(*doc, settings);
        ASSERT_TRUE(doc->StartThreads(nullptr, nullptr));
        ASSERT_NE(doc->ThreadManager(), nullptr);
        doc->ResumeThreads();
    }
    // Stopping takes two steps: RequestStop starts it and returns, and WaitStopped is polled until
    // the manager has gone. A single call of WaitStopped may still answer FALSE while the thread
    // is finishing.
    void Stop() {
        doc->RequestStop();
        ASSERT_TRUE(WaitUntil([&] { return doc->WaitStopped() != FALSE; }, 20000, 10));
    }
    // The first group of the first configured server, which is the group G1 made by Settings.
    // Using at() turns an empty configuration into an exception instead of an invalid access. The
    // pointer is good only as long as doc lives.
    COPCGroupObject* Group() { return doc->Servers.at(0)->Groups.at(0); }

    // The declaration order matters. Members are destroyed in reverse, so doc goes before db,
    // whose database it points to, and db goes before the data root folder.
    testutil::ScopedDataRoot root{"opcclient"};
    CTestDatabase db{kVariables};
    std::unique_ptr<COPCEditorDoc> doc;
};

}  // namespace

// ---- settings --------------------------------------------------------------------------------

TEST_F(OPCClientTest, SettingsDefaultsAndClamp) {
    // Reading settings needs neither a project nor a database, so both pointers are null here. An
    // empty root element leaves the constructor's defaults in place.
    COPCEditorDoc empty(nullptr, nullptr);
    Read(empty, u"<OPCClientEditor/>");
    EXPECT_EQ(empty.RefreshRateDynamicOPC, 1000u);
    EXPECT_EQ(empty.TimeoutDynamicOperation, 5000);
    EXPECT_EQ(empty.PoolOPCClientTest, 5u);
    EXPECT_EQ(empty.TimeoutOPCClientTest, 5000);
    EXPECT_EQ(empty.StartupWaitTimeout, 30000);
    EXPECT_TRUE(empty.Servers.empty());

    // A pool of 0 is raised to 1 on reading, so at least one probe connection can be kept. The
    // attributes that are given are taken, and the refresh rate, which is missing here, stays at
    // its default of 1000.
    COPCEditorDoc zero(nullptr, nullptr);
    Read(zero, u"<OPCClientEditor><OPCDAClientData PoolOPCClientTest=\"0\" TimeoutDynamicOperation=\"700\"/>"
               u"</OPCClientEditor>");
    EXPECT_EQ(zero.PoolOPCClientTest, 1u);
    EXPECT_EQ(zero.TimeoutDynamicOperation, 700);
    EXPECT_EQ(zero.RefreshRateDynamicOPC, 1000u);
}

TEST_F(OPCClientTest, SectionFileReadWrittenAndReadAgain) {
    // A hand-written section file.
    const std::string path = root.Path() + "/Plant.hmiopcclient";
    // The stream is a temporary that is closed at the end of this statement, so the whole file is
    // on disk before the archive opens it. Almost every value differs from its default, which lets
    // the checks tell a value that was read from one that was left alone.
    std::ofstream(path)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OPCClientEditor>"
           "<OPCDAClientData RefreshRateDynamicOPC=\"250\" TimeoutDynamicOperation=\"4000\" "
           "StartupWaitTimeout=\"9000\" PoolOPCClientTest=\"3\" TimeoutOPCClientTest=\"2000\"/>"
           "<OPCDAList><DAServer><Node Server=\"Vendor.Server.1\" ClassID=\"{D99511B5-E344-4843-9768-1DFE35D95D6D}\" "
           "ReconnectTime=\"1500\" WatchdogTime=\"3000\" ReReadDynamicItems=\"1\" "
           "SyncOPCDynamicItemsAtStartup=\"0\">Host7</Node>"
           "<GroupList><Group><Name UpdateRate=\"100\" Active=\"0\" DeadBand=\"1.5\" TimeBias=\"-60\" "
           "LocalID=\"1033\" NotInUseRefreshRate=\"4000\" NotInUseDisableGroup=\"1\" "
           "SubscriptionVariableName=\"Enable\">Fast</Name><ItemList>"
           "<Item><ItemID AccessPath=\"\" VTType=\"3\" Variable=\"Level\" EnableWrite=\"0\" EnableRead=\"1\" "
           "SyncDataStartup=\"1\" SyncWrite=\"0\" ReRead=\"1\">Tank.Level</ItemID></Item>"
           "<Item><ItemID Variable=\"Pump\">Pump.Run</ItemID></Item>"
           "</ItemList></Group></GroupList></DAServer></OPCDAList><CLSID/></OPCClientEditor>\n";
    markup::CMarkupArchive in(4);
    // The path starts with a backslash and has no folder: it is resolved against the data root,
    // which the fixture has pointed at its own temporary folder.
    ASSERT_TRUE(in.Open(u"\\Plant.hmiopcclient"));
    ASSERT_TRUE(in.FindElem(u"OPCClientEditor"));
    in.IntoElem();
    COPCEditorDoc doc1(nullptr, nullptr);
    doc1.SerializeXML(in, FALSE);

    // The same checks run on the document read from the file and on the one read from written
    // text. An ASSERT in here ends the lambda, not the test, and protects the index accesses that
    // follow it.
    auto check = [](COPCEditorDoc& d) {
        EXPECT_EQ(d.RefreshRateDynamicOPC, 250u);
        EXPECT_EQ(d.StartupWaitTimeout, 9000);
        EXPECT_EQ(d.PoolOPCClientTest, 3u);
        ASSERT_EQ(d.Servers.size(), 1u);
        COPCEditorObject* s = d.Servers[0];
        EXPECT_EQ(s->Node, u"Host7");
        EXPECT_EQ(s->Server, u"Vendor.Server.1");
        EXPECT_TRUE(s->ClassID == opcstandin::CLSID_OpcStandIn);
        EXPECT_EQ(s->ReconnectTime, 1500u);
        EXPECT_EQ(s->WatchdogTime, 3000u);
        EXPECT_TRUE(s->ReReadDynamicItems);
        ASSERT_EQ(s->Groups.size(), 1u);
        COPCGroupObject* g = s->Groups[0];
        EXPECT_EQ(g->Name, u"Fast");
        EXPECT_EQ(g->UpdateRate, 100u);
        EXPECT_FALSE(g->Active);
        EXPECT_FLOAT_EQ(g->DeadBand, 1.5f);
        EXPECT_EQ(g->TimeBias, -60);
        EXPECT_EQ(g->LocalID, 1033u);
        EXPECT_EQ(g->NotInUseRefreshRate, 4000u);
        EXPECT_TRUE(g->NotInUseDisableGroup);
        EXPECT_EQ(g->SubscriptionVariableName, u"Enable");
        ASSERT_EQ(g->Items.size(), 2u);
        COPCItemObject* a = g->Items[0];
        EXPECT_EQ(a->m_strItemID, u"Tank.Level");
        // The VTType attribute is the plain number of the variant type: 3 in the file is VT_I4.
        EXPECT_EQ(a->VTType, VT_I4);
        EXPECT_FALSE(a->EnableWrite);
        EXPECT_TRUE(a->SyncDataStartup);
        EXPECT_FALSE(a->SyncWrite);
        EXPECT_TRUE(a->ReRead);
        // Missing attributes keep the defaults; an empty access path gives two dots.
        COPCItemObject* b = g->Items[1];
        EXPECT_TRUE(b->EnableWrite && b->EnableRead && b->SyncWrite);
        EXPECT_FALSE(b->ReRead || b->SyncDataStartup);
        EXPECT_EQ(b->GetFullName(), u"Host7.Vendor.Server.1.Fast..Pump.Run");
    };
    check(doc1);

    // Writes the document back through the same method with TRUE and reads the text into a fresh
    // document. A setting that is read but not written would come back as its default, for example
    // RefreshRateDynamicOPC as 1000 instead of 250, and the second check would fail. The root
    // element is added by the caller because SerializeXML handles just what is inside it.
    markup::CMarkupArchive out(0x11);
    out.AddElem(u"OPCClientEditor");
    out.IntoElem();
    doc1.SerializeXML(out, TRUE);
    out.OutOfElem();
    COPCEditorDoc doc2(nullptr, nullptr);
    Read(doc2, out.GetDoc());
    check(doc2);
}

TEST_F(OPCClientTest, UnreadableClassIdKeepsTheOldOneAndIsLogged) {
    COPCEditorDoc d(nullptr, nullptr);
    // An unreadable class id costs neither the server nor the rest of the section: the object is
    // still created with its node and server names. It has no earlier id in this case, so the one
    // it keeps is GUID_NULL.
    Read(d, u"<OPCClientEditor><OPCDAList><DAServer><Node Server=\"S\" ClassID=\"not-a-guid\">N</Node>"
            u"</DAServer></OPCDAList></OPCClientEditor>");
    ASSERT_EQ(d.Servers.size(), 1u);
    EXPECT_TRUE(d.Servers[0]->ClassID == GUID_NULL);
    EXPECT_EQ(CTestDatabase::SystemLines(u"Invalid CLSID read for the Node 'N', server 'S'"), 1);
}

TEST_F(OPCClientTest, NoServersNoThread) {
    // With no configured servers StartThreads succeeds without creating a manager, and
    // ResumeThreads must accept that state.
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    Read(*doc, u"<OPCClientEditor/>");
    EXPECT_TRUE(doc->StartThreads(nullptr, nullptr));
    EXPECT_EQ(doc->ThreadManager(), nullptr);
    doc->ResumeThreads();
    // A dynamic item starts the thread on demand.
    EXPECT_EQ(doc->AddDynamicItem(u"", opcstandin::kProgId, u"G", opcstandin::CLSID_OpcStandIn, u"Int4", u"VDyn"), 1);
    EXPECT_NE(doc->ThreadManager(), nullptr);
}

namespace {
// What a manager writes to the start-up dialog, in order.
struct StatusLog : IStatusTextWindow, IProgressBar {
    std::vector<CString> lines;
    void SetStatusText(const CString& text) override { lines.push_back(text); }
    void SetRange(int low, int high) override {
        CString text;
        text.Format(u"range %d..%d", low, high);
        lines.push_back(text);
    }
    void SetPos(int pos) override {
        CString text;
        text.Format(u"pos %d", pos);
        lines.push_back(text);
    }
    void StepIt() override { lines.push_back(u"step"); }
};
}  // namespace

TEST_F(OPCClientTest, StartAndStopWriteTheirStatusTextsAndSteps) {
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    Read(*doc, Settings(u"UpdateRate=\"100\"", u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    StatusLog log;
    // The same log is passed for both parameters. With one configured server the bar gets the
    // range 0..1 and one step, and its position is set to 0 before the range is known.
    ASSERT_TRUE(doc->StartThreads(&log, &log));
    ASSERT_NE(doc->ThreadManager(), nullptr);
    const std::vector<CString> started = {u"Initializing OPC Client...", u"pos 0", u"range 0..1", u"step",
                                          u"Starting OPC Client Manager"};
    EXPECT_EQ(log.lines, started);
    log.lines.clear();
    doc->ResumeThreads(&log, &log);
    const std::vector<CString> run = {u"Waiting for OPC Client Data Synchronization...", u"pos 0"};
    EXPECT_EQ(log.lines, run);

    log.lines.clear();
    doc->StopOPCClient(&log, &log);
    EXPECT_EQ(doc->ThreadManager(), nullptr);
    // Stopping writes three fixed lines and then an unknown number of wait lines, since that
    // depends on how long the thread takes. The size is therefore checked with GE, and whatever
    // follows the third line must be the wait text.
    ASSERT_GE(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], u"range 0..2");
    EXPECT_EQ(log.lines[1], u"step");
    EXPECT_EQ(log.lines[2], u"Stopping OPC Client manager...");
    for (size_t i = 3; i < log.lines.size(); ++i) EXPECT_EQ(log.lines[i], u"Waiting for OPC Client manager...");

    // Headless: nothing is written and the client starts all the same.
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    Read(*doc, Settings(u"", u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    EXPECT_TRUE(doc->StartThreads(nullptr, nullptr));
    EXPECT_NE(doc->ThreadManager(), nullptr);
    // The client is stopped here without ResumeThreads having been called, so StopOPCClient has to
    // cope with a manager that was started but not resumed.
    doc->StopOPCClient(nullptr, nullptr);
    EXPECT_EQ(doc->ThreadManager(), nullptr);

    // The stop request and the wait steps, as a project stop without the
    // OPC client's own stop would call them.
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    Read(*doc, Settings(u"", u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    ASSERT_TRUE(doc->StartThreads(nullptr, nullptr));
    doc->ResumeThreads(nullptr, nullptr);
    // The log is emptied after the start so that the comparison sees the stop request alone.
    // RequestStop writes the same three lines with which StopOPCClient begins.
    log.lines.clear();
    doc->RequestStop(&log, &log);
    const std::vector<CString> requested = {u"range 0..2", u"step", u"Stopping OPC Client manager..."};
    EXPECT_EQ(log.lines, requested);
    log.lines.clear();
    // The number of polls varies from run to run, and the wait may be over before any line is
    // written. The loop below accepts an empty log and otherwise allows just the wait text.
    ASSERT_TRUE(WaitUntil([&] { return doc->WaitStopped(&log, &log) != FALSE; }, 20000, 10));
    EXPECT_EQ(doc->ThreadManager(), nullptr);
    for (const CString& line : log.lines) EXPECT_EQ(line, u"Waiting for OPC Client manager...");

    // A manager still in use is waited for over many polls: the wait names
    // itself once.
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    Read(*doc, Settings(u"", u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    ASSERT_TRUE(doc->StartThreads(nullptr, nullptr));
    doc->ResumeThreads(nullptr, nullptr);
    {
        // The pin keeps the manager in use, so WaitStopped must go on answering FALSE however
        // often it is asked. Three polls with a single line in the log show that the text is
        // written at the first poll and not repeated.
        testutil::HeldPin inUse(doc->ThreadManager());
        ASSERT_TRUE(inUse.Pinned());
        doc->RequestStop(&log, &log);
        log.lines.clear();
        for (int poll = 0; poll < 3; ++poll) EXPECT_FALSE(doc->WaitStopped(&log, &log));
        EXPECT_EQ(log.lines, std::vector<CString>{u"Waiting for OPC Client manager..."});
    }
    // The pin was released at the end of the block above, and only from then on can the manager go
    // away. Waiting inside the block would run into the time limit.
    ASSERT_TRUE(WaitUntil([&] { return doc->WaitStopped(&log, &log) != FALSE; }, 20000, 10));
    // Nothing left to stop: no text.
    log.lines.clear();
    EXPECT_TRUE(doc->WaitStopped(&log, &log));
    EXPECT_TRUE(log.lines.empty());
}

// Each of the three object classes counts its live objects and checks them against a limit in the
// global data. The constructor over the limit shows a message and throws a CMemoryException. The
// test needs a count of 0 at its start, which holds because it creates no document.
TEST_F(OPCClientTest, PoolLimitsRefuseTheObjectOverTheMaximum) {
    RegisterFoundationStrings();
    CString shown;
    // Takes the place of the message box for this test, so nothing waits for a user. It keeps the
    // last text and answers IDOK.
    testutil::ScopedMessageBox box([&](const CString& text, UINT, UINT) {
        shown = text;
        return IDOK;
    });
    // The make and live members let one loop run over three unrelated classes. The limit is a
    // pointer because the loop has to change the global value itself, not a copy of it.
    struct Pool {
        const char* what;
        UINT* limit;
        std::function<CObject*()> make;
        LONG (*live)();
        const char16_t* message;
    };
    CGlobalData& g = GetGlobalData();
    const Pool pools[] = {
        {"servers", &g.m_nOPCObjectsHeap, [] { return new COPCEditorObject; }, &COPCEditorObject::LiveCount,
         u"Not enough Heap memory (OPCServers, 2)"},
        {"groups", &g.m_nOPCGroupObjectsHeap, [] { return new COPCGroupObject; }, &COPCGroupObject::LiveCount,
         u"Not enough Heap memory (OPCGroups, 2)"},
        {"items", &g.m_nOPCItemObjectsHeap, [] { return new COPCItemObject; }, &COPCItemObject::LiveCount,
         u"Not enough Heap memory (OPCItems, 2)"},
    };
    for (const Pool& pool : pools) {
        SCOPED_TRACE(pool.what);
        shown.Empty();
        *pool.limit = 2;
        // Two objects fill the limit of 2 exactly, so the next one made is the first to be
        // refused.
        std::unique_ptr<CObject> a(pool.make()), b(pool.make());
        EXPECT_EQ(pool.live(), 2);
        bool refused = false;
        try {
            // If the object is made against expectation it is deleted at once and refused stays
            // false, so the failure is reported without a leak. Exceptions of this kind are thrown
            // by pointer, and the handler releases them with Delete.
            delete pool.make();
        } catch (CMemoryException* e) {
            e->Delete();
            refused = true;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(shown, CString(pool.message));
        EXPECT_EQ(pool.live(), 2) << "a refused object is not counted";
        // The old object has to go first. Calling a.reset(pool.make()) while a still holds one
        // would make the new object before the old one is deleted, with two alive, and it would be
        // refused.
        a.reset();
        EXPECT_EQ(pool.live(), 1);
        a.reset(pool.make());  // the freed place is taken again
        a.reset();
        b.reset();
        EXPECT_EQ(pool.live(), 0);
        *pool.limit = 0;
    }
}

// ---- values from the server ------------------------------------------------------------------

TEST_F(OPCClientTest, ValuesOfEveryTypeReachTheirVariables) {
    // One item for each variant type, bound to a variable that can hold it. VInt8, VMoney and
    // VDate are declared with type 8, the same as VReal8, so 64-bit integers, currency and dates
    // arrive as doubles.
    Start(Settings(u"UpdateRate=\"100\"", u"<Item><ItemID Variable=\"VBool\">Bool</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VInt1\">Int1</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VUInt1\">UInt1</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VInt2\">Int2</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VUInt2\">UInt2</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VUInt4\">UInt4</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VReal4\">Real4</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VReal8\">Real8</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VInt8\">Int8</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VMoney\">Money</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VDate\">Date</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VText\">Text</ItemID></Item>"
                                          u"<Item><ItemID Variable=\"VBits\">BoolArray</ItemID></Item>"));
    // The values are chosen so that a wrong conversion shows. 200, 60000 and 4e9 do not fit the
    // signed type of their size, and 1e12 does not fit 32 bits. The fractions 2.5, 1.25, 12.5 and
    // 45000.5 are exact in binary, so they can be compared with ==.
    struct Case {
        const char16_t* item;
        const char16_t* variable;
        VARTYPE vt;
        double value;
    } cases[] = {
        {u"Bool", u"VBool", VT_BOOL, 1},    {u"Int1", u"VInt1", VT_I1, -5},       {u"UInt1", u"VUInt1", VT_UI1, 200},
        {u"Int2", u"VInt2", VT_I2, -30000}, {u"UInt2", u"VUInt2", VT_UI2, 60000}, {u"Int4", u"VInt4", VT_I4, -7},
        {u"UInt4", u"VUInt4", VT_UI4, 4e9}, {u"Real4", u"VReal4", VT_R4, 2.5},    {u"Real8", u"VReal8", VT_R8, 1.25},
        {u"Int8", u"VInt8", VT_I8, 1e12},   {u"Money", u"VMoney", VT_CY, 12.5},   {u"Date", u"VDate", VT_DATE, 45000.5},
    };
    for (const Case& c : cases) {
        // The number is converted in place to the type of the item, so the server publishes a real
        // VT_I1 or VT_CY and not a double.
        VARIANT v = R8(c.value);
        ASSERT_EQ(VariantChangeType(&v, &v, 0, c.vt), S_OK) << CString(c.item).ToUtf8();
        opcstandin::SetItem(c.item, v, OPC_QUALITY_GOOD);
        VariantClear(&v);
        CDBVariableObj* variable = db[c.variable];
        // A true VARIANT_BOOL is -1, while a variable may hold it as 1. For the Bool item any
        // value other than 0 therefore counts as arrived.
        const bool flag = c.vt == VT_BOOL;
        EXPECT_TRUE(WaitUntil([&] { return flag ? ValueOf(variable) != 0 : ValueOf(variable) == c.value; }, 5000))
            << CString(c.item).ToUtf8();
    }
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"Pump on");
    opcstandin::SetItem(u"Text", text);
    VariantClear(&text);
    EXPECT_TRUE(WaitUntil([&] { return testutil::Text(db[u"VText"]) == u"Pump on"; }, 5000));

    // A BOOL array lands in a byte array of the same length as 0/1 bytes.
    VARIANT bits;
    VariantInit(&bits);
    bits.vt = VT_ARRAY | VT_BOOL;
    // Four elements match the variable VBits, which is declared as an array with Bit 4 and
    // ElementType 2. VARIANT_TRUE is the 16-bit value -1, so a plain copy of the memory would not
    // give the bytes 1, 0, 1, 1.
    bits.parray = SafeArrayCreateVector(VT_BOOL, 0, 4);
    VARIANT_BOOL* data = nullptr;
    SafeArrayAccessData(bits.parray, reinterpret_cast<void**>(&data));
    data[0] = VARIANT_TRUE, data[1] = VARIANT_FALSE, data[2] = VARIANT_TRUE, data[3] = VARIANT_TRUE;
    SafeArrayUnaccessData(bits.parray);
    opcstandin::SetItem(u"BoolArray", bits);
    VariantClear(&bits);
    EXPECT_TRUE(WaitUntil(
        [&] {
            VARIANT v;
            VariantInit(&v);
            db[u"VBits"]->GetValue(&v, TRUE);
            // The type is checked before the data is touched, because the pointer is read as
            // bytes. Until the server's value arrives the poll simply answers false and tries
            // again. The variant is cleared on every poll, since each GetValue may hand over a new
            // array.
            bool ok = v.vt == (VT_ARRAY | VT_UI1);
            if (ok) {
                BYTE* b = nullptr;
                SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&b));
                ok = b[0] == 1 && b[1] == 0 && b[2] == 1 && b[3] == 1;
                SafeArrayUnaccessData(v.parray);
            }
            VariantClear(&v);
            return ok;
        },
        5000));
}

TEST_F(OPCClientTest, QualityAndLocalTimeStampFollowTheServer) {
    Start(Settings(u"UpdateRate=\"100\"", u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    CDBVariableObj* variable = db[u"VInt4"];
    VARIANT v = I4(42);
    opcstandin::SetItem(u"Int4", v, OPC_QUALITY_GOOD);
    ASSERT_TRUE(WaitUntil([&] { return ValueOf(variable) == 42; }, 5000));
    WORD quality = 0;
    COleDateTime stamp;
    // Called for the quality and the stamp alone; the value was already checked by the wait above.
    ValueOf(variable, &quality, &stamp);
    EXPECT_EQ(quality, OPC_QUALITY_GOOD);
    // The date type counts in days, so the difference is multiplied by 86400 to get seconds. A
    // stamp left in UTC on a machine two hours away from it would give a skew of 7200, far over
    // the limit of 5.
    const double skew = (COleDateTime::GetCurrentTime().m_dt - stamp.m_dt) * 86400.0;
    EXPECT_LT(std::abs(skew), 5.0) << "the server's UTC stamp is shown in local time";

    // Only the quality changes here. It must reach the variable without a new value, and 42 must
    // survive.
    opcstandin::SetQuality(u"Int4", OPC_QUALITY_UNCERTAIN);
    EXPECT_TRUE(WaitUntil([&] { return variable->GetQuality() == OPC_QUALITY_UNCERTAIN; }, 5000));
    EXPECT_EQ(ValueOf(variable), 42);
}

// ---- values to the server --------------------------------------------------------------------

TEST_F(OPCClientTest, ChangedVariableIsWrittenOnceAndNotEchoed) {
    Start(Settings(u"UpdateRate=\"100\"", u"<Item><ItemID Variable=\"VWrite\">Real8</ItemID></Item>"));
    CDBVariableObj* variable = db[u"VWrite"];
    VARIANT v = R8(3.5);
    // The write starts from the variable, as it would from a panel. The client notices the change
    // and sends it from its own thread, so the server's count is polled.
    ASSERT_TRUE(variable->SetValue(&v, nullptr, FALSE));
    ASSERT_TRUE(WaitUntil([] { return opcstandin::WriteCount(u"Real8") == 1; }, 5000));
    VARIANT server = opcstandin::GetItem(u"Real8");
    EXPECT_EQ(server.dblVal, 3.5);
    // The server's data change comes back as a value, not as a second write.
    Sleep(300);
    EXPECT_EQ(opcstandin::WriteCount(u"Real8"), 1);

    // A value from the server is not written back either.
    VARIANT fromServer = R8(9);
    opcstandin::SetItem(u"Real8", fromServer);
    // The wait for 9 proves that the value has arrived. Only then does an unchanged write count
    // show that it was not sent back.
    ASSERT_TRUE(WaitUntil([&] { return ValueOf(variable) == 9; }, 5000));
    Sleep(300);
    EXPECT_EQ(opcstandin::WriteCount(u"Real8"), 1);
}

// The queue of one item, driven on this thread: WriteMaxBuffer bounds it,
// the oldest value goes first, and one pass writes one value.
TEST_F(OPCClientTest, WriteQueueKeepsTheNewestValuesInOrder) {
    // No manager thread is used here. The connection is made and used by the test's own thread,
    // which therefore has to enter a COM apartment itself. The inner block ends before
    // CoUninitialize, so the document and its connection are gone while COM is still available.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        COPCEditorDoc d(nullptr, db.db.get());
        Read(d, Settings(u"", u"<Item><ItemID Variable=\"VWrite\">Real8</ItemID></Item>"));
        COPCGroupObject* group = d.Servers[0]->Groups[0];
        COPCItemObject* item = group->Items[0];
        // These steps set up by hand what is otherwise in place once the client runs: bind the
        // variable, connect the group, add the item to the server and link the two item objects.
        // Without the binding, BoundVariable would not be there for the SetValue calls below.
        ASSERT_TRUE(item->BindVariable());
        group->Connection.Connect(u"", opcstandin::kProgId, opcstandin::CLSID_OpcStandIn);
        ASSERT_TRUE(group->Connection.IsConnected());
        VARTYPE type = VT_EMPTY;
        // AddItem also reports the item's own type on the server through its last argument. It
        // starts as VT_EMPTY, so VT_R8 can only have come from the call.
        item->ServerItem = group->Connection.AddItem(u"Real8", u"", type);
        ASSERT_NE(item->ServerItem, nullptr);
        item->ServerItem->Link = item;
        EXPECT_EQ(type, VT_R8);

        // Three values are set per case. With a limit of 2 the first is dropped and 2 and 3
        // remain; with 1 just the 3 remains; with 0 nothing is queued at all; with 5 all three
        // wait in order.
        struct Case {
            UINT maxBuffer;
            std::vector<double> expected;
        } cases[] = {{2, {2, 3}}, {1, {3}}, {0, {}}, {5, {1, 2, 3}}};
        for (const Case& c : cases) {
            GetGlobalData().m_nOPCWriteMaxBuffer = c.maxBuffer;
            // The server keeps its list of writes over all cases, so the new ones start at index
            // before.
            const int before = opcstandin::WriteCount(u"Real8");
            for (double value : {1.0, 2.0, 3.0}) {
                // The multiple of 100 makes the values of each case its own: 201, 202, 203 for a
                // limit of 2 and 101, 102, 103 for a limit of 1. A value left over from an earlier
                // case would therefore not match.
                VARIANT v = R8(value + 100 * c.maxBuffer);
                item->BoundVariable->SetValue(&v, nullptr, FALSE);
            }
            // The count is right before anything is written, so the limit is applied when a value
            // is queued and not when it is sent. The writes are then triggered one by one, and the
            // queue must be empty after exactly the expected number.
            EXPECT_EQ(item->QueuedValues(), c.expected.size()) << c.maxBuffer;
            for (size_t i = 0; i < c.expected.size(); ++i) item->WriteNext();
            EXPECT_EQ(item->QueuedValues(), 0u);
            std::vector<VARIANT> writes = opcstandin::Writes(u"Real8");
            ASSERT_EQ(writes.size(), size_t(before) + c.expected.size()) << c.maxBuffer;
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_EQ(writes[before + i].dblVal, c.expected[i] + 100 * c.maxBuffer) << c.maxBuffer;
            // The list holds variants handed to the test, so the test clears them.
            for (VARIANT& w : writes) VariantClear(&w);
        }
        // Disconnect and UnbindVariable undo the manual setup before the document is destroyed,
        // and they run on the thread that made the connection.
        group->Connection.Disconnect();
        item->UnbindVariable();
    }
    CoUninitialize();
}

// ---- shutdown and reconnection ---------------------------------------------------------------

TEST_F(OPCClientTest, ShutdownRequestDisconnectsAndTheGroupComesBack) {
    // The reconnect time of 200 is passed explicitly because the rest of the test depends on it.
    Start(Settings(u"UpdateRate=\"100\"", u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>", 200));
    CDBVariableObj* variable = db[u"VInt4"];
    VARIANT v = I4(5);
    opcstandin::SetItem(u"Int4", v);
    ASSERT_TRUE(WaitUntil([&] { return ValueOf(variable) == 5; }, 5000));
    // The page may already hold such lines, so the reconnection is recognised by a count above
    // this one and not by a fixed number.
    const int connectedBefore = OpcLines(u"Connected to OPC DA Server");

    opcstandin::Shutdown(u"maintenance");
    EXPECT_TRUE(WaitUntil([] { return OpcLines(u"has been shutted down with the reason 'maintenance'") == 1; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return variable->GetQuality() == OPC_QUALITY_BAD; }, 5000))
        << "a variable no longer fed shows bad quality";
    // Losing the server changes the quality alone: the last value, 5, stays readable.
    EXPECT_EQ(ValueOf(variable), 5);

    // A pause of 500 covers two reconnect periods of 200, so at least one attempt should fall into
    // the time the server is down.
    Sleep(500);  // reconnection attempts while the server is down fail
    EXPECT_EQ(OpcLines(u"Connected to OPC DA Server"), connectedBefore);
    opcstandin::Restart();
    ASSERT_TRUE(WaitUntil([&] { return OpcLines(u"Connected to OPC DA Server") > connectedBefore; }, 10000));
    VARIANT w = I4(6);
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The value is set again on each poll, so the test does not depend on whether the
            // group and its item are back at the moment the connection line appears. Value and
            // quality are checked together because both have to recover.
            opcstandin::SetItem(u"Int4", w);
            return ValueOf(variable) == 6 && variable->GetQuality() == OPC_QUALITY_GOOD;
        },
        10000, 50));
}

// ---- group activation ------------------------------------------------------------------------

TEST_F(OPCClientTest, InUseDrivenActivationSwitchesRates) {
    // The group has a normal rate of 100 and a slow one of 5000. The test posts the in-use notices
    // itself, which lets it choose the exact order of changes without any variable user.
    Start(Settings(u"UpdateRate=\"100\" NotInUseRefreshRate=\"5000\"",
                   u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    COPCThreadMng* thread = doc->ThreadManager();
    COPCGroupObject* group = Group();
    DWORD rate = 0;
    BOOL active = FALSE;
    ASSERT_TRUE(opcstandin::GroupState(u"G1_RunTime", &rate, &active)) << "the server-side name carries _RunTime";

    // The pin keeps the manager from going away between the check and the post. The group travels
    // as a bare pointer in the message, so it has to stay alive until the manager has handled it;
    // the document keeps it during the test.
    auto post = [&](BOOL inUse) {
        CLockThreadPointer pin(thread);
        ASSERT_TRUE(pin.IsPinned());
        thread->PostThreadMessage(WM_OPC_GROUP_ACTIVE, inUse, reinterpret_cast<LPARAM>(group));
    };
    // Polls the server's view of the group, not the client's own fields. Both values must match in
    // the same poll, so a state halfway through a change is not accepted.
    auto state = [&](DWORD wantRate, BOOL wantActive) {
        return WaitUntil(
            [&] {
                return opcstandin::GroupState(u"G1_RunTime", &rate, &active) && rate == wantRate &&
                       active == wantActive;
            },
            5000);
    };
    post(FALSE);
    EXPECT_TRUE(state(5000, TRUE)) << "not in use: the slow rate, still active";
    EXPECT_TRUE(WaitUntil([] { return OpcLines(u"OPC Group 'G1' State changed : active : No") == 1; }, 5000));
    // Taken before the notice is posted; taken later, the refresh could already be included and
    // the wait below would never see a rise.
    const int refreshes = opcstandin::RefreshCount();
    post(TRUE);
    EXPECT_TRUE(state(100, TRUE));
    EXPECT_TRUE(WaitUntil([&] { return opcstandin::RefreshCount() > refreshes; }, 5000))
        << "activation asks for a device refresh";
    ASSERT_TRUE(WaitUntil([] { return OpcLines(u"OPC Group 'G1' State changed : active : Yes") == 1; }, 5000));
    // Already in the wanted state: nothing logged.
    const int lines = OpcLines(u"State changed");
    post(TRUE);
    {
        // A synchronous request is served after the notice before it.
        BOOL a = FALSE;
        DWORD r = 0;
        CLockThreadPointer pin(thread);
        // The request returns after the manager has answered it, and the manager handles the
        // earlier notice first. When it comes back, a line for the repeated notice would already
        // be on the page, so no pause is needed before counting.
        ASSERT_TRUE(thread->AccessGroupState(group, FALSE, a, r));
    }
    EXPECT_EQ(OpcLines(u"State changed"), lines);

    // A server refusing the slow rate gets the group disabled.
    opcstandin::SetMaxUpdateRate(1000);
    post(FALSE);
    EXPECT_TRUE(state(1000, FALSE));
    EXPECT_TRUE(
        WaitUntil([] { return OpcLines(u"Failed to reduce the refresh rate for the OPC Group 'G1'") == 1; }, 5000));
}

TEST_F(OPCClientTest, NotInUseDisableGroupDisablesWithoutComplaint) {
    Start(Settings(u"UpdateRate=\"100\" NotInUseRefreshRate=\"5000\" NotInUseDisableGroup=\"1\"",
                   u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    COPCThreadMng* thread = doc->ThreadManager();
    {
        CLockThreadPointer pin(thread);
        thread->PostThreadMessage(WM_OPC_GROUP_ACTIVE, 0, reinterpret_cast<LPARAM>(Group()));
    }
    DWORD rate = 0;
    // Starts as TRUE so that the inactive state seen by the wait must have come from the server.
    BOOL active = TRUE;
    EXPECT_TRUE(WaitUntil(
        [&] { return opcstandin::GroupState(u"G1_RunTime", &rate, &active) && rate == 5000 && !active; }, 5000));
    // The disabled state is configured here and not a fallback, so the failure line of the
    // previous test must not appear.
    EXPECT_EQ(OpcLines(u"Failed to reduce the refresh rate"), 0);
}

// ---- dynamic items ---------------------------------------------------------------------------

TEST_F(OPCClientTest, DynamicItemRaceMakesOneItemAndRemovalCleansUp) {
    // The configured group has no items, so the dynamic item is the one source of new groups and
    // writes in this test.
    Start(Settings(u"", u""));
    const int groupsBefore = opcstandin::LiveGroups();
    int results[2] = {0, 0};
    auto add = [&](int i) {
        results[i] = doc->AddDynamicItem(u"", u"Other.Server", u"Dyn", opcstandin::CLSID_OpcStandIn, u"Int4", u"VDyn");
    };
    std::thread a(add, 0), b(add, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    // Checked without waiting: the group exists by the time AddDynamicItem returns. Two requests
    // that each built their own server or group would give groupsBefore + 2.
    EXPECT_EQ(opcstandin::LiveGroups(), groupsBefore + 1) << "one group, one connection";
    CDBVariableObj* variable = db[u"VDyn"];
    VARIANT v = I4(77);
    opcstandin::SetItem(u"Int4", v);
    ASSERT_TRUE(WaitUntil([&] { return ValueOf(variable) == 77; }, 5000));

    // With two items bound to VDyn this one change would be sent twice, so the write count also
    // shows that both requests ended in the same item.
    VARIANT w = R8(12);
    variable->SetValue(&w, nullptr, FALSE);
    EXPECT_TRUE(WaitUntil([] { return opcstandin::WriteCount(u"Int4") == 1; }, 5000))
        << "one item writes once, not twice";

    // The item is found by its variable name. It was the last one in its group, so the group goes
    // with it, and a second removal finds nothing and answers 0.
    EXPECT_EQ(doc->RemoveDynamicItem(u"VDyn"), 1);
    EXPECT_EQ(opcstandin::LiveGroups(), groupsBefore) << "the created group and server are gone";
    EXPECT_EQ(doc->RemoveDynamicItem(u"VDyn"), 0);
}

TEST_F(OPCClientTest, UnreachableDynamicServerLeavesNoTrace) {
    Start(Settings(u"", u""));
    opcstandin::Shutdown(u"off");
    // The request waits for the manager's result, so the failure is known on return: the answer is
    // 0 and the reason stands on the OPC page.
    EXPECT_EQ(doc->AddDynamicItem(u"", u"Gone", u"Dyn", opcstandin::CLSID_OpcStandIn, u"Int4", u"VDyn"), 0);
    EXPECT_EQ(OpcLines(u"Add Item Failed or Timeout : Node '', Server 'Gone', Item 'Int4'"), 1);
    opcstandin::Restart();
    // The variable is free for a later request.
    EXPECT_EQ(doc->AddDynamicItem(u"", u"Gone", u"Dyn", opcstandin::CLSID_OpcStandIn, u"Int4", u"VDyn"), 1);
    EXPECT_EQ(doc->AddDynamicItem(u"", u"Gone", u"Dyn", opcstandin::CLSID_OpcStandIn, u"NoSuchItem", u"VDyn"), 0)
        << "the variable's item takes the new id, which the server does not know";
    EXPECT_EQ(OpcLines(u"Error Adding the OPC Item 'NoSuchItem' (Variable 'VDyn')"), 1);
    // An unknown variable is reported with its own message, different from the one for an item id
    // the server does not know.
    EXPECT_EQ(doc->AddDynamicItem(u"", u"Gone", u"Dyn", opcstandin::CLSID_OpcStandIn, u"Int4", u"Missing"), 0);
    EXPECT_EQ(OpcLines(u"Cannot find variable 'Missing' Adding the OPC Item 'Int4'"), 1);
}

// ---- the DA 1.0 streams ----------------------------------------------------------------------

namespace {

// Writes numbers at fixed offsets and grows the buffer when needed, filling gaps with zeros.
// Fields can be set in any order, and setting a field inside the buffer leaves the size alone,
// which is what the damage cases use. The copy by memcpy avoids unaligned access and stores the
// bytes in the machine's own order.
struct StreamBuilder {
    std::vector<BYTE> bytes;
    void U32(size_t at, DWORD v) {
        if (bytes.size() < at + 4) bytes.resize(at + 4);
        std::memcpy(&bytes[at], &v, 4);
    }
    void U16(size_t at, WORD v) {
        if (bytes.size() < at + 2) bytes.resize(at + 2);
        std::memcpy(&bytes[at], &v, 2);
    }
};

// Two items: an I4 (handle 1) and a BSTR (handle 2).
StreamBuilder GoodStream() {
    StreamBuilder s;
    // The header takes 20 bytes and has the total size at 0 and the item count at 4. The total
    // size is entered as 0 first and set at the end, when it is known.
    s.U32(0, 0), s.U32(4, 2), s.U32(8, 1), s.U32(12, 0), s.U32(16, 0);
    // Two entries of 24 bytes follow the header, at 20 and 44, so the values begin at 20 + 48 =
    // 68. The first value takes 16 bytes, which puts the second at 84.
    const size_t v1 = 20 + 2 * 24, v2 = v1 + 16;
    // Within an entry the client handle is at +0, the offset of the value at +4, the quality at +8
    // and the time stamp in the two fields after it. The second entry repeats this at 44.
    s.U32(20, 1), s.U32(24, DWORD(v1)), s.U16(28, OPC_QUALITY_GOOD), s.U32(32, 0), s.U32(36, 0);
    s.U32(44, 2), s.U32(48, DWORD(v2)), s.U16(52, OPC_QUALITY_UNCERTAIN), s.U32(56, 0), s.U32(60, 0);
    s.U16(v1, VT_I4), s.U32(v1 + 8, 1234);
    // A string has its length in bytes after the 16-byte value, here 6 at offset 100, and its
    // characters from 104 on. The 8 bytes copied are the three characters and the ending zero, so
    // the whole stream is 112 bytes long.
    s.U16(v2, VT_BSTR), s.U32(v2 + 16, 6);
    const char16_t text[] = u"abc";
    s.bytes.resize(v2 + 20 + 8);
    std::memcpy(&s.bytes[v2 + 20], text, 8);
    s.U32(0, DWORD(s.bytes.size()));
    return s;
}

}  // namespace

TEST_F(OPCClientTest, DataStreamIsReadWithinItsBounds) {
    // As in the write queue test, the connection is used on this thread, so the test enters the
    // apartment itself and closes the block before leaving it.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        OPCClientDoc connection;
        connection.Connect(u"", opcstandin::kProgId, opcstandin::CLSID_OpcStandIn);
        ASSERT_TRUE(connection.IsConnected());
        VARTYPE t1 = VT_EMPTY, t2 = VT_EMPTY;
        Item* a = connection.AddItem(u"Int4", u"", t1);
        Item* b = connection.AddItem(u"Text", u"", t2);
        ASSERT_TRUE(a && b);
        // The handles in the hand-made stream are the constants 1 and 2. They work only if the
        // connection numbers its items in the order they were added, so this is checked first.
        ASSERT_EQ(a->ClientHandle, 1u);
        ASSERT_EQ(b->ClientHandle, 2u);

        StreamBuilder good = GoodStream();
        // The last argument selects the kind of stream: true for data, false for the completion of
        // writes.
        EXPECT_TRUE(connection.ApplyDataStream(good.bytes.data(), good.bytes.size(), true));
        EXPECT_EQ(a->Value.vt, VT_I4);
        EXPECT_EQ(a->Value.lVal, 1234);
        ASSERT_EQ(b->Value.vt, VT_BSTR);
        EXPECT_EQ(CString(b->Value.bstrVal), u"abc");
        EXPECT_EQ(b->Quality, OPC_QUALITY_UNCERTAIN);

        // Damaged headers refuse the stream; a damaged value marks its own
        // item (VT_ERROR, bad quality) and the rest is read.
        enum Outcome { Refused, MarksA, MarksB, MarksBoth };
        // Each damage function changes a good stream of 112 bytes. A value offset of 108 leaves 4
        // bytes for a value of 16. The offset 0xFFFFFFF0 plus 16 is 0 in 32 bits, so a sum checked
        // in that width would look harmless. The cut string ends at 109 while its characters reach
        // 110. The cut array stream ends at 94, which leaves 10 bytes behind the first value and
        // too few for the second one at 84.
        struct Case {
            const char* what;
            std::function<void(StreamBuilder&)> damage;
            Outcome outcome;
        } cases[] = {
            {"short header", [](StreamBuilder& s) { s.bytes.resize(12); }, Refused},
            {"count beyond the stream", [](StreamBuilder& s) { s.U32(4, 1000); }, Refused},
            {"huge count", [](StreamBuilder& s) { s.U32(4, 0xFFFFFFFF); }, Refused},
            {"value offset past the end", [](StreamBuilder& s) { s.U32(24, DWORD(s.bytes.size() - 4)); }, MarksA},
            {"offset wraps", [](StreamBuilder& s) { s.U32(48, 0xFFFFFFF0); }, MarksB},
            {"string length past the end", [](StreamBuilder& s) { s.U32(20 + 48 + 16 + 16, 4000); }, MarksB},
            {"cut string", [](StreamBuilder& s) { s.bytes.resize(s.bytes.size() - 3); }, MarksB},
            {"array header cut",
             [](StreamBuilder& s) {
                 s.U16(20 + 48, VT_ARRAY | VT_I4);
                 s.bytes.resize(20 + 48 + 16 + 10);
             },
             MarksBoth},
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.what);
            // An earlier case may have left an error mark on either item. Applying a good stream
            // first puts back 1234 and "abc", so each case starts from the same known values.
            StreamBuilder reset = GoodStream();
            ASSERT_TRUE(connection.ApplyDataStream(reset.bytes.data(), reset.bytes.size(), true));
            StreamBuilder s = GoodStream();
            // The offset is 68 + 8 = 76, where the number of the first value is stored. It is
            // changed before the damage is applied, so 4321 means the value was read from this
            // stream and 1234 means it was not.
            s.U32(20 + 48 + 8, 4321);  // a's value, to tell a read value from the last one
            c.damage(s);
            const int refused = OpcLines(u"OPC data stream refused");
            const int unreadable = OpcLines(u"is unreadable");
            // A copy of exactly the stream's size, so a read past it is caught.
            std::vector<BYTE> exact(s.bytes);
            const BOOL applied = connection.ApplyDataStream(exact.data(), exact.size(), true);
            if (c.outcome == Refused) {
                EXPECT_FALSE(applied);
                EXPECT_EQ(OpcLines(u"OPC data stream refused"), refused + 1);
                // The stream carries 4321, so the old 1234 shows that the refusal came before any
                // item was updated.
                EXPECT_EQ(a->Value.lVal, 1234) << "nothing of a refused stream is taken";
                continue;
            }
            EXPECT_TRUE(applied);
            EXPECT_EQ(OpcLines(u"OPC data stream refused"), refused);
            const bool aMarked = c.outcome == MarksA || c.outcome == MarksBoth;
            const bool bMarked = c.outcome == MarksB || c.outcome == MarksBoth;
            // Each marked item adds one line of its own: one for a single damaged value, two when
            // both are damaged.
            EXPECT_EQ(OpcLines(u"is unreadable"), unreadable + int(aMarked) + int(bMarked));
            if (aMarked) {
                EXPECT_EQ(a->Value.vt, VT_ERROR);
                EXPECT_EQ(a->Quality, OPC_QUALITY_BAD);
            } else {
                ASSERT_EQ(a->Value.vt, VT_I4);
                EXPECT_EQ(a->Value.lVal, 4321);
                EXPECT_EQ(a->Quality, OPC_QUALITY_GOOD);
            }
            if (bMarked) {
                EXPECT_EQ(b->Value.vt, VT_ERROR);
                EXPECT_EQ(b->Quality, OPC_QUALITY_BAD);
            } else {
                ASSERT_EQ(b->Value.vt, VT_BSTR);
                EXPECT_EQ(CString(b->Value.bstrVal), u"abc");
            }
        }
        // A null pointer is refused even though the size given with it is not 0.
        EXPECT_FALSE(connection.ApplyDataStream(nullptr, 100, true));

        // The write-complete stream reports failed entries.
        StreamBuilder done;
        // This stream has a header of 16 bytes with the entry count at 0, followed by 8 bytes per
        // entry: the client handle, here 1, and the error code. Its 24 bytes hold exactly one
        // entry.
        done.U32(0, 1), done.U32(4, 1), done.U32(8, 2), done.U32(12, 0), done.U32(16, 1),
            done.U32(20, DWORD(OPC_E_BADTYPE));
        const int before = OpcLines(u"ASync Write: ");
        EXPECT_TRUE(connection.ApplyDataStream(done.bytes.data(), done.bytes.size(), false));
        EXPECT_EQ(OpcLines(u"ASync Write: "), before + 1);
        // A count of 50 would need 16 + 50 * 8 = 416 bytes, but there are 24, so the stream is
        // refused.
        done.U32(0, 50);
        EXPECT_FALSE(connection.ApplyDataStream(done.bytes.data(), done.bytes.size(), false));
        connection.Disconnect();
    }
    CoUninitialize();
}

// ---- probes of items no project configures -------------------------------------------------------

namespace {

// What one probe returned. The zero values let a test tell a field that was filled from one that
// was left alone.
struct Probe {
    int answer = 0;
    CLSID classId{};
    VARTYPE type = 0;
    WORD count = 0;
};

// GetDynamicItem returns its findings through references, which this helper gathers into one
// result. With mode 0 the type of the item is wanted; with mode 1 the class id of a known server
// is enough, so that an item never asked for before can be answered without the server.
Probe ProbeItem(COPCEditorDoc& doc, const CString& node, const CString& server, const CString& item, int mode = 0) {
    Probe p;
    p.answer = doc.GetDynamicItem(node, server, item, p.classId, p.type, p.count, mode);
    return p;
}

}  // namespace

TEST_F(OPCClientTest, ProbesAnswerTypeCountAndClassAndReuseOneConnection) {
    // StartThreads is not called: probes do not need the manager, as they run on the document's
    // separate test thread.
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    struct Case {
        const char16_t* item;
        VARTYPE type;
        WORD count;
    } cases[] = {{u"Int4", VT_I4, 0},
                 {u"Text", VT_BSTR, 0},
                 {u"Int4Array", VT_ARRAY | VT_I4, 4},
                 {u"BoolArray", VT_ARRAY | VT_BOOL, 4}};
    for (const Case& c : cases) {
        const Probe p = ProbeItem(*doc, u"", opcstandin::kProgId, c.item);
        SCOPED_TRACE(CString(c.item).ToUtf8());
        ASSERT_EQ(p.answer, 1);
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(p.count, c.count);
        EXPECT_TRUE(IsEqualGUID(p.classId, opcstandin::CLSID_OpcStandIn));
    }
    EXPECT_EQ(opcstandin::CreatedServers(), 1) << "one connection for every probe of one server";
    EXPECT_EQ(opcstandin::LiveGroups(), 1);

    // Answers known before come from the caches, even with the server down.
    opcstandin::Shutdown(u"off");
    const Probe again = ProbeItem(*doc, u"", opcstandin::kProgId, u"Int4Array");
    EXPECT_EQ(again.answer, 1);
    EXPECT_EQ(again.type, VT_ARRAY | VT_I4);
    EXPECT_EQ(again.count, 4) << "an array probed before keeps its count";
    EXPECT_EQ(ProbeItem(*doc, u"", opcstandin::kProgId, u"Real8", 1).answer, 1) << "a known server's class id";
    EXPECT_EQ(ProbeItem(*doc, u"", opcstandin::kProgId, u"Real8", 0).answer, 0) << "a new item needs the server";
    opcstandin::Restart();
    EXPECT_EQ(ProbeItem(*doc, u"", opcstandin::kProgId, u"NoSuchItem").answer, 0);
    EXPECT_EQ(ProbeItem(*doc, u"", opcstandin::kProgId, u"Real8").type, VT_R8)
        << "the cached connection connects again once the server is back";
    // Destroying the document ends the test thread and releases its connections, so the group
    // count can be checked right afterwards without a wait.
    doc.reset();
    EXPECT_EQ(opcstandin::LiveGroups(), 0) << "the test thread's connections end with the document";
}

TEST_F(OPCClientTest, ConnectionPoolDropsTheOldestOtherServer) {
    // Two servers are asked in the order first, second, first. With a pool of 1 the second drops
    // the first, which must then be created again: 3 servers created, 1 cached. With a pool of 5
    // both stay: 2 created, and min(5, 2) = 2 cached.
    for (DWORD pool : {1u, 5u}) {
        // Clears the count of created servers from the round before. The document is reset at the
        // end of each round so that its cached connections do not reach into the next one.
        opcstandin::Reset();
        doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
        doc->PoolOPCClientTest = pool;
        EXPECT_EQ(ProbeItem(*doc, u"", opcstandin::kProgId, u"Int4").answer, 1);
        EXPECT_EQ(ProbeItem(*doc, u"", opcstandin::kProgId2, u"Int4").answer, 1);
        const Probe first = ProbeItem(*doc, u"", opcstandin::kProgId, u"Real8");
        EXPECT_EQ(first.answer, 1);
        EXPECT_TRUE(IsEqualGUID(first.classId, opcstandin::CLSID_OpcStandIn));
        EXPECT_EQ(opcstandin::CreatedServers(), pool == 1 ? 3 : 2) << "pool " << pool;
        EXPECT_EQ(doc->TestThread()->CachedConnections(), std::min<size_t>(pool, 2)) << "pool " << pool;
        doc.reset();
    }
}

TEST_F(OPCClientTest, UnknownServerAnswersAtOnceAndIsNotRemembered) {
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    // The limit is set very high so that an answer can only come from the failed lookup itself.
    // The check for the timeout line at the end confirms that no wait ran out.
    doc->TimeoutOPCClientTest = 60000;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ProbeItem(*doc, u"", u"No.Such.Server", u"Int4").answer, 0);
    // This count has to be taken before PC1 is asked, because the message for PC1 contains the
    // same text and would raise it to 3.
    EXPECT_EQ(OpcLines(u"Error locating 'No.Such.Server'"), 2) << "asked again, not refused";
    EXPECT_EQ(ProbeItem(*doc, u"PC1", u"No.Such.Server", u"Int4").answer, 0);
    EXPECT_EQ(OpcLines(u"Error locating 'No.Such.Server' on PC1"), 1);
    EXPECT_EQ(PageLines(u"System", u"did not respond in a timely fashion"), 0);
}

TEST_F(OPCClientTest, SlowServerIsRefusedUntilTheForgetTimeHasPassed) {
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    // The caller waits at most 300 while the server takes 1500 to add an item, so the probe is
    // given up while it is still running on the test thread.
    doc->TimeoutOPCClientTest = 300;
    opcstandin::SetAddItemsDelay(1500);
    EXPECT_EQ(ProbeItem(*doc, u"", opcstandin::kProgId, u"Int4").answer, 0);
    EXPECT_EQ(PageLines(u"System", u"The OPC Client ProbeType did not respond in a timely fashion"), 1);
    // The server is fast again, yet the next probe is still refused. The unchanged line count
    // shows that this refusal came without another wait.
    opcstandin::SetAddItemsDelay(0);
    EXPECT_EQ(ProbeItem(*doc, u"", opcstandin::kProgId, u"Int4").answer, 0) << "refused without a probe";
    EXPECT_EQ(PageLines(u"System", u"did not respond in a timely fashion"), 1) << "no second wait";
    // Once the forget time has passed (and the late probe has finished), the server is asked again.
    EXPECT_TRUE(WaitUntil([&] { return ProbeItem(*doc, u"", opcstandin::kProgId, u"Int4").answer == 1; }, 10000, 50));
}

TEST_F(OPCClientTest, DynamicTagOfAnUnconfiguredServerTakesTheProbedClass) {
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    // A server that cannot be located gives 0 and must not leave an entry behind in
    // DynamicServers.
    EXPECT_EQ(doc->AddDynamicTag(u"", u"No.Such.Server", u"Int4", db[u"VDyn"]), 0);
    EXPECT_TRUE(doc->DynamicServers.empty());
    ASSERT_EQ(doc->AddDynamicTag(u"", opcstandin::kProgId2, u"Int4", db[u"VDyn"]), 1);
    ASSERT_EQ(doc->DynamicServers.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(doc->DynamicServers[0]->ClassID, opcstandin::CLSID_OpcStandIn2));
    // The tag was added before any manager existed. Starting afterwards must pick up the dynamic
    // server just like a configured one.
    ASSERT_TRUE(doc->StartThreads(nullptr, nullptr));
    doc->ResumeThreads();
    VARIANT v = I4(31);
    opcstandin::SetItem(u"Int4", v);
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(db[u"VDyn"]) == 31; }, 5000));
}

// ---- "[OPC]" references of the variable database -------------------------------------------------

TEST_F(OPCClientTest, DynamicReferencesMakeVariablesThatFollowTheirItems) {
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    ASSERT_TRUE(doc->StartThreads(nullptr, nullptr));
    doc->ResumeThreads();
    VARIANT v = I4(-5);
    opcstandin::SetItem(u"Int4", v);
    // The expected type follows from the item's type on the server, because the reference names
    // none. The element type is compared for the array alone, whose element count is held in Bit.
    struct Case {
        const char16_t* reference;
        BYTE type, elementType;
        WORD quality;
    } cases[] = {
        {u"[OPC]Solvane.OPCStandIn.1\\Int4", enum_VAR_TYPE_SIGNDWORD, 0, OPC_QUALITY_GOOD},
        {u"[OPC]Solvane.OPCStandIn.1\\Real8", enum_VAR_TYPE_DOUBLE, 0, OPC_QUALITY_GOOD},
        {u"[OPC]Solvane.OPCStandIn.1\\Int4Array", enum_VAR_TYPE_ARRAY, enum_VAR_TYPE_SIGNDWORD, OPC_QUALITY_GOOD},
        // Not known to the server: a tag without a source, quality 4.
        {u"[OPC]Solvane.OPCStandIn.1\\NoSuchItem", enum_VAR_TYPE_SIGNWORD, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.reference).ToUtf8());
        CDBVariableObj* tag = db.db->GetDynamicVariable(c.reference, 255, TRUE, nullptr);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->Type, c.type);
        if (c.type == enum_VAR_TYPE_ARRAY) {
            EXPECT_EQ(tag->ElementType, c.elementType);
            EXPECT_EQ(tag->Bit, 4u);
        }
        // The tag is returned at once and its quality follows when the manager has added the item,
        // so it is polled.
        EXPECT_TRUE(WaitUntil([&] { return tag->Quality == c.quality; }, 5000)) << tag->Quality;
        EXPECT_EQ(db.db->GetDynamicVariable(c.reference, 255, TRUE, nullptr), tag) << "one tag per reference";
    }
    // The reference used in the loop is asked for again and gives the existing tag, so the values
    // below travel through the item that is already there.
    CDBVariableObj* tag = db.db->GetDynamicVariable(cases[0].reference, 255, TRUE, nullptr);
    EXPECT_EQ(tag->Name, CString(u"OPC"));
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(tag) == -5; }, 5000));
    v = I4(42);
    opcstandin::SetItem(u"Int4", v);
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(tag) == 42; }, 5000));
    VARIANT w = R8(7);
    tag->SetValue(&w, nullptr, FALSE);
    EXPECT_TRUE(WaitUntil([] { return opcstandin::WriteCount(u"Int4") == 1; }, 5000)) << "written back";
    // The failing reference was asked for twice in the loop, but there is just one failure line:
    // the second request found the tag and did not try to add the item again.
    EXPECT_EQ(OpcLines(u"Add Item Failed or Timeout : Node '', Server 'Solvane.OPCStandIn.1', Item 'NoSuchItem'"), 1);

    // A server nobody knows: a tag without a source as well.
    EXPECT_EQ(db.db->GetDynamicVariable(u"[OPC]No.Such.Server\\Int4", 255, TRUE, nullptr)->Quality, 4);
}

namespace {

// A database whose project variables start after the OPC client is there.
struct StartedDatabase {
    // The client is made right after the database and before the variables are read and started,
    // so that their item references find it. It is handed out through the reference, so the test
    // owns it and has to release it before this object is destroyed, because it keeps a pointer to
    // the database.
    explicit StartedDatabase(const char16_t* variables, COPCEditorDoc* (*makeClient)(CDBVariableDoc*),
                             std::unique_ptr<COPCEditorDoc>& client) {
        db = std::make_unique<CDBVariableDoc>(nullptr);
        client.reset(makeClient(db.get()));
        CString text = CString(u"<RealTimeDB><AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" "
                               u"UseSharedMemory=\"0\"/><VariableList>") +
                       variables + u"</VariableList></RealTimeDB>";
        markup::CMarkupArchive ar(0);
        ar.SetDoc(text.GetString());
        ar.FindElem(u"RealTimeDB");
        ar.IntoElem();
        db->SerializeXML(ar);
        db->StartRuntime();
        db->StartThreads(nullptr, nullptr);
        db->ResumeThreads();
    }
    // The database threads are stopped and waited for here, because the member is destroyed right
    // after this body.
    ~StartedDatabase() {
        db->RequestStop();
        WaitUntil([&] { return db->WaitStopped() != FALSE; }, 30000, 10);
    }
    std::unique_ptr<CDBVariableDoc> db;
};

}  // namespace

TEST_F(OPCClientTest, ProjectVariableWithAnItemReferenceIsServedByADynamicServer) {
    std::unique_ptr<COPCEditorDoc> client;
    {
        StartedDatabase started(
            u"<Variable><Name Type=\"5\" AreaType=\"1\" DynamicSettings=\"[OPC]Solvane.OPCStandIn.2\\Int4\">"
            u"VProj</Name></Variable>"
            u"<Variable><Name Type=\"5\" AreaType=\"1\" DynamicSettings=\"[OPC]Solvane.OPCStandIn.2\\UInt4\">"
            u"VProj2</Name></Variable>",
            [](CDBVariableDoc* db) { return new COPCEditorDoc(nullptr, db); }, client);
        // Checked before the client's own threads are started, so starting the database alone must
        // have registered the two items.
        ASSERT_EQ(client->DynamicServers.size(), 1u) << "two variables of one server share one dynamic server";
        COPCEditorObject* server = client->DynamicServers[0];
        EXPECT_TRUE(IsEqualGUID(server->ClassID, opcstandin::CLSID_OpcStandIn2));
        ASSERT_EQ(server->Groups.size(), 1u);
        EXPECT_EQ(server->Groups[0]->Name, CString(u"DynTag"));
        EXPECT_EQ(server->Groups[0]->Items.size(), 2u);
        CDBVariableObj* variable = started.db->FindVariable(u"VProj");
        EXPECT_EQ(variable->InUseAux, 1);

        ASSERT_TRUE(client->StartThreads(nullptr, nullptr));
        client->ResumeThreads();
        VARIANT v = I4(1234);
        opcstandin::SetItem(u"Int4", v);
        EXPECT_TRUE(WaitUntil([&] { return ValueOf(variable) == 1234; }, 5000));
        client->RequestStop();
        ASSERT_TRUE(WaitUntil([&] { return client->WaitStopped() != FALSE; }, 20000, 10));
        // Released inside the block, while the database the client points to still exists. At the
        // end of the block the database is stopped and destroyed.
        client.reset();
    }
}

TEST_F(OPCClientTest, InUseNoticesOfTheDatabaseSwitchGroups) {
    Start(Settings(u"UpdateRate=\"100\" NotInUseRefreshRate=\"5000\"",
                   u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    DWORD rate = 0;
    BOOL active = FALSE;
    // Waits for the rate alone; active is filled because GroupState returns both.
    auto rateIs = [&](DWORD want) {
        return WaitUntil([&] { return opcstandin::GroupState(u"G1_RunTime", &rate, &active) && rate == want; }, 10000);
    };
    EXPECT_TRUE(rateIs(5000)) << "nothing uses the group's variable at start";
    testutil::CVariableWatcher user;
    // The watcher stands for a user of the variable, and the same object has to be passed when the
    // use ends. FlushInUseChanges waits until the database has passed on the change, so the
    // group's rate then depends on the client alone.
    db[u"VInt4"]->SetInUse(TRUE, &user, 0, nullptr, FALSE);
    ASSERT_TRUE(db.db->FlushInUseChanges(30000));
    EXPECT_TRUE(rateIs(100)) << "in use: the update rate";
    db[u"VInt4"]->SetInUse(FALSE, &user, 0, nullptr, FALSE);
    ASSERT_TRUE(db.db->FlushInUseChanges(30000));
    EXPECT_TRUE(rateIs(5000)) << "out of use: the slow rate";

    // Changing the field is not enough: ApplyInUseVarMng puts it into effect. The variable is out
    // of use at this point, so the rise to the normal rate can only come from the switch.
    db.db->EnableInUseVarMng = 0;
    db.db->ApplyInUseVarMng();
    EXPECT_TRUE(rateIs(100)) << "without in-use management every group runs at its rate";
}

// ---- automation ------------------------------------------------------------------------------------

namespace {

using testutil::Call;
using testutil::VBool;
using testutil::VBstr;
using testutil::VI4;

// The object a call answered, with the reference it carries.
IDispatch* TakeObject(Call& c) {
    // Takes over the reference held by the result. Setting the type to VT_EMPTY keeps a later
    // clearing of the result from releasing the object, so the caller now owns exactly one
    // reference. Any other result gives null.
    if (c.result.vt != VT_DISPATCH || !c.result.pdispVal) return nullptr;
    IDispatch* out = c.result.pdispVal;
    c.result.vt = VT_EMPTY;
    return out;
}

IDispatch* Object(IDispatch* from, const char16_t* method, std::initializer_list<VARIANT> args = {}) {
    Call c;
    testutil::Invoke(c, from, method, DISPATCH_METHOD, args);
    return TakeObject(c);
}

// Owns one reference and releases it at the end of its scope, or at the end of the expression when
// used as a temporary. It adds no reference of its own, so it must be given one that the caller
// owns and must not be copied.
struct Ref {
    IDispatch* p;
    ~Ref() {
        if (p) p->Release();
    }
    IDispatch* operator->() const { return p; }
    operator IDispatch*() const { return p; }
};

// Returns -99999 when the call fails, a number none of the members tested here answers. A boolean
// true comes back as -1, the value of VARIANT_TRUE, which is why many checks below expect -1.
double Number(IDispatch* object, const char16_t* name, WORD flags = DISPATCH_PROPERTYGET | DISPATCH_METHOD,
              std::initializer_list<VARIANT> args = {}) {
    Call c;
    testutil::Invoke(c, object, name, flags, args);
    return SUCCEEDED(c.hr) ? c.Number() : -99999;
}

CString TextOf(IDispatch* object, const char16_t* name) {
    Call c;
    testutil::Invoke(c, object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {});
    return c.Text();
}

// The result code is returned and not checked here, since some tests expect the assignment to be
// refused.
HRESULT Put(IDispatch* object, const char16_t* name, VARIANT value) {
    Call c;
    testutil::Invoke(c, object, name, DISPATCH_PROPERTYPUT, {value});
    return c.hr;
}

}  // namespace

TEST_F(OPCClientTest, AutomationMembersOfTheConfiguration) {
    doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
    Read(*doc, Settings(u"UpdateRate=\"250\"", u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    // A second server with a node name and without groups, added straight to the list. It covers
    // the lookup by node and server name and the answers of a server that has nothing to connect.
    auto* other = new COPCEditorObject(doc.get());
    other->Node = u"PC1";
    other->Server = u"MyServer.1";
    doc->Servers.push_back(other);

    Ref client{doc->GetIDispatch(TRUE)};
    ASSERT_NE(client.p, nullptr);
    Ref server{Object(client, u"GetOPCDAClientObject", {VBstr(opcstandin::kProgId)})};
    ASSERT_NE(server.p, nullptr) << "an empty node: the server name alone";
    // A server with a node is found by "PC1.MyServer.1" and not by its own name alone, so equal
    // servers on different nodes can be told apart.
    EXPECT_EQ(Ref{Object(client, u"GetOPCDAClientObject", {VBstr(u"MyServer.1")})}.p, nullptr);
    Ref pc1{Object(client, u"GetOPCDAClientObject", {VBstr(u"PC1.MyServer.1")})};
    ASSERT_NE(pc1.p, nullptr);
    EXPECT_EQ(Number(pc1, u"IsConnected"), -1) << "a server without groups counts as connected";
    EXPECT_EQ(Ref{Object(client, u"GetOPCAEClientObject", {VBstr(u"PC1.MyServer.1")})}.p, nullptr);
    EXPECT_EQ(TextOf(server, u"GetServerCLSID"), CString(u"{D99511B5-E344-4843-9768-1DFE35D95D6D}"));
    EXPECT_EQ(TextOf(server, u"GetServerName"), CString(opcstandin::kProgId));
    EXPECT_EQ(Ref{Object(server, u"GetGroupObject", {VBstr(u"g1")})}.p, nullptr) << "names compare exactly";
    Ref group{Object(server, u"GetGroupObject", {VBstr(u"G1")})};
    ASSERT_NE(group.p, nullptr);
    Ref item{Object(group, u"GetItemObject", {VBstr(u"Int4")})};
    ASSERT_NE(item.p, nullptr);
    {
        Ref back{Object(item, u"GetGroupObject")};
        // Compares the pointers themselves: asking for the same owner by another route must give
        // the same object, not a second wrapper.
        EXPECT_EQ(back.p, group.p) << "one automation object per owner";
        Ref doc2{Object(server, u"GetOPCClientDocObj")};
        EXPECT_EQ(doc2.p, client.p);
    }

    // Properties write the configuration in memory.
    struct Prop {
        IDispatch* object;
        const char16_t* name;
        VARIANT value;
        double read;
    } props[] = {
        {client, u"RefreshRateDynamicOPC", VI4(700), 700},
        {client, u"TimeoutDynamicOperation", VI4(900), 900},
        {client, u"PoolOPCClientTest", VI4(3), 3},
        {client, u"TimeoutOPCClientTest", VI4(800), 800},
        {client, u"StartupTimeout", VI4(1200), 1200},
        {server, u"ReconnectTime", VI4(4000), 4000},
        {server, u"WatchdogTime", VI4(60), 60},
        {server, u"ReReadDynamicItems", VBool(true), -1},
        {server, u"SyncDynamicItemsAtStartup", VBool(true), -1},
        {group, u"UpdateRate", VI4(500), 500},
        {group, u"TimeBias", VI4(-60), -60},
        {group, u"NotInUseRefreshRate", VI4(9000), 9000},
        {group, u"NotInUseDisableGroup", VBool(true), -1},
        {group, u"EnableGroup", VBool(false), 0},
        {item, u"vtType", VI4(VT_R8), VT_R8},
        {item, u"EnableWrite", VBool(false), 0},
        {item, u"EnableRead", VBool(false), 0},
        {item, u"SyncWrite", VBool(false), 0},
        {item, u"ReRead", VBool(true), -1},
        {item, u"SyncDataAtStartup", VBool(true), -1},
    };
    for (Prop& p : props) {
        SCOPED_TRACE(CString(p.name).ToUtf8());
        EXPECT_EQ(Put(p.object, p.name, p.value), S_OK);
        EXPECT_EQ(Number(p.object, p.name, DISPATCH_PROPERTYGET), p.read);
    }
    // Reading back through automation could be answered by the wrapper alone, so some values are
    // also checked in the configuration objects themselves. EnableGroup ends up in Enabled and
    // leaves Active untouched, as the check on Active further down shows.
    EXPECT_EQ(doc->PoolOPCClientTest, 3u);
    EXPECT_EQ(Group()->UpdateRate, 500u);
    EXPECT_FALSE(Group()->Enabled.load());
    EXPECT_EQ(Group()->Items[0]->VTType, VT_R8);

    // Rejected values and read-only properties raise errors and keep the value.
    EXPECT_EQ(Put(client, u"PoolOPCClientTest", VI4(0)), DISP_E_EXCEPTION);
    EXPECT_EQ(doc->PoolOPCClientTest, 3u);
    EXPECT_EQ(Put(group, u"Active", VBool(false)), DISP_E_EXCEPTION);
    EXPECT_TRUE(Group()->Active);

    // Without the OPC client thread.
    EXPECT_EQ(Number(item, u"GetItemQuality"), 65535) << "not added to a server";
    EXPECT_EQ(Number(item, u"IsItemConnected"), 0);
    EXPECT_EQ(Number(group, u"ConnectGroup", DISPATCH_METHOD, {VBool(true)}), -1);
    EXPECT_EQ(Number(item, u"ReconnectItem", DISPATCH_METHOD, {VBool(true)}), -1);
    EXPECT_EQ(Number(server, u"ConnectServer", DISPATCH_METHOD, {VBool(true)}), 0);
    EXPECT_EQ(Number(server, u"GetServerStatus"), -1);
    EXPECT_EQ(Number(client, u"ReconnectAll", DISPATCH_METHOD, {VBool(false)}), 0);
    EXPECT_EQ(Number(item, u"ForceReadData", DISPATCH_METHOD, {VBool(true)}), 0);
    EXPECT_GE(TextOf(group, u"GetXMLSettings").Find(u"<XMLSettings>"), 0);

    // The owners go: the objects scripts still hold answer nothing.
    doc.reset();
    Call c;
    testutil::Invoke(c, item, u"ItemID", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(c.hr, E_UNEXPECTED);
    testutil::Invoke(c, client, u"GetXMLSettings", DISPATCH_METHOD, {});
    EXPECT_EQ(c.hr, E_UNEXPECTED);
}

TEST_F(OPCClientTest, AutomationMembersReachTheRunningClient) {
    Start(Settings(u"UpdateRate=\"250\"", u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"));
    Ref client{doc->GetIDispatch(TRUE)};
    Ref group{Group()->GetIDispatch(TRUE)};
    Ref item{Group()->Items[0]->GetIDispatch(TRUE)};
    Ref server{doc->Servers[0]->GetIDispatch(TRUE)};
    // Waits until the item has been added to the server. The calls after it are made once and
    // would otherwise depend on how far the start has come.
    ASSERT_TRUE(WaitUntil([&] { return Number(item, u"IsItemConnected") == -1; }, 5000));
    EXPECT_EQ(Number(item, u"GetItemQuality"), OPC_QUALITY_GOOD);
    EXPECT_EQ(Number(group, u"IsGroupConnected"), -1);
    EXPECT_EQ(Number(server, u"IsConnected"), -1);
    EXPECT_GE(Number(server, u"GetServerStatus"), 0);
    // The configured rate is 250, but a running group answers with the rate in force on the
    // server. Nothing uses VInt4, so that is the slow rate, which is 10000 when the settings give
    // none.
    EXPECT_EQ(Number(group, u"UpdateRate", DISPATCH_PROPERTYGET), 10000)
        << "as the server reports it: nothing uses the variable yet";

    // A rate written reaches the server only through UpdateGroupProperties.
    EXPECT_EQ(Put(group, u"UpdateRate", VI4(400)), S_OK);
    DWORD rate = 0;
    BOOL active = FALSE;
    ASSERT_TRUE(opcstandin::GroupState(u"G1_RunTime", &rate, &active));
    EXPECT_EQ(rate, 10000u);
    EXPECT_EQ(Number(group, u"UpdateGroupProperties"), -1);
    ASSERT_TRUE(opcstandin::GroupState(u"G1_RunTime", &rate, &active));
    EXPECT_EQ(rate, 400u);

    VARIANT v = I4(55);
    opcstandin::SetItem(u"Int4", v);
    EXPECT_EQ(Number(item, u"ForceReadData", DISPATCH_METHOD, {VBool(true)}), -1);
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(db[u"VInt4"]) == 55; }, 5000));
    // Dates count in days, so 1.0 / 24 allows a difference of one hour.
    EXPECT_NEAR(Number(item, u"GetItemTimeStamp"), COleDateTime::GetCurrentTime().m_dt, 1.0 / 24)
        << "the server's stamp in local time";
    // The variable already has the server's value, and a value from the server is not written back
    // by itself. The one write counted here is therefore the forced one.
    EXPECT_EQ(Number(item, u"ForceWriteData"), -1);
    EXPECT_TRUE(WaitUntil([] { return opcstandin::WriteCount(u"Int4") == 1; }, 5000)) << "the variable's value written";
    {
        Ref variable{Object(item, u"GetLinkedVariableObject")};
        EXPECT_NE(variable.p, nullptr);
    }

    // The probe caches: cleared with their count.
    CLSID classId{};
    VARTYPE type = 0;
    WORD count = 0;
    // One probe puts an entry into the type cache. The first clearing answers 1 for it, and the
    // second finds the cache empty and answers 0.
    ASSERT_EQ(doc->GetDynamicItem(u"", opcstandin::kProgId, u"Real8", classId, type, count, 0), 1);
    EXPECT_EQ(Number(client, u"ClearDynOPCItemTypeCache"), 1);
    EXPECT_EQ(Number(client, u"ClearDynOPCItemTypeCache"), 0);
    EXPECT_EQ(Number(client, u"EnableDynOPCGroup", DISPATCH_METHOD,
                     {VBstr(u""), VBstr(u"No.Such.Server"), VBstr(u"DynTag"), VBool(true)}),
              0);
}

// ---- the sample project ----------------------------------------------------------------------------

namespace {

// Reads the whole file as bytes and converts it from UTF-8. A file that cannot be opened gives an
// empty text, which the checks on SetDoc and FindElem in the test then report.
CString FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return CString(plat::FromUtf8(std::string(std::istreambuf_iterator<char>(in), {})));
}

}  // namespace

// The sample's own database with an OPC client section for the stand-in (the
// sample itself ships none: the runtime program has no stand-in server to
// reach): its outlet temperature follows the stand-in's item, and a value
// written on the panel reaches it.
TEST_F(OPCClientTest, SampleOutletTemperatureFollowsTheStandInItem) {
    const std::string folder = std::string(SHMI_SAMPLES) + "/Plant/";
    // The sample has a database of its own next to the fixture's db. It is local to this test
    // while doc belongs to the fixture, so doc must be stopped and released before the test ends.
    auto sample = std::make_unique<CDBVariableDoc>(nullptr);
    {
        markup::CMarkupArchive ar(0);
        ASSERT_TRUE(ar.SetDoc(FileText(folder + "Plant.hmirealtimedb").GetString()));
        ASSERT_TRUE(ar.FindElem(u"RealTimeDB"));
        ar.IntoElem();
        sample->SerializeXML(ar);
    }
    doc = std::make_unique<COPCEditorDoc>(nullptr, sample.get());
    {
        markup::CMarkupArchive ar(0);
        // The folder comes from the environment. The check for null has to stand before the
        // pointer is used to build a string.
        const char* data = std::getenv("SHMI_TEST_DATA");
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(ar.SetDoc(FileText(std::string(data) + "/opc/Plant.hmiopcclient").GetString()));
        ASSERT_TRUE(ar.FindElem(u"OPCClientEditor"));
        ar.IntoElem();
        doc->SerializeXML(ar, FALSE);
    }
    // The database is started before the client, so its variables are in place when the client
    // binds its items to them.
    sample->StartRuntime();
    sample->StartThreads(nullptr, nullptr);
    sample->ResumeThreads();
    ASSERT_TRUE(doc->StartThreads(nullptr, nullptr));
    doc->ResumeThreads();

    CDBVariableObj* temperature = sample->FindVariable(u"OutletTemperature");
    ASSERT_NE(temperature, nullptr);
    VARIANT v = R8(61.5);
    opcstandin::SetItem(u"Real8", v);
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(temperature) == 61.5; }, 10000));
    // A second value shows that the variable goes on following the item and did not just take a
    // first reading. Both numbers are exact in binary and can be compared with ==.
    v = R8(63.25);
    opcstandin::SetItem(u"Real8", v);
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(temperature) == 63.25; }, 10000));
    VARIANT w = R8(20);
    temperature->SetValue(&w, nullptr, FALSE);
    // The count is exactly 1, so neither of the two values received from the server was written
    // back.
    EXPECT_TRUE(WaitUntil([] { return opcstandin::WriteCount(u"Real8") == 1; }, 10000));

    // The client stops first and is released while the sample's database still runs, because it
    // holds a pointer to it. TearDown then finds no document and has nothing to stop.
    Stop();
    doc.reset();
    sample->RequestStop();
    EXPECT_TRUE(WaitUntil([&] { return sample->WaitStopped() != FALSE; }, 30000, 10));
}

TEST_F(OPCClientTest, WrittenArrayOfAnotherElementTypeIsSentAsTheItemsType) {
    // The variable is an array of four bytes while the item is an array of 32-bit integers, so a
    // written value has to be regrouped for the server.
    Start(Settings(u"", u"<Item><ItemID Variable=\"VBits\">Int4Array</ItemID></Item>"));
    COPCItemObject* item = Group()->Items.at(0);
    VARIANT initial;
    VariantInit(&initial);
    initial.vt = VT_ARRAY | VT_I4;
    initial.parray = SafeArrayCreateVector(VT_I4, 0, 4);
    LONG* elements = nullptr;
    SafeArrayAccessData(initial.parray, reinterpret_cast<void**>(&elements));
    for (int i = 0; i < 4; ++i) elements[i] = 7;
    SafeArrayUnaccessData(initial.parray);
    opcstandin::SetItem(u"Int4Array", initial);
    VariantClear(&initial);
    // The server's value must have reached the variable, not only the item:
    // a variable update racing the write below is read back by the change
    // notice and queued in its place.
    ASSERT_TRUE(WaitUntil(
        [&] {
            VARIANT v;
            VariantInit(&v);
            db[u"VBits"]->GetValue(&v, TRUE);
            bool ok = (v.vt & VT_ARRAY) && v.parray;
            if (ok) {
                BYTE* b = nullptr;
                SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&b));
                // The first element, 7, has 7 in its first byte in little-endian order, so this
                // byte shows that the server's array has reached the variable.
                ok = b[0] == 7;
                SafeArrayUnaccessData(v.parray);
            }
            VariantClear(&v);
            // The manager thread also uses the server item, so its pointer and value are read
            // under the item's lock. The type must already be known, as the write below is to be
            // sent in that type.
            std::lock_guard guard(item->ServerItemLock);
            return ok && item->ServerItem && item->ServerItem->Value.vt == (VT_ARRAY | VT_I4);
        },
        5000));
    // Four bytes on the panel are one 32-bit element for the server.
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    BYTE* data = nullptr;
    SafeArrayAccessData(bytes.parray, reinterpret_cast<void**>(&data));
    // The four bytes differ, so both the grouping and the byte order show. Read as one
    // little-endian number they are 0x04030201.
    data[0] = 0x01, data[1] = 0x02, data[2] = 0x03, data[3] = 0x04;
    SafeArrayUnaccessData(bytes.parray);
    db[u"VBits"]->SetValue(&bytes, nullptr, FALSE);
    VariantClear(&bytes);
    ASSERT_TRUE(WaitUntil([] { return opcstandin::WriteCount(u"Int4Array") == 1; }, 5000));
    std::vector<VARIANT> writes = opcstandin::Writes(u"Int4Array");
    ASSERT_EQ(writes.at(0).vt, VT_ARRAY | VT_I4);
    // Starts at -1 so that a failed call cannot pass for the expected bound. Four bytes divided by
    // an element size of 4 give one element, whose upper bound is 0.
    LONG upper = -1;
    SafeArrayGetUBound(writes[0].parray, 1, &upper);
    EXPECT_EQ(upper, 0) << "byte size / element size elements";
    LONG index = 0, element = 0;
    SafeArrayGetElement(writes[0].parray, &index, &element);
    EXPECT_EQ(element, 0x04030201);
    for (VARIANT& w : writes) VariantClear(&w);
}
