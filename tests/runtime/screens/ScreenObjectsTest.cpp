// The screen's objects: numbering, unique names, hit tests, the change queue
// served by the view's tick, and the painted screen from the XML and from
// the compiled file.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"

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

// The sample's Main without its objects' code: a screen with code has no
// compiled file.
std::string SampleScreenXml() {
    std::ifstream in(std::string(SHMI_SAMPLES_DIR) + "/Plant/RESOURCES/Plant/Main.hmiscr", std::ios::binary);
    std::string xml(std::istreambuf_iterator<char>(in), {});
    for (size_t at; (at = xml.find("<ScriptCode>")) != std::string::npos;) {
        const size_t end = xml.find("</ScriptCode>", at);
        if (end == std::string::npos) break;
        xml.erase(at, end + 13 - at);
    }
    return xml;
}

TEST(ScreenPainting, XmlAndCompiledFilePaintTheSamePicture) {
    Kinds kinds;
    screentest::Running running;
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
