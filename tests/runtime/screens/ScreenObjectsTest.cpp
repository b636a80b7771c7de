// The screen's objects: numbering, unique names, hit tests, the change queue
// served by the view's tick, and the painted screen from the XML and from
// the compiled file.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/common/RuntimeFakes.h"
#include "runtime/foundation/FixedHeap.h"
#include "tests/runtime/drawing/trend/TrendFrameClock.h"

#include <algorithm>

using screentest::ScreenFiles;
using screentest::XmlFile;

namespace {

// An object that counts what the screen asks of it.
class CCountingObj : public CDrawObj {
public:
    explicit CCountingObj(const RECT& r) : CDrawObj(r) { SetLogicalRect(r); }
    BOOL ProcessPendingChanges() override {
        ++processed;
        return TRUE;
    }
    int processed = 0;
};

CCountingObj* AddCounting(CResourceSynoptic& screen, RECT r, const char16_t* name) {
    auto* o = new CCountingObj(r);
    o->SetName(name);
    screen.AddDrawObject(o);
    return o;
}

struct Kinds {
    Kinds() { RegisterDrawObjectKinds(); }
};

TEST(ScreenObjects, NumbersHitTestAndSymbols) {
    CResourceSynoptic screen;
    CCountingObj* a = AddCounting(screen, RECT{10, 10, 50, 50}, u"Pump");
    CCountingObj* b = AddCounting(screen, RECT{30, 30, 80, 80}, u"Pump");
    CCountingObj* c = AddCounting(screen, RECT{100, 100, 120, 120}, u"Valve");
    EXPECT_EQ(a->ObjectNumber, 1);
    EXPECT_EQ(b->ObjectNumber, 2);
    EXPECT_EQ(c->ObjectNumber, 3);

    // Two pixels away still hit; the later of two overlapping wins.
    EXPECT_EQ(screen.HitTestObject(POINT{98, 110}), c);
    EXPECT_EQ(screen.HitTestObject(POINT{40, 40}), b);
    EXPECT_EQ(screen.HitTestObject(POINT{12, 12}), a);
    EXPECT_EQ(screen.HitTestObject(POINT{200, 200}), nullptr);
    b->SetVisible(FALSE);
    EXPECT_EQ(screen.HitTestObject(POINT{40, 40}), a);

    // A second global name gets a number; both keep their own name.
    screen.RegisterObjectName(a);
    screen.RegisterObjectName(b);
    screen.RegisterObjectName(c);
    EXPECT_EQ(screen.FindSymbol(u"Pump"), a);
    EXPECT_EQ(screen.FindSymbol(u"Pump1"), b);
    CString name;
    b->GetName(name);
    EXPECT_EQ(name, u"Pump");
    screen.UnregisterObjectName(b);
    EXPECT_EQ(screen.FindSymbol(u"Pump1"), nullptr);
    EXPECT_EQ(screen.FindSymbol(u"Valve"), c);
}

TEST(ScreenObjects, ChangedObjectsReachTheirObjectAtTheNextTick) {
    CResourceSynoptic screen;
    screen.MaxCounterFast = 2;
    CCountingObj* a = AddCounting(screen, RECT{0, 0, 10, 10}, u"A");
    CCountingObj* b = AddCounting(screen, RECT{0, 0, 10, 10}, u"B");
    CCountingObj* c = AddCounting(screen, RECT{0, 0, 10, 10}, u"C");
    CSynopticView view;
    screen.AddView(&view);
    // Queued from another thread, twice: one entry each.
    std::thread writer([&] {
        for (CDrawObj* o : {static_cast<CDrawObj*>(a), static_cast<CDrawObj*>(b), static_cast<CDrawObj*>(c),
                            static_cast<CDrawObj*>(a)}) {
            CSingleLock pending(&screen.GetPendingChangeLock(), TRUE);
            screen.QueueChangedObject(o);
        }
    });
    writer.join();
    EXPECT_EQ(screen.GetQueuedObjectCount(), 3u);
    EXPECT_EQ(a->processed + b->processed + c->processed, 0);
    view.OnFastTick();
    // At most MaxCounterFast a tick, oldest first.
    EXPECT_EQ(a->processed, 1);
    EXPECT_EQ(b->processed, 1);
    EXPECT_EQ(c->processed, 0);
    view.OnFastTick();
    EXPECT_EQ(c->processed, 1);
    EXPECT_EQ(screen.GetQueuedObjectCount(), 0u);
    // A removed object leaves the queue with it.
    screen.QueueChangedObject(c);
    screen.RemoveRuntimeObject(c);
    view.OnFastTick();
    EXPECT_EQ(c->processed, 1);
    screen.RemoveView(&view);
}

TEST(ScreenObjects, UnknownKindIsSkippedAndTakesNoNumber) {
    Kinds kinds;
    ScreenFiles files("scrunk");
    files.Write("U.hmiscr", XmlFile(R"(<ListSynopticDraw>
<child><object>base</object><type x="1" y="1" width="5" height="5">rect</type><Name>First</Name></child>
<child><object>NoSuchKind</object></child>
<child><object></object></child>
<child><object>base</object><type x="1" y="1" width="5" height="5">rect</type><Name>Second</Name></child>
</ListSynopticDraw>)"));
    CResourceSynoptic screen(nullptr, u"U", files.Windows("U.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    ASSERT_EQ(screen.GetObjectCount(), 2);
    EXPECT_EQ(screen.GetObjects()[0]->ObjectNumber, 1);
    EXPECT_EQ(screen.GetObjects()[1]->ObjectNumber, 2);
    CString name;
    screen.GetObjects()[1]->GetName(name);
    EXPECT_EQ(name, u"Second");
    screen.ReleaseResource();
}

// A kind whose pool is full: the next object of that kind is refused with
// message 8500, reported by the load (or by the group it was to be a child
// of), and every other object loads, also a group's other children. Freed
// objects make room again.
TEST(ScreenObjects, FullPoolRefusesTheNextObjectAndTheRestLoads) {
    Kinds kinds;
    std::vector<CString> boxes;
    testutil::ScopedMessageBox box([&](const CString& text, UINT, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    struct Log : IOutputWindow {
        void AddPageLine(UINT, const CString& text, int) override { lines.push_back(text); }
        std::vector<CString> lines;
    } log;
    GetGlobalData().m_pOutputWnd = &log;
    GetGlobalData().m_nDrawButtonhHeap = 2;
    // The peak is the pool's for the whole process: an earlier test in this
    // binary may have held more buttons at once than this one may.
    UINT liveBefore = 0, peakBefore = 0;
    CFixedHeapClass::GetStatisticCounts(16531, liveBefore, peakBefore);
    const UINT expectedPeak = std::max(peakBefore, 2u);
    ScreenFiles files("scrpool");
    files.Write("P.hmiscr", XmlFile(R"(<ListSynopticDraw>
<child><object>Button</object><Name>B1</Name></child>
<child><object>Button</object><Name>B2</Name></child>
<child><object>Button</object><Name>B3</Name></child>
<child><object>base</object><type x="1" y="1" width="5" height="5">rect</type><Name>After</Name></child>
<child><object>group</object><Name>G</Name><g id="1" x="0" y="0" width="50" height="50"/><childs>
<child><type>Button</type><Name>B4</Name></child>
<child><type>base</type><Name>Inner</Name></child>
</childs></child>
</ListSynopticDraw>)"));
    {
        CResourceSynoptic screen(nullptr, u"P", files.Windows("P.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        std::vector<CString> names;
        for (CDrawObj* o : screen.GetObjects()) {
            CString name;
            o->GetName(name);
            names.push_back(name);
        }
        EXPECT_EQ(names, (std::vector<CString>{u"B1", u"B2", u"After", u"G"}));
        auto* group = dynamic_cast<CDrawGroup*>(screen.GetObjects().back());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->Children.GetCount(), 1);
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[0], u"Not enough Heap memory (DrawButton, 2)");
        // Each refused object is named in the log, the group's child too.
        const auto reported = std::count_if(log.lines.begin(), log.lines.end(), [](const CString& line) {
            return line.Find(u"'Button' could not be made") >= 0;
        });
        EXPECT_EQ(reported, 2);
        UINT live = 0, peak = 0;
        ASSERT_TRUE(CFixedHeapClass::GetStatisticCounts(16531, live, peak));
        EXPECT_EQ(live, 2u);
        EXPECT_EQ(peak, expectedPeak);
        screen.ReleaseResource();
    }
    UINT live = 9, peak = 0;
    ASSERT_TRUE(CFixedHeapClass::GetStatisticCounts(16531, live, peak));
    EXPECT_EQ(live, 0u);
    EXPECT_EQ(peak, expectedPeak);
    GetGlobalData().m_nDrawButtonhHeap = 0;
    GetGlobalData().m_pOutputWnd = nullptr;
}

// The names of a screen's objects in their order.
std::vector<CString> NamesOf(const CResourceSynoptic& screen) {
    std::vector<CString> names;
    for (CDrawObj* o : screen.GetObjects()) {
        CString name;
        o->GetName(name);
        names.push_back(name);
    }
    return names;
}

// Every line of the output window and every message box, for one test.
struct PoolTrial {
    PoolTrial()
        : box([this](const CString& text, UINT, UINT) {
              boxes.push_back(text);
              return IDOK;
          }) {
        GetGlobalData().m_pOutputWnd = &log;
    }
    ~PoolTrial() {
        GetGlobalData().m_nDrawButtonhHeap = 0;
        GetGlobalData().m_pOutputWnd = nullptr;
    }
    bool Logged(const char16_t* text) const {
        return std::any_of(log.lines.begin(), log.lines.end(), [&](const CString& l) { return l.Find(text) >= 0; });
    }
    struct Log : IOutputWindow {
        void AddPageLine(UINT, const CString& text, int) override { lines.push_back(text); }
        std::vector<CString> lines;
    } log;
    std::vector<CString> boxes;
    testutil::ScopedMessageBox box;
};

const char* kTwoButtons = R"(<ListSynopticDraw>
<child><object>Button</object><Name>B1</Name></child>
<child><object>base</object><type x="1" y="1" width="5" height="5">rect</type><Name>R</Name></child>
<child><object>Button</object><Name>Start</Name></child>
</ListSynopticDraw>)";

// A full pool is no damage of the compiled file, and never reaches it: the
// start under the limit writes none, the start without it writes it whole;
// that sound file meeting the limit again is kept as it is (the screen comes
// from the XML without the refused object), and the next start without the
// limit reads it with every object.
TEST(ScreenObjects, APoolLimitNeverReachesTheCompiledFileNorSetsItAside) {
    Kinds kinds;
    screentest::Running running;
    PoolTrial trial;
    ScreenFiles files("scrpoolc");
    files.Write("C.hmiscr", XmlFile(kTwoButtons));
    const std::vector<CString> all{u"B1", u"R", u"Start"}, limited{u"B1", u"R"};
    auto start = [&](UINT limit) {
        GetGlobalData().m_nDrawButtonhHeap = limit;
        CResourceSynoptic screen(nullptr, u"C", files.Windows("C.hmiscr"));
        EXPECT_TRUE(screen.AcquireResource(nullptr, FALSE));
        const std::vector<CString> names = NamesOf(screen);
        screen.ReleaseResource();
        return names;
    };
    EXPECT_EQ(start(1), limited);
    EXPECT_FALSE(files.Exists("C.hmiscr_c")) << "written from a load that lost an object";
    EXPECT_TRUE(trial.Logged(u"is not written"));
    EXPECT_EQ(trial.boxes.at(0), CString(u"Not enough Heap memory (DrawButton, 1)"));

    EXPECT_EQ(start(0), all);
    ASSERT_TRUE(files.Exists("C.hmiscr_c"));
    const std::string sound = files.Read("C.hmiscr_c");

    trial.log.lines.clear();
    EXPECT_EQ(start(1), limited);
    EXPECT_FALSE(files.Exists("C.hmiscr_c.bad"));
    EXPECT_EQ(files.Read("C.hmiscr_c"), sound) << "a sound file is kept as it is";
    EXPECT_TRUE(trial.Logged(u"needs more objects than the object pools allow"));
    EXPECT_FALSE(trial.Logged(u"damaged"));

    // From the compiled file: the XML no longer says anything.
    files.Write("C.hmiscr", XmlFile("<General ID=\"4\"/>"));
    files.Shift("C.hmiscr", -100);
    EXPECT_EQ(start(0), all);
}

// Copies of a screen (a screen thread's, a network client's, an embedded
// screen's) leave out what the pools refuse and keep the rest; a group's
// copy keeps its other children.
TEST(ScreenObjects, ACopyLeavesOutWhatThePoolRefusesAndKeepsTheRest) {
    Kinds kinds;
    PoolTrial trial;
    ScreenFiles files("scrpoolcopy");
    files.Write("S.hmiscr", XmlFile(R"(<ListSynopticDraw>
<child><object>Button</object><Name>B1</Name></child>
<child><object>base</object><type x="1" y="1" width="5" height="5">rect</type><Name>R</Name></child>
<child><object>group</object><Name>G</Name><g id="1" x="0" y="0" width="50" height="50"/><childs>
<child><type>base</type><Name>Inner</Name></child>
<child><type>Button</type><Name>B2</Name></child>
</childs></child>
</ListSynopticDraw>)"));
    GetGlobalData().m_nDrawButtonhHeap = 2;
    CResourceSynoptic source(nullptr, u"S", files.Windows("S.hmiscr"));
    ASSERT_TRUE(source.AcquireResource(nullptr, FALSE));
    ASSERT_EQ(NamesOf(source), (std::vector<CString>{u"B1", u"R", u"G"}));
    {
        // The source's two buttons fill the pool: no copy of one fits.
        CResourceSynoptic copy;
        copy.CopyFrom(source);
        EXPECT_EQ(NamesOf(copy), (std::vector<CString>{u"R", u"G"}));
        auto* group = dynamic_cast<CDrawGroup*>(copy.GetObjects().back());
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->Children.GetCount(), 1);
        CString inner;
        group->Children.GetHead()->GetName(inner);
        EXPECT_EQ(inner, CString(u"Inner"));
        EXPECT_TRUE(trial.Logged(u"'Button' could not be made"));
    }
    UINT live = 0, peak = 0;
    ASSERT_TRUE(CFixedHeapClass::GetStatisticCounts(16531, live, peak));
    EXPECT_EQ(live, 2u) << "nothing of a refused copy stays";
    source.ReleaseResource();
}

// ---- The painted screen

HBITMAP Paint(CResourceSynoptic& screen) {
    HDC screenDc = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screenDc);
    HBITMAP bmp = CreateCompatibleBitmap(screenDc, screen.SizeX, screen.SizeY);
    ReleaseDC(nullptr, screenDc);
    HGDIOBJ old = SelectObject(dc, bmp);
    screen.PaintScreen(dc, RECT{0, 0, screen.SizeX, screen.SizeY});
    SelectObject(dc, old);
    DeleteDC(dc);
    return bmp;
}

std::string SampleScreenXml() {
    std::ifstream in(std::string(SHMI_SAMPLES_DIR) + "/Plant/RESOURCES/Plant/Main.hmiscr", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ScreenPainting, XmlAndCompiledFilePaintTheSamePicture) {
    Kinds kinds;
    screentest::Running running;
    // The trend's time area is sized by a label of today's date: the picture is of one day's.
    const trendtest::FixedClock clock(COleDateTime(2026, 12, 30, 18, 0, 0));
    ScreenFiles files("scrpaint");
    const std::string xml = SampleScreenXml();
    ASSERT_FALSE(xml.empty());
    files.Write("Main.hmiscr", xml);
    {
        CResourceSynoptic screen(nullptr, u"Main", files.Windows("Main.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        EXPECT_GE(screen.GetObjectCount(), 3);
        HBITMAP bmp = Paint(screen);
        EXPECT_EQ(testgolden::CompareGolden(bmp, "screens/main"), "");
        DeleteObject(bmp);
        screen.ReleaseResource();
    }
    ASSERT_TRUE(files.Exists("Main.hmiscr_c"));
    // From the compiled file alone (the XML says nothing any more).
    files.Write("Main.hmiscr", XmlFile("<General SizeX=\"10\" SizeY=\"10\"/>"));
    files.Shift("Main.hmiscr", -100);
    {
        CResourceSynoptic screen(nullptr, u"Main", files.Windows("Main.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        HBITMAP bmp = Paint(screen);
        EXPECT_EQ(testgolden::CompareGolden(bmp, "screens/main"), "");
        DeleteObject(bmp);
        screen.ReleaseResource();
    }
    // A damaged compiled file: the XML again, the same picture.
    files.Write("Main.hmiscr", xml);
    files.Write("Main.hmiscr_c", files.Read("Main.hmiscr_c").substr(0, 200));
    files.Shift("Main.hmiscr", -200);
    {
        CResourceSynoptic screen(nullptr, u"Main", files.Windows("Main.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));

        HBITMAP bmp = Paint(screen);
        EXPECT_EQ(testgolden::CompareGolden(bmp, "screens/main"), "");
        DeleteObject(bmp);
        screen.ReleaseResource();
    }
}

}  // namespace
